/*
 * Provides a second database server from one of three sources and can take it down and bring it
 * back. A server named by the environment is just used, a CouchDB instance is run by scripts from
 * its own folder m_slot, and a development server is a node child process in m_process. These two
 * members tell pause(), resume() and the destructor which case they face. m_server holds the
 * address and login, and survives a pause so that the server can return on the same port.
 */
#include "secondserver.h"

#include "database/request.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopedPointer>
#include <QTemporaryDir>

#include <signal.h>

namespace TestSupport {

SecondServer::SecondServer(bool restartable)
{
    const QString given = qEnvironmentVariable("ORVI_TEST_SERVER2");
    if (!given.isEmpty()) {
        m_server = Server::fromUrl(given);
        return;
    }
    const QString root = qEnvironmentVariable("ORVI_SOURCE_DIR");
    const QString instance = qEnvironmentVariable("ORVI_COUCHDB_INSTANCE");
    if (!instance.isEmpty()) {
        // An Apache CouchDB of its own, as the first server is one.
        m_slot = qEnvironmentVariable("ORVI_COUCHDB_POOL")
            + QStringLiteral("/second-%1-%2")
                  .arg(QCoreApplication::applicationPid())
                  .arg(QRandomGenerator::global()->generate());
        QDir().mkpath(m_slot);
        QProcess pool;
        pool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        pool.start(QStringLiteral("python3"),
            { root + QStringLiteral("/tests/support/couchdb-pool.py"), QStringLiteral("ensure"), m_slot,
                instance });
        // On failure m_slot stays set, so the destructor still stops and removes what was begun.
        if (!pool.waitForFinished(120000) || pool.exitCode() != 0)
            return;
        m_server = Server::fromUrl(QString::fromUtf8(pool.readAllStandardOutput().trimmed()));
        return;
    }
    m_restartable = restartable;
    startTools();
}

// Reads neither ORVI_TEST_SERVER2 nor ORVI_COUCHDB_INSTANCE, so the kind asked for is the kind
// started. The login must be set before startTools(), which hands it to the server.
SecondServer::SecondServer(Kind kind)
{
    m_restartable = true;
    m_runCommand = kind == Kind::RunCommand;
    if (m_runCommand) {
        m_server.user = QStringLiteral("admin");
        m_server.password = QString::number(QRandomGenerator::global()->generate64(), 36);
    }
    startTools();
}

// The server of the development tools, on m_server's port when it has one
// (a resume), else on a free one.
bool SecondServer::startTools()
{
    // Shared by all objects and removed when the program ends, so a data folder outlives each
    // pause.
    static QTemporaryDir folder;
    const QString root = qEnvironmentVariable("ORVI_SOURCE_DIR");
    // A new name for each start: after a resume, a port file of the earlier run would be taken for
    // the new one.
    const QString portFile
        = folder.filePath(QStringLiteral("port-%1").arg(QRandomGenerator::global()->generate()));
    QStringList arguments { QStringLiteral("--unhandled-rejections=warn"),
        root + QStringLiteral("/tools/couchserver/server.js"), QStringLiteral("--port"),
        QString::number(m_server.port), QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
        QStringLiteral("--port-file"), portFile };
    if (m_restartable) {
        // Chosen on the first start; a resume finds it set and so gets the same data.
        if (m_folder.isEmpty()) {
            m_folder = folder.filePath(QStringLiteral("data-%1").arg(QRandomGenerator::global()->generate()));
            QDir().mkpath(m_folder);
        }
        arguments << QStringLiteral("--dir") << m_folder;
    } else {
        arguments << QStringLiteral("--in-memory");
    }
    // As tools/localserver.sh starts it: the password on the standard input.
    if (m_runCommand)
        arguments << QStringLiteral("--admin") << m_server.user;
    else
        arguments << QStringLiteral("--all-designs");
    m_process = new QProcess;
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->start(QStringLiteral("node"), arguments);
    if (!m_process->waitForStarted(10000))
        return false;
    if (m_runCommand)
        m_process->write(m_server.password.toUtf8() + '\n');
    // Qt closes the channel after the buffered password has been written, and the server then sees
    // the end of its input.
    m_process->closeWriteChannel();
    QFile file(portFile);
    // Waits up to 300 times 50 ms, 15 seconds in all. waitForFinished() serves as a sleep that
    // ends early if node exits. The size is checked because the file can exist before the port is
    // written to it.
    for (int i = 0; i < 300 && m_process->state() == QProcess::Running; ++i) {
        if (file.exists() && file.size() > 0)
            break;
        m_process->waitForFinished(50);
    }
    // A failed start leaves m_process set: resume() then refuses until pause() has cleared it.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    m_server.scheme = QStringLiteral("http");
    m_server.host = QStringLiteral("127.0.0.1");
    m_server.port = file.readAll().trimmed().toInt();
    return m_server.port != 0;
}

bool SecondServer::pause()
{
    if (!m_slot.isEmpty()) {
        // Killed as a crash would end it, then the rest of the instance
        // (its port mapper) stopped; the data folder stays.
        const QString instance = m_slot + QStringLiteral("/instance");
        QFile pidFile(instance + QStringLiteral("/run/couchdb.pid"));
        if (!pidFile.open(QIODevice::ReadOnly))
            return false;
        const pid_t pid = pid_t(pidFile.readAll().trimmed().toLongLong());
        // The negative number addresses the whole process group led by pid, so its children die
        // too. The check for 1 or less matters here, as kill(-1) would signal every process the
        // user may reach.
        if (pid <= 1 || ::kill(-pid, SIGKILL) != 0)
            return false;
        return QProcess::execute(
                   qEnvironmentVariable("ORVI_COUCHDB_INSTANCE"), { QStringLiteral("stop"), instance })
            == 0;
    }
    if (!m_process || !m_restartable)
        return false;
    m_process->kill();
    // Once the process is reaped, its port can be bound again by resume().
    const bool ended = m_process->waitForFinished(10000);
    delete m_process;
    // Null marks the server as paused; resume() and resumeAs() require it.
    m_process = nullptr;
    return ended;
}

bool SecondServer::resume()
{
    if (!m_slot.isEmpty()) {
        QProcess start;
        start.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        start.setStandardOutputFile(QProcess::nullDevice());
        // The old port and password are passed again, so copies of server() made before the pause
        // still work.
        start.start(qEnvironmentVariable("ORVI_COUCHDB_INSTANCE"),
            { QStringLiteral("start"), m_slot + QStringLiteral("/instance"), QString::number(m_server.port),
                m_server.password });
        return start.waitForFinished(120000) && start.exitStatus() == QProcess::NormalExit
            && start.exitCode() == 0;
    }
    if (m_process || !m_restartable)
        return false;
    // Kept aside because startTools() overwrites m_server.port with what the port file says.
    const int port = m_server.port;
    return startTools() && m_server.port == port;
}

bool SecondServer::resumeAs(Kind kind)
{
    // Checked before any change, so a refused call leaves the kind and login as they were.
    if (m_process || !m_restartable || !m_slot.isEmpty())
        return false;
    m_runCommand = kind == Kind::RunCommand;
    // Made just once: a server that already has a login keeps it through later changes of kind.
    if (m_runCommand && m_server.user.isEmpty()) {
        m_server.user = QStringLiteral("admin");
        m_server.password = QString::number(QRandomGenerator::global()->generate64(), 36);
    }
    return resume();
}

SecondServer::~SecondServer()
{
    if (!m_slot.isEmpty()) {
        // Stopped before its folder is removed, since the stop command works on that folder.
        QProcess::execute(QStringLiteral("python3"),
            { qEnvironmentVariable("ORVI_SOURCE_DIR") + QStringLiteral("/tests/support/couchdb-pool.py"),
                QStringLiteral("stop"), m_slot, qEnvironmentVariable("ORVI_COUCHDB_INSTANCE") });
        QDir(m_slot).removeRecursively();
    }
    if (!m_process)
        return;
    // Asked to end first, and killed if it is still there after five seconds.
    m_process->terminate();
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    delete m_process;
}

REQUEST *SecondServer::request(const QString &dbname, QObject *parent) const
{
    return m_server.request(dbname, parent);
}

bool SecondServer::createDatabase(const QString &name)
{
    // With an empty database name the request addresses the server itself, and the name becomes
    // the path of the PUT. An error reply, such as CouchDB's for a database that exists, has no
    // "ok" and gives false.
    QScopedPointer<REQUEST> admin(request(QString()));
    return admin->putRaw(name.toUtf8(), QByteArray()).value(QStringLiteral("ok")).toBool();
}

} // namespace TestSupport
