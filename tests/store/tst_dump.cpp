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
    // Qt Test calls this before every test function and again before every data row, unlike
    // initTestCase, which runs once.
    void init() { TestSupport::resetState(); }

    void layoutIsTheDumpFormat_data();
    void layoutIsTheDumpFormat();
    void exportInlinesAttachmentsWithoutRevision();
    void failedReadsExportNothing_data();
    void failedReadsExportNothing();
    void databaseExportSkipsAndCountsFailures();
    void pagedExportWritesTheLinesOfSingleReads();
    void pageLongerThanTheReplyLimitIsReadDocumentByDocument();
    void viewThatMakesNoHeadwayEndsTheExport();
    void failedPageLeavesTheExportIncomplete_data();
    void failedPageLeavesTheExportIncomplete();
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
    // The picture travels inside the document as Base64, so a single write stores both. The map is
    // taken by value, so the caller's document stays as it was; attachments it already had would
    // be replaced.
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
            // A revision belongs to the history of one database, so it would get in the way when
            // two databases are compared.
            d.remove(QStringLiteral("_rev"));
            if (d.contains(QStringLiteral("_attachments"))) {
                QVariantMap inlined;
                const QVariantMap stubs = d.value(QStringLiteral("_attachments")).toMap();
                // The documents list their attachments without the bytes, so each is fetched on
                // its own. Content type and bytes replace the whole entry, which keeps server
                // details such as the digest out of the comparison.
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
    // QVariantMap sorts its keys, so "b" given first still comes out after "a".
    QTest::newRow("members in key order")
        << QVariant(QVariantMap { { QStringLiteral("b"), 1 }, { QStringLiteral("a"), QStringLiteral("x") } })
        << QByteArray(R"({ "a" : "x", "b" : 1 })");
    // Both spaces inside the brackets stay when there is nothing between them.
    QTest::newRow("empty array and object") << QVariant(
        QVariantMap { { QStringLiteral("l"), QVariantList() }, { QStringLiteral("m"), QVariantMap() } })
                                            << QByteArray(R"({ "l" : [  ], "m" : {  } })");
    QTest::newRow("array") << QVariant(QVariantList { 1, true, QVariant(), QStringLiteral("s") })
                           << QByteArray(R"([ 1, true, null, "s" ])");
    // A whole double is written with ".0", so 3.0 does not turn into the integer 3; the integer 1
    // in the row above has no fraction.
    QTest::newRow("double keeps a fraction")
        << QVariant(QVariantList { 0.0, 2.5, 3.0 }) << QByteArray("[ 0.0, 2.5, 3.0 ]");
    // The value holds the characters themselves, while the raw string expects a backslash, "u" and
    // four hex digits, so the text is plain ASCII.
    QTest::newRow("non-ASCII escaped")
        << QVariant(QStringLiteral("Nov\u00e1k \u20ac")) << QByteArray(R"("Nov\u00e1k \u20ac")");
    QTest::newRow("line breaks and quotes")
        << QVariant(QStringLiteral("a\n\"b\"\\\t")) << QByteArray(R"("a\n\"b\"\\\t")");
}

void tst_Dump::layoutIsTheDumpFormat()
{
    QFETCH(QVariant, value);
    QFETCH(QByteArray, text);
    // Starting from false proves that serialize sets the flag and does not merely leave it alone.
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
    // IOORVI::exportJson is given no request, unlike the function in DUMP_FORMAT, so the working
    // database has to point at the test's database before the call.
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    TestSupport::configureWorkingDatabase(server.host, server.port, db.name);

    const QByteArray line
        = IOORVI::exportJson("n1", db.read("n1").value(QStringLiteral("_rev")).toByteArray());
    // A line break inside a document would split it in two, as the line is the unit of a dump.
    QVERIFY(!line.contains('\n'));
    QVERIFY(!line.contains("_rev"));
    // Members are sorted at each level, so "_attachments" comes before "_id". Of the attachment
    // just the content type and data remain.
    QCOMPARE(line,
        QByteArray(R"({ "_attachments" : { "pic.svg" : { "content_type" : "image/svg+xml", "data" : ")")
            + svg().toBase64() + QByteArray(R"(" } }, "_id" : "n1", "doctype" : "note", "name" : "Pic" })"));
}

