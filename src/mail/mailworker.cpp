#include "mail/mailworker.h"

#include "mail/logging.h"
#include "mail/mailcertificate.h"
#include "mail/mailcertificateverifier.h"
#include "mail/mailmime.h"
#include "mail/mailmime_p.h"
#include "mail/mailserviceaction.h"
#include "mail/mailstore.h"

#include <vmime/net/imap/IMAPCommand.hpp>
#include <vmime/net/imap/IMAPConnection.hpp>
#include <vmime/net/imap/IMAPFolder.hpp>
#include <vmime/net/imap/IMAPParser.hpp>
#include <vmime/net/imap/IMAPStore.hpp>
#include <vmime/net/imap/IMAPUtils.hpp>
#include <vmime/security/sasl/defaultSASLAuthenticator.hpp>

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <exception>
#include <memory>

using namespace MailMimePrivate;

// Enough of the start of a message (or of a message sent as a part) to hold
// its header.
static const size_t headBytes = 64 * 1024;
namespace net = vmime::net;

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

struct LoginFailed
{
    QString text;
};

struct RequestFailed
{
    QString text;
};

// A server whose certificate was refused: nothing was sent to it.
struct CertificateRefused
{
    QString service; // of the account: whose settings may trust it
    QString server; // "host:port"
    QString problem;
    QByteArray fingerprint;
};

MailMessageIdList idsOf(const QVariantList &values)
{
    MailMessageIdList ids;
    for (const QVariant &v : values)
        ids.append(MailMessageId(v.toULongLong()));
    return ids;
}

QString pathText(const net::folder::path &path)
{
    QStringList parts;
    for (size_t i = 0; i < path.getSize(); ++i)
        parts.append(text(vmime::text(path.getComponentAt(i))));
    return parts.join(QLatin1Char('/'));
}

net::folder::path toPath(const QString &text)
{
    net::folder::path path;
    for (const QString &c : text.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        path.appendComponent(vmime::word(toStd(c), vmime::charset(vmime::charsets::UTF_8)));
    return path;
}

quint64 statusFromFlags(int flags)
{
    quint64 s = 0;
    if (flags & net::message::FLAG_SEEN)
        s |= MailMessage::Read;
    if (flags & net::message::FLAG_REPLIED)
        s |= MailMessage::Replied;
    if (flags & net::message::FLAG_MARKED)
        s |= MailMessage::Important;
    if (flags & net::message::FLAG_PASSED)
        s |= MailMessage::Forwarded;
    if (flags & net::message::FLAG_DRAFT)
        s |= MailMessage::Draft;
    return s;
}

// The standard folder a special-use folder serves; false for none.
QPair<bool, MailAccount::StandardFolder> standardFolderOf(int specialUse)
{
    switch (specialUse) {
    case net::folderAttributes::SPECIALUSE_SENT:
        return { true, MailAccount::SentFolder };
    case net::folderAttributes::SPECIALUSE_DRAFTS:
        return { true, MailAccount::DraftsFolder };
    case net::folderAttributes::SPECIALUSE_TRASH:
        return { true, MailAccount::TrashFolder };
    case net::folderAttributes::SPECIALUSE_JUNK:
        return { true, MailAccount::JunkFolder };
    default:
        return { false, MailAccount::SentFolder };
    }
}

const quint64 kServerFlags = MailMessage::Read | MailMessage::Replied | MailMessage::Important
    | MailMessage::Forwarded | MailMessage::Draft;

QStringList imapFlags(quint64 mask)
{
    QStringList flags;
    if (mask & MailMessage::Read)
        flags << QStringLiteral("\\Seen");
    if (mask & MailMessage::Important)
        flags << QStringLiteral("\\Flagged");
    if (mask & (MailMessage::Replied | MailMessage::RepliedAll))
        flags << QStringLiteral("\\Answered");
    if (mask & MailMessage::Forwarded)
        flags << QStringLiteral("$Forwarded");
    if (mask & MailMessage::Draft)
        flags << QStringLiteral("\\Draft");
    return flags;
}

QByteArray decodePart(const std::string &encoded, const vmime::header &header)
{
    vmime::encoding enc(vmime::encodingTypes::SEVEN_BIT);
    if (auto f = header.findField(vmime::fields::CONTENT_TRANSFER_ENCODING)) {
        if (auto e = vmime::dynamicCast<const vmime::encoding>(f->getValue()))
            enc = *e;
    }
    std::string out;
    vmime::utility::outputStreamStringAdapter os(out);
    try {
        vmime::stringContentHandler handler(encoded, enc);
        handler.extract(os);
    } catch (const vmime::exception &) {
        out = encoded;
    }
    os.flush();
    return QByteArray::fromStdString(out);
}

} // namespace

class MailWorker::Private
{
public:
    MailWorker *q = nullptr;
    quint64 client = 0;
    quint64 action = 0;
    QVariantMap request;
    MailStore *store = nullptr;
    MailAccount account;
    MailAccountConfiguration config;
    std::atomic<bool> *cancelled = nullptr;

    QVariantMap statusReport(const QString &text, int code, quint64 folder = 0, quint64 message = 0) const
    {
        return { { QStringLiteral("text"), text }, { QStringLiteral("code"), code },
            { QStringLiteral("account"), account.id().toULongLong() }, { QStringLiteral("folder"), folder },
            { QStringLiteral("message"), message } };
    }
    void status(const QString &text, int code = 0, quint64 folder = 0, quint64 message = 0)
    {
        emit q->status(client, action, statusReport(text, code, folder, message));
    }
    // The report of a refused certificate carries what the client needs to
    // show it and to trust it on purpose.
    void certificateStatus(const CertificateRefused &refused)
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
    void progress(uint value, uint total) { emit q->progress(client, action, value, total); }
    void checkCancel()
    {
        if (*cancelled)
            throw RequestFailed { QObject::tr("Cancelled") };
    }

