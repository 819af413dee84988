/*
 * Checks how settings and database passwords are kept. A written password goes to the Secret
 * Service, stays in memory for the process, and replaces a plain copy in the settings file. init()
 * gives a case its own database name, and the cases then look at the outcome through MSettings,
 * directly in the store, or in the raw bytes of the file. Two cases start this same program again
 * as a child process: one to play an unreachable store, the other to prove that values survive
 * into a new process. Their code branches at the top on which of the two runs it is in.
 */
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "standin.h"
#include "testsupport.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSize>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

using TestSupport::MessageLog;

namespace {

QString key(const QString &host, int port, const QString &db, const QString &field)
{
    return QStringLiteral("%1:%2/%3/%4").arg(host).arg(port).arg(db, field);
}

// A password no earlier case or run can have left in the store.
QString freshSecret()
{
    // The process id keeps parallel runs apart and the 32-bit random number keeps calls within one
    // run apart, as in "pw-4711-305419896". The result is plain ASCII, so Latin-1 and UTF-8 give
    // the same bytes when cases search for it.
    return QStringLiteral("pw-%1-%2")
        .arg(QCoreApplication::applicationPid())
        .arg(QRandomGenerator::global()->generate());
}

// Returns the raw settings file for searches that must not depend on how MSettings reads it. An
// empty result can also mean that the file could not be opened, so a caller that looks for the
// absence of a text should check for non-empty bytes too.
QByteArray settingsFileOnDisk()
{
    // Flush first: a value set a moment ago may still be held in memory, and a search of the file
    // would miss it.
    MSettings::instance()->sync();
    QFile file(MSettings::instance()->fileName());
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

} // namespace

// A table case needs two slots, the case and its companion ending in "_data". Qt Test runs the
// companion once and then init() and the case for each row, so rows do not share a database name.
class tst_MSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init()
    {
        // In the child of keysReadBackInANewProcess() the settings are the ones its parent left,
        // and they are what is being tested. Resetting or configuring here would replace them, so
        // the child leaves at once and the members below stay at their defaults.
        if (TestSupport::readsSettingsOfParent())
            return;
        TestSupport::resetState();
        // Every case works on a database of its own name, so that nothing a
        // previous case stored in the Secret Service answers for it.
        m_host = QStringLiteral("127.0.0.1");
        m_port = 5984;
        m_db = TestSupport::freshDatabaseName(QStringLiteral("settings"));
        TestSupport::configureWorkingDatabase(m_host, m_port, m_db);
    }

    void instanceIsOneObject();
    void plainPasswordIsTheFallback_data();
    void plainPasswordIsTheFallback();
    void writtenPasswordIsSentAndNotKeptInPlain();
    void writePasswordDropsOnlyTheWorkingPlainKeyOfItsField_data();
    void writePasswordDropsOnlyTheWorkingPlainKeyOfItsField();
    void storedPasswordIsKeptForTheProcessUntilWritten();
    void passwordsWorkFromWorkerThreads();
    void refusedPasswordIsReportedAndNotKeptInPlain();
    void settingsAreSharedSafelyBetweenThreads();
    void keysReadBackInANewProcess_data();
    void keysReadBackInANewProcess();

private:
    QString m_host;
    int m_port = 0;
    QString m_db;
};

void tst_MSettings::instanceIsOneObject()
{
    MSettings *first = MSettings::instance();
    QVERIFY(first);
    QCOMPARE(MSettings::instance(), first);
    // The value goes in through the first pointer and is read through a fresh call of instance(),
    // so equal addresses are backed up by shared contents.
    first->setValue(QStringLiteral("general/x"), 1);
    QCOMPARE(MSettings::instance()->value(QStringLiteral("general/x")).toInt(), 1);
}

void tst_MSettings::plainPasswordIsTheFallback_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("user") << QStringLiteral("password");
    QTest::newRow("server administrator") << QStringLiteral("srvadmpassword");
}

