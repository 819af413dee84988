/*
 * Runs mail retrieval and storage actions against the servers that MailServers controls, then
 * compares the local store, the server's mailboxes and the server's log with what should have
 * happened. A case first delivers messages, then adds an account, then runs an action through
 * MailTest::run, whose result tells whether the action succeeded. The outcome is read only after
 * that. Action objects are reused for several runs, including after a failed one. Cases that need
 * the store to refuse a write put an SQLite trigger into the store's file, and lift it again to
 * show that the same action then goes through.
 */
#include "actionwait.h"
#include "database/msettings.h"
#include "mail/mailserviceaction.h"
#include "mail/mailstore.h"
#include "mailservers.h"
#include "windowless.h"

#include <QDirIterator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

// Fetching from IMAP and POP3 servers into the store, and the local changes
// sent back.
class tst_MailSync : public QObject
{
    Q_OBJECT

private:
    // The folders of an account and their messages' subjects, in order.
    static QStringList contents(const MailAccountId &account)
    {
        // Gives one line per folder, such as "Projects: Plan". A folder without messages still
        // gives a line, "INBOX: " with the trailing blank, which the expected lists must spell the
        // same way.
        QStringList lines;
        MailStore *store = MailStore::instance();
        for (const MailFolderId &id : store->queryFolders(account)) {
            QStringList subjects;
            for (const MailMessageId &m : store->queryMessages(MailMessageKey::parentFolderId(id)))
                subjects.append(MailMessage(m).subject());
            // Only the subjects are sorted. The folder lines keep the order of queryFolders, so
            // expected lists must name INBOX before Projects.
            subjects.sort();
            lines.append(MailFolder(id).path() + QLatin1String(": ") + subjects.join(QLatin1Char(',')));
        }
        return lines;
    }
    // Like contents(), but without loading messages. The order of queryFolders is kept, so a
    // comparison with a list checks the order as well.
    static QStringList folderPaths(const MailAccountId &account)
    {
        QStringList paths;
        for (const MailFolderId &id : MailStore::instance()->queryFolders(account))
            paths.append(MailFolder(id).path());
        return paths;
    }

private slots:
    // Qt Test calls this once, before the first case. If a check fails here the cases are not run,
    // so a server that does not start shows up as one failure with its own error text.
    void initTestCase()
    {
        TestSupport::initWindowlessTestCase();
        QVERIFY2(MailServers::instance()->start(), qPrintable(MailServers::instance()->error()));
    }
    // Qt Test calls this before each case and again before each data row. The exact message counts
    // below hold only if nothing delivered or stored by an earlier row remains.
    void init() { MailServers::instance()->resetForCase(); }

    void synchronizesFoldersAndTheNewestMessages()
    {
        MailServers *servers = MailServers::instance();
        // The last argument falls from 80 for Message 0 to 1 for Message 79, and the checks below
        // expect Message 79 to be the newest.
        for (int i = 0; i < 80; ++i)
            servers->deliver(QStringLiteral("INBOX"),
                MailServers::message(
                    QStringLiteral("Message %1").arg(i), QStringLiteral("john@x.org"), "Hello", 80 - i));
        servers->deliver(QStringLiteral("Projects"), MailServers::message(QStringLiteral("Plan")));
        // The server separates folder levels with a dot, the store with a slash, so this folder is
        // looked up below as Projects/Sub.
        servers->createFolder(QStringLiteral("Projects.Sub"));
        const MailAccountId account = servers->addAccount(QStringLiteral("imap4"), QStringLiteral("2"));

        MailRetrievalAction action;
        // The 20 limits what is fetched: of the 80 messages in INBOX the store must hold 20
        // afterwards.
        action.synchronize(account, 20);
        QVERIFY2(MailTest::run(&action), qPrintable(action.status().text));

        MailStore *store = MailStore::instance();
        QCOMPARE(folderPaths(account), (QStringList { "INBOX", "Projects", "Projects/Sub" }));
        const MailFolderId inbox = store->folderByPath(account, QStringLiteral("INBOX"));
        const MailFolderId sub = store->folderByPath(account, QStringLiteral("Projects/Sub"));
        // The path alone would not prove the nesting, so the parent link is checked too.
        QCOMPARE(MailFolder(sub).parentFolderId(), store->folderByPath(account, QStringLiteral("Projects")));
        QCOMPARE(store->countMessages(MailMessageKey::parentFolderId(inbox)), 20);
        // With 20 of 80 messages here, the folder has to be marked as holding only a part of what
        // the server has.
        QVERIFY(MailFolder(inbox).hasStatus(MailFolder::PartialContent));
        // The newest twenty, whole, unread.
        const MailMessage newest(store->queryMessages(MailMessageKey::parentFolderId(inbox)).first());
        // The query names no sort key, so this also relies on the store giving the newest message
        // first.
        QCOMPARE(newest.subject(), QStringLiteral("Message 79"));
        QVERIFY(newest.hasStatus(MailMessage::ContentAvailable));
        QVERIFY(newest.hasStatus(MailMessage::New));
        // Trimmed because the line end after the text is of no interest here.
        QCOMPARE(newest.plainText().trimmed(), QStringLiteral("Hello"));

        // The 40 is the total wanted, not a number to add: the store goes from 20 messages to 40,
        // not to 60.
        action.retrieveMessageList(account, inbox, 40);
        QVERIFY(MailTest::run(&action));
        QCOMPARE(store->countMessages(MailMessageKey::parentFolderId(inbox)), 40);
    }

