#ifndef ORVI_MAIL_MAILWORKER_P_H
#define ORVI_MAIL_MAILWORKER_P_H

// The private side of MailWorker, shared by its files; not for use outside
// src/mail. One file per job:
//   mailworker.cpp             the worker, its table of operations, reports
//   mailworker_connection.cpp  server settings, TLS, login, connecting
//   mailworker_sync.cpp        the incoming store, IMAP and POP3 alike
//                              through VMime: folder sync, message retrieval
//   mailworker_imap.cpp        IMAP only: folder list, message structure,
//                              changes sent back
//   mailworker_imapcommand.cpp raw IMAP commands on the store's connection
//   mailworker_pop3.cpp        POP3 only: the one inbox, deletions
//   mailworker_smtp.cpp        sending, and the copies in the Sent folder
//   mailworker_folders.cpp     folder administration and appending

#include "mail/mailaccount.h"
#include "mail/mailanswerbudget.h"
#include "mail/mailfolder.h"
#include "mail/mailmessage.h"
#include "mail/mailstore.h"
#include "mail/mailworker.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <string>
#include <vector>
#include <vmime/vmime.hpp>

namespace MailWorkerPrivate {

namespace net = vmime::net;

// How a server is reached, as the account's "encryption" setting stores it:
// "1" SSL (TLS from the first byte), "2" TLS (STARTTLS), anything else none.
enum class Encryption { None, Ssl, StartTls };

// How the login is made, as the "authentication" setting stores it: "0"
// none (for IMAP and POP3 their own login), "1" LOGIN, "2" PLAIN, "3"
// CRAM-MD5 by SASL. Unknown is any other text: no SASL, so IMAP and POP3
// log in as with "0", while SMTP is still asked to authenticate.
enum class Authentication { None, Login, Plain, CramMd5, Unknown };

// One server of an account, read once from its service configuration.
struct ServerSettings
{
    QString service; // "imap4", "pop3" or "smtp"
    QString host;
    int port = 0; // 0: the protocol's own
    Encryption encryption = Encryption::None;
    Authentication authentication = Authentication::None;
    QString user;
    QString caFile; // the account's own authorities
    QByteArray trusted; // fingerprint of the one certificate trusted on purpose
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

// What a mail server may send in answer to a command (mailanswerbudget.h),
// and the connection to drop when it sends more (mailworker_connection.cpp).
struct AnswerGuard
{
    MailAnswerBudget budget;
    // What was refused (UTF-8), once an answer was; the request says so.
    std::string refusal;
    // The socket of the connection, closed with the refusal.
    vmime::weak_ptr<net::socket> socket;
    // A socket of the connection failed under it (TLS above it tells VMime
    // of that only as a bare text), or the server ended the connection.
    bool lost = false;
    // Every socket of the request's connections (VMime opens one for the
    // store and one for each folder it opens): a connection lost closes
    // them all, so that VMime, letting go of the store, neither writes to
    // nor waits for a server that went away.
    std::vector<vmime::weak_ptr<net::socket>> sockets;
};

// A folder path of the store ("a/b") as VMime's, and back.
net::folder::path toPath(const QString &text);
QString pathText(const net::folder::path &path);

} // namespace MailWorkerPrivate

class MailWorker::Private
{
public:
    using Store = vmime::shared_ptr<MailWorkerPrivate::net::store>;
    using Folder = vmime::shared_ptr<MailWorkerPrivate::net::folder>;
    using Message = vmime::shared_ptr<MailWorkerPrivate::net::message>;

    MailWorker *q = nullptr;
    quint64 client = 0;
    quint64 action = 0;
    QVariantMap request;
    MailStore *store = nullptr;
    MailAccount account;
    MailAccountConfiguration config;
    std::atomic<bool> *cancelled = nullptr;
    std::shared_ptr<MailWorkerPrivate::AnswerGuard> answers;
    // A connection of this request reached the server: a socket that fails
    // from then on is a connection lost.
    bool connected = false;

    // The folders this request opened and did not close, kept until its
    // stores are gone: VMime's folder that dies open on a dropped
    // connection fails to close and stays listed in its store, which then
    // writes into it as it disconnects. A store that goes first tells its
    // live folders.
    std::vector<Folder> openedFolders;

    // Carries out the request's "op"; false for an operation it knows not.
    bool runOperation(const QString &op);

