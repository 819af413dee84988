#ifndef ORVI_MAILCLIENT_MAILFOLDERVIEW_H
#define ORVI_MAILCLIENT_MAILFOLDERVIEW_H

#include "mailclient/mailfoldermodel.h"

#include <QTreeView>

// A tree of accounts and folders that reports the item the user selects.
class MailFolderView : public QTreeView
{
    Q_OBJECT
public:
    explicit MailFolderView(QWidget *parent = nullptr);
    void setModel(MailFolderModel *model);
    MailFolderModel *folderModel() const { return m_model; }
    MailMessageSet *currentItem() const;

signals:
    void selected(MailMessageSet *item);

private slots:
    void slotCurrentChanged(const QModelIndex &current);

private:
    // The tree takes only a folder model.
    using QTreeView::setModel;

    MailFolderModel *m_model = nullptr;
};

#endif
