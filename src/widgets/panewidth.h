#ifndef ORVI_WIDGETS_PANEWIDTH_H
#define ORVI_WIDGETS_PANEWIDTH_H

#include <QByteArray>

class QScrollArea;
class QSplitter;

// Whether a state that QSplitter::saveState wrote holds the sizes of panes
// that were laid out: a splitter destroyed before it was ever shown saves
// sizes of -1, which remember nothing.
bool splitterStateHasSizes(const QByteArray &state);

// Widens pane, the first pane of splitter, to about a third of the
// splitter, or to show its widget whole across, up to half of the splitter:
// the previews' own hints leave out the width of the lists inside them. The
// room comes from the second pane; a pane already as wide keeps its width,
// and a hidden pane is left alone.
void widenPreviewPane(QSplitter *splitter, const QScrollArea *pane);

#endif
