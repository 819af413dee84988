// The folders of the store's accounts.

#include "mail/mailstore_p.h"

using namespace MailStorePrivate;

// The columns of a folder from its parent on, in the order the statements
// below name them.
static QVariantList folderValues(const MailFolder &f)
{
    // The account id is not in this list: addFolder puts it in front, while updateFolder leaves it
    // out and so cannot move a folder to another account.
    return { sqlId(f.parentFolderId()), f.path(), f.displayName(), qlonglong(f.status()), f.serverCount(),
        qlonglong(f.uidValidity()) };
}

bool MailStore::addFolder(MailFolder *f)
{
    Transaction tx(this);
    const QSqlQuery q
        = tx.run(QStringLiteral(
                     "INSERT INTO folders (account_id, parent_id, path, display_name, status, server_count, "
                     "uidvalidity) VALUES (?,?,?,?,?,?,?)"),
            QVariantList { sqlId(f->parentAccountId()) } + folderValues(*f), ConstraintFailure);
    if (!q.isActive())
        return false;
    const MailFolderId id(q.lastInsertId().toULongLong());
    tx.announce(QStringLiteral("foldersAdded"), { id.toULongLong() });
    if (!tx.commit())
        return false;
    // Handed to the caller only after the commit, so a failed add does not leave an id without a
    // row.
    f->setId(id);
    return true;
}

// The folder is found by its id alone, and all columns of folderValues are overwritten, so f
// should hold the complete folder and not just the changed fields.
bool MailStore::updateFolder(MailFolder *f)
{
    Transaction tx(this);
    const QSqlQuery q = tx.run(
        QStringLiteral("UPDATE folders SET parent_id=?, path=?, display_name=?, status=?, server_count=?, "
                       "uidvalidity=? WHERE id=?"),
        folderValues(*f) << sqlId(f->id()));
    if (!q.isActive())
        return false;
    // No row matched means that the folder is not in the store, and nothing is announced.
    if (q.numRowsAffected() != 1)
        return tx.fail(InvalidId);
    tx.announce(QStringLiteral("foldersUpdated"), { f->id().toULongLong() });
    return tx.commit();
}

// Removes the folder with everything below it, messages included, in one transaction.
bool MailStore::removeFolder(const MailFolderId &id)
{
    Transaction tx(this);
    // The tree is collected before the first delete, because descendants are found through the
    // rows that are about to go. The folder itself is not found by that search and is put in
    // front.
    MailFolderIdList all = descendantFolders(id);
    all.prepend(id);
    QList<quint64> r;
    for (const MailFolderId &f : all) {
        // The messages go while their folder row still exists, and without removal records, so no
        // "delete" change is left for the next export.
        if (!removeMessages(MailMessageKey::parentFolderId(f), NoRemovalRecord)
            || !tx.run(QStringLiteral("DELETE FROM folders WHERE id = ?"), { sqlId(f) }).isActive())
            return false;
        r.append(f.toULongLong());
    }
    tx.announce(QStringLiteral("foldersRemoved"), r);
    return tx.commit();
}

MailFolder MailStore::folder(const MailFolderId &id) const
{
    MailFolder f;
    QSqlQuery q = runStatement(db(),
        QStringLiteral("SELECT account_id, parent_id, path, display_name, status, server_count, uidvalidity "
                       "FROM folders WHERE id = ?"),
        { sqlId(id) });
    // An unknown id gives a default folder; moveToFolder and copyToFolder test the id of the
    // result to reject such a target.
    if (!q.next())
        return f;
    f.setId(id);
    f.setParentAccountId(MailAccountId(q.value(0).toULongLong()));
    f.setParentFolderId(MailFolderId(q.value(1).toULongLong()));
    f.setPath(q.value(2).toString());
    f.setDisplayName(q.value(3).toString());
    f.setStatus(q.value(4).toULongLong());
    f.setServerCount(q.value(5).toInt());
    f.setUidValidity(quint32(q.value(6).toULongLong()));
    return f;
}

// A parent_id of 0 marks a folder at the top level. Without topLevelOnly the folders of all depths
// come in one flat list sorted by path.
MailFolderIdList MailStore::queryFolders(const MailAccountId &account, bool topLevelOnly) const
{
    MailFolderIdList ids;
    QSqlQuery q = runStatement(db(),
        QStringLiteral("SELECT id FROM folders WHERE account_id = ?%1 ORDER BY path")
            .arg(topLevelOnly ? QStringLiteral(" AND parent_id = 0") : QString()),
        { sqlId(account) });
    while (q.next())
        ids.append(MailFolderId(q.value(0).toULongLong()));
    return ids;
}

// Goes down one level only; descendantFolders calls it repeatedly for the whole tree.
MailFolderIdList MailStore::childFolders(const MailFolderId &parent) const
{
    MailFolderIdList ids;
    QSqlQuery q = runStatement(
        db(), QStringLiteral("SELECT id FROM folders WHERE parent_id = ? ORDER BY path"), { sqlId(parent) });
    while (q.next())
        ids.append(MailFolderId(q.value(0).toULongLong()));
    return ids;
}

// Walks the tree breadth first with a list of folders still to visit. If folder 1 holds 2 and 3,
// and 2 holds 4, the result for 1 is 2, 3, 4, so a parent comes before its children.
MailFolderIdList MailStore::descendantFolders(const MailFolderId &ancestor) const
{
    MailFolderIdList result;
    MailFolderIdList pending = childFolders(ancestor);
    while (!pending.isEmpty()) {
        const MailFolderId f = pending.takeFirst();
        // A folder already listed is not expanded again; without this, parent links that form a
        // ring would keep the loop running forever.
        if (result.contains(f))
            continue;
        result.append(f);
        pending.append(childFolders(f));
    }
    return result;
}

// The same path may occur in several accounts, so the account is part of the condition. No match
// gives a default id.
MailFolderId MailStore::folderByPath(const MailAccountId &account, const QString &path) const
{
    QSqlQuery q = runStatement(db(),
        QStringLiteral("SELECT id FROM folders WHERE account_id = ? AND path = ?"), { sqlId(account), path });
    if (q.next())
        return MailFolderId(q.value(0).toULongLong());
    return MailFolderId();
}
