#ifndef ORVI_LISTS_MPROXYMODEL_H
#define ORVI_LISTS_MPROXYMODEL_H

#include <QSortFilterProxyModel>

// The sorting proxy of the lists: texts sort in the user's locale, other
// values as QSortFilterProxyModel sorts them.
class MProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit MProxyModel(QObject *parent = nullptr);

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};

#endif