    // What the program reads of a message, by the sync and by both
    // retrievals of what the sync left on the server, leaves its flags there
    // as they were.
    void leavesMessagesUnreadOnTheServer_data()
    {
        // The empty value means that the sync alone has to fetch the messages whole. The other two
        // choose which retrieval completes them afterwards.
        QTest::addColumn<QString>("retrieval");
        QTest::newRow("synchronised") << QString();
        QTest::newRow("message retrieved") << QStringLiteral("message");
        QTest::newRow("part retrieved") << QStringLiteral("part");
    }
    void leavesMessagesUnreadOnTheServer()
    {
        QFETCH(QString, retrieval);
        MailServers *servers = MailServers::instance();
        // A text above the download size of 1 KB set below: the sync then
        // leaves it on the server.
        const QByteArray text = QByteArray("Hello\r\n").repeated(300);
        const QString from = QStringLiteral("john@x.org");
        servers->deliver(QStringLiteral("INBOX"), MailServers::message(QStringLiteral("Unread"), from, text));
        // One message starts without flags and one with "S", which the checks below match to Read.
        // A run that set the flag and a run that cleared it would both be noticed.
        servers->deliver(QStringLiteral("INBOX"), MailServers::message(QStringLiteral("Read"), from, text),
            QStringLiteral("S"));
        const MailAccountId account = servers->addAccount(QStringLiteral("imap4"), QStringLiteral("2"));
        MailStore *store = MailStore::instance();
        // The limit has to be in the account before the first sync, or the messages would already
        // be here whole. The text is 300 times 7 bytes, 2100 in all, and so above 1 KB.
        if (!retrieval.isEmpty()) {
            MailAccount a(account);
            MailAccountConfiguration config(account);
            config.serviceConfiguration(QStringLiteral("imap4"))
                .setValue(QStringLiteral("maxSize"), QStringLiteral("1"));
            QVERIFY(store->updateAccount(&a, &config));
        }
        MailRetrievalAction action;
        // The second sync meets messages the store already has. It must neither add them again, so
        // that two ids remain, nor touch their flags.
        for (int sync = 0; sync < 2; ++sync) {
            action.synchronize(account, 20);
            QVERIFY2(MailTest::run(&action), qPrintable(action.status().text));
        }
        const MailMessageIdList ids = store->queryMessages(MailMessageKey::parentAccountId(account));
        QCOMPARE(ids.size(), 2);
        // Makes sure of the starting point: with the limit set both messages must still be
        // incomplete, otherwise the retrievals below would have nothing to fetch and the row would
        // prove nothing.
        for (const MailMessageId &id : ids)
            QCOMPARE(store->message(id).isComplete(), retrieval.isEmpty());
        if (retrieval == QLatin1String("message")) {
            action.retrieveMessages(ids);
            QVERIFY2(MailTest::run(&action), qPrintable(action.status().text));
        } else if (retrieval == QLatin1String("part")) {
            for (const MailMessageId &id : ids) {
                const QList<MailMessagePart> parts = store->message(id).parts();
                // A failed check leaves the function, so first() is not called on an empty list.
                QVERIFY(!parts.isEmpty());
                action.retrieveMessagePart(parts.first().location());
                QVERIFY2(MailTest::run(&action), qPrintable(action.status().text));
            }
        }
        for (const MailMessageId &id : ids)
            QVERIFY(store->message(id).isComplete());
        // The flags are sorted because the order of the stored messages does not matter. The empty
        // string sorts before "S", and comparing the whole list also catches a flag that neither
        // message had.
        QStringList flags;
        for (const auto &m : servers->stored(QStringLiteral("INBOX")))
            flags.append(m.flags);
        flags.sort();
        QCOMPARE(flags, (QStringList { QString(), QStringLiteral("S") }));
        // The store has to agree with the server on which message is read. Keyed by subject, the
        // comparison does not depend on the order of the ids.
        QHash<QString, bool> read;
        for (const MailMessageId &id : ids) {
            const MailMessage m = store->messageMetaData(id);
            read.insert(m.subject(), m.hasStatus(MailMessage::Read));
        }
        QCOMPARE(read, (QHash<QString, bool> { { "Unread", false }, { "Read", true } }));
    }
    // Syncs once so that the password has been in use, searches the files of the store and of the
    // settings for it, then removes the account and looks for the secret again.
    void keepsPasswordsOutOfFilesAndSettings()
    {
        MailServers *servers = MailServers::instance();
        servers->deliver(QStringLiteral("INBOX"), MailServers::message(QStringLiteral("One")));
        const MailAccountId account = servers->addAccount(QStringLiteral("imap4"), QStringLiteral("2"));
        MailRetrievalAction action;
        action.synchronize(account, 20);
        QVERIFY2(MailTest::run(&action), qPrintable(action.status().text));
        // The password must be readable through the store first. Without this the search below
        // would also pass if it had not been saved at all.
        QCOMPARE(MailStore::readPassword(account, QStringLiteral("incoming")), MailServers::password());

        // The search reads files, so the settings have to be written out before it starts.
        MSettings::instance()->sync();
        const QByteArray secret = MailServers::password().toUtf8();
        // The two base64 forms differ only for characters outside ASCII: "é" is the bytes C3 A9 in
        // UTF-8 but the single byte E9 in Latin-1. For an ASCII password they are the same.
        const QList<QByteArray> forms
            = { secret, secret.toBase64(), MailServers::password().toLatin1().toBase64() };
        // The whole folder around the settings file is searched, subfolders included, so a copy
        // written next to it is found too.
        QStringList folders { MailStore::storeFolder(), QFileInfo(MSettings::instance()->fileName()).path() };
        for (const QString &folder : folders) {
            QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile f(it.next());
                if (!f.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray content = f.readAll();
                for (const QByteArray &form : forms)
                    QVERIFY2(!content.contains(form), qPrintable(f.fileName()));
            }
        }
        // The secrets go with the account.
        MailStore::instance()->removeAccount(account);
        // Starts as true so that the check passes only if readSecret itself reports the secret as
        // missing.
        bool found = true;
        MSettings::readSecret(MailStore::passwordKey(account, QStringLiteral("incoming")), &found);
        QVERIFY(!found);
    }

