/*
 * Pairs a folder tree that can change folders with a plain folder picker. The tree remembers the
 * account and folder selected last, and its action getters let other widgets offer the same
 * operations as the context menu.
 */
#ifndef ORVI_MAILCLIENT_MAIL_FOLDERS_VIEW_H
#define ORVI_MAILCLIENT_MAIL_FOLDERS_VIEW_H

#include "mailclient/mailfolderview.h"

#include <QDialog>

class QAction;
class MAIL_widget;
class MailFolderModel;

namespace Ui {
class MAIL_select_folder;
}

// The folder tree of the mail tab, with the folder operations in its
// context menu.
class MAIL_folders_view : public MailFolderView
{
    Q_OBJECT
public:
    explicit MAIL_folders_view(QWidget *parent = nullptr);

    // While this is null, creating, deleting and renaming return without doing anything. The view
    // does not delete it.
    MAIL_widget *mailWidget = nullptr;
    QAction *createAction() const { return m_create; }
    QAction *deleteAction() const { return m_delete; }
    QAction *renameAction() const { return m_rename; }
    QAction *excludeAction() const { return m_exclude; }

public slots:
    void slotFolderSelected(MailMessageSet *item);

private slots:
    void slotExclude();
    void slotDelete();
    void slotRename();
    void slotCreate();

private:
    QAction *m_create;
    QAction *m_delete;
    QAction *m_rename;
    QAction *m_exclude;
    // A valid account with an invalid m_folder means that the account itself is selected.
    MailAccountId m_account;
    MailFolderId m_folder;
};

// "Select Folder": one folder of one account.
class MAIL_select_folder : public QDialog
{
    Q_OBJECT
public:
    explicit MAIL_select_folder(QWidget *parent = nullptr);
    ~MAIL_select_folder() override;
    void setAccountId(const MailAccountId &account);
    MailFolderId folderId() const;
    MailFolderView *view() const;

private:
    Ui::MAIL_select_folder *ui;
    // Null until setAccountId() is called; the dialog is its parent.
    MailFolderModel *m_model = nullptr;
};

#endif
