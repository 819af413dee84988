#include "database/request.h"
#include "dbcreatefixture.h"
#include "faultproxy.h"
#include "standin.h"
#include "store/db_create.h"
#include "testsupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using TestSupport::MessageLog;

class tst_DbCreate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init() { TestSupport::resetState(); }

    void missingDatabaseIsCreatedWithDataAndViews();
    void currentDatabaseIsOnlyRead();
    void missingDesignIsUploadedAgain();
    void uploadKeepsWhatTheResourceDoesNotName();
    void oldRelationDocumentsBecomeLinks();
    void refusedOrUnreachableServerWritesNothing_data();
    void refusedOrUnreachableServerWritesNothing();
    void existingDatabaseWithoutVersionIsNotRecreated();
    void refusedWriteLeavesNoReadyDatabase_data();
    void refusedWriteLeavesNoReadyDatabase();
    void currentVersionWithMissingViewsGetsThem();
    void interruptedSetupIsTakenUpAgain_data();
    void interruptedSetupIsTakenUpAgain();

private:
    static int resourceLines();
};

int tst_DbCreate::resourceLines()
{
    QFile file(QStringLiteral(":/db_create.json"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    int lines = 0;
    while (!file.atEnd()) {
        file.readLine();
        ++lines;
    }
    return lines;
}

void tst_DbCreate::missingDatabaseIsCreatedWithDataAndViews()
{
    ServerDb db(QStringLiteral("dbcnew"));
    DB_CREATE creator;
    QSignalSpy labels(&creator, &DB_CREATE::sigLabel);
    QSignalSpy progress(&creator, &DB_CREATE::sigProgress);
    MessageLog messages;

    QVERIFY(db.create(creator));

    QCOMPARE(labels.size(), 2);
    QCOMPARE(labels.at(0).at(0).toString(), QStringLiteral("Creating new database"));
    QCOMPARE(labels.at(1).at(0).toString(), QStringLiteral("Creating database structures"));

    const int lines = resourceLines();
    QCOMPARE(progress.size(), 65 + lines);
    for (int i = 0; i < 65; ++i) {
        QCOMPARE(progress.at(i).at(0).toInt(), i + 1);
        QCOMPARE(progress.at(i).at(1).toInt(), 65);
    }
    for (int i = 0; i < lines; ++i) {
        QCOMPARE(progress.at(65 + i).at(0).toInt(), i + 1);
        QCOMPARE(progress.at(65 + i).at(1).toInt(), lines);
    }

    // The 65 documents of the initial data, and "dbversion".
    const QList<QVariantMap> docs = db.documents();
    QCOMPARE(docs.size(), 66);
    QHash<QString, int> doctypes;
    for (const QVariantMap &doc : docs)
        ++doctypes[doc.value(QStringLiteral("doctype")).toString()];
    QCOMPARE(doctypes.value(QStringLiteral("project")), 19);
    QCOMPARE(doctypes.value(QStringLiteral("company")), 2);
    QCOMPARE(doctypes.value(QStringLiteral("person")), 3);
    QCOMPARE(doctypes.value(QStringLiteral("note")), 7);
    QCOMPARE(doctypes.value(QStringLiteral("task")), 1);
    QCOMPARE(doctypes.value(QStringLiteral("link")), 33);
    QCOMPARE(db.read("root").value(QStringLiteral("name")).toString(), QStringLiteral("Root"));
    QCOMPARE(
        db.read("user-number-one").value(QStringLiteral("doctype")).toString(), QStringLiteral("person"));
    QCOMPARE(db.read("dbversion").value(QStringLiteral("dbversion")).toInt(), 240);

    const QVariantMap design = db.design();
    QCOMPARE(design.value(QStringLiteral("language")).toString(), QStringLiteral("javascript"));
    QCOMPARE(design.value(QStringLiteral("views")).toMap().size(), 97);
    // Written whole, once.
    QVERIFY2(design.value(QStringLiteral("_rev")).toString().startsWith(QLatin1String("1-")),
        qPrintable(design.value(QStringLiteral("_rev")).toString()));

    // Three links hang from the root.
    QueryItems key;
    key.append(qMakePair(QStringLiteral("key"), QStringLiteral("\"root\"")));
    QCOMPARE(db.query("links-from-me", key).value(QStringLiteral("rows")).toList().size(), 3);
    QCOMPARE(messages.count(), 0);
}

void tst_DbCreate::currentDatabaseIsOnlyRead()
{
    ServerDb db(QStringLiteral("dbccur"));
    {
        DB_CREATE first;
        QVERIFY(db.create(first));
    }
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    StandIn standIn;
    standIn.forwardTo(server.host, server.port);

    DB_CREATE creator;
    QSignalSpy labels(&creator, &DB_CREATE::sigLabel);
    QSignalSpy progress(&creator, &DB_CREATE::sigProgress);
    QVERIFY(db.create(creator, standIn.port()));

    QCOMPARE(standIn.count(), 2);
    for (const StandIn::Logged &logged : standIn.log())
        QCOMPARE(logged.method, QByteArray("GET"));
    QCOMPARE(labels.size(), 0);
    QCOMPARE(progress.size(), 0);
}

void tst_DbCreate::missingDesignIsUploadedAgain()
{
    ServerDb db(QStringLiteral("dbcdes"));
    {
        DB_CREATE first;
        QVERIFY(db.create(first));
    }
    db.remove("_design/lists");
    QVERIFY(!db.design().contains(QStringLiteral("_id")));

    DB_CREATE creator;
    QSignalSpy labels(&creator, &DB_CREATE::sigLabel);
    QSignalSpy progress(&creator, &DB_CREATE::sigProgress);
    QVERIFY(db.create(creator));

    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.at(0).at(0).toString(), QStringLiteral("Updating database structures"));
    QCOMPARE(progress.size(), resourceLines());
    QCOMPARE(db.design().value(QStringLiteral("views")).toMap().size(), 97);
    QCOMPARE(db.read("dbversion").value(QStringLiteral("dbversion")).toInt(), 240);
}

void tst_DbCreate::uploadKeepsWhatTheResourceDoesNotName()
{
    ServerDb db(QStringLiteral("dbckeep"));
    db.createEmpty();
    QVariantMap version;
    version.insert(QStringLiteral("_id"), QStringLiteral("dbversion"));
    version.insert(QStringLiteral("dbversion"), 230);
    db.put(version);
    QVariantMap mine;
    mine.insert(QStringLiteral("map"), QStringLiteral("function (doc) { emit(doc._id, null); }"));
    QVariantMap views;
    views.insert(QStringLiteral("my-own-view"), mine);
    QVariantMap design;
    design.insert(QStringLiteral("_id"), QStringLiteral("_design/lists"));
    design.insert(QStringLiteral("language"), QStringLiteral("javascript"));
    design.insert(QStringLiteral("views"), views);
    design.insert(QStringLiteral("note"), QStringLiteral("kept"));
    QVERIFY(db.put(design).value(QStringLiteral("ok")).toBool());

    DB_CREATE creator;
    QSignalSpy labels(&creator, &DB_CREATE::sigLabel);
    QVERIFY(db.create(creator));

    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.at(0).at(0).toString(), QStringLiteral("Updating database structures"));
    const QVariantMap after = db.design();
    QCOMPARE(after.value(QStringLiteral("views")).toMap().size(), 98);
    QCOMPARE(
        after.value(QStringLiteral("views")).toMap().value(QStringLiteral("my-own-view")), QVariant(mine));
    QCOMPARE(after.value(QStringLiteral("note")).toString(), QStringLiteral("kept"));
    QVERIFY(after.value(QStringLiteral("_rev")).toString().startsWith(QLatin1String("2-")));
    QCOMPARE(db.read("dbversion").value(QStringLiteral("dbversion")).toInt(), 240);
    // An existing database gets no initial data.
    QVERIFY(!db.read("root").contains(QStringLiteral("_id")));
}

