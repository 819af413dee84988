#include "database/localserver.h"

#include "database/logging.h"
#include "database/message.h"
#include "database/msettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");

// A TCP socket as the kernel's socket diagnostics report it: its own
// address and port, those of its other end, its state, the account that
// made it, its inode (0 while no process holds it: a connection not yet
// accepted) and, for IPv6, whether it takes IPv6 alone.
struct TcpSocket
{
    int family = 0;
    int state = 0;
    QByteArray address; // 4 or 16 bytes, in network order
    int port = 0;
    int peerPort = 0;
    uint uid = 0;
    quint64 inode = 0;
    bool ipv6Only = false;
};

// One answer of the socket diagnostics: the message and its attributes.
TcpSocket readSocket(const char *data, size_t size)
{
    inet_diag_msg message;
    std::memcpy(&message, data, sizeof(message));
    TcpSocket socket;
    socket.family = message.idiag_family;
    socket.state = message.idiag_state;
    socket.address = QByteArray(
        reinterpret_cast<const char *>(message.id.idiag_src), message.idiag_family == AF_INET6 ? 16 : 4);
    socket.port = ntohs(message.id.idiag_sport);
    socket.peerPort = ntohs(message.id.idiag_dport);
    socket.uid = message.idiag_uid;
    socket.inode = message.idiag_inode;
    for (size_t at = NLMSG_ALIGN(sizeof(message)); at + sizeof(rtattr) <= size;) {
        rtattr attribute;
        std::memcpy(&attribute, data + at, sizeof(attribute));
        if (attribute.rta_len < sizeof(rtattr) || at + attribute.rta_len > size)
            break;
        if (attribute.rta_type == INET_DIAG_SKV6ONLY && attribute.rta_len > sizeof(rtattr))
            socket.ipv6Only = data[at + RTA_LENGTH(0)] != 0;
        at += RTA_ALIGN(attribute.rta_len);
    }
    return socket;
}

// Asks the kernel for the TCP sockets of family in the states of the mask
// (1 << state), or, with exact, for the one socket whose addresses and
// ports it names. False when the kernel could not be asked; an exact
// socket that does not exist is an empty answer.
bool querySockets(int family, quint32 states, const inet_diag_sockid *exact, QList<TcpSocket> *found)
{
    found->clear();
    const int channel = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (channel < 0)
        return false;
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } question = {};
    question.header.nlmsg_len = sizeof(question);
    question.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    question.header.nlmsg_flags = NLM_F_REQUEST | (exact ? 0 : NLM_F_DUMP);
    question.request.sdiag_family = quint8(family);
    question.request.sdiag_protocol = IPPROTO_TCP;
    question.request.idiag_states = states;
    if (exact)
        question.request.id = *exact;
    question.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    question.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel = {};
    kernel.nl_family = AF_NETLINK;
    bool answered = ::sendto(channel, &question, sizeof(question), 0, reinterpret_cast<sockaddr *>(&kernel),
                        sizeof(kernel))
        == ssize_t(sizeof(question));
    bool done = !answered;
    // The kernel writes dumps in parts of at most 32 KiB.
    std::vector<char> buffer(65536);
    while (!done) {
        const ssize_t size = ::recv(channel, buffer.data(), buffer.size(), 0);
        if (size < 0 && errno == EINTR)
            continue;
        if (size <= 0) {
            answered = false;
            break;
        }
        for (size_t at = 0; at + sizeof(nlmsghdr) <= size_t(size) && !done;) {
            nlmsghdr header;
            std::memcpy(&header, buffer.data() + at, sizeof(header));
            if (header.nlmsg_len < sizeof(header) || at + header.nlmsg_len > size_t(size)) {
                answered = false;
                done = true;
                break;
            }
            const char *payload = buffer.data() + at + NLMSG_HDRLEN;
            const size_t length = header.nlmsg_len - NLMSG_HDRLEN;
            if (header.nlmsg_type == NLMSG_DONE) {
                done = true;
            } else if (header.nlmsg_type == NLMSG_ERROR) {
                nlmsgerr error = {};
                std::memcpy(&error, payload, qMin(length, sizeof(error)));
                answered = exact && error.error == -ENOENT;
                done = true;
            } else if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY && length >= sizeof(inet_diag_msg)) {
                found->append(readSocket(payload, length));
                // An exact question has one answer and no end mark.
                done = exact != nullptr;
            }
            at += NLMSG_ALIGN(header.nlmsg_len);
        }
    }
    ::close(channel);
    return answered;
}

bool isLoopbackOrAny(const QByteArray &address)
{
    return address == QByteArray("\x7f\0\0\x01", 4) || address == QByteArray(4, '\0');
}

