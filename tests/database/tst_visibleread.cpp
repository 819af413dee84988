#include "database/visibleread.h"
#include "standin.h"
#include "testsupport.h"

#include <QTest>

// A view read that waits for the program's own writes. The stand-in answers
// as the copy of a cluster's shard does that has not had a write yet; a
// single node never answers so.
class tst_VisibleRead : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init()
    {
        TestSupport::resetState();
        m_db = TestSupport::createWorkingDatabase(QStringLiteral("visible"));
    }
    void cleanup() { TestSupport::dropDatabase(m_db); }

    void readsAgainUntilTheWriteShows_data();
    void readsAgainUntilTheWriteShows();
    void givesTheLastAnswerWhenTheWriteNeverShows();
    void aFailedReadIsGivenAtOnce();
    void documentsTheCallerAskedForStay();
    void withoutWritesItIsOnePlainRead();
    void showsOwnWritesOfTheRealServer();
    void pagesGiveEveryRowOnce_data();
    void pagesGiveEveryRowOnce();
    void aFailedPageKeepsTheRowsBefore();

private:
    static void pointAt(REQUEST &request, const StandIn &standIn)
    {
        request.hostname = QStringLiteral("127.0.0.1");
        request.port = standIn.port();
        request.user.clear();
        request.password.clear();
        request.silent = true;
        request.checkUnauthorized = false;
    }

    // Puts rows into the frame of a view's answer. The total stays 9 whatever the list holds, so
    // nothing in these tests may rely on it; an empty list gives a valid answer without rows.
    static QByteArray rows(const QByteArray &list)
    {
        return "{\"total_rows\":9,\"offset\":0,\"rows\":[" + list + "]}";
    }

    QString m_db;
};

static const QByteArray kView = QByteArrayLiteral("_design/lists/_view/zones-only");

