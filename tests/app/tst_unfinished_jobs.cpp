/*
 * Kills a child process in the middle of an import or a replication and checks that the next start
 * offers the job again and that the repeated job leaves the same data as an undisturbed one. The
 * test program starts itself as that child: init(), cleanup() and jobInChild() behave differently
 * once readsSettingsOfParent() is true. Parent and child share settings and database, and the
 * child's requests pass through a proxy in the parent, which picks the moment of the kill. The
 * mark of the unfinished job travels through the shared settings, so they are synced before the
 * child starts and again after it ends.
 */
#include "admin/dbimport.h"
#include "admin/maintenancedb.h"
#include "admin/unfinished_jobs.h"
#include "app/orvi.h"
#include "apptestsupport.h"
#include "database/json.h"
#include "database/msettings.h"
#include "database/request.h"
#include "doctypes/doctypes.h"
#include "faultproxy.h"
#include "import/import_data.h"
#include "storefixture.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using TestSupport::MessageLog;

namespace {

// The project that the imports write under. The same id must later be found in the mark of the
// interrupted job.
const QByteArray target = QByteArrayLiteral("target");

// The working database with the root and the import's target project.
void rootAndTarget(StoreDb &db)
{
    db.put("root", "project", { { QStringLiteral("name"), QStringLiteral("Root") } });
    db.put(target, "project", { { QStringLiteral("name"), QStringLiteral("Target") } });
    db.link("lt", "root", "project", target, "project");
}

// A dump of 700 documents, each line followed by the line of its link:
// 20 projects at the top, 680 notes under them. The import writes it in
// four requests: 500 documents, their links, the rest, their links.
QByteArray dump()
{
    QByteArray lines;
    for (int i = 0; i < 700; ++i) {
        // Items d0 to d19 are projects linked to the root. Each later one is a note under project
        // i % 20, so d45 goes under d5, and each project gets 34 notes. As each item has exactly
        // one parent, a second link left by a repeated import would show up.
        const bool project = i < 20;
        const QByteArray id = "d" + QByteArray::number(i);
        lines += Json::serialize(QVariantMap { { "_id", QString::fromLatin1(id) },
                     { "doctype", project ? "project" : "note" },
                     { "name", QStringLiteral("Item %1").arg(i) } })
            + '\n';
        lines += Json::serialize(QVariantMap { { "_id", QStringLiteral("l%1").arg(i) }, { "doctype", "link" },
                     { "id1", project ? QStringLiteral("root") : QStringLiteral("d%1").arg(i % 20) },
                     { "doctype1", "project" }, { "id2", QString::fromLatin1(id) },
                     { "doctype2", project ? "project" : "note" } })
            + '\n';
    }
    return lines;
}

// 700 persons; the import writes them in four requests: 500 persons, their
// links, the rest, their links.
QByteArray vCards()
{
    QByteArray cards;
    for (int i = 0; i < 700; ++i) {
        // The number is part of both names, so the 700 persons are all distinct and a person
        // imported twice can be told from two similar ones.
        const QByteArray n = QByteArray::number(i);
        cards += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Surname" + n + ";First" + n + ";;;\r\nFN:First" + n
            + " Surname" + n + "\r\nEND:VCARD\r\n";
    }
    return cards;
}

QString writeFile(const QTemporaryDir &folder, const QString &name, const QByteArray &bytes)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    // A function that returns a value can't use QVERIFY, so a failed or short write ends the
    // program through qFatal(). The file is closed, and with that flushed, when the function
    // returns.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The dialogs as the user runs them; each returns once the job has ended.
bool importDump(const QString &path, const QByteArray &project)
{
    // The log has to exist before the import starts, since success is read from the title of the
    // message that the dialog shows at its end.
    MessageLog messages;
    // Queued before the click on the file button, which is what asks for the path.
    DialogAnswerer::answerFile(path);
    auto *dialog = new DBIMPORT(nullptr);
    dialog->setProject(project);
    dialog->findChild<QToolButton *>("f_select_file")->click();
    dialog->findChild<QPushButton *>("f_import")->click();
    delete dialog;
    return messages.titles().contains(QStringLiteral("Database imported"));
}

bool importPersons(const QString &path, const QByteArray &project)
{
    IMPORT_DATA dialog(nullptr);
    QSignalSpy imported(&dialog, &IMPORT_DATA::imported);
    dialog.findChild<QLineEdit *>("f_file")->setText(path);
    dialog.setProject(project);
    dialog.findChild<QPushButton *>("f_import")->click();
    // click() merely starts this import. Its end is announced by the signal, which is awaited for
    // up to 120 seconds; false means that it did not come.
    return imported.wait(120000);
}

QStringList askedTitles()
{
    QStringList titles;
    for (const DialogAnswerer::Question &question : DialogAnswerer::questions())
        titles.append(question.title);
    return titles;
}

// A child process that runs testFunction of this program on the parent's
// settings, killed by the proxy when a request that kills() picks arrives,
// before that request reaches the server. True when it was killed.
bool runKilledChild(const QString &testFunction, StandIn &proxy,
    const std::function<bool(const StandIn::Logged &)> &kills, const QProcessEnvironment &extra,
    QString *output)
{
    QProcess child;
    bool killed = false;
    bool armed = true;
    // Returning false leaves the request to the proxy's normal forwarding. armed is cleared at the
    // first request picked, so kills() is not asked again and a predicate that counts stops
    // counting there.
    proxy.setResponder([&](const StandIn::Logged &request, StandIn::Answer *answer) {
        if (!armed || !kills(request))
            return false;
        armed = false;
        child.kill();
        // The child must be gone before the connection is closed; otherwise it could react to the
        // lost request by repeating it or by changing the settings.
        child.waitForFinished(30000);
        killed = true;
        answer->closeWithoutAnswer = true;
        return true;
    });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(extra);
    // Set after the extra variables, so that none of them can replace the settings folder which
    // the child shares with its parent.
    env.insert(QStringLiteral("ORVI_TEST_PARENT_SETTINGS"), TestSupport::settingsFolder());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Naming a function on the command line makes Qt Test run just that one, together with
    // initTestCase(), init() and cleanup().
    child.start(QCoreApplication::applicationFilePath(), { testFunction });
    // qWaitFor() keeps handling events while it waits, so the proxy in this process can go on
    // serving the child. A wait that blocks could leave the child without answers.
    const bool ended = child.waitForStarted(30000)
        && QTest::qWaitFor([&child] { return child.state() == QProcess::NotRunning; }, 180000);
    // The responder holds references to local variables of this function, while the proxy belongs
    // to the caller. It is removed before those variables go out of scope.
    proxy.setResponder(nullptr);
    *output = QString::fromLocal8Bit(child.readAll());
    if (!ended) {
        child.kill();
        child.waitForFinished(30000);
    }
    // A child that finished its job without meeting the picked request has ended but was not
    // killed, and that counts as a failure too.
    return ended && killed;
}

} // namespace

