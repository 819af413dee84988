/*
 * Accepts local connections, cuts the incoming bytes into HTTP requests, logs them and decides how
 * each is answered. A request goes to the responder first, then to the real server when forwarding
 * is on, and otherwise to the script. Forwarded writes can meet a chosen fault on the way.
 * Finished answers come together in one writer, which frames them and closes the connection where
 * needed. Everything runs through signals and timers of one event loop, so a socket may be gone by
 * the time its answer is ready.
 */
#include "standin.h"

#include "database/curlaccessmanager.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

QByteArray readSupportFile(const char *name)
{
    QFile file(QStringLiteral(ORVI_TEST_SUPPORT_DIR "/") + QLatin1String(name));
    // A missing file ends the test process, since no TLS test could run without it.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("the test support file %s cannot be read", name);
    return file.readAll();
}

} // namespace

// The listening socket; in TLS mode each accepted connection becomes a
// QSslSocket that starts the server handshake at once.
class StandInServer : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;
    bool tls = false;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (!tls) {
            QTcpServer::incomingConnection(descriptor);
            return;
        }
        // The server owns the socket, so the searches among its children find TLS and plain
        // connections alike.
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        static const QSslKey key(readSupportFile("standin.key"), QSsl::Rsa);
        socket->setLocalCertificate(StandIn::certificate());
        socket->setPrivateKey(key);
        // The client is not asked for a certificate of its own.
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        // Queued before the handshake is complete; readyRead comes with decrypted data, so the
        // reader needs no case for TLS.
        addPendingConnection(socket);
        socket->startServerEncryption();
    }
};

QByteArray StandIn::Logged::header(const QByteArray &name) const
{
    // The first header of that name wins, whatever its case; a missing one gives an empty array.
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

StandIn::StandIn(QObject *parent) : QObject(parent), m_server(new StandInServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &StandIn::onConnection);
    m_server->listen(QHostAddress::LocalHost, 0);
}

StandIn::~StandIn()
{
    // Sockets still open would report their end to a half-destroyed object.
    for (QTcpSocket *socket : m_server->findChildren<QTcpSocket *>(QString(), Qt::FindDirectChildrenOnly)) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
    m_server->close();
}

quint16 StandIn::port() const
{
    return m_server->serverPort();
}

void StandIn::setTls(bool on)
{
    m_server->tls = on;
}

bool StandIn::isTls() const
{
    return m_server->tls;
}

QSslCertificate StandIn::certificate()
{
    static const QSslCertificate certificate(readSupportFile("standin.crt"), QSsl::Pem);
    return certificate;
}

QString StandIn::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(isTls() ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port());
}

int StandIn::openConnections() const
{
    int open = 0;
    for (QTcpSocket *socket : m_server->findChildren<QTcpSocket *>(QString(), Qt::FindDirectChildrenOnly)) {
        // A socket that is closing, or closed and waiting for its deletion, is not counted.
        if (socket->state() == QAbstractSocket::ConnectedState)
            ++open;
    }
    return open;
}

void StandIn::enqueue(const Answer &answer)
{
    m_script.append(answer);
}

void StandIn::setStandingAnswer(const Answer &answer)
{
    m_standing = { answer };
}

StandIn::Answer StandIn::json(int status, const QByteArray &body)
{
    Answer answer;
    answer.status = status;
    answer.body = body;
    return answer;
}

void StandIn::forwardTo(const QString &host, int port)
{
    // A port other than 0 is what turns forwarding on. Later calls change the target and keep the
    // manager.
    m_forwardHost = host;
    m_forwardPort = port;
    if (!m_manager)
        m_manager = new CurlAccessManager(this);
}

void StandIn::onConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        ++m_connections;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Besides freeing the bytes, this tells the reading loop that the connection has
            // ended. The socket is deleted later because it is still emitting this signal.
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void StandIn::onReadyRead(QTcpSocket *socket)
{
    // A request may arrive in pieces, or several in one read, so bytes gather per socket and the
    // loop takes out each complete request.
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    for (;;) {
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        Logged request;
        // "GET /db/_all_docs?limit=1 HTTP/1.1" gives the method "GET", the path "/db/_all_docs"
        // and the query "limit=1". Missing parts come out empty.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        const QByteArray target = first.value(1);
        const int q = target.indexOf('?');
        request.path = q < 0 ? target : target.left(q);
        request.rawQuery = q < 0 ? QByteArray() : target.mid(q + 1);
        // Stays 0 for a request without Content-Length, which then ends with its headers.
        int length = 0;
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append(qMakePair(name, value));
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toInt();
        }
        // With the headers ending at 100 and a body of 20, 124 bytes are needed. Nothing has been
        // removed yet, so the next read parses the request again from its start.
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);
        // Logged before it is answered, so requests that meet a fault or get no answer are in the
        // log too.
        m_log.append(request);
        answer(socket, request);
        // An answer that closed the connection has dropped its buffer.
        if (!m_buffers.contains(socket))
            return;
    }
}

