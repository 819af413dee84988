/*
 * Drives the transmit, storage and retrieval actions against local mail servers and compares three
 * views of the result: what the SMTP receiver got, what the server's folders hold, and what
 * status, folder and uid the local store has. Cases usually compose a message, add it to the store
 * with its outbox status, start an action for the account and wait for it with MailTest::run. The
 * servers are started once and shared, so each case begins with a reset. Messages and accounts are
 * read from the store again after an action, because the objects held here are copies from before
 * it.
 */
#include "actionwait.h"
#include "mail/mailserviceaction.h"
#include "mail/mailstore.h"
#include "mailservers.h"
#include "mimereader.h"
#include "windowless.h"

#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

// Sending the outbox through SMTP, sent mail and drafts stored on the server.
class tst_MailTransmit : public QObject
{
    Q_OBJECT

private:
    // The common message, not stored yet. It has a sender name outside ASCII, a blind copy and an
    // attachment, so that header encoding, envelope and multipart body are all in play; cases
    // replace the parts they are about before adding it.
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
    // Returns an invalid id when the store refuses the message, so callers check it before they go
    // on. The given status bits are added to those that put it in the outbox.
    static MailMessageId queue(const MailAccountId &account, const QString &subject, quint64 status = 0)
    {
        MailMessage m = composed(account);
        m.setSubject(subject);
        m.setStatus(MailMessage::Outgoing | MailMessage::Outbox | status);
        return MailStore::instance()->addMessage(&m) ? m.id() : MailMessageId();
    }
    // Reads the message from the store by its id, so it gives the folder after the action and not
    // the one from composing.
    static QString folderOf(const MailMessageId &id)
    {
        return MailFolder(MailMessage(id).parentFolderId()).path();
    }

private slots:
    void initTestCase()
    {
        TestSupport::initWindowlessTestCase();
        QVERIFY2(MailServers::instance()->start(), qPrintable(MailServers::instance()->error()));
    }
    // The cases count received messages from zero and create folders of the same names, so nothing
    // may be left over from the case before.
    void init() { MailServers::instance()->resetForCase(); }

    void sendsTheStoredBytesWithBlindCopiesOnlyInTheEnvelope()
    {
        MailServers *servers = MailServers::instance();
        const MailAccountId account = servers->addAccount(QStringLiteral("imap4"), QStringLiteral("2"));
        MailMessage m = composed(account);
        m.setStatus(MailMessage::Outgoing | MailMessage::Outbox);
        QVERIFY(MailStore::instance()->addMessage(&m));
        // Taken from the store and not from m, as these are the bytes that sending has to pass on
        // unchanged.
        const QByteArray stored = MailMessage(m.id()).toRfc2822();
        QVERIFY(!stored.isEmpty());

        MailTransmitAction action;
        action.transmitMessages(account);
        QVERIFY2(MailTest::run(&action), qPrintable(action.status().text));

        const auto received = servers->received();
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().from, QStringLiteral("user@example.org"));
        // The order of the recipients in the envelope does not matter, so both sides are compared
        // sorted.
        QStringList to = received.first().to;
        to.sort();
        QCOMPARE(to, (QStringList { "anna@x.org", "hidden@x.org" }));
        // The blind copy is in the envelope's list above and nowhere in the bytes, neither in a
        // header field nor in the body.
        QVERIFY(!received.first().bytes.contains("hidden@x.org"));
        // The receiver adds nothing but line endings may differ.
        QCOMPARE(QByteArray(received.first().bytes).replace("\r\n", "\n").trimmed(),
            QByteArray(stored).replace("\r\n", "\n").trimmed());
        const MailMessage after(m.id());
        // Both bits are checked: a message marked Sent that stayed in the Outbox would still count
        // as waiting.
        QVERIFY(after.hasStatus(MailMessage::Sent));
        QVERIFY(!after.hasStatus(MailMessage::Outbox));