// An import or a replication cut short by a kill: the next start says so
// and runs it again, and what the job writes ends in one place.
class tst_UnfinishedJobs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        DOCTYPES::registerAll();
        AppTest::makeCaches();
        MAINTENANCEDB::pollInterval = 1;
    }
    void init()
    {
        DialogAnswerer::startAnswering();
        // In the child, settings and database belong to the parent. Resetting them or creating a
        // database here would take away what the job is to work on, so the child just gets its
        // dialogs answered.
        if (TestSupport::readsSettingsOfParent())
            return;
        TestSupport::resetState();
        m_db.create(QStringLiteral("unfinished"));
        MSettings *settings = MSettings::instance();
        // The window's start asks nothing but what this test is about.
        settings->setValue(QStringLiteral("general/check_user"), false);
        settings->setValue(QStringLiteral("general/run-init-wizard"), false);
        settings->setValue(QStringLiteral("general/main-window-tabs"), QVariantList { QByteArray("none") });
    }
    void cleanup()
    {
        DialogAnswerer::stopAnswering();
        // A killed child does not get this far, but one that runs to its end must leave the
        // parent's database in place as well.
        if (TestSupport::readsSettingsOfParent())
            return;
        AppTest::deleteWindows();
        m_db.drop();
    }

    // Run by the cases below in their children.
    void jobInChild()
    {
        // Qt Test runs this slot in the parent too, where there is no job to do, so it is skipped
        // there. In the child, the environment says which job to run and on which file.
        if (!TestSupport::readsSettingsOfParent())
            QSKIP("the job of the child process");
        const QString job = qEnvironmentVariable("ORVI_TEST_JOB");
        const QString file = qEnvironmentVariable("ORVI_TEST_JOB_FILE");
        if (job == QLatin1String("dump"))
            QVERIFY(importDump(file, target));
        else if (job == QLatin1String("vcard"))
            QVERIFY(importPersons(file, target));
        else
            QVERIFY(TestSupport::replicateThroughDialog(UNFINISHED_JOBS::Direction::ToPartner));
    }

    // Three dump rows and two vCard rows, each without and with a maintenance run in between, make
    // ten rows.
    void aCutShortImportIsRepeatedAtTheNextStart_data()
    {
        QTest::addColumn<QString>("job");
        QTest::addColumn<int>("atWrite");
        QTest::addColumn<bool>("maintenance");
        for (const bool maintenance : { false, true }) {
            const char *then = maintenance ? ", maintenance" : "";
            for (int write = 1; write <= 3; ++write)
                QTest::addRow("dump, at write %d%s", write, then) << "dump" << write << maintenance;
            for (int write = 2; write <= 3; ++write)
                QTest::addRow("vCard, at write %d%s", write, then) << "vcard" << write << maintenance;
        }
    }

    void aCutShortImportIsRepeatedAtTheNextStart()
    {
        QFETCH(QString, job);
        QFETCH(int, atWrite);
        QFETCH(bool, maintenance);
        const bool isDump = job == QLatin1String("dump");
        const QString path = isDump ? writeFile(m_folder, QStringLiteral("dump.json"), dump())
                                    : writeFile(m_folder, QStringLiteral("persons.vcf"), vCards());
        // Worked out once for each kind of job and kept for the later rows, which import the same
        // content. The state is read before the reference database is dropped.
        if (!m_wanted.contains(job)) {
            // What the import writes when nothing cuts it short.
            StoreDb reference;
            reference.create(QStringLiteral("reference"));
            rootAndTarget(reference);
            QVERIFY(isDump ? importDump(path, target) : importPersons(path, target));
            m_wanted.insert(job, FaultProxy::state(reference.name));
            reference.drop();
        }
        rootAndTarget(m_db);
        MSettings::instance()->setValue(QStringLiteral("db/databases"),
            QVariantList {
                TestSupport::databaseEntry(TestSupport::Server::fromEnvironment(), m_db.name, "local") });

        const TestSupport::Server server = TestSupport::Server::fromEnvironment();
        StandIn proxy;
        proxy.forwardTo(server.host, server.port);
        // From here on the working database is reached through the proxy. sync() writes this to
        // disk, where the child reads its settings.
        TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), proxy.port(), m_db.name);
        MSettings::instance()->sync();
        int writes = 0;
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("ORVI_TEST_JOB"), job);
        extra.insert(QStringLiteral("ORVI_TEST_JOB_FILE"), path);
        QString output;
        QVERIFY2(runKilledChild(
                     QStringLiteral("jobInChild"), proxy,
                     [&](const StandIn::Logged &request) {
                         // The counter stands last in the condition, so it rises for bulk writes
                         // alone and other requests don't shift it. With atWrite at 2, the first
                         // 500 documents have been let through and the request with their links is
                         // the one cut off; with 1, none of the import's bulk writes gets to the
                         // server.
                         return request.method == "POST" && request.path.endsWith("/_bulk_docs")
                             && ++writes == atWrite;
                     },
                     extra, &output),
            qPrintable(output));

        // The mark of the import was written out before its first write.
        MSettings::instance()->sync();
        const QList<UNFINISHED_JOBS::Job> marks = UNFINISHED_JOBS::found();
        QCOMPARE(marks.size(), 1);
        QCOMPARE(int(marks.first().kind),
            int(isDump ? UNFINISHED_JOBS::Kind::DumpImport : UNFINISHED_JOBS::Kind::PersonImport));
        QCOMPARE(marks.first().file, path);
        QCOMPARE(marks.first().project, target);
        // Runs on the half-written data, before the repeat. The final comparison is the same with
        // and without it, so maintenance must not change what the repeated import ends with.
        if (maintenance)
            QVERIFY(TestSupport::runMaintenance());

        // The next start: the user takes the offer.
        MessageLog messages;
        DialogAnswerer::startAnswering();
        // Queued before the window is made, because the question comes up while the program
        // starts.
        DialogAnswerer::answerYesNo(true);
        // No pointer is kept, since cleanup() removes the windows through
        // AppTest::deleteWindows().
        new ORVI;
        const QString told = isDump ? QStringLiteral("Database imported") : QStringLiteral("Data import");
        QTRY_VERIFY_WITH_TIMEOUT(messages.titles().contains(told), 120000);
        // The offer must be the first thing asked, ahead of anything the repeated import asks or
        // reports.
        QCOMPARE(askedTitles().first(), QStringLiteral("Import incomplete"));
        QVERIFY(UNFINISHED_JOBS::found().isEmpty());

        // Every document there once, under its own parent only.
        QCOMPARE(FaultProxy::state(m_db.name), m_wanted.value(job));
        QCOMPARE(FaultProxy::damage(m_db.name), QStringList());
    }

    // The replication's mark names the partner without its login.
    void aCutShortReplicationIsRepeatedAtTheNextStart()
    {
        rootAndTarget(m_db);
        m_db.put("n1", "note", { { QStringLiteral("name"), QStringLiteral("First") } });
        m_db.link("ln1", target, "project", "n1", "note");
        const QString partner = TestSupport::freshDatabaseName(QStringLiteral("partner"));
        QScopedPointer<REQUEST> admin(TestSupport::adminRequest(QString()));
        // Created by a direct request to the server; the proxy is set up later and is used for the
        // working database.
        QVERIFY(admin->putRaw(partner.toUtf8(), QByteArray()).value("ok").toBool());
        // Both databases are listed, the partner as "remote", so that the replication run by the
        // child has a partner to go to.
        MSettings::instance()->setValue(QStringLiteral("db/databases"),
            QVariantList {
                TestSupport::databaseEntry(TestSupport::Server::fromEnvironment(), m_db.name, "local"),
                TestSupport::databaseEntry(TestSupport::Server::fromEnvironment(), partner, "remote") });

        const TestSupport::Server server = TestSupport::Server::fromEnvironment();
        StandIn proxy;
        proxy.forwardTo(server.host, server.port);
        TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), proxy.port(), m_db.name);
        MSettings::instance()->sync();
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("ORVI_TEST_JOB"), QStringLiteral("replication"));
        QString output;
        QVERIFY2(runKilledChild(
                     QStringLiteral("jobInChild"), proxy,
                     [](const StandIn::Logged &request) {
                         // No counting is needed here: the first request to start a replication is
                         // the one at which the child is killed.
                         return request.method == "POST" && request.path == "/_replicate";
                     },
                     extra, &output),
            qPrintable(output));

        MSettings::instance()->sync();
        const QList<UNFINISHED_JOBS::Job> marks = UNFINISHED_JOBS::found();
        QCOMPARE(marks.size(), 1);
        QCOMPARE(int(marks.first().kind), int(UNFINISHED_JOBS::Kind::Replication));
        QCOMPARE(int(marks.first().direction), int(UNFINISHED_JOBS::Direction::ToPartner));
        QCOMPARE(marks.first().partner.value("database").toString(), partner);
        // The stored value is searched as text, so a login would be found however deep it is
        // nested. An empty password is left out of the search, because contains() is true for an
        // empty array.
        const QByteArray stored = Json::serialize(MSettings::instance()->value("unfinished/jobs"));
        QVERIFY(!stored.contains("user"));
        if (!server.password.isEmpty())
            QVERIFY(!stored.contains(server.password.toUtf8()));

        // The next start runs it again; the main window then offers the
        // maintenance, which the user declines.
        DialogAnswerer::answerYesNo(true);
        // Queued after the yes, as the answers are used up in the order in which the questions
        // come.
        DialogAnswerer::answerYesNo(false);
        new ORVI;
        QTRY_VERIFY_WITH_TIMEOUT(askedTitles().contains(QStringLiteral("Replication finished")), 120000);
        QCOMPARE(askedTitles().first(), QStringLiteral("Replication incomplete"));
        QVERIFY(UNFINISHED_JOBS::found().isEmpty());
        // After the repeat, the partner has to hold the same content as the working database,
        // including the note and its link.
        QCOMPARE(FaultProxy::state(partner), FaultProxy::state(m_db.name));
        QCOMPARE(FaultProxy::damage(partner), QStringList());
        // cleanup() drops m_db and knows nothing of the partner, so this one is removed here.
        TestSupport::dropDatabase(partner);
    }

    // A job of another working database is not offered, and its mark stays
    // for that database.
    void offersOnlyTheJobsOfTheWorkingDatabase()
    {
        rootAndTarget(m_db);
        const QString elsewhere = TestSupport::freshDatabaseName(QStringLiteral("other"));
        // begin() stores the mark and returns its key, which is compared further down to tell the
        // two jobs apart.
        const QString own
            = UNFINISHED_JOBS::begin(UNFINISHED_JOBS::dumpImport("/x/dump.json", target, "Target"));
        const QString working = UNFINISHED_JOBS::workingDatabase();
        MSettings::instance()->setValue(QStringLiteral("db/dbname"), elsewhere);
        // Changing this one setting is enough to make it another working database, and the second
        // mark is stored under that one.
        QVERIFY(UNFINISHED_JOBS::workingDatabase() != working);
        const QString other
            = UNFINISHED_JOBS::begin(UNFINISHED_JOBS::personImport("/x/persons.vcf", target, "Target"));
        // Two marks are stored by now but one is found: found() returns just those of the current
        // working database.
        QCOMPARE(UNFINISHED_JOBS::found().size(), 1);
        MSettings::instance()->setValue(QStringLiteral("db/dbname"), m_db.name);

        DialogAnswerer::answerYesNo(false);
        new ORVI;
        // The whole list is compared, so it must hold a single question; an offer for the other
        // database's job would add a second title.
        QTRY_COMPARE(askedTitles(), QStringList { "Import incomplete" });
        // Declining the offer removes the mark as well, just as repeating the job does, so the
        // user is not asked again at the next start.
        QVERIFY(UNFINISHED_JOBS::found().isEmpty());
        // Switches to the other database to see its marks: the one left must carry the key that
        // begin() returned for it.
        MSettings::instance()->setValue(QStringLiteral("db/dbname"), elsewhere);
        const QList<UNFINISHED_JOBS::Job> left = UNFINISHED_JOBS::found();
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().key, other);
        QVERIFY(own != other);
        // Puts the name back, so that the settings point to m_db again before cleanup() runs.
        MSettings::instance()->setValue(QStringLiteral("db/dbname"), m_db.name);
    }

private:
    StoreDb m_db;
    QTemporaryDir m_folder;
    // The reference states by job name. Like the folder, it lasts for the whole run, while m_db is
    // made anew for each row; that is what lets ten rows share two reference imports.
    QHash<QString, QStringList> m_wanted;
};

QTEST_MAIN(tst_UnfinishedJobs)
#include "tst_unfinished_jobs.moc"
