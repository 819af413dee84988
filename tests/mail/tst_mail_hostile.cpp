#include "actionwait.h"
#include "database/msettings.h"
#include "mail/mailmime.h"
#include "mail/mailserviceaction.h"
#include "mail/mailstore.h"
#include "mailservers.h"
#include "readingfixtures.h"
#include "testcertificates.h"
#include "tlsstub.h"
#include "windowless.h"

#include <QSslSocket>
#include <QtTest>

#include <memory>

// What a mail sender or a mail server sends to do harm costs the message
// server nothing: it stays up, keeps what it can read of a message, and
// goes on to the next one.
class tst_MailHostile : public QObject
{
    Q_OBJECT

private:
    TestCertificates m_certificates;

    static QList<MailMessage> messages(const MailAccountId &account)
    {
        QList<MailMessage> list;
        for (const MailMessageId &id :
            MailStore::instance()->queryMessages(MailMessageKey::parentAccountId(account)))
            list.append(MailMessage(id));
        return list;
    }

private slots:
    void initTestCase()
    {
        TestSupport::initWindowlessTestCase();
        QVERIFY2(MailServers::instance()->start(), qPrintable(MailServers::instance()->error()));
        QVERIFY2(m_certificates.make(QStringLiteral("authority"), { QString(), QString(), true, false }),
            qPrintable(m_certificates.error()));
        QVERIFY2(m_certificates.make(
                     QStringLiteral("server"), { QStringLiteral("IP:127.0.0.1"), "authority", false, false }),
            qPrintable(m_certificates.error()));
    }
    void init() { MailServers::instance()->resetForCase(); }

