/*
 * Checks DBIMPORT_worker by feeding it small dumps, one JSON document to a line, and comparing
 * what the database, the progress signal and the worker's counters show afterwards. The helpers
 * build a dump as bytes, importInto hands it to the worker through a buffer, and linkPairs reduces
 * documents to comparable "id1>id2" strings. Tests write either to a database made by ServerDb or
 * to a StandIn that logs requests, passes them on or gives a fixed answer. The request, the id
 * mode, the parent and the signal spy have to be set up before the import, as the results are read
 * right after it returns.
 */
#include "database/json.h"
#include "database/request.h"
#include "dbcreatefixture.h"
#include "standin.h"
#include "store/dbimport_worker.h"
#include "store/dump_format.h"
#include "testsupport.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTest>

using TestSupport::MessageLog;

namespace {

// A dump of persons "p<i>" (named "N<i>") and links between them. The
// first `forward` links come before every person, the others after them;
// link ends fall among the first `range` persons, and every seventh link
// hangs from "root".
QByteArray generatedDump(int persons, int links, int forward, int range)
{
    // The link lines are made first and then cut in two at `forward`, which must not exceed
    // `links`, as at() needs an index inside the list.
    QList<QByteArray> linkLines;
    // With a range of 30, link 1 runs from p1 to p14, and link 7 from "root" to p2, since 7 * 13 +
    // 1 = 92 and 92 % 30 = 2. A person would link to itself only where 12 * k + 1 is a multiple of
    // the range; that number is odd, so an even range rules it out.
    for (int k = 0; k < links; ++k) {
        const QString id1 = k % 7 == 0 ? QStringLiteral("root") : QStringLiteral("p%1").arg(k % range);
        const QString doctype1 = k % 7 == 0 ? QStringLiteral("project") : QStringLiteral("person");
        linkLines.append(DUMP_FORMAT::serialize(dumpLink(QStringLiteral("l%1").arg(k), id1, doctype1,
                             QStringLiteral("p%1").arg((k * 13 + 1) % range), QStringLiteral("person")))
            + '\n');
    }
    QByteArray dump;
    for (int k = 0; k < forward; ++k)
        dump += linkLines.at(k);
    // Person i stands on line forward + i + 1 of this dump, and its name carries the same number
    // as its id. Tests use the name to recognise a person whose id the import has replaced.
    for (int i = 0; i < persons; ++i)
        dump += DUMP_FORMAT::serialize(dumpDoc(QStringLiteral("p%1").arg(i), QStringLiteral("person"),
                    { { QStringLiteral("name"), QStringLiteral("N%1").arg(i) } }))
            + '\n';
    for (int k = forward; k < links; ++k)
        dump += linkLines.at(k);
    return dump;
}

// The links of a dump or a database as "id1>id2", sorted.
QStringList linkPairs(const QList<QVariantMap> &docs, const QHash<QString, QString> &rename = {})
{
    // Duplicates stay in the list, so a link written twice makes a comparison fail just as a
    // missing one does.
    QStringList pairs;
    for (const QVariantMap &d : docs) {
        if (d.value(QStringLiteral("doctype")) != QLatin1String("link"))
            continue;
        const QString id1 = d.value(QStringLiteral("id1")).toString();
        const QString id2 = d.value(QStringLiteral("id2")).toString();
        // An id without an entry in `rename` stands for itself. With { "target": "root" } a link
        // from "target" to "p2" becomes "root>p2"; with the empty default the ids come out as they
        // are stored.
        pairs.append(rename.value(id1, id1) + QLatin1Char('>') + rename.value(id2, id2));
    }
    pairs.sort();
    return pairs;
}

QList<QVariantMap> dumpDocuments(const QByteArray &dump)
{
    QList<QVariantMap> docs;
    for (const QByteArray &line : dump.split('\n')) {
        // The generated dumps end in a line break, so split() yields an empty last piece that is
        // no document.
        if (!line.isEmpty())
            docs.append(Json::parse(line).toMap());
    }
    return docs;
}

// A dump of the note "a", line and the note "b".
QByteArray betweenTwoNotes(const QByteArray &line)
{
    return DUMP_FORMAT::serialize(dumpDoc(QStringLiteral("a"), QStringLiteral("note"))) + '\n' + line + '\n'
        + DUMP_FORMAT::serialize(dumpDoc(QStringLiteral("b"), QStringLiteral("note"))) + '\n';
}

} // namespace

