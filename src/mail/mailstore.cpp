// The store of the process, its connections (one per thread) and the
// announcement of its changes.

#include "mail/mailstore.h"

#include "mail/logging.h"
#include "mail/mailstore_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QSqlError>
#include <QStandardPaths>
#include <QThread>

namespace {

// Held while s_store is created, handed out or cleared and while s_folder is set. As a
// function-local static, the mutex is built on the first call, whichever thread makes it.
QMutex &storeLock()
{
    static QMutex lock;
    return lock;
}

MailStore *s_store = nullptr;
QString s_folder;

// Closes a connection; only the thread that opened it may.
void closeConnection(const QString &name)
{
    {
        // The handle must be gone before removeDatabase(), which expects no copy of the connection
        // in use; the inner block ends its life in time. The false keeps database() from opening a
        // closed connection.
        QSqlDatabase d = QSqlDatabase::database(name, false);
        d.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

namespace MailStorePrivate {

QList<quint64> idNumbers(const MailMessageIdList &ids)
{
    QList<quint64> r;
    for (const auto &i : ids)
        r.append(i.toULongLong());
    return r;
}

void secureFile(const QString &path)
{
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Binds the values by position, the first to the first "?" of the statement. The query is returned
// whether or not it succeeded, so the caller has to look at its state or lastError().
QSqlQuery runStatement(const QSqlDatabase &d, const QString &sql, const QVariantList &values)
{
    QSqlQuery q(d);
    q.prepare(sql);
    for (const QVariant &value : values)
        q.addBindValue(value);
    q.exec();
    return q;
}

} // namespace MailStorePrivate

using namespace MailStorePrivate;

MailStore *MailStore::instance()
{
    QMutexLocker locker(&storeLock());
    if (!s_store) {
        // Without an application object there is no main thread to give the store to, and db()
        // needs one too; callers get null.
        if (!QCoreApplication::instance())
            return nullptr;
        const QString folder = s_folder.isEmpty() ? storeFolder() : s_folder;
        s_store = new MailStore(folder);
        // A worker may be the first to ask for the store. It then hands the object to the main
        // thread, so that the store does not stay tied to a thread that ends.
        if (QCoreApplication::instance()->thread() != QThread::currentThread())
            s_store->moveToThread(QCoreApplication::instance()->thread());
    }
    return s_store;
}

void MailStore::setStoreFolder(const QString &folder)
{
    // Takes effect when the next store is created; one already open keeps its m_folder. Call it
    // before the first instance() or after shutdown().
    QMutexLocker locker(&storeLock());
    s_folder = folder;
}

QString MailStore::storeFolder()
{
    // Takes no lock: instance() calls this with storeLock() held, and locking the non-recursive
    // mutex again would deadlock.
    if (!s_folder.isEmpty())
        return s_folder;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/mail");
}

void MailStore::shutdown()
{
    MailStore *store;
    {
        // The pointer is taken out under the lock but deleted after its release, so the destructor
        // does not run with the mutex held. A later instance() opens a new store.
        QMutexLocker locker(&storeLock());
        store = s_store;
        s_store = nullptr;
    }
    delete store;
}

MailStore::MailStore(const QString &folder) : m_folder(folder)
{
    // The object's address keeps the connection names of different stores apart.
    m_connectionPrefix = QStringLiteral("orvi-mail-%1-").arg(quintptr(this));
    // Must come before upgradeSchema(): SQLite creates a missing database file but not its folder.
    // mkpath() makes the store folder along with "content".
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

QSqlDatabase MailStore::db() const
{
    // One connection per thread: the server's workers use the store too.
    const QString name = m_connectionPrefix + QString::number(quintptr(QThread::currentThreadId()));
    if (QSqlDatabase::contains(name))
        return QSqlDatabase::database(name);
    QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    d.setDatabaseName(m_folder + QStringLiteral("/mail.db"));
    // Set before open(), which reads the options. A connection that meets another's lock waits up
    // to 10 seconds before it fails as busy.
    d.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (d.open()) {
        // WAL keeps committed data safe without a sync per commit.
        for (const char *pragma :
            { "PRAGMA journal_mode=WAL", "PRAGMA foreign_keys=ON", "PRAGMA synchronous=NORMAL" }) {
            QSqlQuery q(d);
            if (!q.exec(QLatin1String(pragma))) {
                qCDebug(lcMail) << "store:" << pragma << q.lastError().text();
                noteError(q.lastError());
            }
        }
        secureFile(m_folder + QStringLiteral("/mail.db"));
    } else {
        qCDebug(lcMail) << "store open:" << d.lastError().text();
        noteError(d.lastError());
    }
    // A connection may be closed only by the thread that opened it: a
    // thread of its own closes it as it ends.
    QThread *thread = QThread::currentThread();
    // The lambda has no receiver object, so it runs directly in the ending thread, as closing
    // requires. It captures only the name and so does not depend on the store still existing.
    // Closing here also keeps a later thread with a reused id from finding the old connection. The
    // main thread's connection is left to the destructor.
    if (thread != QCoreApplication::instance()->thread())
        QObject::connect(thread, &QThread::finished, [name] { closeConnection(name); });
    return d;
}

void MailStore::noteError(const QSqlError &error) const
{
    // SQLITE_FULL: a write found no room on the disk.
    if (error.nativeErrorCode() == QLatin1String("13")
        || error.databaseText().contains(QLatin1String("database or disk is full")))
        m_diskFull = true;
}

QString MailStore::unavailableReason() const
{
    if (m_available)
        return QString();
    const QString folder = QDir::toNativeSeparators(m_folder);
    if (m_diskFull)
        return tr("The mail store in %1 cannot be opened: the disk is full.").arg(folder);
    return tr("The mail store in %1 cannot be opened.").arg(folder);
}

void MailStore::fail(ErrorCode code) const
{
    m_lastError = code;
    // The code is stored first, so a directly connected slot already sees it in lastError(). The
    // cast lets const methods report errors too.
    emit const_cast<MailStore *>(this)->errorOccurred(code);
}

void MailStore::announce(const QString &kind, const QList<quint64> &ids)
{
    // Signals in this process go out before the sink passes the notice on. Changes from other
    // processes enter at receiveNotice() instead, which does not call the sink, so they are not
    // sent back out.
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
    // The numbers carry no type, so each is wrapped as all three kinds of id, and the kind picks
    // the one list that is emitted. An unknown kind emits nothing.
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