void tst_Dump::failedReadsExportNothing_data()
{
    QTest::addColumn<QByteArray>("documentAnswer");
    QTest::addColumn<int>("attachmentStatus");
    // Status 0 means that no second answer is queued, because the export has to stop at the
    // missing document.
    QTest::newRow("document missing") << QByteArray(R"({"error":"not_found","reason":"missing"})") << 0;
    // Here the document is read and lists an attachment, but the read of that attachment fails.
    QTest::newRow("attachment missing") << QByteArray(
        R"({"_id":"n1","_rev":"1-a","doctype":"note","_attachments":{"pic.svg":{"content_type":"image/svg+xml","stub":true}}})")
                                        << 404;
}

void tst_Dump::failedReadsExportNothing()
{
    QFETCH(QByteArray, documentAnswer);
    QFETCH(int, attachmentStatus);
    StandIn standIn;
    // The status follows from the body: one that contains "error" is sent with 404, the other with
    // 200.
    standIn.enqueue(StandIn::json(documentAnswer.contains("error") ? 404 : 200, documentAnswer));
    if (attachmentStatus)
        standIn.enqueue(StandIn::json(attachmentStatus, R"({"error":"not_found","reason":"missing"})"));
    ServerDb db(QStringLiteral("dumpfail"));
    QScopedPointer<REQUEST> request(requestTo(db, standIn.port()));
    // The result is empty as a whole: a document that lacks one of its attachments is not exported
    // without it.
    QCOMPARE(DUMP_FORMAT::exportJson(request.data(), "n1", QByteArray()), QByteArray());
}

// What a page of documents did not bring at the row's revision is read on
// its own: a missing one fails alone, a changed one is read at the revision
// of the view row. The answer is matched by id and revision, whatever its
// order; Base64 that is not written as the dump writes it is written again
// with the same bytes. The lines keep the view's order.
void tst_Dump::databaseExportSkipsAndCountsFailures()
{
    // Answers are handed out in the order they are queued: the view page, the page of documents,
    // then the single reads of a and b. A change in the order of the export's requests would give
    // a request the wrong answer.
    StandIn standIn;
    standIn.enqueue(StandIn::json(200,
        R"({"total_rows":3,"offset":0,"rows":[{"id":"c","key":[1,"c","1-c"],"value":null},)"
        R"({"id":"a","key":[2,"a","1-x"],"value":null},)"
        R"({"id":"b","key":[2,"b","1-y"],"value":null}]})"));
    // The rows ask for c, a, b and the answer brings b, a, c. Document b comes at 2-z where the
    // row says 1-y, a comes as an error, and c is usable. The data of c has a line break and no
    // padding; it decodes to "abcd", which is written again as "YWJjZA==".
    standIn.enqueue(StandIn::json(200,
        R"({"results":[)"
        R"({"id":"b","docs":[{"ok":{"_id":"b","_rev":"2-z","doctype":"project","name":"new"}}]},)"
        R"({"id":"a","docs":[{"error":{"id":"a","rev":"1-x","error":"not_found","reason":"missing"}}]},)"
        R"({"id":"c","docs":[{"ok":{"_id":"c","_rev":"1-c","doctype":"task","_attachments":{"t":)"
        R"({"content_type":"text/plain","revpos":1,"digest":"md5-x","data":"YWJj\nZA"}}}}]}]})"));
    standIn.enqueue(StandIn::json(404, R"({"error":"not_found","reason":"missing"})"));
    // This is b at the row's revision. It has no name, so "new" in the output would show that the
    // wrong revision was used.
    standIn.enqueue(StandIn::json(200, R"({"_id":"b","_rev":"1-y","doctype":"project"})"));
    ServerDb db(QStringLiteral("dumpcount"));
    QScopedPointer<REQUEST> request(requestTo(db, standIn.port()));
    request->silent = true;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // Each call adds two numbers, done and total. The failed document counts as done too, so the
    // sequence reaches 3 of 3.
    QList<int> progress;
    const DUMP_FORMAT::ExportResult result = DUMP_FORMAT::exportDatabase(
        request.data(), &buffer, [&](int done, int total, const QByteArray &) { progress << done << total; });
    // A document that could not be read does not make the export incomplete. That is told by
    // failed, while complete() concerns the pages.
    QVERIFY(result.complete());
    QCOMPARE(result.written, 2);
    QCOMPARE(result.failed, 1);
    QCOMPARE(result.total, 3);
    QCOMPARE(result.requests, 4);
    QCOMPARE(progress, (QList<int> { 1, 3, 2, 3, 3, 3 }));
    // The failed document leaves no trace between the two lines, not even an empty one.
    QCOMPARE(buffer.data(),
        QByteArray(R"({ "_attachments" : { "t" : { "content_type" : "text/plain", "data" : "YWJjZA==" } }, )"
                   R"("_id" : "c", "doctype" : "task" })"
                   "\n"
                   R"({ "_id" : "b", "doctype" : "project" })"
                   "\n"));
    const QList<StandIn::Logged> log = standIn.log();
    QCOMPARE(log.size(), 4);
    QCOMPARE(log.at(1).method, QByteArray("POST"));
    QVERIFY(log.at(1).path.endsWith("/_bulk_get"));
    QVERIFY(log.at(1).rawQuery.contains("attachments=true"));
    // The body names each document with its revision, in the order of the rows.
    QCOMPARE(Json::parse(log.at(1).body).toMap().value(QStringLiteral("docs")),
        QVariant(QVariantList { QVariantMap { { "id", "c" }, { "rev", "1-c" } },
            QVariantMap { { "id", "a" }, { "rev", "1-x" } },
            QVariantMap { { "id", "b" }, { "rev", "1-y" } } }));
    // The single reads ask for the revision in the row, not for the latest one.
    QCOMPARE(log.at(2).target(), "/" + db.name.toLatin1() + "/a?rev=1-x");
    QCOMPARE(log.at(3).target(), "/" + db.name.toLatin1() + "/b?rev=1-y");
}