    // Flags, moves and deletes one message each and leaves Keep alone as the control, then exports
    // the changes and reads the result from the server's own mailboxes.
    void sendsLocalChangesToTheImapServer()
    {
        MailServers *servers = MailServers::instance();
        for (const char *s : { "Keep", "Flag", "Move", "Delete" })
            servers->deliver(QStringLiteral("INBOX"), MailServers::message(QString::fromLatin1(s)));
        servers->createFolder(QStringLiteral("Projects"));
        const MailAccountId account = servers->addAccount(QStringLiteral("imap4"), QStringLiteral("1"));
        MailRetrievalAction action;
        action.synchronize(account, 20);
        QVERIFY2(MailTest::run(&action), qPrintable(action.status().text));
        MailStore *store = MailStore::instance();
        const MailFolderId inbox = store->folderByPath(account, QStringLiteral("INBOX"));
        const MailFolderId projects = store->folderByPath(account, QStringLiteral("Projects"));
        // The ids are collected before anything changes. The id of Move is used again at the end,
        // to find the message after it has changed folders.
        QHash<QString, MailMessageId> bySubject;
        for (const MailMessageId &id : store->queryMessages(MailMessageKey::parentFolderId(inbox)))
            bySubject.insert(MailMessage(id).subject(), id);

        // The flags and the move are made directly in the store, and the export below has to carry
        // them over. The deletion is an action of its own and must have finished before the export
        // starts.
        store->flagMessages({ bySubject.value("Flag") }, MailMessage::Important | MailMessage::Read, 0);
        store->moveToFolder({ bySubject.value("Move") }, projects);
        MailStorageAction deletion;
        deletion.deleteMessages({ bySubject.value("Delete") });
        QVERIFY(MailTest::run(&deletion));
        action.exportUpdates(account);
        QVERIFY2(MailTest::run(&action), qPrintable(action.status().text));

        const auto inboxStored = servers->stored(QStringLiteral("INBOX"));
        QStringList subjects;
        QString flagFlags;
        // The server's copies are raw messages, so each is parsed to learn which one it is.
        for (const auto &s : inboxStored) {
            const MailMessage m = MailMessage::fromRfc2822(s.bytes);
            subjects.append(m.subject());
            if (m.subject() == QLatin1String("Flag"))
                flagFlags = s.flags;
        }
        subjects.sort();
        QCOMPARE(subjects, (QStringList { "Flag", "Keep" }));
        // Important must arrive as F and Read as S. Testing for the letters instead of the whole
        // string lets the server keep other flags beside them.
        QVERIFY2(flagFlags.contains(QLatin1Char('F')) && flagFlags.contains(QLatin1Char('S')),
            qPrintable(flagFlags));
        const auto moved = servers->stored(QStringLiteral("Projects"));
        // The size is checked before first() is used, since a failed comparison leaves the
        // function.
        QCOMPARE(moved.size(), 1);
        QCOMPARE(MailMessage::fromRfc2822(moved.first().bytes).subject(), QStringLiteral("Move"));
        // The moved message got its new uid, with no duplicate.
        QCOMPARE(store->countMessages(MailMessageKey::parentFolderId(projects)), 1);
        // The id from before the move still names the message, which must have a uid from the
        // server.
        QVERIFY(!MailMessage(bySubject.value("Move")).serverUid().isEmpty());
    }

