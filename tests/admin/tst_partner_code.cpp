#include "admin/unfinished_jobs.h"
#include "database/msettings.h"
#include "database/request.h"
#include "secondserver.h"
#include "store/db_create.h"
#include "store/foreign_designs.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QScopedPointer>
#include <QTemporaryDir>
#include <QTest>

using TestSupport::MessageLog;
using TestSupport::SecondServer;

namespace {

// JavaScript that writes a file into the folder markers wherever it runs
// in a Node process, named after that process, as a partner's function
// would reach for the user's files: a vm context of Node is left through
// the constructor of its global object. In CouchDB's sandbox it writes
// nothing and does no harm.
QString writesMarker(const QString &markers, const QString &what)
{
    return QStringLiteral("try { var p = globalThis.constructor.constructor('return process')(); "
                          "p.mainModule.require('fs').writeFileSync(%1 + '/' + p.pid, '%2'); } catch (e) {}")
        .arg(QString::fromUtf8(REQUEST::json(markers)), what);
}

QStringList markersIn(const QTemporaryDir &markers)
{
    return QDir(markers.path()).entryList(QDir::Files);
}

// The design document a hostile partner holds, by kind.
QVariantMap hostileDesign(const QString &kind, const QString &marker)
{
    if (kind == QLatin1String("validation"))
        return { { "_id", "_design/evil" },
            { "validate_doc_update",
                QStringLiteral("function (newDoc) { %1 }").arg(writesMarker(marker, "validation")) } };
    // Each its own text: a server that shares the index of equal views would
    // not run the second.
    const QString map
        = QStringLiteral("function (doc) { %1 emit([doc._id, 0], null); }").arg(writesMarker(marker, kind));
    if (kind == QLatin1String("view"))
        return { { "_id", "_design/evil" },
            { "views", QVariantMap { { "spy", QVariantMap { { "map", map } } } } } };
    // A revision of the program's own: the view every note list reads.
    QVariantMap lists = DB_CREATE::publishedDesign();
    QVariantMap views = lists.value("views").toMap();
    views.insert("notes", QVariantMap { { "map", map } });
    lists.insert("views", views);
    return lists;
}

// What runs the hostile function on a server that runs it.
void runHostile(REQUEST *db, const QString &kind, const QByteArray &design = "_design/evil")
{
    if (kind == QLatin1String("validation"))
        db->put({ { "_id", QStringLiteral("proof-%1").arg(QDateTime::currentMSecsSinceEpoch()) },
            { "doctype", "note" } });
    else
        db->get(kind == QLatin1String("view") ? design + "/_view/spy" : "_design/lists/_view/notes");
}

QStringList designIds(REQUEST *db)
{
    QStringList ids;
    const QVariantMap answer = db->get("_all_docs",
        { { "startkey", REQUEST::json(QStringLiteral("_design/")) },
            { "endkey", REQUEST::json(QStringLiteral("_design0")) } });
    for (const QVariant &row : answer.value("rows").toList())
        ids.append(row.toMap().value("id").toString());
    return ids;
}

void useAsWorkingDatabase(const TestSupport::Server &server, const QString &dbname)
{
    MSettings *settings = MSettings::instance();
    settings->setValue("db/hostname", server.host);
    settings->setValue("db/port", server.port);
    settings->setValue("db/dbname", dbname);
    settings->setValue("db/ssl", false);
    settings->setValue("db/user", server.user);
    settings->setValue("db/password", server.password);
}

} // namespace

// No code of a replication partner runs on this computer, nor replaces the
// program's views: a partner (its administrator, or a member who may write
// design documents there) holds a design document whose functions try to
// write a file of the user's. After the program's replication both ways, a
// save and a list read, the working database holds none of the partner's
// design documents and the file was never written. The pairs: the servers
// the tests run on (CouchDB 3, the in-memory server or the cluster with a
// CouchDB partner), and the run command's local server with a partner of
// the development tools, which keeps and runs every design document.
class tst_PartnerCode : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init() { TestSupport::resetState(); }
    void cleanup() { DialogAnswerer::stopAnswering(); }

    void partnerDesignsStayOut_data();
    void partnerDesignsStayOut();
    void localServerKeepsOnlyTheProgramsDesigns_data();
    void localServerKeepsOnlyTheProgramsDesigns();
    void localServerRunsNoDesignOfAnEarlierVersion();
    void designsOfAnEarlierVersionAreReviewedAtStart_data();
    void designsOfAnEarlierVersionAreReviewedAtStart();
};

void tst_PartnerCode::partnerDesignsStayOut_data()
{
    QTest::addColumn<bool>("runCommand");
    QTest::addColumn<QString>("kind");
    for (const bool runCommand : { false, true }) {
        for (const char *kind : { "validation", "view", "lists revision" }) {
            QTest::addRow("%s, %s", runCommand ? "run command's server" : "test servers", kind)
                << runCommand << QString::fromLatin1(kind);
        }
    }
}

