/*
 * Runs the repair of MAINTENANCEDB on small databases with known damage and checks which links and
 * documents are kept, made or deleted. setLocalEntry points the dialog at db, either directly or
 * through a StandIn that forwards to the server, logs the requests and can fail chosen ones. A run
 * is started with runMaintenance, or by clicking f_ok where the test needs the dialog afterwards.
 * The results are read through db, and writes() shows from the log whether a run changed anything.
 */
#include "admin/maintenancedb.h"
#include "database/msettings.h"
#include "database/request.h"
#include "doctypes/doctypes.h"
#include "standin.h"
#include "storefixture.h"
#include "testsupport.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// The entry of the test database, flagged "local"; port overrides the
// server's (a stand-in in front of it).
void setLocalEntry(const StoreDb &db, int port = 0)
{
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    const QVariantMap entry { { "hostname", port ? QStringLiteral("127.0.0.1") : server.host },
        { "port", port ? port : server.port }, { "database", db.name },
        { "ssl", server.scheme == QLatin1String("https") }, { "flag", "local" }, { "user", server.user },
        { "password", server.password } };
    // The whole list is replaced, so a second call within a test sends the next dialog to the new
    // port.
    MSettings::instance()->setValue(QStringLiteral("db/databases"), QVariantList { entry });
}

// CouchDB revisions begin with a counter: "3-abc" gives 3. A document without _rev gives 0.
int revisionNumber(const QVariantMap &doc)
{
    return doc.value("_rev").toString().section('-', 0, 0).toInt();
}

// Writes and deletes of the run, past the access check's test document.
QStringList writes(const StandIn &standIn)
{
    // The access check touches its test document even when the run has nothing to repair; leaving
    // it out lets an empty list mean that nothing was repaired.
    QStringList found;
    for (const StandIn::Logged &request : standIn.log()) {
        if ((request.method == "PUT" || request.method == "DELETE")
            && !request.path.contains("admin-rights-test"))
            found.append(QString::fromLatin1(request.method + ' ' + request.path));
    }
    return found;
}

} // namespace

using TestSupport::runMaintenance;

