#include "widgets/panewidth.h"

#include <QDataStream>
#include <QList>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>

#include <algorithm>

bool splitterStateHasSizes(const QByteArray &state)
{
    // The layout of QSplitter::saveState: a marker, a version, the sizes.
    QDataStream in(state);
    qint32 marker = 0;
    qint32 version = 0;
    QList<int> sizes;
    in >> marker >> version >> sizes;
    if (in.status() != QDataStream::Ok)
        return false;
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
    const int width = qBound(total / 3, content, total / 2);
    if (width <= sizes.at(0))
        return;
    sizes[1] = total - width;
    sizes[0] = width;
    splitter->setSizes(sizes);
}
