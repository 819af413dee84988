#ifndef ORVI_TESTS_MAILSERVERS_H
#define ORVI_TESTS_MAILSERVERS_H

#include "mail/mailids.h"
#include "mail/mailmessage.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QProcess;
class QTemporaryDir;

// Mail servers for the tests, started once per test program: Dovecot (IMAP
// and POP3, STARTTLS and implicit TLS, on free loopback ports, with a
// throw-away configuration, maildir and certificate authority) and an SMTP
// receiver that keeps messages and envelopes. The message server of the
// program runs for the whole test program as well.
class MailServers
{
public:
    static MailServers *instance();
    // Starts everything once; false (with the reason in error()) when
    // a server could not start.
    bool start();
    void stop();
    // Kills the message server at once, as a crash stops it, and starts a
    // new one; false when no new one serves.
    bool killMessageServer();
    // Kills the message server at once and starts none: the program's next
    // request must start one.
    void endMessageServer();
    // The process id of the message server the program started; 0 for none.
    qint64 messageServerPid() const;
    // The message server's memory in MB: now (VmRSS) or at its peak
    // (VmHWM) since resetMessageServerPeak() set its peak to now; 0 without
    // a message server.
    double messageServerMemoryMb(const QByteArray &field) const;
    void resetMessageServerPeak() const;
    // How the IMAP connections end.
    enum class Drop {
        // Dovecot's processes that hold them (and their TLS) are killed,
        // as a mail server that goes down: every connection drops at once.
        // Those that serve the mailboxes behind them see their connection
        // end and stop in order: one killed mid-fetch may leave its
        // mailbox locked, and the next SELECT then waited two minutes for
        // Dovecot to take the lock for stale.
        Killed,
        // Those that serve the mailboxes are told to stop, as a mail
        // server that shuts down: each says goodbye ("* BYE") and closes
        // its connection, TLS and all, in order.
        ShutDown,
    };
    // Ends every IMAP connection; Dovecot itself serves the next one. The
    // number of processes stopped.
    int dropImapConnections(Drop drop = Drop::Killed);
    QString error() const { return m_error; }

    static const char *user() { return "user"; }
    static QString password();

    int imapPort() const { return m_ports.value(0); }
    int imapsPort() const { return m_ports.value(1); }
    int pop3Port() const { return m_ports.value(2); }
    int pop3sPort() const { return m_ports.value(3); }
    int smtpPort() const { return m_ports.value(4); }
    // The authority of the servers' certificate, and another one.
    QString caFile() const;
    QString otherCaFile() const;

    // Empties the mailbox of every folder and removes the folders. The
    // folders "Gesendet", "Entwurf" and "Papierkorb" are the special-use
    // folders \Sent, \Drafts and \Trash once made.
    void resetMailbox();
    // Where a case of a mail test starts: the servers' authority trusted
    // ("mail/ca-certificates"), the mailbox reset and no account in the
    // store.
    void resetForCase();
    // The name of the special-use folder of a use ("\\Sent"); empty for
    // none.
    static QString specialUseFolder(const char *use);
    // Puts a message into a folder ("INBOX", "Projects", "Projects.Sub")
    // with maildir flags ("S" seen, "F" flagged, ...).
    void deliver(const QString &folder, const QByteArray &message, const QString &flags = QString());
    // Many messages at once, without flags.
    void deliver(const QString &folder, const QList<QByteArray> &messages);
    void createFolder(const QString &folder);
    // Takes every message out of a folder, as another program's expunge
    // does (the folder keeps counting its uids).
    void removeMessages(const QString &folder);
    // Removes a folder (not INBOX) with its messages.
    void removeFolder(const QString &folder);
    // The messages of a folder as Dovecot keeps them: their bytes and flags.
    struct Stored
    {
        QByteArray bytes;
        QString flags;
    };
    QList<Stored> stored(const QString &folder) const;
    // Dovecot's log (logins are named there).
    QString log() const;
    // Messages the SMTP receiver got, with their envelopes: the addresses
    // it read, and the envelope's commands as they came ("MAIL FROM:<a>",
    // "RCPT TO:<b>", ...).
    struct Received
    {
        QByteArray bytes;
        QString from;
        QStringList to;
        QStringList lines;
    };
    QList<Received> received() const;

    // An account of the store for the test user; "imap4" or "pop3",
    // encryption "0".."2", authentication "0".."3".
    MailAccountId addAccount(const QString &service, const QString &encryption,
        const QString &auth = QStringLiteral("0"), const QString &password = QString(),
        const QString &host = QStringLiteral("127.0.0.1"));
    // Removes every account of the store.
    static void clearStore();
    // Runs statements on the store's file (triggers that refuse a step, a
    // table of another version) as another program would; false when one
    // failed.
    static bool onStoreFile(const QStringList &statements);

    // A short message of account to send, to anna@x.org.
    static MailMessage outgoing(const MailAccountId &account);
    // A small message.
    static QByteArray message(const QString &subject, const QString &from = QStringLiteral("john@x.org"),
        const QByteArray &body = "Hello", int minutesAgo = 0);

private:
    QString maildir(const QString &folder) const;
    // A message written into a folder that exists.
    void put(const QString &folder, const QByteArray &message, const QString &flags);
    bool startDovecot();
    bool startSmtp();
    void stopServers();

    QTemporaryDir *m_dir = nullptr;
    QProcess *m_dovecot = nullptr;
    QProcess *m_smtp = nullptr;
    QList<int> m_ports;
    QString m_error;
    bool m_started = false;
    int m_delivered = 0;
};

#endif
