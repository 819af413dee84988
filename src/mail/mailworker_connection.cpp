#include "mail/mailcertificate.h"
#include "mail/mailcertificateverifier.h"
#include "mail/mailmime_p.h"
#include "mail/mailworker_p.h"

#include <QElapsedTimer>

#include <limits>
#include <vmime/security/sasl/defaultSASLAuthenticator.hpp>

using namespace MailMimePrivate;
using namespace MailWorkerPrivate;

namespace {

// Ends a blocked VMime call once the request is cancelled or the server
// stayed silent too long.
class CancelTimeout : public net::timeoutHandler
{
public:
    explicit CancelTimeout(std::atomic<bool> *cancelled) : m_cancelled(cancelled) { m_timer.start(); }
    bool isTimeOut() override { return *m_cancelled || m_timer.elapsed() > 60000; }
    void resetTimeOut() override { m_timer.restart(); }
    bool handleTimeOut() override { return false; }

private:
    std::atomic<bool> *m_cancelled;
    QElapsedTimer m_timer;
};

class CancelTimeoutFactory : public net::timeoutHandlerFactory
{
public:
    explicit CancelTimeoutFactory(std::atomic<bool> *cancelled) : m_cancelled(cancelled) { }
    vmime::shared_ptr<net::timeoutHandler> create() override
    {
        return vmime::make_shared<CancelTimeout>(m_cancelled);
    }

private:
    std::atomic<bool> *m_cancelled;
};

// Literals in places that hold little: a folder name, a flag, a search
// result; and a header, with every Received line.
const qint64 kNameLiteral = 16 * 1024;
const qint64 kHeaderLiteral = 1024 * 1024;

// Whether an IMAP command fetches the text of a message or of a part
// ("BODY.PEEK[]", "BODY[TEXT]", "BODY.PEEK[1.2]", "RFC822"), not only
// headers, sizes or structures.
bool fetchesText(const QByteArray &command)
{
    const QByteArray upper = command.toUpper();
    if (!upper.contains("FETCH"))
        return false;
    for (int open = upper.indexOf('['); open >= 0; open = upper.indexOf('[', open + 1)) {
        const int close = upper.indexOf(']', open);
        if (close < 0)
            return true;
        const QByteArray section = upper.mid(open + 1, close - open - 1);
        const int dot = section.lastIndexOf('.');
        const QByteArray last = section.mid(dot + 1);
        if (section.isEmpty() || last == "TEXT"
            || (!last.isEmpty() && last.at(0) >= '0' && last.at(0) <= '9'))
            return true;
    }
    for (const QByteArray &word : upper.split(' ')) {
        const QByteArray item = QByteArray(word).replace('(', "").replace(')', "");
        if (item == "RFC822" || item == "RFC822.TEXT" || item.startsWith("BINARY"))
            return true;
    }
    return false;
}

// The size of the literal that a line announces ("... {12345}"); -1 for
// none, and a size beyond any bound for a number too long to read.
qint64 announcedLiteral(const std::string &line)
{
    if (line.empty() || line.back() != '}')
        return -1;
    const size_t open = line.rfind('{');
    if (open == std::string::npos || open + 2 > line.size() - 1)
        return -1;
    qint64 size = 0;
    for (size_t i = open + 1; i + 1 < line.size(); ++i) {
        const char c = line[i];
        if (c < '0' || c > '9')
            return -1;
        if (size > (qint64(1) << 50))
            return std::numeric_limits<qint64>::max();
        size = size * 10 + (c - '0');
    }
    return size;
}

// A refused answer: the connection is dropped, nothing more of it read.
class AnswerRefused : public vmime::exception
{
public:
    explicit AnswerRefused(const std::string &what) : vmime::exception(what) { }
    vmime::exception *clone() const override { return new AnswerRefused(*this); }
    const char *name() const noexcept override { return "answer_refused"; }
};

// The connection is lost: every socket of the request is closed, so that
// VMime sees each of its connections ended and sends nothing more on them.
void dropConnections(AnswerGuard &guard)
{
    guard.lost = true;
    for (const auto &weak : guard.sockets) {
        if (auto socket = weak.lock())
            socket->disconnect();
    }
}

// Records the refusal, closes the connection's socket and ends the reading.
[[noreturn]] void refuse(AnswerGuard &guard, const QString &text)
{
    guard.refusal = toStd(text);
    if (auto socket = guard.socket.lock())
        socket->disconnect();
    throw AnswerRefused(guard.refusal);
}

// Sees every line an IMAP server sends before VMime reads what the line
// announces: a literal larger than its place can hold is refused before
// its first byte is read.
class LiteralTracer : public net::tracer
{
public:
    explicit LiteralTracer(const std::shared_ptr<AnswerGuard> &guard) : m_guard(guard) { }
    void traceSend(const vmime::string &line) override
    {
        m_text = fetchesText(QByteArray::fromStdString(line));
    }
    void traceReceive(const vmime::string &line) override
    {
        const qint64 size = announcedLiteral(line);
        m_guard->received = 0;
        m_guard->expected = qMax<qint64>(0, size);
        const QByteArray upper = QByteArray::fromStdString(line.substr(0, 64)).toUpper();
        const qint64 limit = m_text ? qMax(m_guard->bodyLimit, kHeaderLiteral)
                                    : (upper.contains("FETCH") ? kHeaderLiteral : kNameLiteral);
        if (size <= limit)
            return;
        refuse(*m_guard,
            size == std::numeric_limits<qint64>::max()
                ? QObject::tr("The mail server sent an answer too large to count where at most %1 bytes fit; "
                              "the connection was dropped")
                      .arg(limit)
                : QObject::tr(
                    "The mail server sent an answer of %1 bytes where at most %2 fit; the connection "
                    "was dropped")
                      .arg(size)
                      .arg(limit));
    }

private:
    std::shared_ptr<AnswerGuard> m_guard;
    bool m_text = false;
};

class LiteralTracerFactory : public net::tracerFactory
{
public:
    explicit LiteralTracerFactory(const std::shared_ptr<AnswerGuard> &guard) : m_guard(guard) { }
    vmime::shared_ptr<net::tracer> create(vmime::shared_ptr<net::service>, const int) override
    {
        return vmime::make_shared<LiteralTracer>(m_guard);
    }

private:
    std::shared_ptr<AnswerGuard> m_guard;
};

// The platform's socket, counting what it receives: VMime reads a line
// until its end comes, so a line that never ends is refused once it runs
// past a header's size beyond the literal its last line announced.
class GuardedSocket : public net::socket
{
public:
    GuardedSocket(const vmime::shared_ptr<net::socket> &socket, const std::shared_ptr<AnswerGuard> &guard)
        : m_socket(socket), m_guard(guard)
    {
    }
    void connect(const vmime::string &address, const vmime::port_t port) override
    {
        m_socket->connect(address, port);
    }
    void disconnect() override { m_socket->disconnect(); }
    bool isConnected() const override { return m_socket->isConnected(); }
    bool waitForRead(const int msecs) override
    {
        // Bytes came that nothing read, and the wait is asked for again: the
        // TLS session above ended, closed by the server, and reads no more;
        // VMime would go on waiting for the rest of the answer until its
        // time-out.
        if (m_unread) {
            dropConnections(*m_guard);
            throw vmime::exceptions::socket_exception(
                toStd(QObject::tr("The mail server closed the connection")));
        }
        m_unread = m_socket->waitForRead(msecs);
        return m_unread;
    }
    bool waitForWrite(const int msecs) override { return m_socket->waitForWrite(msecs); }
    void receive(vmime::string &buffer) override
    {
        m_unread = false;
        watch([&] { m_socket->receive(buffer); });
        count(buffer.size());
    }
    size_t receiveRaw(vmime::byte_t *buffer, const size_t size) override
    {
        m_unread = false;
        size_t n = 0;
        watch([&] { n = m_socket->receiveRaw(buffer, size); });
        count(n);
        return n;
    }
    void send(const vmime::string &buffer) override
    {
        watch([&] { m_socket->send(buffer); });
    }
    void send(const char *str) override
    {
        watch([&] { m_socket->send(str); });
    }
    void sendRaw(const vmime::byte_t *buffer, const size_t size) override
    {
        watch([&] { m_socket->sendRaw(buffer, size); });
    }
    size_t sendRawNonBlocking(const vmime::byte_t *buffer, const size_t size) override
    {
        size_t n = 0;
        watch([&] { n = m_socket->sendRawNonBlocking(buffer, size); });
        return n;
    }
    size_t getBlockSize() const override { return m_socket->getBlockSize(); }
    unsigned int getStatus() const override { return m_socket->getStatus(); }
    const vmime::string getPeerName() const override { return m_socket->getPeerName(); }
    const vmime::string getPeerAddress() const override { return m_socket->getPeerAddress(); }
    vmime::shared_ptr<net::timeoutHandler> getTimeoutHandler() override
    {
        return m_socket->getTimeoutHandler();
    }
    void setTracer(vmime::shared_ptr<net::tracer> tracer) override { m_socket->setTracer(tracer); }
    vmime::shared_ptr<net::tracer> getTracer() override { return m_socket->getTracer(); }

private:
    // Runs a call of the platform's socket; a socket that fails is a
    // connection lost.
    template <typename Call> void watch(const Call &call)
    {
        try {
            call();
        } catch (const vmime::exceptions::socket_exception &) {
            dropConnections(*m_guard);
            throw;
        }
    }
    void count(size_t n)
    {
        m_guard->received += qint64(n);
        // Received bytes carry TLS records around the text: room for them.
        if (m_guard->received > m_guard->expected + m_guard->expected / 32 + kHeaderLiteral)
            refuse(*m_guard,
                QObject::tr("The mail server sent a line of more than %1 bytes; the connection was dropped")
                    .arg(kHeaderLiteral));
    }