    // Fetches three messages, deletes one through an action and syncs again, to show that the
    // deleted message does not come back.
    void retrievesAndDeletesOverPop3()
    {
        MailServers *servers = MailServers::instance();
        for (const char *s : { "A", "B", "C" })
            servers->deliver(QStringLiteral("INBOX"), MailServers::message(QString::fromLatin1(s)));
        const MailAccountId account = servers->addAccount(QStringLiteral("pop3"), QStringLiteral("2"));
        MailRetrievalAction action;
        action.synchronize(account, 20);
        QVERIFY2(MailTest::run(&action), qPrintable(action.status().text));
        MailStore *store = MailStore::instance();
        const MailMessageIdList ids = store->queryMessages(MailMessageKey::parentAccountId(account));
        QCOMPARE(ids.size(), 3);

        MailStorageAction deletion;
        deletion.deleteMessages({ ids.first() });
        QVERIFY2(MailTest::run(&deletion), qPrintable(deletion.status().text));
        // Checked before the next sync, so the deletion action itself must have removed the
        // message from the server.
        QCOMPARE(servers->stored(QStringLiteral("INBOX")).size(), 2);
        action.synchronize(account, 20);
        QVERIFY(MailTest::run(&action));
        // Two, not three or four: the deleted message stays away and the two others are not
        // fetched a second time.
        QCOMPARE(store->countMessages(MailMessageKey::parentAccountId(account)), 2);
    }