// Whether a listening socket takes connections to 127.0.0.1: on that
// address itself or on any address, IPv4 or IPv6 (whose listeners take
// IPv4 connections too unless they take IPv6 alone).
bool takesLoopback(const TcpSocket &socket)
{
    if (socket.family == AF_INET)
        return isLoopbackOrAny(socket.address);
    if (socket.address == QByteArray(16, '\0'))
        return !socket.ipv6Only;
    return socket.address.startsWith(QByteArray(10, '\0') + "\xff\xff")
        && isLoopbackOrAny(socket.address.mid(12));
}

// The sockets that take connections to 127.0.0.1:port; false when the
// kernel could not be asked.
bool listenersOf(int port, QList<TcpSocket> *found)
{
    found->clear();
    for (const int family : { AF_INET, AF_INET6 }) {
        QList<TcpSocket> listening;
        if (!querySockets(family, 1u << TCP_LISTEN, nullptr, &listening))
            return false;
        for (const TcpSocket &socket : qAsConst(listening)) {
            if (socket.port == port && takesLoopback(socket))
                found->append(socket);
        }
    }
    return true;
}

// The inodes of the sockets that process pid has open; empty when its
// descriptors cannot be read.
QSet<quint64> socketsOf(qint64 pid)
{
    QSet<quint64> sockets;
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    const QStringList entries = QDir(folder).entryList(QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        char target[64];
        const ssize_t size = ::readlink(
            QFile::encodeName(folder + QLatin1Char('/') + entry).constData(), target, sizeof(target) - 1);
        if (size <= 0)
            continue;
        const QByteArray link(target, int(size));
        if (link.startsWith("socket:[") && link.endsWith(']'))
            sockets.insert(link.mid(8, link.size() - 9).toULongLong());
    }
    return sockets;
}

qint64 recordedPid()
{
    QFile file(LOCAL_SERVER::dataFolder() + QStringLiteral("/server.pid"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const qint64 pid = file.read(32).trimmed().toLongLong();
    return pid > 0 ? pid : 0;
}

bool ownedByUs(qint64 pid)
{
    struct stat info;
    return ::stat(QFile::encodeName(QStringLiteral("/proc/%1").arg(pid)).constData(), &info) == 0
        && info.st_uid == ::geteuid();
}

QString accountName(uint uid)
{
    struct passwd entry;
    struct passwd *found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid_t(uid), &entry, buffer, sizeof(buffer), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

// Who holds the port, for the user: the process where this account may
// look at other processes' descriptors, else the account alone.
QString describe(const TcpSocket &listener)
{
    const QString account = accountName(listener.uid);
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : pids) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || !socketsOf(pid).contains(listener.inode))
            continue;
        // The name is the other process's to choose: its control
        // characters go.
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        QString command;
        if (comm.open(QIODevice::ReadOnly)) {
            for (const QChar c : QString::fromLocal8Bit(comm.read(64).trimmed())) {
                if (c.isPrint())
                    command += c;
            }
        }
        return QCoreApplication::translate("LOCAL_SERVER", "process %1 (%2) of the account %3")
            .arg(pid)
            .arg(command, account);
    }
    return QCoreApplication::translate("LOCAL_SERVER", "a process of the account %1").arg(account);
}

// The proof, telling the user once per listener that fails it.
bool provenOrTold(int port)
{
    QString holder;
    if (LOCAL_SERVER::isOwnServer(port, &holder))
        return true;
    if (holder.isEmpty())
        return false; // nothing listens: there is no one to tell about
    static QMutex lock;
    static QSet<QString> told;
    {
        QMutexLocker locker(&lock);
        const QString key = QString::number(port) + QLatin1Char(' ') + holder;
        if (told.contains(key))
            return false;
        told.insert(key);
    }
    MESSAGE::show(MESSAGE::plain(
        QCoreApplication::translate("LOCAL_SERVER", "Another program holds the local database server's port"),
        QCoreApplication::translate("LOCAL_SERVER",
            "The port %1 of 127.0.0.1, where the run command starts the local database server, is "
            "held by %2. Orvi does not send it the administrator's password of the local server "
            "and asks for a login as for any other server. Stop that program and start the local "
            "server again (tools/run.sh).")
            .arg(port)
            .arg(holder)));
    return false;
}

QString keptPassword(const QString &hostname, int port)
{
    return MSettings::readPassword(hostname, port, QString(), QStringLiteral("srvadmpassword"), QString());
}

} // namespace

QString LOCAL_SERVER::administrator()
{
    return QStringLiteral("admin");
}

QString LOCAL_SERVER::administratorPassword(const QString &hostname, int port)
{
    if (hostname != kLoopback)
        return QString();
    const QString password = keptPassword(hostname, port);
    if (password.isEmpty() || !provenOrTold(port))
        return QString();
    return password;
}

QString LOCAL_SERVER::dataFolder()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/orvi/couchdb");
}