    QString incomingService() const
    {
        const QStringList services = config.services();
        return services.contains(QStringLiteral("imap4")) ? QStringLiteral("imap4") : QStringLiteral("pop3");
    }
    bool isImap() const { return incomingService() == QLatin1String("imap4"); }
    qint64 maxBytes() const
    {
        const qint64 kb
            = config.serviceConfiguration(incomingService()).value(QStringLiteral("maxSize")).toLongLong();
        return kb > 0 ? kb * 1024 : qint64(5000) * 1024;
    }

    void secure(const vmime::shared_ptr<net::service> &service,
        const MailAccountConfiguration::ServiceConfiguration &sc, const vmime::utility::url &url)
    {
        // The system's authorities, those of the settings and the account's
        // own file; besides them only the one certificate that the user
        // trusted by its fingerprint.
        QStringList files;
        for (const QString &f :
            request.value(QStringLiteral("ca")).toString().split(QLatin1Char(';'), Qt::SkipEmptyParts))
            files.append(f.trimmed());
        const QString own = sc.value(MailCertificate::caFileKey()).trimmed();
        if (!own.isEmpty())
            files.append(own);
        service->setCertificateVerifier(vmime::make_shared<MailCertificateVerifier>(
            files, MailCertificate::parseFingerprint(sc.value(MailCertificate::trustedKey()))));
        certificateService = sc.service();
        certificateServer = QStringLiteral("%1:%2").arg(fromStd(url.getHost())).arg(url.getPort());
        service->setTimeoutHandlerFactory(vmime::make_shared<CancelTimeoutFactory>(cancelled));
        const QString encryption = sc.value(QStringLiteral("encryption"));
        const bool starttls = encryption == QLatin1String("2");
        service->setProperty("connection.tls", starttls);
        service->setProperty("connection.tls.required", starttls);
    }

    void authenticate(const vmime::shared_ptr<net::service> &service, const QString &method,
        const QString &user, const QString &password, bool outgoing)
    {
        service->setProperty("auth.username", toStd(user));
        service->setProperty("auth.password", toStd(password));
        if (outgoing)
            service->setProperty("options.need-authentication", method != QLatin1String("0"));
        const bool sasl
            = method == QLatin1String("1") || method == QLatin1String("2") || method == QLatin1String("3");
        service->setProperty("options.sasl", sasl);
        service->setProperty("options.sasl.fallback", false);
        if (sasl) {
            const char *names[] = { "", "LOGIN", "PLAIN", "CRAM-MD5" };
            service->setAuthenticator(vmime::make_shared<OneMechanismAuthenticator>(names[method.toInt()]));
        } else {
            service->setAuthenticator(vmime::make_shared<vmime::security::defaultAuthenticator>());
        }
    }

    vmime::shared_ptr<net::session> session = net::session::create();

    vmime::shared_ptr<net::store> openStore()
    {
        const QString service = incomingService();
        const auto sc = config.serviceConfiguration(service);
        const QString encryption = sc.value(QStringLiteral("encryption"));
        if (encryption != QLatin1String("1") && encryption != QLatin1String("2"))
            throw RequestFailed { QObject::tr(
                "The mail account must use SSL or TLS; plain connections are not made") };
        const bool imap = service == QLatin1String("imap4");
        const std::string protocol = imap ? (encryption == QLatin1String("1") ? "imaps" : "imap")
                                          : (encryption == QLatin1String("1") ? "pop3s" : "pop3");
        int port = sc.value(QStringLiteral("port")).toInt();
        if (port <= 0)
            port = imap ? (encryption == QLatin1String("1") ? 993 : 143)
                        : (encryption == QLatin1String("1") ? 995 : 110);
        vmime::utility::url url(protocol, toStd(sc.value(QStringLiteral("server"))), port);
        auto st = session->getStore(url);
        secure(st, sc, url);
        authenticate(st, sc.value(QStringLiteral("authentication"), QStringLiteral("0")),
            sc.value(QStringLiteral("username")),
            MailStore::readPassword(account.id(), QStringLiteral("incoming")), false);
        connectService(st);
        return st;
    }

    vmime::shared_ptr<net::transport> openTransport()
    {
        const auto sc = config.serviceConfiguration(QStringLiteral("smtp"));
        const QString encryption = sc.value(QStringLiteral("encryption"));
        if (encryption != QLatin1String("1") && encryption != QLatin1String("2"))
            throw RequestFailed { QObject::tr(
                "The mail account must use SSL or TLS; plain connections are not made") };
        int port = sc.value(QStringLiteral("port")).toInt();
        if (port <= 0)
            port = encryption == QLatin1String("1") ? 465 : 587;
        vmime::utility::url url(encryption == QLatin1String("1") ? "smtps" : "smtp",
            toStd(sc.value(QStringLiteral("server"))), port);
        auto tr = session->getTransport(url);
        secure(tr, sc, url);
        authenticate(tr, sc.value(QStringLiteral("authentication"), QStringLiteral("0")),
            sc.value(QStringLiteral("smtpusername")),
            MailStore::readPassword(account.id(), QStringLiteral("outgoing")), true);
        connectService(tr);
        return tr;
    }

    void connectService(const vmime::shared_ptr<net::service> &service)
    {
        try {
            service->connect();
        } catch (const vmime::exceptions::authentication_error &e) {
            throw LoginFailed { fromStd(e.response()) };
        } catch (const vmime::exception &) {
            auto verifier = vmime::dynamicCast<MailCertificateVerifier>(service->getCertificateVerifier());
            const MailCertificateVerifier::Failure failure
                = verifier ? verifier->failure() : MailCertificateVerifier::Failure();
            if (!failure.problem.isEmpty())
                throw CertificateRefused { certificateService, certificateServer, failure.problem,
                    failure.fingerprint };
            throw;
        }
    }
    // The service being connected, for the report of a refused certificate.
    QString certificateService;
    QString certificateServer;

    // Raw IMAP commands on the store's own connection (flags, moves,
    // deletions by uid); true when the server answered OK.
    bool imapCommand(const vmime::shared_ptr<net::store> &st, const std::string &command)
    {
        auto imap = vmime::dynamicCast<net::imap::IMAPStore>(st);
        auto conn = imap->getConnection();
        conn->sendCommand(net::imap::IMAPCommand::createCommand(command));
        std::unique_ptr<net::imap::IMAPParser::response> resp(conn->readResponse());
        return resp && !resp->isBad() && resp->response_done()->response_tagged()
            && resp->response_done()->response_tagged()->resp_cond_state()->status()
            == net::imap::IMAPParser::resp_cond_state::OK;
    }