void tst_DbCreate::oldRelationDocumentsBecomeLinks()
{
    ServerDb db(QStringLiteral("dbcold"));
    db.createEmpty();
    auto doc = [&](const QString &id, const QString &doctype, const QVariantMap &fields = QVariantMap()) {
        QVariantMap map = fields;
        map.insert(QStringLiteral("_id"), id);
        map.insert(QStringLiteral("doctype"), doctype);
        QVERIFY(db.put(map).value(QStringLiteral("ok")).toBool());
    };
    QVariantMap version;
    version.insert(QStringLiteral("_id"), QStringLiteral("dbversion"));
    version.insert(QStringLiteral("dbversion"), 150);
    db.put(version);
    doc(QStringLiteral("p1"), QStringLiteral("project"));
    doc(QStringLiteral("q1"), QStringLiteral("person"));
    QVariantMap ends;
    ends.insert(QStringLiteral("id1"), QStringLiteral("p1"));
    ends.insert(QStringLiteral("id2"), QStringLiteral("q1"));
    doc(QStringLiteral("rel1"), QStringLiteral("project-person"), ends);
    // Case matters: this is no relation document.
    doc(QStringLiteral("rel2"), QStringLiteral("Project-Person"), ends);

    MessageLog messages;
    DB_CREATE creator;
    QSignalSpy labels(&creator, &DB_CREATE::sigLabel);
    QVERIFY(db.create(creator));

    QVERIFY(!db.read("rel1").contains(QStringLiteral("_id")));
    QVERIFY(db.read("rel2").contains(QStringLiteral("_id")));
    QVERIFY(db.read("p1").contains(QStringLiteral("_id")));
    QList<QVariantMap> links;
    for (const QVariantMap &d : db.documents()) {
        if (d.value(QStringLiteral("doctype")) == QLatin1String("link"))
            links.append(d);
    }
    QCOMPARE(links.size(), 1);
    QCOMPARE(links.at(0).value(QStringLiteral("id1")).toString(), QStringLiteral("p1"));
    QCOMPARE(links.at(0).value(QStringLiteral("doctype1")).toString(), QStringLiteral("project"));
    QCOMPARE(links.at(0).value(QStringLiteral("id2")).toString(), QStringLiteral("q1"));
    QCOMPARE(links.at(0).value(QStringLiteral("doctype2")).toString(), QStringLiteral("person"));

    QCOMPARE(messages.titles(), QStringList { QStringLiteral("Conversion") });
    QVERIFY(messages.allText().contains(QStringLiteral("rel1")));
    QVERIFY(messages.allText().contains(QStringLiteral("project-person")));
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.at(0).at(0).toString(), QStringLiteral("Updating database structures"));
    QCOMPARE(db.read("dbversion").value(QStringLiteral("dbversion")).toInt(), 240);
}

