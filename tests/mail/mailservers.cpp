/*
 * Runs throw-away mail servers for the tests and gives them mail, accounts and ways to break
 * connections. start() has to succeed first: it makes the temporary folder that the mail methods
 * build their paths on, and the ports that addAccount() writes into accounts. Mail goes in as
 * maildir files written straight to disk, and results are read back the same way, from Dovecot's
 * maildirs and from the files the SMTP receiver leaves. The program's message server is a separate
 * process held in s_messageServer, which tests can kill and replace. stop() ends the processes
 * before it removes the folder.
 */
#include "mailservers.h"

#include "database/msettings.h"
#include "mail/mail_messageserver.h"
#include "mail/mailstore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

namespace {

// Dovecot's special-use folders, by name.
const struct
{
    const char *use;
    // Both Dovecot's configuration and specialUseFolder() read this table, so the server and the
    // tests agree on the names: "\\Sent" gives "Gesendet".
    const char *name;
} kSpecialUse[] = { { "\\Sent", "Gesendet" }, { "\\Drafts", "Entwurf" }, { "\\Trash", "Papierkorb" } };

// Free loopback ports, all held open until every one is chosen so that no
// two of them are the same.
QList<int> freePorts(int count)
{
    QList<QTcpServer *> servers;
    QList<int> ports;
    for (int i = 0; i < count; ++i) {
        auto *server = new QTcpServer;
        // Port 0 lets the system pick a free port, which serverPort() then reports.
        server->listen(QHostAddress::LocalHost, 0);
        servers.append(server);
        ports.append(server->serverPort());
    }
    qDeleteAll(servers);
    return ports;
}

// Servers start slowly on a loaded machine: wait on the clock, not on a
// number of attempts (a refused connection returns at once), and notice a
// server that exited instead of waiting for it.
bool waitForPort(int port, QProcess *process)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 90000) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (socket.waitForConnected(1000))
            return true;
        // The short wait is also the pause between two attempts when the connection is refused at
        // once. waitForFinished() returns false for a process that had already ended, hence the
        // look at its state as well.
        if (process->waitForFinished(50) || process->state() != QProcess::Running)
            return false;
    }
    return false;
}

bool run(const QString &program, const QStringList &args, const QString &dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // A program that cannot be started, or that runs longer than 30 seconds, counts as failed just
    // like one with a non-zero exit code.
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

uid_t mailUid()
{
    // Only root can give files to another account. A test run as root therefore uses the dovecot
    // account if there is one, and any other user keeps its own id, for which chown changes
    // nothing.
    if (struct passwd *pw = getpwnam("dovecot"))
        return geteuid() == 0 ? pw->pw_uid : geteuid();
    return geteuid();
}

gid_t mailGid()
{
    if (struct group *gr = getgrnam("dovecot"))
        return geteuid() == 0 ? gr->gr_gid : getegid();
    return getegid();
}

void chownTree(const QString &path)
{
    // When the folder itself cannot be handed over, its contents are left alone too.
    if (chown(QFile::encodeName(path).constData(), mailUid(), mailGid()) != 0)
        return;
    QDir dir(path);
    // Hidden entries are needed because maildir subfolders start with a dot, such as ".Projects".
    for (const QFileInfo &info : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (info.isDir())
            chownTree(info.filePath());
        else if (chown(QFile::encodeName(info.filePath()).constData(), mailUid(), mailGid()) != 0)
            continue;
    }
}

// Owned here and shared by start(), stop() and the methods that kill the message server; null
// before start() and after stop().
MAIL_messageserver *s_messageServer = nullptr;

void stopAll()
{
    MailServers::instance()->stop();
}

} // namespace

MailServers *MailServers::instance()
{
    static MailServers servers;
    return &servers;
}

QString MailServers::specialUseFolder(const char *use)
{
    for (const auto &folder : kSpecialUse) {
        if (qstrcmp(folder.use, use) == 0)
            return QLatin1String(folder.name);
    }
    return QString();
}

QString MailServers::password()
{
    // Holds characters outside ASCII on purpose of coverage beyond plain letters; startDovecot()
    // writes it to the password file as UTF-8, so both sides must use that encoding.
    return QString::fromUtf8("p\xc3\xa4sswort\xe2\x82\xac");
}

QString MailServers::caFile() const
{
    return m_dir->path() + QStringLiteral("/ca.crt");
}

QString MailServers::otherCaFile() const
{
    return m_dir->path() + QStringLiteral("/other.crt");
}

