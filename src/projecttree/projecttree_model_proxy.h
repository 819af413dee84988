#ifndef ORVI_PROJECTTREE_PROJECTTREE_MODEL_PROXY_H
#define ORVI_PROJECTTREE_PROJECTTREE_MODEL_PROXY_H

#include "database/textcollator.h"

#include <QByteArray>
#include <QSortFilterProxyModel>

class PROJECTTREE_model;

// The sorting proxy between the tree model and its view: names, ID numbers
// and statuses sort by the locale's collation and the proxy's case setting,
// other columns as usual.
class PROJECTTREE_model_proxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit PROJECTTREE_model_proxy(QObject *parent = nullptr);

    void setTreeModel(PROJECTTREE_model *model);
    QByteArray itemDoctype(const QModelIndex &index) const;

    PROJECTTREE_model *model = nullptr;

public slots:
    void reload(const QByteArray &id);
    void reload();

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    TextCollator m_collator; // of the program's locale
};

#endif
