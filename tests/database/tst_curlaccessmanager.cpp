/*
 * Drives CurlAccessManager through the QNetworkAccessManager interface and checks that its replies
 * read like Qt's: methods, headers, bodies, error codes, abort, certificates and the peer check.
 * Nearly everything runs against a StandIn, which answers from a queue, a standing answer or a
 * responder and logs what reached it, so a case can compare both ends. requestTo() builds the
 * request and finish() waits for the reply. Connection counts matter as much as replies, since
 * they show which requests share a connection and which must not. Two cases leave this pattern:
 * one runs a raw socket server in its own thread, the other writes to the working database from
 * several threads.
 */
#include "database/curlaccessmanager.h"
#include "database/request.h"
#include "standin.h"
#include "testsupport.h"

#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTest>
#include <QThread>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using TestSupport::MessageLog;

namespace {

// The path is put behind the address as it stands, so callers percent-encode it themselves.
// writesAreSentOnce() counts requests to the default path and relies on it.
QNetworkRequest requestTo(const StandIn &standIn, const QByteArray &path = "/db/doc")
{
    return QNetworkRequest(
        QUrl(QStringLiteral("http://127.0.0.1:%1").arg(standIn.port()) + QString::fromLatin1(path)));
}

// Waits for the end of reply and hands it back.
QNetworkReply *finish(QNetworkReply *reply)
{
    // A reply that has already finished is returned without waiting: its signal is gone, and a
    // wait would last the full ten seconds. After a timeout the reply comes back unfinished and
    // without a failure here, so the caller's own checks have to notice. The caller still owns it.
    if (!reply->isFinished() || reply->bytesAvailable() == 0) {
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!reply->isFinished())
            done.wait(10000);
    }
    return reply;
}

// A peer check whose answers a case sets, in order, and which notes what it
// was asked: "address port peerAddress peerPort".
QList<bool> peerAnswers;
// Shared with the list of answers by the callback and the case; both have to be set afresh before
// the first request of a row.
QStringList peerQuestions;
// The question is noted before the answer is taken, so a refused connection is recorded too. With
// no answers left it refuses: the empty list is tested first because takeFirst() must not be
// called on one. An unexpected extra question thus shows up as a failed request.
bool answerPeer(const QString &address, int port, const QString &peerAddress, int peerPort)
{
    peerQuestions.append(QStringLiteral("%1 %2 %3 %4").arg(address).arg(port).arg(peerAddress).arg(peerPort));
    return !peerAnswers.isEmpty() && peerAnswers.takeFirst();
}

} // namespace

// The HTTP transport under the request client: what goes out, what comes
// back, and how failures read.
class tst_CurlAccessManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    // Runs before each row, not just each case, so no settings carry over from one row to the
    // next.
    void init() { TestSupport::resetState(); }

    void methodsAndBodiesLeaveAsGiven_data();
    void methodsAndBodiesLeaveAsGiven();
    void statusesReadAsQtReadsThem_data();
    void statusesReadAsQtReadsThem();
    void compressedAnswersAreDecoded();
    void refusedConnectionIsANetworkError();
    void abortEndsTheReplyOnce();
    void sequentialRequestsShareOneConnection();
    void writesAreSentOnce_data();
    void writesAreSentOnce();
    void requestLeavesBeforeTheEventLoopRuns();
    void requestsFromWorkerThreads();
    void certificatesAreVerified_data();
    void certificatesAreVerified();
    void peerCheckIsAskedOnEveryConnection_data();
    void peerCheckIsAskedOnEveryConnection();
};

