#include "database/localserver.h"

#include "database/message.h"
#include "database/msettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>

#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");

// A socket listening on the server's port: its inode and the account that
// made it, as /proc/net/tcp and tcp6 list them.
struct Listener
{
    quint64 inode = 0;
    uint uid = 0;
};

// An address as the tables print it: each 32-bit word in hex, in the byte
// order of this machine.
QByteArray addressBytes(const QByteArray &hex)
{
    QByteArray bytes;
    if (hex.size() != 8 && hex.size() != 32)
        return bytes;
    for (int at = 0; at < hex.size(); at += 8) {
        bool ok = false;
        const quint32 word = hex.mid(at, 8).toUInt(&ok, 16);
        if (!ok)
            return QByteArray();
        char raw[4];
        std::memcpy(raw, &word, 4);
        bytes.append(raw, 4);
    }
    return bytes;
}

// Whether a socket listening on that address takes connections to
// 127.0.0.1: that address itself or any address, IPv4 or IPv6 (whose
// listeners take IPv4 connections too unless they are IPv6 only).
bool takesLoopback(const QByteArray &address)
{
    if (address.size() == 4)
        return address == QByteArray("\x7f\0\0\x01", 4) || address == QByteArray(4, '\0');
    if (address.size() == 16)
        return address == QByteArray(16, '\0')
            || (address.startsWith(QByteArray(10, '\0') + "\xff\xff") && takesLoopback(address.mid(12)));
    return false;
}

QList<Listener> listenersOf(int port)
{
    QList<Listener> found;
    for (const char *table : { "/proc/net/tcp", "/proc/net/tcp6" }) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        // After the heading: sl, local address, remote address, state,
        // queues, timer, retransmits, uid, timeout, inode.
        for (int i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
            if (fields.size() < 10 || fields.at(3) != "0A") // LISTEN
                continue;
            const QList<QByteArray> local = fields.at(1).split(':');
            bool ok = false;
            if (local.size() != 2 || local.at(1).toInt(&ok, 16) != port || !ok
                || !takesLoopback(addressBytes(local.at(0))))
                continue;
            Listener listener;
            listener.uid = fields.at(7).toUInt();
            listener.inode = fields.at(9).toULongLong();
            found.append(listener);
        }
    }
    return found;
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
QString describe(const Listener &listener)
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
    const QList<Listener> listeners = listenersOf(port);
    if (listeners.isEmpty())
        return false;
    const qint64 pid = recordedPid();
    const QSet<quint64> sockets = pid > 0 && ownedByUs(pid) ? socketsOf(pid) : QSet<quint64>();
    for (const Listener &listener : listeners) {
        if (listener.uid != ::geteuid() || !sockets.contains(listener.inode)) {
            if (holder)
                *holder = describe(listener);
            return false;
        }
    }
    return true;
}

bool LOCAL_SERVER::mayCarry(const QString &hostname, int port, const QString &user, const QString &password)
{
    if (hostname != kLoopback || user != administrator() || password.isEmpty())
        return true;
    if (password != keptPassword(hostname, port))
        return true;
    return provenOrTold(port);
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