    // One section of a message in mailbox as the server holds it
    // ("2.HEADER", "TEXT"), fetched on the store's own connection without
    // marking the message read: VMime fetches no message sent as a part,
    // and gives the text of a message of one part with its header.
    std::string imapSection(const vmime::shared_ptr<net::store> &st, const std::string &mailbox,
        const std::string &uid, const std::string &section)
    {
        const QString failed = QObject::tr("The server did not send part %1 of a message").arg(fromStd(section));
        if (!imapCommand(st, "EXAMINE " + mailbox))
            throw RequestFailed { failed };
        auto conn = vmime::dynamicCast<net::imap::IMAPStore>(st)->getConnection();
        conn->sendCommand(net::imap::IMAPCommand::createCommand("UID FETCH " + uid + " (BODY.PEEK[" + section + "])"));
        std::unique_ptr<net::imap::IMAPParser::response> resp(conn->readResponse());
        if (!resp || resp->isBad() || !resp->response_done()->response_tagged()
            || resp->response_done()->response_tagged()->resp_cond_state()->status()
                != net::imap::IMAPParser::resp_cond_state::OK)
            throw RequestFailed { failed };
        for (const auto *data : resp->continue_req_or_response_data()) {
            const auto *response = data->response_data();
            if (!response || !response->message_data() || !response->message_data()->msg_att())
                continue;
            for (const auto *item : response->message_data()->msg_att()->items()) {
                if (item->type() == net::imap::IMAPParser::msg_att_item::BODY_SECTION && item->nstring())
                    return item->nstring()->value();
            }
        }
        return std::string();
    }

    std::string mailboxName(const vmime::shared_ptr<net::store> &st, const QString &path)
    {
        auto imap = vmime::dynamicCast<net::imap::IMAPStore>(st);
        const char sep = imap->getConnection()->hierarchySeparator();
        return net::imap::IMAPUtils::quoteString(net::imap::IMAPUtils::pathToString(sep, toPath(path)));
    }

    // ---- operations

    void synchronize();
    void syncFolders(const vmime::shared_ptr<net::store> &st);
    void syncFolder(const vmime::shared_ptr<net::store> &st, MailFolder folder, int minimum);
    MailFolder pop3Inbox();
    void addFetched(const vmime::shared_ptr<net::store> &st, const vmime::shared_ptr<net::message> &msg,
        const MailFolder &folder,
        QHash<QByteArray, MailMessageId> &waiting);
    void walkStructure(const vmime::shared_ptr<net::store> &st, const MailFolder &folder,
        const vmime::shared_ptr<net::message> &msg,
        const vmime::shared_ptr<net::messagePart> &part, const QString &path,
        const QList<QByteArray> &containers, QList<MailMessagePart> &parts, QSet<QByteArray> &bodyTexts);
    void retrieveMessageList();
    void retrieveMessages();
    void retrieveMessagePart();
    void exportUpdates();
    void createFolder();
    void deleteFolder();
    void renameFolder();
    void appendMessages();
    void appendTo(const vmime::shared_ptr<net::store> &st, const MailFolder &f, const MailMessageIdList &ids);
    void transmitMessages();
    // Appends sent messages to the account's Sent folder on the server;
    // what went wrong, or nothing.
    QString storeSentCopies(const MailMessageIdList &ids);
    vmime::shared_ptr<net::message> findByUid(const vmime::shared_ptr<net::folder> &vf, const QString &uid);
    // A write of the store that failed ends the request, told as its
    // failure: what the server holds and the store did not take is never
    // taken for kept.
    static void kept(bool written);
};

void MailWorker::Private::kept(bool written)
{
    if (!written)
        throw RequestFailed { QObject::tr("The mail store on this computer refused a change; the rest "
                                          "was not done") };
}

void MailWorker::Private::addFetched(const vmime::shared_ptr<net::store> &st,
    const vmime::shared_ptr<net::message> &msg, const MailFolder &folder,
    QHash<QByteArray, MailMessageId> &waiting)
{
    MailMessage m;
    const qint64 size = qint64(msg->getSize());
    // POP3 knows no structure: its messages come whole.
    if (size <= maxBytes() || !isImap()) {
        std::string raw;
        vmime::utility::outputStreamStringAdapter os(raw);
        msg->extract(os);
        os.flush();
        MailMime::parse(QByteArray::fromStdString(raw), m);
    } else {
        // The header as the server holds it, from the first bytes of the
        // message: VMime's own reading adds a host to a bare name.
        std::string head;
        vmime::utility::outputStreamStringAdapter os(head);
        msg->extract(os, nullptr, 0, headBytes, true);
        os.flush();
        MailMime::parseHeader(QByteArray::fromStdString(head), m);
        QList<MailMessagePart> parts;
        QSet<QByteArray> bodyTexts;
        auto structure = msg->getStructure();
        if (structure && structure->getPartCount() > 0)
            walkStructure(st, folder, msg, structure->getPartAt(0), QString(), {}, parts, bodyTexts);
        m.setParts(parts);
        listUnshownParts(m);
    }
    m.setServerUid(QString::fromStdString(msg->getUID()));
    m.setParentFolderId(folder.id());
    m.setParentAccountId(account.id());
    m.setSize(size);
    const quint64 flags = isImap() ? statusFromFlags(msg->getFlags()) : 0;
    m.setStatus(MailMessage::Incoming | flags
        | ((flags & MailMessage::Read) ? quint64(0) : quint64(MailMessage::New)));

    // A message moved here by this program waits under its Message-Id for
    // its new uid.
    const MailMessageId known = waiting.take(m.messageIdHeader());
    if (known.isValid() && !m.messageIdHeader().isEmpty()) {
        MailMessage local = store->messageMetaData(known);
        local.setServerUid(m.serverUid());
        MailMessage full = store->message(known);
        full.setServerUid(m.serverUid());
        kept(store->updateMessage(&full));
        return;
    }
    kept(store->addMessage(&m));
}

