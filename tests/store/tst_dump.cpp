#include "database/json.h"
#include "database/request.h"
#include "dbcreatefixture.h"
#include "standin.h"
#include "store/db_create.h"
#include "store/dbimport_worker.h"
#include "store/dump_format.h"
#include "store/ioorvi.h"
#include "testsupport.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTest>

class tst_Dump : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init() { TestSupport::resetState(); }

    void layoutIsTheDumpFormat_data();
    void layoutIsTheDumpFormat();
    void exportInlinesAttachmentsWithoutRevision();
    void failedReadsExportNothing_data();
    void failedReadsExportNothing();
    void databaseExportSkipsAndCountsFailures();
    void failedPassIsReadByKeys();
    void pagedExportWritesTheLinesOfSingleReads();
    void dumpImportsIntoAnEmptyDatabase_data();
    void dumpImportsIntoAnEmptyDatabase();
    void newIdsRelinkOnlyLinksOfTheImport();
    void refusedWritesAreCounted();

private:
    static QVariantMap doc(const QString &id, const QString &doctype, QVariantMap fields = QVariantMap())
    {
        return dumpDoc(id, doctype, fields);
    }
    static QVariantMap link(
        const QString &id, const QString &id1, const QString &d1, const QString &id2, const QString &d2)
    {
        return dumpLink(id, id1, d1, id2, d2);
    }
    static QByteArray svg()
    {
        return QByteArrayLiteral(
            "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"4\" height=\"4\"/></svg>");
    }
    static QVariantMap withSvg(QVariantMap map)
    {
        QVariantMap attachment { { QStringLiteral("content_type"), QStringLiteral("image/svg+xml") },
            { QStringLiteral("data"), QString::fromLatin1(svg().toBase64()) } };
        map.insert(QStringLiteral("_attachments"), QVariantMap { { QStringLiteral("pic.svg"), attachment } });
        return map;
    }
    // The documents of db without revisions, attachments as content type
    // and bytes.
    static QMap<QString, QVariantMap> contents(const ServerDb &db)
    {
        QScopedPointer<REQUEST> request(requestTo(db));
        QMap<QString, QVariantMap> result;
        for (QVariantMap d : db.documents()) {
            d.remove(QStringLiteral("_rev"));
            if (d.contains(QStringLiteral("_attachments"))) {
                QVariantMap inlined;
                const QVariantMap stubs = d.value(QStringLiteral("_attachments")).toMap();
                for (auto it = stubs.constBegin(); it != stubs.constEnd(); ++it) {
                    inlined.insert(it.key(),
                        QStringList { it.value().toMap().value(QStringLiteral("content_type")).toString(),
                            QString::fromLatin1(
                                request->getRaw(d.value(QStringLiteral("_id")).toByteArray(), it.key())
                                    .toBase64()) });
                }
                d.insert(QStringLiteral("_attachments"), inlined);
            }
            result.insert(d.value(QStringLiteral("_id")).toString(), d);
        }
        return result;
    }
};

void tst_Dump::layoutIsTheDumpFormat_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("members in key order")
        << QVariant(QVariantMap { { QStringLiteral("b"), 1 }, { QStringLiteral("a"), QStringLiteral("x") } })
        << QByteArray(R"({ "a" : "x", "b" : 1 })");
    QTest::newRow("empty array and object") << QVariant(
        QVariantMap { { QStringLiteral("l"), QVariantList() }, { QStringLiteral("m"), QVariantMap() } })
                                            << QByteArray(R"({ "l" : [  ], "m" : {  } })");
    QTest::newRow("array") << QVariant(QVariantList { 1, true, QVariant(), QStringLiteral("s") })
                           << QByteArray(R"([ 1, true, null, "s" ])");
    QTest::newRow("double keeps a fraction")
        << QVariant(QVariantList { 0.0, 2.5, 3.0 }) << QByteArray("[ 0.0, 2.5, 3.0 ]");
    QTest::newRow("non-ASCII escaped")
        << QVariant(QStringLiteral("Nov\u00e1k \u20ac")) << QByteArray(R"("Nov\u00e1k \u20ac")");
    QTest::newRow("line breaks and quotes")
        << QVariant(QStringLiteral("a\n\"b\"\\\t")) << QByteArray(R"("a\n\"b\"\\\t")");
}

