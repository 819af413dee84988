/*
 * Presents the mail store's accounts and folders to Qt views, as a tree and as a flat account
 * list. Both models rebuild themselves whole inside a model reset when the store signals a change.
 * In the tree each index carries a pointer to its MailMessageSet item, from which parent,
 * children, data and message key are found. A reload deletes those items, so neither the pointers
 * nor the indexes may be kept across it.
 */
#include "mailclient/mailfoldermodel.h"

#include "mail/mailstore.h"

#include <QIcon>

// An account item has an invalid m_folder. It answers FolderIdRole with an empty QVariant and the
// four status roles with false, without asking the store for a folder. Names and statuses are read
// from the store on each call, not kept in the item.
QVariant MailMessageSet::data(int role, int) const
{
    MailStore *store = MailStore::instance();
    switch (role) {
    case Qt::DisplayRole:
        return displayName();
    case FolderIdRole:
        return m_folder.isValid() ? QVariant::fromValue(m_folder) : QVariant();
    case ContextualAccountIdRole:
        return QVariant::fromValue(m_account);
    case FolderSynchronizationEnabledRole:
        return m_folder.isValid() && store->folder(m_folder).hasStatus(MailFolder::SynchronizationEnabled);
    case FolderDeletionPermittedRole:
        return m_folder.isValid() && store->folder(m_folder).hasStatus(MailFolder::CanDelete);
    case FolderChildCreationPermittedRole:
        return m_folder.isValid() && store->folder(m_folder).hasStatus(MailFolder::CanCreateChildren);
    case FolderRenamePermittedRole:
        return m_folder.isValid() && store->folder(m_folder).hasStatus(MailFolder::CanRename);
    default:
        return QVariant();
    }
}

MailMessageKey MailMessageSet::messageKey() const
{
    if (m_folder.isValid())
        return MailMessageKey::parentFolderId(m_folder);
    return MailMessageKey::parentAccountId(m_account);
}

QString MailMessageSet::displayName() const
{
    if (m_folder.isValid())
        return MailStore::instance()->folder(m_folder).displayName();
    return MailStore::instance()->account(m_account).name();
}

MailFolderModel::MailFolderModel(QObject *parent) : QAbstractItemModel(parent) { }

// The flag, not the validity of m_account, picks the branch in reload(), so an invalid account
// does not fall back to the tree of all accounts.
MailFolderModel::MailFolderModel(const MailAccountId &account, QObject *parent)
    : QAbstractItemModel(parent), m_account(account), m_oneAccount(true)
{
}

MailFolderModel::~MailFolderModel()
{
    qDeleteAll(m_top);
}

// The tree stays empty until this is called. UniqueConnection keeps a second call from doubling
// the connections, so one store signal still causes one reload.
void MailFolderModel::init()
{
    MailStore *store = MailStore::instance();
    for (auto signal :
        { &MailStore::accountsAdded, &MailStore::accountsRemoved, &MailStore::accountsUpdated })
        connect(store, signal, this, &MailFolderModel::reload, Qt::UniqueConnection);
    for (auto signal : { &MailStore::foldersAdded, &MailStore::foldersRemoved, &MailStore::foldersUpdated })
        connect(store, signal, this, &MailFolderModel::reload, Qt::UniqueConnection);
    reload();
}

// Recurses to the full depth of the folders. A null parentItem puts the items into m_top. m_parent
// and the list holding the item must agree, because indexOf() looks the item up through them.
void MailFolderModel::addFolders(MailMessageSet *parentItem, const QList<MailFolderId> &folders)
{
    MailStore *store = MailStore::instance();
    for (const MailFolderId &f : folders) {
        auto *item = new MailMessageSet(store->folder(f).parentAccountId(), f);
        item->m_parent = parentItem;
        if (parentItem)
            parentItem->m_children.append(item);
        else
            m_top.append(item);
        addFolders(item, store->childFolders(f));
    }
}