void tst_DbCreate::refusedOrUnreachableServerWritesNothing_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("unauthorized")
        << 401 << QByteArray(R"({"error":"unauthorized","reason":"Name or password is incorrect."})");
    QTest::newRow("forbidden") << 403 << QByteArray(R"({"error":"forbidden","reason":"no read right"})");
    QTest::newRow("unreachable") << 0 << QByteArray();
}

void tst_DbCreate::refusedOrUnreachableServerWritesNothing()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    ServerDb db(QStringLiteral("dbcrefused"));
    StandIn standIn;
    int port = standIn.port();
    if (status)
        standIn.enqueue(StandIn::json(status, body));
    QTcpServer closed;
    if (!status) {
        // A port on which nothing answers.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        port = closed.serverPort();
        closed.close();
    }
    MessageLog messages;
    DB_CREATE creator;
    QSignalSpy labels(&creator, &DB_CREATE::sigLabel);
    QSignalSpy progress(&creator, &DB_CREATE::sigProgress);

    QVERIFY(!db.create(creator, port));

    QCOMPARE(labels.size(), 0);
    QCOMPARE(progress.size(), 0);
    for (const StandIn::Logged &logged : standIn.log())
        QCOMPARE(logged.method, QByteArray("GET"));
    QCOMPARE(messages.count(), 0);
}

