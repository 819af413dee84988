/*
 * Serves one mail store to several processes over a local socket, where a message is one line of
 * compact JSON with its kind under "t". A request goes from the socket's buffer through handle()
 * and run() into the thread of the account's worker; the worker's signals come back queued, and
 * the slots here pass them to send() under the client's number. The maps and counters are touched
 * only in the server object's thread, so they need no lock.
 */
#include "mail/mailserver.h"

#include "mail/mailaccount.h"
#include "mail/mailmime.h"
#include "mail/mailserverclient.h"
#include "mail/mailstore.h"
#include "mail/mailworker.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

MailServer::MailServer(QObject *parent) : QObject(parent)
{
    Mail::registerMetaTypes();
}

MailServer::~MailServer()
{
    // Each thread gets up to two seconds to end, one after the other, so three busy accounts can
    // hold this up for six. Workers and threads have no parent: the two hashes own them.
    for (QThread *t : qAsConst(m_threads)) {
        t->quit();
        t->wait(2000);
    }
    qDeleteAll(m_workers);
    qDeleteAll(m_threads);
}

bool MailServer::listen()
{
    const QString path = MailServerClient::socketPath(MailStore::storeFolder());
    {
        // removeServer() below would take the socket from a running server too, so one that
        // answers within half a second makes this one give up. Otherwise a file at that path is
        // taken for a leftover, which would make listen() fail.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(500))
            return false;
    }
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, &MailServer::slotNewConnection);
    // Accounts with a check interval are synchronised by the server itself.
    auto *timer = new QTimer(this);
    // A check can start up to one tick late: with an interval of 5 minutes, a tick at 299 seconds
    // is too early and the next, at 329, starts it.
    timer->setInterval(30000);
    connect(timer, &QTimer::timeout, this, &MailServer::slotCheckIntervals);
    timer->start();
    // Changes made here (mostly in the workers' threads) reach every client
    // from this object's thread.
    MailStore::instance()->setNoticeSink([this](const QString &kind, const QList<quint64> &ids) {
        QVariantList list;
        for (quint64 v : ids)
            list.append(v);
        const QVariantMap notice { { QStringLiteral("t"), QStringLiteral("notice") },
            { QStringLiteral("kind"), kind }, { QStringLiteral("ids"), list } };
        // Client numbers start at 1, so 0 leaves nobody out.
        QMetaObject::invokeMethod(
            this, [this, notice] { broadcast(notice, 0); }, Qt::QueuedConnection);
    });
    return true;
}

void MailServer::slotNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Numbers are not used twice, so a late report for a client that has gone finds no socket
        // in send() instead of reaching a newcomer.
        const quint64 id = ++m_nextClient;
        m_clients.insert(id, socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, id] {
            m_buffers[id] += socket->readAll();
            QByteArray &buffer = m_buffers[id];
            int nl;
            // A read can bring half a line or several: what follows the last line end waits for
            // the next read. A line that is not JSON becomes an empty map, which handle() ignores.
            while ((nl = buffer.indexOf('\n')) >= 0) {
                const QByteArray line = buffer.left(nl);
                buffer.remove(0, nl + 1);
                handle(socket, QJsonDocument::fromJson(line).toVariant().toMap());
            }
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, id] {
            m_clients.remove(id);
            m_buffers.remove(id);
            socket->deleteLater();
            endWhenUnused();
        });
    }
}

// Makes the worker and its thread on first use and keeps them until the server ends. Requests of
// one account queue in its thread in the order they came.
MailWorker *MailServer::worker(const MailAccountId &account)
{
    if (MailWorker *w = m_workers.value(account.toULongLong()))
        return w;
    auto *thread = new QThread;
    auto *w = new MailWorker(account);
    w->moveToThread(thread);
    connect(w, &MailWorker::status, this, &MailServer::slotWorkerStatus, Qt::QueuedConnection);
    connect(w, &MailWorker::progress, this, &MailServer::slotWorkerProgress, Qt::QueuedConnection);
    connect(w, &MailWorker::finished, this, &MailServer::slotWorkerFinished, Qt::QueuedConnection);
    thread->start();
    m_workers.insert(account.toULongLong(), w);
    m_threads.insert(account.toULongLong(), thread);
    return w;
}

void MailServer::handle(QLocalSocket *socket, const QVariantMap &map)
{
    const quint64 client = m_clients.key(socket);
    const QString t = map.value(QStringLiteral("t")).toString();
    if (t == QLatin1String("notice")) {
        QList<quint64> ids;
        for (const QVariant &v : map.value(QStringLiteral("ids")).toList())
            ids.append(v.toULongLong());
        MailStore::instance()->receiveNotice(map.value(QStringLiteral("kind")).toString(), ids);
        broadcast(map, client);
    } else if (t == QLatin1String("req")) {
        const quint64 action = map.value(QStringLiteral("a")).toULongLong();
        const MailAccountId account(map.value(QStringLiteral("account")).toULongLong());
        // The program's authorities serve the server's own checks as well.
        m_caCertificates = map.value(QStringLiteral("ca")).toString();
        run(account, client, action, map);
    } else if (t == QLatin1String("cancel")) {
        const quint64 action = map.value(QStringLiteral("a")).toULongLong();
        // The message names no account, so every worker is asked. The call is direct: a queued one
        // would stand behind whatever the thread is running.
        for (MailWorker *w : qAsConst(m_workers))
            w->cancel(client, action);
    } else if (t == QLatin1String("shutdown")) {
        emit shutdownRequested();
    }
}