    // Each message is stored, with what could be read of it, and the
    // messages after it arrive, at this synchronisation and the next.
    void synchronisesPastHostileMessages_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("from"); // "name <address>"
        QTest::addColumn<QByteArray>("text"); // in some part of it
        const QByteArray word = "=??b??xh?==?u?b?xh?=";
        QTest::newRow("subject VMime cannot decode")
            << QByteArray("From: john@x.org\r\nSubject: " + word + "\r\n\r\nHello\r\n")
            << QString::fromLatin1(word) << QStringLiteral("<john@x.org>") << QByteArray("Hello");
        QTest::newRow("sender's name VMime cannot decode")
            << QByteArray("From: " + word + " <eve@x.org>\r\nSubject: Name\r\n\r\nHello\r\n")
            << QStringLiteral("Name") << QString::fromLatin1(word + " <eve@x.org>") << QByteArray("Hello");
        QTest::newRow("subject with a word VMime cannot decode among good ones")
            << QByteArray("From: john@x.org\r\nSubject: =?utf-8?q?Gr=C3=BC=C3=9Fe?= " + word
                   + "\r\nContent-Description: " + word + "\r\n\r\nHello\r\n")
            << QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                                 "e ")
                + QString::fromLatin1(word)
            << QStringLiteral("<john@x.org>") << QByteArray("Hello");
        QTest::newRow("multiparts nested 2,000 deep")
            << ReadingFixtures::nestedMultiparts(2000) << QStringLiteral("Deep 2000")
            << QStringLiteral("<john@x.org>") << QByteArray("hello");
        QTest::newRow("multiparts nested 20,000 deep")
            << ReadingFixtures::nestedMultiparts(20000) << QStringLiteral("Deep 20000")
            << QStringLiteral("<john@x.org>") << QByteArray("hello");
    }
    void synchronisesPastHostileMessages()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, subject);
        QFETCH(QString, from);
        QFETCH(QByteArray, text);
        MailServers *servers = MailServers::instance();
        servers->deliver(QStringLiteral("INBOX"), message);
        servers->deliver(QStringLiteral("INBOX"), MailServers::message(QStringLiteral("After")));
        const MailAccountId account = servers->addAccount(QStringLiteral("imap4"), QStringLiteral("2"));
        MailRetrievalAction action;
        action.synchronize(account, 20);
        QVERIFY2(MailTest::run(&action), qPrintable(action.status().text));
        servers->deliver(QStringLiteral("INBOX"), MailServers::message(QStringLiteral("Next")));
        action.synchronize(account, 20);
        QVERIFY2(MailTest::run(&action), qPrintable(action.status().text));

        QMap<QString, MailMessage> bySubject;
        for (const MailMessage &m : messages(account))
            bySubject.insert(m.subject(), m);
        QStringList expected { QStringLiteral("After"), QStringLiteral("Next"), subject };
        expected.sort();
        QCOMPARE(bySubject.keys(), expected);
        const MailMessage hostile = bySubject.value(subject);
        QCOMPARE(
            QStringLiteral("%1 <%2>").arg(hostile.from().name(), hostile.from().address()).trimmed(), from);
        QVERIFY(hostile.isComplete());
        QVERIFY(hostile.parts().size() <= MailMime::maxParts + 1);
        bool found = false;
        for (const MailMessagePart &p : hostile.parts())
            found = found || p.body().contains(text);
        QVERIFY(found);
    }

    // A literal larger than its place holds is refused before it is read,
    // and so is a line that never ends: the connection is dropped, the
    // request says why, and the message server serves the next one.
    void refusesAnswersLargerThanTheirPlace_data()
    {
        QTest::addColumn<QByteArray>("head"); // of the LIST answer, 300 MB follow
        QTest::newRow("folder name of 300 MB") << QByteArray("* LIST () \"/\" {314572800}\r\n");
        QTest::newRow("size too long to read")
            << QByteArray("* LIST () \"/\" {99999999999999999999999999}\r\n");
        QTest::newRow("line that never ends") << QByteArray("* LIST () \"/\" \"");
    }
    void refusesAnswersLargerThanTheirPlace()
    {
        QFETCH(QByteArray, head);
        static constexpr qint64 sent = 300 * 1024 * 1024;
        TlsStub stub(TlsStub::Imap, true);
        QVERIFY(stub.setCertificate(m_certificates.chain({ QStringLiteral("server") }),
            m_certificates.key(QStringLiteral("server"))));
        auto written = std::make_shared<qint64>(0);
        stub.setAnswer([head, written](QSslSocket *socket, const QByteArray &line) {
            const QList<QByteArray> words = line.split(' ');
            const QByteArray tag = words.value(0);
            const QByteArray command = words.value(1).toUpper();
            if (command == "LOGIN") {
                socket->write(tag + " OK logged in\r\n");
            } else if (command == "LIST") {
                // A folder name, sent as fast as it is read.
                socket->write(head);
                const auto feed = [socket, written] {
                    while (socket->state() == QAbstractSocket::ConnectedState
                        && socket->bytesToWrite() < (1 << 20) && *written < sent) {
                        socket->write(QByteArray(64 * 1024, 'x'));
                        *written += 64 * 1024;
                    }
                };
                QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, feed);
                feed();
            } else {
                return false;
            }
            return true;
        });
        const MailAccountId account
            = MailServers::instance()->addAccount(QStringLiteral("imap4"), QStringLiteral("1"));
        {
            MailAccount a(account);
            MailAccountConfiguration config(account);
            config.serviceConfiguration(QStringLiteral("imap4"))
                .setValue(QStringLiteral("port"), QString::number(stub.serverPort()));
            QVERIFY(MailStore::instance()->updateAccount(&a, &config));
        }
        MSettings::instance()->setValue(
            QStringLiteral("mail/ca-certificates"), m_certificates.certificate(QStringLiteral("authority")));
        MailRetrievalAction action;
        action.synchronize(account, 20);
        QVERIFY(!MailTest::run(&action));
        QVERIFY2(action.status().text.contains(QStringLiteral("the connection was dropped")),
            qPrintable(action.status().text));
        // Not read: the stub had sent little when the connection closed.
        QVERIFY2(*written < sent / 10, qPrintable(QString::number(*written)));

        MSettings::instance()->setValue(
            QStringLiteral("mail/ca-certificates"), MailServers::instance()->caFile());
        MailServers::instance()->deliver(
            QStringLiteral("INBOX"), MailServers::message(QStringLiteral("After")));
        const MailAccountId dovecot
            = MailServers::instance()->addAccount(QStringLiteral("imap4"), QStringLiteral("2"));
        action.synchronize(dovecot, 20);
        QVERIFY2(MailTest::run(&action), qPrintable(action.status().text));
        QCOMPARE(messages(dovecot).size(), 1);
    }
};

QTEST_GUILESS_MAIN(tst_MailHostile)
#include "tst_mail_hostile.moc"