// The repair run of the maintenance dialog.
class tst_MaintenanceRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        // A link end is a document of the program when its type stands in
        // the project tree.
        DOCTYPES::registerAll();
        // This is a static member, so the value holds for all tests of this program.
        MAINTENANCEDB::pollInterval = 1;
    }
    void init()
    {
        TestSupport::resetState();
        db.create(QStringLiteral("maint"));
        // The entry contains the name of the database, so the database has to be created first.
        setLocalEntry(db);
    }
    void cleanup() { db.drop(); }

    void repairsTheRelations()
    {
        QScopedPointer<REQUEST> admin(TestSupport::adminRequest(db.name));
        // root is written with a field too many and then deleted. The run has to bring it back
        // with its description but without the name.
        const QByteArray rootRev
            = db.put("root", "project", { { "description", "Root" }, { "name", "old" } });
        QVERIFY(admin->remove("root", rootRev).value("ok").toBool());
        db.put("p1", "project");
        db.put("n1", "note");
        db.put("orphan", "note");
        // dead was held here and then deleted, which the server can still tell. That sets it apart
        // from a document that was never here.
        const QByteArray deadRev = db.put("dead", "person");
        QVERIFY(admin->remove("dead", deadRev).value("ok").toBool());
        db.link("l-n1", "p1", "project", "n1", "note");
        db.link("l-dead", "p1", "project", "dead", "person");
        // This link makes root the child of p1, and the root must not have a parent.
        db.link("l-toroot", "p1", "project", "root", "project");
        // Three links state the same relation, root to p1. One of them, d1, is to survive.
        for (const QByteArray &id : { QByteArray("d1"), QByteArray("d3"), QByteArray("d2") })
            db.link(id, "root", "project", "p1", "project");
        // An end that exists but is no document of the nine doctypes.
        db.put("z1", "zone");
        db.link("l-zone", "p1", "project", "z1", "zone");

        QVERIFY(runMaintenance());

        const QVariantMap root = db.read("root");
        QCOMPARE(root.value("doctype").toString(), QStringLiteral("project"));
        QCOMPARE(root.value("description").toString(), QStringLiteral("Root"));
        QVERIFY(!root.contains("name"));
        // Writing root gave revision 1 and deleting it gave 2, so the restored document must be at
        // 3 or higher: it continues the old history instead of starting a new one.
        QVERIFY(revisionNumber(root) > revisionNumber({ { "_rev", rootRev } }) + 1);

        QVERIFY(!db.exists("l-dead"));
        QVERIFY(!db.exists("l-toroot"));
        QVERIFY(db.exists("l-n1"));
        QVERIFY(db.exists("d1"));
        QVERIFY(!db.exists("d2"));
        QVERIFY(!db.exists("d3"));
        QStringList links = db.links();
        // orphan had no link at all and is hung under the root; n1, which had a parent, gets no
        // second one.
        QVERIFY(links.contains("root>orphan"));
        QCOMPARE(links.count("root>p1"), 1);
        QCOMPARE(db.parentsOf("n1"), QStringList { "p1" });
        // z1 is no document of the nine doctypes: its link went.
        QVERIFY(!db.exists("l-zone"));
        // typed stays false if no link to orphan is found, so a missing link fails as well as one
        // with wrong end types.
        bool typed = false;
        for (const QVariantMap &link : db.linkDocuments()) {
            if (link.value("id2") == "orphan")
                typed = link.value("id1") == "root" && link.value("doctype1") == "project"
                    && link.value("doctype2") == "note";
        }
        QVERIFY(typed);
        // The cache switch is static and shared by other requests, so it must be on again when the
        // run is over.
        QVERIFY(REQUEST::cacheOn);

        // Nothing is left to repair.
        StandIn standIn;
        // The second run goes through a StandIn without a responder, which passes requests on and
        // serves here for its log.
        standIn.forwardTo(
            TestSupport::Server::fromEnvironment().host, TestSupport::Server::fromEnvironment().port);
        setLocalEntry(db, standIn.port());
        QVERIFY(runMaintenance());
        QCOMPARE(writes(standIn), QStringList());
    }

    // A root that was never made is made, so that the top-level links are
    // not deleted and written again by every run.
    void createsAMissingRoot()
    {
        db.put("p1", "project");
        db.link("l1", "root", "project", "p1", "project");
        QVERIFY(runMaintenance());
        QCOMPARE(db.read("root").value("doctype").toString(), QStringLiteral("project"));
        // The link keeps its id, which shows that it was left alone and not replaced by a new one
        // for the same relation.
        QVERIFY(db.exists("l1"));
        QCOMPARE(db.links(), QStringList { "root>p1" });
    }

    // An end the views do not know is deleted only on the server's word.
    void keepsLinksWhoseEndCannotBeRead()
    {
        db.put("root", "project");
        db.put("p1", "project");
        db.link("l1", "root", "project", "p1", "project");
        // x is never written, so the views do not list it and the run has to ask the server about
        // it.
        db.link("l2", "p1", "project", "x", "note");
        StandIn standIn;
        standIn.forwardTo(
            TestSupport::Server::fromEnvironment().host, TestSupport::Server::fromEnvironment().port);
        setLocalEntry(db, standIn.port());
        standIn.setResponder([&](const StandIn::Logged &request, StandIn::Answer *answer) {
            // The path is compared with the database name included, so that just the read of x
            // itself fails and other requests reach the server.
            if (request.method != "GET" || !request.path.endsWith("/" + db.name.toUtf8() + "/x"))
                return false;
            *answer = StandIn::json(503, "{\"error\":\"unavailable\",\"reason\":\"busy\"}");
            return true;
        });
        QVERIFY(runMaintenance());
        // A 503 says nothing about whether x exists, so the link must stay.
        QVERIFY(db.exists("l2"));
    }

    // A link whose other end this database never held points, perhaps, at
    // a document that a replication has not yet brought: it stays, and the
    // run counts it. Only an end known deleted takes its link.
    void keepsLinksToDocumentsNeverHeld_data()
    {
        // end is the doubtful end of l2, deleted says whether it was once held here and then
        // removed, and asParent whether it stands on the parent's side of the link.
        QTest::addColumn<QByteArray>("end");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<bool>("asParent");
        QTest::newRow("child never held") << QByteArray("x") << false << false;
        QTest::newRow("parent never held") << QByteArray("x") << false << true;
        QTest::newRow("child deleted") << QByteArray("gone") << true << false;
        QTest::newRow("parent deleted") << QByteArray("gone") << true << true;
    }

    void keepsLinksToDocumentsNeverHeld()
    {
        QFETCH(QByteArray, end);
        QFETCH(bool, deleted);
        QFETCH(bool, asParent);
        QScopedPointer<REQUEST> admin(TestSupport::adminRequest(db.name));
        db.put("root", "project");
        db.put("p1", "project");
        db.link("l1", "root", "project", "p1", "project");
        // The inner put creates the document and returns the revision that the removal needs,
        // which leaves a deleted document behind.
        if (deleted)
            QVERIFY(admin->remove(end, db.put(end, "note")).value("ok").toBool());
        if (asParent)
            db.link("l2", end, "project", "p1", "project");
        else
            db.link("l2", "p1", "project", end, "note");

        // The dialog is built here instead of calling runMaintenance because its result and its
        // count of kept links are read after the run.
        MAINTENANCEDB dialog(nullptr);
        TestSupport::MessageLog log;
        dialog.findChild<QPushButton *>("f_ok")->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // For "x" the link stays, is counted once and is told in one message; for "gone" it is
        // deleted, with a count of 0 and no message.
        QCOMPARE(db.exists("l2"), !deleted);
        QCOMPARE(dialog.keptWithUnknownEnd(), deleted ? 0 : 1);
        QCOMPARE(log.count(), deleted ? 0 : 1);
        if (!deleted)
            QVERIFY2(log.allText().contains(QLatin1String("1 link(s)")), qPrintable(log.allText()));
        QVERIFY(db.exists("l1"));
    }

    void stopsWhenAViewCannotBeRead_data()
    {
        QTest::addColumn<QByteArray>("view");
        // page is the number of the matching request from which the view starts to fail.
        QTest::addColumn<int>("page");
        QTest::newRow("all-documents") << QByteArray("all-documents") << 1;
        QTest::newRow("second page of all-links") << QByteArray("all-links") << 2;
    }

    void stopsWhenAViewCannotBeRead()
    {
        QFETCH(QByteArray, view);
        QFETCH(int, page);
        db.put("root", "project");
        // The parents x0 to x4 are never written, so p0 to p4 have no parent in the database.
        // There is something to repair, and the absence of writes later on shows that the run
        // stopped before it began to repair.
        for (int i = 0; i < 5; ++i) {
            const QByteArray id = "p" + QByteArray::number(i);
            db.put(id, "project");
            db.link("l" + QByteArray::number(i), "x" + QByteArray::number(i), "project", id, "project");
        }
        StandIn standIn;
        standIn.forwardTo(
            TestSupport::Server::fromEnvironment().host, TestSupport::Server::fromEnvironment().port);
        int pages = 0;
        standIn.setResponder([&](const StandIn::Logged &request, StandIn::Answer *answer) {
            // pages grows only for requests to the chosen view, as the path is tested first. With
            // page 2 the first such request makes it 1 and is passed on; the second makes it 2 and
            // gets the 500, as do later ones.
            if (!request.path.endsWith("_view/" + view) || ++pages < page)
                return false;
            *answer = StandIn::json(500, "{\"error\":\"internal_server_error\",\"reason\":\"boom\"}");
            return true;
        });
        setLocalEntry(db, standIn.port());
        const int pageSize = MAINTENANCEDB::pageSize;
        // With two rows to a page the five links need more than one page, so that a second page
        // exists to fail.
        MAINTENANCEDB::pageSize = 2;

        MAINTENANCEDB dialog(nullptr);
        dialog.findChild<QPushButton *>("f_ok")->click();
        // The static page size is put back before the first check, because a failing check leaves
        // the test at once and later tests would run with 2.
        MAINTENANCEDB::pageSize = pageSize;
        QVERIFY(dialog.result() != QDialog::Accepted);
        QVERIFY(!dialog.findChild<QLabel *>("f_access_message")->text().isEmpty());
        // A partly read view would make present documents look missing, so the run must not write
        // on the strength of it.
        QCOMPARE(writes(standIn), QStringList());
        QCOMPARE(db.links().size(), 5);
        QVERIFY(REQUEST::cacheOn);
    }

    void refusesWithoutRights()
    {
        StandIn standIn;
        standIn.forwardTo(
            TestSupport::Server::fromEnvironment().host, TestSupport::Server::fromEnvironment().port);
        // Just the access check is refused while other requests reach the server, so the message
        // and the disabled button come from this refusal alone.
        standIn.setResponder([](const StandIn::Logged &request, StandIn::Answer *answer) {
            if (!request.path.contains("admin-rights-test"))
                return false;
            *answer = StandIn::json(401, "{\"error\":\"unauthorized\",\"reason\":\"no\"}");
            return true;
        });
        setLocalEntry(db, standIn.port());
        MAINTENANCEDB dialog(nullptr);
        QCOMPARE(dialog.findChild<QLabel *>("f_access_message")->text(),
            QStringLiteral("You have not rights to maintenance the database."));
        QVERIFY(!dialog.findChild<QPushButton *>("f_ok")->isEnabled());
    }

private:
    StoreDb db;
};

QTEST_MAIN(tst_MaintenanceRun)
#include "tst_maintenance_run.moc"
