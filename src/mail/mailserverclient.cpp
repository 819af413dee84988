/*
 * Carries the requests of service actions to the message server and brings the answers back to the
 * action, found again by its serial. send() only queues; slotRetry() connects and empties the
 * queue, or emits serverWanted() and tries again on a timer until the waiting time is over.
 * m_queue holds what is not written yet and m_sent counts what was written and not answered, so a
 * timeout fails the former and a lost connection the latter. Store notices use the same socket in
 * both directions.
 */
#include "mail/mailserverclient.h"

#include "mail/mailserviceaction.h"
#include "mail/mailstore.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QTimer>

// The application object owns the client; when it goes, the QPointer turns null instead of
// dangling. The result is also null while there is no application.
MailServerClient *MailServerClient::instance()
{
    static QPointer<MailServerClient> client;
    if (!client && QCoreApplication::instance())
        client = new MailServerClient(QCoreApplication::instance());
    return client;
}

QString MailServerClient::socketPath(const QString &storeFolder)
{
    return storeFolder + QStringLiteral("/server.sock");
}

MailServerClient::MailServerClient(QObject *parent) : QObject(parent)
{
    m_retry = new QTimer(this);
    m_retry->setInterval(100);
    connect(m_retry, &QTimer::timeout, this, &MailServerClient::slotRetry);
    if (MailStore *store = MailStore::instance()) {
        // Notices are not queued: without a connection they are dropped, and none is opened for
        // them.
        store->setNoticeSink([this](const QString &kind, const QList<quint64> &ids) {
            if (!m_socket || m_socket->state() != QLocalSocket::ConnectedState)
                return;
            QVariantList list;
            for (quint64 v : ids)
                list.append(v);
            write({ { QStringLiteral("t"), QStringLiteral("notice") }, { QStringLiteral("kind"), kind },
                { QStringLiteral("ids"), list } });
        });
    }
}

bool MailServerClient::tryConnect()
{
    // A server that ended is noticed only when the socket is looked at.
    if (m_socket && m_socket->state() == QLocalSocket::ConnectedState)
        m_socket->waitForReadyRead(0);
    // Looked at again, since the wait may just have found the connection closed and run
    // slotDisconnected().
    if (m_socket && m_socket->state() == QLocalSocket::ConnectedState)
        return true;
    if (!m_socket) {
        m_socket = new QLocalSocket(this);
        connect(m_socket, &QLocalSocket::readyRead, this, &MailServerClient::slotReadyRead);
        connect(m_socket, &QLocalSocket::disconnected, this, &MailServerClient::slotDisconnected);
    }
    // Clears what an earlier attempt left, as connectToServer() refuses a socket that is not
    // unconnected.
    m_socket->abort();
    m_socket->connectToServer(socketPath(MailStore::storeFolder()));
    const bool ok = m_socket->waitForConnected(500);
    if (ok)
        emit connectedChanged(true);
    return ok;
}

// Not a mere query: it may connect, block for up to half a second and emit connectedChanged().
bool MailServerClient::isConnected()
{
    return tryConnect();
}

void MailServerClient::shutdownServer()
{
    if (tryConnect()) {
        write({ { QStringLiteral("t"), QStringLiteral("shutdown") } });
        m_socket->flush();
    }
}

// Needs a connected socket, which the callers check first.
void MailServerClient::write(const QVariantMap &map)
{
    m_socket->write(QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact) + '\n');
}

void MailServerClient::send(MailServiceAction *action, QVariantMap request)
{
    m_actions.insert(action->m_serial, action);
    request.insert(QStringLiteral("t"), QStringLiteral("req"));
    request.insert(QStringLiteral("a"), action->m_serial);
    m_queue.append(request);
    // A request that joins while retries run shares the deadline of those before it; otherwise the
    // clock starts anew and serverWanted() may be emitted once more.
    if (!m_retry->isActive()) {
        m_waiting.start();
        m_serverWanted = false;
    }
    // Sent from the event loop, so the caller sees the action start first.
    QTimer::singleShot(0, this, &MailServerClient::slotRetry);
}

// Leaves m_actions and m_sent alone, so a "done" from the server is still counted and handed on.
void MailServerClient::cancel(MailServiceAction *action)
{
    if (m_socket && m_socket->state() == QLocalSocket::ConnectedState)
        write(
            { { QStringLiteral("t"), QStringLiteral("cancel") }, { QStringLiteral("a"), action->m_serial } });
}

void MailServerClient::forget(MailServiceAction *action)
{
    m_actions.remove(action->m_serial);
}