void StandIn::answer(QTcpSocket *socket, const Logged &request)
{
    Answer chosen;
    // A request the responder takes uses up no scripted answer, is not forwarded and does not
    // count as a write.
    if (m_responder && m_responder(request, &chosen)) {
        if (chosen.neverAnswer)
            return;
        if (chosen.delayMs > 0) {
            // The client may hang up during the delay; the guard turns null when the socket is
            // deleted, and the answer is dropped.
            QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(chosen.delayMs, this, [this, guard, chosen] {
                if (guard)
                    writeAnswer(guard, chosen);
            });
            return;
        }
        writeAnswer(socket, chosen);
        return;
    }
    if (m_forwardPort) {
        // Comes before the delay and the change to 202, so a request that meets a fault gets
        // neither.
        if (applyFault(socket, request))
            return;
        const bool accepting = m_onlyAccepting && isWrite(request.method, request.path);
        forward(socket, request, m_forwardDelay ? m_forwardDelay(request) : 0,
            [this, accepting](QTcpSocket *to, Answer answer) {
                // The server has really done the write; just the status changes, and refusals such
                // as 409 pass unchanged.
                if (accepting && (answer.status == 200 || answer.status == 201))
                    answer.status = 202;
                writeAnswer(to, answer);
            });
        return;
    }

    Answer scripted;
    if (!m_script.isEmpty()) {
        scripted = m_script.takeFirst();
    } else if (!m_standing.isEmpty()) {
        scripted = m_standing.first();
    } else {
        m_unscripted.append(request);
        const QByteArray what = "the stand-in got a request it was not scripted for: " + request.method + ' '
            + request.target();
        // Marks the running test as failed but does not leave this function, so the client still
        // gets the 500 below and is not left waiting.
        QTest::qVerify(false, "a scripted request", what.constData(), __FILE__, __LINE__);
        scripted
            = json(500, R"({"error":"unscripted","reason":"the stand-in has no answer for this request"})");
    }
    if (scripted.neverAnswer)
        return;
    if (scripted.delayMs > 0) {
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(scripted.delayMs, this, [this, guard, scripted] {
            if (guard)
                writeAnswer(guard, scripted);
        });
        return;
    }
    writeAnswer(socket, scripted);
}

void StandIn::forward(QTcpSocket *socket, const Logged &request, int delayMs,
    const std::function<void(QTcpSocket *, const Answer &)> &done)
{
    // The target is passed on still encoded, so a "%2F" within a document id does not become a
    // separator.
    QByteArray target
        = "http://" + m_forwardHost.toLatin1() + ':' + QByteArray::number(m_forwardPort) + request.target();
    QNetworkRequest outgoing(QUrl::fromEncoded(target, QUrl::StrictMode));
    for (const auto &h : request.headers) {
        const QByteArray name = h.first.toLower();
        if (name == "host" || name == "content-length" || name == "connection" || name == "accept-encoding")
            continue;
        outgoing.setRawHeader(h.first, h.second);
    }
    QNetworkReply *reply = m_manager->sendCustomRequest(outgoing, request.method, request.body);
    QPointer<QTcpSocket> guard(socket);
    connect(reply, &QNetworkReply::finished, this, [this, reply, guard, delayMs, done] {
        // Comes before the guard is checked, so the reply is freed even when the client has gone.
        reply->deleteLater();
        if (!guard)
            return;
        Answer answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // No status means that no HTTP answer came, for instance from a server that is down; the
        // client gets 502 Bad Gateway.
        if (answer.status == 0)
            answer.status = 502;
        answer.body = reply->readAll();
        // The server's own headers pass (a session cookie, an ETag), not
        // those of the hop: the stand-in frames the answer itself, and its
        // client has decoded the body already.
        for (const QNetworkReply::RawHeaderPair &h : reply->rawHeaderPairs()) {
            const QByteArray name = h.first.toLower();
            if (name != "content-length" && name != "connection" && name != "transfer-encoding"
                && name != "keep-alive" && name != "content-encoding")
                answer.headers.append(h);
        }
        // The delay starts once the server has answered, so a write has taken effect there while
        // the client still waits.
        if (delayMs > 0) {
            QTimer::singleShot(delayMs, this, [guard, answer, done] {
                if (guard)
                    done(guard, answer);
            });
            return;
        }
        done(guard, answer);
    });
}

