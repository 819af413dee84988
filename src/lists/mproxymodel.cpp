#include "lists/mproxymodel.h"

MProxyModel::MProxyModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
}

bool MProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const QVariant l = left.data(Qt::DisplayRole);
    const QVariant r = right.data(Qt::DisplayRole);
    if (l.type() == QVariant::String && r.type() == QVariant::String)
        return QString::localeAwareCompare(l.toString(), r.toString()) < 0;
    return QSortFilterProxyModel::lessThan(left, right);
}
