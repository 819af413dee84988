#include "database/msettings.h"
#include "mail/mailcertificate.h"
#include "mail/mailserviceaction.h"
#include "mail/mailstore.h"
#include "mailclient/mail_sender.h"
#include "mailclient/mail_widget.h"
#include "mailservers.h"
#include "testcertificates.h"
#include "testsupport.h"
#include "tlsstub.h"
#include "widgets/dialoganswerer.h"

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

// A mail server's certificate that cannot be verified is shown in a window
// (server, what failed, fingerprint), from the mail tab and from sending;
// it is trusted only when the user says so, for that server of the account,
// and a changed certificate is asked about again.
class tst_MailCertificate : public QObject
{
    Q_OBJECT

private:
    TestCertificates m_certificates;
    QWidget *m_window = nullptr;
    MAIL_widget *m_tab = nullptr;
    // The window of the last sending.
    QPointer<MAIL_sender> m_sender;

    struct Shown
    {
        QString server;
        QString problem;
        QString fingerprint;
        QString intro;
    };
    // Answers the next window by reading it and pressing trust (and yes to
    // the question that follows) or close.
    static void answerWindow(Shown *shown, bool trust)
    {
        DialogAnswerer::answerDialog([shown, trust](QDialog *d) {
            shown->intro = d->findChild<QLabel *>(QStringLiteral("f_intro"))->text();
            shown->server = d->findChild<QLabel *>(QStringLiteral("f_server"))->text();
            shown->problem = d->findChild<QLabel *>(QStringLiteral("f_problem"))->text();
            shown->fingerprint = d->findChild<QLabel *>(QStringLiteral("f_fingerprint"))->text();
            if (trust)
                d->findChild<QPushButton *>(QStringLiteral("f_trust"))->click();
            else
                d->findChild<QPushButton *>(QStringLiteral("f_close"))->click();
        });
        if (trust)
            DialogAnswerer::answerYesNo(true);
    }
    static QString stored(const MailAccountId &id, const QString &service)
    {
        return MailAccountConfiguration(id).serviceConfiguration(service).value(
            MailCertificate::trustedKey());
    }
    // Fetches in the mail tab, or sends a message through the sending
    // window; the request has ended.
    void attempt(const MailAccountId &id, bool sending)
    {
        if (!sending) {
            m_tab->action(QStringLiteral("Refresh"))->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(!m_tab->isBusy(), 30000);
            return;
        }
        MailMessage m = MailServers::outgoing(id);
        m_sender = new MAIL_sender(m_window);
        m_sender->send(m);
        settle(sending);
    }
    // Waits until the request of the mail tab or of the last sending has
    // ended.
    void settle(bool sending)
    {
        if (!sending) {
            QTRY_VERIFY_WITH_TIMEOUT(!m_tab->isBusy(), 30000);
            return;
        }
        QVERIFY(m_sender);
        auto *transmit = m_sender->findChild<MailTransmitAction *>();
        QVERIFY(transmit);
        QTRY_VERIFY_WITH_TIMEOUT(!transmit->isRunning(), 30000);
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        QVERIFY2(MailServers::instance()->start(), qPrintable(MailServers::instance()->error()));
        for (const char *name : { "selfsigned", "changed" })
            QVERIFY2(m_certificates.make(QString::fromLatin1(name),
                         { QStringLiteral("IP:127.0.0.1"), QString(), false, false }),
                qPrintable(m_certificates.error()));
    }
    void init()
    {
        MSettings::instance()->setValue(
            QStringLiteral("mail/ca-certificates"), MailServers::instance()->caFile());
        MailServers::clearStore();
        DialogAnswerer::startAnswering();
        m_window = new QWidget;
        m_tab = new MAIL_widget(m_window);
        m_window->resize(900, 700);
        m_window->show();
    }
    void cleanup()
    {
        delete m_window;
        DialogAnswerer::stopAnswering();
    }

