#include "mail/mailcertificate.h"
#include "mail/mailcertificateverifier.h"
#include "mail/mailmime_p.h"
#include "mail/mailworker_p.h"

#include <QElapsedTimer>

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

// Sees every command sent and every line received (an IMAP line before
// VMime reads it or what it announces) and holds each answer to its
// budget.
class BudgetTracer : public net::tracer
{
public:
    explicit BudgetTracer(const std::shared_ptr<AnswerGuard> &guard) : m_guard(guard) { }
    void traceSend(const vmime::string &line) override { m_guard->budget.commandSent(line); }
    void traceReceive(const vmime::string &line) override
    {
        if (!m_guard->budget.lineReceived(line))
            refuse(*m_guard, m_guard->budget.refusal());
    }

private:
    std::shared_ptr<AnswerGuard> m_guard;
};

class BudgetTracerFactory : public net::tracerFactory
{
public:
    explicit BudgetTracerFactory(const std::shared_ptr<AnswerGuard> &guard) : m_guard(guard) { }
    vmime::shared_ptr<net::tracer> create(vmime::shared_ptr<net::service>, const int) override
    {
        return vmime::make_shared<BudgetTracer>(m_guard);
    }

private:
    std::shared_ptr<AnswerGuard> m_guard;
};

// The platform's socket, counting what it receives into the answer's
// budget: VMime reads a line until its end comes and an answer until its
// last line, so one that never ends is refused as it runs past.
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
        if (!m_guard->budget.bytesReceived(qint64(n)))
            refuse(*m_guard, m_guard->budget.refusal());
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
    const bool imap = server.service == QLatin1String("imap4");
    if ((imap || server.service == QLatin1String("pop3")) && answers) {
        answers->budget.setProtocol(
            imap ? MailAnswerBudget::Protocol::Imap : MailAnswerBudget::Protocol::Pop3);
        service->setSocketFactory(vmime::make_shared<GuardedSocketFactory>(answers));
        service->setTracerFactory(vmime::make_shared<BudgetTracerFactory>(answers));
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