void tst_CurlAccessManager::methodsAndBodiesLeaveAsGiven_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QByteArray>("body");
    // Empty means that no type is set on the request, and that none may arrive at the server.
    QTest::addColumn<QByteArray>("contentType");

    QTest::newRow("GET") << QByteArray("GET") << QByteArray() << QByteArray();
    QTest::newRow("DELETE") << QByteArray("DELETE") << QByteArray() << QByteArray();
    QTest::newRow("PUT json") << QByteArray("PUT") << QByteArray("{\"a\":1}")
                              << QByteArray("application/json");
    // A body without a type: the transport must not make up a Content-Type of its own.
    QTest::newRow("PUT without type") << QByteArray("PUT") << QByteArray("raw bytes") << QByteArray();
    // An empty body must still go out as a complete PUT that the server can answer.
    QTest::newRow("PUT empty") << QByteArray("PUT") << QByteArray() << QByteArray();
    QTest::newRow("POST json") << QByteArray("POST") << QByteArray("{\"docs\":[]}")
                               << QByteArray("application/json");
    // COPY has no function of its own in the manager and goes through sendCustomRequest().
    QTest::newRow("COPY") << QByteArray("COPY") << QByteArray() << QByteArray();
    // A body beyond libcurl's threshold for "Expect: 100-continue".
    QTest::newRow("PUT large") << QByteArray("PUT") << QByteArray(2 * 1024 * 1024, 'x')
                               << QByteArray("text/plain");
}

void tst_CurlAccessManager::methodsAndBodiesLeaveAsGiven()
{
    QFETCH(QByteArray, verb);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);

    StandIn standIn;
    standIn.enqueue(StandIn::json(200, R"({"ok":true})"));
    CurlAccessManager manager;
    // The %2F belongs to a document id. If it were decoded to a slash on the way, the server would
    // see two path segments, a and b, and look for something else. The encoded quotes and space in
    // the query must arrive unchanged as well.
    QNetworkRequest request = requestTo(standIn, "/db/a%2Fb?key=%22x%20y%22");
    request.setRawHeader("Authorization", "Basic dTpw");
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    QNetworkReply *reply;
    // The verbs with a function of their own take that one, so each of these entry points is
    // covered and not just the general one.
    if (verb == "GET")
        reply = manager.get(request);
    else if (verb == "DELETE")
        reply = manager.deleteResource(request);
    else if (verb == "PUT")
        reply = manager.put(request, body);
    else if (verb == "POST")
        reply = manager.post(request, body);
    else
        reply = manager.sendCustomRequest(request, verb, body);
    finish(reply);

    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->readAll(), QByteArray("{\"ok\":true}"));
    // One request for one call: nothing was repeated or sent ahead.
    QCOMPARE(standIn.count(), 1);
    const StandIn::Logged logged = standIn.log().first();
    QCOMPARE(logged.method, verb);
    QCOMPARE(logged.path, QByteArray("/db/a%2Fb"));
    QCOMPARE(logged.rawQuery, QByteArray("key=%22x%20y%22"));
    QCOMPARE(logged.body, body);
    QCOMPARE(logged.header("Content-Type"), contentType);
    QCOMPARE(logged.header("Authorization"), QByteArray("Basic dTpw"));
    // With "Expect: 100-continue" the client would hold back the body until the server agrees; the
    // large row would show it.
    QCOMPARE(logged.header("Expect"), QByteArray());
    delete reply;
}

void tst_CurlAccessManager::statusesReadAsQtReadsThem_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("error");

    QTest::newRow("200") << 200 << int(QNetworkReply::NoError);
    QTest::newRow("201") << 201 << int(QNetworkReply::NoError);
    // A redirect is handed to the caller as a plain answer with status 302 and no error.
    QTest::newRow("302 not followed") << 302 << int(QNetworkReply::NoError);
    QTest::newRow("400") << 400 << int(QNetworkReply::ProtocolInvalidOperationError);
    QTest::newRow("401") << 401 << int(QNetworkReply::AuthenticationRequiredError);
    QTest::newRow("403") << 403 << int(QNetworkReply::ContentAccessDenied);
    QTest::newRow("404") << 404 << int(QNetworkReply::ContentNotFoundError);
    QTest::newRow("409") << 409 << int(QNetworkReply::ContentConflictError);
    // 412 and 502 stand for the statuses without an error code of their own: those from 400 on
    // read as an unknown content error, those from 500 on as an unknown server error.
    QTest::newRow("412") << 412 << int(QNetworkReply::UnknownContentError);
    QTest::newRow("500") << 500 << int(QNetworkReply::InternalServerError);
    QTest::newRow("502") << 502 << int(QNetworkReply::UnknownServerError);
    QTest::newRow("503") << 503 << int(QNetworkReply::ServiceUnavailableError);
}

