#include "mail/mailserverclient.h"
#include "mail/mailstore.h"
#include "windowless.h"

#include <QJsonDocument>
#include <QLocalSocket>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

// The message server as a process of its own: it lives as long as it has
// clients or work, and ends without complaint.
class tst_MailMessageServer : public QObject
{
    Q_OBJECT

    QTemporaryDir *m_dir = nullptr;
    QProcess *m_server = nullptr;

    bool startServer()
    {
        m_server = new QProcess;
        m_server->setProcessChannelMode(QProcess::MergedChannels);
        m_server->start(QStringLiteral(ORVI_MESSAGESERVER), { QStringLiteral("--store"), m_dir->path() });
        return m_server->waitForStarted(30000);
    }
    // A client of the server, connected once it listens.
    QLocalSocket *connectClient()
    {
        auto *socket = new QLocalSocket(this);
        const QString path = MailServerClient::socketPath(m_dir->path());
        if (!QTest::qWaitFor(
                [&] {
                    socket->connectToServer(path);
                    return socket->waitForConnected(200);
                },
                60000)) {
            delete socket;
            return nullptr;
        }
        return socket;
    }
    static void request(QLocalSocket *socket, quint64 action, const MailAccountId &account, const QString &op)
    {
        const QVariantMap map { { QStringLiteral("t"), QStringLiteral("req") },
            { QStringLiteral("a"), action }, { QStringLiteral("account"), account.toULongLong() },
            { QStringLiteral("op"), op }, { QStringLiteral("minimum"), 20 } };
        socket->write(QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact) + '\n');
        socket->flush();
    }
    // An IMAP account whose server is at port of this machine, over TLS.
    static MailAccountId account(int port)
    {
        MailAccount account;
        account.setName(QStringLiteral("Silent"));
        account.setStatus(MailAccount::Enabled | MailAccount::CanRetrieve);
        MailAccountConfiguration config;
        auto &imap = config.serviceConfiguration(QStringLiteral("imap4"));
        imap.setValue(QStringLiteral("server"), QStringLiteral("127.0.0.1"));
        imap.setValue(QStringLiteral("port"), QString::number(port));
        imap.setValue(QStringLiteral("encryption"), QStringLiteral("1"));
        MailStore::instance()->addAccount(&account, &config);
        return account.id();
    }
    bool serverEnded(int timeout = 60000)
    {
        return m_server->waitForFinished(timeout) && m_server->exitStatus() == QProcess::NormalExit
            && m_server->exitCode() == 0;
    }

private slots:
    void initTestCase() { TestSupport::initWindowlessTestCase(); }
    void init()
    {
        MailStore::shutdown();
        m_dir = new QTemporaryDir;
        MailStore::setStoreFolder(m_dir->path());
        QVERIFY(MailStore::instance()->isAvailable());
        QVERIFY(startServer());
    }
    void cleanup()
    {
        if (m_server->state() != QProcess::NotRunning) {
            m_server->kill();
            m_server->waitForFinished(10000);
        }
        delete m_server;
        m_server = nullptr;
        MailStore::shutdown();
        delete m_dir;
        m_dir = nullptr;
    }

    void endsQuietlyWhenItsLastClientLeaves()
    {
        const MailAccountId idle = account(1);
        QLocalSocket *first = connectClient();
        QVERIFY(first);
        QLocalSocket *second = connectClient();
        QVERIFY(second);
        // A request that a worker thread of the server carries out (nothing
        // waits to be exported, so no mail server is asked).
        request(first, 1, idle, QStringLiteral("exportUpdates"));
        QTRY_VERIFY_WITH_TIMEOUT(first->canReadLine(), 30000);
        const QVariantMap done = QJsonDocument::fromJson(first->readLine()).toVariant().toMap();
        QCOMPARE(done.value(QStringLiteral("t")).toString(), QStringLiteral("done"));
        QVERIFY(done.value(QStringLiteral("ok")).toBool());

        first->disconnectFromServer();
        // Still serving the other client.
        QLocalSocket *third = connectClient();
        QVERIFY(third);
        second->disconnectFromServer();
        third->disconnectFromServer();
        QVERIFY(serverEnded());
        // Each connection to the store was closed by the thread that opened
        // it, so none complains.
        const QByteArray output = m_server->readAll();
        QVERIFY2(!output.contains("QSqlDatabase"), output.constData());
    }

    void runsWhatIsQueuedBeforeItEnds()
    {
        // A mail server that accepts and says nothing: each request waits
        // on it until the connection is dropped.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const MailAccountId waiting = account(silent.serverPort());
        QLocalSocket *client = connectClient();
        QVERIFY(client);
        request(client, 1, waiting, QStringLiteral("synchronize"));
        request(client, 2, waiting, QStringLiteral("synchronize"));
        QVERIFY(silent.waitForNewConnection(60000));
        QTcpSocket *firstRun = silent.nextPendingConnection();
        client->disconnectFromServer();
        QCOMPARE(client->state(), QLocalSocket::UnconnectedState);

        // The last client is gone, but the second request still runs once
        // the first is over.
        firstRun->abort();
        QVERIFY(silent.waitForNewConnection(60000));
        silent.nextPendingConnection()->abort();
        QVERIFY(serverEnded());
    }
};

QTEST_GUILESS_MAIN(tst_MailMessageServer)
#include "tst_mail_messageserver.moc"
