/*
 * Ties a stored header layout, a column menu and a cell-by-cell keyboard walk to one tree view.
 * restoreHeaderState() applies the saved bytes and then builds the menu, so object name and model
 * must be in place first; the destructor writes the layout back. Hiding a column from code goes
 * through setColumnHidden() or hideColumn(), which also set the menu's check mark, while a click
 * on the menu goes through slotAbc(), which changes the column. Tab and Backtab arrive in
 * moveCursor(), which leaves the search to nextCell() and previousCell(); shown() decides there
 * whether a cell that was found may be taken.
 */
#include "widgets/mtreeview.h"

#include "database/msettings.h"

#include <QAction>
#include <QHeaderView>

MTreeView::MTreeView(QWidget *parent) : QTreeView(parent)
{
    // Without this, Tab would move the focus to the next widget instead of asking moveCursor() for
    // a cell.
    setTabKeyNavigation(true);
}

MTreeView::~MTreeView()
{
    // A view that never got a model (or lost it) has an empty header; writing
    // that would wipe the layout that earlier views of this name left.
    if (header()->count() > 0)
        saveHeaderState();
}

bool MTreeView::hasStoredHeader() const
{
    return !MSettings::instance()->value(settingsKey()).toByteArray().isEmpty();
}

// Views with the same object name share one stored layout, and renaming a view makes it lose sight
// of its old one.
QString MTreeView::settingsKey() const
{
    return objectName() + QStringLiteral("/header");
}

void MTreeView::restoreHeaderState()
{
    const QByteArray state = MSettings::instance()->value(settingsKey()).toByteArray();
    if (!state.isEmpty())
        header()->restoreState(state);
    // Comes after restoreState(), because the check marks are read from the hidden state and
    // widths of the sections. It runs without a stored layout too, so the menu is there on first
    // use.
    createHeaderMenu();
}

void MTreeView::saveHeaderState()
{
    MSettings::instance()->setValue(settingsKey(), header()->saveState());
}

void MTreeView::setColumnHidden(int column, bool hide)
{
    // setChecked() emits toggled() but not triggered(), so updating the mark does not run
    // slotAbc().
    setActionState(column, hide);
    QTreeView::setColumnHidden(column, hide);
}

void MTreeView::hideColumn(int column)
{
    setActionState(column, true);
    QTreeView::hideColumn(column);
}

// Each menu item stands for one logical column: its title is that column's
// header title and its data that column's number, so moving sections never
// separates the two.
void MTreeView::createHeaderMenu()
{
    QHeaderView *h = header();
    h->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The menu can be built again at any time: the previous actions are taken off the header
    // first, or each call would add a second set. They are children of the view, so removing them
    // alone would not free them.
    const QList<QAction *> old = h->actions();
    for (QAction *action : old) {
        h->removeAction(action);
        action->deleteLater();
    }

    QAbstractItemModel *m = model();
    for (int i = 0; i < h->count(); ++i) {
        const QString title = m ? m->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
        // A column without a header title gets no menu item, so the user cannot switch it from
        // here.
        if (title.isEmpty())
            continue;
        auto *action = new QAction(title, this);
        action->setCheckable(true);
        action->setData(i);
        // A section of width 0 counts as hidden although the header does not call it so; ticking
        // it makes slotAbc() give it the default width.
        action->setChecked(!h->isSectionHidden(i) && h->sectionSize(i) > 0);
        connect(action, &QAction::triggered, this, &MTreeView::slotAbc);
        h->addAction(action);
    }

    // This action and the next carry no data, which is how the other methods tell them from column
    // items.
    auto *showAll = new QAction(tr("Show all columns"), this);
    connect(showAll, &QAction::triggered, this, &MTreeView::slotShowAllColumns);
    h->addAction(showAll);

    auto *resize = new QAction(tr("Resize columns to contents"), this);
    connect(resize, &QAction::triggered, this, &MTreeView::slotResizeColumns);
    h->addAction(resize);
}

void MTreeView::sortByIndicator()
{
    QHeaderView *h = header();
    if (!h->isSortIndicatorShown())
        return;
    sortByColumn(h->sortIndicatorSection(), h->sortIndicatorOrder());
}

void MTreeView::setActionState(int column, bool hide)
{
    for (QAction *action : header()->actions()) {
        bool ok = false;
        const int data = action->data().toInt(&ok);
        // The type test keeps out the two commands at the end of the menu: their data is no number
        // and would convert to 0, the number of the first column.
        if (ok && action->data().type() == QVariant::Int && data == column)
            action->setChecked(!hide);
    }
}

void MTreeView::slotAbc()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action || action->data().type() != QVariant::Int)
        return;
    const int column = action->data().toInt();
    QHeaderView *h = header();
    if (column < 0 || column >= h->count())
        return;
    // A checkable action has already changed its mark when triggered() arrives, so this is the
    // wanted state. The base class method is called directly because the mark needs no further
    // update.
    const bool show = action->isChecked();
    QTreeView::setColumnHidden(column, !show);
    if (show && h->sectionSize(column) < 1)
        h->resizeSection(column, h->defaultSectionSize());
}

