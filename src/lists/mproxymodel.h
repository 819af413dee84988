#ifndef ORVI_LISTS_MPROXYMODEL_H
#define ORVI_LISTS_MPROXYMODEL_H

#include "database/textcollator.h"

#include <QSortFilterProxyModel>
#include <QVector>

// The sorting proxy of the lists: texts sort by the collation of the user's
// locale (as it is when the proxy is made) and the proxy's case setting,
// other values as QSortFilterProxyModel sorts them.
//
// A whole sort compares every row many times; over a QStandardItemModel the
// proxy then reads the sort column's values once instead of twice per
// comparison (a list of 10,000 rows makes some 130,000 of them, each
// reading items that lie anywhere in memory). That holds from a reset, a
// layout change or sort() until the source announces any other change;
// rows moved into place one at a time read the model as before.
class MProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit MProxyModel(QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *model) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // Rows that come while sorting is paused stay where they come, in the
    // order of the source; resuming sorts every row once.
    void pauseSorting();
    void resumeSorting();

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    // The source changed as a whole (the next sort takes every row) or in
    // part (rows sort one by one).
    void wholeChange();
    void partChange();

    QList<QMetaObject::Connection> m_sourceConnections;
    bool m_staticSource = false;
    bool m_useSortValues = false;
    mutable QVector<QVariant> m_sortValues;
    mutable int m_sortValuesColumn = -1;
    TextCollator m_collator;
};

#endif