// With nothing in the store for this database, readPassword() returns what the caller hands in as
// fallback. The plain value is read from the settings by the test, not by readPassword() itself.
void tst_MSettings::plainPasswordIsTheFallback()
{
    QFETCH(QString, field);
    MSettings *settings = MSettings::instance();
    settings->setValue(QStringLiteral("db/") + field, QStringLiteral("older-plain"));

    const QString fallback = settings->value(QStringLiteral("db/") + field).toString();
    QCOMPARE(MSettings::readPassword(m_host, m_port, m_db, field, fallback), QStringLiteral("older-plain"));
    // Asked again (now from memory) it still falls back.
    QCOMPARE(MSettings::readPassword(m_host, m_port, m_db, field, fallback), QStringLiteral("older-plain"));
    // The same lookup with an empty fallback must give an empty string. If the earlier fallback
    // had been remembered as though it were the password, "older-plain" would come back here.
    QCOMPARE(MSettings::readPassword(m_host, m_port, m_db, field, QString()), QString());
}

void tst_MSettings::writtenPasswordIsSentAndNotKeptInPlain()
{
    StandIn standIn;
    // One answer is queued for the request at the end of the case. The document in it does not
    // matter, since the case looks at the Authorization header that was sent.
    standIn.enqueue(StandIn::json(200, R"({"_id":"doc","_rev":"1-a"})"));
    m_host = QStringLiteral("127.0.0.1");
    m_port = standIn.port();
    // Has to run before the password is written and before the request is built: the plain key is
    // dropped just for the working database, and the request takes its host, port and login from
    // this configuration.
    TestSupport::configureWorkingDatabase(m_host, m_port, m_db);
    MSettings *settings = MSettings::instance();
    settings->setValue(QStringLiteral("db/user"), QStringLiteral("alice"));
    settings->setValue(QStringLiteral("db/password"), QStringLiteral("older-plain"));
    settings->sync();
    // Shows that the plain password really was in the file, so that its absence further down means
    // it was removed and not that it had never been written.
    QVERIFY(settingsFileOnDisk().contains("older-plain"));

    const QString secret = freshSecret();
    MessageLog log;
    QVERIFY(MSettings::writePassword(m_host, m_port, m_db, QStringLiteral("password"), secret));
    QCOMPARE(log.count(), 0);
    QVERIFY(!settings->contains(QStringLiteral("db/password")));

    // In the Secret Service, under the documented key...
    bool found = false;
    QCOMPARE(
        TestSupport::storedPassword(key(m_host, m_port, m_db, QStringLiteral("password")), &found), secret);
    QVERIFY(found);
    // (QtKeychain files the program's name as the attribute "server".)
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels); // it lists the attributes on stderr
    // Asks the store with a separate program, so the check does not rest on the library that wrote
    // the entry. If the tool cannot be started, waitForFinished() returns false and the case
    // fails.
    tool.start(QStringLiteral("secret-tool"),
        { QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("server"),
            QStringLiteral("orvi") });
    QVERIFY(tool.waitForFinished(30000));
    const QByteArray listing = tool.readAll();
    QVERIFY2(listing.contains("secret = " + secret.toUtf8()), listing.constData());
    QVERIFY2(listing.contains(key(m_host, m_port, m_db, QStringLiteral("password")).toUtf8()),
        listing.constData());
    // ...and nowhere on disk.
    const QByteArray onDisk = settingsFileOnDisk();
    // Without this check a file that could not be opened would pass both searches below, because
    // settingsFileOnDisk() returns empty bytes then.
    QVERIFY(!onDisk.isEmpty());
    QVERIFY(!onDisk.contains(secret.toUtf8()));
    QVERIFY(!onDisk.contains("older-plain"));

    QCOMPARE(MSettings::readPassword(m_host, m_port, m_db, QStringLiteral("password"), QString()), secret);
    // The read before this line may be answered from memory. Clearing the cache makes the next one
    // fetch the password from the store, so both ways are covered.
    MSettings::clearPasswordCache();
    QCOMPARE(MSettings::readPassword(m_host, m_port, m_db, QStringLiteral("password"), QString()), secret);

    // A later request sends it.
    REQUEST request;
    // The request was given no password by the test; it has to find it through MSettings. The
    // expected header is "Basic " followed by the base64 form of "alice:" and the secret.
    request.get(QByteArrayLiteral("doc"));
    QCOMPARE(standIn.count(), 1);
    QCOMPARE(standIn.log().at(0).header("Authorization"),
        QByteArray("Basic ") + QByteArray("alice:" + secret.toLatin1()).toBase64());
}