void tst_Dump::layoutIsTheDumpFormat()
{
    QFETCH(QVariant, value);
    QFETCH(QByteArray, text);
    bool ok = false;
    QCOMPARE(DUMP_FORMAT::serialize(value, &ok), text);
    QVERIFY(ok);
}

void tst_Dump::exportInlinesAttachmentsWithoutRevision()
{
    ServerDb db(QStringLiteral("dumpexp"));
    db.createEmpty();
    QVERIFY(db.put(withSvg(doc(QStringLiteral("n1"), QStringLiteral("note"),
                       { { QStringLiteral("name"), QStringLiteral("Pic") } })))
                .value(QStringLiteral("ok"))
                .toBool());
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    TestSupport::configureWorkingDatabase(server.host, server.port, db.name);

    const QByteArray line
        = IOORVI::exportJson("n1", db.read("n1").value(QStringLiteral("_rev")).toByteArray());
    QVERIFY(!line.contains('\n'));
    QVERIFY(!line.contains("_rev"));
    QCOMPARE(line,
        QByteArray(R"({ "_attachments" : { "pic.svg" : { "content_type" : "image/svg+xml", "data" : ")")
            + svg().toBase64() + QByteArray(R"(" } }, "_id" : "n1", "doctype" : "note", "name" : "Pic" })"));
}

void tst_Dump::failedReadsExportNothing_data()
{
    QTest::addColumn<QByteArray>("documentAnswer");
    QTest::addColumn<int>("attachmentStatus");
    QTest::newRow("document missing") << QByteArray(R"({"error":"not_found","reason":"missing"})") << 0;
    QTest::newRow("attachment missing") << QByteArray(
        R"({"_id":"n1","_rev":"1-a","doctype":"note","_attachments":{"pic.svg":{"content_type":"image/svg+xml","stub":true}}})")
                                        << 404;
}

void tst_Dump::failedReadsExportNothing()
{
    QFETCH(QByteArray, documentAnswer);
    QFETCH(int, attachmentStatus);
    StandIn standIn;
    standIn.enqueue(StandIn::json(documentAnswer.contains("error") ? 404 : 200, documentAnswer));
    if (attachmentStatus)
        standIn.enqueue(StandIn::json(attachmentStatus, R"({"error":"not_found","reason":"missing"})"));
    ServerDb db(QStringLiteral("dumpfail"));
    QScopedPointer<REQUEST> request(requestTo(db, standIn.port()));
    QCOMPARE(DUMP_FORMAT::exportJson(request.data(), "n1", QByteArray()), QByteArray());
}

