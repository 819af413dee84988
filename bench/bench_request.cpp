// Sequential document reads through REQUEST (cache off) against the same
// reads through a bare QNetworkAccessManager loop; document writes through
// REQUEST against reads of the same documents and against a floor of the
// same writes sent by a bare socket, each prebuilt request in one write; and
// the cost of making a REQUEST whose password lives in the credential store.
// All on the same server in the same run, in alternating rounds.
// Run it with a server: tests/support/run-test.sh <exe> [count].

#include "benchsupport.h"
#include "database/globals.h"
#include "database/msettings.h"
#include "database/request.h"
#include "testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTextStream>

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Prints the goal beside the value but does not enforce it: a missed goal changes neither the exit
// code nor the course of the run.
void ratio(const char *what, double value, double limit)
{
    out() << "ratio " << what << ": " << QString::number(value, 'f', 2) << " (goal <= " << limit << ")\n";
    out().flush();
}

// Builds the HTTP Basic header value, base64 of user:password, so "a" and "b" give "Basic YTpi".
// If either is empty the result is empty too, and the callers then send no header at all.
QByteArray authorization(const REQUEST &request)
{
    if (request.user.isEmpty() || request.password.isEmpty())
        return QByteArray();
    return "Basic " + (request.user.toLatin1() + ':' + request.password.toLatin1()).toBase64();
}

// One HTTP/1.1 connection kept alive; each request is written whole in one
// call on a socket without Nagle's delay, and the answer read to its end.
class BareConnection
{
public:
    // Only stores the address; the first send() opens the connection.
    BareConnection(const QString &host, int port) : m_host(host), m_port(port) { }

    // Returns the HTTP status, or 0 when connecting or reading times out. It blocks without an
    // event loop, and a caller need only compare the result with the status it expects.
    int send(const QByteArray &prebuilt)
    {
        // True for the first request and again after the server has closed the connection, so the
        // cost of connecting falls on those requests alone.
        if (m_socket.state() != QAbstractSocket::ConnectedState) {
            m_socket.connectToHost(m_host, quint16(m_port));
            if (!m_socket.waitForConnected(10000))
                return 0;
            // Set after connecting, when the native socket exists; this is Qt's name for
            // TCP_NODELAY.
            m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        }
        m_socket.write(prebuilt);
        m_socket.flush();
        return readAnswer();
    }

private:
    int readAnswer()
    {
        QByteArray buffer;
        int headerEnd = -1;
        // An answer may arrive in pieces, so reading goes on until the blank line that ends the
        // headers. The same read may already hold part of the body, which is kept in rest below.
        while ((headerEnd = buffer.indexOf("\r\n\r\n")) < 0) {
            if (!m_socket.waitForReadyRead(10000))
                return 0;
            buffer += m_socket.readAll();
        }
        // Header names may come in any case; lowering them once lets the searches below use lower
        // case only.
        const QByteArray head = buffer.left(headerEnd).toLower();
        // In "http/1.1 201 created" the version takes positions 0 to 7 and a space position 8, so
        // the three characters from 9 are the status, 201.
        const int status = head.mid(9, 3).toInt();
        QByteArray rest = buffer.mid(headerEnd + 4);
        const int lengthAt = head.indexOf("content-length:");
        if (lengthAt >= 0) {
            // 15 is the length of "content-length:". From "content-length: 67" this cuts " 67",
            // which trimmed gives 67.
            const int length
                = head.mid(lengthAt + 15, head.indexOf('\r', lengthAt) - lengthAt - 15).trimmed().toInt();
            // The body must be read to its end although nobody uses it: bytes left in the socket
            // would be taken for the start of the next answer.
            while (rest.size() < length) {
                if (!m_socket.waitForReadyRead(10000))
                    return 0;
                rest += m_socket.readAll();
            }
        } else if (head.contains("transfer-encoding: chunked")) {
            // A chunked body ends with a chunk of size zero. Its marker follows the line end of
            // the chunk before it, or opens the body when there is no data, hence the two tests.
            while (!rest.contains("\r\n0\r\n\r\n") && !rest.startsWith("0\r\n\r\n")) {
                if (!m_socket.waitForReadyRead(10000))
                    return 0;
                rest += m_socket.readAll();
            }
        }
        // Dropping the connection here makes the next send() see an unconnected socket and open a
        // new one.
        if (head.contains("connection: close"))
            m_socket.disconnectFromHost();
        return status;
    }

    QString m_host;
    int m_port;
    QTcpSocket m_socket;
};