// Reading a dump into a database in batches.
class tst_DumpImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    // Qt Test calls init() before each test function and again before each row of its data, so the
    // reset also comes between two rows.
    void init() { TestSupport::resetState(); }

    // Qt Test finds the rows of a test by name: the slot with "_data" added fills the table, and
    // the test then runs once for each row. The two names have to be changed together.
    void writesInBatchesWithoutViewQueries_data();
    void writesInBatchesWithoutViewQueries();
    void newIdsKeepTheDumpsLinks();
    void newIdsSortAsTheLinesAndFollowDumpAndParent();
    void idsKeptWriteTheDumpAsItIs();
    void refusalsInABulkAnswerAreCounted_data();
    void refusalsInABulkAnswerAreCounted();
    void linesThatAreNoDocument_data();
    void linesThatAreNoDocument();
    void linkWithAnEndOutsideTheDumpIsNotWritten();
    void serversOwnLinesAreRefusedAndNamed_data();
    void serversOwnLinesAreRefusedAndNamed();
    void definitionsThereAreToldAndNotWrittenAgain_data();
    void definitionsThereAreToldAndNotWrittenAgain();
    void linksOfADefinitionThereGoToIt();

private:
    // A database with the views and a custom column "Phone" of persons and
    // companies, a report "Invoice" and a zone "Sales", as an earlier
    // import left them.
    static void withDefinitions(ServerDb &db)
    {
        db.createEmpty();
        QVERIFY(TestSupport::uploadViews(db.name));
        // The ids c1 and r1 are part of what the tests expect: one row brings another column under
        // c1, and the link test looks for a link that ends at r1.
        db.put(dumpDoc(QStringLiteral("c1"), QStringLiteral("column"),
            { { QStringLiteral("name"), QStringLiteral("Phone") },
                { QStringLiteral("doctypes"),
                    QVariantList { QStringLiteral("person"), QStringLiteral("company") } },
                { QStringLiteral("documentlist"),
                    QStringLiteral("function (row) { return row.phone; }") } }));
        db.put(dumpDoc(QStringLiteral("r1"), QStringLiteral("report"),
            { { QStringLiteral("name"), QStringLiteral("Invoice") },
                { QStringLiteral("source"), QStringLiteral("<p>one</p>") } }));
        db.put(dumpDoc(QStringLiteral("z1"), QStringLiteral("zone"),
            { { QStringLiteral("name"), QStringLiteral("Sales") } }));
    }

    static void importInto(DBIMPORT_worker &worker, QByteArray dump)
    {
        // QBuffer works on the byte array it is given a pointer to, so the dump is taken by value
        // and this copy lives until import() has returned. The device must be open for reading
        // before the worker gets it.
        QBuffer device(&dump);
        device.open(QIODevice::ReadOnly);
        // Callers check counters and database without waiting for any event, so they depend on
        // import() having finished its work, the last batch included, when it returns.
        worker.import(&device);
    }
};

void tst_DumpImport::writesInBatchesWithoutViewQueries_data()
{
    QTest::addColumn<bool>("newIds");
    QTest::newRow("new ids") << true;
    QTest::newRow("ids kept") << false;
}

void tst_DumpImport::writesInBatchesWithoutViewQueries()
{
    QFETCH(bool, newIds);
    ServerDb db(QStringLiteral("batches"));
    db.createEmpty();
    StandIn standIn;
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    standIn.forwardTo(server.host, server.port);
    QScopedPointer<REQUEST> request(requestTo(db, standIn.port()));
    request->user = server.user;
    request->password = server.password;

    // 900 persons and 300 links among the first 500 of them: 1,200 lines.
    const QByteArray dump = generatedDump(900, 300, 0, 500);
    DBIMPORT_worker worker;
    worker.setRequest(request.data());
    worker.newIds = newIds;
    worker.setParentId("target");
    QSignalSpy finished(&worker, qOverload<int, int>(&DBIMPORT_worker::rowFinished));
    importInto(worker, dump);

    QCOMPARE(worker.failed(), 0);
    QCOMPARE(finished.size(), 1200);
    QCOMPARE(finished.last().at(0).toInt(), 1200);
    QStringList paths;
    // Keeps the method and the last part of the path, which drops the database name: a POST to
    // "/name/_bulk_docs" is listed as "POST /_bulk_docs".
    for (const StandIn::Logged &logged : standIn.log())
        paths.append(
            QString::fromLatin1(logged.method + ' ' + logged.path.mid(logged.path.lastIndexOf('/'))));
    // New ids follow from the documents: no "_uuids" request.
    const QStringList expected { QStringLiteral("POST /_bulk_docs"), QStringLiteral("POST /_bulk_docs"),
        QStringLiteral("POST /_bulk_docs") };
    // The whole list is compared, so a view query, a lookup of ids or a fourth batch would each
    // fail here. 1,200 documents in three requests means that a batch is neither a few documents
    // nor the whole dump.
    QCOMPARE(paths, expected);
    QCOMPARE(worker.requests(), expected.size());
    QCOMPARE(db.documents().size(), 1200);
}

