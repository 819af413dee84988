#include "database/curlaccessmanager.h"

#include "database/logging.h"

#include <QBuffer>
#include <QHash>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QSet>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>

#include <cstring>
#include <curl/curl.h>
#include <mutex>
#include <poll.h>
#include <vector>

class CurlReply;

struct CurlAccessManager::Private
{
    struct Watch
    {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };

    CurlAccessManager *q = nullptr;
    CURLM *multi = nullptr;
    QTimer timer;
    QHash<curl_socket_t, Watch> watches;
    // Every reply of this manager that still exists, running or not.
    QSet<CurlReply *> replies;
    bool closing = false;

    static int onSocket(CURL *easy, curl_socket_t socket, int what, void *self, void *);
    static int onTimer(CURLM *multi, long ms, void *self);
    void watch(curl_socket_t socket, int what);
    void forget(curl_socket_t socket);
    void act(curl_socket_t socket, int mask);
    void start();
    void collectFinished();
};

namespace {

void initCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The error of Qt's HTTP client closest to a transfer failure of libcurl.
QNetworkReply::NetworkError errorForCurl(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
        return QNetworkReply::NoError;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return QNetworkReply::ProtocolUnknownError;
    case CURLE_URL_MALFORMAT:
        return QNetworkReply::ProtocolInvalidOperationError;
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QNetworkReply::ProxyNotFoundError;
    case CURLE_COULDNT_RESOLVE_HOST:
        return QNetworkReply::HostNotFoundError;
    case CURLE_COULDNT_CONNECT:
        return QNetworkReply::ConnectionRefusedError;
    case CURLE_OPERATION_TIMEDOUT:
        return QNetworkReply::TimeoutError;
    case CURLE_TOO_MANY_REDIRECTS:
        return QNetworkReply::TooManyRedirectsError;
    case CURLE_ABORTED_BY_CALLBACK:
        return QNetworkReply::OperationCanceledError;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    // A write whose kept connection closed without an answer (see
    // onUploadSeek).
    case CURLE_SEND_FAIL_REWIND:
        return QNetworkReply::RemoteHostClosedError;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
        return QNetworkReply::SslHandshakeFailedError;
    case CURLE_WRITE_ERROR:
    case CURLE_FILESIZE_EXCEEDED:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP_RETURNED_ERROR:
        return QNetworkReply::ProtocolFailure;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

// The certificate error behind a failed verification, from OpenSSL's
// verification result.
QSslError::SslError sslErrorFor(long verifyResult)
{
    switch (verifyResult) {
    case 2:
        return QSslError::UnableToGetIssuerCertificate;
    case 9:
        return QSslError::CertificateNotYetValid;
    case 10:
        return QSslError::CertificateExpired;
    case 18:
        return QSslError::SelfSignedCertificate;
    case 19:
        return QSslError::SelfSignedCertificateInChain;
    case 20:
        return QSslError::UnableToGetLocalIssuerCertificate;
    case 21:
        return QSslError::UnableToVerifyFirstCertificate;
    case 23:
        return QSslError::CertificateRevoked;
    case 62:
        return QSslError::HostNameMismatch;
    default:
        return QSslError::UnspecifiedError;
    }
}

} // namespace

// One request carried by libcurl.
class CurlReply : public QNetworkReply
{
    Q_OBJECT
public:
    CurlReply(CurlAccessManager::Private *owner, QNetworkAccessManager::Operation op,
        const QNetworkRequest &request, const QByteArray &verb, const QByteArray &upload);
    ~CurlReply() override;

    void abort() override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }

