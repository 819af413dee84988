// The accounts of the store and their configurations; their passwords in
// the credential store.

#include "database/msettings.h"
#include "mail/mailstore_p.h"

using namespace MailStorePrivate;

// Maps accounts to rows of the accounts table and their configurations to service, key and value
// rows in account_config, while passwords go through MSettings under a key made of the account id
// and a slot name. A writing method opens a Transaction, runs its statements, announces the ids
// concerned and commits; a failing step returns before the commit. Objects of the caller receive a
// new id only once the commit has succeeded. The reading methods rebuild the objects column by
// column, so the column order in the statements and in accountValues has to stay in step.
QString MailStore::passwordKey(const MailAccountId &id, const QString &which)
{
    // Account 7 with "incoming" gives "mail/7/incoming"; removeAccount builds the same keys to
    // delete the secrets, so a new slot name needs a line there too.
    return QStringLiteral("mail/%1/%2").arg(id.toULongLong()).arg(which);
}

QString MailStore::readPassword(const MailAccountId &id, const QString &which)
{
    return MSettings::readSecret(passwordKey(id, which));
}

bool MailStore::writePassword(const MailAccountId &id, const QString &which, const QString &password)
{
    return MSettings::writeSecret(passwordKey(id, which), password);
}

// Flattens the map of standard folders into one text column: key 1 with folder 12 and key 3 with
// folder 15 become "1=12,3=15". No standard folders give an empty string. account() splits the
// text again, so both sides must agree on the separators.
static QString foldersText(const MailAccount &account)
{
    QStringList parts;
    const auto folders = account.standardFolders();
    for (auto it = folders.begin(); it != folders.end(); ++it)
        parts.append(QStringLiteral("%1=%2").arg(it.key()).arg(it.value().toULongLong()));
    return parts.join(QLatin1Char(','));
}

// The columns of an account, in the order the statements below name them.
static QVariantList accountValues(const MailAccount &account)
{
    // The id is left out, so that the same list serves the insert, which has no id yet, and the
    // update, which appends it.
    return { account.name(), qlonglong(account.status()), account.messageType(), account.fromAddress().name(),
        account.fromAddress().address(), account.signature(), foldersText(account) };
}

// Replaces the stored configuration of an account; passwords never go into
// the store file.
bool MailStore::writeConfiguration(
    Transaction &tx, const MailAccountId &id, const MailAccountConfiguration &config)
{
    // The old rows go first, so that keys missing from the new configuration do not linger. The
    // statements run in the caller's transaction, which is why nothing is committed here.
    if (!tx.run(QStringLiteral("DELETE FROM account_config WHERE account_id = ?"), { sqlId(id) }).isActive())
        return false;
    for (const QString &service : config.services()) {
        const auto values = config.serviceConfiguration(service).values();
        for (auto it = values.begin(); it != values.end(); ++it) {
            // The exact key decides, whatever the service; such an entry is passed over without an
            // error.
            if (it.key() == QLatin1String("password") || it.key() == QLatin1String("smtppassword"))
                continue;
            if (!tx.run(QStringLiteral(
                            "INSERT INTO account_config (account_id, service, key, value) VALUES (?,?,?,?)"),
                       { sqlId(id), service, it.key(), it.value() })
                     .isActive())
                return false;
        }
    }
    return true;
}

bool MailStore::addAccount(MailAccount *account, MailAccountConfiguration *configuration)
{
    if (!account)
        return false;
    Transaction tx(this);
    const QSqlQuery q
        = tx.run(QStringLiteral(
                     "INSERT INTO accounts (name, status, message_type, from_name, from_address, signature, "
                     "folders) VALUES (?,?,?,?,?,?,?)"),
            accountValues(*account));
    if (!q.isActive())
        return false;
    // The configuration rows refer to the account, so its id has to be known before they are
    // written.
    const MailAccountId id(q.lastInsertId().toULongLong());
    if (configuration && !writeConfiguration(tx, id, *configuration))
        return false;
    tx.announce(QStringLiteral("accountsAdded"), { id.toULongLong() });
    if (!tx.commit())
        return false;
    // Set after the commit, so a failed call leaves both objects without an id that is not in the
    // store.
    account->setId(id);
    if (configuration)
        configuration->setId(id);
    return true;
}

// A null configuration leaves the stored one as it is; a given one replaces it whole, not key by
// key.
bool MailStore::updateAccount(MailAccount *account, MailAccountConfiguration *configuration)
{
    Transaction tx(this);
    if (!account || !account->id().isValid())
        return tx.fail(InvalidId);
    // The id is appended last because its placeholder stands in the WHERE clause, behind the seven
    // columns.
    const QSqlQuery q = tx.run(
        QStringLiteral("UPDATE accounts SET name=?, status=?, message_type=?, from_name=?, from_address=?, "
                       "signature=?, folders=? WHERE id=?"),
        accountValues(*account) << sqlId(account->id()));
    if (!q.isActive())
        return false;
    // No row matched means that no account has this id; failing here keeps an update from being
    // announced for it.
    if (q.numRowsAffected() != 1)
        return tx.fail(InvalidId);
    if (configuration && !writeConfiguration(tx, account->id(), *configuration))
        return false;
    tx.announce(QStringLiteral("accountsUpdated"), { account->id().toULongLong() });
    return tx.commit();
}