void MTreeView::slotShowAllColumns()
{
    QHeaderView *h = header();
    h->setContextMenuPolicy(Qt::ActionsContextMenu);
    const QList<QAction *> actions = h->actions();
    for (int i = 0; i < h->count(); ++i) {
        h->showSection(i);
        // After step i the logical columns 0 to i stand in the first places. An order of 2, 0, 1
        // becomes 0, 2, 1 at i = 0 and 0, 1, 2 at i = 1.
        h->moveSection(h->visualIndex(i), i);
        for (QAction *action : actions) {
            if (action->data().type() == QVariant::Int && action->data().toInt() == i)
                action->setChecked(true);
        }
    }
    slotResizeColumns();
}

void MTreeView::slotResizeColumns()
{
    QAbstractItemModel *m = model();
    if (!m)
        return;
    const int columns = m->columnCount();
    for (int i = 0; i < columns; ++i)
        resizeColumnToContents(i);
}

void MTreeView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // The base handler is left out on purpose; only the two cells are
    // repainted so that the focus frame follows.
    if (previous.isValid())
        viewport()->update(visualRect(previous));
    if (current.isValid()) {
        // Scrolling also expands collapsed parents, and it comes before visualRect() so that the
        // repainted area is where the cell ends up.
        scrollTo(current, EnsureVisible);
        viewport()->update(visualRect(current));
    }
    // Sent for an invalid index as well, when no cell is current any more, so receivers must test
    // it.
    emit zmenaVybranehoZaznamu(current);
}

bool MTreeView::exists(int row, int column, const QModelIndex &parent) const
{
    return model() && row >= 0 && column >= 0 && model()->hasIndex(row, column, parent);
}

bool MTreeView::shown(const QModelIndex &index) const
{
    // Only hidden columns and rows are tested: a cell below a collapsed parent still counts as
    // shown.
    return index.isValid() && !isIndexHidden(index) && !isRowHidden(index.row(), index.parent());
}

// Expects a model; moveCursor() checks that. In a flat table of two rows and three columns, (0,2)
// has no cell to its right and no child, so (1,0) follows; after (1,2) the walk starts again at
// (0,0). An invalid current has row and column -1, so the first loop finds nothing and the search
// begins at the root.
QModelIndex MTreeView::nextCell(const QModelIndex &current) const
{
    const QAbstractItemModel *m = model();
    const int r = current.row();
    const int c = current.column();
    const QModelIndex parent = current.parent();

    // The same row, further right.
    for (int col = c + 1; exists(r, col, parent); ++col) {
        const QModelIndex candidate = m->index(r, col, parent);
        if (shown(candidate))
            return candidate;
    }
    // The first child of this row. Without a current cell the row is the
    // invisible root, whose first child is the table's first cell.
    const QModelIndex first = current.isValid() ? m->index(r, 0, parent) : QModelIndex();
    if (m->rowCount(first) > 0 && m->columnCount(first) > 0) {
        const QModelIndex candidate = m->index(0, 0, first);
        if (shown(candidate))
            return candidate;
    }
    // The following rows of the same parent.
    for (int row = r + 1; exists(row, 0, parent); ++row) {
        const QModelIndex candidate = m->index(row, 0, parent);
        if (shown(candidate))
            return candidate;
    }
    // Up through the parents; from the top level back to the first cell.
    QModelIndex ancestor = parent;
    while (true) {
        if (!ancestor.isValid()) {
            if (!exists(0, 0, QModelIndex()))
                return QModelIndex();
            const QModelIndex candidate = m->index(0, 0);
            return shown(candidate) ? candidate : QModelIndex();
        }
        const QModelIndex grand = ancestor.parent();
        if (!exists(ancestor.row() + 1, 0, grand))
            return QModelIndex();
        const QModelIndex candidate = m->index(ancestor.row() + 1, 0, grand);
        if (shown(candidate))
            return candidate;
        ancestor = grand;
    }
}

QModelIndex MTreeView::previousCell(const QModelIndex &current) const
{
    const QAbstractItemModel *m = model();
    const int r = current.row();
    const int c = current.column();
    const QModelIndex parent = current.parent();
    // The root's column count serves for every level of the tree.
    const int last = m->columnCount() - 1;

    for (int col = c - 1; exists(r, col, parent); --col) {
        const QModelIndex candidate = m->index(r, col, parent);
        if (shown(candidate))
            return candidate;
    }
    // Earlier rows are entered from their right end: with three columns, (1,0) leads to (0,2). An
    // invalid current finds nothing in either loop, has no parent and yields an invalid index.
    for (int row = r - 1; exists(row, last, parent); --row) {
        const QModelIndex candidate = m->index(row, last, parent);
        if (shown(candidate))
            return candidate;
    }
    // The parent row itself in its last column, then its parent, and so on;
    // Backtab never wraps.
    QModelIndex ancestor = parent;
    while (ancestor.isValid()) {
        const QModelIndex grand = ancestor.parent();
        if (!exists(ancestor.row(), last, grand))
            return QModelIndex();
        const QModelIndex candidate = m->index(ancestor.row(), last, grand);
        if (shown(candidate))
            return candidate;
        ancestor = grand;
    }
    return QModelIndex();
}

QModelIndex MTreeView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    if (action != MoveNext && action != MovePrevious)
        return QTreeView::moveCursor(action, modifiers);
    if (!model())
        return QModelIndex();

    const QModelIndex current = currentIndex();
    const QModelIndex result = action == MoveNext ? nextCell(current) : previousCell(current);
    // When no cell was current, the first cell found is returned without opening its editor.
    if (!current.isValid() || !result.isValid())
        return result;
    if (model()->flags(result) & Qt::ItemIsEditable)
        edit(result);
    return result;
}