void MailFolderModel::reload()
{
    // Folder changes are rare: the tree is read anew.
    beginResetModel();
    qDeleteAll(m_top);
    m_top.clear();
    MailStore *store = MailStore::instance();
    if (m_oneAccount) {
        addFolders(nullptr, store->queryFolders(m_account, true));
    } else {
        for (const MailAccountId &a : store->queryAccounts()) {
            auto *item = new MailMessageSet(a, MailFolderId());
            m_top.append(item);
            addFolders(item, store->queryFolders(a, true));
        }
    }
    endResetModel();
}

// The model check matters because the internal pointer of another model's index need not be a
// MailMessageSet.
MailMessageSet *MailFolderModel::itemFromIndex(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<MailMessageSet *>(index.internalPointer());
}

// A null item gives the invalid index, which Qt takes as the root; parent() relies on this for top
// items and indexFromFolderId() for a folder not found. The row is the position among the
// siblings, so the third child gets row 2.
QModelIndex MailFolderModel::indexOf(MailMessageSet *item) const
{
    if (!item)
        return QModelIndex();
    const QList<MailMessageSet *> &list = item->m_parent ? item->m_parent->m_children : m_top;
    return createIndex(list.indexOf(item), 0, item);
}

// Goes depth first: a child is compared, then its subtree, before the next sibling. A null from
// starts at the top level.
MailMessageSet *MailFolderModel::find(MailMessageSet *from, const MailFolderId &folder) const
{
    const QList<MailMessageSet *> &list = from ? from->m_children : m_top;
    for (MailMessageSet *s : list) {
        if (s->m_folder == folder)
            return s;
        if (MailMessageSet *found = find(s, folder))
            return found;
    }
    return nullptr;
}

QModelIndex MailFolderModel::indexFromFolderId(const MailFolderId &folder) const
{
    return indexOf(find(nullptr, folder));
}

QModelIndex MailFolderModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column != 0)
        return QModelIndex();
    MailMessageSet *p = itemFromIndex(parent);
    // An invalid parent means the top level, while a valid index from another model must not fall
    // through to it.
    if (parent.isValid() && !p)
        return QModelIndex();
    const QList<MailMessageSet *> &list = p ? p->m_children : m_top;
    return row < list.size() ? createIndex(row, column, list.at(row)) : QModelIndex();
}

QModelIndex MailFolderModel::parent(const QModelIndex &child) const
{
    MailMessageSet *s = itemFromIndex(child);
    return s ? indexOf(s->m_parent) : QModelIndex();
}

int MailFolderModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return m_top.size();
    MailMessageSet *s = itemFromIndex(parent);
    return s && parent.column() == 0 ? s->m_children.size() : 0;
}

int MailFolderModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant MailFolderModel::data(const QModelIndex &index, int role) const
{
    MailMessageSet *s = itemFromIndex(index);
    if (!s)
        return QVariant();
    if (role == Qt::DecorationRole)
        return QIcon(
            s->folderId().isValid() ? QStringLiteral(":/folder.svg") : QStringLiteral(":/email.svg"));
    return s->data(role);
}

MailAccountListModel::MailAccountListModel(QObject *parent) : QAbstractListModel(parent)
{
    MailStore *store = MailStore::instance();
    for (auto signal :
        { &MailStore::accountsAdded, &MailStore::accountsRemoved, &MailStore::accountsUpdated })
        connect(store, signal, this, &MailAccountListModel::reload);
    reload();
}

// m_names runs parallel to m_ids, so both are rebuilt together; data() uses one row number for
// either.
void MailAccountListModel::reload()
{
    beginResetModel();
    m_ids = MailStore::instance()->queryAccounts();
    m_names.clear();
    for (const MailAccountId &id : qAsConst(m_ids))
        m_names.append(MailStore::instance()->account(id).name());
    endResetModel();
}

MailAccountId MailAccountListModel::idFromIndex(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || index.row() >= m_ids.size())
        return MailAccountId();
    return m_ids.at(index.row());
}

int MailAccountListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_ids.size();
}

QVariant MailAccountListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_ids.size())
        return QVariant();
    // Comes from the copy made in reload(), so a changed account name shows only after the next
    // reload.
    if (role == Qt::DisplayRole)
        return m_names.at(index.row());
    if (role == Qt::UserRole)
        return QVariant::fromValue(m_ids.at(index.row()));
    return QVariant();
}