namespace {

// Writes count documents, every tenth with an attachment, and one link into
// db, the database with its views.
void fillPages(ServerDb &db, int count, const std::function<QVariantMap(QVariantMap)> &withAttachment)
{
    // The views must be in place before the query at the end, which needs all-documents-export.
    db.createEmpty();
    QVERIFY(TestSupport::uploadViews(db.name));
    QVariantList docs;
    for (int i = 0; i < count; ++i) {
        // The fields cover what the layout treats specially: a letter outside ASCII, numbers with
        // a fraction and a nested array.
        QVariantMap fields { { QStringLiteral("name"), QStringLiteral("D\u00f6c %1").arg(i) },
            { QStringLiteral("price"), i * 0.5 },
            { QStringLiteral("zone"), QVariantList { QStringLiteral("z") } } };
        // Padding to four digits keeps the ids in numeric order when sorted as text. Every third
        // document, from d0000 on, is a note and the others are projects, so the link below names
        // the right doctypes for d0001 and d0000.
        QVariantMap d = dumpDoc(QStringLiteral("d%1").arg(i, 4, 10, QLatin1Char('0')),
            i % 3 ? QStringLiteral("project") : QStringLiteral("note"), fields);
        docs.append(i % 10 == 0 ? withAttachment(d) : d);
    }
    docs.append(dumpLink(QStringLiteral("l1"), QStringLiteral("d0001"), QStringLiteral("project"),
        QStringLiteral("d0000"), QStringLiteral("note")));
    QScopedPointer<REQUEST> writer(requestTo(db));
    const QVariantMap written
        = writer->post(QByteArrayLiteral("_bulk_docs"), QVariantMap { { QStringLiteral("docs"), docs } });
    // A refusal of the whole request comes back as an object with "error", so the reply is printed
    // when it has one.
    QVERIFY2(!written.contains(QStringLiteral("error")), qPrintable(Json::serialize(written)));
    // One row for each document and the link: without this, a short view could make a later
    // comparison pass on too little data.
    QCOMPARE(db.query("all-documents-export").value(QStringLiteral("rows")).toList().size(), docs.size());
}

} // namespace