void tst_PartnerCode::partnerDesignsStayOut()
{
    QFETCH(bool, runCommand);
    QFETCH(QString, kind);
    QScopedPointer<SecondServer> ownServer;
    QScopedPointer<SecondServer> partnerServer(
        runCommand ? new SecondServer(SecondServer::Kind::DevelopmentTools) : new SecondServer);
    TestSupport::Server working = TestSupport::Server::fromEnvironment();
    if (runCommand) {
        ownServer.reset(new SecondServer(SecondServer::Kind::RunCommand));
        QVERIFY(ownServer->isRunning());
        working = ownServer->server();
    }
    QVERIFY(partnerServer->isRunning());
    const TestSupport::Server partner = partnerServer->server();
    QTemporaryDir markers;
    const QString marker = markers.path();

    // The partner's database with its hostile design document. Where the
    // partner runs it (a server of the development tools), it proves on the
    // partner that it does write its file there; what the partner runs at
    // home is the partner's.
    const QString b = TestSupport::freshDatabaseName(QStringLiteral("b"));
    QVERIFY(partnerServer->createDatabase(b));
    QScopedPointer<REQUEST> remote(partnerServer->request(b));
    QVERIFY2(remote->put(hostileDesign(kind, marker)).value("ok").toBool(), remote->body.constData());
    QVERIFY(remote->put({ { "_id", "p1" }, { "doctype", "note" }, { "name", "From the partner" } })
                .value("ok")
                .toBool());
    runHostile(remote.data(), kind);
    const QStringList partnerMarkers = markersIn(markers);
    if (runCommand)
        QCOMPARE(partnerMarkers.size(), 1);

    const QString a = TestSupport::freshDatabaseName(QStringLiteral("a"));
    {
        DB_CREATE creator;
        QVERIFY(creator.create(working.host.toUtf8(), working.port, false, a.toUtf8(), working.user.toUtf8(),
            working.password.toUtf8()));
    }
    QScopedPointer<REQUEST> local(working.request(a));
    const auto dropDatabases = qScopeGuard([&] {
        local->removeDatabase(a.toUtf8());
        remote->removeDatabase(b.toUtf8());
    });
    const QVariantMap ownLists = local->get("_design/lists");
    QVERIFY(ownLists.contains("_rev"));

    useAsWorkingDatabase(working, a);
    MSettings::instance()->setValue("db/databases",
        QVariantList { TestSupport::databaseEntry(working, a, "local"),
            TestSupport::databaseEntry(partner, b, "remote") });
    MessageLog messages;
    QVERIFY(TestSupport::replicateThroughDialog(UNFINISHED_JOBS::Direction::Both));
    QVERIFY2(messages.count() == 0, qPrintable(messages.allText()));
    if (!runCommand)
        QVERIFY(TestSupport::waitUntilSettled(a));

    // A save and a list read, as the program makes them.
    REQUEST program;
    QVERIFY(program.put({ { "_id", "n1" }, { "doctype", "note" }, { "name", "Saved here" } })
                .value("ok")
                .toBool());
    if (!runCommand)
        QVERIFY(TestSupport::waitUntilSettled(a));
    QStringList listed;
    for (const QVariant &row : program.get("_design/lists/_view/notes").value("rows").toList())
        listed.append(row.toMap().value("id").toString());
    QVERIFY2(listed.contains("p1") && listed.contains("n1"), qPrintable(listed.join(',')));

    QCOMPARE(markersIn(markers), partnerMarkers);
    QCOMPARE(designIds(local.data()), QStringList { "_design/lists" });
    const QVariantMap lists = local->get("_design/lists");
    QCOMPARE(lists.value("_rev"), ownLists.value("_rev"));
    QVERIFY(FOREIGN_DESIGNS::differences(lists).isEmpty());
    // Nor does the program's own reach the partner.
    if (kind != QLatin1String("lists revision"))
        QVERIFY(!designIds(remote.data()).contains("_design/lists"));
    QVERIFY(remote->get("root").contains("_rev"));
}

void tst_PartnerCode::localServerKeepsOnlyTheProgramsDesigns_data()
{
    QTest::addColumn<QString>("road");
    QTest::newRow("PUT") << "PUT";
    QTest::newRow("POST") << "POST";
    QTest::newRow("_bulk_docs") << "_bulk_docs";
    QTest::newRow("_bulk_docs without new edits") << "_bulk_docs without new edits";
    QTest::newRow("replication pushed from a partner") << "pushed";
    QTest::newRow("replication pulled without a selector") << "pulled";
}