void MailServerClient::slotRetry()
{
    // Two send() calls in a row post two of these: the first writes both requests, the second
    // finds the queue empty.
    if (m_queue.isEmpty()) {
        m_retry->stop();
        return;
    }
    if (tryConnect()) {
        m_retry->stop();
        flushQueue();
        return;
    }
    if (!m_serverWanted) {
        // A server that ended (or never ran) is started again by whoever
        // listens; the retries find it once it serves.
        m_serverWanted = true;
        emit serverWanted();
    }
    // Tested after the attempt, so a server that came up at the last moment is still used.
    if (m_waiting.hasExpired(waitForServer)) {
        m_retry->stop();
        // Copied and cleared, with the timer stopped, before an action is told: one that calls
        // send() from its callback then starts a new wait, and its request is not failed with the
        // old ones.
        const QList<QVariantMap> failed = m_queue;
        m_queue.clear();
        // A store that does not open keeps the server from starting: its
        // reason (a full disk) is the one to tell.
        MailStore *store = MailStore::instance();
        const QString reason = store ? store->unavailableReason() : QString();
        for (const QVariantMap &r : failed) {
            if (MailServiceAction *a = m_actions.value(r.value(QStringLiteral("a")).toULongLong())) {
                MailServiceAction::Status s;
                s.errorCode = MailServiceAction::Status::ErrFrameworkFault;
                s.text = reason.isEmpty() ? tr("The mail message server is not running") : reason;
                a->serverStatus(s);
                a->serverFinished(false);
            }
        }
        return;
    }
    if (!m_retry->isActive())
        m_retry->start();
}

void MailServerClient::flushQueue()
{
    const QList<QVariantMap> queue = m_queue;
    m_queue.clear();
    for (const QVariantMap &r : queue) {
        write(r);
        // Two requests under serial 7 make this 2; the first "done" leaves 1, the second removes
        // the entry.
        ++m_sent[r.value(QStringLiteral("a")).toULongLong()];
    }
    m_socket->flush();
}

void MailServerClient::slotReadyRead()
{
    m_buffer += m_socket->readAll();
    int nl;
    while ((nl = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(nl);
        m_buffer.remove(0, nl + 1);
        handle(QJsonDocument::fromJson(line).toVariant().toMap());
    }
}

void MailServerClient::handle(const QVariantMap &map)
{
    const QString t = map.value(QStringLiteral("t")).toString();
    if (t == QLatin1String("notice")) {
        QList<quint64> ids;
        for (const QVariant &v : map.value(QStringLiteral("ids")).toList())
            ids.append(v.toULongLong());
        if (MailStore *store = MailStore::instance())
            store->receiveNotice(map.value(QStringLiteral("kind")).toString(), ids);
        return;
    }
    MailServiceAction *action = m_actions.value(map.value(QStringLiteral("a")).toULongLong());
    if (!action)
        return;
    if (t == QLatin1String("status")) {
        MailServiceAction::Status s;
        s.errorCode = MailServiceAction::Status::ErrorCode(map.value(QStringLiteral("code")).toInt());
        s.text = map.value(QStringLiteral("text")).toString();
        s.accountId = MailAccountId(map.value(QStringLiteral("account")).toULongLong());
        s.folderId = MailFolderId(map.value(QStringLiteral("folder")).toULongLong());
        s.messageId = MailMessageId(map.value(QStringLiteral("message")).toULongLong());
        const QVariantMap certificate = map.value(QStringLiteral("certificate")).toMap();
        s.certificate.service = certificate.value(QStringLiteral("service")).toString();
        s.certificate.server = certificate.value(QStringLiteral("server")).toString();
        s.certificate.problem = certificate.value(QStringLiteral("problem")).toString();
        s.certificate.fingerprint = certificate.value(QStringLiteral("fingerprint")).toString();
        action->serverStatus(s);
    } else if (t == QLatin1String("progress")) {
        action->serverProgress(
            map.value(QStringLiteral("v")).toUInt(), map.value(QStringLiteral("m")).toUInt());
    } else if (t == QLatin1String("done")) {
        const quint64 serial = map.value(QStringLiteral("a")).toULongLong();
        // Counted down before the action is told, since it may send again from there. A serial not
        // in m_sent starts at 0, falls to -1 and is removed.
        if (--m_sent[serial] <= 0)
            m_sent.remove(serial);
        action->serverFinished(map.value(QStringLiteral("ok")).toBool());
    }
}

void MailServerClient::slotDisconnected()
{
    emit connectedChanged(false);
    // Every request the server took and did not finish is lost with it;
    // those still queued wait for the next server.
    const QHash<quint64, int> lost = m_sent;
    // Emptied before the callbacks below, which may send requests to a new server; those must not
    // count as lost.
    m_sent.clear();
    for (auto it = lost.cbegin(); it != lost.cend(); ++it) {
        QPointer<MailServiceAction> a = m_actions.value(it.key());
        if (!a || !a->isRunning())
            continue;
        MailServiceAction::Status s;
        s.errorCode = MailServiceAction::Status::ErrFrameworkFault;
        s.text = tr("The mail message server ended");
        a->serverStatus(s);
        // One call for each lost request: an action with 3 unanswered is told up to three times,
        // fewer when it stops running or is deleted on the way, which turns the QPointer null.
        for (int i = 0; i < it.value() && a && a->isRunning(); ++i)
            a->serverFinished(false);
    }
}