void tst_CurlAccessManager::statusesReadAsQtReadsThem()
{
    QFETCH(int, status);
    QFETCH(int, error);

    StandIn standIn;
    StandIn::Answer answer = StandIn::json(status, "{\"error\":\"e\"}");
    answer.headers.append(qMakePair(QByteArray("X-Couch-Request-ID"), QByteArray("r1")));
    answer.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("must-revalidate")));
    // The same header twice: Qt joins the values with a comma and a space, which the comparison
    // below expects as "must-revalidate, no-store".
    answer.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-store")));
    standIn.enqueue(answer);
    CurlAccessManager manager;
    QScopedPointer<QNetworkReply> reply(finish(manager.get(requestTo(standIn))));

    QCOMPARE(int(reply->error()), error);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    QCOMPARE(
        reply->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("application/json"));
    // Asked for in lower case although it was sent in mixed case: header names compare without
    // regard to case.
    QCOMPARE(reply->rawHeader("x-couch-request-id"), QByteArray("r1"));
    QCOMPARE(reply->rawHeader("Cache-Control"), QByteArray("must-revalidate, no-store"));
    // The body stays readable when the status is an error; CouchDB puts its reason there.
    QCOMPARE(reply->readAll(), QByteArray("{\"error\":\"e\"}"));
}

void tst_CurlAccessManager::compressedAnswersAreDecoded()
{
    StandIn standIn;
    const QByteArray text = "{\"_id\":\"a\",\"text\":\"" + QByteArray(5000, 'z') + "\"}";
    // qCompress() puts four bytes with the uncompressed length in front of the zlib data. mid(4)
    // drops them, since HTTP's deflate coding expects the stream alone.
    StandIn::Answer answer = StandIn::json(200, qCompress(text).mid(4)); // a zlib stream
    answer.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("deflate")));
    standIn.enqueue(answer);
    CurlAccessManager manager;
    QScopedPointer<QNetworkReply> reply(finish(manager.get(requestTo(standIn))));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    // The caller gets the decoded text and does not see that it travelled compressed.
    QCOMPARE(reply->readAll(), text);
    // The client has to offer compression itself, or a real server would not use it.
    QVERIFY(!standIn.log().first().header("Accept-Encoding").isEmpty());
}