// Links before and after their ends, and across batches, come out between
// the new ids; links from "root" hang from the chosen parent. Progress
// counts every line once, the skipped "root" and the links that wait for
// the end of the dump included, and so reaches the line count.
void tst_DumpImport::newIdsKeepTheDumpsLinks()
{
    ServerDb db(QStringLiteral("newids"));
    db.createEmpty();
    QScopedPointer<REQUEST> request(requestTo(db));
    const QByteArray dump = DUMP_FORMAT::serialize(dumpDoc(QStringLiteral("root"), QStringLiteral("project")))
        + '\n' + generatedDump(700, 400, 60, 700);
    // newIds is left alone here and the test still expects new ids, so it also depends on that
    // being the worker's default.
    DBIMPORT_worker worker;
    worker.setRequest(request.data());
    worker.setParentId("target");
    QSignalSpy finished(&worker, qOverload<int, int>(&DBIMPORT_worker::rowFinished));
    importInto(worker, dump);
    QCOMPARE(worker.failed(), 0);
    // One line for "root", 700 persons and 400 links make 1,101 signals. Their first argument has
    // to rise by one each time, while the second is the total from the first signal on.
    QCOMPARE(finished.size(), 1101);
    for (int k = 0; k < finished.size(); ++k) {
        QCOMPARE(finished.at(k).at(0).toInt(), k + 1);
        QCOMPARE(finished.at(k).at(1).toInt(), 1101);
    }

    const QList<QVariantMap> written = db.documents();
    // The map leads from new ids back to the dump's, so that the stored links can be compared with
    // those of the dump. "target" is a mere id here: no document of that name is in the database,
    // but links that hung from "root" now start there.
    QHash<QString, QString> oldIdOf { { QStringLiteral("target"), QStringLiteral("root") } };
    int persons = 0;
    for (const QVariantMap &d : written) {
        if (d.value(QStringLiteral("doctype")) != QLatin1String("person"))
            continue;
        ++persons;
        const QString id = d.value(QStringLiteral("_id")).toString();
        // The dump's ids run to "p699", four characters at most, so an id that starts with "p" and
        // is this short would be one the import failed to replace.
        QVERIFY(!id.startsWith(QLatin1Char('p')) || id.size() > 6);
        // Name "N12" gives back the old id "p12".
        oldIdOf.insert(id, QLatin1Char('p') + d.value(QStringLiteral("name")).toString().mid(1));
    }
    QCOMPARE(persons, 700);
    QCOMPARE(linkPairs(written, oldIdOf), linkPairs(dumpDocuments(dump)));
    for (const QVariantMap &d : written)
        QVERIFY(!d.value(QStringLiteral("_id")).toString().startsWith(QLatin1Char('l')));
}