// Documents the page did not bring as wanted are read one by one: a missing
// one fails alone, a changed one is read at the revision of the view row.
// The database is read in id order; what that pass misses (a gone, b
// changed since the view was read) is read by keys, then one by one, and
// the lines keep the view's order.
void tst_Dump::databaseExportSkipsAndCountsFailures()
{
    StandIn standIn;
    standIn.enqueue(StandIn::json(200,
        R"({"total_rows":3,"offset":0,"rows":[{"id":"c","key":[1,"c","1-c"],"value":null},)"
        R"({"id":"a","key":[2,"a","1-x"],"value":null},)"
        R"({"id":"b","key":[2,"b","1-y"],"value":null}]})"));
    standIn.enqueue(StandIn::json(200,
        R"({"total_rows":4,"offset":0,"rows":[)"
        R"({"id":"_design/lists","key":"_design/lists","value":{"rev":"1-d"},"doc":{"_id":"_design/lists","_rev":"1-d"}},)"
        R"({"id":"b","key":"b","value":{"rev":"2-z"},"doc":{"_id":"b","_rev":"2-z","doctype":"project","name":"new"}},)"
        R"({"id":"c","key":"c","value":{"rev":"1-c"},"doc":{"_id":"c","_rev":"1-c","doctype":"task"}}]})"));
    standIn.enqueue(StandIn::json(200,
        R"({"total_rows":3,"offset":0,"rows":[{"key":"a","error":"not_found"},)"
        R"({"id":"b","key":"b","value":{"rev":"2-z"},"doc":{"_id":"b","_rev":"2-z","doctype":"project","name":"new"}}]})"));
    standIn.enqueue(StandIn::json(500, R"({"error":"unknown","reason":"broken"})"));
    standIn.enqueue(StandIn::json(200, R"({"_id":"b","_rev":"1-y","doctype":"project"})"));
    ServerDb db(QStringLiteral("dumpcount"));
    QScopedPointer<REQUEST> request(requestTo(db, standIn.port()));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QList<int> progress;
    const DUMP_FORMAT::ExportResult result = DUMP_FORMAT::exportDatabase(
        request.data(), &buffer, [&](int done, int total, const QByteArray &) { progress << done << total; });
    QCOMPARE(result.written, 2);
    QCOMPARE(result.failed, 1);
    QCOMPARE(result.requests, 5);
    QCOMPARE(progress, (QList<int> { 1, 3, 2, 3, 3, 3 }));
    QCOMPARE(buffer.data(),
        QByteArray("{ \"_id\" : \"c\", \"doctype\" : \"task\" }\n"
                   "{ \"_id\" : \"b\", \"doctype\" : \"project\" }\n"));
    const QList<StandIn::Logged> log = standIn.log();
    QCOMPARE(log.at(1).method, QByteArray("GET"));
    QVERIFY(log.at(1).path.endsWith("/_all_docs"));
    QVERIFY(log.at(1).rawQuery.contains("attachments=true"));
    QCOMPARE(log.at(2).method, QByteArray("POST"));
    QVERIFY(log.at(2).rawQuery.contains("attachments=true"));
    QCOMPARE(log.at(4).target(), "/" + db.name.toLatin1() + "/b?rev=1-y");
}

// A page of the id-order pass that fails leaves the rest to the reads by
// keys: nothing is lost, nothing is written twice.
void tst_Dump::failedPassIsReadByKeys()
{
    StandIn standIn;
    standIn.enqueue(StandIn::json(200,
        R"({"total_rows":2,"offset":0,"rows":[{"id":"a","key":[1,"a","1-a"],"value":null},)"
        R"({"id":"b","key":[1,"b","1-b"],"value":null}]})"));
    standIn.enqueue(StandIn::json(500, R"({"error":"unknown","reason":"broken"})"));
    standIn.enqueue(StandIn::json(200,
        R"({"total_rows":2,"offset":0,"rows":[)"
        R"({"id":"a","key":"a","value":{"rev":"1-a"},"doc":{"_id":"a","_rev":"1-a","doctype":"project"}},)"
        R"({"id":"b","key":"b","value":{"rev":"1-b"},"doc":{"_id":"b","_rev":"1-b","doctype":"project"}}]})"));
    ServerDb db(QStringLiteral("dumppass"));
    QScopedPointer<REQUEST> request(requestTo(db, standIn.port()));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const DUMP_FORMAT::ExportResult result = DUMP_FORMAT::exportDatabase(request.data(), &buffer);
    QCOMPARE(result.written, 2);
    QCOMPARE(result.failed, 0);
    QCOMPARE(result.requests, 3);
    QCOMPARE(buffer.data(),
        QByteArray("{ \"_id\" : \"a\", \"doctype\" : \"project\" }\n"
                   "{ \"_id\" : \"b\", \"doctype\" : \"project\" }\n"));
}