    // ---- reports (mailworker.cpp)
    QVariantMap statusReport(const QString &text, int code, quint64 folder = 0, quint64 message = 0) const;
    void status(const QString &text, int code = 0, quint64 folder = 0, quint64 message = 0);
    // The report of a refused certificate carries what the client needs to
    // show it and to trust it on purpose.
    void certificateStatus(const MailWorkerPrivate::CertificateRefused &refused);
    void progress(uint value, uint total);
    void checkCancel();
    // A write of the store that failed ends the request, told as its
    // failure: what the server holds and the store did not take is never
    // taken for kept.
    static void kept(bool written);

    QString incomingService() const;
    bool isImap() const;
    qint64 maxBytes() const;

    // ---- connection (mailworker_connection.cpp)
    vmime::shared_ptr<MailWorkerPrivate::net::session> session = MailWorkerPrivate::net::session::create();
    Store openStore();
    vmime::shared_ptr<MailWorkerPrivate::net::transport> openTransport();
    void secure(const vmime::shared_ptr<MailWorkerPrivate::net::service> &service,
        const MailWorkerPrivate::ServerSettings &server);
    void authenticate(const vmime::shared_ptr<MailWorkerPrivate::net::service> &service,
        const MailWorkerPrivate::ServerSettings &server, const QString &password, bool outgoing);
    // Sets up the service's certificate check, time-out and login, and
    // connects; a refused login or certificate is told as such.
    void connectService(const vmime::shared_ptr<MailWorkerPrivate::net::service> &service,
        const MailWorkerPrivate::ServerSettings &server, const vmime::utility::url &url, bool outgoing);

    // ---- raw IMAP (mailworker_imapcommand.cpp)
    // Raw IMAP commands on the store's own connection (flags, moves,
    // deletions by uid); true when the server answered OK.
    bool imapCommand(const Store &st, const std::string &command);
    // One section of a message in mailbox as the server holds it
    // ("2.HEADER", "TEXT"), fetched on the store's own connection without
    // marking the message read: VMime fetches no message sent as a part,
    // and gives the text of a message of one part with its header.
    std::string imapSection(
        const Store &st, const std::string &mailbox, const std::string &uid, const std::string &section);
    std::string mailboxName(const Store &st, const QString &path);

    // ---- operations
    // mailworker_sync.cpp
    void synchronize();
    void syncFolder(const Store &st, MailFolder folder, int minimum);
    void addFetched(const Store &st, const Message &msg, const MailFolder &folder,
        QHash<QByteArray, MailMessageId> &waiting);
    // A message above the download size: its header and the structure the
    // server gives, each part's text where it is small.
    MailMessage headAndStructure(const Store &st, const Message &msg, const MailFolder &folder);
    // The folder opened for reading and writing: POP3's one, or IMAP's by
    // its path.
    Folder openFolder(const Store &st, const MailFolder &folder);
    // Closes a folder that openFolder() or appendTo() opened.
    void closeFolder(const Folder &vf);
    Message findByUid(const Folder &vf, const QString &uid);
    void retrieveMessageList();
    void retrieveMessages();
    void retrieveMessagePart();
    void exportUpdates();
    // mailworker_imap.cpp
    void syncFolders(const Store &st);
    void walkStructure(const Store &st, const MailFolder &folder, const Message &msg,
        const vmime::shared_ptr<MailWorkerPrivate::net::messagePart> &part, const QString &path,
        const QList<QByteArray> &containers, QList<MailMessagePart> &parts, QSet<QByteArray> &bodyTexts);
    // The changes kept for the server, sent; their records are cleared.
    void exportImapChanges(const Store &st, const QList<MailStore::Change> &changes);
    // mailworker_pop3.cpp
    MailFolder pop3Inbox();
    void exportPop3Changes(const Store &st, const QList<MailStore::Change> &changes);
    // mailworker_folders.cpp
    void createFolder();
    void deleteFolder();
    void renameFolder();
    void appendMessages();
    void appendTo(const Store &st, const MailFolder &f, const MailMessageIdList &ids);
    // mailworker_smtp.cpp
    void transmitMessages();
    // Appends sent messages to the account's Sent folder on the server;
    // what went wrong, or nothing.
    QString storeSentCopies(const MailMessageIdList &ids);
};

#endif