void tst_CurlAccessManager::refusedConnectionIsANetworkError()
{
    quint16 port;
    {
        // Listening on port 0 lets the system pick a free port. The server is destroyed at the end
        // of the block, which leaves a port number that nobody listens on.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        port = closed.serverPort();
    }
    CurlAccessManager manager;
    QScopedPointer<QNetworkReply> reply(
        finish(manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/db").arg(port))))));
    QCOMPARE(reply->error(), QNetworkReply::ConnectionRefusedError);
    // No HTTP answer came, so the status has to be absent, not 0: callers can tell a failed
    // connection from a refused request by it.
    QVERIFY(!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());

    // The same failure seen through the request client: an empty map for the caller and exactly
    // one message, worded after the name of the error code.
    MessageLog log;
    REQUEST request;
    request.hostname = QStringLiteral("127.0.0.1");
    request.port = port;
    request.silent = false;
    QCOMPARE(request.get(QByteArrayLiteral("x")), QVariantMap());
    QCOMPARE(log.count(), 1);
    QVERIFY(log.allText().contains(QStringLiteral("Connection Refused Error")));
}

void tst_CurlAccessManager::abortEndsTheReplyOnce()
{
    StandIn standIn;
    StandIn::Answer silent;
    silent.neverAnswer = true;
    standIn.enqueue(silent);
    CurlAccessManager manager;
    QScopedPointer<QNetworkReply> reply(manager.get(requestTo(standIn)));
    // The spy is connected before the event loop runs again, so it cannot miss the signal.
    QSignalSpy finished(reply.data(), &QNetworkReply::finished);
    // Waits until the request has reached the server, so that the abort meets a transfer under way
    // and not one still being set up.
    QTRY_COMPARE(standIn.count(), 1);

    reply->abort();
    // There is no event loop between the abort and this line: finished() has to be sent from
    // within abort() itself, as Qt does it.
    QCOMPARE(finished.count(), 1);
    QVERIFY(reply->isFinished());
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    reply->abort();
    // Fixed wait: a second abort sends no second finished().
    QTest::qWait(50);
    QCOMPARE(finished.count(), 1);
}

// Reads and writes with a body reuse the server connection (see
// writesAreSentOnce for why that cannot repeat a write); a write without a
// body goes over a connection of its own, which the requests after it
// reuse in turn.
void tst_CurlAccessManager::sequentialRequestsShareOneConnection()
{
    StandIn standIn;
    standIn.setKeepAlive(true);
    standIn.setStandingAnswer(StandIn::json(200, R"({"ok":true})"));
    // Every call makes a new REQUEST, which its caller owns. Connections can then be shared only
    // if they outlive the single request object.
    const auto request = [&standIn] {
        auto *r = new REQUEST;
        r->hostname = QStringLiteral("127.0.0.1");
        r->port = standIn.port();
        r->dbname = QStringLiteral("db");
        return r;
    };
    for (int i = 0; i < 5; ++i) {
        QScopedPointer<REQUEST> reader(request());
        QVERIFY(reader->get("d" + QByteArray::number(i)).value(QStringLiteral("ok")).toBool());
    }
    // Five reads from five request objects went over one connection.
    QCOMPARE(standIn.connections(), 1);
    for (int i = 0; i < 3; ++i) {
        QScopedPointer<REQUEST> writer(request());
        QVariantMap doc;
        doc.insert(QStringLiteral("_id"), QStringLiteral("d%1").arg(i));
        QVERIFY(writer->put(doc).value(QStringLiteral("ok")).toBool());
        QVERIFY(writer->get("d" + QByteArray::number(i)).value(QStringLiteral("ok")).toBool());
    }
    // Five reads, then three rounds of a write and a read: 5 + 3 * 2 = 11 requests, still over the
    // first connection, because these writes have a body.
    QCOMPARE(standIn.count(), 11);
    QCOMPARE(standIn.connections(), 1);
    for (int i = 0; i < 2; ++i) {
        QScopedPointer<REQUEST> remover(request());
        QVERIFY(remover->remove("d" + QByteArray::number(i), "1-a").value(QStringLiteral("ok")).toBool());
    }
    QCOMPARE(standIn.count(), 13);
    // Two removals without a body make 13 requests, and each opened a connection: 1 + 2 = 3.
    QCOMPARE(standIn.connections(), 3);
}

// A kept connection that closes without an answer may close before or after
// the server took the request. A write is then not sent a second time: it
// fails as unanswered, and whoever sent it reads back what the server holds.
// A read may be repeated on a new connection.
void tst_CurlAccessManager::writesAreSentOnce_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QByteArray>("body");
    // Whether the transport may send the request a second time on its own.
    QTest::addColumn<bool>("repeated");
    const QByteArray json("{}");
    // Writes with a body travel over the kept connection, those without
    // over one of their own: either way they are sent once.
    QTest::newRow("PUT") << QByteArray("PUT") << json << false;
    QTest::newRow("POST") << QByteArray("POST") << json << false;
    QTest::newRow("DELETE") << QByteArray("DELETE") << json << false;
    QTest::newRow("COPY") << QByteArray("COPY") << json << false;
    QTest::newRow("PUT without a body") << QByteArray("PUT") << QByteArray() << false;
    QTest::newRow("DELETE without a body") << QByteArray("DELETE") << QByteArray() << false;
    QTest::newRow("COPY without a body") << QByteArray("COPY") << QByteArray() << false;
    // A read changes nothing on the server, so sending it twice does no harm.
    QTest::newRow("GET") << QByteArray("GET") << QByteArray() << true;
}

void tst_CurlAccessManager::writesAreSentOnce()
{
    QFETCH(QByteArray, verb);
    QFETCH(QByteArray, body);
    QFETCH(bool, repeated);
    StandIn standIn;
    // Keeping connections open is what the case depends on: without it the second request would
    // always start on a fresh connection.
    standIn.setKeepAlive(true);
    // The first request for the document is met by the connection
    // closing, without a byte of an answer; any later one is answered.
    int asked = 0;
    standIn.setResponder([&asked](const StandIn::Logged &request, StandIn::Answer *answer) {
        // The path is tested first, so the opening request for /db/first does not raise the
        // counter. For /db/doc the first arrival is dropped and a repeated one, if it comes, gets
        // a proper answer.
        if (request.path == "/db/doc" && ++asked == 1)
            answer->closeWithoutAnswer = true;
        else
            *answer = StandIn::json(200, R"({"ok":true})");
        return true;
    });
    CurlAccessManager manager;
    // Opens the connection that stays open and is then there for the request under test.
    QScopedPointer<QNetworkReply> first(finish(manager.get(requestTo(standIn, "/db/first"))));
    QCOMPARE(first->error(), QNetworkReply::NoError);
    QScopedPointer<QNetworkReply> reply(finish(manager.sendCustomRequest(requestTo(standIn), verb, body)));

    // Counts by method and path, so that the opening GET is left out in the GET row as well.
    int sent = 0;
    for (const StandIn::Logged &logged : standIn.log())
        sent += logged.method == verb && logged.path == "/db/doc" ? 1 : 0;
    if (repeated) {
        // The dropped request and its repetition; the caller sees just the good answer.
        QCOMPARE(sent, 2);
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        return;
    }
    QCOMPARE(sent, 1);
    // The caller is told that the connection closed, and has to find out for itself whether the
    // write took effect.
    QCOMPARE(reply->error(), QNetworkReply::RemoteHostClosedError);
}

// A caller that sends a request and works before it waits has it travel
// meanwhile: the request reaches the server while this thread runs no
// event loop. The server here lives in a thread of its own.
void tst_CurlAccessManager::requestLeavesBeforeTheEventLoopRuns()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    // The structure is zeroed, so the port is 0 and bind() picks a free one; getsockname() below
    // reads back which.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&address), length) == 0);
    QVERIFY(::listen(listener, 4) == 0);
    QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0);
    const int port = ntohs(address.sin_port);

    // Written by the server thread and read by this one while both run, hence atomic.
    std::atomic<bool> received(false);
    std::thread server([listener, &received] {
        // Blocks until a client connects or the listener is shut down at the end of the case; the
        // latter gives a negative result and ends the thread.
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0)
            return;
        QByteArray request;
        char buffer[4096];
        // A request may arrive in several pieces, so reading goes on up to the blank line that
        // ends the headers; a closed connection or an error ends it early.
        while (!request.contains("\r\n\r\n")) {
            const ssize_t n = ::read(connection, buffer, sizeof(buffer));
            if (n <= 0)
                break;
            request.append(buffer, int(n));
        }
        received = request.startsWith("GET /db/doc ");
        // The content length has to match the two bytes of the body.
        const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
        (void)::write(connection, answer.constData(), size_t(answer.size()));
        ::close(connection);
    });

    CurlAccessManager manager;
    QScopedPointer<QNetworkReply> reply(
        manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/db/doc").arg(port)))));
    // Sleeps for at most 500 steps of 10 ms, five seconds in all. It must not be replaced by
    // QTest::qWait() or QTRY_VERIFY(), which run the event loop and would let the request leave
    // that way.
    for (int waited = 0; waited < 5000 && !received; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Noted before finish() turns the event loop; read afterwards, the flag would be set in either
    // case and prove nothing.
    const bool before = received;
    finish(reply.data());
    // Wakes an accept that never got a connection.
    ::shutdown(listener, SHUT_RDWR);
    // Joined before the first check that follows: a failing QVERIFY returns from the function, and
    // destroying a std::thread that has not been joined ends the program.
    server.join();
    ::close(listener);
    QVERIFY(before);
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->readAll(), QByteArray("{}"));
}