    // The transfer ended with code; called by the manager.
    void transferDone(CURLcode code);
    // The manager goes: the transfer stops without a signal.
    void detach();
    bool isRunning() const { return m_easy != nullptr; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    static size_t onHeader(char *buffer, size_t size, size_t count, void *self);
    static size_t onBody(char *buffer, size_t size, size_t count, void *self);
    static size_t onUpload(char *buffer, size_t size, size_t count, void *self);
    static int onUploadSeek(void *self, curl_off_t offset, int origin);
    static int onPrerequest(void *self, char *peerAddress, char *address, int peerPort, int port);
    // The steps of the constructor, in their order.
    void setTransfer(const QNetworkRequest &request);
    void setAuthorities(const QNetworkRequest &request);
    void setReceiving();
    void setHeaderFields(const QNetworkRequest &request, bool sendsBody);
    void setMethod(QNetworkAccessManager::Operation op, bool sendsBody);
    void setConnectionReuse(QNetworkAccessManager::Operation op, bool sendsBody);
    void setPeerCheck(const QNetworkRequest &request);
    void stopTransfer();
    void applyHeaders();
    void emitEnd();

    enum class Limit { None, Body, Header };

    CurlAccessManager::Private *m_owner;
    CURL *m_easy = nullptr;
    curl_slist *m_headerList = nullptr;
    QByteArray m_verb;
    QByteArray m_upload;
    qint64 m_uploadPos = 0;
    QByteArray m_body;
    qint64 m_readPos = 0;
    qint64 m_bodyLimit = 0;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    int m_headerBytes = 0;
    int m_status = 0;
    QByteArray m_reason;
    Limit m_limit = Limit::None;
    QList<QSslError> m_sslErrors;
    CurlAccessManager::PeerCheck m_peerCheck = nullptr;
    bool m_peerRefused = false;
    bool m_ended = false;
    char m_errorText[CURL_ERROR_SIZE] = {};
};

CurlReply::CurlReply(CurlAccessManager::Private *owner, QNetworkAccessManager::Operation op,
    const QNetworkRequest &request, const QByteArray &verb, const QByteArray &upload)
    : QNetworkReply(owner->q), m_owner(owner), m_verb(verb), m_upload(upload)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(op);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    m_bodyLimit = request.attribute(CurlAccessManager::BodyLimitAttribute).toLongLong();

    m_easy = curl_easy_init();
    if (!m_easy) {
        setError(UnknownNetworkError, QStringLiteral("The network library could not start a request"));
        setFinished(true);
        QMetaObject::invokeMethod(this, &CurlReply::emitEnd, Qt::QueuedConnection);
        return;
    }
    const bool sendsBody = op == QNetworkAccessManager::PutOperation
        || op == QNetworkAccessManager::PostOperation
        || (op == QNetworkAccessManager::CustomOperation && !m_upload.isEmpty());
    setTransfer(request);
    setAuthorities(request);
    setReceiving();
    setHeaderFields(request, sendsBody);
    setMethod(op, sendsBody);
    setConnectionReuse(op, sendsBody);
    setPeerCheck(request);

    m_owner->replies.insert(this);
    curl_multi_add_handle(m_owner->multi, m_easy);
    // Started now rather than at the next turn of the event loop: a caller
    // that sends a few requests and works before it waits for them has
    // them travel meanwhile. The end is signalled later in any case.
    m_owner->start();
}

