#include "mail/mailserverclient.h"
#include "testsupport.h"

#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The built program as a desktop session ends it: SIGTERM at logout.
class tst_ProgramEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }

    void sigtermEndsTheProgramWithItsMessageServer()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(ORVI_PROGRAM), QStringList());
        QVERIFY(program.waitForStarted(30000));
        const auto stop = qScopeGuard([&] {
            program.kill();
            program.waitForFinished(10000);
        });

        // The program starts a message server for the mail store of its
        // home. This test is its client too, so the server does not end for
        // want of clients: only the program's own shutdown ends it.
        QLocalSocket client;
        const QString socket
            = MailServerClient::socketPath(home.path() + QStringLiteral("/.local/share/Orvi/orvi/mail"));
        QVERIFY(QTest::qWaitFor(
            [&] {
                client.connectToServer(socket);
                return client.waitForConnected(200) || program.state() == QProcess::NotRunning;
            },
            120000));
        QCOMPARE(client.state(), QLocalSocket::ConnectedState);

        program.terminate();
        QVERIFY(program.waitForFinished(60000));
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QLocalSocket::UnconnectedState, 10000);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_ProgramEnd)
#include "tst_program_end.moc"