void MailWorker::Private::walkStructure(const vmime::shared_ptr<net::store> &st, const MailFolder &folder,
    const vmime::shared_ptr<net::message> &msg,
    const vmime::shared_ptr<net::messagePart> &part, const QString &path, const QList<QByteArray> &containers,
    QList<MailMessagePart> &parts, QSet<QByteArray> &bodyTexts)
{
    if (part->getType().getType() == vmime::mediaTypes::MULTIPART && part->getStructure()
        && part->getStructure()->getPartCount() > 0) {
        auto children = part->getStructure();
        const QList<QByteArray> inner
            = QList<QByteArray>(containers) << QByteArray::fromStdString(part->getType().getSubType()).toLower();
        for (size_t i = 0; i < children->getPartCount(); ++i) {
            const QString child
                = path.isEmpty() ? QString::number(i + 1) : path + QLatin1Char('.') + QString::number(i + 1);
            walkStructure(st, folder, msg, children->getPartAt(i), child, inner, parts, bodyTexts);
        }
        return;
    }
    MailMessagePart p;
    p.setLocation(MailPartLocation(MailMessageId(), path.isEmpty() ? QStringLiteral("1") : path));
    p.setContainers(containers);
    msg->fetchPartHeader(part);
    describePart(*part->getHeader(), part->getType(), p, bodyTexts);
    if (p.size() <= 0)
        p.setSize(qint64(part->getSize()));
    // A message sent as a part is named by its subject. Text shown in the
    // viewer comes at once where the server sends the part alone (else with
    // the whole message, on request); attachments on request.
    const std::string section = toStd(path.isEmpty() ? QStringLiteral("1") : path);
    try {
        if (p.contentType() == "message/rfc822" && p.filename().isEmpty())
            p.setFilename(embeddedMessageName(QByteArray::fromStdString(
                imapSection(st, mailboxName(st, folder.path()), msg->getUID(), section + ".HEADER"))));
        if (!p.isAttachment() && p.type() == "text" && qint64(part->getSize()) <= maxBytes()) {
            // The text of a message of one part is its TEXT; "1" would be
            // all of it for some servers.
            const std::string raw = imapSection(
                st, mailboxName(st, folder.path()), msg->getUID(), path.isEmpty() ? std::string("TEXT") : section);
            p.setBody(decodePart(raw, *part->getHeader()));
        }
    } catch (const RequestFailed &e) {
        qCDebug(lcMail) << "part" << path << "of" << fromStd(msg->getUID()) << ":" << e.text;
    }
    if (p.contentType() == "message/rfc822" && p.filename().isEmpty())
        p.setFilename(embeddedMessageName(QByteArray()));
    parts.append(p);
}

MailFolder MailWorker::Private::pop3Inbox()
{
    MailFolderId id = store->folderByPath(account.id(), QStringLiteral("INBOX"));
    MailFolder inbox = store->folder(id);
    if (!inbox.id().isValid()) {
        inbox.setPath(QStringLiteral("INBOX"));
        inbox.setDisplayName(QStringLiteral("INBOX"));
        inbox.setParentAccountId(account.id());
        inbox.setStatus(MailFolder::SynchronizationEnabled);
        kept(store->addFolder(&inbox));
    }
    return inbox;
}

void MailWorker::Private::syncFolders(const vmime::shared_ptr<net::store> &st)
{
    auto remote = st->getRootFolder()->getFolders(true);
    std::sort(remote.begin(), remote.end(),
        [](const auto &a, const auto &b) { return a->getFullPath().getSize() < b->getFullPath().getSize(); });
    QSet<QString> seen;
    // The server's special-use folders (RFC 6154), by the standard folder
    // each serves.
    QMap<MailAccount::StandardFolder, QString> specialUse;
    for (const auto &rf : remote) {
        const net::folder::path full = rf->getFullPath();
        const QString path = pathText(full);
        if (path.isEmpty())
            continue;
        seen.insert(path);
        const auto use = standardFolderOf(rf->getAttributes().getSpecialUse());
        if (use.first && !specialUse.contains(use.second))
            specialUse.insert(use.second, path);
        const QString parentPath = path.section(QLatin1Char('/'), 0, -2);
        const MailFolderId parent
            = parentPath.isEmpty() ? MailFolderId() : store->folderByPath(account.id(), parentPath);
        const bool noOpen = rf->getAttributes().getFlags() & net::folderAttributes::FLAG_NO_OPEN;
        MailFolder f = store->folder(store->folderByPath(account.id(), path));
        const bool inbox = path.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) == 0;
        if (!f.id().isValid()) {
            f.setPath(path);
            f.setDisplayName(text(vmime::text(full.getLastComponent())));
            f.setParentAccountId(account.id());
            f.setParentFolderId(parent);
            f.setStatus(MailFolder::SynchronizationEnabled | MailFolder::CanCreateChildren
                | (inbox ? quint64(0) : quint64(MailFolder::CanDelete | MailFolder::CanRename))
                | (noOpen ? quint64(MailFolder::NonSelectable) : quint64(0)));
            kept(store->addFolder(&f));
        } else if (f.parentFolderId() != parent) {
            f.setParentFolderId(parent);
            kept(store->updateFolder(&f));
        }
    }
    for (const MailFolderId &id : store->queryFolders(account.id())) {
        const MailFolder f = store->folder(id);
        if (!seen.contains(f.path()))
            kept(store->removeFolder(id));
    }
    MailAccount a = store->account(account.id());
    bool changed = false;
    if (!a.hasStatus(MailAccount::CanCreateFolders)) {
        a.setStatus(MailAccount::CanCreateFolders, true);
        changed = true;
    }
    // Once, at the first folder list: the standard folders the account
    // names none of are the server's special-use folders; without those,
    // sent mail goes to a folder named "Sent".
    if (!a.hasStatus(MailAccount::StandardFoldersFound)) {
        if (!specialUse.contains(MailAccount::SentFolder)) {
            for (const QString &path : qAsConst(seen)) {
                if (path.compare(QLatin1String("Sent"), Qt::CaseInsensitive) == 0)
                    specialUse.insert(MailAccount::SentFolder, path);
            }
        }
        for (auto it = specialUse.cbegin(); it != specialUse.cend(); ++it) {
            if (!a.standardFolder(it.key()).isValid())
                a.setStandardFolder(it.key(), store->folderByPath(account.id(), it.value()));
        }
        a.setStatus(MailAccount::StandardFoldersFound, true);
        changed = true;
    }
    if (changed) {
        if (!store->updateAccount(&a))
            throw RequestFailed {
                QObject::tr("The folders of account %1 could not be stored").arg(a.name())
            };
        account = a;
    }
}