// The address, and how it is reached: HTTP/1.1 over HTTP or HTTPS, no
// proxy, no redirect, certificates verified.
void CurlReply::setTransfer(const QNetworkRequest &request)
{
    QByteArray url = request.url().toEncoded();
    const QByteArray wire = request.attribute(CurlAccessManager::WireUrlAttribute).toByteArray();
    if (!wire.isEmpty() && QUrl::fromEncoded(wire, QUrl::StrictMode) == request.url())
        url = wire;
    curl_easy_setopt(m_easy, CURLOPT_URL, url.constData());
    // A dot segment is part of a name (an attachment called ".."), never a
    // step up to another resource.
    curl_easy_setopt(m_easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(m_easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(m_easy, CURLOPT_ERRORBUFFER, m_errorText);
    curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(m_easy, CURLOPT_PROXY, "");
    curl_easy_setopt(m_easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(m_easy, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(m_easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(m_easy, CURLOPT_SSL_VERIFYHOST, 2L);
}

// A request that names its own certificate authorities trusts only those,
// as Qt's client does; otherwise the system's store decides.
void CurlReply::setAuthorities(const QNetworkRequest &request)
{
    const QList<QSslCertificate> authorities = request.sslConfiguration().caCertificates();
    if (authorities == QSslConfiguration::defaultConfiguration().caCertificates())
        return;
    QByteArray pem;
    for (const QSslCertificate &certificate : authorities)
        pem += certificate.toPem();
    curl_blob blob;
    blob.data = pem.data();
    blob.len = size_t(pem.size());
    blob.flags = CURL_BLOB_COPY;
    curl_easy_setopt(m_easy, CURLOPT_CAINFO_BLOB, &blob);
    curl_easy_setopt(m_easy, CURLOPT_CAPATH, static_cast<char *>(nullptr));
}

// Every encoding libcurl can decode, as Qt's client accepts gzip and
// deflate; the body handed on is always the decoded one.
void CurlReply::setReceiving()
{
    curl_easy_setopt(m_easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &CurlReply::onHeader);
    curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &CurlReply::onBody);
    curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
    if (m_bodyLimit > 0)
        curl_easy_setopt(m_easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(m_bodyLimit));
}

void CurlReply::setHeaderFields(const QNetworkRequest &request, bool sendsBody)
{
    bool hasContentType = false;
    const QList<QByteArray> names = request.rawHeaderList();
    for (const QByteArray &name : names) {
        const QByteArray lower = name.toLower();
        if (lower == "content-length" || lower == "host")
            continue;
        hasContentType = hasContentType || lower == "content-type";
        const QByteArray line = name + ": " + request.rawHeader(name);
        m_headerList = curl_slist_append(m_headerList, line.constData());
    }
    // No content type of libcurl's own for a body without one, and no
    // "Expect: 100-continue" round trip before a larger body.
    if (sendsBody && !hasContentType)
        m_headerList = curl_slist_append(m_headerList, "Content-Type:");
    m_headerList = curl_slist_append(m_headerList, "Expect:");
    curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headerList);
}

void CurlReply::setMethod(QNetworkAccessManager::Operation op, bool sendsBody)
{
    switch (op) {
    case QNetworkAccessManager::HeadOperation:
        curl_easy_setopt(m_easy, CURLOPT_NOBODY, 1L);
        break;
    case QNetworkAccessManager::GetOperation:
        curl_easy_setopt(m_easy, CURLOPT_HTTPGET, 1L);
        break;
    case QNetworkAccessManager::DeleteOperation:
        curl_easy_setopt(m_easy, CURLOPT_CUSTOMREQUEST, "DELETE");
        break;
    case QNetworkAccessManager::PostOperation:
    case QNetworkAccessManager::PutOperation:
    case QNetworkAccessManager::CustomOperation:
        if (sendsBody) {
            curl_easy_setopt(m_easy, CURLOPT_POST, 1L);
            curl_easy_setopt(m_easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_upload.size()));
            curl_easy_setopt(m_easy, CURLOPT_READFUNCTION, &CurlReply::onUpload);
            curl_easy_setopt(m_easy, CURLOPT_READDATA, this);
            curl_easy_setopt(m_easy, CURLOPT_SEEKFUNCTION, &CurlReply::onUploadSeek);
            curl_easy_setopt(m_easy, CURLOPT_SEEKDATA, this);
        }
        if (op != QNetworkAccessManager::PostOperation)
            curl_easy_setopt(m_easy, CURLOPT_CUSTOMREQUEST, m_verb.constData());
        break;
    default:
        break;
    }
}

// libcurl sends a request again, on a new connection, when a reused
// connection closes before any byte of the answer came. For a write that
// may repeat what the server already did (the connection can close after
// the server took the request); reads may be repeated. A write with a body
// reuses a kept connection, but to send its body again libcurl must first
// rewind it, and that is refused (onUploadSeek): the write ends as
// unanswered instead. A connection idle for longer than a second is not
// reused for it, so that one the server is closing just then is rarely
// met. A write without a body has nothing to rewind, so it goes over a
// connection of its own, whose loss is reported as no answer.
void CurlReply::setConnectionReuse(QNetworkAccessManager::Operation op, bool sendsBody)
{
    const bool repeatable = op == QNetworkAccessManager::GetOperation
        || op == QNetworkAccessManager::HeadOperation
        || (op == QNetworkAccessManager::CustomOperation
            && (m_verb == "GET" || m_verb == "HEAD" || m_verb == "OPTIONS"));
    if (!repeatable && sendsBody && !m_upload.isEmpty())
        curl_easy_setopt(m_easy, CURLOPT_MAXAGE_CONN, 1L);
    else if (!repeatable)
        curl_easy_setopt(m_easy, CURLOPT_FRESH_CONNECT, 1L);
}

// libcurl calls the check after it has made or picked the connection and
// before it writes the request, on every try: proving the address when the
// request was built would leave the connection that a read is sent again
// on, once a kept one closed, to whoever holds the port by then.
void CurlReply::setPeerCheck(const QNetworkRequest &request)
{
    m_peerCheck
        = request.attribute(CurlAccessManager::PeerCheckAttribute).value<CurlAccessManager::PeerCheck>();
    if (!m_peerCheck)
        return;
    curl_easy_setopt(m_easy, CURLOPT_PREREQFUNCTION, &CurlReply::onPrerequest);
    curl_easy_setopt(m_easy, CURLOPT_PREREQDATA, this);
}

int CurlReply::onPrerequest(void *self, char *peerAddress, char *address, int peerPort, int port)
{
    CurlReply *reply = static_cast<CurlReply *>(self);
    if (reply->m_peerCheck(QString::fromLatin1(address), port, QString::fromLatin1(peerAddress), peerPort))
        return CURL_PREREQFUNC_OK;
    reply->m_peerRefused = true;
    return CURL_PREREQFUNC_ABORT;
}

CurlReply::~CurlReply()
{
    stopTransfer();
    if (m_owner)
        m_owner->replies.remove(this);
}

void CurlReply::stopTransfer()
{
    if (m_easy) {
        if (m_owner)
            curl_multi_remove_handle(m_owner->multi, m_easy);
        curl_easy_cleanup(m_easy);
        m_easy = nullptr;
    }
    if (m_headerList) {
        curl_slist_free_all(m_headerList);
        m_headerList = nullptr;
    }
}

void CurlReply::detach()
{
    m_ended = true;
    stopTransfer();
    m_owner = nullptr;
}

void CurlReply::abort()
{
    if (m_ended)
        return;
    stopTransfer();
    if (!isFinished()) {
        setError(OperationCanceledError, QStringLiteral("Operation canceled"));
        setFinished(true);
    }
    emitEnd();
}

size_t CurlReply::onHeader(char *buffer, size_t size, size_t count, void *self)
{
    CurlReply *reply = static_cast<CurlReply *>(self);
    const size_t bytes = size * count;
    reply->m_headerBytes += int(bytes);
    if (reply->m_headerBytes > CurlAccessManager::headerByteLimit
        || reply->m_headers.size() >= CurlAccessManager::headerFieldLimit) {
        reply->m_limit = Limit::Header;
        return 0;
    }
    const QByteArray line = QByteArray(buffer, int(bytes)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new response (after an interim "100 Continue", say) starts
        // afresh.
        reply->m_headers.clear();
        const QList<QByteArray> parts = line.split(' ');
        reply->m_status = parts.value(1).toInt();
        reply->m_reason
            = parts.size() > 2 ? line.mid(line.indexOf(' ', line.indexOf(' ') + 1) + 1) : QByteArray();
        return bytes;
    }
    if (line.isEmpty())
        return bytes;
    if ((buffer[0] == ' ' || buffer[0] == '\t') && !reply->m_headers.isEmpty()) {
        reply->m_headers.last().second += ' ' + line;
        return bytes;
    }
    const int colon = line.indexOf(':');
    if (colon > 0)
        reply->m_headers.append(qMakePair(line.left(colon).trimmed(), line.mid(colon + 1).trimmed()));
    return bytes;
}

size_t CurlReply::onBody(char *buffer, size_t size, size_t count, void *self)
{
    CurlReply *reply = static_cast<CurlReply *>(self);
    const size_t bytes = size * count;
    if (reply->m_bodyLimit > 0 && reply->m_body.size() + qint64(bytes) > reply->m_bodyLimit) {
        reply->m_limit = Limit::Body;
        return 0;
    }
    reply->m_body.append(buffer, int(bytes));
    return bytes;
}

size_t CurlReply::onUpload(char *buffer, size_t size, size_t count, void *self)
{
    CurlReply *reply = static_cast<CurlReply *>(self);
    const qint64 bytes = qMin(qint64(size * count), qint64(reply->m_upload.size()) - reply->m_uploadPos);
    if (bytes <= 0)
        return 0;
    memcpy(buffer, reply->m_upload.constData() + reply->m_uploadPos, size_t(bytes));
    reply->m_uploadPos += bytes;
    return size_t(bytes);
}

// libcurl rewinds the body only to send the request a second time, after
// the connection it used closed without an answer: the server may have
// done the write already, so it is not sent again.
int CurlReply::onUploadSeek(void *, curl_off_t, int)
{
    return CURL_SEEKFUNC_FAIL;
}

void CurlReply::applyHeaders()
{
    // Fields named twice are joined as Qt's client joins them.
    QList<QByteArray> order;
    QHash<QByteArray, QByteArray> values;
    QHash<QByteArray, QByteArray> spelling;
    for (const auto &field : qAsConst(m_headers)) {
        const QByteArray key = field.first.toLower();
        auto it = values.find(key);
        if (it == values.end()) {
            order.append(key);
            values.insert(key, field.second);
            spelling.insert(key, field.first);
        } else {
            *it += (key == "set-cookie" ? QByteArray("\n") : QByteArray(", ")) + field.second;
        }
    }
    for (const QByteArray &key : qAsConst(order))
        setRawHeader(spelling.value(key), values.value(key));
    if (m_status > 0) {
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, m_status);
        setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, m_reason);
    }
}

