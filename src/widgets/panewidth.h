#ifndef ORVI_WIDGETS_PANEWIDTH_H
#define ORVI_WIDGETS_PANEWIDTH_H

#include <QByteArray>
#include <QList>

class QScrollArea;
class QSplitter;

// Whether a state that QSplitter::saveState wrote holds the sizes of panes
// that were laid out: a splitter destroyed before it was ever shown saves
// sizes of -1, which remember nothing.
bool splitterStateHasSizes(const QByteArray &state);
// The pane sizes of such a state, first pane first; none when it is no
// splitter's state.
QList<int> splitterStateSizes(const QByteArray &state);
// The state of a shown splitter with the sizes its panes have on the
// screen: QSplitter::saveState keeps the sizes last asked for, which a
// pane grown to its least width no longer shows.
QByteArray splitterStateAsShown(const QSplitter *splitter);

// Widens pane, the first pane of splitter, to about a third of the
// splitter, or to show its widget whole across, up to half of the splitter:
// the previews' own hints leave out the width of the lists inside them. The
// room comes from the second pane; a pane already as wide keeps its width,
// and a hidden pane is left alone.
void widenPreviewPane(QSplitter *splitter, const QScrollArea *pane);

#endif