// The table holds differences and not full targets, because it is filled before init() has chosen
// the database name of a row. An empty host stands for the working host, the port offset is added
// to the working port, and otherDatabase appends "-other" to the name.
void tst_MSettings::writePasswordDropsOnlyTheWorkingPlainKeyOfItsField_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("portOffset");
    QTest::addColumn<bool>("otherDatabase");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("userPlainStays");
    QTest::addColumn<bool>("adminPlainStays");

    QTest::newRow("working, user") << QString() << 0 << false << QStringLiteral("password") << false << true;
    QTest::newRow("working, administrator")
        << QString() << 0 << false << QStringLiteral("srvadmpassword") << true << false;
    QTest::newRow("other host") << QStringLiteral("other.example") << 0 << false << QStringLiteral("password")
                                << true << true;
    QTest::newRow("other port") << QString() << 1 << false << QStringLiteral("password") << true << true;
    QTest::newRow("other database") << QString() << 0 << true << QStringLiteral("password") << true << true;
}

// Both plain keys are set before the write, and the two booleans of the row say which must
// survive. For "other port" the target is 5984 + 1 = 5985, which is not the working database, so
// "user-plain" and "admin-plain" both stay. For "working, user" the plain user password goes and
// the administrator's stays.
void tst_MSettings::writePasswordDropsOnlyTheWorkingPlainKeyOfItsField()
{
    QFETCH(QString, host);
    QFETCH(int, portOffset);
    QFETCH(bool, otherDatabase);
    QFETCH(QString, field);
    QFETCH(bool, userPlainStays);
    QFETCH(bool, adminPlainStays);

    MSettings *settings = MSettings::instance();
    settings->setValue(QStringLiteral("db/password"), QStringLiteral("user-plain"));
    settings->setValue(QStringLiteral("db/srvadmpassword"), QStringLiteral("admin-plain"));

    const QString targetHost = host.isEmpty() ? m_host : host;
    const int targetPort = m_port + portOffset;
    const QString targetDb = otherDatabase ? m_db + QStringLiteral("-other") : m_db;
    const QString secret = freshSecret();
    QVERIFY(MSettings::writePassword(targetHost, targetPort, targetDb, field, secret));

    // A removed key reads as an empty string, which is why the expected value for a dropped
    // password is QString().
    QCOMPARE(settings->value(QStringLiteral("db/password")).toString(),
        userPlainStays ? QStringLiteral("user-plain") : QString());
    QCOMPARE(settings->value(QStringLiteral("db/srvadmpassword")).toString(),
        adminPlainStays ? QStringLiteral("admin-plain") : QString());
    // The fallback differs from the secret, so this also shows that a stored password wins over
    // what the caller offers, for targets other than the working database too.
    QCOMPARE(
        MSettings::readPassword(targetHost, targetPort, targetDb, field, QStringLiteral("fallback")), secret);
}

void tst_MSettings::storedPasswordIsKeptForTheProcessUntilWritten()
{
    const QString storeKey = key(m_host, m_port, m_db, QStringLiteral("password"));
    // Written past MSettings, so its cache knows nothing of it. It must be in place before the
    // first readPassword(), since that read decides what the process keeps.
    QVERIFY(TestSupport::storePasswordDirectly(storeKey, QStringLiteral("first")));
    QCOMPARE(MSettings::readPassword(m_host, m_port, m_db, QStringLiteral("password"), QString()),
        QStringLiteral("first"));

    // Another program changing the store is not seen by this process...
    QVERIFY(TestSupport::storePasswordDirectly(storeKey, QStringLiteral("changed elsewhere")));
    QCOMPARE(MSettings::readPassword(m_host, m_port, m_db, QStringLiteral("password"), QString()),
        QStringLiteral("first"));

    // ...but its own write replaces what it keeps.
    QVERIFY(
        MSettings::writePassword(m_host, m_port, m_db, QStringLiteral("password"), QStringLiteral("second")));
    QCOMPARE(MSettings::readPassword(m_host, m_port, m_db, QStringLiteral("password"), QString()),
        QStringLiteral("second"));
    // The write has to reach the store as well as the memory; the read above could be satisfied by
    // the cached copy alone.
    QCOMPARE(TestSupport::storedPassword(storeKey), QStringLiteral("second"));

    // An empty password is a stored value, not a missing one.
    QVERIFY(MSettings::writePassword(m_host, m_port, m_db, QStringLiteral("password"), QString()));
    QCOMPARE(
        MSettings::readPassword(m_host, m_port, m_db, QStringLiteral("password"), QStringLiteral("fallback")),
        QString());
    // storedPassword() gives an empty string here whether the entry is empty or absent; the flag
    // is what tells the two apart.
    bool found = false;
    QCOMPARE(TestSupport::storedPassword(storeKey, &found), QString());
    QVERIFY(found);
    // Up to here the empty password could come from memory. After clearing, it is read from the
    // store and must still win over "fallback".
    MSettings::clearPasswordCache();
    QCOMPARE(
        MSettings::readPassword(m_host, m_port, m_db, QStringLiteral("password"), QStringLiteral("fallback")),
        QString());
}

