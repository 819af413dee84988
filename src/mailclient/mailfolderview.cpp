/*
 * Shows a folder model as a read-only tree, expanded anew after each model reset, and turns a
 * change of the current index into the selected signal when that index maps to an item.
 */
#include "mailclient/mailfolderview.h"

#include <QHeaderView>

MailFolderView::MailFolderView(QWidget *parent) : QTreeView(parent)
{
    setHeaderHidden(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void MailFolderView::setModel(MailFolderModel *model)
{
    m_model = model;
    QTreeView::setModel(model);
    // Connected only after the base call, because QTreeView::setModel replaces the selection
    // model.
    connect(
        selectionModel(), &QItemSelectionModel::currentChanged, this, &MailFolderView::slotCurrentChanged);
    connect(model, &QAbstractItemModel::modelReset, this, &QTreeView::expandAll);
    expandAll();
}

MailMessageSet *MailFolderView::currentItem() const
{
    return m_model ? m_model->itemFromIndex(currentIndex()) : nullptr;
}

void MailFolderView::slotCurrentChanged(const QModelIndex &current)
{
    if (MailMessageSet *item = m_model ? m_model->itemFromIndex(current) : nullptr)
        emit selected(item);
}