void MailWorker::Private::syncFolder(const vmime::shared_ptr<net::store> &st, MailFolder folder, int minimum)
{
    checkCancel();
    auto vf = isImap() ? st->getFolder(toPath(folder.path())) : st->getDefaultFolder();
    vf->open(net::folder::MODE_READ_WRITE);
    if (auto imap = vmime::dynamicCast<net::imap::IMAPFolder>(vf)) {
        const quint32 validity = imap->getUIDValidity();
        if (folder.uidValidity() != 0 && folder.uidValidity() != validity)
            kept(store->removeMessages(
                MailMessageKey::parentFolderId(folder.id()), MailStore::NoRemovalRecord));
        folder.setUidValidity(validity);
    }
    const size_t count = vf->getMessageCount();
    std::vector<vmime::shared_ptr<net::message>> all;
    if (count > 0) {
        all = vf->getMessages(net::messageSet::byNumber(1, count));
        vf->fetchMessages(all,
            net::fetchAttributes((isImap() ? net::fetchAttributes::FLAGS : 0) | net::fetchAttributes::UID
                | net::fetchAttributes::SIZE));
    }
    const QHash<QString, MailMessageId> local = store->serverUids(folder.id());
    QSet<QString> onServer;
    for (const auto &m : all)
        onServer.insert(QString::fromStdString(m->getUID()));
    MailMessageIdList gone;
    for (auto it = local.begin(); it != local.end(); ++it) {
        if (!onServer.contains(it.key()))
            gone.append(it.value());
    }
    if (!gone.isEmpty())
        kept(store->removeMessages(MailMessageKey::id(gone), MailStore::NoRemovalRecord));
    // Flags changed elsewhere.
    if (isImap()) {
        MailMessageIdList changed;
        for (const auto &m : all) {
            const MailMessageId id = local.value(QString::fromStdString(m->getUID()));
            if (!id.isValid())
                continue;
            MailMessage meta = store->messageMetaData(id);
            const quint64 status = (meta.status() & ~kServerFlags) | statusFromFlags(m->getFlags());
            if (status != meta.status())
                changed.append(id);
            if (status != meta.status()) {
                MailMessage full = store->message(id);
                full.setStatus(status);
                kept(store->updateMessage(&full));
            }
        }
    }
    // The newest messages not yet in the store.
    std::vector<vmime::shared_ptr<net::message>> fresh;
    const size_t first = count > size_t(minimum) ? count - size_t(minimum) : 0;
    for (size_t i = first; i < all.size(); ++i) {
        if (!local.contains(QString::fromStdString(all[i]->getUID())))
            fresh.push_back(all[i]);
    }
    QHash<QByteArray, MailMessageId> waiting;
    for (const MailMessageId &id : store->queryMessages(MailMessageKey::parentFolderId(folder.id()))) {
        const MailMessage meta = store->messageMetaData(id);
        if (meta.serverUid().isEmpty() && !meta.messageIdHeader().isEmpty())
            waiting.insert(meta.messageIdHeader(), id);
    }
    if (!fresh.empty() && isImap()) {
        vf->fetchMessages(fresh,
            net::fetchAttributes(net::fetchAttributes::ENVELOPE | net::fetchAttributes::STRUCTURE
                | net::fetchAttributes::FULL_HEADER | net::fetchAttributes::SIZE | net::fetchAttributes::FLAGS
                | net::fetchAttributes::UID));
    }
    if (!fresh.empty()) {
        uint done = 0;
        progress(0, uint(fresh.size()));
        for (const auto &m : fresh) {
            checkCancel();
            addFetched(st, m, folder, waiting);
            progress(++done, uint(fresh.size()));
        }
    }
    const int stored = store->countMessages(MailMessageKey::parentFolderId(folder.id()));
    folder = store->folder(folder.id()).id().isValid() ? [&] {
        MailFolder current = store->folder(folder.id());
        current.setUidValidity(folder.uidValidity());
        return current;
    }()
                                                      : folder;
    folder.setServerCount(int(count));
    folder.setStatus(MailFolder::Synchronized, true);
    folder.setStatus(MailFolder::PartialContent, stored < int(count));
    kept(store->updateFolder(&folder));
    vf->close(false);
}

void MailWorker::Private::synchronize()
{
    const int minimum = request.value(QStringLiteral("minimum")).toInt();
    status(QObject::tr("Synchronizing account %1").arg(account.name()));
    auto st = openStore();
    if (isImap()) {
        syncFolders(st);
        for (const MailFolderId &id : store->queryFolders(account.id())) {
            const MailFolder f = store->folder(id);
            if (f.hasStatus(MailFolder::SynchronizationEnabled) && !f.hasStatus(MailFolder::NonSelectable))
                syncFolder(st, f, minimum);
        }
    } else {
        syncFolder(st, pop3Inbox(), minimum);
    }
    st->disconnect();
}

void MailWorker::Private::retrieveMessageList()
{
    const MailFolder f = store->folder(MailFolderId(request.value(QStringLiteral("folder")).toULongLong()));
    if (!f.id().isValid())
        throw RequestFailed { QObject::tr("The folder does not exist") };
    status(QObject::tr("Retrieving message list of %1").arg(f.displayName()));
    auto st = openStore();
    syncFolder(st, f, request.value(QStringLiteral("minimum")).toInt());
    st->disconnect();
}