// New ids are expected to depend on three things: the place of the line, the whole dump and the
// parent. The test imports one dump twice under the same parent, then changes the parent and the
// dump one at a time, each time into a database of its own.
void tst_DumpImport::newIdsSortAsTheLinesAndFollowDumpAndParent()
{
    const QByteArray dump = generatedDump(30, 12, 4, 30);
    // Person "p<i>" is named "N<i>"; the persons follow each other in the
    // dump, p0 first.
    auto personIds = [](ServerDb &db) {
        // The map is sorted by the number in the name, so its values come out in the order of the
        // dump's lines, whatever order the database returns its documents in.
        QMap<int, QString> byLine;
        for (const QVariantMap &d : db.documents()) {
            if (d.value(QStringLiteral("doctype")) == QLatin1String("person"))
                byLine.insert(d.value(QStringLiteral("name")).toString().mid(1).toInt(),
                    d.value(QStringLiteral("_id")).toString());
        }
        return byLine.values();
    };
    // The lambda returns nothing, which QCOMPARE needs, as it leaves the function with a plain
    // return when a comparison fails.
    auto importUnder = [&](ServerDb &db, const QByteArray &parent, const QByteArray &lines) {
        db.createEmpty();
        QScopedPointer<REQUEST> request(requestTo(db));
        DBIMPORT_worker worker;
        worker.setRequest(request.data());
        worker.setParentId(parent);
        importInto(worker, lines);
        QCOMPARE(worker.failed(), 0);
    };

    ServerDb first(QStringLiteral("orderfirst"));
    importUnder(first, "target", dump);
    const QStringList ids = personIds(first);
    QCOMPARE(ids.size(), 30);
    // The ids must rise strictly as strings, so two equal neighbours fail too. The equal length of
    // 32 characters keeps a shorter id from sorting ahead merely as a prefix of another.
    for (int k = 0; k < ids.size(); ++k) {
        QCOMPARE(ids.at(k).size(), 32);
        if (k > 0)
            QVERIFY2(ids.at(k - 1) < ids.at(k), qPrintable(ids.at(k - 1) + " / " + ids.at(k)));
    }

    // The same dump under the same parent: the same ids.
    ServerDb again(QStringLiteral("orderagain"));
    importUnder(again, "target", dump);
    // Random ids would pass the order check above but fail here: a repeated import has to arrive
    // at the same ids.
    QCOMPARE(personIds(again), ids);

    // Another parent, or another dump with the same first lines: ids of
    // their own, none of which another import could take for its own.
    ServerDb other(QStringLiteral("orderparent"));
    importUnder(other, "elsewhere", dump);
    ServerDb longer(QStringLiteral("orderlonger"));
    // The added person stands behind the 42 lines of the first dump. That even the ids of p0 to
    // p29 must differ shows that an id hangs on the whole dump and not just on the lines up to its
    // own.
    importUnder(longer, "target",
        dump
            + DUMP_FORMAT::serialize(dumpDoc(QStringLiteral("p30"), QStringLiteral("person"),
                { { QStringLiteral("name"), QStringLiteral("N30") } }))
            + '\n');
    for (ServerDb *db : { &other, &longer }) {
        const QStringList theirs = personIds(*db);
        // One database holds 30 persons and the other 31. Without this check an empty list would
        // let the loop below pass without comparing anything.
        QVERIFY(theirs.size() >= 30);
        for (const QString &id : theirs)
            QVERIFY2(!ids.contains(id), qPrintable(id));
    }
}

// With newIds off, each document must arrive with the id and the fields it has in the dump,
// including the 50 links that stand before their ends.
void tst_DumpImport::idsKeptWriteTheDumpAsItIs()
{
    ServerDb db(QStringLiteral("kept"));
    db.createEmpty();
    QScopedPointer<REQUEST> request(requestTo(db));
    const QByteArray dump = generatedDump(600, 100, 50, 600);
    DBIMPORT_worker worker;
    worker.setRequest(request.data());
    worker.newIds = false;
    importInto(worker, dump);
    QCOMPARE(worker.failed(), 0);

    // Both sides are keyed by id, so the order of lines and of stored documents does not matter,
    // while a missing, extra or changed document still shows.
    QMap<QString, QVariantMap> expected;
    for (const QVariantMap &d : dumpDocuments(dump))
        expected.insert(d.value(QStringLiteral("_id")).toString(), d);
    QMap<QString, QVariantMap> actual;
    for (QVariantMap d : db.documents()) {
        // The server gives each stored document a "_rev" that the dump does not have. The loop
        // variable is a copy so that it can be removed.
        d.remove(QStringLiteral("_rev"));
        actual.insert(d.value(QStringLiteral("_id")).toString(), d);
    }
    QCOMPARE(actual, expected);
}

void tst_DumpImport::refusalsInABulkAnswerAreCounted_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("failed");
    // This is 0 in each row: while the dump's ids are kept, a conflict counts as failed and not as
    // a document found there.
    QTest::addColumn<int>("there");
    // Tells a batch without usable answers from single refusals: the former adds one text to
    // errors(), the latter show up in failed() alone.
    QTest::addColumn<bool>("batchFailed");
    // One request is the bulk write itself; a second one is the attempt to read the ids back.
    QTest::addColumn<int>("requests");

    // The dump's own ids: a conflict is a refusal like any other.
    QTest::newRow("two conflicts")
        << 201
        << QByteArray(R"([{"ok":true,"id":"a","rev":"1-a"},)"
                      R"({"id":"b","error":"conflict","reason":"Document update conflict."},)"
                      R"({"ok":true,"id":"c","rev":"1-c"},)"
                      R"({"id":"d","error":"conflict","reason":"Document update conflict."},)"
                      R"({"ok":true,"id":"e","rev":"1-e"}])")
        << 2 << 0 << false << 1;
    // The answers come in another order than the documents were sent, and the refusal of "a"
    // stands second. It must still count as exactly one.
    QTest::newRow("answered out of order") << 201
                                           << QByteArray(R"([{"ok":true,"id":"e","rev":"1-e"},)"
                                                         R"({"id":"a","error":"forbidden","reason":"no"},)"
                                                         R"({"ok":true,"id":"c","rev":"1-c"},)"
                                                         R"({"ok":true,"id":"d","rev":"1-d"},)"
                                                         R"({"ok":true,"id":"b","rev":"1-b"}])")
                                           << 1 << 0 << false << 1;
    // Without answers for the documents their ids are read back, which
    // the same broken answer leaves unknown.
    QTest::newRow("server error") << 500 << QByteArray(R"({"error":"unknown_error","reason":"broken"})") << 5
                                  << 0 << true << 2;
    QTest::newRow("answer that is no list") << 201 << QByteArray(R"({"ok":true})") << 5 << 0 << true << 2;
}