bool MailServers::start()
{
    if (m_started)
        return true;
    m_dir = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/orvi-mail-XXXXXX"));
    const QString dir = m_dir->path();
    // QTemporaryDir makes its folder accessible to the owner only. Dovecot's processes run under
    // other accounts when the test is root, and they have to pass through it to reach the
    // maildirs.
    QFile::setPermissions(dir,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    // A certificate authority, a server certificate for 127.0.0.1 only,
    // and an unrelated authority.
    QFile ext(dir + QStringLiteral("/ext.cnf"));
    ext.open(QIODevice::WriteOnly);
    ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    // Closing writes the buffered text to disk before openssl, a separate process, reads the file.
    ext.close();
    const QString openssl = QStringLiteral("openssl");
    // The order matters: the last command signs srv.csr with ca.key, so both must exist by then.
    // The first command that fails ends the chain.
    if (!run(openssl,
            { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.crt", "-days",
                "30", "-subj", "/CN=Orvi Test Mail CA" },
            dir)
        || !run(openssl,
            { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "other.key", "-out", "other.crt",
                "-days", "30", "-subj", "/CN=Orvi Other CA" },
            dir)
        || !run(openssl,
            { "req", "-newkey", "rsa:2048", "-nodes", "-keyout", "srv.key", "-out", "srv.csr", "-subj",
                "/CN=127.0.0.1" },
            dir)
        || !run(openssl,
            { "x509", "-req", "-in", "srv.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                "-out", "srv.crt", "-days", "30", "-extfile", "ext.cnf" },
            dir)) {
        m_error = QStringLiteral("openssl could not make the certificates");
        return false;
    }
    // Another program may take a chosen port before our server binds it:
    // start again on other ports when a server gives up.
    bool serversUp = false;
    for (int attempt = 0; attempt < 3 && !serversUp; ++attempt) {
        // Ends what the previous attempt left running, for instance a Dovecot whose SMTP receiver
        // found its port taken. On the first round there is nothing to stop.
        stopServers();
        m_ports = freePorts(5);
        serversUp = startDovecot() && startSmtp();
    }
    if (!serversUp)
        return false;

    // The program's message server, for the whole test program.
    MSettings::instance()->setValue(QStringLiteral("mail/messageserver"), QStringLiteral(ORVI_MESSAGESERVER));
    s_messageServer = new MAIL_messageserver;
    if (!s_messageServer->isMessageServerRunning()) {
        m_error = QStringLiteral("the message server did not start");
        return false;
    }
    // Runs when the application object is destroyed, so the servers and the folder go even if no
    // test calls stop(). Calling stop() earlier does no harm, as it leaves null pointers behind.
    qAddPostRoutine(stopAll);
    m_started = true;
    return true;
}

bool MailServers::startDovecot()
{
    const QString dir = m_dir->path();
    QDir().mkpath(dir + QStringLiteral("/run"));
    QDir().mkpath(dir + QStringLiteral("/state"));
    QDir().mkpath(dir + QStringLiteral("/mail/user"));
    // Dovecot opens the mailboxes under the uid and gid that the configuration names, so the tree
    // has to belong to them.
    chownTree(dir + QStringLiteral("/mail"));
    QFile users(dir + QStringLiteral("/users"));
    users.open(QIODevice::WriteOnly);
    users.write("user:{PLAIN}" + password().toUtf8() + "::::::\n");
    users.close();
    // Special-use folders (RFC 6154) under names no program guesses; each
    // is there once a test makes it.
    QString mailboxes;
    // For the first entry this gives a block "mailbox Gesendet" with "special_use = \Sent".
    for (const auto &folder : kSpecialUse)
        mailboxes += QStringLiteral("  mailbox %1 {\n    special_use = %2\n  }\n")
                         .arg(QLatin1String(folder.name), QLatin1String(folder.use));
    // Each arg() fills the lowest marker left: %1 is the folder, %2 and %3 are uid and gid, %4 to
    // %7 the ports in the order imap, imaps, pop3, pop3s. Seven calls use up exactly these; an
    // eighth would hit the "%08" in pop3_uidl_format, so a further value needs a token of its own
    // like @mailboxes@. "%u" is left for Dovecot, which puts the user's name there.
    const QString conf
        = QStringLiteral("base_dir = %1/run\n"
                         "state_dir = %1/state\n"
                         "log_path = %1/dovecot.log\n"
                         "protocols = imap pop3\n"
                         "listen = 127.0.0.1\n"
                         "ssl = yes\n"
                         "ssl_cert = <%1/srv.crt\n"
                         "ssl_key = <%1/srv.key\n"
                         "disable_plaintext_auth = yes\n"
                         "auth_mechanisms = plain login cram-md5\n"
                         "auth_failure_delay = 0\n"
                         "auth_verbose = yes\n"
                         "first_valid_uid = 1\n"
                         "mail_location = maildir:%1/mail/%u\n"
                         "default_internal_user = dovecot\n"
                         "default_login_user = dovenull\n"
                         "pop3_uidl_format = %08Xu%08Xv\n"
                         "namespace inbox {\n  inbox = yes\n@mailboxes@}\n"
                         "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN %1/users\n}\n"
                         "userdb {\n  driver = static\n  args = uid=%2 gid=%3 home=%1/mail/%u\n}\n"
                         "service imap-login {\n  inet_listener imap {\n    port = %4\n  }\n"
                         "  inet_listener imaps {\n    port = %5\n    ssl = yes\n  }\n}\n"
                         "service pop3-login {\n  inet_listener pop3 {\n    port = %6\n  }\n"
                         "  inet_listener pop3s {\n    port = %7\n    ssl = yes\n  }\n}\n"
                         "service anvil {\n  chroot =\n}\n"
                         "service stats {\n  chroot =\n}\n")
              .arg(dir)
              .arg(mailUid())
              .arg(mailGid())
              .arg(imapPort())
              .arg(imapsPort())
              .arg(pop3Port())
              .arg(pop3sPort())
              // Not by arg(): the format holds "%08X" for Dovecot.
              .replace(QStringLiteral("@mailboxes@"), mailboxes);
    QFile file(dir + QStringLiteral("/dovecot.conf"));
    file.open(QIODevice::WriteOnly);
    file.write(conf.toUtf8());
    file.close();
    m_dovecot = new QProcess;
    m_dovecot->setProcessChannelMode(QProcess::MergedChannels);
    // -F keeps Dovecot in the foreground, so the QProcess is the master process itself.
    // waitForPort() can then see it exit, and dropImapConnections() can find its children by its
    // process id.
    m_dovecot->start(
        QStringLiteral("dovecot"), { QStringLiteral("-F"), QStringLiteral("-c"), file.fileName() });
    if (!m_dovecot->waitForStarted(10000) || !waitForPort(imapPort(), m_dovecot)
        || !waitForPort(pop3Port(), m_dovecot)) {
        m_error = QStringLiteral("Dovecot did not start (exit code %1): ").arg(m_dovecot->exitCode())
            + QString::fromLocal8Bit(m_dovecot->readAll()) + log();
        return false;
    }
    return true;
}

bool MailServers::startSmtp()
{
    const QString dir = m_dir->path();
    QDir().mkpath(dir + QStringLiteral("/smtp"));
    m_smtp = new QProcess;
    // The receiver's error output appears among the test's own, since m_error carries no details
    // from it.
    m_smtp->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_smtp->start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral(ORVI_MAIL_TEST_DIR "/smtpreceiver.py"), dir + QStringLiteral("/smtp"),
            QString::number(smtpPort()), dir + QStringLiteral("/srv.crt"), dir + QStringLiteral("/srv.key"),
            QString::fromLatin1(user()), password() });
    if (!m_smtp->waitForStarted(10000) || !waitForPort(smtpPort(), m_smtp)) {
        m_error = QStringLiteral("The SMTP receiver did not start");
        return false;
    }
    return true;
}