vmime::shared_ptr<net::message> MailWorker::Private::findByUid(
    const vmime::shared_ptr<net::folder> &vf, const QString &uid)
{
    if (isImap()) {
        auto list = vf->getMessages(net::messageSet::byUID(toStd(uid)));
        if (list.empty())
            return nullptr;
        vf->fetchMessages(list,
            net::fetchAttributes(
                net::fetchAttributes::UID | net::fetchAttributes::SIZE | net::fetchAttributes::STRUCTURE));
        return list.front();
    }
    const size_t count = vf->getMessageCount();
    if (count == 0)
        return nullptr;
    auto all = vf->getMessages(net::messageSet::byNumber(1, count));
    vf->fetchMessages(all, net::fetchAttributes(net::fetchAttributes::UID | net::fetchAttributes::SIZE));
    for (const auto &m : all) {
        if (QString::fromStdString(m->getUID()) == uid)
            return m;
    }
    return nullptr;
}

void MailWorker::Private::retrieveMessages()
{
    status(QObject::tr("Retrieving messages"));
    auto st = openStore();
    const QVariantList ids = request.value(QStringLiteral("ids")).toList();
    uint done = 0;
    for (const QVariant &v : ids) {
        checkCancel();
        MailMessage local = store->message(MailMessageId(v.toULongLong()));
        if (!local.id().isValid() || local.serverUid().isEmpty())
            continue;
        const MailFolder f = store->folder(local.parentFolderId());
        auto vf = isImap() ? st->getFolder(toPath(f.path())) : st->getDefaultFolder();
        vf->open(net::folder::MODE_READ_WRITE);
        auto msg = findByUid(vf, local.serverUid());
        if (!msg) {
            vf->close(false);
            throw RequestFailed { QObject::tr("The message is no longer on the server") };
        }
        std::string raw;
        vmime::utility::outputStreamStringAdapter os(raw);
        msg->extract(os, nullptr, 0, size_t(-1), true);
        os.flush();
        MailMessage full;
        MailMime::parse(QByteArray::fromStdString(raw), full);
        full.setId(local.id());
        full.setParentAccountId(local.parentAccountId());
        full.setParentFolderId(local.parentFolderId());
        full.setServerUid(local.serverUid());
        full.setStatus(local.status());
        full.setSize(local.size());
        kept(store->updateMessage(&full));
        vf->close(false);
        progress(++done, uint(ids.size()));
    }
    st->disconnect();
}

void MailWorker::Private::retrieveMessagePart()
{
    const MailPartLocation location(request.value(QStringLiteral("location")).toString());
    MailMessage local = store->message(location.containingMessageId());
    if (!local.id().isValid() || !local.contains(location))
        throw RequestFailed { QObject::tr("The message part does not exist") };
    status(QObject::tr("Retrieving message part"));
    auto st = openStore();
    const MailFolder f = store->folder(local.parentFolderId());
    auto vf = isImap() ? st->getFolder(toPath(f.path())) : st->getDefaultFolder();
    vf->open(net::folder::MODE_READ_WRITE);
    auto msg = findByUid(vf, local.serverUid());
    if (!msg)
        throw RequestFailed { QObject::tr("The message is no longer on the server") };
    {
        // The whole message comes: VMime fetches no single parts here.
        std::string raw;
        vmime::utility::outputStreamStringAdapter os(raw);
        msg->extract(os);
        os.flush();
        MailMessage full;
        MailMime::parse(QByteArray::fromStdString(raw), full);
        local.setRawBytes(full.rawBytes());
        local.setParts(full.parts());
        local.setId(local.id());
    }
    kept(store->updateMessage(&local));
    vf->close(false);
    st->disconnect();
}

void MailWorker::Private::exportUpdates()
{
    const QList<MailStore::Change> changes = store->pendingChanges(account.id());
    if (changes.isEmpty())
        return;
    status(QObject::tr("Sending changes of account %1").arg(account.name()));
    auto st = openStore();
    QList<qint64> done;
    bool allOk = true;
    if (!isImap()) {
        const bool canDelete
            = config.serviceConfiguration(QStringLiteral("pop3")).value(QStringLiteral("canDelete"))
            == QLatin1String("1");
        QSet<QString> doomed;
        for (const auto &c : changes) {
            if (c.kind == QLatin1String("delete") && canDelete)
                doomed.insert(c.serverUid);
            done.append(c.id);
        }
        if (!doomed.isEmpty()) {
            auto vf = st->getDefaultFolder();
            vf->open(net::folder::MODE_READ_WRITE);
            const size_t count = vf->getMessageCount();
            if (count > 0) {
                auto all = vf->getMessages(net::messageSet::byNumber(1, count));
                vf->fetchMessages(all, net::fetchAttributes(net::fetchAttributes::UID));
                std::vector<size_t> numbers;
                for (const auto &m : all) {
                    if (doomed.contains(QString::fromStdString(m->getUID())))
                        numbers.push_back(m->getNumber());
                }
                if (!numbers.empty())
                    vf->deleteMessages(net::messageSet::byNumber(numbers));
            }
            vf->close(true);
        }
        const bool recorded = store->clearChanges(done);
        st->disconnect();
        if (!recorded)
            throw RequestFailed { QObject::tr("The changes were sent, but not recorded as sent") };
        return;
    }
    auto imap = vmime::dynamicCast<net::imap::IMAPStore>(st);
    const bool canMove = imap->getConnection()->hasCapability("MOVE");
    const bool uidPlus = imap->getConnection()->hasCapability("UIDPLUS");
    QString selected;
    bool expunge = false;
    for (const auto &c : changes) {
        checkCancel();
        if (c.folderPath != selected) {
            if (expunge && !uidPlus)
                imapCommand(st, "EXPUNGE");
            expunge = false;
            if (!imapCommand(st, "SELECT " + mailboxName(st, c.folderPath))) {
                allOk = false;
                done.append(c.id);
                selected.clear();
                continue;
            }
            selected = c.folderPath;
        }
        const std::string uid = toStd(c.serverUid);
        bool ok = true;
        if (c.kind == QLatin1String("flags")) {
            const QStringList add = imapFlags(c.setMask);
            const QStringList remove = imapFlags(c.unsetMask);
            if (!add.isEmpty())
                ok = imapCommand(
                    st, "UID STORE " + uid + " +FLAGS.SILENT (" + toStd(add.join(QLatin1Char(' '))) + ")");
            if (ok && !remove.isEmpty())
                ok = imapCommand(
                    st, "UID STORE " + uid + " -FLAGS.SILENT (" + toStd(remove.join(QLatin1Char(' '))) + ")");
        } else if (c.kind == QLatin1String("move")) {
            if (canMove) {
                ok = imapCommand(st, "UID MOVE " + uid + " " + mailboxName(st, c.targetPath));
            } else {
                ok = imapCommand(st, "UID COPY " + uid + " " + mailboxName(st, c.targetPath))
                    && imapCommand(st, "UID STORE " + uid + " +FLAGS.SILENT (\\Deleted)");
                if (ok && uidPlus)
                    ok = imapCommand(st, "UID EXPUNGE " + uid);
                expunge = true;
            }
        } else if (c.kind == QLatin1String("copy")) {
            ok = imapCommand(st, "UID COPY " + uid + " " + mailboxName(st, c.targetPath));
        } else if (c.kind == QLatin1String("delete")) {
            ok = imapCommand(st, "UID STORE " + uid + " +FLAGS.SILENT (\\Deleted)");
            if (ok && uidPlus)
                ok = imapCommand(st, "UID EXPUNGE " + uid);
            expunge = true;
        }
        allOk = allOk && ok;
        done.append(c.id);
    }
    if (expunge && !uidPlus)
        imapCommand(st, "EXPUNGE");
    const bool recorded = store->clearChanges(done);
    // Moved and copied messages get their uids in the target folders.
    QSet<QString> targets;
    for (const auto &c : changes) {
        if (!c.targetPath.isEmpty())
            targets.insert(c.targetPath);
    }
    st->disconnect();
    if (!targets.isEmpty()) {
        auto again = openStore();
        for (const QString &t : targets) {
            const MailFolder f = store->folder(store->folderByPath(account.id(), t));
            if (f.id().isValid())
                syncFolder(again, f, qMax(20, store->countMessages(MailMessageKey::parentFolderId(f.id()))));
        }
        again->disconnect();
    }
    if (!recorded)
        throw RequestFailed { QObject::tr("The changes were sent, but not recorded as sent") };
    if (!allOk)
        throw RequestFailed { QObject::tr("The mail server refused some of the changes") };
}