// Gives the worker a fixed answer to a dump of five notes and checks how it counts them. "Two
// conflicts" refuses b and d, so 2 of 5 fail after one request; a status of 500 says nothing about
// any of them, so all 5 fail and a second request follows.
void tst_DumpImport::refusalsInABulkAnswerAreCounted()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(int, failed);
    QFETCH(int, there);
    QFETCH(bool, batchFailed);
    QFETCH(int, requests);

    StandIn standIn;
    // The same answer goes to each request, the read back included. The database is never created,
    // as its name is needed only for the request.
    standIn.setStandingAnswer(StandIn::json(status, answer));
    ServerDb db(QStringLiteral("bulkrefused"));
    QScopedPointer<REQUEST> request(requestTo(db, standIn.port()));
    // The last check wants a message for the status 500, so the request must not keep silent, and
    // the log has to exist before the import starts.
    request->silent = false;
    QByteArray dump;
    for (const char *id : { "a", "b", "c", "d", "e" })
        dump += DUMP_FORMAT::serialize(dumpDoc(QString::fromLatin1(id), QStringLiteral("note"))) + '\n';
    MessageLog log;
    DBIMPORT_worker worker;
    worker.setRequest(request.data());
    worker.newIds = false;
    QSignalSpy finished(&worker, qOverload<int, int>(&DBIMPORT_worker::rowFinished));
    importInto(worker, dump);

    QCOMPARE(standIn.count(), requests);
    QCOMPARE(worker.failed(), failed);
    QCOMPARE(worker.foundThere(), there);
    // Progress reaches the last line even when the whole batch failed.
    QCOMPARE(finished.last().at(0).toInt(), 5);
    QCOMPARE(worker.errors().size(), batchFailed ? 1 : 0);
    if (batchFailed)
        QVERIFY(worker.errors().first().startsWith(QStringLiteral("5 documents were not written")));
    if (status >= 400)
        QVERIFY(log.count() > 0);
}

// The rows part two kinds of lines that write nothing: those that count as failed, and the two at
// the end, which are passed over without being counted.
void tst_DumpImport::linesThatAreNoDocument_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("failed");

    QTest::newRow("not JSON") << QByteArray("{\"_id\" : \"x\",") << 1;
    QTest::newRow("an array") << QByteArray("[ 1, 2 ]") << 1;
    QTest::newRow("a string") << QByteArray("\"text\"") << 1;
    QTest::newRow("no _id") << QByteArray(R"({ "doctype" : "note" })") << 1;
    QTest::newRow("empty _id") << QByteArray(R"({ "_id" : "", "doctype" : "note" })") << 1;
    // An "_id" has to be a string in the JSON. QVariant would turn 12 into "12" and true into
    // "true", so a check of the converted text alone would let this row and the next one through.
    QTest::newRow("numeric _id") << QByteArray(R"({ "_id" : 12, "doctype" : "note" })") << 1;
    QTest::newRow("boolean _id") << QByteArray(R"({ "_id" : true, "doctype" : "note" })") << 1;
    QTest::newRow("deleted") << QByteArray(R"({ "_deleted" : true, "_id" : "x", "doctype" : "note" })") << 1;
    QTest::newRow("blank") << QByteArray("   ") << 0;
    // Not a failure: with new ids the chosen parent takes the place of "root", so its line is
    // skipped on purpose.
    QTest::newRow("root with new ids") << QByteArray(R"({ "_id" : "root", "doctype" : "project" })") << 0;
}