void MailServers::stopServers()
{
    // Each server gets five seconds to end in order before it is killed. The pointers are cleared
    // afterwards, so a repeated call finds nothing to do.
    for (QProcess *p : { m_dovecot, m_smtp }) {
        if (!p)
            continue;
        p->closeWriteChannel();
        p->terminate();
        if (!p->waitForFinished(5000)) {
            p->kill();
            p->waitForFinished(1000);
        }
        delete p;
    }
    m_dovecot = nullptr;
    m_smtp = nullptr;
}

bool MailServers::killMessageServer()
{
    if (!s_messageServer || !s_messageServer->process())
        return false;
    // Killed before the object is deleted, so the process ends abruptly and not by way of the
    // object's destructor.
    endMessageServer();
    delete s_messageServer;
    s_messageServer = new MAIL_messageserver;
    return s_messageServer->isMessageServerRunning();
}

void MailServers::endMessageServer()
{
    if (!s_messageServer || !s_messageServer->process())
        return;
    QProcess *process = s_messageServer->process();
    process->kill();
    // Waiting makes QProcess notice the end, after which messageServerPid() returns 0. The
    // MAIL_messageserver object itself stays.
    process->waitForFinished(10000);
}

qint64 MailServers::messageServerPid() const
{
    QProcess *process = s_messageServer ? s_messageServer->process() : nullptr;
    return process && process->state() == QProcess::Running ? process->processId() : 0;
}