void MailWorker::Private::createFolder()
{
    const MailFolder parent
        = store->folder(MailFolderId(request.value(QStringLiteral("folder")).toULongLong()));
    const QString name = request.value(QStringLiteral("name")).toString();
    const QString path = parent.id().isValid() ? parent.path() + QLatin1Char('/') + name : name;
    auto st = openStore();
    st->getFolder(toPath(path))->create(net::folderAttributes());
    syncFolders(st);
    st->disconnect();
}

void MailWorker::Private::deleteFolder()
{
    const MailFolder f = store->folder(MailFolderId(request.value(QStringLiteral("folder")).toULongLong()));
    if (!f.id().isValid())
        throw RequestFailed { QObject::tr("The folder does not exist") };
    auto st = openStore();
    st->getFolder(toPath(f.path()))->destroy();
    kept(store->removeFolder(f.id()));
    st->disconnect();
}

void MailWorker::Private::renameFolder()
{
    MailFolder f = store->folder(MailFolderId(request.value(QStringLiteral("folder")).toULongLong()));
    if (!f.id().isValid())
        throw RequestFailed { QObject::tr("The folder does not exist") };
    const QString name = request.value(QStringLiteral("name")).toString();
    const QString parentPath = f.path().section(QLatin1Char('/'), 0, -2);
    const QString path = parentPath.isEmpty() ? name : parentPath + QLatin1Char('/') + name;
    auto st = openStore();
    st->getFolder(toPath(f.path()))->rename(toPath(path));
    const QString oldPath = f.path();
    for (const MailFolderId &id : store->descendantFolders(f.id())) {
        MailFolder child = store->folder(id);
        child.setPath(path + child.path().mid(oldPath.size()));
        kept(store->updateFolder(&child));
    }
    f.setPath(path);
    f.setDisplayName(name);
    kept(store->updateFolder(&f));
    st->disconnect();
}

void MailWorker::Private::appendMessages()
{
    const MailFolder f = store->folder(MailFolderId(request.value(QStringLiteral("folder")).toULongLong()));
    if (!f.id().isValid() || !isImap())
        throw RequestFailed { QObject::tr("The folder does not exist") };
    auto st = openStore();
    appendTo(st, f, idsOf(request.value(QStringLiteral("ids")).toList()));
    st->disconnect();
}

void MailWorker::Private::appendTo(
    const vmime::shared_ptr<net::store> &st, const MailFolder &f, const MailMessageIdList &ids)
{
    auto vf = st->getFolder(toPath(f.path()));
    vf->open(net::folder::MODE_READ_WRITE);
    for (const MailMessageId &id : ids) {
        MailMessage m = store->message(id);
        if (!m.id().isValid())
            continue;
        const std::string raw = m.toRfc2822().toStdString();
        vmime::utility::inputStreamStringAdapter in(raw);
        int flags = net::message::FLAG_SEEN;
        if (m.hasStatus(MailMessage::Draft))
            flags |= net::message::FLAG_DRAFT;
        vf->addMessage(in, raw.size(), flags);
        // The stored copy waits in the folder for its uid (next sync).
        if (m.parentFolderId() != f.id()) {
            m.setParentFolderId(f.id());
            m.setServerUid(QString());
            if (!store->updateMessage(&m))
                throw RequestFailed { QObject::tr("\"%1\" is in %2 on the server, but not here")
                                          .arg(m.subject(), f.displayName()) };
        }
    }
    vf->close(false);
    vf.reset();
    syncFolder(st, f, qMax(20, store->countMessages(MailMessageKey::parentFolderId(f.id()))));
}

