#include "mailservers.h"
#include "testsupport.h"

#include "database/msettings.h"
#include "mail/mailserviceaction.h"
#include "mail/mailstore.h"

#include <QSignalSpy>
#include <QtTest>

// Sending the outbox through SMTP, and drafts stored on the server.
class tst_mail_transmit : public QObject
{
    Q_OBJECT

private:
    static bool run(MailServiceAction *action)
    {
        QSignalSpy spy(action, &MailServiceAction::activityChanged);
        for (int i = 0; i < 600 && (action->activity() == MailServiceAction::InProgress || spy.isEmpty());
             ++i)
            spy.wait(100);
        return action->activity() == MailServiceAction::Successful;
    }
    static MailMessage composed(const MailAccountId &account)
    {
        MailMessage m;
        m.setParentAccountId(account);
        m.setFrom(MailAddress(QString::fromUtf8("Ji\xc5\x99\xc3\xad"), QStringLiteral("user@example.org")));
        m.setTo({ MailAddress(QStringLiteral("Anna"), QStringLiteral("anna@x.org")) });
        m.setBcc({ MailAddress(QStringLiteral("hidden@x.org")) });
        m.setSubject(QStringLiteral("Report"));
        m.setPlainTextBody(QStringLiteral("See the report."));
        m.addAttachment(QStringLiteral("a.pdf"), "application/pdf", "%PDF-1.4");
        return m;
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        QVERIFY2(MailServers::instance()->start(), qPrintable(MailServers::instance()->error()));
    }
    void init()
    {
        MSettings::instance()->setValue(
            QStringLiteral("mail/ca-certificates"), MailServers::instance()->caFile());
        MailServers::instance()->resetMailbox();
        MailServers::clearStore();
    }

    void sendsTheStoredBytesWithBlindCopiesOnlyInTheEnvelope()
    {
        MailServers *servers = MailServers::instance();
        const MailAccountId account = servers->addAccount(QStringLiteral("imap4"), QStringLiteral("2"));
        MailMessage m = composed(account);
        m.setStatus(MailMessage::Outgoing | MailMessage::Outbox);
        QVERIFY(MailStore::instance()->addMessage(&m));
        const QByteArray stored = MailMessage(m.id()).toRfc2822();
        QVERIFY(!stored.isEmpty());

        MailTransmitAction action;
        action.transmitMessages(account);
        QVERIFY2(run(&action), qPrintable(action.status().text));

        const auto received = servers->received();
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().from, QStringLiteral("user@example.org"));
        QStringList to = received.first().to;
        to.sort();
        QCOMPARE(to, (QStringList { "anna@x.org", "hidden@x.org" }));
        QVERIFY(!received.first().bytes.contains("hidden@x.org"));
        // The receiver adds nothing but line endings may differ.
        QCOMPARE(QByteArray(received.first().bytes).replace("\r\n", "\n").trimmed(),
            QByteArray(stored).replace("\r\n", "\n").trimmed());
        const MailMessage after(m.id());
        QVERIFY(after.hasStatus(MailMessage::Sent));
        QVERIFY(!after.hasStatus(MailMessage::Outbox));

        // Nothing left to send: a second run sends nothing.
        action.transmitMessages(account);
        QVERIFY(run(&action));
        QCOMPARE(servers->received().size(), 1);
    }

    void storesDraftsInTheAccountsFolder()
    {
        MailServers *servers = MailServers::instance();
        servers->createFolder(QStringLiteral("Drafts"));
        const MailAccountId account = servers->addAccount(QStringLiteral("imap4"), QStringLiteral("2"));
        MailRetrievalAction sync;
        sync.synchronize(account, 20);
        QVERIFY2(run(&sync), qPrintable(sync.status().text));
        const MailFolderId drafts = MailStore::instance()->folderByPath(account, QStringLiteral("Drafts"));
        QVERIFY(drafts.isValid());

        MailMessage m = composed(account);
        m.setStatus(MailMessage::Outgoing | MailMessage::Draft);
        m.setParentFolderId(drafts);
        QVERIFY(MailStore::instance()->addMessage(&m));
        MailStorageAction action;
        action.onlineAppendMessages({ m.id() }, drafts);
        QVERIFY2(run(&action), qPrintable(action.status().text));

        const auto stored = servers->stored(QStringLiteral("Drafts"));
        QCOMPARE(stored.size(), 1);
        QVERIFY(stored.first().flags.contains(QLatin1Char('D')));
        QCOMPARE(MailMessage::fromRfc2822(stored.first().bytes).subject(), QStringLiteral("Report"));
        // The local draft took the server's uid; no second copy came.
        QCOMPARE(MailStore::instance()->countMessages(MailMessageKey::parentFolderId(drafts)), 1);
        QVERIFY(!MailMessage(m.id()).serverUid().isEmpty());
    }
};

QTEST_MAIN(tst_mail_transmit)
#include "tst_mail_transmit.moc"
