#include "mail/mailstore.h"

#include "database/msettings.h"
#include "mail/logging.h"
#include "mail/mailmime.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutex>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>

namespace {

QMutex &storeLock()
{
    static QMutex lock;
    return lock;
}

MailStore *s_store = nullptr;
QString s_folder;

QList<quint64> raw(const MailMessageIdList &ids)
{
    QList<quint64> r;
    for (const auto &i : ids)
        r.append(i.toULongLong());
    return r;
}

QString addressesText(const QList<MailAddress> &list)
{
    return MailAddress::toStringList(list);
}

const char *kMessageColumns
    = "id, account_id, folder_id, server_uid, status, subject, sender, recipients, copies, blind, "
      "date, size, message_id, in_reply_to, refs, response_id, response_type, headers, structure";

void secureFile(const QString &path)
{
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// An account, folder or message id as the store's tables hold it.
template <typename Id> QVariant sqlId(const Id &id)
{
    return qlonglong(id.toULongLong());
}

// Prepares sql on the connection d, binds values in order and runs it. The
// query is active when the statement ran: its rows, lastInsertId() and
// numRowsAffected() are read from it.
QSqlQuery runStatement(const QSqlDatabase &d, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(d);
    q.prepare(sql);
    for (const QVariant &value : values)
        q.addBindValue(value);
    q.exec();
    return q;
}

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
int storedVersion(const QSqlDatabase &d)
{
    QSqlQuery q = runStatement(d, QStringLiteral("PRAGMA user_version"));
    return q.next() ? q.value(0).toInt() : -1;
}

// Closes a connection; only the thread that opened it may.
void closeConnection(const QString &name)
{
    {
        QSqlDatabase d = QSqlDatabase::database(name, false);
        d.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

// One change of the store: the statements of one call on this thread's
// connection, all or none. A call made inside another (the removal of an
// account's messages inside the removal of the account) joins the one that
// is open; the outermost commits, then moves the content files written for
// it into place, removes those it let go and announces what changed. A
// change that fails is rolled back and told once, by the outermost.
//
// The write lock is taken at the start (BEGIN IMMEDIATE): what the change
// reads is what it writes over, whichever process or thread writes next.
class MailStore::Transaction
{
public:
    explicit Transaction(MailStore *store) : m_store(store)
    {
        if (s_open) {
            m_state = s_open;
            return;
        }
        m_state = new State;
        m_outermost = true;
        // Calls made inside this one join it, even one that could not begin.
        s_open = m_state;
        m_state->db = store->db();
        if (!m_state->db.isOpen()) {
            fail(StorageInaccessible);
            return;
        }
        QSqlQuery begin(m_state->db);
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            qCDebug(lcMail) << "store: begin:" << begin.lastError().text();
            fail(StorageInaccessible);
            return;
        }
        m_state->open = true;
    }
    ~Transaction()
    {
        if (!m_outermost)
            return;
        if (!m_done)
            rollback();
        delete m_state;
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    QSqlDatabase db() const { return m_state->db; }

    // Runs a statement of the change; one that fails fails the change.
    QSqlQuery run(const QString &sql, const QVariantList &values = {}, ErrorCode onFailure = FrameworkFault)
    {
        if (!m_state->open || m_state->failed) {
            fail(StorageInaccessible);
            return QSqlQuery();
        }
        QSqlQuery q = runStatement(m_state->db, sql, values);
        if (!q.isActive()) {
            qCDebug(lcMail) << "store:" << sql.left(60) << q.lastError().text();
            fail(onFailure);
        }
        return q;
    }
    // Fails the change (the first code counts); false, for the caller to
    // return.
    bool fail(ErrorCode code)
    {
        if (m_state->code == NoError)
            m_state->code = code;
        m_state->failed = true;
        return false;
    }
    bool failed() const { return m_state->failed; }

    void announce(const QString &kind, const QList<quint64> &ids) { m_state->notices.append({ kind, ids }); }
    // A content file written beside its place; the commit moves it there.
    void place(const QString &written, const QString &path) { m_state->placed.append({ written, path }); }
    // A file or folder that goes once the change is committed.
    void removeAfterwards(const QString &path) { m_state->doomed.append(path); }

    // Commits the outermost change; a joined one only tells whether it
    // still stands.
    bool commit()
    {
        if (!m_outermost)
            return !m_state->failed;
        if (m_state->failed) {
            rollback();
            return false;
        }
        QSqlQuery commit(m_state->db);
        if (!commit.exec(QStringLiteral("COMMIT"))) {
            qCDebug(lcMail) << "store: commit:" << commit.lastError().text();
            fail(StorageInaccessible);
            rollback();
            return false;
        }
        m_done = true;
        s_open = nullptr;
        ErrorCode code = NoError;
        for (const auto &file : qAsConst(m_state->placed)) {
            if (std::rename(
                    QFile::encodeName(file.first).constData(), QFile::encodeName(file.second).constData())
                != 0) {
                QFile::remove(file.first);
                code = ContentInaccessible;
            }
        }
        for (const QString &path : qAsConst(m_state->doomed)) {
            if (QFileInfo(path).isDir())
                QDir(path).removeRecursively();
            else if (QFile::exists(path) && !QFile::remove(path) && code == NoError)
                code = ContentNotRemoved;
        }
        for (const auto &notice : qAsConst(m_state->notices))
            m_store->announce(notice.first, notice.second);
        if (code != NoError) {
            m_store->fail(code);
            return false;
        }
        return true;
    }

private:
    struct State
    {
        QSqlDatabase db;
        bool open = false;
        bool failed = false;
        ErrorCode code = NoError;
        QList<QPair<QString, QList<quint64>>> notices;
        QList<QPair<QString, QString>> placed;
        QStringList doomed;
    };

    void rollback()
    {
        m_done = true;
        if (s_open == m_state)
            s_open = nullptr;
        if (m_state->open) {
            QSqlQuery rollback(m_state->db);
            if (!rollback.exec(QStringLiteral("ROLLBACK")))
                qCDebug(lcMail) << "store: rollback:" << rollback.lastError().text();
        }
        for (const auto &file : qAsConst(m_state->placed))
            QFile::remove(file.first);
        // A change that was left without committing and without a failure
        // (nothing to do) tells nothing.
        if (m_state->code != NoError)
            m_store->fail(m_state->code);
    }

    static thread_local State *s_open;
    MailStore *m_store;
    State *m_state = nullptr;
    bool m_outermost = false;
    bool m_done = false;
};

thread_local MailStore::Transaction::State *MailStore::Transaction::s_open = nullptr;

MailStore *MailStore::instance()
{
    QMutexLocker locker(&storeLock());
    if (!s_store) {
        if (!QCoreApplication::instance())
            return nullptr;
        const QString folder = s_folder.isEmpty() ? storeFolder() : s_folder;
        s_store = new MailStore(folder);
        if (QCoreApplication::instance()->thread() != QThread::currentThread())
            s_store->moveToThread(QCoreApplication::instance()->thread());
    }
    return s_store;
}

void MailStore::setStoreFolder(const QString &folder)
{
    QMutexLocker locker(&storeLock());
    s_folder = folder;
}

QString MailStore::storeFolder()
{
    if (!s_folder.isEmpty())
        return s_folder;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/mail");
}

void MailStore::shutdown()
{
    MailStore *store;
    {
        QMutexLocker locker(&storeLock());
        store = s_store;
        s_store = nullptr;
    }
    delete store;
}

MailStore::MailStore(const QString &folder) : m_folder(folder)
{
    m_connectionPrefix = QStringLiteral("orvi-mail-%1-").arg(quintptr(this));
    QDir().mkpath(folder + QStringLiteral("/content"));
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(folder + QStringLiteral("/content"),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_available = upgradeSchema();
    if (!m_available)
        m_lastError = StorageInaccessible;
}

MailStore::~MailStore()
{
    // The connections of other threads are closed by those threads as they
    // end (see db()).
    const QString own = m_connectionPrefix + QString::number(quintptr(QThread::currentThreadId()));
    if (QSqlDatabase::contains(own))
        closeConnection(own);
}

int MailStore::schemaVersion()
{
    return schemaSteps().size();
}

QSqlDatabase MailStore::db() const
{
    // One connection per thread: the server's workers use the store too.
    const QString name = m_connectionPrefix + QString::number(quintptr(QThread::currentThreadId()));
    if (QSqlDatabase::contains(name))
        return QSqlDatabase::database(name);
    QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    d.setDatabaseName(m_folder + QStringLiteral("/mail.db"));
    d.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (d.open()) {
        // WAL keeps committed data safe without a sync per commit.
        for (const char *pragma :
            { "PRAGMA journal_mode=WAL", "PRAGMA foreign_keys=ON", "PRAGMA synchronous=NORMAL" }) {
            QSqlQuery q(d);
            if (!q.exec(QLatin1String(pragma)))
                qCDebug(lcMail) << "store:" << pragma << q.lastError().text();
        }
        secureFile(m_folder + QStringLiteral("/mail.db"));
    } else {
        qCDebug(lcMail) << "store open:" << d.lastError().text();
    }
    // A connection may be closed only by the thread that opened it: a
    // thread of its own closes it as it ends.
    QThread *thread = QThread::currentThread();
    if (thread != QCoreApplication::instance()->thread())
        QObject::connect(thread, &QThread::finished, [name] { closeConnection(name); });
    return d;
}

bool MailStore::upgradeSchema()
{
    const int current = schemaVersion();
    const int found = storedVersion(db());
    if (found < 0)
        return false;
    if (found >= current) {
        // A later version only adds to the tables: they still read.
        if (found > current)
            qCDebug(lcMail) << "store of version" << found << "read by version" << current;
        return true;
    }
    Transaction tx(this);
    // Another process may have brought it up to date meanwhile.
    const int version = storedVersion(tx.db());
    for (int step = qMax(version, 0); step < current && !tx.failed(); ++step) {
        for (const QString &statement : schemaSteps().at(step))
            tx.run(statement, {}, StorageInaccessible);
    }
    if (version < current)
        tx.run(QStringLiteral("PRAGMA user_version = %1").arg(current), {}, StorageInaccessible);
    return tx.commit();
}

void MailStore::fail(ErrorCode code) const
{
    m_lastError = code;
    emit const_cast<MailStore *>(this)->errorOccurred(code);
}

void MailStore::announce(const QString &kind, const QList<quint64> &ids)
{
    receiveNotice(kind, ids);
    if (m_sink)
        m_sink(kind, ids);
}

void MailStore::setNoticeSink(std::function<void(const QString &, const QList<quint64> &)> sink)
{
    m_sink = std::move(sink);
}

void MailStore::receiveNotice(const QString &kind, const QList<quint64> &ids)
{
    MailMessageIdList messages;
    MailFolderIdList folders;
    MailAccountIdList accounts;
    for (quint64 v : ids) {
        messages.append(MailMessageId(v));
        folders.append(MailFolderId(v));
        accounts.append(MailAccountId(v));
    }
    if (kind == QLatin1String("accountsAdded"))
        emit accountsAdded(accounts);
    else if (kind == QLatin1String("accountsUpdated"))
        emit accountsUpdated(accounts);
    else if (kind == QLatin1String("accountsRemoved"))
        emit accountsRemoved(accounts);
    else if (kind == QLatin1String("foldersAdded"))
        emit foldersAdded(folders);
    else if (kind == QLatin1String("foldersUpdated"))
        emit foldersUpdated(folders);
    else if (kind == QLatin1String("foldersRemoved"))
        emit foldersRemoved(folders);
    else if (kind == QLatin1String("messagesAdded"))
        emit messagesAdded(messages);
    else if (kind == QLatin1String("messagesUpdated"))
        emit messagesUpdated(messages);
    else if (kind == QLatin1String("messagesRemoved"))
        emit messagesRemoved(messages);
    else if (kind == QLatin1String("messageContentsModified"))
        emit messageContentsModified(messages);
}

// ---- accounts

QString MailStore::passwordKey(const MailAccountId &id, const QString &which)
{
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
    return { account.name(), qlonglong(account.status()), account.messageType(), account.fromAddress().name(),
        account.fromAddress().address(), account.signature(), foldersText(account) };
}

// Replaces the stored configuration of an account; passwords never go into
// the store file.
bool MailStore::writeConfiguration(
    Transaction &tx, const MailAccountId &id, const MailAccountConfiguration &config)
{
    if (!tx.run(QStringLiteral("DELETE FROM account_config WHERE account_id = ?"), { sqlId(id) }).isActive())
        return false;
    for (const QString &service : config.services()) {
        const auto values = config.serviceConfiguration(service).values();
        for (auto it = values.begin(); it != values.end(); ++it) {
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
    const MailAccountId id(q.lastInsertId().toULongLong());
    if (configuration && !writeConfiguration(tx, id, *configuration))
        return false;
    tx.announce(QStringLiteral("accountsAdded"), { id.toULongLong() });
    if (!tx.commit())
        return false;
    account->setId(id);
    if (configuration)
        configuration->setId(id);
    return true;
}

bool MailStore::updateAccount(MailAccount *account, MailAccountConfiguration *configuration)
{
    Transaction tx(this);
    if (!account || !account->id().isValid())
        return tx.fail(InvalidId);
    const QSqlQuery q = tx.run(
        QStringLiteral("UPDATE accounts SET name=?, status=?, message_type=?, from_name=?, from_address=?, "
                       "signature=?, folders=? WHERE id=?"),
        accountValues(*account) << sqlId(account->id()));
    if (!q.isActive())
        return false;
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
    const MailFolderIdList folders = queryFolders(id);
    if (!removeMessages(MailMessageKey::parentAccountId(id), NoRemovalRecord))
        return false;
    for (const QString &table :
        { QStringLiteral("changes"), QStringLiteral("folders"), QStringLiteral("account_config") }) {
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
    if (!q.next())
        return a;
    a.setId(id);
    a.setName(q.value(0).toString());
    a.setStatus(q.value(1).toULongLong());
    a.setMessageType(q.value(2).toInt());
    a.setFromAddress(MailAddress(q.value(3).toString(), q.value(4).toString()));
    a.setSignature(q.value(5).toString());
    for (const QString &pair : q.value(6).toString().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        a.setStandardFolder(MailAccount::StandardFolder(pair.section(QLatin1Char('='), 0, 0).toInt()),
            MailFolderId(pair.section(QLatin1Char('='), 1).toULongLong()));
    }
    return a;
}

MailAccountConfiguration MailStore::accountConfiguration(const MailAccountId &id) const
{
    MailAccountConfiguration config;
    config.setId(id);
    QSqlQuery q = runStatement(
        db(), QStringLiteral("SELECT service, key, value FROM account_config WHERE account_id = ?"), { sqlId(id) });
    while (q.next())
        config.serviceConfiguration(q.value(0).toString())
            .setValue(q.value(1).toString(), q.value(2).toString());
    return config;
}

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

// ---- folders

// The columns of a folder from its parent on, in the order the statements
// below name them.
static QVariantList folderValues(const MailFolder &f)
{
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
    f->setId(id);
    return true;
}

bool MailStore::updateFolder(MailFolder *f)
{
    Transaction tx(this);
    const QSqlQuery q = tx.run(
        QStringLiteral("UPDATE folders SET parent_id=?, path=?, display_name=?, status=?, server_count=?, "
                       "uidvalidity=? WHERE id=?"),
        folderValues(*f) << sqlId(f->id()));
    if (!q.isActive())
        return false;
    if (q.numRowsAffected() != 1)
        return tx.fail(InvalidId);
    tx.announce(QStringLiteral("foldersUpdated"), { f->id().toULongLong() });
    return tx.commit();
}

bool MailStore::removeFolder(const MailFolderId &id)
{
    Transaction tx(this);
    MailFolderIdList all = descendantFolders(id);
    all.prepend(id);
    QList<quint64> r;
    for (const MailFolderId &f : all) {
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

MailFolderIdList MailStore::childFolders(const MailFolderId &parent) const
{
    MailFolderIdList ids;
    QSqlQuery q
        = runStatement(db(), QStringLiteral("SELECT id FROM folders WHERE parent_id = ? ORDER BY path"), { sqlId(parent) });
    while (q.next())
        ids.append(MailFolderId(q.value(0).toULongLong()));
    return ids;
}

MailFolderIdList MailStore::descendantFolders(const MailFolderId &ancestor) const
{
    MailFolderIdList result;
    MailFolderIdList pending = childFolders(ancestor);
    while (!pending.isEmpty()) {
        const MailFolderId f = pending.takeFirst();
        if (result.contains(f))
            continue;
        result.append(f);
        pending.append(childFolders(f));
    }
    return result;
}

MailFolderId MailStore::folderByPath(const MailAccountId &account, const QString &path) const
{
    QSqlQuery q = runStatement(
        db(), QStringLiteral("SELECT id FROM folders WHERE account_id = ? AND path = ?"), { sqlId(account), path });
    if (q.next())
        return MailFolderId(q.value(0).toULongLong());
    return MailFolderId();
}

// ---- messages

QString MailStore::contentPath(const MailMessageId &id) const
{
    return m_folder + QStringLiteral("/content/%1").arg(id.toULongLong());
}

// Writes the content of a message beside its files; the commit of tx puts
// it in their place.
bool MailStore::writeContent(const MailMessage &m, Transaction &tx)
{
    const QString base = contentPath(m.id());
    // Unique beside the other processes and threads that may write the
    // same message's files between a commit and its moves.
    const QString suffix = QStringLiteral(".%1-%2.new")
                               .arg(QCoreApplication::applicationPid())
                               .arg(quintptr(QThread::currentThreadId()));
    const auto write = [&](const QString &path, const QByteArray &bytes) {
        QFile file(path + suffix);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return tx.fail(ContentInaccessible);
        secureFile(file.fileName());
        tx.place(file.fileName(), path);
        if (file.write(bytes) != bytes.size() || !file.flush())
            return tx.fail(ContentInaccessible);
        return true;
    };
    if (!m.m_raw.isEmpty())
        return write(base + QStringLiteral(".eml"), m.m_raw);
    // Partly downloaded: each part's content in a file of its own.
    for (const MailMessagePart &p : m.m_parts) {
        if (!p.partialContentAvailable())
            continue;
        QDir().mkpath(base);
        QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (!write(base + QLatin1Char('/') + p.location().path(), p.body()))
            return false;
    }
    return true;
}

void MailStore::readContent(MailMessage &m) const
{
    const QString base = contentPath(m.id());
    QFile file(base + QStringLiteral(".eml"));
    if (file.exists()) {
        if (file.open(QIODevice::ReadOnly)) {
            const quint64 status = m.m_status;
            const qint64 size = m.m_size;
            MailMime::parse(file.readAll(), m);
            m.setId(m.id());
            m.m_status = status;
            m.m_size = size;
        } else {
            fail(ContentInaccessible);
        }
        return;
    }
    for (MailMessagePart &p : m.m_parts) {
        QFile part(base + QLatin1Char('/') + p.location().path());
        if (part.open(QIODevice::ReadOnly))
            p.setBody(part.readAll());
    }
}

// The columns of a message but its id, in the order the statements below
// name them.
static QVariantList messageValues(const MailMessage &m, const QString &structure)
{
    QJsonArray refs;
    for (const QByteArray &r : m.references())
        refs.append(QString::fromLatin1(r));
    QJsonArray headers;
    for (const auto &h : m.headerFields())
        headers.append(QJsonArray { QString::fromLatin1(h.first), h.second });
    return { sqlId(m.parentAccountId()), sqlId(m.parentFolderId()), m.serverUid(), qlonglong(m.status()),
        m.subject(), m.from().toString(), addressesText(m.to()), addressesText(m.cc()), addressesText(m.bcc()),
        m.date().isValid() ? m.date().toMSecsSinceEpoch() : qlonglong(0), m.size(),
        QString::fromLatin1(m.messageIdHeader()), QString::fromLatin1(m.inReplyTo()),
        QString::fromUtf8(QJsonDocument(refs).toJson(QJsonDocument::Compact)), sqlId(m.responseId()),
        int(m.responseType()), QString::fromUtf8(QJsonDocument(headers).toJson(QJsonDocument::Compact)),
        structure };
}

static QString structureOf(const MailMessage &m)
{
    if (!m.rawBytes().isEmpty())
        return QString();
    QJsonArray parts;
    for (const MailMessagePart &p : m.parts())
        parts.append(QJsonObject::fromVariantMap(p.toMap()));
    return QString::fromUtf8(QJsonDocument(parts).toJson(QJsonDocument::Compact));
}

static void refreshFlags(MailMessage *m)
{
    const bool complete = m->isComplete();
    bool some = false;
    for (const MailMessagePart &p : m->parts())
        some = some || p.partialContentAvailable();
    m->setStatus(MailMessage::ContentAvailable, complete);
    m->setStatus(MailMessage::PartialContentAvailable, some);
    m->setStatus(MailMessage::HasAttachments, m->hasAttachments());
}

bool MailStore::addMessage(MailMessage *m)
{
    if (!m)
        return false;
    // A composed message gets its transmission bytes now, once.
    if (m->m_raw.isEmpty() && !m->hasStatus(MailMessage::Incoming) && !m->parts().isEmpty()) {
        m->m_raw = MailMime::build(*m);
        const quint64 status = m->m_status;
        const QList<MailAddress> bcc = m->m_bcc;
        MailMime::parse(m->m_raw, *m);
        m->m_status = status;
        m->m_bcc = bcc;
        m->m_size = m->m_raw.size();
    }
    if (!m->date().isValid())
        m->setDate(QDateTime::currentDateTime());
    refreshFlags(m);
    Transaction tx(this);
    const QSqlQuery q = tx.run(
        QStringLiteral("INSERT INTO messages (account_id, folder_id, server_uid, status, subject, sender, "
                       "recipients, copies, blind, date, size, message_id, in_reply_to, refs, response_id, "
                       "response_type, headers, structure) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
        messageValues(*m, structureOf(*m)), ConstraintFailure);
    if (!q.isActive())
        return false;
    m->setId(MailMessageId(q.lastInsertId().toULongLong()));
    tx.announce(QStringLiteral("messagesAdded"), { m->id().toULongLong() });
    if (writeContent(*m, tx) && tx.commit())
        return true;
    m->setId(MailMessageId());
    return false;
}

bool MailStore::updateMessage(MailMessage *m)
{
    Transaction tx(this);
    if (!m || !m->id().isValid())
        return tx.fail(InvalidId);
    refreshFlags(m);
    const QSqlQuery q = tx.run(
        QStringLiteral(
            "UPDATE messages SET account_id=?, folder_id=?, server_uid=?, status=?, subject=?, "
            "sender=?, recipients=?, copies=?, blind=?, date=?, size=?, message_id=?, "
            "in_reply_to=?, refs=?, response_id=?, response_type=?, headers=?, structure=? WHERE id=?"),
        messageValues(*m, structureOf(*m)) << sqlId(m->id()));
    if (!q.isActive())
        return false;
    if (q.numRowsAffected() != 1)
        return tx.fail(InvalidId);
    if (!writeContent(*m, tx))
        return false;
    // Whole now: the parts kept one by one are no longer read.
    if (!m->rawBytes().isEmpty())
        tx.removeAfterwards(contentPath(m->id()));
    tx.announce(QStringLiteral("messagesUpdated"), { m->id().toULongLong() });
    tx.announce(QStringLiteral("messageContentsModified"), { m->id().toULongLong() });
    return tx.commit();
}

MailMessage MailStore::messageMetaData(const MailMessageId &id) const
{
    MailMessage m;
    QSqlQuery q = runStatement(
        db(), QStringLiteral("SELECT %1 FROM messages WHERE id = ?").arg(QLatin1String(kMessageColumns)), { sqlId(id) });
    if (!q.next())
        return m;
    m.m_id = id;
    m.m_account = MailAccountId(q.value(1).toULongLong());
    m.m_folder = MailFolderId(q.value(2).toULongLong());
    m.m_serverUid = q.value(3).toString();
    m.m_status = q.value(4).toULongLong();
    m.m_subject = q.value(5).toString();
    m.m_from = MailAddress(q.value(6).toString());
    m.m_to = MailAddress::fromStringList(q.value(7).toString());
    m.m_cc = MailAddress::fromStringList(q.value(8).toString());
    m.m_bcc = MailAddress::fromStringList(q.value(9).toString());
    const qlonglong date = q.value(10).toLongLong();
    if (date != 0)
        m.m_date = QDateTime::fromMSecsSinceEpoch(date);
    m.m_size = q.value(11).toLongLong();
    m.m_messageIdHeader = q.value(12).toString().toLatin1();
    m.m_inReplyTo = q.value(13).toString().toLatin1();
    for (const QJsonValue &v : QJsonDocument::fromJson(q.value(14).toString().toUtf8()).array())
        m.m_references.append(v.toString().toLatin1());
    m.m_responseId = MailMessageId(q.value(15).toULongLong());
    m.m_responseType = MailMessage::ResponseType(q.value(16).toInt());
    for (const QJsonValue &v : QJsonDocument::fromJson(q.value(17).toString().toUtf8()).array())
        m.m_headers.append(qMakePair(v.toArray().at(0).toString().toLatin1(), v.toArray().at(1).toString()));
    for (const QJsonValue &v : QJsonDocument::fromJson(q.value(18).toString().toUtf8()).array())
        m.m_parts.append(MailMessagePart::fromMap(id, v.toObject().toVariantMap()));
    return m;
}

MailMessage MailStore::message(const MailMessageId &id) const
{
    MailMessage m = messageMetaData(id);
    if (m.id().isValid()) {
        const QList<MailAddress> bcc = m.m_bcc;
        const MailAccountId account = m.m_account;
        const MailFolderId folder = m.m_folder;
        const QString uid = m.m_serverUid;
        const QDateTime date = m.m_date;
        readContent(m);
        m.m_bcc = bcc;
        m.m_account = account;
        m.m_folder = folder;
        m.m_serverUid = uid;
        if (date.isValid())
            m.m_date = date;
    }
    return m;
}

MailMessageIdList MailStore::queryMessages(const MailMessageKey &key, int limit, int offset) const
{
    MailMessageIdList ids;
    QVariantList bound;
    QString sql
        = QStringLiteral("SELECT id FROM messages WHERE %1 ORDER BY date DESC, id DESC").arg(key.sql(bound));
    if (limit >= 0)
        sql += QStringLiteral(" LIMIT %1 OFFSET %2").arg(limit).arg(offset);
    QSqlQuery q = runStatement(db(), sql, bound);
    while (q.next())
        ids.append(MailMessageId(q.value(0).toULongLong()));
    return ids;
}

int MailStore::countMessages(const MailMessageKey &key) const
{
    QVariantList bound;
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM messages WHERE %1").arg(key.sql(bound));
    QSqlQuery q = runStatement(db(), sql, bound);
    if (q.next())
        return q.value(0).toInt();
    return 0;
}

QList<MailStore::Row> MailStore::messageRows(const MailMessageKey &key) const
{
    QList<Row> rows;
    QVariantList bound;
    QSqlQuery q(db());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(
        "SELECT id, subject, sender, date, size, status, message_id, in_reply_to FROM messages "
        "WHERE %1 ORDER BY date DESC, id DESC")
                  .arg(key.sql(bound)));
    for (const QVariant &v : bound)
        q.addBindValue(v);
    q.exec();
    while (q.next()) {
        Row r;
        r.id = MailMessageId(q.value(0).toULongLong());
        r.subject = q.value(1).toString();
        r.from = q.value(2).toString();
        const qlonglong date = q.value(3).toLongLong();
        if (date != 0)
            r.date = QDateTime::fromMSecsSinceEpoch(date);
        r.size = q.value(4).toLongLong();
        r.status = q.value(5).toULongLong();
        r.messageIdHeader = q.value(6).toString().toLatin1();
        r.inReplyTo = q.value(7).toString().toLatin1();
        rows.append(r);
    }
    return rows;
}

bool MailStore::removeMessages(const MailMessageKey &key, MessageRemovalOption option)
{
    Transaction tx(this);
    // Chosen under the write lock: the key holds for what goes.
    const MailMessageIdList ids = queryMessages(key);
    if (ids.isEmpty())
        return tx.commit();
    for (const MailMessageId &id : ids) {
        if (option == CreateRemovalRecord) {
            const MailMessage m = messageMetaData(id);
            if (!m.serverUid().isEmpty()) {
                Change c;
                c.kind = QStringLiteral("delete");
                c.message = id;
                c.serverUid = m.serverUid();
                c.folderPath = folder(m.parentFolderId()).path();
                if (!recordChange(m.parentAccountId(), c, tx))
                    return false;
            }
        }
        if (!tx.run(QStringLiteral("DELETE FROM messages WHERE id = ?"), { sqlId(id) }).isActive())
            return false;
        tx.removeAfterwards(contentPath(id) + QStringLiteral(".eml"));
        tx.removeAfterwards(contentPath(id));
    }
    tx.announce(QStringLiteral("messagesRemoved"), raw(ids));
    return tx.commit();
}

MailMessageId MailStore::messageByServerUid(const MailFolderId &f, const QString &uid) const
{
    QSqlQuery q = runStatement(
        db(), QStringLiteral("SELECT id FROM messages WHERE folder_id = ? AND server_uid = ?"), { sqlId(f), uid });
    if (q.next())
        return MailMessageId(q.value(0).toULongLong());
    return MailMessageId();
}

QHash<QString, MailMessageId> MailStore::serverUids(const MailFolderId &f) const
{
    QHash<QString, MailMessageId> result;
    QSqlQuery q = runStatement(
        db(), QStringLiteral("SELECT server_uid, id FROM messages WHERE folder_id = ? AND server_uid <> ''"), { sqlId(f) });
    while (q.next())
        result.insert(q.value(0).toString(), MailMessageId(q.value(1).toULongLong()));
    return result;
}

// ---- local changes

bool MailStore::recordChange(const MailAccountId &account, const Change &c, Transaction &tx)
{
    return tx
        .run(QStringLiteral("INSERT INTO changes (account_id, kind, message_id, server_uid, folder_path, "
                            "target_path, set_mask, unset_mask) VALUES (?,?,?,?,?,?,?,?)"),
            { sqlId(account), c.kind, sqlId(c.message), c.serverUid, c.folderPath, c.targetPath,
                qlonglong(c.setMask), qlonglong(c.unsetMask) })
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
        const quint64 status = (m.status() | setMask) & ~unsetMask;
        if (!tx.run(QStringLiteral("UPDATE messages SET status = ? WHERE id = ?"),
                   { qlonglong(status), sqlId(id) })
                 .isActive())
            return false;
        if (!m.serverUid().isEmpty()) {
            Change c;
            c.kind = QStringLiteral("flags");
            c.message = id;
            c.serverUid = m.serverUid();
            c.folderPath = folder(m.parentFolderId()).path();
            c.setMask = setMask;
            c.unsetMask = unsetMask;
            if (!recordChange(m.parentAccountId(), c, tx))
                return false;
        }
        changed.append(id);
    }
    if (!changed.isEmpty())
        tx.announce(QStringLiteral("messagesUpdated"), raw(changed));
    // A message that is not in the store is not flagged; the others are.
    return tx.commit() && changed.size() == ids.size();
}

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
        if (!m.serverUid().isEmpty()) {
            Change c;
            c.kind = QStringLiteral("move");
            c.message = id;
            c.serverUid = m.serverUid();
            c.folderPath = folder(m.parentFolderId()).path();
            c.targetPath = to.path();
            if (!recordChange(m.parentAccountId(), c, tx))
                return false;
        }
        // The message waits for its new uid, which the next sync brings.
        if (!tx.run(QStringLiteral("UPDATE messages SET folder_id = ?, server_uid = '' WHERE id = ?"),
                   { sqlId(target), sqlId(id) })
                 .isActive())
            return false;
        moved.append(id);
    }
    if (!moved.isEmpty())
        tx.announce(QStringLiteral("messagesUpdated"), raw(moved));
    return tx.commit();
}

bool MailStore::copyToFolder(const MailMessageIdList &ids, const MailFolderId &target)
{
    Transaction tx(this);
    const MailFolder to = folder(target);
    if (!to.id().isValid())
        return tx.fail(InvalidId);
    for (const MailMessageId &id : ids) {
        MailMessage m = message(id);
        if (!m.id().isValid())
            continue;
        if (!m.serverUid().isEmpty()) {
            // The copy on the server arrives with the next sync of the
            // target.
            Change c;
            c.kind = QStringLiteral("copy");
            c.message = id;
            c.serverUid = m.serverUid();
            c.folderPath = folder(m.parentFolderId()).path();
            c.targetPath = to.path();
            if (!recordChange(m.parentAccountId(), c, tx))
                return false;
        } else {
            // A local-only message is copied here.
            MailMessage copy = m;
            copy.setId(MailMessageId());
            copy.setParentFolderId(target);
            if (!addMessage(&copy))
                return false;
        }
    }
    return tx.commit();
}

QList<MailStore::Change> MailStore::pendingChanges(const MailAccountId &account) const
{
    QList<Change> result;
    QSqlQuery q = runStatement(db(),
        QStringLiteral("SELECT id, kind, message_id, server_uid, folder_path, target_path, set_mask, "
                       "unset_mask FROM changes WHERE account_id = ? ORDER BY id"),
        { sqlId(account) });
    while (q.next()) {
        Change c;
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

bool MailStore::clearChanges(const QList<qint64> &changeIds)
{
    Transaction tx(this);
    for (qint64 id : changeIds) {
        if (!tx.run(QStringLiteral("DELETE FROM changes WHERE id = ?"), { id }).isActive())
            return false;
    }
    return tx.commit();
}

bool MailStore::beginSending(const MailMessageId &id)
{
    Transaction tx(this);
    const QSqlQuery q = tx.run(QStringLiteral("UPDATE messages SET status = status | ? WHERE id = ? AND "
                                              "(status & ?) = ? AND (status & ?) = 0"),
        { qlonglong(MailMessage::Sending), sqlId(id), qlonglong(MailMessage::Outbox),
            qlonglong(MailMessage::Outbox), qlonglong(MailMessage::Sending) });
    if (!q.isActive())
        return false;
    if (q.numRowsAffected() == 1)
        tx.announce(QStringLiteral("messagesUpdated"), { id.toULongLong() });
    return tx.commit();
}

bool MailStore::endSending(const MailMessageId &id, bool sent)
{
    Transaction tx(this);
    const quint64 set = sent ? quint64(MailMessage::Sent) : 0;
    const quint64 unset = MailMessage::Sending | (sent ? quint64(MailMessage::Outbox) : 0);
    const QSqlQuery q = tx.run(QStringLiteral("UPDATE messages SET status = (status | ?) & ~? WHERE id = ?"),
        { qlonglong(set), qlonglong(unset), sqlId(id) });
    if (!q.isActive())
        return false;
    if (q.numRowsAffected() != 1)
        return tx.fail(InvalidId);
    tx.announce(QStringLiteral("messagesUpdated"), { id.toULongLong() });
    return tx.commit();
}

MailFolder::MailFolder(const MailFolderId &id)
{
    if (MailStore *store = MailStore::instance())
        *this = store->folder(id);
}

bool MailStore::recordNewsletterMessage(
    const QByteArray &newsletter, const QString &address, const MailMessageId &message, const QString &state)
{
    Transaction tx(this);
    return tx.run(QStringLiteral(
                      "INSERT OR REPLACE INTO newsletter_messages (newsletter, address, message_id, "
                      "state) VALUES (?,?,?,?)"),
                 { QString::fromUtf8(newsletter), address.toLower(), sqlId(message), state },
                 ConstraintFailure)
               .isActive()
        && tx.commit();
}

QString MailStore::newsletterState(const QByteArray &newsletter, const QString &address, MailMessageId *message) const
{
    QSqlQuery q = runStatement(db(),
        QStringLiteral("SELECT state, message_id FROM newsletter_messages WHERE newsletter = ? AND address = ?"),
        { QString::fromUtf8(newsletter), address.toLower() });
    if (!q.next())
        return QString();
    if (message)
        *message = MailMessageId(q.value(1).toULongLong());
    return q.value(0).toString();
}