// Worker threads make request objects of their own; each thread has its
// own transport, dropped when the thread ends.
void tst_CurlAccessManager::requestsFromWorkerThreads()
{
    // The requests in the threads name no server or database themselves; they rely on the working
    // database set up here.
    const QString db = TestSupport::createWorkingDatabase(QStringLiteral("threads"));
    QAtomicInt written;
    QList<QThread *> threads;
    for (int t = 0; t < 3; ++t) {
        // The thread number is captured by value because the loop changes it; the counter by
        // reference, which holds because the threads are waited for below.
        threads.append(QThread::create([t, &written] {
            for (int i = 0; i < 20; ++i) {
                REQUEST request;
                request.silent = true;
                QVariantMap doc;
                // Ids run from t0-0 to t2-19, so no two threads write the same document and a
                // conflict cannot lower the count.
                doc.insert(QStringLiteral("_id"), QStringLiteral("t%1-%2").arg(t).arg(i));
                // Counts a document only when it was stored and could be read back. Failures just
                // leave the count short, which keeps the test's checks in the main thread.
                if (request.put(doc).value(QStringLiteral("ok")).toBool()
                    && request.get(doc.value(QStringLiteral("_id")).toByteArray())
                           .contains(QStringLiteral("_rev")))
                    written.fetchAndAddRelaxed(1);
            }
        }));
        threads.last()->start();
    }
    for (QThread *thread : qAsConst(threads)) {
        // The thread has to be finished before it is deleted; destroying a running QThread aborts
        // the program.
        QVERIFY(thread->wait(60000));
        delete thread;
    }
    // Three threads with 20 documents each.
    QCOMPARE(written.loadRelaxed(), 60);
    TestSupport::dropDatabase(db);
}