    vmime::shared_ptr<net::socket> m_socket;
    std::shared_ptr<AnswerGuard> m_guard;
    // The last wait found bytes to read, and none were read since.
    bool m_unread = false;
};

// The platform's sockets, guarded; the last one made is the one the guard
// closes.
class GuardedSocketFactory : public net::socketFactory
{
public:
    explicit GuardedSocketFactory(const std::shared_ptr<AnswerGuard> &guard) : m_guard(guard) { }
    vmime::shared_ptr<net::socket> create() override
    {
        return keep(vmime::platform::getHandler()->getSocketFactory()->create());
    }
    vmime::shared_ptr<net::socket> create(vmime::shared_ptr<net::timeoutHandler> handler) override
    {
        return keep(vmime::platform::getHandler()->getSocketFactory()->create(handler));
    }

private:
    vmime::shared_ptr<net::socket> keep(const vmime::shared_ptr<net::socket> &socket)
    {
        m_guard->socket = socket;
        m_guard->sockets.push_back(socket);
        m_guard->received = 0;
        m_guard->expected = 0;
        return vmime::make_shared<GuardedSocket>(socket, m_guard);
    }
    std::shared_ptr<AnswerGuard> m_guard;
};

// SASL with the one mechanism the account names, never another.
class OneMechanismAuthenticator : public vmime::security::sasl::defaultSASLAuthenticator
{
public:
    explicit OneMechanismAuthenticator(const std::string &mechanism) : m_mechanism(mechanism) { }
    const std::vector<vmime::shared_ptr<vmime::security::sasl::SASLMechanism>> getAcceptableMechanisms(
        const std::vector<vmime::shared_ptr<vmime::security::sasl::SASLMechanism>> &available,
        vmime::shared_ptr<vmime::security::sasl::SASLMechanism>) const override
    {
        std::vector<vmime::shared_ptr<vmime::security::sasl::SASLMechanism>> chosen;
        for (const auto &m : available) {
            if (QByteArray::fromStdString(m->getName()).toUpper() == QByteArray::fromStdString(m_mechanism))
                chosen.push_back(m);
        }
        return chosen;
    }

private:
    std::string m_mechanism;
};

// The SASL mechanism of a setting; null for none.
const char *saslMechanism(Authentication authentication)
{
    switch (authentication) {
    case Authentication::Login:
        return "LOGIN";
    case Authentication::Plain:
        return "PLAIN";
    case Authentication::CramMd5:
        return "CRAM-MD5";
    case Authentication::None:
    case Authentication::Unknown:
        break;
    }
    return nullptr;
}

// The address of a server: its protocol and port by the encryption, which
// must be SSL or TLS; a plain connection is refused before anything is sent.
vmime::utility::url serverUrl(const ServerSettings &server)
{
    struct Protocol
    {
        const char *service;
        const char *ssl; // and its port
        int sslPort;
        const char *startTls;
        int startTlsPort;
    };
    static const Protocol protocols[] = {
        { "imap4", "imaps", 993, "imap", 143 },
        { "pop3", "pop3s", 995, "pop3", 110 },
        { "smtp", "smtps", 465, "smtp", 587 },
    };
    if (server.encryption == Encryption::None)
        throw RequestFailed { QObject::tr(
            "The mail account must use SSL or TLS; plain connections are not made") };
    const Protocol *protocol = &protocols[0];
    for (const Protocol &p : protocols) {
        if (server.service == QLatin1String(p.service))
            protocol = &p;
    }
    const bool ssl = server.encryption == Encryption::Ssl;
    const int port = server.port > 0 ? server.port : (ssl ? protocol->sslPort : protocol->startTlsPort);
    return vmime::utility::url(ssl ? protocol->ssl : protocol->startTls, toStd(server.host), port);
}

ServerSettings serverSettings(const MailAccountConfiguration::ServiceConfiguration &sc)
{
    ServerSettings server;
    server.service = sc.service();
    server.host = sc.value(QStringLiteral("server"));
    server.port = qMax(0, sc.value(QStringLiteral("port")).toInt());
    // The values the mail preferences store, by their text.
    static const struct
    {
        QLatin1String text;
        Encryption value;
    } encryptions[]
        = { { QLatin1String("1"), Encryption::Ssl }, { QLatin1String("2"), Encryption::StartTls } };
    static const struct
    {
        QLatin1String text;
        Authentication value;
    } methods[] = { { QLatin1String("0"), Authentication::None },
        { QLatin1String("1"), Authentication::Login }, { QLatin1String("2"), Authentication::Plain },
        { QLatin1String("3"), Authentication::CramMd5 } };
    const QString encryption = sc.value(QStringLiteral("encryption"));
    server.encryption = Encryption::None;
    for (const auto &e : encryptions) {
        if (encryption == e.text)
            server.encryption = e.value;
    }
    const QString method = sc.value(QStringLiteral("authentication"), QStringLiteral("0"));
    server.authentication = Authentication::Unknown;
    for (const auto &m : methods) {
        if (method == m.text)
            server.authentication = m.value;
    }
    // The outgoing server's login has a key of its own: "username" of the
    // SMTP service is the sender's name.
    server.user = sc.value(server.service == QLatin1String("smtp") ? QStringLiteral("smtpusername")
                                                                   : QStringLiteral("username"));
    server.caFile = sc.value(MailCertificate::caFileKey()).trimmed();
    server.trusted = MailCertificate::parseFingerprint(sc.value(MailCertificate::trustedKey()));
    return server;
}

} // namespace