// Such lines write nothing, but progress still reaches the line count.
void tst_DumpImport::linesThatAreNoDocument()
{
    QFETCH(QByteArray, line);
    QFETCH(int, failed);

    ServerDb db(QStringLiteral("badlines"));
    db.createEmpty();
    QScopedPointer<REQUEST> request(requestTo(db));
    const QByteArray dump = betweenTwoNotes(line);
    DBIMPORT_worker worker;
    worker.setRequest(request.data());
    QSignalSpy finished(&worker, qOverload<int, int>(&DBIMPORT_worker::rowFinished));
    importInto(worker, dump);

    QCOMPARE(worker.failed(), failed);
    // Three signals for three lines: a line of blanks counts as a line, while the line break at
    // the end of the dump does not open a fourth.
    QCOMPARE(finished.size(), 3);
    QCOMPARE(finished.last().at(0).toInt(), 3);
    QCOMPARE(finished.last().at(1).toInt(), 3);
    QCOMPARE(db.documents().size(), 2);
}

// With new ids a link is written only when both ends are "root" or
// documents of the dump that the server took: a link to a refused document
// or to an id the dump does not hold would tie the new documents to
// whatever the target database keeps under that id.
void tst_DumpImport::linkWithAnEndOutsideTheDumpIsNotWritten()
{
    ServerDb db(QStringLiteral("refusedend"));
    db.createEmpty();
    QScopedPointer<REQUEST> request(requestTo(db));
    // l1 stands before both of its ends and l2 after them, so the refusal of "a" has to reach
    // links on either side of it. l3 starts from an id that is nowhere in the dump, and l4 is the
    // one link with two good ends.
    const QByteArray dump = DUMP_FORMAT::serialize(dumpLink(QStringLiteral("l1"), QStringLiteral("a"),
                                QStringLiteral("project"), QStringLiteral("b"), QStringLiteral("person")))
        + '\n'
        // A member with a leading underscore that CouchDB does not know: refused.
        + DUMP_FORMAT::serialize(
            dumpDoc(QStringLiteral("a"), QStringLiteral("project"), { { QStringLiteral("_bad"), 1 } }))
        + '\n' + DUMP_FORMAT::serialize(dumpDoc(QStringLiteral("b"), QStringLiteral("person"))) + '\n'
        + DUMP_FORMAT::serialize(dumpLink(QStringLiteral("l2"), QStringLiteral("a"),
            QStringLiteral("project"), QStringLiteral("b"), QStringLiteral("person")))
        + '\n'
        + DUMP_FORMAT::serialize(dumpLink(QStringLiteral("l3"), QStringLiteral("elsewhere"),
            QStringLiteral("project"), QStringLiteral("b"), QStringLiteral("person")))
        + '\n'
        + DUMP_FORMAT::serialize(dumpLink(QStringLiteral("l4"), QStringLiteral("root"),
            QStringLiteral("project"), QStringLiteral("b"), QStringLiteral("person")))
        + '\n';
    DBIMPORT_worker worker;
    worker.setRequest(request.data());
    worker.setParentId("target");
    importInto(worker, dump);
    // The refused document "a" and the links l1, l2 and l3.
    QCOMPARE(worker.failed(), 4);

    QString newB;
    for (const QVariantMap &d : db.documents()) {
        if (d.value(QStringLiteral("doctype")) == QLatin1String("person"))
            newB = d.value(QStringLiteral("_id")).toString();
    }
    // The new id of "b" must differ from the old one, or the comparison below could not tell a
    // link to the new document from one that kept the dump's id.
    QVERIFY(!newB.isEmpty() && newB != QLatin1String("b"));
    QCOMPARE(linkPairs(db.documents()), (QStringList { QStringLiteral("target>") + newB }));
}

void tst_DumpImport::serversOwnLinesAreRefusedAndNamed_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("told");
    QTest::addColumn<bool>("newIds");

    // The first member serves twice, as part of the row's name and as the reason the worker has to
    // give. The line with the plain id "eve" has neither the prefix of a login's id nor a type, so
    // a login must be recognised by its other members as well.
    const QList<QPair<const char *, QByteArray>> lines {
        { "a design document",
            R"({ "_id" : "_design/evil", "validate_doc_update" : "function (doc) { }" })" },
        { "a local document of a server", R"({ "_id" : "_local/checkpoint", "history" : [  ] })" },
        { "a login of the server's \"_users\"",
            R"({ "_id" : "org.couchdb.user:eve", "name" : "eve", "roles" : [ "_admin" ], "type" : "user" })" },
        { "a login of the server's \"_users\"",
            R"({ "_id" : "eve", "derived_key" : "00", "name" : "eve", "salt" : "00" })" },
        { "an id that only a server may give", R"({ "_id" : "_other", "doctype" : "note" })" },
    };
    // Both id modes are run because a new id would hide the telling "_id" of such a line; the
    // refusal must not depend on that. Five lines in two modes make ten rows.
    for (const bool newIds : { true, false }) {
        for (const auto &line : lines) {
            QTest::addRow("%s, %s", line.first, newIds ? "new ids" : "ids kept")
                << line.second << QString::fromUtf8(line.first) << newIds;
        }
    }
}