void tst_VisibleRead::readsAgainUntilTheWriteShows_data()
{
    // Columns id, rev and gone describe the write, answers are served in their order, and reads is
    // the number of requests after which the write counts as shown.
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QByteArray>("rev");
    QTest::addColumn<bool>("gone");
    QTest::addColumn<QByteArrayList>("answers");
    QTest::addColumn<int>("reads");
    QTest::addColumn<QByteArray>("added"); // what the read adds to the query
    QTest::addColumn<QStringList>("ids"); // of the rows given

    const QByteArray other = "{\"id\":\"b\",\"key\":\"b\",\"value\":{}}";
    // No revision is named, so being listed is enough: the first answer has only b, the second has
    // a as well. Nothing needs to be added to the query for that.
    QTest::newRow("a new document missing at first")
        << QByteArray("a") << QByteArray() << false
        << QByteArrayList { rows(other), rows("{\"id\":\"a\",\"key\":\"a\",\"value\":{}}," + other) } << 2
        << QByteArray() << QStringList { "a", "b" };
    // With a revision to compare, the read asks for the documents too, as a view row need not name
    // the revision. Here 1-old is older than 2-new, so it reads again.
    QTest::newRow("a changed document at its old revision")
        << QByteArray("a") << QByteArray("2-new") << false
        << QByteArrayList { rows("{\"id\":\"a\",\"key\":\"a\",\"value\":{},\"doc\":{\"_id\":\"a\",\"_rev\":"
                                 "\"1-old\"}}"),
               rows("{\"id\":\"a\",\"key\":\"a\",\"value\":{},\"doc\":{\"_id\":\"a\",\"_rev\":\"2-new\"}}") }
        << 2 << QByteArray("include_docs=true") << QStringList { "a" };
    // The number before the dash is the generation. 2-aaa and 2-new are both of generation 2 but
    // on different branches, so comparing the numbers alone would wrongly accept the first answer.
    QTest::newRow("a sibling of the same generation is not the write")
        << QByteArray("a") << QByteArray("2-new") << false
        << QByteArrayList { rows("{\"id\":\"a\",\"key\":\"a\",\"value\":{},\"doc\":{\"_id\":\"a\",\"_rev\":"
                                 "\"2-aaa\"}}"),
               rows("{\"id\":\"a\",\"key\":\"a\",\"value\":{},\"doc\":{\"_id\":\"a\",\"_rev\":\"2-new\"}}") }
        << 2 << QByteArray("include_docs=true") << QStringList { "a" };
    // Generation 3 is above 2, so the write counts as seen after one read. Waiting for exactly
    // 2-new would never end well once someone else has changed the document again.
    QTest::newRow("a later revision shows the write too")
        << QByteArray("a") << QByteArray("2-new") << false
        << QByteArrayList { rows(
               "{\"id\":\"a\",\"key\":\"a\",\"value\":{},\"doc\":{\"_id\":\"a\",\"_rev\":\"3-later\"}}") }
        << 1 << QByteArray("include_docs=true") << QStringList { "a" };
    // These rows carry no document, so the revision is taken from the rev field of the value. The
    // query still asks for documents, since it is sent before the form of the rows is known.
    QTest::newRow("a revision the value names")
        << QByteArray("a") << QByteArray("2-new") << false
        << QByteArrayList { rows("{\"id\":\"a\",\"key\":\"a\",\"value\":{\"rev\":\"1-old\"}}"),
               rows("{\"id\":\"a\",\"key\":\"a\",\"value\":{\"rev\":\"2-new\"}}") }
        << 2 << QByteArray("include_docs=true") << QStringList { "a" };
    // For a deletion without a revision the test is turned round: the read is repeated while the
    // id is still listed.
    QTest::newRow("a deleted document still listed")
        << QByteArray("a") << QByteArray() << true
        << QByteArrayList { rows("{\"id\":\"a\",\"key\":\"a\",\"value\":{}}," + other), rows(other) } << 2
        << QByteArray() << QStringList { "b" };
    // A deletion that names a revision concerns that revision only. In the first answer 2-won is
    // the winner and 1-lost is still among its conflicts, so it reads again; the server lists
    // conflicts only when the query asks for them.
    QTest::newRow("a deleted revision still in conflict")
        << QByteArray("a") << QByteArray("1-lost") << true
        << QByteArrayList { rows("{\"id\":\"a\",\"key\":[\"1-lost\"],\"value\":null,\"doc\":{\"_id\":\"a\","
                                 "\"_rev\":\"2-won\","
                                 "\"_conflicts\":[\"1-lost\"]}}"),
               rows(QByteArray()) }
        << 2 << QByteArray("include_docs=true&conflicts=true") << QStringList {};
    // Here the deleted revision is the document's own _rev at first. The second answer still lists
    // a, yet with 2-won and the conflict 1-other; 1-lost is in neither place, so the deletion
    // shows and the row for a is rightly given.
    QTest::newRow("a deleted revision that was the winner")
        << QByteArray("a") << QByteArray("1-lost") << true
        << QByteArrayList { rows("{\"id\":\"a\",\"key\":[\"1-won\"],\"value\":null,\"doc\":{\"_id\":\"a\",\"_"
                                 "rev\":\"1-lost\","
                                 "\"_conflicts\":[\"1-won\"]}}"),
               rows("{\"id\":\"a\",\"key\":[\"1-other\"],\"value\":null,\"doc\":{\"_id\":\"a\",\"_rev\":\"2-"
                    "won\","
                    "\"_conflicts\":[\"1-other\"]}}") }
        << 2 << QByteArray("include_docs=true&conflicts=true") << QStringList { "a" };
}

void tst_VisibleRead::readsAgainUntilTheWriteShows()
{
    QFETCH(QByteArray, id);
    QFETCH(QByteArray, rev);
    QFETCH(bool, gone);
    QFETCH(QByteArrayList, answers);
    QFETCH(int, reads);
    QFETCH(QByteArray, added);
    QFETCH(QStringList, ids);

    // The answers are queued before the read, because get() returns only when it has finished all
    // its repeats.
    StandIn standIn;
    for (const QByteArray &answer : answers)
        standIn.enqueue(StandIn::json(200, answer));
    REQUEST request;
    pointAt(request, standIn);
    const QVariantMap answer = VISIBLE_READ::get(request, kView, QueryItems(), { { id, rev, gone } });

    // Both too few and too many reads fail: stopping early would hand out stale rows, and reading
    // on after the write shows would waste requests.
    QCOMPARE(standIn.count(), reads);
    QStringList shown;
    for (const QVariant &row : answer.value(QStringLiteral("rows")).toList()) {
        shown.append(row.toMap().value(QStringLiteral("id")).toString());
        // Documents that the read fetched only for its own comparison have to be taken out of the
        // rows again.
        QVERIFY2(!row.toMap().contains(QStringLiteral("doc")), "documents the caller did not ask for");
    }
    QCOMPARE(shown, ids);
    // A repeat sends the same query as the first read.
    for (const StandIn::Logged &logged : standIn.log())
        QCOMPARE(logged.rawQuery, added);
}