void MailWorker::Private::secure(const vmime::shared_ptr<net::service> &service, const ServerSettings &server)
{
    // The system's authorities, those of the settings and the account's
    // own file; besides them only the one certificate that the user
    // trusted by its fingerprint.
    QStringList files;
    for (const QString &f :
        request.value(QStringLiteral("ca")).toString().split(QLatin1Char(';'), Qt::SkipEmptyParts))
        files.append(f.trimmed());
    if (!server.caFile.isEmpty())
        files.append(server.caFile);
    service->setCertificateVerifier(vmime::make_shared<MailCertificateVerifier>(files, server.trusted));
    service->setTimeoutHandlerFactory(vmime::make_shared<CancelTimeoutFactory>(cancelled));
    if (server.service == QLatin1String("imap4") && answers) {
        service->setSocketFactory(vmime::make_shared<GuardedSocketFactory>(answers));
        service->setTracerFactory(vmime::make_shared<LiteralTracerFactory>(answers));
    }
    const bool starttls = server.encryption == Encryption::StartTls;
    service->setProperty("connection.tls", starttls);
    service->setProperty("connection.tls.required", starttls);
}

void MailWorker::Private::authenticate(const vmime::shared_ptr<net::service> &service,
    const ServerSettings &server, const QString &password, bool outgoing)
{
    service->setProperty("auth.username", toStd(server.user));
    service->setProperty("auth.password", toStd(password));
    if (outgoing)
        service->setProperty("options.need-authentication", server.authentication != Authentication::None);
    const char *mechanism = saslMechanism(server.authentication);
    service->setProperty("options.sasl", mechanism != nullptr);
    service->setProperty("options.sasl.fallback", false);
    if (mechanism)
        service->setAuthenticator(vmime::make_shared<OneMechanismAuthenticator>(mechanism));
    else
        service->setAuthenticator(vmime::make_shared<vmime::security::defaultAuthenticator>());
}

