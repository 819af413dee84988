/*
 * Carries out one account's mail requests one at a time and turns whatever stops them into a
 * status for the client. run() loads the account and its configuration, resets the state in
 * Private that the steps of a request share, and has runOperation() pick the method named by "op".
 * A request that cannot go on throws; run() catches it, sends a status and ends with finished()
 * either way. cancel() only raises a flag, which checkCancel() and the connection's time-out
 * handler read through the same pointer.
 */
#include "mail/mailworker.h"

#include "mail/logging.h"
#include "mail/mailcertificate.h"
#include "mail/mailmime.h"
#include "mail/mailmime_p.h"
#include "mail/mailserviceaction.h"
#include "mail/mailworker_p.h"

#include <QLoggingCategory>

#include <exception>

using namespace MailMimePrivate;
using namespace MailWorkerPrivate;

namespace {

// Whether a request failed because a connection that had reached the server
// ended under it: VMime then tells of the socket ("EPIPE: broken pipe") or
// of the TLS session it ran on, or finds it closed. A server that stayed
// silent until the time-out is told as such, whatever failed after it as
// VMime let go of the connection.
bool connectionLost(const vmime::exception &e, bool socketFailed)
{
    // Tested first, because the socket may already be marked as failed when the time-out is told,
    // and socketFailed alone would make the answer true.
    if (dynamic_cast<const vmime::exceptions::operation_timed_out *>(&e))
        return false;
    return socketFailed || dynamic_cast<const vmime::exceptions::socket_exception *>(&e)
        || dynamic_cast<const vmime::exceptions::tls_exception *>(&e)
        || dynamic_cast<const vmime::exceptions::not_connected *>(&e);
}

} // namespace

// Looks the name up by exact comparison and returns false when it is not in the table, which run()
// reports as an unknown request. True means only that the method returned; its failures pass
// through as exceptions.
bool MailWorker::Private::runOperation(const QString &op)
{
    // The requests a worker carries out, by the name a client gives in "op".
    static const struct
    {
        QLatin1String name;
        void (Private::*run)();
    } operations[] = {
        { QLatin1String("synchronize"), &Private::synchronize },
        { QLatin1String("retrieveMessageList"), &Private::retrieveMessageList },
        { QLatin1String("retrieveMessages"), &Private::retrieveMessages },
        { QLatin1String("retrieveMessagePart"), &Private::retrieveMessagePart },
        { QLatin1String("exportUpdates"), &Private::exportUpdates },
        { QLatin1String("createFolder"), &Private::createFolder },
        { QLatin1String("deleteFolder"), &Private::deleteFolder },
        { QLatin1String("renameFolder"), &Private::renameFolder },
        { QLatin1String("appendMessages"), &Private::appendMessages },
        { QLatin1String("transmitMessages"), &Private::transmitMessages },
    };
    for (const auto &o : operations) {
        if (op == o.name) {
            (this->*o.run)();
            return true;
        }
    }
    return false;
}

QVariantMap MailWorker::Private::statusReport(
    const QString &text, int code, quint64 folder, quint64 message) const
{
    return { { QStringLiteral("text"), text }, { QStringLiteral("code"), code },
        { QStringLiteral("account"), account.id().toULongLong() }, { QStringLiteral("folder"), folder },
        { QStringLiteral("message"), message } };
}

void MailWorker::Private::status(const QString &text, int code, quint64 folder, quint64 message)
{
    emit q->status(client, action, statusReport(text, code, folder, message));
}

// The code is the general ErrFrameworkFault, so it is the added "certificate" map that sets this
// report apart and gives the client the fingerprint of the refused certificate.
void MailWorker::Private::certificateStatus(const CertificateRefused &refused)
{
    QVariantMap report = statusReport(QObject::tr("The certificate of the mail server %1 could not be "
                                                  "verified: %2")
                                          .arg(refused.server, refused.problem),
        MailServiceAction::Status::ErrFrameworkFault);
    report.insert(QStringLiteral("certificate"),
        QVariantMap { { QStringLiteral("service"), refused.service },
            { QStringLiteral("server"), refused.server }, { QStringLiteral("problem"), refused.problem },
            { QStringLiteral("fingerprint"), MailCertificate::fingerprintText(refused.fingerprint) } });
    emit q->status(client, action, report);
}

void MailWorker::Private::progress(uint value, uint total)
{
    emit q->progress(client, action, value, total);
}

// The text thrown does not mark the request as cancelled; run() picks ErrCancel because the flag
// behind this pointer is its own m_cancelled.
void MailWorker::Private::checkCancel()
{
    if (*cancelled)
        throw RequestFailed { QObject::tr("Cancelled") };
}

// Takes the result of a store write and ends the request on false, so that later steps do not
// build on a change that was not saved.
void MailWorker::Private::kept(bool written)
{
    if (!written)
        throw RequestFailed { QObject::tr("The mail store on this computer refused a change; the rest "
                                          "was not done") };
}