void tst_DbCreate::existingDatabaseWithoutVersionIsNotRecreated()
{
    ServerDb db(QStringLiteral("dbcnover"));
    db.createEmpty();
    DB_CREATE creator;
    QSignalSpy labels(&creator, &DB_CREATE::sigLabel);
    QVERIFY(db.create(creator));

    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.at(0).at(0).toString(), QStringLiteral("Updating database structures"));
    QVERIFY(!db.read("root").contains(QStringLiteral("_id")));
    QCOMPARE(db.read("dbversion").value(QStringLiteral("dbversion")).toInt(), 240);
}

void tst_DbCreate::refusedWriteLeavesNoReadyDatabase_data()
{
    QTest::addColumn<int>("existingVersion"); // -1: no database yet
    QTest::addColumn<QByteArray>("refusedPath"); // after "/<database>"
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("putsSent");
    QTest::newRow("database refused") << -1 << QByteArray("") << 401 << 1;
    QTest::newRow("design refused") << -1 << QByteArray("/_design/") << 403 << -1;
    QTest::newRow("version refused") << -1 << QByteArray("/dbversion") << 500 << -1;
    QTest::newRow("upgrade refused") << 230 << QByteArray("/_design/") << 403 << -1;
}

// A creation or upgrade that the server did not take answers false, so that
// no caller reports a database as made that cannot be worked with.
void tst_DbCreate::refusedWriteLeavesNoReadyDatabase()
{
    QFETCH(int, existingVersion);
    QFETCH(QByteArray, refusedPath);
    QFETCH(int, status);
    QFETCH(int, putsSent);
    ServerDb db(QStringLiteral("dbcwrite"));
    if (existingVersion >= 0) {
        db.createEmpty();
        QVariantMap version;
        version.insert(QStringLiteral("_id"), QStringLiteral("dbversion"));
        version.insert(QStringLiteral("dbversion"), existingVersion);
        QVERIFY(db.put(version).value(QStringLiteral("ok")).toBool());
    }
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    StandIn standIn;
    standIn.forwardTo(server.host, server.port);
    const QByteArray refused = "/" + db.name.toUtf8() + refusedPath;
    standIn.setResponder([&](const StandIn::Logged &request, StandIn::Answer *answer) {
        const bool hit
            = refusedPath.endsWith('/') ? request.path.startsWith(refused) : request.path == refused;
        if (request.method != "PUT" || !hit)
            return false;
        *answer = StandIn::json(status, R"({"error":"refused","reason":"not here"})");
        return true;
    });

    DB_CREATE creator;
    QVERIFY(!db.create(creator, standIn.port()));

    if (putsSent >= 0) {
        int puts = 0;
        for (const StandIn::Logged &logged : standIn.log())
            puts += logged.method == "PUT";
        QCOMPARE(puts, putsSent);
        QVERIFY(db.read("dbversion").contains(QStringLiteral("error")));
    }
}

// What the per-view upload of earlier versions left when a write failed
// midway: the version raised, some views missing, one of them stale.
void tst_DbCreate::currentVersionWithMissingViewsGetsThem()
{
    ServerDb db(QStringLiteral("dbchalf"));
    {
        DB_CREATE first;
        QVERIFY(db.create(first));
    }
    QVariantMap design = db.design();
    QVariantMap views = design.value(QStringLiteral("views")).toMap();
    views.remove(QStringLiteral("conflicts"));
    views.remove(QStringLiteral("hash-project"));
    views.insert(QStringLiteral("persons"),
        QVariantMap { { QStringLiteral("map"), QStringLiteral("function (doc) {}") } });
    design.insert(QStringLiteral("views"), views);
    QVERIFY(db.put(design).value(QStringLiteral("ok")).toBool());

    DB_CREATE creator;
    QSignalSpy labels(&creator, &DB_CREATE::sigLabel);
    QVERIFY(db.create(creator));
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.at(0).at(0).toString(), QStringLiteral("Updating database structures"));
    const QVariantMap after = db.design();
    QCOMPARE(after.value(QStringLiteral("views")).toMap().size(), 97);
    QCOMPARE(DB_CREATE::withResourceViews(after), after);
    QVERIFY(after.value(QStringLiteral("_rev")).toString().startsWith(QLatin1String("3-")));
}