double MailServers::messageServerMemoryMb(const QByteArray &field) const
{
    QFile f(QStringLiteral("/proc/%1/status").arg(messageServerPid()));
    if (!messageServerPid() || !f.open(QIODevice::ReadOnly))
        return 0;
    // The colon keeps a field from matching a longer name. For "VmRSS" the line "VmRSS: 20480 kB"
    // leaves "20480 kB" after the cut, then "20480", and so 20 MB.
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

void MailServers::resetMessageServerPeak() const
{
    QFile f(QStringLiteral("/proc/%1/clear_refs").arg(messageServerPid()));
    // Linux resets a process's peak resident size when "5" is written here. To measure one
    // operation, call this first, run the operation, then read "VmHWM".
    if (messageServerPid() && f.open(QIODevice::WriteOnly))
        f.write("5");
}

int MailServers::dropImapConnections(Drop drop)
{
    if (!m_dovecot)
        return 0;
    const QByteArray master = QByteArray::number(m_dovecot->processId());
    int killed = 0;
    const QStringList pids
        = QDir(QStringLiteral("/proc")).entryList({ QStringLiteral("[0-9]*") }, QDir::Dirs);
    for (const QString &pid : pids) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        // A process may end between the listing and this read; it is then passed over.
        if (!status.open(QIODevice::ReadOnly))
            continue;
        QByteArray name;
        QByteArray parent;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Name:"))
                name = line.mid(5).trimmed();
            else if (line.startsWith("PPid:"))
                parent = line.mid(5).trimmed();
        }
        const bool serves = name == (drop == Drop::Killed ? "imap-login" : "imap");
        // The parent check confines this to the test's own Dovecot, should another one run on the
        // machine. The count is of signals that were sent, so a process may still be ending when
        // the method returns.
        if (parent == master && serves
            && ::kill(pid_t(pid.toLongLong()), drop == Drop::Killed ? SIGKILL : SIGTERM) == 0)
            ++killed;
    }
    return killed;
}

void MailServers::stop()
{
    delete s_messageServer;
    s_messageServer = nullptr;
    // The servers stop before the folder is deleted, because deleting m_dir removes their
    // maildirs, configuration and log from disk.
    stopServers();
    delete m_dir;
    m_dir = nullptr;
    m_started = false;
}

QString MailServers::maildir(const QString &folder) const
{
    const QString base = m_dir->path() + QStringLiteral("/mail/user");
    if (folder.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) == 0)
        return base;
    // Subfolders lie side by side in the maildir with a leading dot, and a dot also separates the
    // levels: "Projects.Sub" is "mail/user/.Projects.Sub". INBOX is the base folder itself.
    return base + QStringLiteral("/.") + folder;
}

void MailServers::resetMailbox()
{
    const QString base = m_dir->path() + QStringLiteral("/mail/user");
    QDir(base).removeRecursively();
    // The empty base is made again and handed over, as Dovecot could not write into one that
    // belongs to root.
    QDir().mkpath(base);
    chownTree(base);
    QFile::remove(m_dir->path() + QStringLiteral("/smtp"));
    // The receiver's files go as well, so received() starts from nothing in the next case.
    QDir smtp(m_dir->path() + QStringLiteral("/smtp"));
    for (const QString &f : smtp.entryList(QDir::Files))
        smtp.remove(f);
}

void MailServers::resetForCase()
{
    MSettings::instance()->setValue(QStringLiteral("mail/ca-certificates"), caFile());
    resetMailbox();
    clearStore();
}

void MailServers::removeMessages(const QString &folder)
{
    // Only the message files go. Dovecot's own files in the folder stay, and with them its record
    // of the uids it has given out.
    for (const char *sub : { "new", "cur" }) {
        QDir dir(maildir(folder) + QLatin1Char('/') + QLatin1String(sub));
        for (const QString &f : dir.entryList(QDir::Files))
            dir.remove(f);
    }
}

void MailServers::removeFolder(const QString &folder)
{
    // For INBOX this would be the base folder, which holds all the others.
    QDir(maildir(folder)).removeRecursively();
}