void CurlReply::transferDone(CURLcode code)
{
    if (code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE) {
        long verify = 0;
        curl_easy_getinfo(m_easy, CURLINFO_SSL_VERIFYRESULT, &verify);
        m_sslErrors.append(QSslError(sslErrorFor(verify)));
    }
    stopTransfer();
    applyHeaders();

    if (m_limit == Limit::Body || code == CURLE_FILESIZE_EXCEEDED)
        setAttribute(CurlAccessManager::OverLimitAttribute, true);
    if (m_limit == Limit::Body) {
        setError(ProtocolFailure, QStringLiteral("The answer is longer than %1 bytes").arg(m_bodyLimit));
    } else if (m_limit == Limit::Header || code == CURLE_FILESIZE_EXCEEDED) {
        setError(ProtocolFailure,
            code == CURLE_FILESIZE_EXCEEDED
                ? QStringLiteral("The answer is longer than %1 bytes").arg(m_bodyLimit)
                : QStringLiteral("The answer has too many header fields"));
    } else if (m_peerRefused) {
        setError(ConnectionRefusedError,
            QStringLiteral("The connection to %1 does not end where the request may go")
                .arg(url().authority()));
        qCDebug(lcDatabase) << "connection refused by the peer check" << url().authority();
    } else if (code != CURLE_OK) {
        const QString text = QString::fromLocal8Bit(m_errorText);
        setError(errorForCurl(code), text.isEmpty() ? QString::fromLatin1(curl_easy_strerror(code)) : text);
        qCDebug(lcDatabase) << "transfer failed" << url() << code << text;
    } else if (const NetworkError status = CurlAccessManager::errorForStatus(m_status)) {
        setError(status, QString::fromLatin1(m_reason));
    }
    if (error() != NoError && m_limit != Limit::None)
        m_body.clear();
    setFinished(true);
    QMetaObject::invokeMethod(this, &CurlReply::emitEnd, Qt::QueuedConnection);
}