void tst_MSettings::passwordsWorkFromWorkerThreads()
{
    const QString mainSecret = freshSecret();
    QVERIFY(MSettings::writePassword(m_host, m_port, m_db, QStringLiteral("password"), mainSecret));
    // Forces the worker to go to the store. With the cache filled by the write above, the read in
    // the worker would prove nothing about store access from another thread.
    MSettings::clearPasswordCache();

    const QString workerSecret = freshSecret();
    QString readInWorker;
    bool wroteInWorker = false;
    // The lambda works on locals of this function by reference, so they must outlive the thread.
    // The results are looked at after wait() has returned, which is why they need no lock.
    QScopedPointer<QThread> worker(QThread::create([&] {
        readInWorker = MSettings::readPassword(m_host, m_port, m_db, QStringLiteral("password"), QString());
        wroteInWorker
            = MSettings::writePassword(m_host, m_port, m_db, QStringLiteral("srvadmpassword"), workerSecret);
    }));
    worker->start();
    // A blocking wait: the worker must not need this thread's event loop.
    QVERIFY(worker->wait(30000));

    QCOMPARE(readInWorker, mainSecret);
    QVERIFY(wroteInWorker);
    // The worker's write may have left its password in the shared cache; clearing it makes the
    // main thread read what was really stored.
    MSettings::clearPasswordCache();
    QCOMPARE(MSettings::readPassword(m_host, m_port, m_db, QStringLiteral("srvadmpassword"), QString()),
        workerSecret);
}

