#include "actionwait.h"
#include "database/msettings.h"
#include "mail/mailanswerbudget.h"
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
#if defined(__SANITIZE_ADDRESS__)
    // Shadow memory and red zones around every allocation: four times.
    static constexpr double kServerGrowthMb = 4 * 64;
#else
    static constexpr double kServerGrowthMb = 64;
#endif

    // Delivers message (and "After") and synchronises the account twice
    // (a message "Next" between), then checks what was kept of message:
    // its subject and sender, and text in one of its parts.
    static void synchronisePast(
        const QByteArray &message, const QString &subject, const QString &from, const QByteArray &text)
    {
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

    // An account of service on the stub at port, whose authority is
    // trusted; invalid when it could not be made.
    MailAccountId stubAccount(const QString &service, quint16 port)
    {
        const MailAccountId account = MailServers::instance()->addAccount(service, QStringLiteral("1"));
        MailAccount a(account);
        MailAccountConfiguration config(account);
        config.serviceConfiguration(service).setValue(QStringLiteral("port"), QString::number(port));
        if (!MailStore::instance()->updateAccount(&a, &config))
            return MailAccountId();
        MSettings::instance()->setValue(
            QStringLiteral("mail/ca-certificates"), m_certificates.certificate(QStringLiteral("authority")));
        return account;
    }

    // The message server serves the next request: a synchronisation of
    // Dovecot that brings its message.
    static void synchronisesDovecot()
    {
        MSettings::instance()->setValue(
            QStringLiteral("mail/ca-certificates"), MailServers::instance()->caFile());
        MailServers::instance()->deliver(
            QStringLiteral("INBOX"), MailServers::message(QStringLiteral("After")));
        const MailAccountId dovecot
            = MailServers::instance()->addAccount(QStringLiteral("imap4"), QStringLiteral("2"));
        MailRetrievalAction action;
        action.synchronize(dovecot, 20);
        QVERIFY2(MailTest::run(&action), qPrintable(action.status().text));
        QCOMPARE(messages(dovecot).size(), 1);
    }

    // A message server that runs, one that a case before ended started
    // again; its peak memory from now on.
    static qint64 watchedMessageServer()
    {
        MailServers *servers = MailServers::instance();
        if (servers->messageServerPid() == 0 && !servers->killMessageServer())
            return 0;
        servers->resetMessageServerPeak();
        return servers->messageServerPid();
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
    void init()
    {
        MailServers::instance()->resetForCase();
    }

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
        synchronisePast(message, subject, from, text);
    }

    // A message shaped to cost its reader (delimiters that some readers
    // take and others not, a header of too many fields or folded lines,
    // a header that ends the message) costs the message server no more
    // than a bounded amount of memory, and what it shows of it is read.
    void readsHostileMessagesWithinBoundedMemory_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QByteArray>("text"); // in some part of it
        using ReadingFixtures::nestedMultiparts;
        QTest::newRow("delimiters padded with blanks, 2,000 deep")
            << nestedMultiparts(2000, "", "  ") << "Deep 2000" << QByteArray("hello");
        QTest::newRow("delimiters ending in a dash, 2,000 deep")
            << nestedMultiparts(2000, "", "-") << "Deep 2000" << QByteArray("hello");
        QTest::newRow("blanks before the boundary, 2,000 deep")
            << nestedMultiparts(2000, "\t") << "Deep 2000" << QByteArray("hello");
        QByteArray folded = "From: john@x.org\r\nSubject: Folded\r\nX-Folded: a";
        for (int i = 1; i < 100000; ++i)
            folded += "\r\n b";
        QTest::newRow("a header field folded over 100,000 lines") << folded + "\r\n\r\nhello\r\n"
                                                                  << "Folded" << QByteArray("hello");
        QByteArray fields = "From: john@x.org\r\nSubject: Fields\r\n";
        for (int i = 0; i < 500000; ++i)
            fields += "X: a\r\n";
        QTest::newRow("500,000 header fields") << fields + "\r\nhello\r\n"
                                               << "Fields" << QByteArray("hello");
        QTest::newRow("a header that ends the message")
            << QByteArray("From: john@x.org\r\nContent-Type: multipart/mixed\r\nSubject: hello") << "hello"
            << QByteArray();
        QTest::newRow("a boundary after RFC 2231")
            << QByteArray("From: john@x.org\r\nSubject: Signed\r\n"
                          "Content-Type: multipart/signed; boundary*=\"us-ascii''s-0\"\r\n\r\n"
                          "--s-0\r\nContent-Type: text/plain\r\n\r\nSigned text\r\n--s-0\r\n"
                          "Content-Type: application/pgp-signature\r\n\r\nsig\r\n--s-0--\r\n")
            << "Signed" << QByteArray("Signed text");
    }
    void readsHostileMessagesWithinBoundedMemory()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, subject);
        QFETCH(QByteArray, text);
        MailServers *servers = MailServers::instance();
        QVERIFY(watchedMessageServer() != 0);
        const double before = servers->messageServerMemoryMb("VmRSS");
        synchronisePast(message, subject, QStringLiteral("<john@x.org>"), text);
        if (QTest::currentTestFailed())
            return;
        const double growth = servers->messageServerMemoryMb("VmHWM") - before;
        QVERIFY2(growth < kServerGrowthMb, qPrintable(QString::number(growth)));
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
        const MailAccountId account = stubAccount(QStringLiteral("imap4"), stub.serverPort());
        QVERIFY(account.isValid());
        MailRetrievalAction action;
        action.synchronize(account, 20);
        QVERIFY(!MailTest::run(&action));
        QVERIFY2(action.status().text.contains(QStringLiteral("the connection was dropped")),
            qPrintable(action.status().text));
        // Not read: the stub had sent little when the connection closed.
        QVERIFY2(*written < sent / 10, qPrintable(QString::number(*written)));

        synchronisesDovecot();
    }

    // What a real server sends for a message above the download size,
    // whose structure comes alone, fits the budget of its answer: the
    // deepest structure that is read, and as many parts as are read, each an
    // attachment named as mail programs name them.
    void readsLargeStructuresWithinTheirBudget_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("parts");
        QTest::newRow("structure as deep as is read")
            << ReadingFixtures::nestedMultiparts(MailMime::maxDepth) << 1;
        QByteArray attachments = "From: john@x.org\r\nSubject: Attachments\r\nContent-Type: multipart/mixed; "
                                 "boundary=\"p\"\r\n\r\n";
        for (int i = 0; i < MailMime::maxParts; ++i) {
            const QByteArray name = "Quarterly report for customer " + QByteArray::number(i) + ".pdf";
            attachments += "--p\r\nContent-Type: application/pdf; name=\"" + name
                + "\"\r\nContent-Disposition: attachment; filename=\"" + name
                + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n";
        }
        QTest::newRow("as many attachments as are read") << attachments + "--p--\r\n" << MailMime::maxParts;
    }
    void readsLargeStructuresWithinTheirBudget()
    {
        QFETCH(QByteArray, message);
        QFETCH(int, parts);
        MailServers *servers = MailServers::instance();
        servers->deliver(QStringLiteral("INBOX"), message);
        const MailAccountId account = servers->addAccount(QStringLiteral("imap4"), QStringLiteral("2"));
        {
            // A download size of 1 KB: the message comes in parts.
            MailAccount a(account);
            MailAccountConfiguration config(account);
            config.serviceConfiguration(QStringLiteral("imap4"))
                .setValue(QStringLiteral("maxSize"), QStringLiteral("1"));
            QVERIFY(MailStore::instance()->updateAccount(&a, &config));
        }
        MailRetrievalAction action;
        action.synchronize(account, 20);
        QVERIFY2(MailTest::run(&action), qPrintable(action.status().text));
        const QList<MailMessage> kept = messages(account);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().parts().size(), parts);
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
        const QString dropped = QStringLiteral("the connection was dropped");
        const QString longLine
            = QStringLiteral("a line of more than %1 bytes").arg(MailAnswerBudget::maxLineBytes);
        QTest::newRow("BODYSTRUCTURE nested 30,000 deep")
            << "imap4" << QByteArray("BODYSTRUCTURE") << QByteArray("* 1 FETCH (UID 1 BODYSTRUCTURE ")
            << QByteArray("(") << 30000 << QByteArray(30000, ')') + ")\r\n%TAG OK done\r\n"
            << 0 << QStringLiteral("nested deeper than %1 levels").arg(MailAnswerBudget::maxNesting);
        QTest::newRow("20,000 folder names in 16 kB literals")
            << "imap4" << QByteArray("LIST") << QByteArray()
            << "* LIST () \"/\" {16384}\r\n" + QByteArray(16384, 'n') + "\r\n"
            << 20000 << QByteArray("%TAG OK done\r\n") << 0
            << QStringLiteral("an answer of more than %1 bytes").arg(MailAnswerBudget::maxListBytes);
        QTest::newRow("20,000 folder names in literals of a byte")
            << "imap4" << QByteArray("LIST") << QByteArray() << QByteArray("* LIST () \"/\" {1}\r\nn\r\n")
            << 20000 << QByteArray("%TAG OK done\r\n") << 0
            << QStringLiteral("more than %1 literals").arg(MailAnswerBudget::maxListLiterals);
        QTest::newRow("1 MB line in pieces of a byte")
            << "imap4" << QByteArray("LIST") << QByteArray("* LIST () \"/\" \"") << QByteArray("n")
            << (1 << 20) << QByteArray("\"\r\n%TAG OK done\r\n") << 1 << longLine;
        QTest::newRow("UIDL of 5,000,000 lines")
            << "pop3" << QByteArray("UIDL") << QByteArray("+OK\r\n")
            << QByteArray("1 a-unique-id-of-25-chars\r\n") << 5000000 << QByteArray(".\r\n") << 0 << dropped;
        QTest::newRow("POP3 line that never ends")
            << "pop3" << QByteArray("STAT") << QByteArray("+OK ") << QByteArray(64 * 1024, '1') << 5000
            << QByteArray("\r\n") << 0 << longLine;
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
        const MailAccountId account = stubAccount(service, stub.serverPort());
        QVERIFY(account.isValid());
        const qint64 server = watchedMessageServer();
        QVERIFY(server != 0);
        const double before = MailServers::instance()->messageServerMemoryMb("VmRSS");
        MailRetrievalAction action;
        action.synchronize(account, 20);
        QVERIFY(!MailTest::run(&action));
        QVERIFY2(action.status().text.contains(reason), qPrintable(action.status().text));
        QVERIFY2(action.status().text.contains(QStringLiteral("the connection was dropped")),
            qPrintable(action.status().text));
        // Refused as it came: the stub had sent little of it (past what the
        // client read, what the sockets' buffers hold).
        QVERIFY2(*written < (qint64(16) << 20), qPrintable(QString::number(*written)));
        QCOMPARE(MailServers::instance()->messageServerPid(), server);
        const double growth = MailServers::instance()->messageServerMemoryMb("VmHWM") - before;
        QVERIFY2(growth < kServerGrowthMb, qPrintable(QString::number(growth)));

        synchronisesDovecot();
    }
};

QTEST_GUILESS_MAIN(tst_MailHostile)
#include "tst_mail_hostile.moc"
