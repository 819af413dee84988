/*
 * Starts drags of the selected rows and lets each drop pick its action from a menu. The position
 * of the last mouse press decides when a move has gone far enough for a drag; the selection is
 * then reduced to distinct rows, drawn as a picture and held while the drag runs. If the drag ends
 * as a move, those rows are removed, in the source model where a proxy stands in front of the
 * tree. The drop side reports the picked action back, and the dragging side acts on that answer.
 */
#include "projecttree/projecttree_treeview.h"

#include "projecttree/projecttree_model.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSortFilterProxyModel>

#include <algorithm>

PROJECTTREE_treeview::PROJECTTREE_treeview(QWidget *parent) : MTreeView(parent)
{
    setDragDropMode(QAbstractItemView::DragDrop);
    // Every row is one line of text beside 16-pixel icons: one row's height
    // serves them all, rather than every expanded row being measured again
    // each time a batch of results arrives.
    setUniformRowHeights(true);
}

void PROJECTTREE_treeview::expandRows(const QList<QPersistentModelIndex> &rows)
{
    // While a layout is pending, an expand only marks its row.
    scheduleDelayedItemsLayout();
    for (const QPersistentModelIndex &row : rows) {
        if (row.isValid())
            expand(row);
    }
}

void PROJECTTREE_treeview::mousePressEvent(QMouseEvent *event)
{
    pressPos = event->pos();
    MTreeView::mousePressEvent(event);
}

QList<QPersistentModelIndex> PROJECTTREE_treeview::selectedRowsForRemoval() const
{
    // One index arrives for each selected cell, so a row with three selected columns would appear
    // three times; the pair of parent and row merges them.
    QList<QPair<QModelIndex, int>> pairs;
    const QModelIndexList indexes = selectedIndexes();
    for (const QModelIndex &index : indexes) {
        const QPair<QModelIndex, int> pair(index.parent(), index.row());
        if (!pairs.contains(pair))
            pairs.append(pair);
    }
    // Within a parent the lower rows come first: with rows 2 and 5 selected, 5 is removed first
    // and 2 keeps its number.
    std::sort(
        pairs.begin(), pairs.end(), [](const QPair<QModelIndex, int> &a, const QPair<QModelIndex, int> &b) {
            if (a.first != b.first)
                return b.first < a.first;
            return b.second < a.second;
        });
    QList<QPersistentModelIndex> rows;
    for (const auto &pair : pairs)
        rows.append(QPersistentModelIndex(model()->index(pair.second, 0, pair.first)));
    return rows;
}

QPixmap PROJECTTREE_treeview::dragPixmap() const
{
    const QList<QPersistentModelIndex> rows = selectedRowsForRemoval();
    const int n = rows.size();
    // At most ten rows are drawn, 16 pixels apart: 3 rows give a height of 58. Beyond ten, 186
    // leaves room for the dots, whose baseline 181 is where an eleventh row (21 + 16 * 10) would
    // stand.
    QPixmap pixmap(200, n > 10 ? 186 : 16 * n + 10);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    auto *proxy = qobject_cast<QSortFilterProxyModel *>(model());
    for (int k = 0; k < n && k < 10; ++k) {
        const QModelIndex index = proxy ? proxy->mapToSource(rows.at(k)) : QModelIndex(rows.at(k));
        const int y = 21 + 16 * k;
        painter.drawPixmap(
            0, y - 16, PROJECTTREE_model::itemIcon(index).pixmap(16, 16, QIcon::Normal, QIcon::Off));
        painter.drawText(20, y, PROJECTTREE_model::itemName(index));
    }
    if (n > 10)
        painter.drawText(20, 181, QStringLiteral("...."));
    return pixmap;
}

void PROJECTTREE_treeview::mouseMoveEvent(QMouseEvent *event)
{
    // The distance adds both directions: 6 right and 5 down count as 11. Nothing goes on to the
    // base class, so a shorter move does nothing at all.
    if ((event->pos() - pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    if (!model())
        return;
    const QModelIndexList indexes = selectedIndexes();
    if (indexes.isEmpty())
        return;
    QMimeData *data = model()->mimeData(indexes);
    if (!data)
        return;
    // Held from the start: the tree may change while the drag runs.
    const QList<QPersistentModelIndex> rows = selectedRowsForRemoval();
    // The drag takes over the MIME data, and Qt deletes the drag object itself once it has ended.
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(dragPixmap());
    const Qt::DropAction result = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
    if (result != Qt::MoveAction)
        return;
    auto *proxy = qobject_cast<QSortFilterProxyModel *>(model());
    auto *tree = proxy ? qobject_cast<PROJECTTREE_model *>(proxy->sourceModel()) : nullptr;
    for (const QPersistentModelIndex &row : rows) {
        // Gone during the drag, or together with a selected row above it.
        if (!row.isValid())
            continue;
        if (tree) {
            const QModelIndex source = proxy->mapToSource(row);
            // Each row is removed under its own lock; if the lock is refused, this row stays and
            // the next is tried.
            if (!tree->lockJob(tree->jobId()))
                continue;
            tree->removeRows(source.row(), 1, source.parent());
            tree->unlockJob();
        } else {
            model()->removeRows(row.row(), 1, row.parent());
        }
    }
}

Qt::DropAction PROJECTTREE_treeview::chooseDropAction(Qt::DropActions possible, const QPoint &globalPos)
{
    QMenu menu(this);
    menu.setTitle(tr("Drop action"));
    menu.setIcon(QIcon(QStringLiteral(":/orvi.svg")));
    QAction *move = nullptr;
    QAction *link = nullptr;
    QAction *copy = nullptr;
    if (possible & Qt::MoveAction)
        move = menu.addAction(tr("Move"));
    if (possible & Qt::LinkAction)
        link = menu.addAction(tr("Copy link"));
    if (possible & Qt::CopyAction)
        copy = menu.addAction(tr("Create new document"));
    QAction *chosen = menu.exec(globalPos);
    // An action not on offer is null, and so is chosen when the menu is dismissed. Testing chosen
    // first keeps the two nulls from matching as a move.
    if (chosen && chosen == move)
        return Qt::MoveAction;
    if (chosen && chosen == link)
        return Qt::LinkAction;
    if (chosen && chosen == copy)
        return Qt::CopyAction;
    return Qt::IgnoreAction;
}

void PROJECTTREE_treeview::dropEvent(QDropEvent *event)
{
    const Qt::DropAction chosen = chooseDropAction(event->possibleActions(), QCursor::pos());
    event->setDropAction(chosen);
    // With the menu dismissed the drag does not end as a move, so mouseMoveEvent() keeps the rows.
    if (chosen == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    MTreeView::dropEvent(event);
    // The standard handling accepts with the proposed action; the drag
    // source must learn the chosen one.
    if (event->isAccepted())
        event->setDropAction(chosen);
}
