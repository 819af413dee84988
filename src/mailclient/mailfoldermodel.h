#ifndef ORVI_MAILCLIENT_MAILFOLDERMODEL_H
#define ORVI_MAILCLIENT_MAILFOLDERMODEL_H

#include "mail/mailmessagekey.h"

#include <QAbstractItemModel>
#include <QVariant>

// One item of the folder tree: an account or one of its folders.
class MailMessageSet
{
public:
    enum Roles {
        FolderIdRole = 36,
        FolderSynchronizationEnabledRole = 37,
        ContextualAccountIdRole = 38,
        FolderDeletionPermittedRole = 39,
        FolderChildCreationPermittedRole = 40,
        FolderRenamePermittedRole = 41,
    };
    MailMessageSet(const MailAccountId &account, const MailFolderId &folder)
        : m_account(account), m_folder(folder)
    {
    }
    // An item owns its children.
    ~MailMessageSet() { qDeleteAll(m_children); }
    MailMessageSet(const MailMessageSet &) = delete;
    MailMessageSet &operator=(const MailMessageSet &) = delete;
    MailAccountId accountId() const { return m_account; }
    MailFolderId folderId() const { return m_folder; }
    QVariant data(int role, int column = 0) const;
    // The messages the item stands for: the folder's, or the account's.
    MailMessageKey messageKey() const;
    QString displayName() const;

private:
    friend class MailFolderModel;
    MailAccountId m_account;
    MailFolderId m_folder;
    MailMessageSet *m_parent = nullptr;
    QList<MailMessageSet *> m_children;
};

// The tree of accounts and folders of the store (all accounts, or the
// folders of one), following the store's signals.
class MailFolderModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit MailFolderModel(QObject *parent = nullptr);
    // The folders of one account only (top level: its folders).
    MailFolderModel(const MailAccountId &account, QObject *parent);
    ~MailFolderModel() override;

    void init();
    MailMessageSet *itemFromIndex(const QModelIndex &index) const;
    QModelIndex indexFromFolderId(const MailFolderId &folder) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private slots:
    void reload();

private:
    void addFolders(MailMessageSet *parentItem, const QList<MailFolderId> &folders);
    QModelIndex indexOf(MailMessageSet *item) const;
    MailMessageSet *find(MailMessageSet *from, const MailFolderId &folder) const;

    MailAccountId m_account;
    bool m_oneAccount = false;
    QList<MailMessageSet *> m_top;
};

// The accounts of the store, as a list.
class MailAccountListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit MailAccountListModel(QObject *parent = nullptr);
    MailAccountId idFromIndex(const QModelIndex &index) const;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private slots:
    void reload();

private:
    MailAccountIdList m_ids;
    QStringList m_names;
};

#endif