// Reading in pages changes no byte of the dump: the lines are those of
// document-by-document export forms, in the view's order.
void tst_Dump::pagedExportWritesTheLinesOfSingleReads()
{
    ServerDb db(QStringLiteral("dumppages"));
    db.createEmpty();
    QVERIFY(TestSupport::uploadViews(db.name));
    for (int i = 0; i < DUMP_FORMAT::pageSize + 30; ++i) {
        QVariantMap fields { { QStringLiteral("name"), QStringLiteral("D\u00f6c %1").arg(i) },
            { QStringLiteral("price"), i * 0.5 },
            { QStringLiteral("zone"), QVariantList { QStringLiteral("z") } } };
        QVariantMap d = doc(QStringLiteral("d%1").arg(i, 3, 10, QLatin1Char('0')),
            i % 3 ? QStringLiteral("project") : QStringLiteral("note"), fields);
        QVERIFY(db.put(i % 10 == 0 ? withSvg(d) : d).value(QStringLiteral("ok")).toBool());
    }
    QVERIFY(db.put(link(QStringLiteral("l1"), QStringLiteral("d001"), QStringLiteral("project"),
                       QStringLiteral("d000"), QStringLiteral("note")))
                .value(QStringLiteral("ok"))
                .toBool());

    QScopedPointer<REQUEST> request(requestTo(db));
    QByteArray expected;
    for (const QVariant &row : db.query("all-documents-export").value(QStringLiteral("rows")).toList()) {
        const QVariantList key = row.toMap().value(QStringLiteral("key")).toList();
        expected
            += DUMP_FORMAT::exportJson(request.data(), key.value(1).toByteArray(), key.value(2).toByteArray())
            + '\n';
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const DUMP_FORMAT::ExportResult result = DUMP_FORMAT::exportDatabase(request.data(), &buffer);
    QCOMPARE(result.failed, 0);
    QCOMPARE(result.written, DUMP_FORMAT::pageSize + 31);
    QCOMPARE(result.requests, 3);
    QCOMPARE(buffer.data(), expected);
}

void tst_Dump::dumpImportsIntoAnEmptyDatabase_data()
{
    QTest::addColumn<bool>("crlf");
    QTest::newRow("LF") << false;
    QTest::newRow("CRLF") << true;
}

void tst_Dump::dumpImportsIntoAnEmptyDatabase()
{
    QFETCH(bool, crlf);
    ServerDb source(QStringLiteral("dumpsrc"));
    source.createEmpty();
    DB_CREATE creator;
    source.recreate(creator);
    QVERIFY(source
                .put(doc(QStringLiteral("p1"), QStringLiteral("project"),
                    { { QStringLiteral("name"), QStringLiteral("Pr\u00e1ce") },
                        { QStringLiteral("price"), 2.5 } }))
                .value(QStringLiteral("ok"))
                .toBool());
    QVERIFY(source
                .put(doc(QStringLiteral("q1"), QStringLiteral("person"),
                    { { QStringLiteral("surname"), QStringLiteral("Smith") },
                        { QStringLiteral("zone"), QVariantList() } }))
                .value(QStringLiteral("ok"))
                .toBool());
    QVERIFY(source
                .put(withSvg(doc(QStringLiteral("n1"), QStringLiteral("note"),
                    { { QStringLiteral("description"), QStringLiteral("a\nb") } })))
                .value(QStringLiteral("ok"))
                .toBool());
    QVERIFY(source
                .put(link(QStringLiteral("l1"), QStringLiteral("p1"), QStringLiteral("project"),
                    QStringLiteral("q1"), QStringLiteral("person")))
                .value(QStringLiteral("ok"))
                .toBool());

    QScopedPointer<REQUEST> from(requestTo(source));
    QBuffer dump;
    dump.open(QIODevice::WriteOnly);
    const DUMP_FORMAT::ExportResult exported = DUMP_FORMAT::exportDatabase(from.data(), &dump);
    QCOMPARE(exported.written, 4);
    QCOMPARE(exported.failed, 0);
    QByteArray bytes = dump.data();
    QCOMPARE(bytes.count('\n'), 4);
    if (crlf)
        bytes.replace("\n", "\r\n");

    ServerDb target(QStringLiteral("dumptgt"));
    target.createEmpty();
    QScopedPointer<REQUEST> to(requestTo(target));
    DBIMPORT_worker worker;
    worker.setRequest(to.data());
    worker.newIds = false;
    QSignalSpy counts(&worker, &DBIMPORT_worker::rowCount);
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    worker.import(&device);
    QCOMPARE(counts.size(), 1);
    QCOMPARE(counts.at(0).at(0).toInt(), 4);
    QCOMPARE(worker.failed(), 0);

    QMap<QString, QVariantMap> expected = contents(source);
    expected.remove(QStringLiteral("dbversion"));
    QCOMPARE(contents(target), expected);
}

void tst_Dump::newIdsRelinkOnlyLinksOfTheImport()
{
    ServerDb db(QStringLiteral("dumprelink"));
    db.createEmpty();
    DB_CREATE creator;
    db.recreate(creator);
    QVERIFY(db.put(doc(QStringLiteral("a"), QStringLiteral("person"))).value(QStringLiteral("ok")).toBool());
    QVERIFY(db.put(link(QStringLiteral("old"), QStringLiteral("root"), QStringLiteral("project"),
                       QStringLiteral("a"), QStringLiteral("person")))
                .value(QStringLiteral("ok"))
                .toBool());

    // The link comes before its end, as an exported dump of "a" back into
    // its own database would have it.
    QByteArray bytes = DUMP_FORMAT::serialize(link(QStringLiteral("lx"), QStringLiteral("root"),
                           QStringLiteral("project"), QStringLiteral("a"), QStringLiteral("person")))
        + "\n"
        + DUMP_FORMAT::serialize(doc(QStringLiteral("a"), QStringLiteral("person"),
            { { QStringLiteral("surname"), QStringLiteral("Copy") } }))
        + "\n";
    QScopedPointer<REQUEST> request(requestTo(db));
    DBIMPORT_worker worker;
    worker.setRequest(request.data());
    worker.setParentId("target");
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    worker.import(&device);
    QCOMPARE(worker.failed(), 0);

    QString copyId;
    QList<QVariantMap> links;
    for (const QVariantMap &d : db.documents()) {
        if (d.value(QStringLiteral("surname")) == QLatin1String("Copy"))
            copyId = d.value(QStringLiteral("_id")).toString();
        if (d.value(QStringLiteral("doctype")) == QLatin1String("link"))
            links.append(d);
    }
    QVERIFY(!copyId.isEmpty() && copyId != QLatin1String("a"));
    QCOMPARE(links.size(), 2);
    for (const QVariantMap &l : links) {
        if (l.value(QStringLiteral("_id")) == QLatin1String("old")) {
            QCOMPARE(l.value(QStringLiteral("id1")).toString(), QStringLiteral("root"));
            QCOMPARE(l.value(QStringLiteral("id2")).toString(), QStringLiteral("a"));
        } else {
            QCOMPARE(l.value(QStringLiteral("id1")).toString(), QStringLiteral("target"));
            QCOMPARE(l.value(QStringLiteral("id2")).toString(), copyId);
        }
    }
}

void tst_Dump::refusedWritesAreCounted()
{
    ServerDb db(QStringLiteral("dumprefused"));
    db.createEmpty();
    QVERIFY(
        db.put(doc(QStringLiteral("p1"), QStringLiteral("project"))).value(QStringLiteral("ok")).toBool());
    QByteArray bytes = DUMP_FORMAT::serialize(doc(QStringLiteral("p1"), QStringLiteral("project")))
        + "\nnot json\n\n" + DUMP_FORMAT::serialize(doc(QStringLiteral("p2"), QStringLiteral("project")))
        + "\n";
    QScopedPointer<REQUEST> request(requestTo(db));
    DBIMPORT_worker worker;
    worker.setRequest(request.data());
    worker.newIds = false;
    QSignalSpy finished(&worker, qOverload<int, int>(&DBIMPORT_worker::rowFinished));
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    worker.import(&device);
    // The conflict of p1 and the line that is no document; the blank line
    // holds nothing to lose.
    QCOMPARE(worker.failed(), 2);
    QCOMPARE(finished.size(), 4);
    QCOMPARE(finished.last().at(0).toInt(), 4);
    QVERIFY(db.read("p2").contains(QStringLiteral("_id")));
}

QTEST_GUILESS_MAIN(tst_Dump)
#include "tst_dump.moc"