bool LOCAL_SERVER::isOwnServer(int port, QString *holder)
{
    if (holder)
        holder->clear();
    QList<TcpSocket> listeners;
    if (!listenersOf(port, &listeners)) {
        qCWarning(lcDatabase) << "the listeners of port" << port << "cannot be looked up";
        return false;
    }
    if (listeners.isEmpty())
        return false;
    const qint64 pid = recordedPid();
    const QSet<quint64> sockets = pid > 0 && ownedByUs(pid) ? socketsOf(pid) : QSet<quint64>();
    for (const TcpSocket &listener : qAsConst(listeners)) {
        if (listener.uid != ::geteuid() || !sockets.contains(listener.inode)) {
            if (holder)
                *holder = describe(listener);
            return false;
        }
    }
    return true;
}

bool LOCAL_SERVER::isOwnConnection(const QString &address, int port, const QString &peerAddress, int peerPort)
{
    if (address != kLoopback || peerAddress != kLoopback || port <= 0 || peerPort <= 0)
        return false;
    // First every listener, then the connection: one that still waits to
    // be accepted waits in a listener that was there all along.
    if (!isOwnServer(peerPort))
        return false;
    inet_diag_sockid id = {};
    id.idiag_src[0] = htonl(INADDR_LOOPBACK);
    id.idiag_sport = htons(quint16(peerPort));
    id.idiag_dst[0] = htonl(INADDR_LOOPBACK);
    id.idiag_dport = htons(quint16(port));
    QList<TcpSocket> found;
    if (!querySockets(AF_INET, ~0u, &id, &found) || found.size() != 1)
        return false;
    const TcpSocket &end = found.first();
    // Without such a connection the kernel names the listener instead.
    if (end.port != peerPort || end.peerPort != port)
        return false;
    // Not made yet, or not yet accepted: it belongs to one of the
    // listeners proven above, which only the server's process accepts from.
    if (end.state == TCP_SYN_RECV)
        return true;
    if (end.state != TCP_ESTABLISHED || end.uid != ::geteuid())
        return false;
    if (end.inode == 0)
        return true;
    const qint64 pid = recordedPid();
    return pid > 0 && ownedByUs(pid) && socketsOf(pid).contains(end.inode);
}

LOCAL_SERVER::Carrying LOCAL_SERVER::mayCarry(
    const QString &hostname, int port, const QString &user, const QString &password)
{
    if (!isKeptLogin(hostname, port, user, password))
        return Carrying::Freely;
    return provenOrTold(port) ? Carrying::OverProvenConnection : Carrying::Not;
}

bool LOCAL_SERVER::isKeptLogin(
    const QString &hostname, int port, const QString &user, const QString &password)
{
    return hostname == kLoopback && user == administrator() && !password.isEmpty()
        && password == keptPassword(hostname, port);
}

bool LOCAL_SERVER::mayHandOver(const QString &hostname, int port, const QString &partnerHostname,
    int partnerPort, const QString &user, const QString &password)
{
    return !isKeptLogin(partnerHostname, partnerPort, user, password)
        || (hostname == partnerHostname && port == partnerPort);
}

void LOCAL_SERVER::adoptForWorkingDatabase()
{
    MSettings *settings = MSettings::instance();
    const QString hostname = settings->value(QStringLiteral("db/hostname")).toString();
    const int port = settings->value(QStringLiteral("db/port")).toInt();
    const QString database = settings->value(QStringLiteral("db/dbname")).toString();
    if (hostname.isEmpty() || port == 0)
        return;
    const QString password = administratorPassword(hostname, port);
    if (password.isEmpty())
        return;
    const QString name = administrator();

    QStringList adopted; // the user fields now holding the administrator
    for (const auto &[userField, passwordField] :
        { std::pair<QString, QString>(QStringLiteral("user"), QStringLiteral("password")),
            std::pair<QString, QString>(QStringLiteral("srvadmuser"), QStringLiteral("srvadmpassword")) }) {
        const QString user = settings->value(QStringLiteral("db/") + userField).toString();
        if (!user.isEmpty() && user != name)
            continue;
        const QString stored = MSettings::readPassword(hostname, port, database, passwordField,
            settings->value(QStringLiteral("db/") + passwordField).toString());
        if (user == name && stored == password)
            continue;
        if (!MSettings::writePassword(hostname, port, database, passwordField, password))
            continue;
        settings->setValue(QStringLiteral("db/") + userField, name);
        adopted.append(userField);
    }
    if (adopted.isEmpty())
        return;

    QVariantList entries = settings->value(QStringLiteral("db/databases")).toList();
    for (QVariant &item : entries) {
        QVariantMap entry = item.toMap();
        if (entry.value(QStringLiteral("flag")).toString() != QLatin1String("local")
            || entry.value(QStringLiteral("hostname")).toString() != hostname
            || entry.value(QStringLiteral("port")).toInt() != port
            || entry.value(QStringLiteral("database")).toString() != database)
            continue;
        for (const QString &field : qAsConst(adopted))
            entry.insert(field, name);
        item = entry;
    }
    settings->setValue(QStringLiteral("db/databases"), entries);
    settings->sync();
}
