#ifndef ORVI_DATABASE_CURLACCESSMANAGER_H
#define ORVI_DATABASE_CURLACCESSMANAGER_H

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

// A network access manager whose HTTP and HTTPS requests are carried by
// libcurl instead of Qt's own HTTP client.
//
// Qt writes a request's header and its body in two separate TCP segments and
// does not switch Nagle's algorithm off, so every write waits for the
// server's delayed acknowledgement (about 40 ms on Linux). libcurl sends a
// small body together with its header on a TCP_NODELAY socket.
//
// The replies are ordinary QNetworkReply objects: status, headers, the
// error code that Qt's HTTP client gives for the same outcome, finished()
// emitted from the event loop, abort() emitting it at once. libcurl runs in
// the event loop of the manager's thread (socket notifiers and a timer),
// never blocks, and keeps the connections to a server alive between the
// requests of this manager. Certificates are always verified, against the
// certificate authorities of the request's sslConfiguration() when they
// differ from the default configuration's, else against the system's; a failed
// verification emits sslErrors() and fails the request with
// SslHandshakeFailedError. No proxy is used, as with Qt's default. Paths go
// out as they are: libcurl resolves no "." or ".." segment of its own.
//
// A write (anything but GET, HEAD and OPTIONS) is sent exactly once, over a
// connection opened for it; a connection lost before its answer fails the
// reply with RemoteHostClosedError. Reads may reuse a kept connection and
// are repeated once by libcurl when that connection turns out closed.
// A request with a PeerCheckAttribute goes only over connections that its
// check accepts at the moment the request is to be written on them.
//
// Other schemes go to QNetworkAccessManager as usual.
class CurlAccessManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    // A request attribute (qint64): the most body bytes the reply takes;
    // a longer body ends the reply with ProtocolFailure. Unset or 0: no
    // limit.
    static constexpr QNetworkRequest::Attribute BodyLimitAttribute
        = QNetworkRequest::Attribute(QNetworkRequest::User + 1);
    // A request attribute (QByteArray): the request's URL as the exact
    // bytes to send, for a path that QUrl would rewrite (it decodes "%2E",
    // so an encoded dot segment comes back as ".."). Taken only when it
    // reads as the request's url().
    static constexpr QNetworkRequest::Attribute WireUrlAttribute
        = QNetworkRequest::Attribute(QNetworkRequest::User + 2);
    // A reply attribute (bool): true when the body was longer than the
    // request's BodyLimitAttribute allowed, so the reply ended without it.
    static constexpr QNetworkRequest::Attribute OverLimitAttribute
        = QNetworkRequest::Attribute(QNetworkRequest::User + 3);
    // Whether the TCP connection from address:port to peerAddress:peerPort
    // (numeric addresses) may carry a request.
    using PeerCheck = bool (*)(const QString &address, int port, const QString &peerAddress, int peerPort);
    // A request attribute (PeerCheck): asked each time before the request
    // is written on a connection, a new one or a kept one, and the one
    // libcurl opens by itself to send a read again. A connection it refuses
    // carries nothing of the request, which fails with
    // ConnectionRefusedError.
    static constexpr QNetworkRequest::Attribute PeerCheckAttribute
        = QNetworkRequest::Attribute(QNetworkRequest::User + 4);
    // The most header bytes and header fields one reply may carry; more end
    // it with ProtocolFailure at once.
    static constexpr int headerByteLimit = 256 * 1024;
    static constexpr int headerFieldLimit = 1000;

    // The error Qt's HTTP client reports for an HTTP status (NoError below
    // 400): a reply whose error is another one broke off or never came.
    static QNetworkReply::NetworkError errorForStatus(int status);

    explicit CurlAccessManager(QObject *parent = nullptr);
    ~CurlAccessManager() override;

    struct Private;

protected:
    QNetworkReply *createRequest(
        Operation op, const QNetworkRequest &request, QIODevice *outgoingData = nullptr) override;

private:
    std::unique_ptr<Private> d;
};

Q_DECLARE_METATYPE(CurlAccessManager::PeerCheck)

#endif
