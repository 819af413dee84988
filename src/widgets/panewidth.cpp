/*
 * Reads and rewrites the bytes of QSplitter::saveState() and widens the first pane of a live
 * splitter. The functions that take a state apart share readSplitterSizes(), which stops after the
 * sizes and leaves the stream at the rest.
 */
#include "widgets/panewidth.h"

#include <QDataStream>
#include <QList>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>

#include <algorithm>

namespace {

// The start of what QSplitter::saveState writes: a marker, a version, the
// sizes.
bool readSplitterSizes(QDataStream &in, qint32 *marker, qint32 *version, QList<int> *sizes)
{
    in >> *marker >> *version >> *sizes;
    return in.status() == QDataStream::Ok;
}

} // namespace

QList<int> splitterStateSizes(const QByteArray &state)
{
    QDataStream in(state);
    qint32 marker = 0;
    qint32 version = 0;
    QList<int> sizes;
    if (!readSplitterSizes(in, &marker, &version, &sizes))
        return {};
    return sizes;
}

QByteArray splitterStateAsShown(const QSplitter *splitter)
{
    const QByteArray state = splitter->saveState();
    QDataStream in(state);
    qint32 marker = 0;
    qint32 version = 0;
    QList<int> sizes;
    const QList<int> shown = splitter->sizes();
    // Sizes can only be exchanged one for one; if the state cannot be read or counts other panes,
    // it is returned as saved.
    if (!readSplitterSizes(in, &marker, &version, &sizes) || shown.size() != sizes.size())
        return state;
    QByteArray result;
    QDataStream out(&result, QIODevice::WriteOnly);
    out.setVersion(in.version());
    out << marker << version << shown;
    // The rest (handle width, orientation, ...) as the splitter wrote it.
    result.append(state.mid(int(in.device()->pos())));
    return result;
}

bool splitterStateHasSizes(const QByteArray &state)
{
    const QList<int> sizes = splitterStateSizes(state);
    // Sizes of -1 and -1 give false, 0 and 300 give true; an unreadable state has no sizes and
    // gives false.
    return std::any_of(sizes.cbegin(), sizes.cend(), [](int size) { return size > 0; });
}

void widenPreviewPane(QSplitter *splitter, const QScrollArea *pane)
{
    QList<int> sizes = splitter->sizes();
    if (sizes.size() < 2 || splitter->widget(0) != pane || pane->isHidden())
        return;
    const int total = sizes.at(0) + sizes.at(1);
    int content = 0;
    if (const QWidget *inner = pane->widget())
        content = qMax(inner->sizeHint().width(), inner->minimumSizeHint().width())
            + pane->verticalScrollBar()->sizeHint().width() + 2 * pane->frameWidth();
    // With panes of 250 and 650 the total is 900 and the limits are 300 and 450. A content of 400
    // gives 400 and 500, one of 700 stops at 450, and a pane without a widget gets 300.
    const int width = qBound(total / 3, content, total / 2);
    if (width <= sizes.at(0))
        return;
    sizes[1] = total - width;
    sizes[0] = width;
    splitter->setSizes(sizes);
}