// Reading in pages changes no byte of the dump: the lines are those of
// document-by-document export forms, in the view's order, across pages of
// the view and of documents.
void tst_Dump::pagedExportWritesTheLinesOfSingleReads()
{
    ServerDb db(QStringLiteral("dumppages"));
    // With the link that is two full pages and a rest of 31 rows, so the export has to cross a
    // page boundary twice.
    fillPages(db, 2 * DUMP_FORMAT::pageSize + 30, withSvg);

    QScopedPointer<REQUEST> request(requestTo(db));
    QByteArray expected;
    const QVariantList rows = db.query("all-documents-export").value(QStringLiteral("rows")).toList();
    for (const QVariant &row : rows) {
        const QVariantList key = row.toMap().value(QStringLiteral("key")).toList();
        // The row's key holds the document id at index 1 and its revision at index 2. Reading each
        // document alone gives the reference that the paged export must match byte for byte.
        expected
            += DUMP_FORMAT::exportJson(request.data(), key.value(1).toByteArray(), key.value(2).toByteArray())
            + '\n';
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // Both start at 0, so the checks below also fail if the progress function is not called at
    // all.
    int lastDone = 0;
    int lastTotal = 0;
    const DUMP_FORMAT::ExportResult result
        = DUMP_FORMAT::exportDatabase(request.data(), &buffer, [&](int done, int total, const QByteArray &) {
              lastDone = done;
              lastTotal = total;
          });
    QVERIFY(result.complete());
    QCOMPARE(result.failed, 0);
    QCOMPARE(result.written, rows.size());
    QCOMPARE(lastDone, rows.size());
    QCOMPARE(lastTotal, rows.size());
    // Three pages of the view, each with the one read of its documents.
    QCOMPARE(result.requests, 6);
    QCOMPARE(buffer.data(), expected);
}

// A page of documents longer than one answer may be is read document by
// document, each attachment on its own: large attachments are no reason to
// fail the export.
void tst_Dump::pageLongerThanTheReplyLimitIsReadDocumentByDocument()
{
    ServerDb db(QStringLiteral("dumplong"));
    // The picture is 74 bytes times 100, so 7400 bytes, or 9868 as Base64. Of the 20 documents,
    // numbers 0 and 10 carry it.
    const QByteArray picture = svg().repeated(100);
    fillPages(db, 20, [&picture](QVariantMap d) {
        QVariantMap attachment { { QStringLiteral("content_type"), QStringLiteral("image/svg+xml") },
            { QStringLiteral("data"), QString::fromLatin1(picture.toBase64()) } };
        d.insert(QStringLiteral("_attachments"), QVariantMap { { QStringLiteral("pic.svg"), attachment } });
        return d;
    });
    QScopedPointer<REQUEST> request(requestTo(db));
    // The expected lines are read before the limit is lowered, so it has no influence on them.
    QByteArray expected;
    for (const QVariant &row : db.query("all-documents-export").value(QStringLiteral("rows")).toList()) {
        const QVariantList key = row.toMap().value(QStringLiteral("key")).toList();
        expected
            += DUMP_FORMAT::exportJson(request.data(), key.value(1).toByteArray(), key.value(2).toByteArray())
            + '\n';
    }
    // Each document and attachment fits; the two with their attachments
    // inline do not.
    request->replyLimit = 3 * picture.size() / 2;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const DUMP_FORMAT::ExportResult result = DUMP_FORMAT::exportDatabase(request.data(), &buffer);
    QVERIFY(result.complete());
    QCOMPARE(result.failed, 0);
    // The 20 documents and the link. Had the page of documents been accepted, two requests would
    // have done; more than 21 show that the documents were read one by one.
    QCOMPARE(result.written, 21);
    QVERIFY(result.requests > 21);
    QCOMPARE(buffer.data(), expected);
}

// A server whose next page of the view ends where the page began is not
// asked for it again and again: the export ends, incomplete.
void tst_Dump::viewThatMakesNoHeadwayEndsTheExport()
{
    // A full page of rows makes the export expect another one, which it asks for with a start key.
    QByteArray rows;
    for (int i = 0; i < DUMP_FORMAT::pageSize; ++i)
        rows += QByteArray(i ? "," : "") + R"({"id":"p)" + QByteArray::number(i) + R"(","key":[1,"p)"
            + QByteArray::number(i) + R"(","1-a"],"value":null})";
    // This repeats the last row of the page and so stands for the row at which the next page
    // starts. The id p499 fits a page size of 500.
    const QByteArray last = R"({"id":"p499","key":[1,"p499","1-a"],"value":null})";
    StandIn standIn;
    int viewReads = 0;
    standIn.setResponder([&](const StandIn::Logged &sent, StandIn::Answer *answer) {
        // Answered apart from the counter below, so that reads of documents by page do not count
        // as reads of the view.
        if (sent.path.endsWith("/_bulk_get")) {
            *answer = StandIn::json(200, R"({"results":[]})");
            return true;
        }
        // Whatever the start key, the first page; after the first read one
        // row more, the start key's own.
        ++viewReads;
        *answer = StandIn::json(200,
            R"({"total_rows":500,"offset":0,"rows":[)" + rows
                + (sent.rawQuery.contains("startkey") ? "," + last : "") + "]}");
        // From the tenth read on the page is no longer handed out, so an export that keeps asking
        // ends up with a failed count instead of running on.
        return viewReads < 10;
    });
    ServerDb db(QStringLiteral("dumpheadway"));
    QScopedPointer<REQUEST> request(requestTo(db, standIn.port()));
    request->silent = true;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const DUMP_FORMAT::ExportResult result = DUMP_FORMAT::exportDatabase(request.data(), &buffer);
    QVERIFY(!result.complete());
    // It is the list of documents that was not read to its end, as opposed to the documents
    // themselves.
    QVERIFY(!result.listRead);
    // One read for the first page and one for the page that brought nothing new. A third would
    // mean that the export asked again.
    QCOMPARE(viewReads, 2);
}