// A dump is data: no line of it brings a server's code, a server's own
// document or a login into a database, whatever becomes of ids; each such
// line is named in the result.
void tst_DumpImport::serversOwnLinesAreRefusedAndNamed()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, told);
    QFETCH(bool, newIds);

    ServerDb db(QStringLiteral("refused"));
    db.createEmpty();
    QScopedPointer<REQUEST> request(requestTo(db));
    const QByteArray dump = betweenTwoNotes(line);
    DBIMPORT_worker worker;
    worker.setRequest(request.data());
    worker.newIds = newIds;
    importInto(worker, dump);

    QCOMPARE(worker.failed(), 1);
    const QString id = Json::parse(line).toMap().value(QStringLiteral("_id")).toString();
    QCOMPARE(worker.refused(), QStringList { QStringLiteral("line 2: %1 (%2)").arg(id, told) });
    const QList<QVariantMap> stored = db.documents();
    QCOMPARE(stored.size(), 2);
    for (const QVariantMap &doc : stored)
        QCOMPARE(doc.value(QStringLiteral("doctype")).toString(), QStringLiteral("note"));
    // CouchDB leaves local documents out of its list of documents, so the count above cannot show
    // that one is missing. Asking for the ids directly does.
    for (const QByteArray &own :
        { QByteArrayLiteral("_design/evil"), QByteArrayLiteral("_local/checkpoint") })
        QCOMPARE(request->get(own).value(QStringLiteral("error")).toString(), QStringLiteral("not_found"));
    QCOMPARE(request->get("_local/checkpoint").value(QStringLiteral("error")).toString(),
        QStringLiteral("not_found"));
}

// A dump made by an earlier version holds the custom columns, reports and
// zones that the database has already: a list would show such a column
// twice. One that is there under its id, or with the fields that define
// it, is told as there and not written; one that differs is written.
void tst_DumpImport::definitionsThereAreToldAndNotWrittenAgain_data()
{
    QTest::addColumn<QVariantList>("lines");
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<int>("written");
    // Builds a column without a "documentlist", which the stored column "Phone" has. The row with
    // the same name and lists is still expected to match, so that script plays no part in the
    // comparison.
    const auto column = [](const char *id, const char *name, const QStringList &doctypes) {
        QVariantList listed;
        for (const QString &doctype : doctypes)
            listed.append(doctype);
        return QVariant(dumpDoc(QString::fromLatin1(id), QStringLiteral("column"),
            { { QStringLiteral("name"), QString::fromLatin1(name) },
                { QStringLiteral("doctypes"), listed } }));
    };
    const auto named = [](const char *id, const char *doctype, const QVariantMap &fields) {
        return QVariant(dumpDoc(QString::fromLatin1(id), QString::fromLatin1(doctype), fields));
    };
    // The id alone decides here, as name and lists both differ from the stored c1. The text quotes
    // the name from the dump, not the stored one.
    QTest::newRow("column under the same id")
        << QVariantList { column("c1", "Phone number", { "task" }) }
        << QStringList { QStringLiteral("custom column \"Phone number\"") } << 0;
    // The name matches without its leading space, and the lists match as a set: company, person,
    // company equals person, company. The text still quotes the name with its space.
    QTest::newRow("column of the same name and lists")
        << QVariantList { column("cx", " Phone", { "company", "person", "company" }) }
        << QStringList { QStringLiteral("custom column \" Phone\"") } << 0;
    QTest::newRow("column of the same name for other lists")
        << QVariantList { column("cy", "Phone", { "task" }) } << QStringList() << 1;
    QTest::newRow("report of the same name and script")
        << QVariantList { named("rx", "report",
               { { QStringLiteral("name"), QStringLiteral("Invoice") },
                   { QStringLiteral("source"), QStringLiteral("<p>one</p>") } }) }
        << QStringList { QStringLiteral("report \"Invoice\"") } << 0;
    QTest::newRow("report of the same name, another script") << QVariantList { named("ry", "report",
        { { QStringLiteral("name"), QStringLiteral("Invoice") },
            { QStringLiteral("source"), QStringLiteral("<p>two</p>") } }) }
                                                             << QStringList() << 1;
    QTest::newRow("zone of the same name")
        << QVariantList { named("zx", "zone", { { QStringLiteral("name"), QStringLiteral("Sales") } }) }
        << QStringList { QStringLiteral("zone \"Sales\"") } << 0;
    // Neither zone is in the database beforehand. The first is written, and the second must then
    // be matched against the first, so definitions are compared within the dump too.
    QTest::newRow("a dump that holds one new zone twice")
        << QVariantList { named("za", "zone", { { QStringLiteral("name"), QStringLiteral("Board") } }),
               named("zb", "zone", { { QStringLiteral("name"), QStringLiteral("Board") } }) }
        << QStringList { QStringLiteral("zone \"Board\"") } << 1;
}