// Builds the JSON by hand with the same three fields as the documents put through REQUEST, so both
// sides write equal data. Nothing is escaped, so an id must not contain quotes or backslashes;
// "f-12" is fine.
QByteArray documentBody(const QString &id, int i)
{
    return QByteArrayLiteral("{\"_id\":\"") + id.toLatin1()
        + "\",\"doctype\":\"person\",\"surname\":\"Surname " + QByteArray::number(i) + "\"}";
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchSupport::printServer();
    QCoreApplication::setApplicationName(QStringLiteral("bench_request"));
    TestSupport::initTestCase();

    const int count = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 2000;
    // The reads go round these documents by i % documents: with 2,000 reads each one is fetched 20
    // times.
    const int documents = 100;
    const QString db = TestSupport::createWorkingDatabase(QStringLiteral("bench"));
    {
        QScopedPointer<REQUEST> writer(TestSupport::adminRequest(db));
        for (int i = 0; i < documents; ++i) {
            QVariantMap doc;
            doc.insert(QStringLiteral("_id"), QStringLiteral("doc-%1").arg(i));
            doc.insert(QStringLiteral("doctype"), QStringLiteral("person"));
            doc.insert(QStringLiteral("surname"), QStringLiteral("Surname %1").arg(i));
            writer->put(doc);
        }
    }
    // Holds for every REQUEST until it is turned on again at the end. With the cache on, the
    // repeated reads of the same 100 documents could be answered without the server.
    REQUEST::setCacheOn(false);

    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    const QByteArray auth = authorization(REQUEST());
    // Each way handles 100 requests before the next takes its turn, so changes in the server's
    // speed are spread over all of them.
    const int round = 100;
    QElapsedTimer timer;
    int failures = 0;

    // Reads: REQUEST against a bare network manager with the same
    // authorization.
    QNetworkAccessManager manager;
    qint64 viaRequest = 0;
    qint64 bare = 0;
    for (int start = 0; start < count; start += round) {
        // The last round may be shorter: a count of 250 runs as 100, 100 and 50.
        const int end = qMin(count, start + round);
        timer.restart();
        for (int i = start; i < end; ++i) {
            // Made anew for each read, so the ratio includes the cost of constructing a REQUEST.
            REQUEST request;
            if (!request.get(QStringLiteral("doc-%1").arg(i % documents).toLatin1())
                     .contains(QStringLiteral("_id")))
                ++failures;
        }
        viaRequest += timer.elapsed();

        timer.restart();
        for (int i = start; i < end; ++i) {
            QNetworkRequest request(QUrl(QStringLiteral("%1://%2:%3/%4/doc-%5")
                                             .arg(server.scheme, server.host)
                                             .arg(server.port)
                                             .arg(db)
                                             .arg(i % documents)));
            if (!auth.isEmpty())
                request.setRawHeader("Authorization", auth);
            QNetworkReply *reply = manager.get(request);
            // get() returns before the answer is there; the local loop turns it into a blocking
            // call like REQUEST's, so that both sides have one request under way at a time.
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
                ++failures;
            reply->readAll();
            reply->deleteLater();
        }
        bare += timer.elapsed();
    }
    out() << "document GETs:          " << count << "\n";
    out() << "through REQUEST:        " << viaRequest << " ms\n";
    out() << "bare network manager:   " << bare << " ms\n";
    ratio("REQUEST / bare", double(viaRequest) / qMax<qint64>(1, bare), 1.2);

    // Writes: new documents through REQUEST, reads of the same documents
    // through REQUEST, and the floor of the same writes by a bare socket.
    BareConnection connection(server.host, server.port);
    qint64 puts = 0;
    qint64 gets = 0;
    qint64 floor = 0;
    qint64 getFloor = 0;
    // Writes through REQUEST use ids "w-" and those of the bare socket "f-". Each PUT thus creates
    // a new document and needs no revision.
    for (int start = 0; start < count; start += round) {
        const int end = qMin(count, start + round);
        timer.restart();
        for (int i = start; i < end; ++i) {
            REQUEST request;
            QVariantMap doc;
            doc.insert(QStringLiteral("_id"), QStringLiteral("w-%1").arg(i));
            doc.insert(QStringLiteral("doctype"), QStringLiteral("person"));
            doc.insert(QStringLiteral("surname"), QStringLiteral("Surname %1").arg(i));
            if (!request.put(doc).value(QStringLiteral("ok")).toBool())
                ++failures;
        }
        puts += timer.elapsed();

        timer.restart();
        // Reads back the documents this round has just written, so puts and gets cover the same
        // set.
        for (int i = start; i < end; ++i) {
            REQUEST request;
            if (!request.get(QStringLiteral("w-%1").arg(i).toLatin1()).contains(QStringLiteral("_id")))
                ++failures;
        }
        gets += timer.elapsed();

        // The request texts are built before the timer starts, so the floor contains sending and
        // answering but no work on JSON or headers.
        QList<QByteArray> prebuilt;
        for (int i = start; i < end; ++i) {
            const QString id = QStringLiteral("f-%1").arg(i);
            const QByteArray body = documentBody(id, i);
            QByteArray text = "PUT /" + db.toLatin1() + "/" + id.toLatin1()
                + " HTTP/1.1\r\nHost: " + server.host.toLatin1() + ":" + QByteArray::number(server.port)
                + "\r\nAccept: application/json\r\nContent-Type: application/json\r\n";
            if (!auth.isEmpty())
                text += "Authorization: " + auth + "\r\n";
            // The length counts the bytes of the encoded body, and the empty line after it ends
            // the headers. A wrong length would leave the server waiting or spoil the next request
            // on this connection.
            text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
            prebuilt.append(text);
        }
        timer.restart();
        for (const QByteArray &text : qAsConst(prebuilt)) {
            // CouchDB answers 201 for a created document; any other status, and the 0 of a
            // timeout, counts as a failure.
            if (connection.send(text) != 201)
                ++failures;
        }
        floor += timer.elapsed();

        // The server's own cost of reading the same documents, for the
        // put / get ratio: what no client can go below.
        prebuilt.clear();
        for (int i = start; i < end; ++i) {
            QByteArray text = "GET /" + db.toLatin1() + "/w-" + QByteArray::number(i)
                + " HTTP/1.1\r\nHost: " + server.host.toLatin1() + ":" + QByteArray::number(server.port)
                + "\r\nAccept: application/json\r\n";
            if (!auth.isEmpty())
                text += "Authorization: " + auth + "\r\n";
            // A GET has no body, so the added line end closes the headers and the request.
            prebuilt.append(text + "\r\n");
        }
        timer.restart();
        for (const QByteArray &text : qAsConst(prebuilt)) {
            if (connection.send(text) != 200)
                ++failures;
        }
        getFloor += timer.elapsed();
    }
    out() << "document PUTs:          " << count << "\n";
    out() << "PUT through REQUEST:    " << puts << " ms\n";
    out() << "GET through REQUEST:    " << gets << " ms\n";
    out() << "PUT by a bare socket:   " << floor << " ms\n";
    out() << "GET by a bare socket:   " << getFloor << " ms\n";
    out() << "server's own put / get: " << QString::number(double(floor) / qMax<qint64>(1, getFloor), 'f', 2)
          << "\n";
    // The server's own write cost rules this figure (CouchDB syncs every
    // write to disk), so it has no goal; put / floor measures the client.
    out() << "ratio put / get: " << QString::number(double(puts) / qMax<qint64>(1, gets), 'f', 2) << "\n";
    ratio("put / floor", double(puts) / qMax<qint64>(1, floor), 1.3);
    out() << "failed requests:        " << failures << "\n";

    // A password in the credential store for the working database.
    MSettings *settings = MSettings::instance();
    // Stored under the host, port and name of the working database as the settings hold them,
    // because that is the database a default REQUEST is made for.
    MSettings::writePassword(settings->value(QStringLiteral("db/hostname")).toString(),
        settings->value(QStringLiteral("db/port")).toInt(),
        settings->value(QStringLiteral("db/dbname")).toString(), QStringLiteral("password"),
        QStringLiteral("bench-secret"));
    // Without this the first REQUEST below could find the password in memory, and the store's own
    // read would not be measured.
    MSettings::clearPasswordCache();
    QElapsedTimer first;
    first.start();
    {
        REQUEST request;
    }
    // The block before this line has ended, so the figure covers both making and destroying the
    // object.
    const qint64 firstNs = first.nsecsElapsed();
    const int objects = 1000;
    timer.restart();
    for (int i = 0; i < objects; ++i) {
        REQUEST request;
        Q_UNUSED(request)
    }
    // Nanoseconds per object, then milliseconds: 5,000,000 ns for 1,000 objects are 0.005 ms each.
    const double perObject = double(timer.nsecsElapsed()) / objects / 1e6;
    out() << "first REQUEST, password from the store: " << QString::number(firstNs / 1e6, 'f', 3) << " ms\n";
    out() << "later REQUESTs, per object:             " << QString::number(perObject, 'f', 3)
          << " ms (goal < 2 ms)\n";
    out().flush();

    REQUEST::setCacheOn(true);
    TestSupport::dropDatabase(db);
    return 0;
}