void MailWorker::Private::transmitMessages()
{
    const MailMessageIdList outbox = store->queryMessages(
        MailMessageKey::parentAccountId(account.id()) & MailMessageKey::status(MailMessage::Outbox));
    // A message found marked as being sent went to the SMTP server before,
    // and its sending stopped before it was recorded: it may have arrived,
    // and is not sent again without the user's word.
    QStringList notRecorded;
    MailMessageIdList waiting;
    for (const MailMessageId &id : outbox) {
        const MailMessage m = store->messageMetaData(id);
        if (m.hasStatus(MailMessage::Sending))
            notRecorded.append(m.subject());
        else
            waiting.append(id);
    }
    MailMessageIdList sent;
    std::exception_ptr stopped;
    try {
        if (!waiting.isEmpty()) {
            status(QObject::tr("Sending messages of account %1").arg(account.name()));
            auto tr = openTransport();
            uint done = 0;
            for (const MailMessageId &id : waiting) {
                checkCancel();
                if (!store->beginSending(id))
                    throw RequestFailed { QObject::tr("The message could not be marked as being sent, so it "
                                                      "was not sent") };
                MailMessage m = store->message(id);
                // Gone from the outbox meanwhile.
                if (!m.hasStatus(MailMessage::Sending))
                    continue;
                const std::string raw = m.toRfc2822().toStdString();
                vmime::mailboxList recipients;
                QList<MailAddress> all = m.to() + m.cc() + m.bcc();
                for (const MailAddress &a : all)
                    recipients.appendMailbox(
                        vmime::make_shared<vmime::mailbox>(vmime::emailAddress(toStd(a.address()))));
                const MailAddress from = m.from().isNull() ? account.fromAddress() : m.from();
                vmime::utility::inputStreamStringAdapter in(raw);
                try {
                    tr->send(vmime::mailbox(vmime::emailAddress(toStd(from.address()))), recipients, in,
                        raw.size());
                } catch (const vmime::exceptions::command_error &) {
                    // The server refused it: nothing went, it waits again.
                    store->endSending(id, false);
                    throw;
                }
                // Any other failure above leaves the mark: the server may
                // have taken the message before the connection broke.
                if (store->endSending(id, true))
                    sent.append(id);
                else
                    notRecorded.append(m.subject());
                progress(++done, uint(waiting.size()));
            }
            tr->disconnect();
        }
    } catch (...) {
        stopped = std::current_exception();
    }
    // What went is kept in the Sent folder, also when the sending stopped
    // at a later message.
    const QString copies = sent.isEmpty() ? QString() : storeSentCopies(sent);
    if (stopped)
        std::rethrow_exception(stopped);
    QStringList problems;
    if (!notRecorded.isEmpty())
        problems.append(QObject::tr("Sent, but not recorded: %1. Not sent again without your word.")
                            .arg(notRecorded.join(QStringLiteral("; "))));
    if (!copies.isEmpty())
        problems.append(QObject::tr("Sent, but not stored in the Sent folder: %1").arg(copies));
    if (!problems.isEmpty())
        throw RequestFailed { problems.join(QLatin1Char('\n')) };
}

QString MailWorker::Private::storeSentCopies(const MailMessageIdList &ids)
{
    const MailAccount known = store->account(account.id());
    const bool found = known.hasStatus(MailAccount::StandardFoldersFound);
    if (!isImap() || (found && !known.standardFolder(MailAccount::SentFolder).isValid()))
        return QString();
    try {
        status(QObject::tr("Storing sent messages of account %1").arg(account.name()));
        auto st = openStore();
        // An account made since the last folder list finds its folders now.
        if (!found)
            syncFolders(st);
        const MailFolder sentFolder
            = store->folder(store->account(account.id()).standardFolder(MailAccount::SentFolder));
        if (sentFolder.id().isValid())
            appendTo(st, sentFolder, ids);
        st->disconnect();
        return QString();
    } catch (const LoginFailed &e) {
        return e.text;
    } catch (const RequestFailed &e) {
        return e.text;
    } catch (const vmime::exception &e) {
        return fromStd(e.what());
    }
}

MailWorker::MailWorker(const MailAccountId &account) : d(new Private), m_account(account)
{
    d->q = this;
    d->cancelled = &m_cancelled;
    MailMime::initialize();
}

MailWorker::~MailWorker()
{
    delete d;
}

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
    const QString op = request.value(QStringLiteral("op")).toString();
    bool ok = true;
    try {
        if (!d->account.id().isValid())
            throw RequestFailed { tr("The mail account does not exist") };
        if (op == QLatin1String("synchronize"))
            d->synchronize();
        else if (op == QLatin1String("retrieveMessageList"))
            d->retrieveMessageList();
        else if (op == QLatin1String("retrieveMessages"))
            d->retrieveMessages();
        else if (op == QLatin1String("retrieveMessagePart"))
            d->retrieveMessagePart();
        else if (op == QLatin1String("exportUpdates"))
            d->exportUpdates();
        else if (op == QLatin1String("createFolder"))
            d->createFolder();
        else if (op == QLatin1String("deleteFolder"))
            d->deleteFolder();
        else if (op == QLatin1String("renameFolder"))
            d->renameFolder();
        else if (op == QLatin1String("appendMessages"))
            d->appendMessages();
        else if (op == QLatin1String("transmitMessages"))
            d->transmitMessages();
        else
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
        d->status(m_cancelled ? tr("Cancelled") : fromStd(e.what()) + QLatin1Char('\n') + fromStd(e.response()).trimmed(),
            m_cancelled ? MailServiceAction::Status::ErrCancel
                        : MailServiceAction::Status::ErrFrameworkFault);
    } catch (const vmime::exception &e) {
        ok = false;
        qCDebug(lcMail) << "request" << op << "failed:" << e.what();
        d->status(m_cancelled ? tr("Cancelled") : fromStd(e.what()),
            m_cancelled ? MailServiceAction::Status::ErrCancel
                        : MailServiceAction::Status::ErrFrameworkFault);
    } catch (const std::exception &e) {
        ok = false;
        d->status(QString::fromLocal8Bit(e.what()), MailServiceAction::Status::ErrFrameworkFault);
    }
    m_runningClient = 0;
    m_runningAction = 0;
    emit finished(client, action, ok);
}