void CurlReply::emitEnd()
{
    if (m_ended)
        return;
    m_ended = true;
    if (!m_sslErrors.isEmpty())
        emit sslErrors(m_sslErrors);
    emit metaDataChanged();
    if (!m_body.isEmpty())
        emit readyRead();
    if (error() != NoError)
        emit errorOccurred(error());
    emit readChannelFinished();
    emit finished();
}

qint64 CurlReply::bytesAvailable() const
{
    return m_body.size() - m_readPos + QNetworkReply::bytesAvailable();
}

qint64 CurlReply::readData(char *data, qint64 maxSize)
{
    const qint64 left = m_body.size() - m_readPos;
    if (left <= 0)
        return isFinished() ? -1 : 0;
    const qint64 n = qMin(left, maxSize);
    memcpy(data, m_body.constData() + m_readPos, size_t(n));
    m_readPos += n;
    return n;
}

int CurlAccessManager::Private::onSocket(CURL *, curl_socket_t socket, int what, void *self, void *)
{
    Private *d = static_cast<Private *>(self);
    if (d->closing)
        return 0;
    if (what == CURL_POLL_REMOVE)
        d->forget(socket);
    else
        d->watch(socket, what);
    return 0;
}

int CurlAccessManager::Private::onTimer(CURLM *, long ms, void *self)
{
    Private *d = static_cast<Private *>(self);
    if (d->closing)
        return 0;
    if (ms < 0)
        d->timer.stop();
    else
        d->timer.start(int(qMin<long>(ms, 1 << 30)));
    return 0;
}