void StandIn::setWriteFault(Fault fault, int atWrite, int lateMs)
{
    m_fault = fault;
    m_faultAt = atWrite;
    m_lateMs = lateMs;
    // With atWrite 2 the first write passes, the second meets the fault and the third passes
    // again. An atWrite of 0 never matches, as the count is raised before it is compared.
    m_writes = 0;
}

bool StandIn::isWrite(const QByteArray &method, const QByteArray &path)
{
    if (method == "PUT" || method == "DELETE" || method == "COPY")
        return true;
    if (method != "POST")
        return false;
    // A view queried by POST carries its keys in the body and changes nothing.
    if (path.contains("/_view/"))
        return false;
    // The last segment decides: a POST to "/db/_find" is a read, one to "/db/_bulk_docs" a write.
    const QByteArray last = path.mid(path.lastIndexOf('/') + 1);
    return last != "_all_docs" && last != "_bulk_get" && last != "_find" && last != "_changes"
        && last != "_explain";
}

// The fault of the write that request is, if it is the one chosen: true when
// the stand-in has taken care of the request (and its connection).
bool StandIn::applyFault(QTcpSocket *socket, const Logged &request)
{
    if (!isWrite(request.method, request.path))
        return false;
    // Counted even without a fault set, so writes() also serves plain forwarding.
    ++m_writes;
    if (m_fault == Fault::None || m_writes != m_faultAt)
        return false;
    switch (m_fault) {
    case Fault::None:
        return false;
    case Fault::Status500:
        writeAnswer(socket, json(500, R"({"error":"unknown_error","reason":")" + refusalReason() + "\"}"));
        return true;
    case Fault::Status409:
        writeAnswer(socket, json(409, R"({"error":"conflict","reason":"Document update conflict."})"));
        return true;
    case Fault::CloseBefore:
        socket->abort();
        return true;
    case Fault::CutBefore: {
        Answer cut;
        // Promises 64 bytes and sends 8, so the client can tell that the body was cut off.
        cut.raw = "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: "
                  "64\r\n\r\n{\"ok\":tr";
        writeAnswer(socket, cut);
        return true;
    }
    case Fault::CloseAfter:
        // The connection closes after the server has replied, so the write may be stored although
        // the client sees a failure.
        forward(socket, request, 0, [](QTcpSocket *to, const Answer &) { to->abort(); });
        return true;
    case Fault::CutAfter:
        forward(socket, request, 0, [this](QTcpSocket *to, const Answer &answer) {
            Answer cut = answer;
            cut.closeMidway = true;
            writeAnswer(to, cut);
        });
        return true;
    case Fault::AnswerLate:
        forward(socket, request, m_lateMs,
            [this](QTcpSocket *to, const Answer &answer) { writeAnswer(to, answer); });
        return true;
    }
    return false;
}

void StandIn::writeAnswer(QTcpSocket *socket, const Answer &answer)
{
    // Closing without an answer goes before raw bytes, and those before the framed answer; the
    // status and headers of an Answer count in the last case alone.
    if (answer.closeWithoutAnswer) {
        socket->disconnectFromHost();
        return;
    }
    if (!answer.raw.isEmpty()) {
        socket->write(answer.raw);
        socket->disconnectFromHost();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " Stand-in\r\n";
    bool hasType = false;
    for (const auto &h : answer.headers) {
        head += h.first + ": " + h.second + "\r\n";
        hasType = hasType || h.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
    }
    if (!hasType)
        head += "Content-Type: application/json\r\n";
    head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    head += m_keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (answer.closeMidway) {
        // The header names the full length while half the body follows: of 11 bytes, 5 are sent.
        socket->write(head + answer.body.left(answer.body.size() / 2));
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    socket->write(head + answer.body);
    // The socket closes after its pending bytes are written, so the answer is not cut short.
    if (!m_keepAlive)
        socket->disconnectFromHost();
}

QList<StandIn::Logged> StandIn::log(const QByteArray &method) const
{
    QList<Logged> found;
    for (const Logged &logged : m_log) {
        if (logged.method == method)
            found.append(logged);
    }
    return found;
}