void tst_CurlAccessManager::certificatesAreVerified_data()
{
    QTest::addColumn<bool>("trustStandIn");
    QTest::addColumn<bool>("reached");

    QTest::newRow("system authorities only") << false << false;
    QTest::newRow("the stand-in's own authority") << true << true;
}

void tst_CurlAccessManager::certificatesAreVerified()
{
    QFETCH(bool, trustStandIn);
    QFETCH(bool, reached);

    StandIn server;
    server.setTls(true);
    // The manager's request and the request client's.
    server.setStandingAnswer(StandIn::json(200, R"({"ok":true})"));
    QNetworkRequest request(QUrl(server.baseUrl() + QStringLiteral("/db")));
    if (trustStandIn) {
        QSslConfiguration ssl = request.sslConfiguration();
        ssl.setCaCertificates({ StandIn::certificate() });
        request.setSslConfiguration(ssl);
    }
    CurlAccessManager manager;
    QScopedPointer<QNetworkReply> reply(manager.get(request));
    // Connected after get() but before the event loop turns, in time for errors that are reported
    // from there.
    QSignalSpy sslErrors(reply.data(), &QNetworkReply::sslErrors);
    finish(reply.data());
    if (reached) {
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), QByteArray("{\"ok\":true}"));
        QCOMPARE(sslErrors.count(), 0);
        QCOMPARE(server.count(), 1);
    } else {
        QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
        // Told once, with the reason in the signal's argument, and the reply then ends with the
        // handshake error.
        QCOMPARE(sslErrors.count(), 1);
        const QList<QSslError> errors = sslErrors.first().first().value<QList<QSslError>>();
        QCOMPARE(errors.value(0).error(), QSslError::SelfSignedCertificate);
        QCOMPARE(reply->readAll(), QByteArray());
        // The handshake failed before any HTTP was spoken, so no header or body went to an
        // unverified server.
        QCOMPARE(server.count(), 0);
    }

    // The request client passes its authorities on and tells of a failure.
    MessageLog log;
    REQUEST client;
    client.hostname = QStringLiteral("127.0.0.1");
    client.port = server.port();
    client.scheme = QStringLiteral("https");
    client.silent = false;
    // Keeps the credentials prompt out of the case, which is about messages.
    client.checkUnauthorized = false;
    if (trustStandIn)
        client.caCertificates = { StandIn::certificate() };
    const QVariantMap answer = client.get(QByteArrayLiteral("x"));
    // The same outcome through both layers: an answer when the authority is known, otherwise no
    // "ok" and a message naming the handshake.
    QCOMPARE(answer.value(QStringLiteral("ok")).toBool(), reached);
    QCOMPARE(log.allText().contains(QStringLiteral("Ssl Handshake Failed Error")), !reached);
}

