/*
 * Exercises the mail store through its public calls and checks the result from outside, by reading
 * the database file, the content files and the password directly. Before each test a fresh store
 * is built in a temporary folder with one account, two folders and three messages, and the ids of
 * these are kept in the members that the tests share. The largest test makes SQLite refuse one
 * chosen step of an operation, compares snapshots from before and after, then lifts the refusal
 * and repeats the same call. Others follow a message through sending, upgrade an old database and
 * watch for connections left open. The upgrade test runs in two processes, so the set-up and
 * clean-up do nothing in the child, which has to find the store its parent left behind.
 */
#include "mail/mailstore.h"
#include "mailservers.h"
#include "windowless.h"

#include <QDir>
#include <QDirIterator>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>

// The local mail store as the program and its message server keep it: each
// change whole or not at all, tables that a later version reads, and
// connections closed where they were opened.
class tst_MailStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Set anew by init() for each test, since every test starts with a new database. They mean
    // nothing in the child process, where init() returns early.
    MailAccountId m_account;
    MailFolderId m_inbox;
    MailFolderId m_archive;
    MailMessageId m_first;
    MailMessageId m_second;
    // The message without a server uid. The tests turn it into an outgoing message, while the
    // other two stand for messages that a server knows.
    MailMessageId m_local;

    // Every row of every table, the content files and the account's
    // passwords: what a change must leave as it was when it fails.
    static QStringList snapshot(const MailAccountId &account)
    {
        QStringList lines;
        {
            // A connection of its own sees only what the store has committed, so a change still
            // held in an open transaction does not show up here as done. The inner block destroys
            // the connection object and its queries before removeDatabase(), which would otherwise
            // warn that the connection is still in use.
            QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("snapshot"));
            d.setDatabaseName(MailStore::storeFolder() + QStringLiteral("/mail.db"));
            d.open();
            for (const char *table :
                { "accounts", "account_config", "folders", "messages", "changes", "newsletter_messages" }) {
                QSqlQuery q(d);
                q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(QLatin1String(table)));
                while (q.next()) {
                    QStringList values;
                    for (int i = 0; i < q.record().count(); ++i)
                        values.append(q.value(i).toString());
                    // One line for each row, the table name first and the columns joined by bars,
                    // so a row that was added, removed or altered makes the lists differ. The
                    // tables are named one by one above, so the helper table of a refused commit
                    // never appears in the result.
                    lines.append(QLatin1String(table) + QLatin1Char(':') + values.join(QLatin1Char('|')));
                }
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("snapshot"));
        const QString content = MailStore::storeFolder() + QStringLiteral("/content");
        QDirIterator files(content, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile f(files.next());
            f.open(QIODevice::ReadOnly);
            // Hex keeps any byte comparable as text, and the path is taken relative to the content
            // folder. A file 1.eml holding "Hi" gives "file:/1.eml:4869".
            lines.append(QStringLiteral("file:") + f.fileName().mid(content.size()) + QLatin1Char(':')
                + QString::fromLatin1(f.readAll().toHex()));
        }
        lines.append(
            QStringLiteral("password:") + MailStore::readPassword(account, QStringLiteral("incoming")));
        // QDirIterator promises no order, so without sorting two snapshots of the same store could
        // differ.
        lines.sort();
        return lines;
    }

    // Builds and stores a small message, and returns an invalid id if the store refuses it; init()
    // checks for that. An empty uid makes a message that has no counterpart on the server.
    MailMessageId addMessage(const MailFolderId &folder, const QString &uid, const QByteArray &subject)
    {
        MailMessage m = MailMessage::fromRfc2822("From: ann@x.org\r\nTo: user@example.org\r\nSubject: "
            + subject + "\r\nMessage-ID: <" + subject + "@x.org>\r\n\r\nText of " + subject + "\r\n");
        m.setParentAccountId(m_account);
        m.setParentFolderId(folder);
        m.setServerUid(uid);
        m.setStatus(MailMessage::Incoming);
        if (!MailStore::instance()->addMessage(&m))
            return MailMessageId();
        // The id is read from the object after the call because addMessage() fills it in there,
        // which is why it is passed by pointer.
        return m.id();
    }