void MailServers::createFolder(const QString &folder)
{
    const QString path = maildir(folder);
    for (const char *sub : { "cur", "new", "tmp" })
        QDir().mkpath(path + QLatin1Char('/') + QLatin1String(sub));
    if (folder != QLatin1String("INBOX")) {
        // Dovecot reads the subscribed folders from this file, one name on each line.
        QFile subscriptions(m_dir->path() + QStringLiteral("/mail/user/subscriptions"));
        subscriptions.open(QIODevice::Append);
        subscriptions.write(folder.toUtf8() + '\n');
    }
    chownTree(m_dir->path() + QStringLiteral("/mail/user"));
}

void MailServers::deliver(const QString &folder, const QByteArray &message, const QString &flags)
{
    createFolder(folder);
    put(folder, message, flags);
}

void MailServers::deliver(const QString &folder, const QList<QByteArray> &messages)
{
    // Done once for the whole list, because it walks the complete mail tree to set the owner.
    createFolder(folder);
    for (const QByteArray &message : messages)
        put(folder, message, QString());
}

void MailServers::put(const QString &folder, const QByteArray &message, const QString &flags)
{
    // The counter keeps names apart within one second, and the process id between test programs.
    // The third message of process 42 with flag "S" ends in ".M3P42.orvi:2,S"; stored() reads the
    // flags from behind ":2,".
    const QString name = QStringLiteral("%1.M%2P%3.orvi:2,%4")
                             .arg(QDateTime::currentSecsSinceEpoch())
                             .arg(++m_delivered)
                             .arg(QCoreApplication::applicationPid())
                             .arg(flags);
    // Written to cur and not to new, since cur is where maildir names carry flags.
    const QString path = maildir(folder) + QStringLiteral("/cur/") + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(message);
    file.close();
    if (chown(QFile::encodeName(path).constData(), mailUid(), mailGid()) != 0)
        return;
}

QList<MailServers::Stored> MailServers::stored(const QString &folder) const
{
    QList<Stored> result;
    for (const char *sub : { "new", "cur" }) {
        QDir dir(maildir(folder) + QLatin1Char('/') + QLatin1String(sub));
        // The order is by file name within each subfolder, not by delivery: "M10" comes before
        // "M2" in the same second. Compare by content when more than a few messages are stored.
        for (const QFileInfo &info : dir.entryInfoList(QDir::Files, QDir::Name)) {
            QFile f(info.filePath());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            // A name without ":2,", as files in new usually have, gives empty flags.
            result.append({ f.readAll(), info.fileName().section(QStringLiteral(":2,"), 1) });
        }
    }
    return result;
}

QString MailServers::log() const
{
    QFile f(m_dir->path() + QStringLiteral("/dovecot.log"));
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

QList<MailServers::Received> MailServers::received() const
{
    QList<Received> result;
    QDir dir(m_dir->path() + QStringLiteral("/smtp"));
    QStringList names = dir.entryList({ QStringLiteral("*.eml") }, QDir::Files);
    // Sorted by number and not as text, so that "10.eml" follows "2.eml".
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return a.section(QLatin1Char('.'), 0, 0).toInt() < b.section(QLatin1Char('.'), 0, 0).toInt();
    });
    for (const QString &name : names) {
        QFile eml(dir.filePath(name));
        QFile env(dir.filePath(name.section(QLatin1Char('.'), 0, 0) + QStringLiteral(".json")));
        // A message counts only when its envelope is there too: "2.eml" belongs with "2.json".
        if (!eml.open(QIODevice::ReadOnly) || !env.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject o = QJsonDocument::fromJson(env.readAll()).object();
        Received r;
        r.bytes = eml.readAll();
        r.from = o.value(QStringLiteral("from")).toString();
        for (const QJsonValue &v : o.value(QStringLiteral("to")).toArray())
            r.to.append(v.toString());
        for (const QJsonValue &v : o.value(QStringLiteral("lines")).toArray())
            r.lines.append(v.toString());
        result.append(r);
    }
    return result;
}