        // Nothing left to send: a second run sends nothing.
        action.transmitMessages(account);
        QVERIFY(MailTest::run(&action));
        QCOMPARE(servers->received().size(), 1);
    }

    void storesDraftsInTheAccountsFolder()
    {
        MailServers *servers = MailServers::instance();
        servers->createFolder(QStringLiteral("Drafts"));
        const MailAccountId account = servers->addAccount(QStringLiteral("imap4"), QStringLiteral("2"));
        // The folder exists only on the server so far. Without this synchronisation folderByPath
        // would find no local folder to put the draft into.
        MailRetrievalAction sync;
        sync.synchronize(account, 20);
        QVERIFY2(MailTest::run(&sync), qPrintable(sync.status().text));
        const MailFolderId drafts = MailStore::instance()->folderByPath(account, QStringLiteral("Drafts"));
        QVERIFY(drafts.isValid());

        MailMessage m = composed(account);
        m.setStatus(MailMessage::Outgoing | MailMessage::Draft);
        // The folder is set before the message is added, so the draft is in the local Drafts
        // folder already when the upload starts. That is why a second copy could show up in the
        // count below.
        m.setParentFolderId(drafts);
        QVERIFY(MailStore::instance()->addMessage(&m));
        MailStorageAction action;
        action.onlineAppendMessages({ m.id() }, drafts);
        QVERIFY2(MailTest::run(&action), qPrintable(action.status().text));

        const auto stored = servers->stored(QStringLiteral("Drafts"));
        QCOMPARE(stored.size(), 1);
        QVERIFY(stored.first().flags.contains(QLatin1Char('D')));
        QCOMPARE(MailMessage::fromRfc2822(stored.first().bytes).subject(), QStringLiteral("Report"));
        // The local draft took the server's uid; no second copy came.
        QCOMPARE(MailStore::instance()->countMessages(MailMessageKey::parentFolderId(drafts)), 1);
        QVERIFY(!MailMessage(m.id()).serverUid().isEmpty());
    }

    // Each row lists the folders on the server, the one the account is told to use, whether a
    // synchronisation comes first, and the folder that must get the copy; an empty name means
    // none.
    void storesSentMailInTheSentFolder_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("named");
        QTest::addColumn<bool>("synchronizedFirst");
        QTest::addColumn<QString>("expected");
        // Both a marked folder and one named Sent exist, and the marked one wins. As nothing was
        // synchronised, the transmission itself has to find it.
        QTest::newRow("special-use folder, account just made")
            << QStringList { "Gesendet", "Sent" } << QString() << false << "Gesendet";
        QTest::newRow("special-use folder, account synchronised")
            << QStringList { "Gesendet", "Sent" } << QString() << true << "Gesendet";
        QTest::newRow("no special-use folder: the one named Sent")
            << QStringList { "Sent" } << QString() << false << "Sent";
        // The account's own choice goes before the server's mark: Outgoing gets the copy although
        // Gesendet is there. This row synchronises first, because the choice is made through a
        // local folder.
        QTest::newRow("the folder the account names")
            << QStringList { "Gesendet", "Outgoing" } << "Outgoing" << true << "Outgoing";
        // Having nowhere to keep a copy is no failure: the message is still sent and marked Sent,
        // and Archive stays empty.
        QTest::newRow("no folder for sent mail")
            << QStringList { "Archive" } << QString() << false << QString();
    }
    void storesSentMailInTheSentFolder()
    {
        QFETCH(QStringList, folders);
        QFETCH(QString, named);
        QFETCH(bool, synchronizedFirst);
        QFETCH(QString, expected);
        MailServers *servers = MailServers::instance();
        for (const QString &f : folders)
            servers->createFolder(f);
        const MailAccountId account = servers->addAccount(QStringLiteral("imap4"), QStringLiteral("2"));
        MailStore *store = MailStore::instance();
        if (synchronizedFirst) {
            MailRetrievalAction sync;
            sync.synchronize(account, 20);
            QVERIFY2(MailTest::run(&sync), qPrintable(sync.status().text));
        }
        // folderByPath works on the local store, so a row that names a folder has to have
        // synchronizedFirst set; otherwise the account would be given an invalid folder.
        if (!named.isEmpty()) {
            MailAccount a(account);
            a.setStandardFolder(MailAccount::SentFolder, store->folderByPath(account, named));
            QVERIFY(store->updateAccount(&a));
        }
        const MailMessageId id = queue(account, QStringLiteral("Report"));
        QVERIFY(id.isValid());

        MailTransmitAction action;
        action.transmitMessages(account);
        QVERIFY2(MailTest::run(&action), qPrintable(action.status().text));
        QCOMPARE(servers->received().size(), 1);
        QVERIFY(MailMessage(id).hasStatus(MailMessage::Sent));
        // All folders of the row are looked at, not just the expected one, so a copy in the wrong
        // place is noticed. With Gesendet and Sent, the counts have to be 1 and 0.
        for (const QString &f : folders) {
            const auto stored = servers->stored(f);
            QCOMPARE(stored.size(), f == expected ? 1 : 0);
            if (f == expected) {
                QVERIFY(stored.first().flags.contains(QLatin1Char('S')));
                QCOMPARE(MailMessage::fromRfc2822(stored.first().bytes).subject(), QStringLiteral("Report"));
            }
        }
        if (expected.isEmpty())
            return;
        // The account keeps the folder; the message sent is its one copy
        // there, with the server's uid.
        QCOMPARE(MailFolder(MailAccount(account).standardFolder(MailAccount::SentFolder)).path(), expected);
        QCOMPARE(folderOf(id), expected);
        QVERIFY(!MailMessage(id).serverUid().isEmpty());
        // One, not two: the uploaded copy and the message that was in the outbox have to be the
        // same local message.
        QCOMPARE(
            store->countMessages(MailMessageKey::parentFolderId(store->folderByPath(account, expected))), 1);
    }

    void takesTheServersSpecialUseFoldersOnce()
    {
        MailServers *servers = MailServers::instance();
        // The first three are the ones the server marks for a special use; Sent and Drafts are
        // there to show that a familiar name does not win over a mark.
        for (const char *f : { "Gesendet", "Entwurf", "Papierkorb", "Sent", "Drafts" })
            servers->createFolder(QLatin1String(f));
        const MailAccountId account = servers->addAccount(QStringLiteral("imap4"), QStringLiteral("2"));
        MailRetrievalAction sync;
        sync.synchronize(account, 20);
        QVERIFY2(MailTest::run(&sync), qPrintable(sync.status().text));
        // Read only after the synchronisation, which is what enters the folders into the account.
        MailAccount a(account);
        QCOMPARE(MailFolder(a.standardFolder(MailAccount::SentFolder)).path(), QStringLiteral("Gesendet"));
        QCOMPARE(MailFolder(a.standardFolder(MailAccount::DraftsFolder)).path(), QStringLiteral("Entwurf"));
        QCOMPARE(MailFolder(a.standardFolder(MailAccount::TrashFolder)).path(), QStringLiteral("Papierkorb"));
        // None of the folders is meant for junk, so this one stays unset instead of being guessed.
        QVERIFY(!a.standardFolder(MailAccount::JunkFolder).isValid());

        // Cleared in the preferences, the Sent folder stays cleared.
        a.setStandardFolder(MailAccount::SentFolder, MailFolderId());
        QVERIFY(MailStore::instance()->updateAccount(&a));
        sync.synchronize(account, 20);
        QVERIFY2(MailTest::run(&sync), qPrintable(sync.status().text));
        QVERIFY(!MailAccount(account).standardFolder(MailAccount::SentFolder).isValid());
    }

    void sendsNothingTwice_data()
    {
        QTest::addColumn<bool>("serverStopped");
        QTest::newRow("the record of the sending is refused") << false;
        QTest::newRow("the message server is stopped before the record") << true;
    }
    // Both rows bring about the same doubtful state, a message that has left while the store does
    // not say so. One loses the process that sends, the other has the store refuse the final
    // status.
    void sendsNothingTwice()
    {
        QFETCH(bool, serverStopped);
        MailServers *servers = MailServers::instance();
        const MailAccountId account = servers->addAccount(QStringLiteral("pop3"), QStringLiteral("2"));
        // The receiver keeps a "Held" message without answering until its
        // sender hangs up.
        const QString subject
            = serverStopped ? QStringLiteral("Held report") : QStringLiteral("First report");
        const MailMessageId first = queue(account, subject);
        QVERIFY(first.isValid());

        MailTransmitAction action;
        if (serverStopped) {
            action.transmitMessages(account);
            // The kill has to wait until the receiver holds the whole message: before that nothing
            // would have been sent. As the receiver keeps back its answer, the sender cannot have
            // recorded success yet.
            QTRY_COMPARE_WITH_TIMEOUT(servers->received().size(), 1, 30000);
            QVERIFY(servers->killMessageServer());
            QTRY_COMPARE_WITH_TIMEOUT(action.activity(), MailServiceAction::Failed, 30000);
        } else {
            // The trigger aborts just those updates whose new status has the Sent bit. Setting
            // Outbox and Sending gives 0 in the test of that bit and passes, so the transmission
            // runs normally up to its last step.
            QVERIFY(MailServers::onStoreFile(
                { QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON messages WHEN "
                                 "(NEW.status & %1) <> 0 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                        .arg(quint64(MailMessage::Sent)) }));
            action.transmitMessages(account);
            QVERIFY(!MailTest::run(&action));
            // Dropped before the second half, or the record of the second message would be refused
            // as well.
            QVERIFY(MailServers::onStoreFile({ QStringLiteral("DROP TRIGGER refuse") }));
            // Told at once.
            QVERIFY2(action.status().text.contains(QStringLiteral("Sent, but not recorded: First report")),
                qPrintable(action.status().text));
        }
        QCOMPARE(servers->received().size(), 1);
        // Masked, because other bits such as Outgoing are set too. Outbox together with Sending is
        // the mark of a message that may have gone; without Sending it would be sent again.
        QCOMPARE(
            MailMessage(first).status() & (MailMessage::Outbox | MailMessage::Sending | MailMessage::Sent),
            quint64(MailMessage::Outbox | MailMessage::Sending));

        // The next transmission sends what waits, and tells about the
        // message that may have gone already without sending it again.
        const MailMessageId second = queue(account, QStringLiteral("Second report"));
        MailTransmitAction again;
        again.transmitMessages(account);
        // The run counts as failed because of the doubtful message, although the second one is
        // delivered.
        QVERIFY(!MailTest::run(&again));
        QVERIFY2(again.status().text.contains(QStringLiteral("Sent, but not recorded: ") + subject),
            qPrintable(again.status().text));
        const auto received = servers->received();
        // Two in total, the first message from before and the second from now. A repeated sending
        // of the first would make it three.
        QCOMPARE(received.size(), 2);
        QCOMPARE(MailMessage::fromRfc2822(received.at(1).bytes).subject(), QStringLiteral("Second report"));
        QVERIFY(MailMessage(second).hasStatus(MailMessage::Sent));
        // Reporting the message does not settle it: the mark stays, so it is still held back after
        // this run.
        QVERIFY(MailMessage(first).hasStatus(MailMessage::Sending));
    }

    void sendsToNoStoredEntryThatTheStrictReadingRefuses_data()
    {
        QTest::addColumn<QString>("entry");
        // Written between the angle brackets of an SMTP command, this entry would close them after
        // the first address and leave a second one behind it. It has to be refused whole, not cut
        // down to its first part.
        QTest::newRow("closing bracket") << "anna@x.org> <eve@evil.example>";
        QTest::newRow("second address after a name") << "Anna <anna@x.org> <eve@evil.example>";
        QTest::newRow("unclosed quote") << "\"Anna <anna@x.org> <eve@evil.example>";
        // A label may have at most 63 characters in DNS. Sixty times the letter ü takes at least
        // 60 characters when encoded, and with the prefix "xn--" that is 64 or more, so no valid
        // ASCII form exists.
        QTest::newRow("a domain without an ASCII form")
            << QStringLiteral("zoe@%1.example").arg(QString(60, QChar(0xfc)));
    }
    // The outbox keeps a blind copy (which no header field writes) that is
    // not one address, written by another road than the composer, which
    // refuses it: the worker reads it as strictly as the composer, sends
    // that message to nobody and says which entry it refused; the next
    // message goes.
    void sendsToNoStoredEntryThatTheStrictReadingRefuses()
    {
        QFETCH(QString, entry);
        MailServers *servers = MailServers::instance();
        const MailAccountId account = servers->addAccount(QStringLiteral("pop3"), QStringLiteral("2"));
        MailMessage m = composed(account);
        m.setSubject(QStringLiteral("Hostile"));
        // The entry is set as the bare address with an empty name, so the text reaches the store
        // as it stands in the row.
        m.setBcc({ MailAddress(QString(), entry) });
        m.setStatus(MailMessage::Outgoing | MailMessage::Outbox);
        QVERIFY(MailStore::instance()->addMessage(&m));
        // Queued after the refused message, to show that the run goes on to what waits behind it.
        const MailMessageId good = queue(account, QStringLiteral("Harmless"));
        QVERIFY(good.isValid());

        MailTransmitAction action;
        action.transmitMessages(account);
        // One refused message is enough for the run to fail, even though the other is delivered.
        QVERIFY(!MailTest::run(&action));
        const QString told = action.status().text;
        QVERIFY2(
            told.contains(QStringLiteral("\"Hostile\" to \"%1\", which is not a mail address").arg(entry)),
            qPrintable(told));
        const auto received = servers->received();
        QCOMPARE(received.size(), 1);
        QCOMPARE(MailMessage::fromRfc2822(received.first().bytes).subject(), QStringLiteral("Harmless"));
        // Outbox without Sending: the refusal came before anything was sent, so there is no doubt
        // about this message and it simply waits, unlike one whose record was lost.
        QCOMPARE(
            MailMessage(m.id()).status() & (MailMessage::Outbox | MailMessage::Sending | MailMessage::Sent),
            quint64(MailMessage::Outbox));
    }

    void writesInternationalDomainsInAscii_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("recipient");
        QTest::addColumn<QString>("envelopeFrom");
        QTest::addColumn<QString>("envelopeTo");
        // The literal is split after the escape because a hexadecimal escape takes all hex digits
        // that follow: in one piece, the c of "cher" would be read as part of it.
        QTest::newRow("recipient") << "user@example.org"
                                   << QString::fromUtf8("zoe@b\xc3\xbc"
                                                        "cher.example")
                                   << "user@example.org"
                                   << "zoe@xn--bcher-kva.example";
        // The label with the capital Ü is put in lower case as part of its encoding, while
        // "Example" is ASCII already and keeps its capital.
        QTest::newRow("recipient in capitals") << "user@example.org"
                                               << QString::fromUtf8("zoe@B\xc3\x9c"
                                                                    "CHER.Example")
                                               << "user@example.org"
                                               << "zoe@xn--bcher-kva.Example";
        // Labels are converted one by one, so the top-level domain gets its own "xn--" form. The
        // sender's domain appears in MAIL FROM and has to be converted likewise.
        QTest::newRow("sender, and every label of the recipient")
            << QString::fromUtf8("user@m\xc3\xbcnchen.example")
            << QString::fromUtf8("ivan@\xd0\xbf\xd1\x80\xd0\xb8\xd0\xbc\xd0\xb5\xd1\x80."
                                 "\xd1\x80\xd1\x84")
            << "user@xn--mnchen-3ya.example"
            << "ivan@xn--e1afmkfd.xn--p1ai";
    }
    // A domain that is not ASCII: the envelope and the header, which goes
    // as "7bit" without SMTPUTF8, name it in the same ASCII form, so that a
    // strict reader of the header reads the address the message went to.
    void writesInternationalDomainsInAscii()
    {
        QFETCH(QString, sender);
        QFETCH(QString, recipient);
        QFETCH(QString, envelopeFrom);
        QFETCH(QString, envelopeTo);
        MailServers *servers = MailServers::instance();
        const MailAccountId account = servers->addAccount(QStringLiteral("pop3"), QStringLiteral("2"));
        MailMessage m = composed(account);
        m.setFrom(MailAddress(QStringLiteral("User"), sender));
        m.setTo({ MailAddress(QString::fromUtf8("Zo\xc3\xab"), recipient) });
        // With the blind copy gone there is one recipient, so exactly one RCPT line is expected
        // below.
        m.setBcc({});
        m.setStatus(MailMessage::Outgoing | MailMessage::Outbox);
        QVERIFY(MailStore::instance()->addMessage(&m));

        MailTransmitAction action;
        action.transmitMessages(account);
        QVERIFY2(MailTest::run(&action), qPrintable(action.status().text));
        const auto received = servers->received();
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().from, envelopeFrom);
        // The whole line is compared, so any parameter added after the address would show as well.
        QCOMPARE(received.first().lines.filter(QStringLiteral("RCPT")),
            QStringList { QStringLiteral("RCPT TO:<%1>").arg(envelopeTo) });
        const QByteArray bytes = received.first().bytes;
        const QByteArray header = bytes.left(bytes.indexOf("\r\n\r\n"));
        QVERIFY(!header.isEmpty());
        // The cast matters where char is signed: a byte from 0x80 up would be negative there and
        // pass the comparison.
        QVERIFY2(std::all_of(header.cbegin(), header.cend(), [](char c) { return uchar(c) < 0x80; }),
            header.constData());
        const QVariantMap read = MimeReader::read(bytes);
        // The reader decodes encoded words, so the name comes back as Zoë while the address stays
        // in the ASCII form that the envelope had.
        QCOMPARE(MimeReader::header(read, "from"), QStringLiteral("User <%1>").arg(envelopeFrom));
        QCOMPARE(MimeReader::header(read, "to"), QString::fromUtf8("Zo\xc3\xab <%1>").arg(envelopeTo));
    }

    void refusedRecipientLeavesTheMessageWaiting()
    {
        MailServers *servers = MailServers::instance();
        const MailAccountId account = servers->addAccount(QStringLiteral("pop3"), QStringLiteral("2"));
        MailMessage m = composed(account);
        m.setTo({ MailAddress(QStringLiteral("refused@x.org")) });
        // Without the blind copy the refused address is the only recipient, so no other one can
        // make the delivery succeed in part.
        m.setBcc({});
        m.setStatus(MailMessage::Outgoing | MailMessage::Outbox);
        QVERIFY(MailStore::instance()->addMessage(&m));
        MailTransmitAction action;
        action.transmitMessages(account);
        QVERIFY(!MailTest::run(&action));
        // The server said no: nothing went, so it is no longer being sent.
        QCOMPARE(
            MailMessage(m.id()).status() & (MailMessage::Outbox | MailMessage::Sending | MailMessage::Sent),
            quint64(MailMessage::Outbox));
    }
};

QTEST_GUILESS_MAIN(tst_MailTransmit)
#include "tst_mail_transmit.moc"
