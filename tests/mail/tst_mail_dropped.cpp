#include "actionwait.h"
#include "mail/mailserviceaction.h"
#include "mail/mailstore.h"
#include "mailservers.h"
#include "windowless.h"

#include <QtTest>

Q_DECLARE_METATYPE(MailServers::Drop)

// The message server outlives its mail server and the mail server outlives
// it: a connection dropped in the middle of a synchronisation ends that one
// with a reason the user can read, the next one goes on where it stopped,
// and a message server that ended is started again by the next request.
class tst_MailDropped : public QObject
{
    Q_OBJECT

private:
    static int stored(const MailAccountId &account)
    {
        return MailStore::instance()->countMessages(MailMessageKey::parentAccountId(account));
    }

private slots:
    void initTestCase()
    {
        TestSupport::initWindowlessTestCase();
        QVERIFY2(MailServers::instance()->start(), qPrintable(MailServers::instance()->error()));
    }
    void init() { MailServers::instance()->resetForCase(); }

    void survivesAConnectionDroppedMidFetch_data()
    {
        QTest::addColumn<QString>("encryption");
        QTest::addColumn<MailServers::Drop>("drop");
        QTest::newRow("SSL") << QStringLiteral("1") << MailServers::Drop::Killed;
        QTest::newRow("STARTTLS") << QStringLiteral("2") << MailServers::Drop::Killed;
        // The server's goodbye and the end of TLS are a drop as well, told
        // at once, not the time-out after the answer that never comes.
        QTest::newRow("SSL, server shut down") << QStringLiteral("1") << MailServers::Drop::ShutDown;
        QTest::newRow("STARTTLS, server shut down") << QStringLiteral("2") << MailServers::Drop::ShutDown;
    }
    void survivesAConnectionDroppedMidFetch()
    {
        QFETCH(QString, encryption);
        QFETCH(MailServers::Drop, drop);
        MailServers *servers = MailServers::instance();
        const int total = 1500;
        QList<QByteArray> messages;
        for (int i = 0; i < total; ++i)
            messages.append(MailServers::message(QStringLiteral("Message %1").arg(i),
                QStringLiteral("john@x.org"), QByteArray("Hello ").repeated(40)));
        servers->deliver(QStringLiteral("INBOX"), messages);
        const MailAccountId account = servers->addAccount(QStringLiteral("imap4"), encryption);
        const qint64 server = servers->messageServerPid();
        QVERIFY(server != 0);

        for (int round = 0; round < 3; ++round) {
            const int before = stored(account);
            MailRetrievalAction action;
            action.synchronize(account, total);
            // Well into the messages of this synchronisation.
            QTRY_VERIFY_WITH_TIMEOUT(action.progress().first >= 30 || !action.isRunning(), 120000);
            QVERIFY2(action.isRunning(), qPrintable(action.status().text));
            QVERIFY(servers->dropImapConnections(drop) > 0);
            QVERIFY(!MailTest::run(&action));
            QCOMPARE(action.status().text, QStringLiteral("The connection to the mail server was lost"));
            // What came before the drop is kept.
            QVERIFY(stored(account) >= before + 30);
            QVERIFY(stored(account) < total);
            QCOMPARE(servers->messageServerPid(), server);
        }

        MailRetrievalAction action;
        action.synchronize(account, total);
        QVERIFY2(MailTest::run(&action), qPrintable(action.status().text));
        QCOMPARE(stored(account), total);
        QCOMPARE(servers->messageServerPid(), server);
    }

    void aMessageServerThatEndedIsStartedAgain()
    {
        MailServers *servers = MailServers::instance();
        servers->deliver(QStringLiteral("INBOX"), MailServers::message(QStringLiteral("Hello")));
        const MailAccountId account = servers->addAccount(QStringLiteral("imap4"), QStringLiteral("2"));
        const qint64 ended = servers->messageServerPid();
        QVERIFY(ended != 0);
        servers->endMessageServer();
        QCOMPARE(servers->messageServerPid(), qint64(0));

        MailRetrievalAction action;
        action.synchronize(account, 20);
        QVERIFY2(MailTest::run(&action), qPrintable(action.status().text));
        QCOMPARE(stored(account), 1);
        QVERIFY(servers->messageServerPid() != 0);
        QVERIFY(servers->messageServerPid() != ended);
    }
};

QTEST_GUILESS_MAIN(tst_MailDropped)
#include "tst_mail_dropped.moc"
