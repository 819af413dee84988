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

    // What the message server may take beyond what it held before, at its
    // peak, while it reads a hostile message or refuses an answer, in MB: a
    // few copies of the message, VMime's objects, TLS.
    static constexpr double kServerGrowthMb = 64;

    // The memory of a process in MB (VmRSS now, VmHWM its peak), and its
    // peak set to now.
    static double memoryMb(qint64 pid, const QByteArray &field)
    {
        QFile f(QStringLiteral("/proc/%1/status").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (line.startsWith(field + ':'))
                return line.mid(field.size() + 1).trimmed().split(' ').first().toDouble() / 1024;
        }
        return 0;
    }
    static void resetPeak(qint64 pid)
    {
        QFile f(QStringLiteral("/proc/%1/clear_refs").arg(pid));
        if (f.open(QIODevice::WriteOnly))
            f.write("5");
    }

    // Sends head, line repeat times and tail to socket as fast as it is
    // read, in pieces of piece bytes each sent alone (0: as they come);
    // written counts what was sent.
    static void flood(QSslSocket *socket, const QByteArray &head, const QByteArray &line, int repeat,
        const QByteArray &tail, int piece, const std::shared_ptr<qint64> &written)
    {
        auto state = std::make_shared<QPair<int, QByteArray>>(0, head);
        const auto feed = [=] {
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < (1 << 18)) {
                if (state->second.isEmpty()) {
                    if (state->first > repeat)
                        return;
                    const int count = piece > 0 ? 1 : qMax(1, (64 * 1024) / qMax(1, line.size()));
                    for (int i = 0; i < count && state->first < repeat; ++i, ++state->first)
                        state->second += line;
                    if (state->first == repeat) {
                        state->second += tail;
                        ++state->first;
                    }
                }
                const QByteArray bytes = piece > 0 ? state->second.left(piece) : state->second;
                state->second.remove(0, bytes.size());
                socket->write(bytes);
                if (piece > 0)
                    socket->flush();
                *written += bytes.size();
            }
        };
        QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, feed);
        feed();
    }

    // A mailbox of one large message, as far as the sync asks.
    static QByteArray imapAnswer(const QByteArray &tag, const QByteArray &verb, const QByteArray &line)
    {
        if (verb == "LIST" || verb == "LSUB")
            return "* " + verb + " () \"/\" INBOX\r\n" + tag + " OK done\r\n";
        if (verb == "SELECT" || verb == "EXAMINE")
            return "* 1 EXISTS\r\n* 0 RECENT\r\n* OK [UIDVALIDITY 7] ok\r\n* OK [UIDNEXT 2] ok\r\n"
                   "* FLAGS (\\Seen)\r\n"
                + tag + " OK [READ-WRITE] done\r\n";
        if (verb == "FETCH" || (verb == "UID" && line.toUpper().contains(" FETCH ")))
            return "* 1 FETCH (UID 1 FLAGS () RFC822.SIZE 99000000)\r\n" + tag + " OK done\r\n";
        if (verb == "LOGOUT")
            return "* BYE\r\n" + tag + " OK done\r\n";
        if (verb == "CAPABILITY")
            return "* CAPABILITY IMAP4rev1\r\n" + tag + " OK done\r\n";
        return tag + " OK done\r\n";
    }
    static QByteArray pop3Answer(const QByteArray &verb)
    {
        if (verb == "CAPA")
            return "+OK\r\nUSER\r\nUIDL\r\n.\r\n";
        if (verb == "STAT")
            return "+OK 2 200\r\n";
        if (verb == "UIDL")
            return "+OK\r\n1 a\r\n2 b\r\n.\r\n";
        if (verb == "LIST")
            return "+OK\r\n1 100\r\n2 100\r\n.\r\n";
        return "+OK\r\n";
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

    // An answer past its budget is refused as it comes, before VMime reads
    // it whole: its nesting, its lines, its literals and its bytes. The
    // connection is dropped, the request says why, the message server
    // stays within its memory and serves the next request.
    void refusesAnswersPastTheirBudget_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QByteArray>("command"); // answered so
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("line"); // sent repeat times after head
        QTest::addColumn<int>("repeat");
        QTest::addColumn<QByteArray>("tail"); // "%TAG" stands for the command's tag
        QTest::addColumn<int>("piece"); // bytes sent at once, each on its own
        QTest::addColumn<QString>("reason");
        QTest::addColumn<qint64>("sent"); // at most, when the connection was dropped
        const QString dropped = QStringLiteral("the connection was dropped");
        QTest::newRow("BODYSTRUCTURE nested 30,000 deep")
            << "imap4" << QByteArray("BODYSTRUCTURE") << QByteArray("* 1 FETCH (UID 1 BODYSTRUCTURE ")
            << QByteArray("(") << 30000 << QByteArray(30000, ')') + ")\r\n%TAG OK done\r\n"
            << 0 << "nested deeper than" << qint64(70000);
        QTest::newRow("20,000 folder names in 16 kB literals")
            << "imap4" << QByteArray("LIST") << QByteArray()
            << "* LIST () \"/\" {16384}\r\n" + QByteArray(16384, 'n') + "\r\n"
            << 20000 << QByteArray("%TAG OK done\r\n") << 0 << "an answer of more than" << (qint64(8) << 20);
        QTest::newRow("20,000 folder names in literals of a byte")
            << "imap4" << QByteArray("LIST") << QByteArray() << QByteArray("* LIST () \"/\" {1}\r\nn\r\n")
            << 20000 << QByteArray("%TAG OK done\r\n") << 0 << "literals" << qint64(500000);
        QTest::newRow("1 MB line in pieces of a byte")
            << "imap4" << QByteArray("LIST") << QByteArray("* LIST () \"/\" \"") << QByteArray("n")
            << (1 << 20) << QByteArray("\"\r\n%TAG OK done\r\n") << 1 << "a line of more than"
            << qint64(512 * 1024);
        QTest::newRow("UIDL of 5,000,000 lines")
            << "pop3" << QByteArray("UIDL") << QByteArray("+OK\r\n") << QByteArray("1 uid\r\n") << 5000000
            << QByteArray(".\r\n") << 0 << dropped << (qint64(4) << 20);
        QTest::newRow("POP3 line that never ends")
            << "pop3" << QByteArray("STAT") << QByteArray("+OK ") << QByteArray(64 * 1024, '1') << 5000
            << QByteArray("\r\n") << 0 << "a line of more than" << (qint64(4) << 20);
    }
    void refusesAnswersPastTheirBudget()
    {
        QFETCH(QString, service);
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, line);
        QFETCH(int, repeat);
        QFETCH(QByteArray, tail);
        QFETCH(int, piece);
        QFETCH(QString, reason);
        QFETCH(qint64, sent);
        const bool imap = service == QLatin1String("imap4");
        TlsStub stub(imap ? TlsStub::Imap : TlsStub::Pop3, true);
        QVERIFY(stub.setCertificate(m_certificates.chain({ QStringLiteral("server") }),
            m_certificates.key(QStringLiteral("server"))));
        auto written = std::make_shared<qint64>(0);
        stub.setAnswer([=](QSslSocket *socket, const QByteArray &received) {
            const QList<QByteArray> words = received.split(' ');
            const QByteArray tag = imap ? words.value(0) : QByteArray();
            const QByteArray verb = words.value(imap ? 1 : 0).toUpper();
            if (received.toUpper().contains(command)) {
                flood(socket, head, line, repeat, QByteArray(tail).replace("%TAG", tag), piece, written);
                return true;
            }
            socket->write(imap ? imapAnswer(tag, verb, received) : pop3Answer(verb));
            return true;
        });
        const MailAccountId account = MailServers::instance()->addAccount(service, QStringLiteral("1"));
        {
            MailAccount a(account);
            MailAccountConfiguration config(account);
            config.serviceConfiguration(service).setValue(
                QStringLiteral("port"), QString::number(stub.serverPort()));
            QVERIFY(MailStore::instance()->updateAccount(&a, &config));
        }
        MSettings::instance()->setValue(
            QStringLiteral("mail/ca-certificates"), m_certificates.certificate(QStringLiteral("authority")));
        // One that a case before ended is started again.
        if (MailServers::instance()->messageServerPid() == 0)
            QVERIFY(MailServers::instance()->killMessageServer());
        const qint64 server = MailServers::instance()->messageServerPid();
        QVERIFY(server != 0);
        resetPeak(server);
        const double before = memoryMb(server, "VmRSS");
        MailRetrievalAction action;
        action.synchronize(account, 20);
        QVERIFY(!MailTest::run(&action));
        QVERIFY2(action.status().text.contains(reason), qPrintable(action.status().text));
        QVERIFY2(action.status().text.contains(QStringLiteral("the connection was dropped")),
            qPrintable(action.status().text));
        // Refused as it came: the stub had sent little of it.
        QVERIFY2(*written <= sent, qPrintable(QString::number(*written)));
        QCOMPARE(MailServers::instance()->messageServerPid(), server);
        const double growth = memoryMb(server, "VmHWM") - before;
        qInfo("growth %.1f MB, written %lld", growth, *written);
        QVERIFY2(growth < kServerGrowthMb, qPrintable(QString::number(growth)));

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