// IMAP wins when both services are configured, and POP3 is the answer when neither is.
QString MailWorker::Private::incomingService() const
{
    const QStringList services = config.services();
    return services.contains(QStringLiteral("imap4")) ? QStringLiteral("imap4") : QStringLiteral("pop3");
}

bool MailWorker::Private::isImap() const
{
    return incomingService() == QLatin1String("imap4");
}

// maxSize is in units of 1024 bytes: "200" gives 204800. A missing, zero, negative or unreadable
// value falls back to 5000, which gives 5120000 bytes.
qint64 MailWorker::Private::maxBytes() const
{
    const qint64 kb
        = config.serviceConfiguration(incomingService()).value(QStringLiteral("maxSize")).toLongLong();
    return kb > 0 ? kb * 1024 : qint64(5000) * 1024;
}

MailWorker::MailWorker(const MailAccountId &account) : d(new Private), m_account(account)
{
    d->q = this;
    // Points at the worker's own atomic flag, so a cancel() made from another thread is seen while
    // run() is blocked in this one.
    d->cancelled = &m_cancelled;
    MailMime::initialize();
}

MailWorker::~MailWorker()
{
    delete d;
}

// Both numbers must match the running request, so a cancel that arrives after its request has
// ended does not stop the next one.
void MailWorker::cancel(quint64 client, quint64 action)
{
    if (m_runningClient == client && m_runningAction == action)
        m_cancelled = true;
}

void MailWorker::run(quint64 client, quint64 action, const QVariantMap &request)
{
    m_runningClient = client;
    m_runningAction = action;
    m_cancelled = false;
    d->client = client;
    d->action = action;
    d->request = request;
    d->store = MailStore::instance();
    d->account = d->store->account(m_account);
    d->config = d->store->accountConfiguration(m_account);
    // A fresh guard for each request: a refusal or lost connection noted during the last one would
    // otherwise be told as the cause of this one's failure.
    d->answers = std::make_shared<AnswerGuard>();
    // Needs the configuration loaded above, since maxBytes() reads the limit from it.
    d->answers->budget.setBodyLimit(d->maxBytes());
    // Until connectService() sets this, a socket error means the server was not reached, and it is
    // told in VMime's words instead of as a lost connection.
    d->connected = false;
    const QString op = request.value(QStringLiteral("op")).toString();
    bool ok = true;
    try {
        if (!d->account.id().isValid())
            throw RequestFailed { tr("The mail account does not exist") };
        if (!d->runOperation(op))
            throw RequestFailed { tr("Unknown request") };
    } catch (const LoginFailed &e) {
        ok = false;
        d->status(
            QStringLiteral("[AUTHENTICATIONFAILED] ") + e.text, MailServiceAction::Status::ErrLoginFailed);
    } catch (const CertificateRefused &e) {
        ok = false;
        d->certificateStatus(e);
    } catch (const RequestFailed &e) {
        ok = false;
        d->status(e.text,
            m_cancelled ? MailServiceAction::Status::ErrCancel
                        : MailServiceAction::Status::ErrFrameworkFault);
    } catch (const vmime::exceptions::authentication_error &e) {
        ok = false;
        d->status(QStringLiteral("[AUTHENTICATIONFAILED] ") + fromStd(e.response()),
            MailServiceAction::Status::ErrLoginFailed);
    } catch (const vmime::exceptions::command_error &e) {
        // The server's own answer says why (a refused recipient, a full
        // mailbox).
        ok = false;
        qCDebug(lcMail) << "request" << op << "failed:" << e.what() << e.response().c_str();
        d->status(m_cancelled ? tr("Cancelled")
                              : fromStd(e.what()) + QLatin1Char('\n') + fromStd(e.response()).trimmed(),
            m_cancelled ? MailServiceAction::Status::ErrCancel
                        : MailServiceAction::Status::ErrFrameworkFault);
    } catch (const vmime::exception &e) {
        ok = false;
        qCDebug(lcMail) << "request" << op << "failed:" << e.what();
        // A refused answer is told as such, whatever VMime made of the
        // connection it dropped.
        d->status(m_cancelled                  ? tr("Cancelled")
                : !d->answers->refusal.empty() ? fromStd(d->answers->refusal)
                : d->connected && connectionLost(e, d->answers->lost)
                ? tr("The connection to the mail server was lost")
                : fromStd(e.what()),
            m_cancelled ? MailServiceAction::Status::ErrCancel
                        : MailServiceAction::Status::ErrFrameworkFault);
    } catch (const std::exception &e) {
        ok = false;
        d->status(
            d->answers->refusal.empty() ? QString::fromLocal8Bit(e.what()) : fromStd(d->answers->refusal),
            MailServiceAction::Status::ErrFrameworkFault);
    } catch (...) {
        ok = false;
        d->status(tr("The request failed"), MailServiceAction::Status::ErrFrameworkFault);
    }
    // The request's stores are gone: its folders may go now.
    d->openedFolders.clear();
    // Cleared before finished() is emitted, so that a late cancel for this request no longer
    // matches.
    m_runningClient = 0;
    m_runningAction = 0;
    emit finished(client, action, ok);
}