// A page of the view or of documents that fails (an error, no answer in
// the time-out, a connection closed) ends the export incomplete and says
// why: the dump would lack documents without a word.
void tst_Dump::failedPageLeavesTheExportIncomplete_data()
{
    QTest::addColumn<QByteArray>("failing");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("listRead");
    // The last column tells which part failed. When the view fails, the list of rows is cut short;
    // when a page of documents fails, the list up to there was read.
    QTest::newRow("view, error") << QByteArray("/_view/all-documents-export") << "500" << false;
    QTest::newRow("view, no answer") << QByteArray("/_view/all-documents-export") << "never" << false;
    QTest::newRow("documents, error") << QByteArray("/_bulk_get") << "500" << true;
    QTest::newRow("documents, no answer") << QByteArray("/_bulk_get") << "never" << true;
    QTest::newRow("documents, connection closed") << QByteArray("/_bulk_get") << "close" << true;
}

void tst_Dump::failedPageLeavesTheExportIncomplete()
{
    QFETCH(QByteArray, failing);
    QFETCH(QString, how);
    QFETCH(bool, listRead);
    ServerDb db(QStringLiteral("dumppagefail"));
    // With the link there are six rows beyond a full page, so both the view and the documents are
    // read twice and the second request exists for either path.
    fillPages(db, DUMP_FORMAT::pageSize + 5, withSvg);

    // The second request to the failing path fails; the rest goes to the
    // real server.
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    StandIn standIn;
    standIn.forwardTo(server.host, server.port);
    int seen = 0;
    standIn.setResponder([&](const StandIn::Logged &sent, StandIn::Answer *answer) {
        // The counter moves only for the failing path, because the first condition cuts the second
        // short. Just the second such request is caught: false passes all others on, so the first
        // page gets real data.
        if (!sent.path.endsWith(failing) || ++seen != 2)
            return false;
        if (how == QLatin1String("never"))
            answer->neverAnswer = true;
        else if (how == QLatin1String("close"))
            answer->closeWithoutAnswer = true;
        else
            *answer = StandIn::json(500, R"({"error":"unknown","reason":"broken"})");
        return true;
    });
    QScopedPointer<REQUEST> request(requestTo(db, standIn.port()));
    request->silent = true;
    // Long enough for a loaded server's pages, short for the one not answered.
    request->timeout = 8000;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const DUMP_FORMAT::ExportResult result = DUMP_FORMAT::exportDatabase(request.data(), &buffer);
    // Exactly two also means that the failed request was not sent again, since a repeat would have
    // raised the counter to 3.
    QCOMPARE(seen, 2);
    QVERIFY(!result.complete());
    QCOMPARE(result.listRead, listRead);
    // The two flags are opposite in each row of the table, so a failure is put down to one part
    // only.
    QCOMPARE(result.documentsRead, !listRead);
    // The page error speaks of pages of documents, so it stays empty when the view fails. After a
    // 500 it carries the server's reason, "broken"; with no answer or a closed connection just
    // some text is required.
    if (!listRead)
        QVERIFY(result.pageError.isEmpty());
    else if (how == QLatin1String("500"))
        QVERIFY2(result.pageError.contains(QLatin1String("broken")), qPrintable(result.pageError));
    else
        QVERIFY(!result.pageError.isEmpty());
    // The sum is the number of all rows, the link included, so at least one document must be
    // absent from the dump.
    QVERIFY(result.written < DUMP_FORMAT::pageSize + 6);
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
    // This step gives the source a "dbversion" document, which is taken out again before the
    // comparison at the end.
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
    // The description holds a line break, which must be escaped in the dump; the count of line
    // breaks further down would notice a bare one.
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
    // The documents p1, q1, n1 and l1. The source's "dbversion" is not part of the dump.
    QCOMPARE(exported.written, 4);
    QCOMPARE(exported.failed, 0);
    QByteArray bytes = dump.data();
    QCOMPARE(bytes.count('\n'), 4);
    // Line breaks inside values are written as a backslash and "n", so the replacement touches the
    // line ends alone.
    if (crlf)
        bytes.replace("\n", "\r\n");

    ServerDb target(QStringLiteral("dumptgt"));
    // The target is not set up with DB_CREATE, so whatever it holds afterwards came from the dump.
    target.createEmpty();
    QScopedPointer<REQUEST> to(requestTo(target));
    DBIMPORT_worker worker;
    worker.setRequest(to.data());
    // Keeping the ids lets the documents of both databases be matched one to one.
    worker.newIds = false;
    QSignalSpy counts(&worker, &DBIMPORT_worker::rowCount);
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    worker.import(&device);
    // The number of rows is announced once, with all four lines, whether they end in LF or CRLF.
    QCOMPARE(counts.size(), 1);
    QCOMPARE(counts.at(0).at(0).toInt(), 4);
    QCOMPARE(worker.failed(), 0);

    // Source and target pass through the same function, so attachments are compared by their
    // bytes.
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
    // This document and this link are there before the import and share the id "a" with it.
    // Neither may be changed or relinked.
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
    // newIds is left at its default, under which the imported "a" gets an id of its own instead of
    // colliding with the stored one.
    DBIMPORT_worker worker;
    worker.setRequest(request.data());
    // The link's first end, "root", is not among the imported documents; this id takes its place.
    worker.setParentId("target");
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    worker.import(&device);
    QCOMPARE(worker.failed(), 0);

    QString copyId;
    QList<QVariantMap> links;
    for (const QVariantMap &d : db.documents()) {
        // The surname tells the copy from the stored "a", which was written without one.
        if (d.value(QStringLiteral("surname")) == QLatin1String("Copy"))
            copyId = d.value(QStringLiteral("_id")).toString();
        if (d.value(QStringLiteral("doctype")) == QLatin1String("link"))
            links.append(d);
    }
    QVERIFY(!copyId.isEmpty() && copyId != QLatin1String("a"));
    // The old link and the imported one: the import adds a single link and removes none.
    QCOMPARE(links.size(), 2);
    for (const QVariantMap &l : links) {
        // The stored link keeps both ends, although its second one has the same id as an imported
        // document.
        if (l.value(QStringLiteral("_id")) == QLatin1String("old")) {
            QCOMPARE(l.value(QStringLiteral("id1")).toString(), QStringLiteral("root"));
            QCOMPARE(l.value(QStringLiteral("id2")).toString(), QStringLiteral("a"));
        } else {
            // In the imported link "root" has become "target", and "a" has become the new id of
            // the copy.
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
    // Four lines: p1, which is already stored, a text that is not JSON, a blank line and p2. The
    // good document comes last to show that the import goes on after a refusal.
    QByteArray bytes = DUMP_FORMAT::serialize(doc(QStringLiteral("p1"), QStringLiteral("project")))
        + "\nnot json\n\n" + DUMP_FORMAT::serialize(doc(QStringLiteral("p2"), QStringLiteral("project")))
        + "\n";
    QScopedPointer<REQUEST> request(requestTo(db));
    DBIMPORT_worker worker;
    worker.setRequest(request.data());
    // With new ids p1 would not meet the stored document, and there would be no conflict to count.
    worker.newIds = false;
    // The signal is overloaded, so the spy has to name the version with two numbers.
    QSignalSpy finished(&worker, qOverload<int, int>(&DBIMPORT_worker::rowFinished));
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    worker.import(&device);
    // The conflict of p1 and the line that is no document; the blank line
    // holds nothing to lose.
    QCOMPARE(worker.failed(), 2);
    // Each line is reported, the refused and the blank one included, so the first number ends at
    // 4.
    QCOMPARE(finished.size(), 4);
    QCOMPARE(finished.last().at(0).toInt(), 4);
    QVERIFY(db.read("p2").contains(QStringLiteral("_id")));
}

QTEST_GUILESS_MAIN(tst_Dump)
#include "tst_dump.moc"