// The refusal is played in a child run of this very case whose Secret
// Service cannot be reached (no session bus); the parent checks its verdict.
void tst_MSettings::refusedPasswordIsReportedAndNotKeptInPlain()
{
    // This branch is the child run. It returns before the code that starts a process, so a child
    // does not start children of its own.
    if (qEnvironmentVariableIsSet("ORVI_TEST_STORE_UNREACHABLE")) {
        MSettings *settings = MSettings::instance();
        // Starts from a missing key, so that finding "db/password" after the refused write could
        // be blamed on that write alone.
        settings->remove(QStringLiteral("db/password"));
        MessageLog log;
        const QString secret = QStringLiteral("refused-secret");
        QVERIFY(!MSettings::writePassword(m_host, m_port, m_db, QStringLiteral("password"), secret));
        QCOMPARE(log.titles(), QStringList() << QStringLiteral("Password not stored"));
        QCOMPARE(log.messages().at(0).format(), Qt::PlainText);
        QVERIFY(!settings->contains(QStringLiteral("db/password")));
        // Looks at the values under every key, not just "db/password", so a secret put down under
        // some other name would be found too.
        for (const QString &name : settings->allKeys())
            QVERIFY2(settings->value(name).toString() != secret, qPrintable(name));
        QVERIFY(!settingsFileOnDisk().contains(secret.toUtf8()));
        // A refused password must not linger in memory either: the read has to give the caller's
        // fallback and not "refused-secret".
        QCOMPARE(MSettings::readPassword(
                     m_host, m_port, m_db, QStringLiteral("password"), QStringLiteral("fallback")),
            QStringLiteral("fallback"));
        return;
    }

    QProcess child;
    // Copies the whole environment and then changes two variables, so the child differs from its
    // parent in the marker and the bus address and still finds everything else it needs to run.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVI_TEST_STORE_UNREACHABLE"), QStringLiteral("1"));
    env.insert(
        QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/orvi-test-bus"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The function name as argument makes Qt Test run this one case in the child. Taking it from
    // currentTestFunction() keeps it right when the case is renamed, unlike the text compared
    // below.
    child.start(
        QCoreApplication::applicationFilePath(), { QString::fromLatin1(QTest::currentTestFunction()) });
    QVERIFY(child.waitForStarted(10000));
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    // The exit code alone is not enough, as Qt Test also ends with 0 when a case is skipped. The
    // PASS line proves that the child's branch ran to its end.
    QVERIFY2(output.contains("PASS   : tst_MSettings::refusedPasswordIsReportedAndNotKeptInPlain()"),
        output.constData());
}

void tst_MSettings::settingsAreSharedSafelyBetweenThreads()
{
    MSettings *settings = MSettings::instance();
    QList<QThread *> threads;
    QAtomicInt wrong;
    for (int t = 0; t < 4; ++t) {
        // The loop variable t is captured by value, because it changes while the threads are being
        // made; the counter is captured by reference and shared. Key names carry the thread
        // number, so no two threads write the same key and a wrong value can come just from the
        // sharing itself.
        threads << QThread::create([settings, t, &wrong] {
            for (int i = 0; i < 200; ++i) {
                const QString name = QStringLiteral("threads/t%1-%2").arg(t).arg(i);
                settings->setValue(name, i);
                if (settings->value(name).toInt() != i)
                    wrong.ref();
                // Reads the key that the main thread is writing at the same time. The value is not
                // checked, as whichever "host-N" it meets is right; the point is the simultaneous
                // access.
                settings->value(QStringLiteral("db/hostname"));
            }
        });
    }
    for (QThread *thread : qAsConst(threads))
        thread->start();
    for (int i = 0; i < 200; ++i)
        settings->setValue(QStringLiteral("db/hostname"), QStringLiteral("host-%1").arg(i));
    // A thread must have finished before its object is deleted, and the counter is read after the
    // last one has ended. By then 4 x 200 = 800 values have been written and read back.
    for (QThread *thread : qAsConst(threads)) {
        QVERIFY(thread->wait(30000));
        delete thread;
    }
    QCOMPARE(wrong.loadRelaxed(), 0);
    QCOMPARE(settings->value(QStringLiteral("threads/t3-199")).toInt(), 199);
    QCOMPARE(settings->value(QStringLiteral("db/hostname")).toString(), QStringLiteral("host-199"));
}

// Every group the program keeps settings in, with values of the kinds it
// stores there; "written as" holds the text of a settings file that an
// earlier version left instead (then nothing is written through MSettings).
void tst_MSettings::keysReadBackInANewProcess_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("writtenAs");

    QVariantMap entry;
    entry.insert(QStringLiteral("hostname"), QStringLiteral("127.0.0.1"));
    entry.insert(QStringLiteral("port"), 5984);
    entry.insert(QStringLiteral("database"), QStringLiteral("orvi"));
    entry.insert(QStringLiteral("flag"), QStringLiteral("local"));
    QVariantMap partner = entry;
    partner.insert(QStringLiteral("hostname"), QStringLiteral("partner.example"));
    partner.insert(QStringLiteral("flag"), QStringLiteral("remote"));
    // The explicit length is needed because the first byte is NUL, where a constructor without it
    // would stop and give an empty array. The bytes include "=" and a line break, which have a
    // meaning of their own in a settings file.
    const QByteArray binary("\x00\xff\x01layout/state=\n[x]", 17);
    // Fills one row. Without the last argument writtenAs is empty, which tells the case to store
    // the value through MSettings.
    const auto row = [](const char *tag, const char *name, const QVariant &value,
                         const QByteArray &writtenAs = QByteArray()) {
        QTest::newRow(tag) << QString::fromLatin1(name) << value << writtenAs;
    };

    row("general, flag", "general/run-init-wizard", false);
    row("general, window size", "general/ORVIsize", QSize(1180, 690));
    row("general, window layout", "general/ORVIlayout", binary);
    // A list of one stands beside a longer list on purpose: elements are separated by commas in
    // the file, and a single element has no comma to show that it is a list.
    row("general, one tab", "general/main-window-tabs", QVariantList { QByteArray("person") });
    row("general, tabs", "general/main-window-tabs",
        QVariantList { QByteArray("dashboard"), QByteArray("person"), QByteArray("mail") });
    row("general, number", "general/main-window-current-tab", 2);
    row("general, folder", "general/filedialog-path", QStringLiteral("/home/user/Documents/Orvi files"));
    row("general, running clocks", "general/timetracker",
        QVariantMap { { QStringLiteral("0f3c2a"), true }, { QStringLiteral("9be410"), true } });
    row("general, editor size", "general/document_personsize", QSize(900, 640));
    row("db, one entry", "db/databases", QVariantList { entry });
    row("db, entries", "db/databases", QVariantList { entry, partner });
    row("db, port", "db/port", 5984);
    row("db, owner", "db/owner", QByteArray("6c1d0e9a4f"));
    row("mail", "mail/limitkb", 20000);
    row("mail widget", "mailwidget/f_mail_widget_mail_widget_splitter1State", binary);
    // The number is larger than the highest signed 64-bit value, 9223372036854775807, so it comes
    // back right only if it is kept as unsigned.
    row("mail account", "mail-3/resumeFolderId", qulonglong(18446744073709551557ULL));
    row("phone", "phone/imei", QStringLiteral("356938035643809"));
    row("previews", "previews/tasks_view_time", true);
    row("timetracker", "timetracker/maintenance-round2-mins", 15);
    // A semicolon starts a comment in INI text, so this value is lost unless it is quoted when
    // written.
    row("Export", "Export/csvSeparator", QStringLiteral(";"));
    row("import", "import/directory-url", QStringLiteral("https://directory.example/company?id=%1"));
    row("maps", "maps/tile-url", QStringLiteral("https://tiles.example/{z}/{x}/{y}.png"));
    row("remote, one server", "remote/servers", QStringList { QStringLiteral("support.example:5500") });
    row("list header", "f_treeview_documentlist_ORVI_person/header", binary);
    // A name without a slash belongs to no group. QSettings files such keys under "[General]",
    // separate from the group that is itself called "general".
    row("no group", "documentlist_ORVI_person_splitterState", binary);
    row("project tree", "main-window-tab-0-projecttree-expanded", QVariantList { QByteArray("7a1") });

    // "[%General]" is how QSettings spells a group really named "general", since plain "[General]"
    // is taken by the keys without a group.
    row("earlier file, general flag", "general/run-init-wizard", false,
        "[%General]\nrun-init-wizard=false\n");
    row("earlier file, general tabs", "general/main-window-tabs",
        QVariantList { QByteArray("dashboard"), QByteArray("person") },
        "[%General]\nORVIsize=@Size(1100 700)\nmain-window-tabs=@ByteArray(dashboard), @ByteArray(person)\n\n"
        "[db]\nport=5984\n");
}

