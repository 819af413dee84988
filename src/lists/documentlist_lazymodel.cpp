/*
 * Makes rows expandable before their children are read and keeps the busy state balanced over
 * nested reads. Until a row's FetchedRole is set, its MayHaveChildrenRole answers for it;
 * afterwards the child rows really present decide.
 */
#include "lists/documentlist_lazymodel.h"

#include "database/busy.h"

DOCUMENTLIST_LAZY_MODEL::DOCUMENTLIST_LAZY_MODEL(QObject *parent) : DOCUMENTLIST_MODEL(parent) { }

void DOCUMENTLIST_LAZY_MODEL::beginBusy()
{
    // Only the step from 0 to 1 signals. A fetch inside a reload counts 1, 2, 1 in silence, so
    // every call needs its own endBusy().
    if (m_busy++ == 0) {
        emit refreshEnabled(false);
        Busy::set(true);
    }
}

void DOCUMENTLIST_LAZY_MODEL::endBusy()
{
    if (--m_busy == 0) {
        Busy::set(false);
        emit refreshEnabled(true);
    }
}

QByteArray DOCUMENTLIST_LAZY_MODEL::rowRevision(const QModelIndex &) const
{
    // The inherited version would return FetchedRole as a revision, since both roles are
    // Qt::UserRole + 1.
    return QByteArray();
}

QByteArray DOCUMENTLIST_LAZY_MODEL::rowDoctype(const QModelIndex &index) const
{
    return index.sibling(index.row(), 0).data(DoctypeRole).toByteArray();
}

bool DOCUMENTLIST_LAZY_MODEL::hasChildren(const QModelIndex &parent) const
{
    if (parent.isValid()) {
        const QModelIndex first = parent.sibling(parent.row(), 0);
        if (readsChildren(first.data(DoctypeRole).toByteArray()) && !first.data(FetchedRole).toBool())
            return first.data(MayHaveChildrenRole).toBool();
    }
    return QStandardItemModel::hasChildren(parent);
}

bool DOCUMENTLIST_LAZY_MODEL::canFetchMore(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return false;
    const QModelIndex first = parent.sibling(parent.row(), 0);
    return !first.data(FetchedRole).toBool() && readsChildren(first.data(DoctypeRole).toByteArray())
        && first.data(MayHaveChildrenRole).toBool();
}

Qt::ItemFlags DOCUMENTLIST_LAZY_MODEL::flags(const QModelIndex &index) const
{
    return QAbstractItemModel::flags(index);
}
