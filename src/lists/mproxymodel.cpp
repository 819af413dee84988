/*
 * Sorts rows by display values, reading the sort column once into m_sortValues where a whole sort
 * is due. Source signals and sort() switch between two states: a whole change drops the values and
 * lets them be read anew, a part change drops them and sends comparisons back to the model.
 * lessThan() fills the values at the first comparison that needs them, so whatever alters the
 * source must clear them before rows are compared again.
 */
#include "lists/mproxymodel.h"

#include <QStandardItemModel>

MProxyModel::MProxyModel(QObject *parent) : QSortFilterProxyModel(parent) { }

void MProxyModel::setSourceModel(QAbstractItemModel *model)
{
    // Left connected, the former source would go on clearing the values and switching their use
    // for the new one.
    for (const QMetaObject::Connection &connection : qAsConst(m_sourceConnections))
        disconnect(connection);
    m_sourceConnections.clear();
    // Only a standard item model holds its values: another may compute them
    // on every read. These connections come before the base class's own, so
    // the values are gone before it sorts again on a change.
    m_staticSource = qobject_cast<QStandardItemModel *>(model) != nullptr;
    // Has to come after m_staticSource is set, which it copies, and before the base class takes
    // the model, which may compare rows at once.
    wholeChange();
    if (model && m_staticSource) {
        const auto whole = [this] { wholeChange(); };
        const auto part = [this] { partChange(); };
        m_sourceConnections << connect(model, &QAbstractItemModel::modelAboutToBeReset, this, whole)
                            << connect(model, &QAbstractItemModel::modelReset, this, whole)
                            << connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, whole)
                            << connect(model, &QAbstractItemModel::layoutChanged, this, whole)
                            << connect(model, &QAbstractItemModel::dataChanged, this, part)
                            << connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, part)
                            << connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, part)
                            << connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, part)
                            << connect(model, &QAbstractItemModel::columnsAboutToBeInserted, this, part)
                            << connect(model, &QAbstractItemModel::columnsAboutToBeRemoved, this, part)
                            << connect(model, &QAbstractItemModel::columnsAboutToBeMoved, this, part);
    }
    QSortFilterProxyModel::setSourceModel(model);
}

void MProxyModel::sort(int column, Qt::SortOrder order)
{
    wholeChange();
    QSortFilterProxyModel::sort(column, order);
}

void MProxyModel::pauseSorting()
{
    setDynamicSortFilter(false);
}

void MProxyModel::resumeSorting()
{
    // Turning the dynamic sort on again sorts the whole (with the values
    // read once, as after a reset).
    wholeChange();
    setDynamicSortFilter(true);
}

void MProxyModel::wholeChange()
{
    m_sortValues.clear();
    m_sortValuesColumn = -1;
    m_useSortValues = m_staticSource;
}

// With the values still in use, a single changed row could cause the whole column to be read again
// for a few comparisons.
void MProxyModel::partChange()
{
    m_sortValues.clear();
    m_sortValuesColumn = -1;
    m_useSortValues = false;
}

bool MProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    QVariant l;
    QVariant r;
    const QAbstractItemModel *source = sourceModel();
    // The values are stored by row number alone: a child in row 3 would get the value of top-level
    // row 3.
    if (m_useSortValues && source && !left.parent().isValid() && !right.parent().isValid()
        && left.column() == right.column()) {
        const int rows = source->rowCount();
        // After a clear the column is -1, which no valid index has, so the next comparison fills
        // the values.
        if (m_sortValuesColumn != left.column() || m_sortValues.size() != rows) {
            m_sortValues.clear();
            m_sortValues.reserve(rows);
            for (int row = 0; row < rows; ++row)
                m_sortValues.append(source->index(row, left.column()).data(Qt::DisplayRole));
            m_sortValuesColumn = left.column();
        }
        l = m_sortValues.at(left.row());
        r = m_sortValues.at(right.row());
    } else {
        l = left.data(Qt::DisplayRole);
        r = right.data(Qt::DisplayRole);
    }
    // For anything but two texts the base class reads the data itself from the indexes, and l and
    // r go unused.
    if (l.type() == QVariant::String && r.type() == QVariant::String)
        return m_collator.compare(l.toString(), r.toString(), sortCaseSensitivity()) < 0;
    return QSortFilterProxyModel::lessThan(left, right);
}