    // A deletion the store refuses fails, told once by the store; nothing
    // goes, here or on the server.
    void aRefusedDeletionKeepsTheMessageHereAndThere()
    {
        MailServers *servers = MailServers::instance();
        for (const char *s : { "A", "B" })
            servers->deliver(QStringLiteral("INBOX"), MailServers::message(QString::fromLatin1(s)));
        const MailAccountId account = servers->addAccount(QStringLiteral("imap4"), QStringLiteral("2"));
        MailRetrievalAction action;
        action.synchronize(account, 20);
        QVERIFY2(MailTest::run(&action), qPrintable(action.status().text));
        MailStore *store = MailStore::instance();
        const MailMessageIdList ids = store->queryMessages(MailMessageKey::parentAccountId(account));
        QCOMPARE(ids.size(), 2);

        // A trigger is part of the database's schema, so it also acts on deletions the store makes
        // through its own connection. RAISE(ABORT) makes the DELETE statement fail and undoes what
        // that statement had changed.
        QVERIFY(MailServers::onStoreFile({ QStringLiteral(
            "CREATE TRIGGER refuse BEFORE DELETE ON messages BEGIN SELECT RAISE(ABORT, 'refused'); END") }));
        // A failed check returns early, and the guard then still removes the trigger. IF EXISTS is
        // needed because the normal path has dropped it before the guard runs.
        const auto dropTrigger = qScopeGuard(
            [] { MailServers::onStoreFile({ QStringLiteral("DROP TRIGGER IF EXISTS refuse") }); });
        // The spy counts only signals sent after it is made, so it has to exist before the
        // deletion runs.
        QSignalSpy errors(store, &MailStore::errorOccurred);
        MailStorageAction deletion;
        deletion.deleteMessages({ ids.first() });
        QVERIFY(!MailTest::run(&deletion));
        QCOMPARE(errors.count(), 1);
        QCOMPARE(store->countMessages(MailMessageKey::parentAccountId(account)), 2);
        // A change left waiting here could be sent by a later export and delete on the server a
        // message the store still has.
        QVERIFY(store->pendingChanges(account).isEmpty());
        QCOMPARE(servers->stored(QStringLiteral("INBOX")).size(), 2);

        QVERIFY(MailServers::onStoreFile({ QStringLiteral("DROP TRIGGER refuse") }));
        // The same action and the same id as in the refused try, so only the missing trigger can
        // make the difference.
        deletion.deleteMessages({ ids.first() });
        QVERIFY2(MailTest::run(&deletion), qPrintable(deletion.status().text));
        QCOMPARE(store->countMessages(MailMessageKey::parentAccountId(account)), 1);
        QCOMPARE(servers->stored(QStringLiteral("INBOX")).size(), 1);
    }

    void aRefusedStoreWriteFailsTheSync_data()
    {
        QTest::addColumn<QString>("service");
        // What left the server after a first sync that went well: nothing
        // (no first sync), the folder Projects, or the message One of INBOX
        // (and Two came).
        QTest::addColumn<QString>("gone");
        // The event and table, put into the trigger text after BEFORE: "INSERT ON folders" becomes
        // "CREATE TRIGGER refuse BEFORE INSERT ON folders ...".
        QTest::addColumn<QString>("refused");
        // What contents() must give after the refused sync.
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QStringList>("after"); // once the refusal is lifted
        const QStringList both { "INBOX: One", "Projects: Plan" };
        QTest::newRow("a new folder") << "imap4" << QString() << "INSERT ON folders" << QStringList() << both;
        // The folders are written before their messages, so both are here but empty.
        QTest::newRow("a new message") << "imap4" << QString() << "INSERT ON messages"
                                       << QStringList { "INBOX: ", "Projects: " } << both;
        // One is already stored when the update of its folder is refused. The sync stops there, so
        // Projects stays empty.
        QTest::newRow("the folder's count") << "imap4" << QString() << "UPDATE ON folders"
                                            << QStringList { "INBOX: One", "Projects: " } << both;
        QTest::newRow("a folder gone from the server")
            << "imap4"
            << "folder"
            << "DELETE ON folders" << both << QStringList { "INBOX: One" };
        // The folder may not go while its messages cannot: both lines stay as they were.
        QTest::newRow("a folder's messages gone with it")
            << "imap4"
            << "folder"
            << "DELETE ON messages" << both << QStringList { "INBOX: One" };
        // Two is on the server by then, but the refused removal of One stops the sync, so Two is
        // not here until the next run.
        QTest::newRow("a message gone from the server")
            << "imap4"
            << "message"
            << "DELETE ON messages" << both << QStringList { "INBOX: Two", "Projects: Plan" };
        // Over POP3 only INBOX is seen. Projects is filled on the server in these rows too, yet it
        // never appears in the expected lists.
        QTest::newRow("the POP3 inbox")
            << "pop3" << QString() << "INSERT ON folders" << QStringList() << QStringList { "INBOX: One" };
        QTest::newRow("a new POP3 message") << "pop3" << QString() << "INSERT ON messages"
                                            << QStringList { "INBOX: " } << QStringList { "INBOX: One" };
    }