// A definition that is there is neither written nor failed: it appears in definitionsThere(), and
// its line still counts towards progress.
void tst_DumpImport::definitionsThereAreToldAndNotWrittenAgain()
{
    QFETCH(QVariantList, lines);
    QFETCH(QStringList, told);
    QFETCH(int, written);
    ServerDb db(QStringLiteral("definitions"));
    withDefinitions(db);
    // Counted after the fixture is in place, so the last check measures just what the import
    // added, whatever the list holds already.
    const int before = db.documents().size();
    QByteArray dump;
    for (const QVariant &line : lines)
        dump += DUMP_FORMAT::serialize(line.toMap()) + '\n';
    QScopedPointer<REQUEST> request(requestTo(db));
    DBIMPORT_worker worker;
    worker.setRequest(request.data());
    worker.setParentId("target");
    QSignalSpy finished(&worker, qOverload<int, int>(&DBIMPORT_worker::rowFinished));
    importInto(worker, dump);

    QCOMPARE(worker.definitionsThere(), told);
    QCOMPARE(worker.writtenDocuments(), written);
    QCOMPARE(worker.failed(), 0);
    QCOMPARE(worker.errors(), QStringList());
    QCOMPARE(finished.last().at(0).toInt(), lines.size());
    QCOMPARE(db.documents().size(), before + written);
}

// The dump's links to a definition that is there go to the one that is
// there; the one from the top of the dump does not, as it keeps its place.
void tst_DumpImport::linksOfADefinitionThereGoToIt()
{
    ServerDb db(QStringLiteral("definitionlinks"));
    withDefinitions(db);
    // The report rx equals the stored r1 in name and source, so it is not written. That leaves l2
    // to be led to r1 and l3, which would hang r1 from the new parent, to be dropped, while l1 is
    // an ordinary link from the top.
    const QByteArray dump = DUMP_FORMAT::serialize(dumpDoc(QStringLiteral("p"), QStringLiteral("project"),
                                { { QStringLiteral("name"), QStringLiteral("Orders") } }))
        + '\n'
        + DUMP_FORMAT::serialize(dumpDoc(QStringLiteral("rx"), QStringLiteral("report"),
            { { QStringLiteral("name"), QStringLiteral("Invoice") },
                { QStringLiteral("source"), QStringLiteral("<p>one</p>") } }))
        + '\n'
        + DUMP_FORMAT::serialize(dumpLink(QStringLiteral("l1"), QStringLiteral("root"),
            QStringLiteral("project"), QStringLiteral("p"), QStringLiteral("project")))
        + '\n'
        + DUMP_FORMAT::serialize(dumpLink(QStringLiteral("l2"), QStringLiteral("p"),
            QStringLiteral("project"), QStringLiteral("rx"), QStringLiteral("report")))
        + '\n'
        + DUMP_FORMAT::serialize(dumpLink(QStringLiteral("l3"), QStringLiteral("root"),
            QStringLiteral("project"), QStringLiteral("rx"), QStringLiteral("report")))
        + '\n';
    QScopedPointer<REQUEST> request(requestTo(db));
    DBIMPORT_worker worker;
    worker.setRequest(request.data());
    worker.setParentId("target");
    importInto(worker, dump);
    QCOMPARE(worker.definitionsThere(), QStringList { QStringLiteral("report \"Invoice\"") });
    // The dropped link l3 does not count as a failure.
    QCOMPARE(worker.failed(), 0);

    QString project;
    // The import writes one project, as "target" is an id without a document, so the loop finds
    // the new id of "p".
    for (const QVariantMap &d : db.documents()) {
        if (d.value(QStringLiteral("doctype")) == QLatin1String("project"))
            project = d.value(QStringLiteral("_id")).toString();
    }
    QVERIFY(!project.isEmpty());
    // The fixture stores no links, so these two are the import's own. linkPairs sorts its result,
    // and the order given here holds because the new id sorts before "target".
    QCOMPARE(linkPairs(db.documents()),
        (QStringList { project + QStringLiteral(">r1"), QStringLiteral("target>") + project }));
}

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// here, after the class. QTEST_MAIN supplies the main() that runs the slots.
QTEST_MAIN(tst_DumpImport)
#include "tst_dumpimport.moc"
