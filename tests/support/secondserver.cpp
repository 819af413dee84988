#include "secondserver.h"

#include "database/request.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopedPointer>
#include <QTemporaryDir>

namespace TestSupport {

SecondServer::SecondServer()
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
        if (!pool.waitForFinished(120000) || pool.exitCode() != 0)
            return;
        m_server = Server::fromUrl(QString::fromUtf8(pool.readAllStandardOutput().trimmed()));
        return;
    }
    static QTemporaryDir folder;
    const QString portFile
        = folder.filePath(QStringLiteral("port-%1").arg(QRandomGenerator::global()->generate()));
    m_process = new QProcess;
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->start(QStringLiteral("node"),
        { QStringLiteral("--unhandled-rejections=warn"),
            root + QStringLiteral("/tools/couchserver/server.js"), QStringLiteral("--in-memory"),
            QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--host"),
            QStringLiteral("127.0.0.1"), QStringLiteral("--port-file"), portFile });
    if (!m_process->waitForStarted(10000))
        return;
    QFile file(portFile);
    for (int i = 0; i < 300 && m_process->state() == QProcess::Running; ++i) {
        if (file.exists() && file.size() > 0)
            break;
        m_process->waitForFinished(50);
    }
    if (!file.open(QIODevice::ReadOnly))
        return;
    m_server.scheme = QStringLiteral("http");
    m_server.host = QStringLiteral("127.0.0.1");
    m_server.port = file.readAll().trimmed().toInt();
}

SecondServer::~SecondServer()
{
    if (!m_slot.isEmpty()) {
        QProcess::execute(QStringLiteral("python3"),
            { qEnvironmentVariable("ORVI_SOURCE_DIR") + QStringLiteral("/tests/support/couchdb-pool.py"),
                QStringLiteral("stop"), m_slot, qEnvironmentVariable("ORVI_COUCHDB_INSTANCE") });
        QDir(m_slot).removeRecursively();
    }
    if (!m_process)
        return;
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
    QScopedPointer<REQUEST> admin(request(QString()));
    return admin->putRaw(name.toUtf8(), QByteArray()).value(QStringLiteral("ok")).toBool();
}

} // namespace TestSupport