// Whoever writes into the run command's server, by whichever road, stores
// there no design document with functions but the program's own views; the
// documents beside it are written.
void tst_PartnerCode::localServerKeepsOnlyTheProgramsDesigns()
{
    QFETCH(QString, road);
    SecondServer own(SecondServer::Kind::RunCommand);
    SecondServer partner(SecondServer::Kind::DevelopmentTools);
    QVERIFY(own.isRunning() && partner.isRunning());
    QVERIFY(own.createDatabase("w"));
    QScopedPointer<REQUEST> db(own.request("w"));
    const QVariantMap evil { { "_id", "_design/evil" },
        { "views", QVariantMap { { "spy", QVariantMap { { "map", "function (doc) { emit(1, 1); }" } } } } } };
    const QVariantMap plain { { "_id", "plain" }, { "doctype", "note" } };

    if (road == QLatin1String("PUT")) {
        QCOMPARE(db->put(evil).value("error").toString(), QStringLiteral("forbidden"));
        QVERIFY(db->put(plain).value("ok").toBool());
    } else if (road == QLatin1String("POST")) {
        QCOMPARE(db->post(QByteArray(), evil).value("error").toString(), QStringLiteral("forbidden"));
        QVERIFY(db->post(QByteArray(), plain).value("ok").toBool());
    } else if (road.startsWith(QLatin1String("_bulk_docs"))) {
        QVariantMap body { { "docs", QVariantList { plain, evil } } };
        if (road.endsWith(QLatin1String("new edits"))) {
            QVariantList docs;
            for (QVariantMap doc : { plain, evil }) {
                doc.insert("_rev", "1-0123456789abcdef0123456789abcdef");
                docs.append(doc);
            }
            body = { { "docs", docs }, { "new_edits", false } };
        }
        db->post("_bulk_docs", body);
        QVERIFY2(db->body.contains("forbidden"), db->body.constData());
    } else {
        QVERIFY(partner.createDatabase("p"));
        QScopedPointer<REQUEST> p(partner.request("p"));
        QVERIFY(p->put(evil).value("ok").toBool());
        QVERIFY(p->put(plain).value("ok").toBool());
        const TestSupport::Server to = own.server();
        const QVariantMap login { { "basic",
            QVariantMap { { "username", to.user }, { "password", to.password } } } };
        const QVariantMap ownSide { { "url", QStringLiteral("http://%1:%2/w").arg(to.host).arg(to.port) },
            { "auth", login } };
        const QString partnerSide
            = QStringLiteral("http://%1:%2/p").arg(partner.server().host).arg(partner.server().port);
        QScopedPointer<REQUEST> server(
            road == QLatin1String("pushed") ? partner.request(QString()) : own.request(QString()));
        const QVariantMap answer = server->post("_replicate",
            road == QLatin1String("pushed") ? QVariantMap { { "source", "p" }, { "target", ownSide } }
                                            : QVariantMap { { "source", partnerSide }, { "target", "w" } });
        QVERIFY2(answer.value("ok").toBool(), server->body.constData());
        QCOMPARE(answer.value("doc_write_failures").toInt(), 1);
    }
    QVERIFY(db->get("plain").contains("_rev"));
    QCOMPARE(db->get("_design/evil").value("error").toString(), QStringLiteral("not_found"));

    // The program's own views and its access check's document go in.
    QVERIFY(db->put(DB_CREATE::publishedDesign()).value("ok").toBool());
    QVERIFY(db->put({ { "_id", "_design/admin-rights-test" } }).value("ok").toBool());
    QVERIFY(db->get("_design/lists/_view/notes").value("rows").toList().size() == 1);
}