void MailServer::send(quint64 client, const QVariantMap &map)
{
    if (QLocalSocket *s = m_clients.value(client)) {
        s->write(QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact) + '\n');
        s->flush();
    }
}

void MailServer::broadcast(const QVariantMap &map, quint64 except)
{
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
        if (it.key() != except)
            send(it.key(), map);
    }
}

void MailServer::slotWorkerStatus(quint64 client, quint64 action, const QVariantMap &status)
{
    QVariantMap map = status;
    map.insert(QStringLiteral("t"), QStringLiteral("status"));
    map.insert(QStringLiteral("a"), action);
    send(client, map);
}

void MailServer::slotWorkerProgress(quint64 client, quint64 action, uint value, uint total)
{
    send(client,
        { { QStringLiteral("t"), QStringLiteral("progress") }, { QStringLiteral("a"), action },
            { QStringLiteral("v"), value }, { QStringLiteral("m"), total } });
}

// Each request counted here needs exactly one finished() from its worker; without it m_running
// stays above 0 and endWhenUnused() cannot end the server.
void MailServer::run(const MailAccountId &account, quint64 client, quint64 action, const QVariantMap &request)
{
    ++m_running;
    // The method is looked up by name and argument types at run time, so a changed MailWorker::run
    // still compiles here but the call fails.
    QMetaObject::invokeMethod(worker(account), "run", Qt::QueuedConnection, Q_ARG(quint64, client),
        Q_ARG(quint64, action), Q_ARG(QVariantMap, request));
}

void MailServer::slotWorkerFinished(quint64 client, quint64 action, bool ok)
{
    --m_running;
    send(client,
        { { QStringLiteral("t"), QStringLiteral("done") }, { QStringLiteral("a"), action },
            { QStringLiteral("ok"), ok } });
    endWhenUnused();
}

// Asked after each disconnect and each finished request: when the last client leaves during a
// synchronisation, m_running is still 1 and the server goes on until slotWorkerFinished() brings
// it to 0.
void MailServer::endWhenUnused()
{
    // A server nobody has reached yet waits for the program that started
    // it; one whose clients have all gone would serve a store nobody uses
    // any more (its folder may be gone too).
    if (m_nextClient > 0 && m_clients.isEmpty() && m_running == 0)
        emit shutdownRequested();
}

void MailServer::slotCheckIntervals()
{
    MailStore *store = MailStore::instance();
    for (const MailAccountId &id : store->queryAccounts(MailAccount::Enabled | MailAccount::CanRetrieve)) {
        const MailAccountConfiguration config = store->accountConfiguration(id);
        const QString service = config.services().contains(QStringLiteral("imap4")) ? QStringLiteral("imap4")
                                                                                    : QStringLiteral("pop3");
        // A missing or unreadable value becomes 0, which means no checks.
        const int minutes
            = config.serviceConfiguration(service).value(QStringLiteral("checkInterval")).toInt();
        if (minutes <= 0)
            continue;
        QElapsedTimer &last = m_lastCheck[id.toULongLong()];
        if (!last.isValid()) {
            // The first check comes one interval after the server started.
            last.start();
            continue;
        }
        // Widened before multiplying: 36000 minutes are 2160000000 ms, more than a 32-bit int
        // holds.
        if (last.elapsed() < qint64(minutes) * 60000)
            continue;
        // Restarted before the run, so the interval counts from start to start, however long the
        // check takes.
        last.restart();
        // Client 0: nobody waits for the reports.
        const QVariantMap request { { QStringLiteral("op"), QStringLiteral("synchronize") },
            { QStringLiteral("minimum"), 20 }, { QStringLiteral("ca"), m_caCertificates } };
        run(id, 0, 0, request);
    }
}

int mailServerMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvi-messageserver"));
    QCommandLineParser parser;
    QCommandLineOption storeOption(
        QStringLiteral("store"), QStringLiteral("The mail store folder."), QStringLiteral("folder"));
    parser.addOption(storeOption);
    parser.process(app);
    if (parser.isSet(storeOption))
        MailStore::setStoreFolder(parser.value(storeOption));
    MailMime::initialize();
    if (!MailStore::instance() || !MailStore::instance()->isAvailable())
        return 2;
    int rc;
    {
        // The inner block destroys the server, and with it the worker threads, before the store is
        // shut down.
        MailServer server;
        if (!server.listen())
            return 1;
        QObject::connect(&server, &MailServer::shutdownRequested, &app, &QCoreApplication::quit);
        rc = app.exec();
    }
    MailStore::shutdown();
    return rc;
}