MailAccountId MailServers::addAccount(const QString &service, const QString &encryption, const QString &auth,
    const QString &pass, const QString &host)
{
    MailAccount account;
    account.setName(QStringLiteral("Test %1").arg(service));
    account.setMessageType(MailAccount::Email);
    account.setFromAddress(MailAddress(QStringLiteral("Test User"), QStringLiteral("user@example.org")));
    for (auto flag : { MailAccount::Enabled, MailAccount::MessageSource, MailAccount::CanRetrieve,
             MailAccount::MessageSink, MailAccount::CanTransmit })
        account.setStatus(flag, true);
    MailAccountConfiguration config;
    auto &in = config.serviceConfiguration(service);
    const bool imap = service == QLatin1String("imap4");
    // Encryption "1" goes to the port that speaks TLS from the first byte; the other values go to
    // the plain port. So "pop3" with "1" gives pop3sPort(), and "imap4" with "2" gives imapPort().
    const int port = imap ? (encryption == QLatin1String("1") ? imapsPort() : imapPort())
                          : (encryption == QLatin1String("1") ? pop3sPort() : pop3Port());
    in.setValue(QStringLiteral("server"), host);
    in.setValue(QStringLiteral("port"), QString::number(port));
    in.setValue(QStringLiteral("encryption"), encryption);
    in.setValue(QStringLiteral("authentication"), auth);
    in.setValue(QStringLiteral("username"), QString::fromLatin1(user()));
    in.setValue(QStringLiteral("maxSize"), QStringLiteral("5000"));
    in.setValue(QStringLiteral("canDelete"), QStringLiteral("1"));
    auto &out = config.serviceConfiguration(QStringLiteral("smtp"));
    out.setValue(QStringLiteral("server"), QStringLiteral("127.0.0.1"));
    out.setValue(QStringLiteral("port"), QString::number(smtpPort()));
    out.setValue(QStringLiteral("encryption"), QStringLiteral("2"));
    out.setValue(QStringLiteral("authentication"), QStringLiteral("2"));
    out.setValue(QStringLiteral("smtpusername"), QString::fromLatin1(user()));
    MailStore::instance()->addAccount(&account, &config);
    // Filed under the account's id, so the account has to be in the store first. A null password
    // stands for the right one, while an empty string that is not null is stored as given. Only
    // the incoming side can be given a wrong password; sending always gets the right one.
    MailStore::writePassword(account.id(), QStringLiteral("incoming"), pass.isNull() ? password() : pass);
    MailStore::writePassword(account.id(), QStringLiteral("outgoing"), password());
    return account.id();
}

void MailServers::clearStore()
{
    MailStore *store = MailStore::instance();
    for (const MailAccountId &id : store->queryAccounts())
        store->removeAccount(id);
}

bool MailServers::onStoreFile(const QStringList &statements)
{
    bool ok = true;
    {
        // A named connection of its own keeps this apart from the connection the program uses. The
        // inner block ends the database and query objects before removeDatabase(), which Qt
        // requires for a connection to be removed properly.
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("test-side"));
        d.setDatabaseName(MailStore::storeFolder() + QStringLiteral("/mail.db"));
        ok = d.open();
        for (const QString &statement : statements) {
            QSqlQuery q(d);
            // After the first failure the remaining statements are skipped. Those that ran before
            // it stay in effect, as no transaction is opened here.
            if (ok && !q.exec(statement)) {
                qWarning() << statement << q.lastError().text();
                ok = false;
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("test-side"));
    return ok;
}

QByteArray MailServers::message(
    const QString &subject, const QString &from, const QByteArray &body, int minutesAgo)
{
    // Together with the process id, the serial gives each message its own Message-ID, so two with
    // the same subject and body remain distinct.
    static int serial = 0;
    // With minutesAgo 30 the date lies 1800 seconds back; a negative value gives a date in the
    // future.
    const QDateTime date = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
    return "From: " + from.toUtf8() + "\r\nTo: user@example.org\r\nSubject: " + subject.toUtf8()
        + "\r\nDate: " + date.toString(Qt::RFC2822Date).toLatin1() + "\r\nMessage-ID: <test"
        + QByteArray::number(++serial) + "." + QByteArray::number(QCoreApplication::applicationPid())
        + "@x.org>\r\nMIME-Version: 1.0\r\n" + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + body
        + "\r\n";
}

MailMessage MailServers::outgoing(const MailAccountId &account)
{
    // Only built here: it is neither stored nor sent until the caller does so.
    MailMessage m;
    m.setParentAccountId(account);
    m.setFrom(MailAddress(QStringLiteral("user@example.org")));
    m.setTo({ MailAddress(QStringLiteral("anna@x.org")) });
    m.setSubject(QStringLiteral("Report"));
    m.setPlainTextBody(QStringLiteral("See the report."));
    return m;
}