// Runs in two processes. The parent puts the value into the settings, or writes the file text of
// the row, and starts a child for the same row; the child goes into the first branch and compares.
// A value kept merely in the parent's memory therefore cannot pass.
void tst_MSettings::keysReadBackInANewProcess()
{
    QFETCH(QString, name);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, writtenAs);

    MSettings *settings = MSettings::instance();
    if (TestSupport::readsSettingsOfParent()) {
        QVERIFY2(settings->contains(name), qPrintable(settings->allKeys().join(QLatin1Char(' '))));
        // Asked apart from contains() because this list compares names case by case: the group has
        // to be listed as "general", not "General", even where a lookup would accept both.
        QVERIFY2(settings->allKeys().contains(name), qPrintable(settings->allKeys().join(QLatin1Char(' '))));
        QVariant read = settings->value(name);
        // A settings file holds text, so a number or flag may come back as a string. It is
        // converted to the type of the expected value first, for example "5984" to the integer
        // 5984, and a failed conversion shows the type that was read.
        QVERIFY2(read.convert(value.userType()), read.typeName());
        QCOMPARE(read, value);
        return;
    }

    if (writtenAs.isEmpty()) {
        settings->setValue(name, value);
        QCOMPARE(settings->value(name), value);
        settings->sync();
    } else {
        // Pending changes are written out before the file is replaced, so that a later flush does
        // not put them over the prepared text. After this the branch sets nothing through
        // MSettings.
        settings->sync();
        // The file object lives in this block, so it is closed and its buffer written before the
        // child is started below.
        QFile file(settings->fileName());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(writtenAs), qint64(writtenAs.size()));
    }
    QByteArray output;
    // The argument has the form "function:row", for instance "keysReadBackInANewProcess:db, port",
    // so the child runs the parent's current row and no other.
    const int result = TestSupport::runChildOnSettings(
        QStringLiteral("keysReadBackInANewProcess:") + QString::fromLatin1(QTest::currentDataTag()), &output);
    QVERIFY2(result == 0, output.constData());
    // The text stops at the opening bracket because Qt Test prints the row's name inside the
    // brackets.
    QVERIFY2(output.contains("PASS   : tst_MSettings::keysReadBackInANewProcess("), output.constData());
}

// No case here shows a window, so the test runs with a core application and needs no display.
QTEST_GUILESS_MAIN(tst_MSettings)
#include "tst_msettings.moc"