// Two reads, the second on the connection that the first leaves open; the
// check answers for each before anything is written.
void tst_CurlAccessManager::peerCheckIsAskedOnEveryConnection_data()
{
    QTest::addColumn<QList<bool>>("answers");

    QTest::newRow("accepted") << QList<bool> { true, true };
    QTest::newRow("refused") << QList<bool> { false, false };
    // The connection was accepted for the first read; the second must be able to fail on it all
    // the same.
    QTest::newRow("refused on the kept connection") << QList<bool> { true, false };
}

void tst_CurlAccessManager::peerCheckIsAskedOnEveryConnection()
{
    QFETCH(QList<bool>, answers);

    StandIn standIn;
    standIn.setKeepAlive(true);
    standIn.setStandingAnswer(StandIn::json(200, R"({"ok":true})"));
    // These globals keep their contents between rows, so each row sets the answers and clears the
    // questions.
    peerAnswers = answers;
    peerQuestions.clear();
    CurlAccessManager manager;
    QNetworkRequest request = requestTo(standIn);
    // The check travels with the request as an attribute, so it applies to requests that carry it
    // and not to the manager as a whole.
    request.setAttribute(CurlAccessManager::PeerCheckAttribute,
        QVariant::fromValue(CurlAccessManager::PeerCheck(&answerPeer)));

    for (int i = 0; i < answers.size(); ++i) {
        QScopedPointer<QNetworkReply> reply(finish(manager.get(request)));
        QVERIFY(reply->isFinished());
        // To the caller a refused peer looks like a refused connection.
        QCOMPARE(
            reply->error(), answers.at(i) ? QNetworkReply::NoError : QNetworkReply::ConnectionRefusedError);
    }
    // One question for each request: the callback is neither skipped on a kept connection nor
    // asked twice.
    QCOMPARE(peerQuestions.size(), answers.size());
    for (const QString &question : qAsConst(peerQuestions)) {
        const QStringList parts = question.split(QLatin1Char(' '));
        QCOMPARE(parts.value(0), QStringLiteral("127.0.0.1"));
        QVERIFY(parts.value(1).toInt() > 0);
        QCOMPARE(parts.value(2), QStringLiteral("127.0.0.1"));
        QCOMPARE(parts.value(3).toInt(), standIn.port());
    }
    // A refused connection carried no byte of the request.
    QCOMPARE(standIn.count(), int(answers.count(true)));
    if (answers.first()) {
        // The second went on the kept connection, and was asked about all
        // the same.
        QCOMPARE(standIn.connections(), 1);
        // The questions agree down to both ports, which two separate connections would not.
        QCOMPARE(peerQuestions.at(1), peerQuestions.at(0));
    }
}

QTEST_GUILESS_MAIN(tst_CurlAccessManager)
#include "tst_curlaccessmanager.moc"
