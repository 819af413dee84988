// The store's tables and their versions: every version's step, in order,
// in one list.

#include "mail/logging.h"
#include "mail/mailstore_p.h"

#include <QLoggingCategory>
#include <QSqlError>

using namespace MailStorePrivate;

namespace {

// The tables in numbered steps: a store of version n (its user_version)
// is brought up to date by the steps after the n-th, in one transaction
// with its new version. A later version only ever adds steps at the end.
const QList<QStringList> &schemaSteps()
{
    static const QList<QStringList> steps = {
        // 1: the tables as they were before stores had a version, so that
        // such a store passes this step unchanged.
        {
            QStringLiteral(
                "CREATE TABLE IF NOT EXISTS accounts (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, "
                "status INTEGER, message_type INTEGER, from_name TEXT, from_address TEXT, signature TEXT, "
                "folders TEXT)"),
            QStringLiteral(
                "CREATE TABLE IF NOT EXISTS account_config (account_id INTEGER REFERENCES accounts(id) ON "
                "DELETE CASCADE, service TEXT, key TEXT, value TEXT, PRIMARY KEY (account_id, service, "
                "key))"),
            QStringLiteral(
                "CREATE TABLE IF NOT EXISTS folders (id INTEGER PRIMARY KEY AUTOINCREMENT, account_id "
                "INTEGER REFERENCES accounts(id) ON DELETE CASCADE, parent_id INTEGER, path TEXT, "
                "display_name TEXT, status INTEGER, server_count INTEGER, uidvalidity INTEGER)"),
            QStringLiteral(
                "CREATE TABLE IF NOT EXISTS messages (id INTEGER PRIMARY KEY AUTOINCREMENT, account_id "
                "INTEGER, folder_id INTEGER, server_uid TEXT, status INTEGER, subject TEXT, sender TEXT, "
                "recipients TEXT, copies TEXT, blind TEXT, date INTEGER, size INTEGER, message_id TEXT, "
                "in_reply_to TEXT, refs TEXT, response_id INTEGER, response_type INTEGER, headers TEXT, "
                "structure TEXT)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS messages_folder ON messages (folder_id, date)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS messages_account ON messages (account_id)"),
            QStringLiteral(
                "CREATE TABLE IF NOT EXISTS changes (id INTEGER PRIMARY KEY AUTOINCREMENT, account_id "
                "INTEGER, kind TEXT, message_id INTEGER, server_uid TEXT, folder_path TEXT, target_path "
                "TEXT, set_mask INTEGER, unset_mask INTEGER)"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS newsletter_messages (newsletter TEXT, address TEXT, "
                           "message_id INTEGER, state TEXT, PRIMARY KEY (newsletter, address))"),
        },
    };
    return steps;
}

// The version of the store on d; -1 when it cannot be read.
int storedVersion(const QSqlDatabase &d, QSqlError *error)
{
    QSqlQuery q = runStatement(d, QStringLiteral("PRAGMA user_version"));
    if (q.next())
        return q.value(0).toInt();
    *error = q.lastError();
    return -1;
}

} // namespace

int MailStore::schemaVersion()
{
    return schemaSteps().size();
}

bool MailStore::upgradeSchema()
{
    const int current = schemaVersion();
    QSqlError error;
    const int found = storedVersion(db(), &error);
    if (found < 0) {
        noteError(error);
        return false;
    }
    if (found >= current) {
        // A later version only adds to the tables: they still read.
        if (found > current)
            qCDebug(lcMail) << "store of version" << found << "read by version" << current;
        return true;
    }
    Transaction tx(this);
    // Another process may have brought it up to date meanwhile.
    const int version = storedVersion(tx.db(), &error);
    for (int step = qMax(version, 0); step < current && !tx.failed(); ++step) {
        for (const QString &statement : schemaSteps().at(step))
            tx.run(statement, {}, StorageInaccessible);
    }
    if (version < current)
        tx.run(QStringLiteral("PRAGMA user_version = %1").arg(current), {}, StorageInaccessible);
    return tx.commit();
}