void tst_VisibleRead::givesTheLastAnswerWhenTheWriteNeverShows()
{
    StandIn standIn;
    // The lagging server answers every read alike.
    standIn.setStandingAnswer(StandIn::json(200, rows("{\"id\":\"b\",\"key\":\"b\",\"value\":{}}")));
    REQUEST request;
    pointAt(request, standIn);
    // The write to a can never show, since the standing answer holds only b. The call still has to
    // return, and it gives that last answer with row b rather than an error or an empty list.
    const QVariantMap answer
        = VISIBLE_READ::get(request, kView, QueryItems(), { { "a", QByteArray(), false } }, 300);
    // More than one request proves that it tried again; how many fit in is left open.
    QVERIFY(standIn.count() > 1);
    const QVariantList shown = answer.value(QStringLiteral("rows")).toList();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().toMap().value("id").toString(), QString("b"));
}

void tst_VisibleRead::aFailedReadIsGivenAtOnce()
{
    StandIn standIn;
    // An error has no rows and so does not show the write either, but it must end the read instead
    // of being taken for a lagging copy. The error goes to the caller without a rows key, so it
    // cannot pass for an empty view.
    standIn.enqueue(StandIn::json(500, "{\"error\":\"internal_server_error\",\"reason\":\"boom\"}"));
    REQUEST request;
    pointAt(request, standIn);
    const QVariantMap answer = VISIBLE_READ::get(request, kView, QueryItems(), { { "a", "2-x", false } });
    QCOMPARE(standIn.count(), 1);
    QCOMPARE(answer.value("error").toString(), QString("internal_server_error"));
    QVERIFY(!answer.contains("rows"));
}

void tst_VisibleRead::documentsTheCallerAskedForStay()
{
    StandIn standIn;
    standIn.enqueue(StandIn::json(200,
        rows("{\"id\":\"a\",\"key\":\"a\",\"value\":{},\"doc\":{\"_id\":\"a\",\"_rev\":\"2-x\",\"name\":"
             "\"A\"}}")));
    REQUEST request;
    pointAt(request, standIn);
    // Checking 2-x needs the documents, and the caller wants them as well: the option must appear
    // once in the query, and the documents must stay in the rows.
    const QVariantMap answer = VISIBLE_READ::get(request, kView,
        { { QStringLiteral("include_docs"), QStringLiteral("true") } }, { { "a", "2-x", false } });
    QCOMPARE(standIn.count(), 1);
    QCOMPARE(standIn.log().first().rawQuery, QByteArray("include_docs=true"));
    // value(0) on an empty list gives an invalid value instead of a crash, so a missing row ends
    // as a failed comparison.
    const QVariantMap doc = answer.value("rows").toList().value(0).toMap().value("doc").toMap();
    QCOMPARE(doc.value("name").toString(), QString("A"));
}

void tst_VisibleRead::withoutWritesItIsOnePlainRead()
{
    StandIn standIn;
    standIn.enqueue(StandIn::json(200, rows(QByteArray())));
    REQUEST request;
    pointAt(request, standIn);
    // With no writes to wait for, even an answer without rows is final. The key is JSON, so its
    // quotes belong to the value and arrive encoded as %22.
    QVERIFY(VISIBLE_READ::get(request, kView, { { QStringLiteral("key"), QStringLiteral("\"a\"") } }, {})
                .contains("rows"));
    QCOMPARE(standIn.count(), 1);
    QCOMPARE(standIn.log().first().rawQuery, QByteArray("key=%22a%22"));
}

