/*
 * Starts a CouchDB cluster through the pool's Python tool, holds its URL, and ends single nodes by
 * signal. The constructor picks the script, makes a folder for this object and runs cluster-ensure
 * there, whose standard output becomes the URL. An empty m_missing means the cluster runs. The
 * destructor goes by m_folder, so a start that failed halfway is stopped and cleared away too.
 */
#include "owncluster.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <signal.h>

namespace TestSupport {

namespace {

QString poolTool()
{
    return qEnvironmentVariable("ORVI_SOURCE_DIR") + QStringLiteral("/tests/support/couchdb-pool.py");
}

} // namespace

OwnCluster::OwnCluster()
{
    const QString instance = qEnvironmentVariable("ORVI_COUCHDB_INSTANCE");
    m_script = qEnvironmentVariable("ORVI_COUCHDB_CLUSTER");
    if (m_script.isEmpty() && !instance.isEmpty())
        m_script = QFileInfo(instance).absolutePath() + QStringLiteral("/couchdb-cluster");
    // Clearing the script here keeps startFailed() false: nothing was tried, unlike a start that
    // went wrong below, which leaves m_script set.
    if (instance.isEmpty() || !QFileInfo(m_script).isExecutable()) {
        m_missing = QStringLiteral("needs Apache CouchDB and its cluster script");
        m_script.clear();
        return;
    }
    const QString pool = qEnvironmentVariable("ORVI_COUCHDB_POOL");
    m_folder = pool
        + QStringLiteral("/own-cluster-%1-%2")
              .arg(QCoreApplication::applicationPid())
              .arg(QRandomGenerator::global()->generate());
    QDir().mkpath(m_folder);
    // The pool's release, unpacked once for the run, serves these nodes too.
    if (QFileInfo::exists(pool + QStringLiteral("/release/bin/couchdb")))
        QFile::link(pool + QStringLiteral("/release"), m_folder + QStringLiteral("/release"));
    QProcess start;
    start.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    start.start(
        QStringLiteral("python3"), { poolTool(), QStringLiteral("cluster-ensure"), m_folder, m_script });
    // False also when python3 could not be run or took longer than three minutes.
    if (!start.waitForFinished(180000) || start.exitCode() != 0) {
        m_missing = QStringLiteral("the cluster did not start (see %1)").arg(m_folder);
        return;
    }
    m_url = QString::fromUtf8(start.readAllStandardOutput().trimmed());
    if (m_url.isEmpty())
        m_missing = QStringLiteral("the cluster did not start (see %1)").arg(m_folder);
}

OwnCluster::~OwnCluster()
{
    if (m_folder.isEmpty())
        return;
    QProcess::execute(
        QStringLiteral("python3"), { poolTool(), QStringLiteral("cluster-stop"), m_folder, m_script });
    QDir(m_folder).removeRecursively();
}

bool OwnCluster::stopNode(int node)
{
    // Node 1 is refused because url() points to it.
    if (!isRunning() || node < 2 || node > 3)
        return false;
    QFile pidFile(m_folder + QStringLiteral("/cluster/node-%1/run/couchdb.pid").arg(node));
    if (!pidFile.open(QIODevice::ReadOnly))
        return false;
    const pid_t pid = pid_t(pidFile.readAll().trimmed().toLongLong());
    // An empty or garbled pid file converts to 0, and kill() with 0 would signal the test's own
    // process group; 1 is the init process.
    if (pid <= 1 || ::kill(pid, SIGTERM) != 0)
        return false;
    // Gone when a signal can no longer reach it; a loaded machine may take
    // its time.
    QDeadlineTimer deadline(60000);
    // Signal 0 delivers nothing and just tells whether the process exists.
    while (::kill(pid, 0) == 0) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace TestSupport