void CurlAccessManager::Private::watch(curl_socket_t socket, int what)
{
    Watch &w = watches[socket];
    if (!w.read) {
        w.read = new QSocketNotifier(socket, QSocketNotifier::Read, q);
        QObject::connect(
            w.read, &QSocketNotifier::activated, q, [this, socket] { act(socket, CURL_CSELECT_IN); });
        w.write = new QSocketNotifier(socket, QSocketNotifier::Write, q);
        QObject::connect(
            w.write, &QSocketNotifier::activated, q, [this, socket] { act(socket, CURL_CSELECT_OUT); });
    }
    w.read->setEnabled(what == CURL_POLL_IN || what == CURL_POLL_INOUT);
    w.write->setEnabled(what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
}

void CurlAccessManager::Private::forget(curl_socket_t socket)
{
    const auto it = watches.find(socket);
    if (it == watches.end())
        return;
    // The notifier may be the one whose signal is being handled.
    for (QSocketNotifier *n : { it->read, it->write }) {
        n->setEnabled(false);
        n->disconnect();
        n->deleteLater();
    }
    watches.erase(it);
}

void CurlAccessManager::Private::act(curl_socket_t socket, int mask)
{
    int running = 0;
    curl_multi_socket_action(multi, socket, mask, &running);
    collectFinished();
}

// Drives the transfers as far as they go without waiting: a new
// connection whose connect is already through (as it is at once on this
// machine) gets its request written too.
void CurlAccessManager::Private::start()
{
    act(CURL_SOCKET_TIMEOUT, 0);
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<pollfd> writing;
        for (auto it = watches.cbegin(); it != watches.cend(); ++it) {
            if (it->write && it->write->isEnabled())
                writing.push_back({ it.key(), POLLOUT, 0 });
        }
        if (writing.empty() || ::poll(writing.data(), nfds_t(writing.size()), 0) <= 0)
            return;
        for (const pollfd &entry : writing) {
            if (entry.revents & (POLLOUT | POLLERR | POLLHUP))
                act(entry.fd,
                    CURL_CSELECT_OUT | (entry.revents & (POLLERR | POLLHUP) ? CURL_CSELECT_ERR : 0));
        }
    }
}

void CurlAccessManager::Private::collectFinished()
{
    int left = 0;
    while (CURLMsg *msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        CurlReply *reply = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &reply);
        const CURLcode code = msg->data.result;
        if (reply && replies.contains(reply) && reply->isRunning())
            reply->transferDone(code);
    }
}

QNetworkReply::NetworkError CurlAccessManager::errorForStatus(int status)
{
    switch (status) {
    case 400:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 407:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 418:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        if (status > 500)
            return QNetworkReply::UnknownServerError;
        if (status >= 400)
            return QNetworkReply::UnknownContentError;
        return QNetworkReply::NoError;
    }
}

CurlAccessManager::CurlAccessManager(QObject *parent) : QNetworkAccessManager(parent), d(new Private)
{
    initCurl();
    d->q = this;
    d->multi = curl_multi_init();
    curl_multi_setopt(d->multi, CURLMOPT_SOCKETFUNCTION, &Private::onSocket);
    curl_multi_setopt(d->multi, CURLMOPT_SOCKETDATA, d.get());
    curl_multi_setopt(d->multi, CURLMOPT_TIMERFUNCTION, &Private::onTimer);
    curl_multi_setopt(d->multi, CURLMOPT_TIMERDATA, d.get());
    d->timer.setSingleShot(true);
    Private *p = d.get();
    connect(&d->timer, &QTimer::timeout, this, [p] { p->act(CURL_SOCKET_TIMEOUT, 0); });
}

CurlAccessManager::~CurlAccessManager()
{
    const QSet<CurlReply *> live = d->replies;
    d->replies.clear();
    for (CurlReply *reply : live)
        reply->detach();
    d->closing = true;
    curl_multi_cleanup(d->multi);
    for (const Private::Watch &w : qAsConst(d->watches)) {
        delete w.read;
        delete w.write;
    }
    d->watches.clear();
}

QNetworkReply *CurlAccessManager::createRequest(
    Operation op, const QNetworkRequest &request, QIODevice *outgoingData)
{
    const QString scheme = request.url().scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    // The manager's own put()/post() of a byte array hand it in a buffer:
    // share its bytes instead of copying a body that may be very large.
    QByteArray upload;
    auto *buffer = qobject_cast<QBuffer *>(outgoingData);
    if (buffer && buffer->pos() == 0)
        upload = buffer->data();
    else if (outgoingData)
        upload = outgoingData->readAll();
    QByteArray verb;
    switch (op) {
    case PutOperation:
        verb = "PUT";
        break;
    case PostOperation:
        verb = "POST";
        break;
    case CustomOperation:
        verb = request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
        break;
    default:
        break;
    }
    return new CurlReply(d.get(), op, request, verb, upload);
}

#include "curlaccessmanager.moc"