void tst_DbCreate::interruptedSetupIsTakenUpAgain_data()
{
    QTest::addColumn<bool>("upgrade");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("atWrite");
    const QList<StandIn::Fault> faults { StandIn::Fault::Status500, StandIn::Fault::Status409,
        StandIn::Fault::CloseBefore, StandIn::Fault::CloseAfter, StandIn::Fault::CutBefore,
        StandIn::Fault::CutAfter, StandIn::Fault::AnswerLate };
    // A creation writes the database, "dbversion" 0, the initial data (one
    // request), the design document and the version; an upgrade writes the
    // access check's test document and takes it away, then the design
    // document and the version.
    const QStringList creation { QStringLiteral("database"), QStringLiteral("version 0"),
        QStringLiteral("initial data"), QStringLiteral("design"), QStringLiteral("version") };
    for (StandIn::Fault fault : faults) {
        for (int at = 1; at <= creation.size(); ++at)
            QTest::newRow(qPrintable(
                QStringLiteral("creation, %1 at the %2").arg(FaultProxy::name(fault), creation.at(at - 1))))
                << false << int(fault) << at;
        QTest::newRow(qPrintable(QStringLiteral("upgrade, %1 at the design").arg(FaultProxy::name(fault))))
            << true << int(fault) << 3;
        QTest::newRow(qPrintable(QStringLiteral("upgrade, %1 at the version").arg(FaultProxy::name(fault))))
            << true << int(fault) << 4;
    }
}

// Whatever write of a creation or an upgrade fails, and however, a version
// that reads current comes with every view, and the next attempt finishes
// the work without writing twice what was stored.
void tst_DbCreate::interruptedSetupIsTakenUpAgain()
{
    QFETCH(bool, upgrade);
    QFETCH(int, fault);
    QFETCH(int, atWrite);
    ServerDb db(QStringLiteral("dbcfault"));
    if (upgrade) {
        db.createEmpty();
        QVariantMap version;
        version.insert(QStringLiteral("_id"), QStringLiteral("dbversion"));
        version.insert(QStringLiteral("dbversion"), 230);
        QVERIFY(db.put(version).value(QStringLiteral("ok")).toBool());
        QVariantMap old = DB_CREATE::withResourceViews(QVariantMap());
        QVariantMap views = old.value(QStringLiteral("views")).toMap();
        views.remove(QStringLiteral("hash-project"));
        old.insert(QStringLiteral("views"), views);
        QVERIFY(db.put(old).value(QStringLiteral("ok")).toBool());
    }
    const auto complete = [&] {
        const QVariantMap design = db.design();
        return db.read("dbversion").value(QStringLiteral("dbversion")).toInt() == 240
            && design.value(QStringLiteral("views")).toMap().size() == 97
            && DB_CREATE::withResourceViews(design) == design;
    };

    FaultProxy proxy;
    proxy.arm(StandIn::Fault(fault), atWrite);
    {
        DB_CREATE creator;
        const bool ready = db.create(creator, proxy.standIn().port());
        QVERIFY(proxy.writes() >= atWrite);
        if (ready || db.read("dbversion").value(QStringLiteral("dbversion")).toInt() >= 240)
            QVERIFY(complete());
    }

    proxy.disarm();
    DB_CREATE again;
    QVERIFY(db.create(again, proxy.standIn().port()));
    QVERIFY(complete());
    QVERIFY2(proxy.repeatedWrites().isEmpty(), qPrintable(proxy.repeatedWrites().join(QLatin1Char(' '))));
    const QString rev = db.design().value(QStringLiteral("_rev")).toString();
    QVERIFY2(rev.startsWith(upgrade ? QLatin1String("2-") : QLatin1String("1-")), qPrintable(rev));
    if (!upgrade) {
        QCOMPARE(db.documents().size(), 66);
        QVERIFY(db.read("root").contains(QStringLiteral("_id")));
    }
}

QTEST_GUILESS_MAIN(tst_DbCreate)
#include "tst_dbcreate.moc"
