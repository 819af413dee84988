// The local changes of messages (flags, moves, copies), applied at once
// and recorded for the next export of their account.

#include "mail/mailstore_p.h"

using namespace MailStorePrivate;

// Applies flag changes, moves and copies to messages and keeps a row in the changes table for
// those that have a server uid. The row is inserted through the caller's transaction, so that the
// change and its record are committed together. pendingChanges lists the rows of one account in id
// order, and clearChanges deletes them by the ids found in that list. Messages without a server
// uid are changed locally and leave no record.
bool MailStore::recordChange(const MailMessage &m, const QString &kind, Transaction &tx,
    const QString &targetPath, quint64 setMask, quint64 unsetMask)
{
    // The uid and the source folder come from m, so m has to be read before its row is altered.
    // The folder is stored as its path, not its id, so the record stays readable when the folder
    // row is gone.
    return tx
        .run(QStringLiteral("INSERT INTO changes (account_id, kind, message_id, server_uid, folder_path, "
                            "target_path, set_mask, unset_mask) VALUES (?,?,?,?,?,?,?,?)"),
            { sqlId(m.parentAccountId()), kind, sqlId(m.id()), m.serverUid(),
                folder(m.parentFolderId()).path(), targetPath, qlonglong(setMask), qlonglong(unsetMask) })
        .isActive();
}

bool MailStore::flagMessages(const MailMessageIdList &ids, quint64 setMask, quint64 unsetMask)
{
    Transaction tx(this);
    MailMessageIdList changed;
    for (const MailMessageId &id : ids) {
        MailMessage m = messageMetaData(id);
        if (!m.id().isValid())
            continue;
        // Bits are set first and cleared second: status 5 with setMask 2 and unsetMask 1 gives 7,
        // then 6. A bit in both masks ends up cleared.
        const quint64 status = (m.status() | setMask) & ~unsetMask;
        if (!tx.run(QStringLiteral("UPDATE messages SET status = ? WHERE id = ?"),
                   { qlonglong(status), sqlId(id) })
                 .isActive())
            return false;
        // The record holds the two masks, not the resulting status, so it describes only the bits
        // this call was asked to touch.
        if (!m.serverUid().isEmpty()
            && !recordChange(m, QStringLiteral("flags"), tx, QString(), setMask, unsetMask))
            return false;
        changed.append(id);
    }
    if (!changed.isEmpty())
        tx.announce(QStringLiteral("messagesUpdated"), idNumbers(changed));
    // A message that is not in the store is not flagged; the others are.
    return tx.commit() && changed.size() == ids.size();
}

// Unknown ids and messages already in the target are skipped and do not make the call fail, unlike
// unknown ids in flagMessages.
bool MailStore::moveToFolder(const MailMessageIdList &ids, const MailFolderId &target)
{
    Transaction tx(this);
    const MailFolder to = folder(target);
    if (!to.id().isValid())
        return tx.fail(InvalidId);
    MailMessageIdList moved;
    for (const MailMessageId &id : ids) {
        MailMessage m = messageMetaData(id);
        if (!m.id().isValid() || m.parentFolderId() == target)
            continue;
        // The record needs the old uid and folder, which the update below replaces in the row.
        if (!m.serverUid().isEmpty() && !recordChange(m, QStringLiteral("move"), tx, to.path()))
            return false;
        // The message waits for its new uid, which the next sync brings.
        if (!tx.run(QStringLiteral("UPDATE messages SET folder_id = ?, server_uid = '' WHERE id = ?"),
                   { sqlId(target), sqlId(id) })
                 .isActive())
            return false;
        moved.append(id);
    }
    if (!moved.isEmpty())
        tx.announce(QStringLiteral("messagesUpdated"), idNumbers(moved));
    return tx.commit();
}

// Takes one of two ways for each message: with a server uid only the wish to copy is recorded,
// without one a second message is added to the store at once.
bool MailStore::copyToFolder(const MailMessageIdList &ids, const MailFolderId &target)
{
    Transaction tx(this);
    const MailFolder to = folder(target);
    if (!to.id().isValid())
        return tx.fail(InvalidId);
    for (const MailMessageId &id : ids) {
        // The full message is read, not just its row, because a local copy needs the content to
        // write files of its own.
        MailMessage m = message(id);
        if (!m.id().isValid())
            continue;
        if (!m.serverUid().isEmpty()) {
            // The copy on the server arrives with the next sync of the
            // target.
            if (!recordChange(m, QStringLiteral("copy"), tx, to.path()))
                return false;
        } else {
            // A local-only message is copied here.
            MailMessage copy = m;
            // Without an id the copy counts as a new message; addMessage gives it an id and
            // announces it, so there is no announcement in this method.
            copy.setId(MailMessageId());
            copy.setParentFolderId(target);
            if (!addMessage(&copy))
                return false;
        }
    }
    return tx.commit();
}

// The order by id lets the caller replay the changes in sequence, which matters when one message
// was changed several times.
QList<MailStore::Change> MailStore::pendingChanges(const MailAccountId &account) const
{
    QList<Change> result;
    QSqlQuery q = runStatement(db(),
        QStringLiteral("SELECT id, kind, message_id, server_uid, folder_path, target_path, set_mask, "
                       "unset_mask FROM changes WHERE account_id = ? ORDER BY id"),
        { sqlId(account) });
    while (q.next()) {
        Change c;
        // This is the id of the change, not of the message, and the one that clearChanges expects.
        c.id = q.value(0).toLongLong();
        c.kind = q.value(1).toString();
        c.message = MailMessageId(q.value(2).toULongLong());
        c.serverUid = q.value(3).toString();
        c.folderPath = q.value(4).toString();
        c.targetPath = q.value(5).toString();
        c.setMask = q.value(6).toULongLong();
        c.unsetMask = q.value(7).toULongLong();
        result.append(c);
    }
    return result;
}

// An id without a row deletes nothing and is not an error. The deletes share one transaction, and
// a failed statement returns before the commit.
bool MailStore::clearChanges(const QList<qint64> &changeIds)
{
    Transaction tx(this);
    for (qint64 id : changeIds) {
        if (!tx.run(QStringLiteral("DELETE FROM changes WHERE id = ?"), { id }).isActive())
            return false;
    }
    return tx.commit();
}
