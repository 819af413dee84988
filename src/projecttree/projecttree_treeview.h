#ifndef ORVI_PROJECTTREE_PROJECTTREE_TREEVIEW_H
#define ORVI_PROJECTTREE_PROJECTTREE_TREEVIEW_H

#include "widgets/mtreeview.h"

#include <QPixmap>
#include <QPoint>

// The view of the project tree: starts drags of the selected rows itself
// (with a small picture of them), removes the rows after a move, and asks
// on every drop what the drop is to do.
class PROJECTTREE_treeview : public MTreeView
{
    Q_OBJECT
public:
    explicit PROJECTTREE_treeview(QWidget *parent = nullptr);

    QPoint pressPos;

    // The picture shown under the cursor while the selected rows are dragged.
    QPixmap dragPixmap() const;
    // The menu of drop actions offered by a drop; the chosen action, or
    // Qt::IgnoreAction.
    Qt::DropAction chooseDropAction(Qt::DropActions possible, const QPoint &globalPos);
    // Expands the rows (those still there) with one layout of the view
    // afterwards, where each expand of a laid-out view would put its
    // children into the list of every row shown, one row after the other.
    void expandRows(const QList<QPersistentModelIndex> &rows);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Distinct (parent, row) pairs of the selection, in removal order.
    QList<QPersistentModelIndex> selectedRowsForRemoval() const;
};

#endif