MailWorker::Private::Store MailWorker::Private::openStore()
{
    const ServerSettings server = serverSettings(config.serviceConfiguration(incomingService()));
    const vmime::utility::url url = serverUrl(server);
    auto st = session->getStore(url);
    connectService(st, server, url, false);
    return st;
}

vmime::shared_ptr<net::transport> MailWorker::Private::openTransport()
{
    const ServerSettings server = serverSettings(config.serviceConfiguration(QStringLiteral("smtp")));
    const vmime::utility::url url = serverUrl(server);
    auto tr = session->getTransport(url);
    connectService(tr, server, url, true);
    return tr;
}

void MailWorker::Private::connectService(const vmime::shared_ptr<net::service> &service,
    const ServerSettings &server, const vmime::utility::url &url, bool outgoing)
{
    secure(service, server);
    authenticate(service, server,
        MailStore::readPassword(
            account.id(), outgoing ? QStringLiteral("outgoing") : QStringLiteral("incoming")),
        outgoing);
    try {
        service->connect();
        connected = true;
    } catch (const vmime::exceptions::authentication_error &e) {
        throw LoginFailed { fromStd(e.response()) };
    } catch (const vmime::exception &) {
        auto verifier = vmime::dynamicCast<MailCertificateVerifier>(service->getCertificateVerifier());
        const MailCertificateVerifier::Failure failure
            = verifier ? verifier->failure() : MailCertificateVerifier::Failure();
        if (!failure.problem.isEmpty())
            throw CertificateRefused { server.service,
                QStringLiteral("%1:%2").arg(fromStd(url.getHost())).arg(url.getPort()), failure.problem,
                failure.fingerprint };
        throw;
    }
}