// On a real server the write shows in the first answer: one read, and
// the rows as the caller asked for them.
void tst_VisibleRead::showsOwnWritesOfTheRealServer()
{
    REQUEST request;
    const QVariantMap first = request.put({ { "_id", "a" }, { "name", "A" } });
    QVERIFY(first.value("ok").toBool());
    // The revision of the first write must go along, or the server would refuse the second as a
    // conflict.
    const QVariantMap second
        = request.put({ { "_id", "a" }, { "_rev", first.value("rev") }, { "name", "A2" } });
    QVERIFY(second.value("ok").toBool());
    const QVariantMap gone = request.put({ { "_id", "b" } });
    QVERIFY(request.remove("b", gone.value("rev").toByteArray()).value("ok").toBool());

    // Document a must show at its second revision, and b must be absent at whatever revision.
    const WrittenRevisions written { { "a", second.value("rev").toByteArray(), false },
        { "b", QByteArray(), true } };
    const QVariantMap answer = VISIBLE_READ::get(request, "_all_docs", QueryItems(), written);
    // The answer no longer holds documents, as the last check confirms, so the revision of a is
    // found in the value of its _all_docs row.
    QVERIFY(VISIBLE_READ::shows(answer, written));
    const QVariantList shown = answer.value("rows").toList();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().toMap().value("id").toString(), QString("a"));
    QVERIFY(!shown.first().toMap().contains("doc"));
}

void tst_VisibleRead::pagesGiveEveryRowOnce_data()
{
    // Sorted by key and then by id, the six rows are d1, d4, d5 for a, d3 for b, and d2, d6 for c.
    // Size 2 cuts through the run of a, size 3 ends right at it, 6 is exactly the whole view and 7
    // is more than it holds.
    QTest::addColumn<int>("pageRows");
    // Key "a" has three rows, "c" two: pages end within and at their runs.
    for (int size : { 1, 2, 3, 4, 6, 7 })
        QTest::addRow("%d a page", size) << size;
}

// A view read in pages gives the rows of one read of the whole view, in
// its order, also where the rows of one key span pages.
void tst_VisibleRead::pagesGiveEveryRowOnce()
{
    QFETCH(int, pageRows);
    REQUEST request;
    QVERIFY(
        request
            .put({ { "_id", "_design/t" },
                { "views",
                    QVariantMap { { "k",
                        QVariantMap { { "map", "function (doc) { if (doc.k) emit(doc.k, 1); }" } } } } } })
            .value("ok")
            .toBool());
    // The ids are deliberately not in the order of the keys, so rows in the order of writing or of
    // ids would not match the view's order.
    const QList<QPair<QString, QString>> docs { { "d5", "a" }, { "d1", "a" }, { "d3", "b" }, { "d4", "a" },
        { "d2", "c" }, { "d6", "c" } };
    for (const auto &doc : docs)
        QVERIFY(request.put({ { "_id", doc.first }, { "k", doc.second } }).value("ok").toBool());
    // The one read of the whole view that the pages are held against sees
    // every write: a cluster's copies agree first.
    QVERIFY(TestSupport::waitUntilSettled(m_db));

    const QByteArray view = "_design/t/_view/k";
    const QVariantList whole = request.get(view).value("rows").toList();
    // The reference itself is checked first: if it lacked a row, pages lacking the same row would
    // pass.
    QCOMPARE(whole.size(), docs.size());
    const QVariantMap paged = VISIBLE_READ::getPages(request, view, QueryItems(), {}, pageRows);
    QVERIFY(!paged.contains("error"));
    QCOMPARE(paged.value("rows").toList(), whole);

    // Written documents show in the pages as in one read.
    const WrittenRevisions written { { "d6", QByteArray(), false } };
    // d6 stands in the last row, so with one row a page it is absent from the first five pages;
    // the result must still be the same rows.
    QCOMPARE(
        VISIBLE_READ::getPages(request, view, QueryItems(), written, pageRows).value("rows").toList(), whole);
}

void tst_VisibleRead::aFailedPageKeepsTheRowsBefore()
{
    StandIn standIn;
    // With a page size of 1 this single row fills the page, so a second page has to be asked for,
    // and that one fails.
    standIn.enqueue(StandIn::json(200, rows("{\"id\":\"x\",\"key\":\"a\",\"value\":1}")));
    standIn.enqueue(StandIn::json(500, "{\"error\":\"internal\",\"reason\":\"broken\"}"));
    REQUEST request;
    pointAt(request, standIn);
    const QVariantMap answer = VISIBLE_READ::getPages(request, kView, QueryItems(), {}, 1);
    QCOMPARE(standIn.count(), 2);
    // The answer holds an error and rows together. A caller has to look at the error first,
    // because the rows alone would look like a complete view.
    QCOMPARE(answer.value("error").toString(), QString("internal"));
    const QVariantList shown = answer.value("rows").toList();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().toMap().value("id").toString(), QString("x"));
}

QTEST_MAIN(tst_VisibleRead)
#include "tst_visibleread.moc"
