#include "mail/mail_messageserver.h"

#include "database/message.h"
#include "database/msettings.h"
#include "database/processerror.h"
#include "mail/mailserverclient.h"
#include "mail/mailstore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

MAIL_messageserver::MAIL_messageserver(QObject *parent) : QObject(parent)
{
    if (MailServerClient *client = MailServerClient::instance())
        connect(client, &MailServerClient::serverWanted, this, &MAIL_messageserver::slotServerWanted);
    if (!isMessageServerRunning())
        startMessageServer();
}

MAIL_messageserver::~MAIL_messageserver()
{
    if (!m_process)
        return;
    MailServerClient::instance()->shutdownServer();
    m_process->waitForFinished(500);
    m_process->terminate();
    m_process->waitForFinished(100);
    m_process->kill();
    m_process->waitForFinished(50);
    delete m_process;
    m_process = nullptr;
}

bool MAIL_messageserver::isMessageServerRunning()
{
    MailServerClient *client = MailServerClient::instance();
    return client && client->isConnected();
}

QStringList MAIL_messageserver::serverCandidates()
{
    const QString configured = MSettings::instance()->value(QStringLiteral("mail/messageserver")).toString();
    if (!configured.isEmpty())
        return { configured };
    // An installation puts the server beside the program, the build tree in
    // the folder of the mail sources below it.
    const QString name = QStringLiteral("orvi-messageserver");
    const QString dir = QCoreApplication::applicationDirPath();
    QStringList candidates { dir + QLatin1Char('/') + name, dir + QStringLiteral("/mail/") + name };
    const QString onPath = QStandardPaths::findExecutable(name);
    if (!onPath.isEmpty())
        candidates.append(onPath);
    return candidates;
}

QString MAIL_messageserver::serverProgram()
{
    const QStringList candidates = serverCandidates();
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return candidate;
    }
    return candidates.first();
}

bool MAIL_messageserver::startMessageServer()
{
    launch();
    if (!m_process->waitForStarted(30000))
        return false;
    // Started is not serving yet: wait for its socket.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000 && m_process->state() == QProcess::Running) {
        if (isMessageServerRunning())
            return true;
        QThread::msleep(20);
    }
    return isMessageServerRunning();
}

void MAIL_messageserver::slotServerWanted()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // The event loop may not have seen it end yet.
        m_process->waitForFinished(0);
        // One that still runs is starting, or serves another store folder.
        if (m_process->state() != QProcess::NotRunning)
            return;
    }
    // Not waited for here: the window goes on while the request waits for
    // the new server.
    launch();
}

void MAIL_messageserver::launch()
{
    delete m_process;
    m_process = new QProcess(this);
    connect(m_process, &QProcess::errorOccurred, this, &MAIL_messageserver::slotError);
    // Program and store folder travel as separate arguments: no shell.
    m_process->setProgram(serverProgram());
    m_process->setArguments({ QStringLiteral("--store"), MailStore::storeFolder() });
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(QIODevice::ReadWrite);
}

void MAIL_messageserver::slotError(QProcess::ProcessError error)
{
    QString detail;
    switch (error) {
    case QProcess::FailedToStart:
        detail = tr("The mail message server failed to start. The binary is missing or you have insufficient "
                    "permissions to invoke the program.");
        // Without the places looked at the user cannot tell what to mend.
        detail += QLatin1Char('\n') + tr("Tried: %1").arg(serverCandidates().join(QStringLiteral(", ")));
        break;
    case QProcess::Crashed:
        return;
    case QProcess::Timedout:
    case QProcess::ReadError:
    case QProcess::WriteError:
    case QProcess::UnknownError:
        detail = processErrorText(error);
        break;
    }
    MESSAGE::show(MESSAGE(tr("The mail message server failed to start"),
        tr("The mail message server failed to start:\n\n%1").arg(detail)));
}