private slots:
    void initTestCase() { TestSupport::initWindowlessTestCase(); }

    void init()
    {
        // The child process must read the store in the default folder. Setting a temporary folder
        // here would hide what the parent prepared.
        if (TestSupport::readsSettingsOfParent())
            return;
        // The store of the previous test is closed first, because assigning m_dir below deletes
        // the previous temporary folder with its files, and because the next instance() has to
        // open in the new folder.
        MailStore::shutdown();
        m_dir = std::make_unique<QTemporaryDir>();
        MailStore::setStoreFolder(m_dir->path());
        MailStore *store = MailStore::instance();
        QVERIFY(store->isAvailable());
        MailAccount account;
        account.setName(QStringLiteral("Work"));
        account.setStatus(MailAccount::Enabled);
        MailAccountConfiguration config;
        config.serviceConfiguration(QStringLiteral("imap4"))
            .setValue(QStringLiteral("server"), QStringLiteral("imap.x.org"));
        QVERIFY(store->addAccount(&account, &config));
        m_account = account.id();
        // Gives the snapshot a password to compare, so a refused account removal that had already
        // dropped the password would be noticed.
        QVERIFY(MailStore::writePassword(m_account, QStringLiteral("incoming"), QStringLiteral("secret")));
        for (const QString &path : { QStringLiteral("INBOX"), QStringLiteral("Archive") }) {
            MailFolder f;
            f.setPath(path);
            f.setParentAccountId(m_account);
            QVERIFY(store->addFolder(&f));
            (path == QLatin1String("INBOX") ? m_inbox : m_archive) = f.id();
        }
        // The order matters: the refusals that aim at the second message find it as the highest id
        // less one. With ids 1, 2 and 3 that is 3 - 1 = 2, so adding another message after these
        // would move the target.
        m_first = addMessage(m_inbox, QStringLiteral("1"), "First");
        m_second = addMessage(m_inbox, QStringLiteral("2"), "Second");
        m_local = addMessage(m_inbox, QString(), "Local");
        QVERIFY(m_first.isValid() && m_second.isValid() && m_local.isValid());
    }

    void cleanup()
    {
        if (TestSupport::readsSettingsOfParent())
            return;
        MailStore::shutdown();
    }

    // Each row names an operation from the map in the test and gives the SQL statements that make
    // one of its steps fail.
    void refusedStepLeavesTheStoreAsItWas_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("refusal");
        // The second message's row is refused after the first one changed;
        // a deferred check makes the commit itself fail.
        const QString second = QStringLiteral("WHEN OLD.id = (SELECT MAX(id) - 1 FROM messages) ");
        // The text passed in must end with a space, because BEGIN follows it directly: "INSERT ON
        // changes " becomes "BEFORE INSERT ON changes BEGIN ...". RAISE(ABORT) undoes only the
        // statement that fired the trigger and leaves the transaction open, so earlier statements
        // stay in effect until the store itself rolls back.
        const auto refuse = [](const QString &when) {
            return QStringList { QStringLiteral(
                "CREATE TRIGGER refuse BEFORE %1BEGIN SELECT RAISE(ABORT, 'refused'); END")
                                     .arg(when) };
        };
        // No account has the id -1, but the deferred reference is checked only at COMMIT, so every
        // statement succeeds and the commit fails. SQLite then keeps the transaction open and the
        // store has to roll it back. This works only on a connection that enforces foreign keys.
        // Unlike above, the text passed in needs no trailing space.
        const auto refuseCommit = [](const QString &after) {
            return QStringList { QStringLiteral("CREATE TABLE guard (account INTEGER REFERENCES accounts(id) "
                                                "DEFERRABLE INITIALLY DEFERRED)"),
                QStringLiteral("CREATE TRIGGER refuse AFTER %1 BEGIN INSERT INTO guard VALUES (-1); END")
                    .arg(after) };
        };
        QTest::newRow("flag: second message")
            << "flag" << refuse(QStringLiteral("UPDATE ON messages ") + second);
        QTest::newRow("flag: change record") << "flag" << refuse(QStringLiteral("INSERT ON changes "));
        QTest::newRow("flag: commit") << "flag" << refuseCommit(QStringLiteral("UPDATE ON messages"));
        QTest::newRow("move: change record") << "move" << refuse(QStringLiteral("INSERT ON changes "));
        QTest::newRow("move: second message")
            << "move" << refuse(QStringLiteral("UPDATE ON messages ") + second);
        QTest::newRow("copy: local copy") << "copy" << refuse(QStringLiteral("INSERT ON messages "));
        QTest::newRow("remove messages: second")
            << "remove messages" << refuse(QStringLiteral("DELETE ON messages ") + second);
        QTest::newRow("remove messages: commit")
            << "remove messages" << refuseCommit(QStringLiteral("DELETE ON messages"));
        QTest::newRow("remove folder: its messages")
            << "remove folder" << refuse(QStringLiteral("DELETE ON messages "));
        // The refusal hits the folder's own row, so message rows already deleted by then have to
        // come back.
        QTest::newRow("remove folder: the folder")
            << "remove folder" << refuse(QStringLiteral("DELETE ON folders "));
        QTest::newRow("remove account: its folders")
            << "remove account" << refuse(QStringLiteral("DELETE ON folders "));
        QTest::newRow("remove account: the account")
            << "remove account" << refuse(QStringLiteral("DELETE ON accounts "));
        // The operation also renames the account, so a refused configuration row must not leave
        // the new name behind.
        QTest::newRow("update account: configuration")
            << "update account" << refuse(QStringLiteral("INSERT ON account_config "));
        // The row goes in and only the commit fails, so a content file written for the new message
        // must be gone afterwards too.
        QTest::newRow("add message: commit")
            << "add message" << refuseCommit(QStringLiteral("INSERT ON messages"));
        QTest::newRow("update message: commit")
            << "update message" << refuseCommit(QStringLiteral("UPDATE ON messages"));
        QTest::newRow("mark as being sent")
            << "begin sending" << refuse(QStringLiteral("UPDATE ON messages "));
        // The test prepares exactly two changes. The trigger spares the lower id and refuses the
        // higher one, so the first deletion has to be undone.
        QTest::newRow("clear changes: second")
            << "clear changes"
            << refuse(QStringLiteral("DELETE ON changes WHEN OLD.id = (SELECT MAX(id) FROM changes) "));
    }
    void refusedStepLeavesTheStoreAsItWas()
    {
        QFETCH(QString, operation);
        QFETCH(QStringList, refusal);
        MailStore *store = MailStore::instance();
        // Messages in the outbox and changes waiting for their export, for
        // the operations that work on them.
        MailMessage outgoing(m_local);
        // beginSending() marks only messages in the outbox, so without this status the repeated
        // call at the end would change nothing and the test would fail.
        outgoing.setStatus(MailMessage::Outgoing | MailMessage::Outbox);
        QVERIFY(store->updateMessage(&outgoing));
        QVERIFY(store->flagMessages({ m_first, m_second }, MailMessage::Read, 0));
        // The ids are collected once and used by both the refused and the repeated call, which
        // works only if the refused call leaves the changes in place.
        const QList<qint64> changeIds = [&] {
            QList<qint64> ids;
            for (const MailStore::Change &c : store->pendingChanges(m_account))
                ids.append(c.id);
            return ids;
        }();
        // One change for each of the two flagged messages. Storing the local message above must
        // not have queued one.
        QCOMPARE(changeIds.size(), 2);

        // Each function returns true on success and runs twice, first refused and then allowed.
        // Those that need a message or account object build it inside, so nothing left in an
        // object by the failed call reaches the second one.
        const QMap<QString, std::function<bool()>> operations {
            { "flag",
                [&] {
                    // Important and not Read, because both messages were marked as read above and
                    // the repeated call has to make a visible difference.
                    return store->flagMessages({ m_first, m_second }, MailMessage::Important, 0);
                } },
            { "move",
                [&] {
                    return store->moveToFolder({ m_first, m_second }, m_archive);
                } },
            { "copy",
                [&] {
                    // One message with a server uid and one without, so both kinds are copied in a
                    // single call.
                    return store->copyToFolder({ m_first, m_local }, m_archive);
                } },
            { "remove messages",
                [&] {
                    return store->removeMessages(MailMessageKey::id(MailMessageIdList { m_first, m_second }));
                } },
            { "remove folder", [&] { return store->removeFolder(m_inbox); } },
            { "remove account", [&] { return store->removeAccount(m_account); } },
            { "update account",
                [&] {
                    MailAccount a(m_account);
                    a.setName(QStringLiteral("Renamed"));
                    MailAccountConfiguration config(m_account);
                    config.serviceConfiguration(QStringLiteral("imap4"))
                        .setValue(QStringLiteral("port"), QStringLiteral("993"));
                    return store->updateAccount(&a, &config);
                } },
            { "add message",
                [&] {
                    MailMessage m = MailMessage::fromRfc2822("Subject: New\r\n\r\nNew text\r\n");
                    m.setParentAccountId(m_account);
                    m.setParentFolderId(m_inbox);
                    // Success and a leftover id are joined into one result: a refused call that
                    // still left an id in the message returns true here and fails the check that
                    // expects false.
                    const bool ok = store->addMessage(&m);
                    // A message that was not stored has no id.
                    return ok || m.id().isValid();
                } },
            { "update message",
                [&] {
                    // Changes both the stored row and the content file, and the snapshot covers
                    // both.
                    MailMessage m(m_first);
                    m.setRawBytes("Subject: Changed\r\n\r\nChanged text\r\n");
                    return store->updateMessage(&m);
                } },
            { "begin sending", [&] { return store->beginSending(m_local); } },
            { "clear changes", [&] { return store->clearChanges(changeIds); } },
        };
        // For an unknown name value() would return an empty std::function, and calling that
        // throws.
        QVERIFY(operations.contains(operation));

        // Taken before the trigger is installed and after the preparations, so it holds exactly
        // the state that the refused call has to leave.
        const QStringList before = snapshot(m_account);
        QVERIFY(MailServers::onStoreFile(refusal));
        QSignalSpy errors(store, &MailStore::errorOccurred);
        QList<QSignalSpy *> announced;
        // The signals are split into three loops because all the pointers in one braced list must
        // have the same type.
        for (auto signal :
            { &MailStore::messagesAdded, &MailStore::messagesUpdated, &MailStore::messagesRemoved })
            announced.append(new QSignalSpy(store, signal));
        for (auto signal :
            { &MailStore::foldersAdded, &MailStore::foldersUpdated, &MailStore::foldersRemoved })
            announced.append(new QSignalSpy(store, signal));
        for (auto signal :
            { &MailStore::accountsAdded, &MailStore::accountsUpdated, &MailStore::accountsRemoved })
            announced.append(new QSignalSpy(store, signal));
        // The spies are raw pointers and a failing check returns from the function at once, so the
        // guard frees them on every way out.
        const auto freeSpies = qScopeGuard([&] { qDeleteAll(announced); });

        // A refused operation returns false, reports exactly one error and announces nothing,
        // since listeners would otherwise act on a change that was undone.
        QVERIFY(!operations.value(operation)());
        QCOMPARE(errors.count(), 1);
        for (QSignalSpy *spy : announced)
            QCOMPARE(spy->count(), 0);
        QCOMPARE(snapshot(m_account), before);

        // Without the refusal the same call changes the store: the refusal
        // was what stopped it.
        QVERIFY(MailServers::onStoreFile(
            { QStringLiteral("DROP TRIGGER refuse"), QStringLiteral("DROP TABLE IF EXISTS guard") }));
        // Success here also shows that the failed call left no open transaction behind. The
        // snapshot below reads through another connection, so the change must have been committed
        // as well.
        QVERIFY(operations.value(operation)());
        // Still the one error from the refused call: the repeated one adds none.
        QCOMPARE(errors.count(), 1);
        QVERIFY(snapshot(m_account) != before);
    }

    // Follows the status bits: marking adds Sending beside Outbox, a failed attempt removes
    // Sending and keeps Outbox, and a successful one leaves only Sent of the three.
    void sendingIsMarkedBeforeAndRecordedAfter()
    {
        MailStore *store = MailStore::instance();
        MailMessage m(m_local);
        m.setStatus(MailMessage::Outgoing | MailMessage::Outbox);
        QVERIFY(store->updateMessage(&m));

        QVERIFY(store->beginSending(m_local));
        // The mask leaves out other bits, such as Outgoing, and the cast gives both sides of
        // QCOMPARE the same type.
        QCOMPARE(MailMessage(m_local).status() & (MailMessage::Outbox | MailMessage::Sending),
            quint64(MailMessage::Outbox | MailMessage::Sending));
        // Marked once: a second mark changes nothing, and a message outside
        // the outbox is never marked.
        QVERIFY(store->beginSending(m_local));
        // An incoming message is not an error for the call: it returns true and leaves the message
        // alone.
        QVERIFY(store->beginSending(m_first));
        QVERIFY(!MailMessage(m_first).hasStatus(MailMessage::Sending));

        QVERIFY(store->endSending(m_local, false));
        QCOMPARE(
            MailMessage(m_local).status() & (MailMessage::Outbox | MailMessage::Sending | MailMessage::Sent),
            quint64(MailMessage::Outbox));
        // After a failed attempt the message can be marked again, so a retry takes the same path
        // as the first try.
        QVERIFY(store->beginSending(m_local));
        QVERIFY(store->endSending(m_local, true));
        QCOMPARE(
            MailMessage(m_local).status() & (MailMessage::Outbox | MailMessage::Sending | MailMessage::Sent),
            quint64(MailMessage::Sent));
    }

    // A store of a version before stores had one: its tables were as they
    // are now, with no user_version. It is brought up to date and read by
    // a new process.
    void bringsAStoreOfAnEarlierVersionUpToDate()
    {
        // This branch runs only in the child process, which the parent starts below with the name
        // of this same function. It checks the upgraded store with nothing cached from the parent.
        if (TestSupport::readsSettingsOfParent()) {
            MailStore *store = MailStore::instance();
            QVERIFY(store->isAvailable());
            const MailAccountIdList accounts = store->queryAccounts();
            QCOMPARE(accounts.size(), 1);
            QCOMPARE(MailAccount(accounts.first()).name(), QStringLiteral("Old account"));
            const MailMessageIdList messages = store->queryMessages();
            QCOMPARE(messages.size(), 1);
            const MailMessage m(messages.first());
            // The subject is stored in the row while the text comes from the content file, so the
            // two checks cover both halves of the message.
            QCOMPARE(m.subject(), QStringLiteral("Kept"));
            QCOMPARE(m.plainText().trimmed(), QStringLiteral("Kept text"));
            return;
        }
        // init() has already opened a store in the temporary folder; it must be closed before the
        // folder changes.
        MailStore::shutdown();
        // The default folder, which a child process of this test finds too.
        MailStore::setStoreFolder(QString());
        const QString folder = MailStore::storeFolder();
        // Files left by an interrupted run would make the CREATE TABLE statements below fail.
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/content")));
        // Neither user_version nor newsletter_messages is created here. SQLite reports version 0
        // for such a file, and that is what the upgrade starts from. The first row of an empty
        // table gets id 1, which is why the message refers to account 1.
        QVERIFY(MailServers::onStoreFile({
            QStringLiteral(
                "CREATE TABLE accounts (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, status INTEGER, "
                "message_type INTEGER, from_name TEXT, from_address TEXT, signature TEXT, folders TEXT)"),
            QStringLiteral(
                "CREATE TABLE account_config (account_id INTEGER REFERENCES accounts(id) ON DELETE "
                "CASCADE, service TEXT, key TEXT, value TEXT, PRIMARY KEY (account_id, service, key))"),
            QStringLiteral(
                "CREATE TABLE folders (id INTEGER PRIMARY KEY AUTOINCREMENT, account_id INTEGER "
                "REFERENCES accounts(id) ON DELETE CASCADE, parent_id INTEGER, path TEXT, display_name "
                "TEXT, status INTEGER, server_count INTEGER, uidvalidity INTEGER)"),
            QStringLiteral(
                "CREATE TABLE messages (id INTEGER PRIMARY KEY AUTOINCREMENT, account_id INTEGER, "
                "folder_id INTEGER, server_uid TEXT, status INTEGER, subject TEXT, sender TEXT, "
                "recipients TEXT, copies TEXT, blind TEXT, date INTEGER, size INTEGER, message_id TEXT, "
                "in_reply_to TEXT, refs TEXT, response_id INTEGER, response_type INTEGER, headers TEXT, "
                "structure TEXT)"),
            QStringLiteral(
                "CREATE TABLE changes (id INTEGER PRIMARY KEY AUTOINCREMENT, account_id INTEGER, kind "
                "TEXT, message_id INTEGER, server_uid TEXT, folder_path TEXT, target_path TEXT, set_mask "
                "INTEGER, unset_mask INTEGER)"),
            QStringLiteral("INSERT INTO accounts (name, status, message_type, folders) VALUES ('Old "
                           "account', 1, 8, '')"),
            QStringLiteral(
                "INSERT INTO messages (account_id, folder_id, server_uid, status, subject, date, size, "
                "structure) VALUES (1, 0, '', 64, 'Kept', 0, 30, '')"),
        }));
        // The content file is named after the message id, and the only message inserted above has
        // id 1.
        QFile content(folder + QStringLiteral("/content/1.eml"));
        QVERIFY(content.open(QIODevice::WriteOnly));
        content.write("Subject: Kept\r\n\r\nKept text\r\n");
        // Closing writes out the buffered text before the store looks for it.
        content.close();

        // The first instance() after shutdown() opens the prepared file, and the upgrade has to be
        // finished when it returns, as the checks below read the file straight away.
        MailStore *store = MailStore::instance();
        QVERIFY(store->isAvailable());
        {
            // Reads the file through a separate connection, so the version seen is the committed
            // one. The block ends before removeDatabase() for the same reason as in snapshot().
            QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("version"));
            d.setDatabaseName(folder + QStringLiteral("/mail.db"));
            QVERIFY(d.open());
            QSqlQuery q(d);
            QVERIFY(q.exec(QStringLiteral("PRAGMA user_version")) && q.next());
            QCOMPARE(q.value(0).toInt(), MailStore::schemaVersion());
            // The table an earlier version lacked is there.
            QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM newsletter_messages")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("version"));
        // What the upgraded store takes is kept too.
        QVERIFY(store->recordNewsletterMessage(
            "nl", QStringLiteral("a@x.org"), MailMessageId(1), QStringLiteral("sent")));
        // Closes the file before the child opens it, and makes the later newsletter check read
        // from disk.
        MailStore::shutdown();

        QByteArray output;
        QCOMPARE(
            TestSupport::runChildOnSettings(QString::fromLatin1(QTest::currentTestFunction()), &output), 0);
        // An exit code of 0 does not show that the function was run, so the child's output must
        // also contain its pass line.
        QVERIFY2(output.contains("PASS   : tst_MailStore::bringsAStoreOfAnEarlierVersionUpToDate()"),
            output.constData());
        // The parent opens the store again, and the state recorded before the shutdown must still
        // be there.
        QCOMPARE(
            MailStore::instance()->newsletterState("nl", QStringLiteral("a@x.org")), QStringLiteral("sent"));
        // The default folder is not removed by itself as the temporary one is, so the test deletes
        // it.
        QDir(folder).removeRecursively();
    }

    // A QSqlDatabase connection may be used only in the thread that created it. The test reads a
    // message in a worker thread, lets that thread end, shuts the store down from the main thread
    // and expects no warning and no remaining connection.
    void closesEachConnectionOnTheThreadThatOpenedIt()
    {
        // A message handler is a plain function pointer, so its lambda can capture nothing and
        // reaches the list only because it is static. A static list outlives the call, hence the
        // clear().
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous
            = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
                  if (type != QtDebugMsg && type != QtInfoMsg)
                      warnings.append(text);
              });
        // Puts the former handler back even when a check below returns early; otherwise later
        // messages would still end up in this list.
        const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
        QString subject;
        QThread *worker = QThread::create([&] { subject = MailMessage(m_first).subject(); });
        worker->start();
        // Waits at most 30 seconds. Once it succeeds, the worker has finished, so subject can be
        // read and the thread object deleted without a race.
        QVERIFY(worker->wait(30000));
        delete worker;
        QCOMPARE(subject, QStringLiteral("First"));
        MailStore::shutdown();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
        // Connections are looked up by the prefix of their names, and after the shutdown none may
        // remain from either thread. Other connections are ignored.
        for (const QString &name : QSqlDatabase::connectionNames())
            QVERIFY2(!name.startsWith(QLatin1String("orvi-mail-")), qPrintable(name));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_MailStore)
#include "tst_mail_store.moc"