bool MailStore::removeAccount(const MailAccountId &id)
{
    Transaction tx(this);
    if (!id.isValid())
        return tx.fail(InvalidId);
    // Read while the folder rows still exist, because the announcement after the deletes needs
    // their ids.
    const MailFolderIdList folders = queryFolders(id);
    // No removal records are wanted: the account's rows in changes are deleted just below.
    // removeMessages opens a Transaction of its own, so this relies on transactions nesting inside
    // tx.
    if (!removeMessages(MailMessageKey::parentAccountId(id), NoRemovalRecord))
        return false;
    for (const QString &table :
        { QStringLiteral("changes"), QStringLiteral("folders"), QStringLiteral("account_config") }) {
        // A table name cannot be a bound value, so it is put into the text; it comes from the
        // fixed list above, and the id is still bound.
        if (!tx.run(QStringLiteral("DELETE FROM %1 WHERE account_id = ?").arg(table), { sqlId(id) })
                 .isActive())
            return false;
    }
    const QSqlQuery q = tx.run(QStringLiteral("DELETE FROM accounts WHERE id = ?"), { sqlId(id) });
    if (!q.isActive())
        return false;
    if (q.numRowsAffected() != 1)
        return tx.fail(InvalidId);
    if (!folders.isEmpty()) {
        QList<quint64> r;
        for (const auto &f : folders)
            r.append(f.toULongLong());
        tx.announce(QStringLiteral("foldersRemoved"), r);
    }
    tx.announce(QStringLiteral("accountsRemoved"), { id.toULongLong() });
    if (!tx.commit())
        return false;
    // The passwords go with the account, not before: a removal that failed
    // leaves an account that can still log in.
    MSettings::removeSecret(passwordKey(id, QStringLiteral("incoming")));
    MSettings::removeSecret(passwordKey(id, QStringLiteral("outgoing")));
    return true;
}

MailAccount MailStore::account(const MailAccountId &id) const
{
    MailAccount a;
    QSqlQuery q = runStatement(db(),
        QStringLiteral("SELECT name, status, message_type, from_name, from_address, signature, folders FROM "
                       "accounts WHERE id = ?"),
        { sqlId(id) });
    // An unknown id gives a default account whose id was not set here, so callers should test the
    // id of the result.
    if (!q.next())
        return a;
    a.setId(id);
    a.setName(q.value(0).toString());
    a.setStatus(q.value(1).toULongLong());
    a.setMessageType(q.value(2).toInt());
    a.setFromAddress(MailAddress(q.value(3).toString(), q.value(4).toString()));
    a.setSignature(q.value(5).toString());
    // Empty parts are skipped so that an empty column yields no pair at all instead of one with
    // key 0 and folder 0.
    for (const QString &pair : q.value(6).toString().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        a.setStandardFolder(MailAccount::StandardFolder(pair.section(QLatin1Char('='), 0, 0).toInt()),
            MailFolderId(pair.section(QLatin1Char('='), 1).toULongLong()));
    }
    return a;
}

// The id is set even if no row is found, so the result does not tell whether the account exists.
// The password entries skipped by writeConfiguration are not in it; they come from readPassword.
MailAccountConfiguration MailStore::accountConfiguration(const MailAccountId &id) const
{
    MailAccountConfiguration config;
    config.setId(id);
    QSqlQuery q = runStatement(db(),
        QStringLiteral("SELECT service, key, value FROM account_config WHERE account_id = ?"), { sqlId(id) });
    while (q.next())
        config.serviceConfiguration(q.value(0).toString())
            .setValue(q.value(1).toString(), q.value(2).toString());
    return config;
}

// An account matches if all bits of the mask are set: mask 6 takes status 7 but not status 4, and
// mask 0 takes every account. A negative messageType leaves the type out of the condition.
MailAccountIdList MailStore::queryAccounts(quint64 statusMask, int messageType) const
{
    MailAccountIdList ids;
    QString sql = QStringLiteral("SELECT id FROM accounts WHERE (status & ?) = ?");
    QVariantList values { qlonglong(statusMask), qlonglong(statusMask) };
    if (messageType >= 0) {
        sql += QStringLiteral(" AND message_type = ?");
        values.append(messageType);
    }
    QSqlQuery q = runStatement(db(), sql + QStringLiteral(" ORDER BY id"), values);
    while (q.next())
        ids.append(MailAccountId(q.value(0).toULongLong()));
    return ids;
}
