/*
 * Sorts the project tree for its view and passes doctype lookups and reloads on to the source
 * model. Indexes from the view are mapped to the source first. Until setTreeModel() has set a
 * model, both reload() calls do nothing.
 */
#include "projecttree/projecttree_model_proxy.h"

#include "projecttree/projecttree_model.h"

PROJECTTREE_model_proxy::PROJECTTREE_model_proxy(QObject *parent) : QSortFilterProxyModel(parent) { }

void PROJECTTREE_model_proxy::setTreeModel(PROJECTTREE_model *treeModel)
{
    model = treeModel;
    setSourceModel(treeModel);
    setDynamicSortFilter(true);
    setSortCaseSensitivity(Qt::CaseInsensitive);
}

QByteArray PROJECTTREE_model_proxy::itemDoctype(const QModelIndex &index) const
{
    return PROJECTTREE_model::itemDoctype(mapToSource(index));
}

void PROJECTTREE_model_proxy::reload(const QByteArray &id)
{
    if (model)
        model->reload(id);
}

void PROJECTTREE_model_proxy::reload()
{
    if (model)
        model->reload(QByteArray());
}

bool PROJECTTREE_model_proxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const int column = left.column();
    // These columns compare their display text through the collator; the rest keep Qt's comparison
    // by value type, so numbers there sort as numbers.
    if (column == 0 || column == 2 || column == 4)
        return m_collator.compare(left.data(Qt::DisplayRole).toString(),
                   right.data(Qt::DisplayRole).toString(), sortCaseSensitivity())
            < 0;
    return QSortFilterProxyModel::lessThan(left, right);
}