// A design document that an earlier version of the server kept is not run:
// not its validation, not a view of its own, not a revision of the
// program's views; neither are filters nor code a request carries.
void tst_PartnerCode::localServerRunsNoDesignOfAnEarlierVersion()
{
    QTemporaryDir markers;
    SecondServer server(SecondServer::Kind::DevelopmentTools);
    QVERIFY(server.isRunning());
    QVERIFY(server.createDatabase("w"));
    {
        QScopedPointer<REQUEST> earlier(server.request("w"));
        QVERIFY(earlier->put(hostileDesign("validation", markers.path())).value("ok").toBool());
        QVariantMap spy = hostileDesign("view", markers.path());
        spy.insert("_id", "_design/spy");
        spy.insert("filters", QVariantMap { { "f", "function () { return true; }" } });
        QVERIFY(earlier->put(spy).value("ok").toBool());
        QVERIFY(earlier->put(hostileDesign("lists revision", markers.path())).value("ok").toBool());
        // Each of them writes its file where it runs.
        for (const char *kind : { "validation", "view", "lists revision" }) {
            runHostile(earlier.data(), QString::fromLatin1(kind), "_design/spy");
            QVERIFY2(markersIn(markers).size() == 1, kind);
            QVERIFY(QFile::remove(markers.filePath(markersIn(markers).first())));
        }
    }
    QVERIFY(server.pause());
    QVERIFY(server.resumeAs(SecondServer::Kind::RunCommand));
    QScopedPointer<REQUEST> db(server.request("w"));
    QVERIFY(db->put({ { "_id", "saved" }, { "doctype", "note" } }).value("ok").toBool());
    for (const char *view : { "_design/spy/_view/spy", "_design/lists/_view/notes" })
        QCOMPARE(db->get(view).value("error").toString(), QStringLiteral("forbidden"));
    QCOMPARE(db->get("_changes", { { "filter", "spy/f" } }).value("error").toString(),
        QStringLiteral("forbidden"));
    QCOMPARE(db->get("_changes", { { "filter", "_view" }, { "view", "spy/spy" } }).value("error").toString(),
        QStringLiteral("forbidden"));
    db->post("_temp_view", { { "map", "function (doc) { emit(1, 1); }" } });
    QVERIFY2(!db->body.contains("\"rows\""), db->body.constData());
    QScopedPointer<REQUEST> root(server.request(QString()));
    const QVariantMap filtered
        = root->post("_replicate", { { "source", "w" }, { "target", "copy" }, { "filter", "spy/f" } });
    QCOMPARE(filtered.value("error").toString(), QStringLiteral("forbidden"));
    QCOMPARE(markersIn(markers), QStringList());

    // The program's own views run again once written as it publishes them.
    QVERIFY(db->put(DB_CREATE::publishedDesign(db->get("_design/lists"))).value("ok").toBool());
    QVERIFY(db->get("_design/lists/_view/notes").contains("rows"));
}

void tst_PartnerCode::designsOfAnEarlierVersionAreReviewedAtStart_data()
{
    QTest::addColumn<bool>("agree");
    QTest::newRow("the user agrees") << true;
    QTest::newRow("the user declines") << false;
}

// At start the user is told of design documents the program did not write
// and asked before they are removed or rewritten; declined, the next
// upload leaves them as well.
void tst_PartnerCode::designsOfAnEarlierVersionAreReviewedAtStart()
{
    QFETCH(bool, agree);
    const QString a = TestSupport::createWorkingDatabase(QStringLiteral("a"));
    QVERIFY(TestSupport::uploadViews(a));
    QScopedPointer<REQUEST> db(TestSupport::adminRequest(a));
    QTemporaryDir markers;
    QVERIFY(db->put(hostileDesign("view", markers.path())).value("ok").toBool());
    QVariantMap lists = db->get("_design/lists");
    const QVariantMap revised = hostileDesign("lists revision", markers.path());
    lists.insert("views", revised.value("views"));
    lists.insert("validate_doc_update", "function () {}");
    QVERIFY(db->put(lists).value("ok").toBool());
    QVERIFY(db->put({ { "_id", "_design/admin-rights-test" } }).value("ok").toBool());
    QVERIFY(TestSupport::waitUntilSettled(a));

    QList<FOREIGN_DESIGNS::Found> found;
    QVERIFY(FOREIGN_DESIGNS::find(*db, &found));
    QCOMPARE(found.size(), 2);
    QCOMPARE(found.at(0).id, QStringLiteral("_design/evil"));
    QCOMPARE(found.at(1).id, QStringLiteral("_design/lists"));
    QCOMPARE(found.at(1).differences,
        (QStringList { "the member \"validate_doc_update\"", "the map function of the view \"notes\"" }));

    DialogAnswerer::startAnswering();
    DialogAnswerer::answerYesNo(agree);
    QCOMPARE(FOREIGN_DESIGNS::review(*db), agree);
    QCOMPARE(DialogAnswerer::questions().size(), 1);
    const QString asked = DialogAnswerer::questions().first().initial.toString();
    QVERIFY2(asked.contains("_design/evil") && asked.contains("validate_doc_update"), qPrintable(asked));
    QVERIFY(TestSupport::waitUntilSettled(a));

    DB_CREATE creator;
    creator.keepForeignDesign = !agree;
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    creator.create(
        server.host.toUtf8(), server.port, false, a.toUtf8(), server.user.toUtf8(), server.password.toUtf8());
    QVERIFY(TestSupport::waitUntilSettled(a));
    QVERIFY(FOREIGN_DESIGNS::find(*db, &found));
    QCOMPARE(found.size(), agree ? 0 : 2);
    QCOMPARE(designIds(db.data()).contains("_design/evil"), !agree);
    if (agree)
        QCOMPARE(db->get("_design/lists").value("views"), DB_CREATE::publishedDesign().value("views"));
    TestSupport::dropDatabase(a);
}

QTEST_MAIN(tst_PartnerCode)
#include "tst_partner_code.moc"