    // A write of the store that is refused stops the sync, which fails and
    // says why; what the store holds is what it took before; without the
    // refusal the same sync goes through.
    void aRefusedStoreWriteFailsTheSync()
    {
        QFETCH(QString, service);
        QFETCH(QString, gone);
        QFETCH(QString, refused);
        QFETCH(QStringList, kept);
        QFETCH(QStringList, after);
        MailServers *servers = MailServers::instance();
        servers->deliver(QStringLiteral("INBOX"), MailServers::message(QStringLiteral("One")));
        servers->deliver(QStringLiteral("Projects"), MailServers::message(QStringLiteral("Plan")));
        const MailAccountId account = servers->addAccount(service, QStringLiteral("2"));
        MailRetrievalAction action;
        // This sync runs before the trigger exists, so the store holds both folders when something
        // then leaves the server.
        if (!gone.isEmpty()) {
            action.synchronize(account, 20);
            QVERIFY2(MailTest::run(&action), qPrintable(action.status().text));
            if (gone == QLatin1String("folder")) {
                servers->removeFolder(QStringLiteral("Projects"));
            } else {
                servers->removeMessages(QStringLiteral("INBOX"));
                servers->deliver(QStringLiteral("INBOX"), MailServers::message(QStringLiteral("Two")));
            }
        }
        QVERIFY(MailServers::onStoreFile(
            { QStringLiteral("CREATE TRIGGER refuse BEFORE %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                    .arg(refused) }));
        // As above, keeps the refusal from outliving this row if a check fails on the way.
        const auto dropTrigger = qScopeGuard(
            [] { MailServers::onStoreFile({ QStringLiteral("DROP TRIGGER IF EXISTS refuse") }); });

        action.synchronize(account, 20);
        QVERIFY(!MailTest::run(&action));
        QCOMPARE(action.status().text,
            QStringLiteral("The mail store on this computer refused a change; the rest was not done"));
        // Read while the trigger is still in place, so this is what the stopped sync left and not
        // the work of a later one.
        QCOMPARE(contents(account), kept);

        QVERIFY(MailServers::onStoreFile({ QStringLiteral("DROP TRIGGER refuse") }));
        action.synchronize(account, 20);
        QVERIFY2(MailTest::run(&action), qPrintable(action.status().text));
        QCOMPARE(contents(account), after);
    }

    // Each row spoils one thing: the password, the authority or the host name. The last column
    // separates a login the server turned down from a connection that failed over its certificate.
    void refusedLoginsAndCertificates_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("auth");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("otherCa");
        QTest::addColumn<bool>("loginFailure");
        QTest::newRow("imap wrong password") << "imap4"
                                             << "0"
                                             << "wrong"
                                             << "127.0.0.1" << false << true;
        QTest::newRow("imap sasl plain wrong password") << "imap4"
                                                        << "2"
                                                        << "wrong"
                                                        << "127.0.0.1" << false << true;
        QTest::newRow("pop3 wrong password") << "pop3"
                                             << "0"
                                             << "wrong"
                                             << "127.0.0.1" << false << true;
        QTest::newRow("another authority") << "imap4"
                                           << "0" << QString() << "127.0.0.1" << true << false;
        // Both names reach the same machine. Only the name that is compared with the certificate
        // differs from the other rows.
        QTest::newRow("host name not in the certificate")
            << "imap4"
            << "0" << QString() << "localhost" << false << false;
    }
    void refusedLoginsAndCertificates()
    {
        QFETCH(QString, service);
        QFETCH(QString, auth);
        QFETCH(QString, password);
        QFETCH(QString, host);
        QFETCH(bool, otherCa);
        QFETCH(bool, loginFailure);
        MailServers *servers = MailServers::instance();
        if (otherCa)
            MSettings::instance()->setValue(QStringLiteral("mail/ca-certificates"), servers->otherCaFile());
        // The count is taken before the sync because the log may already hold logins of earlier
        // cases. Only an increase would matter.
        const int logins = servers->log().count(QStringLiteral("Login: user=<user>"));
        const MailAccountId account = servers->addAccount(service, QStringLiteral("2"), auth, password, host);
        MailRetrievalAction action;
        action.synchronize(account, 20);
        QVERIFY(!MailTest::run(&action));
        QCOMPARE(action.activity(), MailServiceAction::Failed);
        // Compared both ways: the certificate rows fail too, but must not be reported as a wrong
        // password.
        QCOMPARE(action.status().text.contains(QLatin1String("AUTHENTICATIONFAILED")), loginFailure);
        QCOMPARE(servers->log().count(QStringLiteral("Login: user=<user>")), logins);
    }

    // The values the mail preferences store: encryption "0" none, "1" SSL,
    // "2" TLS; authentication "0" the protocol's own, "1" LOGIN, "2" PLAIN,
    // "3" CRAM-MD5.
    void connectsAsTheStoredSettingsSay_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("encryption");
        QTest::addColumn<QString>("auth");
        QTest::addColumn<QString>("method"); // as the server logs the login; empty: refused before
        // Between them the four encrypted rows cover SSL and TLS for both services, and LOGIN,
        // PLAIN and CRAM-MD5 as the method.
        QTest::newRow("imap ssl login") << "imap4"
                                        << "1"
                                        << "1"
                                        << "method=LOGIN";
        QTest::newRow("imap tls cram-md5") << "imap4"
                                           << "2"
                                           << "3"
                                           << "method=CRAM-MD5";
        QTest::newRow("pop3 ssl plain") << "pop3"
                                        << "1"
                                        << "2"
                                        << "method=PLAIN";
        QTest::newRow("pop3 tls cram-md5") << "pop3"
                                           << "2"
                                           << "3"
                                           << "method=CRAM-MD5";
        // The two rows without encryption differ in their authentication value but expect the same
        // refusal, so it has to come from the encryption setting.
        QTest::newRow("imap without encryption") << "imap4"
                                                 << "0"
                                                 << "2" << QString();
        QTest::newRow("pop3 without encryption") << "pop3"
                                                 << "0"
                                                 << "0" << QString();
    }
    void connectsAsTheStoredSettingsSay()
    {
        QFETCH(QString, service);
        QFETCH(QString, encryption);
        QFETCH(QString, auth);
        QFETCH(QString, method);
        MailServers *servers = MailServers::instance();
        servers->deliver(QStringLiteral("INBOX"), MailServers::message(QStringLiteral("One")));
        const int logins = servers->log().count(QStringLiteral("Login: user=<user>"));
        // CRAM-MD5 is used by two rows, so finding it in the log would not show which of them
        // logged in. The count from before the sync does.
        const int byMethod = method.isEmpty() ? 0 : servers->log().count(method);
        const MailAccountId account = servers->addAccount(service, encryption, auth);
        MailRetrievalAction action;
        action.synchronize(account, 20);
        if (method.isEmpty()) {
            QVERIFY(!MailTest::run(&action));
            QCOMPARE(action.status().text,
                QStringLiteral("The mail account must use SSL or TLS; plain connections are not made"));
            // The refusal has to come before any login, and the empty contents show that not even
            // a folder was created.
            QCOMPARE(servers->log().count(QStringLiteral("Login: user=<user>")), logins);
            QCOMPARE(contents(account), QStringList());
            return;
        }
        QVERIFY2(MailTest::run(&action), qPrintable(action.status().text));
        QCOMPARE(contents(account), (QStringList { "INBOX: One" }));
        // The server may write its log line a little after the client is done, so this check is
        // repeated for a few seconds instead of being made once.
        QTRY_VERIFY(servers->log().count(method) > byMethod);
    }
};

// Runs the cases under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(tst_MailSync)
#include "tst_mail_sync.moc"