    void asksAndTrustsOnlyThatCertificate_data()
    {
        QTest::addColumn<bool>("sending");
        QTest::newRow("fetching in the mail tab") << false;
        QTest::newRow("sending a message") << true;
    }
    void asksAndTrustsOnlyThatCertificate()
    {
        QFETCH(bool, sending);
        TestSupport::MessageLog log;
        const TlsStub::Protocol protocol = sending ? TlsStub::Smtp : TlsStub::Imap;
        const QString service = sending ? QStringLiteral("smtp") : QStringLiteral("imap4");
        const QString other = sending ? QStringLiteral("imap4") : QStringLiteral("smtp");
        TlsStub stub(protocol, false);
        QVERIFY(stub.setCertificate(m_certificates.certificate(QStringLiteral("selfsigned")),
            m_certificates.key(QStringLiteral("selfsigned"))));
        const MailAccountId id
            = MailServers::instance()->addAccount(QStringLiteral("imap4"), QStringLiteral("2"));
        {
            MailAccount account(id);
            MailAccountConfiguration config(id);
            config.serviceConfiguration(service).setValue(
                QStringLiteral("port"), QString::number(stub.serverPort()));
            QVERIFY(MailStore::instance()->updateAccount(&account, &config));
        }
        const QString first
            = MailCertificate::fingerprintText(m_certificates.fingerprint(QStringLiteral("selfsigned")));

        // Told, with what the user needs to judge it; trusted on purpose,
        // and the request that was refused is made again.
        Shown shown;
        answerWindow(&shown, true);
        attempt(id, sending);
        QTRY_COMPARE_WITH_TIMEOUT(DialogAnswerer::questions().size(), 2, 30000);
        QCOMPARE(shown.server, QStringLiteral("127.0.0.1:%1").arg(stub.serverPort()));
        QVERIFY2(shown.problem.contains(QStringLiteral("not signed by a trusted certificate authority")),
            qPrintable(shown.problem));
        QCOMPARE(shown.fingerprint, first);
        QVERIFY2(
            shown.intro.startsWith(QStringLiteral("The mail server's certificate could not be verified.")),
            qPrintable(shown.intro));
        QVERIFY(!stub.plainReceived().contains(stub.loginCommand()));
        QCOMPARE(stored(id, service), first);
        QCOMPARE(stored(id, other), QString());
        // The mail tab synchronises, the sending window sends, again by
        // itself.
        QTRY_VERIFY_WITH_TIMEOUT(stub.securedReceived().contains(stub.loginCommand()), 30000);
        settle(sending);
        // The stub refused the login: the message is given up.
        if (sending) {
            QVERIFY(m_sender);
            m_sender->findChild<QPushButton *>(QStringLiteral("f_cancel"))->click();
        }
        // That certificate now passes without a question.
        const QByteArray resumed = stub.securedReceived();
        attempt(id, sending);
        QTRY_VERIFY_WITH_TIMEOUT(stub.securedReceived().size() > resumed.size(), 30000);
        QCOMPARE(DialogAnswerer::questions().size(), 2);

        // Another one asks again; closing the window trusts nothing.
        QVERIFY(stub.setCertificate(m_certificates.certificate(QStringLiteral("changed")),
            m_certificates.key(QStringLiteral("changed"))));
        const QByteArray before = stub.securedReceived();
        answerWindow(&shown, false);
        attempt(id, sending);
        QTRY_COMPARE_WITH_TIMEOUT(DialogAnswerer::questions().size(), 3, 30000);
        QCOMPARE(shown.fingerprint,
            MailCertificate::fingerprintText(m_certificates.fingerprint(QStringLiteral("changed"))));
        QVERIFY2(shown.intro.startsWith(
                     QStringLiteral("The certificate of this server changed since you trusted it.")),
            qPrintable(shown.intro));
        QCOMPARE(stub.securedReceived(), before);
        QCOMPARE(stored(id, service), first);
    }

    // A message refused for the certificate of a real SMTP server goes once
    // the certificate is trusted, without being sent again by the user.
    void sendingResumesOnceTrusted()
    {
        MailServers *servers = MailServers::instance();
        servers->resetMailbox();
        // The receiver's certificate is of an authority not known here.
        MSettings::instance()->setValue(QStringLiteral("mail/ca-certificates"), servers->otherCaFile());
        const MailAccountId id = servers->addAccount(QStringLiteral("pop3"), QStringLiteral("0"));
        Shown shown;
        answerWindow(&shown, true);
        MailMessage m = MailServers::outgoing(id);
        m_sender = new MAIL_sender(m_window);
        QSignalSpy finished(m_sender.data(), &MAIL_sender::sigFinished);
        m_sender->send(m);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        QCOMPARE(finished.first().first().toBool(), true);
        QCOMPARE(DialogAnswerer::questions().size(), 2);
        QCOMPARE(shown.server, QStringLiteral("127.0.0.1:%1").arg(servers->smtpPort()));
        QCOMPARE(stored(id, QStringLiteral("smtp")), shown.fingerprint);
        const QList<MailServers::Received> got = servers->received();
        QCOMPARE(got.size(), 1);
        QVERIFY2(got.first().bytes.contains("Subject: Report"), got.first().bytes.constData());
        QCOMPARE(got.first().to, QStringList { QStringLiteral("anna@x.org") });
        // Sent once, and out of the outbox.
        QCOMPARE(MailStore::instance()->countMessages(
                     MailMessageKey::parentAccountId(id) & MailMessageKey::status(MailMessage::Outbox)),
            0);
    }
};

QTEST_MAIN(tst_MailCertificate)
#include "tst_mail_certificate.moc"
