/*
 * Fills a small database with documents and link documents, reads it into PROJECTTREE_model and
 * compares the rows, cells and signals that come out. Rows and results arrive in two steps: a
 * reload puts up the level, and the background reader then fills, or takes away, rows. Tests
 * therefore wait through TreeTest before they look at cells, or skip the wait on purpose to see
 * the state in between. Where the requests themselves matter, a StandIn is put in the way before
 * the model reads, and its log is examined afterwards.
 */
#include "database/msettings.h"
#include "database/request.h"
#include "listfixture.h"
#include "projecttree/projecttree_model.h"
#include "standin.h"
#include "testsupport.h"
#include "treetestsupport.h"

#include <QAbstractItemModelTester>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

// Reading the tree: levels from the links, rows from the view, cells from
// the reader's results.
class tst_ProjectTreeModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TreeTest::initTestCase(this); }
    // Qt Test runs this before each data row as well as before each plain test, so two rows of one
    // test do not share a database.
    void init()
    {
        TestSupport::resetState();
        // The first read of a view over hundreds of links builds its index;
        // on a loaded machine that outlasts the usual time-out.
        MSettings::instance()->setValue(QStringLiteral("general/db-timeout"), 300);
        m_db.create(QStringLiteral("ptmodel"));
    }
    void cleanup() { m_db.drop(); }

    void readsLinksInPages_data();
    void readsLinksInPages();
    void asksTheViewForAHundredIdsAtATime();
    void aLevelHoldsOneRowPerListedDocument();
    void expanderFollowsTheChildProbe();
    void resultsFillTheCells_data();
    void resultsFillTheCells();
    void paperclipOnlyForDocumentsWithAttachments();
    void refusedDocumentsAreNeverInserted();
    void rootThatIsNoProjectFallsBackToRoot();
    void reloadDuringAReloadDoesNothing();
    void expandedLevelsGetTheirResults();
    void readingEndsAfterTheLastResult();

private:
    void writeNotesUnderRoot(int count);
    // The key is compared as JSON text, so a caller passes the quotes too: "\"root\"", not "root".
    QList<QUrlQuery> linkQueries(const StandIn &standIn, const QString &key) const;

    ListDb m_db;
};

// Gathers the notes and their links in one list and writes them with a single bulk call, as
// callers ask for up to 501 notes. With a count of 2 the list holds n0000, ln0000, n0001, ln0001.
// Each note gets exactly one link, so the top level should have as many rows as the count.
void tst_ProjectTreeModel::writeNotesUnderRoot(int count)
{
    QVariantList docs;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("n%1").arg(i, 4, 10, QLatin1Char('0'));
        docs.append(QVariantMap { { "_id", id }, { "doctype", "note" }, { "name", id } });
        docs.append(QVariantMap { { "_id", "l" + id }, { "doctype", "link" }, { "id1", "root" },
            { "doctype1", "project" }, { "id2", id }, { "doctype2", "note" } });
    }
    m_db.bulk(docs);
}

// Narrows the logged reads of the link view to those for one parent. Requests that carry a "keys"
// list instead of a single "key" yield an empty value here and drop out, so child probes are not
// mistaken for pages.
QList<QUrlQuery> tst_ProjectTreeModel::linkQueries(const StandIn &standIn, const QString &key) const
{
    QList<QUrlQuery> result;
    for (const StandIn::Logged &entry : ListTest::viewRequests(standIn, QStringLiteral("links-from-me"))) {
        const QUrlQuery query(QString::fromLatin1(entry.rawQuery));
        // The quotes of the JSON key may stand as %22 in the raw query; without full decoding the
        // comparison could miss them.
        if (query.queryItemValue("key", QUrl::FullyDecoded) == key)
            result.append(query);
    }
    return result;
}

void tst_ProjectTreeModel::readsLinksInPages_data()
{
    QTest::addColumn<int>("links");
    // The expected "skip" values in the order of the requests, which gives the number of pages as
    // well.
    QTest::addColumn<QStringList>("skips");
    QTest::newRow("one short page") << 3 << QStringList { "0" };
    // A full page does not tell whether more links follow, so a second read at 500 is expected,
    // although it finds nothing. Three links fill no page and end the reading at once.
    QTest::newRow("exactly one full page") << 500 << QStringList { "0", "500" };
    // The second page brings the one link left over; a reader that stopped after the first would
    // show 500 rows.
    QTest::newRow("one more than a page") << 501 << QStringList { "0", "500" };
}

void tst_ProjectTreeModel::readsLinksInPages()
{
    QFETCH(int, links);
    QFETCH(QStringList, skips);
    writeNotesUnderRoot(links);
    StandIn standIn;
    // Must come before the reload, or the first page would be missing from the log.
    m_db.routeThrough(standIn);

    PROJECTTREE_model model;
    QVERIFY(TreeTest::reload(&model));

    QStringList seen;
    for (const QUrlQuery &query : linkQueries(standIn, QStringLiteral("\"root\""))) {
        QCOMPARE(query.queryItemValue("limit"), QStringLiteral("500"));
        seen.append(query.queryItemValue("skip"));
    }
    // Comparing whole lists catches a page asked for twice, left out or out of order, which the
    // row count alone might hide.
    QCOMPARE(seen, skips);
    QCOMPARE(model.rowCount(), links);
}

// 250 notes need three requests: two with 100 ids and one with the remaining 50.
void tst_ProjectTreeModel::asksTheViewForAHundredIdsAtATime()
{
    writeNotesUnderRoot(250);
    StandIn standIn;
    m_db.routeThrough(standIn);
    PROJECTTREE_model model;
    QVERIFY(TreeTest::reload(&model));

    QList<int> counts;
    for (const StandIn::Logged &entry : ListTest::viewRequests(standIn, QStringLiteral("projecttree")))
        counts.append(ListTest::keyCount(entry));
    // The order in which the batches are logged is left open, so the sizes are sorted: 100, 100,
    // 50 becomes 50, 100, 100.
    std::sort(counts.begin(), counts.end());
    QCOMPARE(counts, (QList<int> { 50, 100, 100 }));
    QCOMPARE(model.rowCount(), 250);
}

// Seven links lead to two rows. The second link to "n" adds no second row, the links to a zone, a
// user and a column add none, and "gone" has a link but no document.
void tst_ProjectTreeModel::aLevelHoldsOneRowPerListedDocument()
{
    m_db.put("p", "project", { { "name", "Alpha" } });
    m_db.put("n", "note", { { "name", "Note" } });
    m_db.put("c1", "column", { { "name", "Column" } });
    TreeTest::link(m_db, "root", "project", "p", "project");
    TreeTest::link(m_db, "root", "project", "n", "note");
    // Written with an id of its own, so that two separate link documents join the same two ends.
    m_db.link("second", "root", "project", "n", "note");
    TreeTest::link(m_db, "root", "project", "z1", "zone");
    TreeTest::link(m_db, "root", "project", "u1", "user");
    TreeTest::link(m_db, "root", "project", "c1", "column");
    TreeTest::link(m_db, "root", "project", "gone", "note");

    PROJECTTREE_model model;
    // Attached before the reload, so that the tester checks the model's consistency at every
    // insertion and removal and not just at the end.
    QAbstractItemModelTester tester(&model);
    QVERIFY(TreeTest::reload(&model));
    QCOMPARE(TreeTest::ids(model), (QStringList { "n", "p" }));
    QCOMPARE(model.columnCount(), 11);
}

// Follows hasChildren() and canFetchMore() through three stages: before the results, when the
// doctype alone decides; after the child probe, when the links do; and after a fetch.
void tst_ProjectTreeModel::expanderFollowsTheChildProbe()
{
    m_db.put("empty", "project", { { "name", "Empty" } });
    m_db.put("full", "project", { { "name", "Full" } });
    m_db.put("n", "note", { { "name", "Note" } });
    TreeTest::link(m_db, "root", "project", "empty", "project");
    TreeTest::link(m_db, "root", "project", "full", "project");
    TreeTest::link(m_db, "root", "project", "n", "note");
    TreeTest::link(m_db, "full", "project", "n", "note");

    PROJECTTREE_model model;
    QAbstractItemModelTester tester(&model);
    // Reloads without waiting, because the next checks need the rows as they stand before any
    // result is in.
    model.reload();
    // Before the results: a project shows an expander, a note never.
    QVERIFY(model.hasChildren(TreeTest::find(model, "empty")));
    QVERIFY(!model.hasChildren(TreeTest::find(model, "n")));
    QVERIFY(TreeTest::settle(&model));

    // Looked up again, since an index taken before the wait need not be valid once rows have
    // changed.
    const QModelIndex empty = TreeTest::find(model, "empty");
    QVERIFY(!model.hasChildren(empty));
    QVERIFY(!model.canFetchMore(empty));
    // The probe alone shows that the project is empty. Its level was not fetched, and the role
    // must not claim that it was.
    QVERIFY(!empty.data(PROJECTTREE_model::FetchedRole).toBool());
    const QModelIndex full = TreeTest::find(model, "full");
    QVERIFY(model.canFetchMore(full));
    QVERIFY(TreeTest::fetch(&model, full));
    QCOMPARE(TreeTest::ids(model, TreeTest::find(model, "full")), QStringList { "n" });
    QVERIFY(!model.canFetchMore(TreeTest::find(model, "n")));
}

void tst_ProjectTreeModel::resultsFillTheCells_data()
{
    QTest::addColumn<QByteArray>("id");
    // Columns go by number: 0 holds the name, 2 the id number, 4 the status, 5 the date, 6 the
    // mails and 8 the price.
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::newRow("person name from the registry") << QByteArray("e") << 0 << "Eva Smith";
    QTest::newRow("person mails one per line")
        << QByteArray("e") << 6 << "eva@example.org\nsmith@example.org";
    QTest::newRow("task status as its display text") << QByteArray("t") << 4 << "Started";
    // Just the day of "enddate" is shown: 2025-03-04T10:00:00 becomes 2025-03-04. The event
    // further down has no end and takes its day from "datetime".
    QTest::newRow("task date from its end") << QByteArray("t") << 5 << "2025-03-04";
    QTest::newRow("project id number from the view") << QByteArray("p") << 2 << "P-7";
    QTest::newRow("project price") << QByteArray("p") << 8 << "12.5";
    QTest::newRow("event date from its time") << QByteArray("v") << 5 << "2024-01-02";
}

// All four documents are written for every data row, and each row then looks at a single cell, so
// a value that strays to a neighbour's row would show up.
void tst_ProjectTreeModel::resultsFillTheCells()
{
    QFETCH(QByteArray, id);
    QFETCH(int, column);
    QFETCH(QString, text);
    m_db.put("e", "person",
        { { "firstname", "Eva" }, { "surname", "Smith" },
            { "email",
                QVariantList { QVariantMap { { "email", "eva@example.org" } },
                    QVariantMap { { "email", "smith@example.org" } } } } });
    m_db.put(
        "t", "task", { { "name", "Task" }, { "status", "started" }, { "enddate", "2025-03-04T10:00:00" } });
    m_db.put("p", "project", { { "name", "Alpha" }, { "idnumber", "P-7" }, { "price", 12.5 } });
    m_db.put("v", "event", { { "name", "Meeting" }, { "datetime", "2024-01-02T08:30:00" } });
    // The doctype is read back from the stored document, so the link's "doctype2" cannot differ
    // from it.
    for (const char *child : { "e", "t", "p", "v" })
        TreeTest::link(m_db, "root", "project", child, m_db.read(child).value("doctype").toByteArray());

    PROJECTTREE_model model;
    QVERIFY(TreeTest::reload(&model));
    const QModelIndex row = TreeTest::find(model, id);
    QVERIFY(row.isValid());
    QCOMPARE(row.sibling(row.row(), column).data(Qt::DisplayRole).toString(), text);
}

// Every editor stores "_attachments", empty when nothing is attached; some
// servers keep the empty object.
void tst_ProjectTreeModel::paperclipOnlyForDocumentsWithAttachments()
{
    m_db.put("plain", "note", { { "name", "Plain" } });
    m_db.put("empty", "note", { { "name", "Empty" }, { "_attachments", QVariantMap() } });
    m_db.put("clip", "note",
        { { "name", "Clip" },
            { "_attachments",
                QVariantMap { { "a.txt",
                    QVariantMap { { "content_type", "text/plain" }, { "data", "aGVsbG8=" } } } } } });
    for (const char *child : { "plain", "empty", "clip" })
        TreeTest::link(m_db, "root", "project", child, "note");

    PROJECTTREE_model model;
    QVERIFY(TreeTest::reload(&model));
    // Yields false for a missing row as well as for a row without the icon.
    const auto clipped = [&model](const char *id) {
        const QModelIndex row = TreeTest::find(model, id);
        return row.isValid() && row.sibling(row.row(), 1).data(Qt::DecorationRole).isValid();
    };
    // Needed because clipped() is also false for a row that is not there: the check below would
    // pass if "empty" had been dropped from the tree.
    QVERIFY(TreeTest::find(model, "empty").isValid());
    QVERIFY(!clipped("plain"));
    QVERIFY(!clipped("empty"));
    QVERIFY(clipped("clip"));
}

// Watches the model's signals during the whole reload, because a row that was inserted and taken
// out again would leave no trace in the final list of ids.
void tst_ProjectTreeModel::refusedDocumentsAreNeverInserted()
{
    m_db.put("open", "note", { { "name", "Open" }, { "zone", QStringList { "z1" } } });
    m_db.put("closed", "note", { { "name", "Secret" }, { "zone", QStringList { "z2" } } });
    TreeTest::link(m_db, "root", "project", "open", "note");
    TreeTest::link(m_db, "root", "project", "closed", "note");

    PROJECTTREE_model model;
    QStringList shown;
    auto collect = [&](const QModelIndex &parent, int first, int last) {
        for (int r = first; r <= last; ++r)
            shown.append(model.index(r, 0, parent).data(Qt::DisplayRole).toString());
    };
    connect(&model, &QAbstractItemModel::rowsInserted, this, collect);
    // A row may be inserted first and get its name later, so changed rows are collected as well as
    // new ones.
    connect(
        &model, &QAbstractItemModel::dataChanged, this, [&](const QModelIndex &from, const QModelIndex &to) {
            collect(from.parent(), from.row(), to.row());
        });
    QVERIFY(TreeTest::reload(&model));
    QVERIFY(shown.contains("Open"));
    QVERIFY(!shown.contains("Secret"));
    QCOMPARE(TreeTest::ids(model), QStringList { "open" });
}

// Asks for a task as the root. The model still reports the task and its name through
// projectChanged, but announces "root" as the root id and shows the level below that.
void tst_ProjectTreeModel::rootThatIsNoProjectFallsBackToRoot()
{
    m_db.put("t", "task", { { "name", "Lonely task" } });
    m_db.put("p", "project", { { "name", "Top" } });
    TreeTest::link(m_db, "root", "project", "p", "project");

    PROJECTTREE_model model;
    QSignalSpy project(&model, &PROJECTTREE_model::projectChanged);
    QSignalSpy root(&model, &PROJECTTREE_model::rootIdChanged);
    QVERIFY(TreeTest::reload(&model, "t"));
    QCOMPARE(project.count(), 1);
    QCOMPARE(project.at(0).at(0).toByteArray(), QByteArray("t"));
    QCOMPARE(project.at(0).at(1).toString(), QStringLiteral("Lonely task"));
    QCOMPARE(root.count(), 1);
    QCOMPARE(root.at(0).at(0).toByteArray(), QByteArray("root"));
    QCOMPARE(TreeTest::ids(model), QStringList { "p" });
}

// Calls reload() for another project from inside the projectChanged handler. Had the inner call
// any effect, one of the signals would be counted twice or the root id would be "p".
void tst_ProjectTreeModel::reloadDuringAReloadDoesNothing()
{
    m_db.put("p", "project", { { "name", "Top" } });
    TreeTest::link(m_db, "root", "project", "p", "project");
    PROJECTTREE_model model;
    QSignalSpy project(&model, &PROJECTTREE_model::projectChanged);
    QSignalSpy root(&model, &PROJECTTREE_model::rootIdChanged);
    bool nested = false;
    connect(&model, &PROJECTTREE_model::projectChanged, this, [&] {
        // Limits the test to one inner call; if that call did emit projectChanged, the handler
        // would otherwise call itself without end.
        if (nested)
            return;
        nested = true;
        model.reload(QByteArray("p"));
    });
    QVERIFY(TreeTest::reload(&model));
    QCOMPARE(project.count(), 1);
    QCOMPARE(root.count(), 1);
    QCOMPARE(model.rootId(), QByteArray("root"));
}

void tst_ProjectTreeModel::expandedLevelsGetTheirResults()
{
    m_db.put("p", "project", { { "name", "Top" } });
    m_db.put("q", "project", { { "name", "Bare" } });
    m_db.put("t", "task", { { "name", "Job" }, { "status", "started" } });
    TreeTest::link(m_db, "root", "project", "p", "project");
    TreeTest::link(m_db, "root", "project", "q", "project");
    TreeTest::link(m_db, "p", "project", "t", "task");
    PROJECTTREE_model model;
    QAbstractItemModelTester tester(&model);
    // Expanded before the top level's results: the project still shows an
    // expander and fills its level.
    model.reload();
    QVERIFY(TreeTest::fetch(&model, TreeTest::find(model, "p")));
    // The task is searched for below "p", as find() without a parent looks at the top level.
    const QModelIndex task = TreeTest::find(model, "t", TreeTest::find(model, "p"));
    QCOMPARE(task.sibling(task.row(), 4).data().toString(), QStringLiteral("Started"));
    QCOMPARE(model.columnCount(TreeTest::find(model, "p")), 11);

    // A project whose links are gone by the time it is expanded stays,
    // fetched and without children.
    const QModelIndex bare = TreeTest::find(model, "q");
    QVERIFY(TreeTest::fetch(&model, bare));
    QVERIFY(TreeTest::find(model, "q").isValid());
    // Asks for the row anew instead of using "bare", which was taken before the fetch changed the
    // model.
    QVERIFY(!model.hasChildren(TreeTest::find(model, "q")));
}

// The reader's passes end while their results still wait to be filled in:
// the reading is over only once the last of them is in, and every row of
// every level then shows its cells.
void tst_ProjectTreeModel::readingEndsAfterTheLastResult()
{
    const int batch = PROJECTTREE_model_reader::batchSize;
    // With 3 rows to a batch the 120 tasks need at least 40 batches, which leaves plenty of
    // results waiting when a pass ends.
    PROJECTTREE_model_reader::batchSize = 3;
    // The batch size is static and would carry over to later tests. A failed QVERIFY or QCOMPARE
    // returns from the function at once, so the old value is put back by a guard and not by a last
    // line.
    const auto restore = qScopeGuard([batch] { PROJECTTREE_model_reader::batchSize = batch; });
    // Three projects of 40 tasks: the children come in two groups, each a
    // pass of its own.
    const QStringList projects { "pa", "pb", "pc" };
    QVariantList docs;
    auto link
        = [&docs](const QString &id1, const QString &doctype1, const QString &id2, const QString &doctype2) {
              docs.append(QVariantMap { { "_id", "l-" + id1 + "-" + id2 }, { "doctype", "link" },
                  { "id1", id1 }, { "doctype1", doctype1 }, { "id2", id2 }, { "doctype2", doctype2 } });
          };
    for (const QString &project : projects) {
        docs.append(QVariantMap { { "_id", project }, { "doctype", "project" }, { "name", project } });
        link("root", "project", project, "project");
        for (int k = 0; k < 40; ++k) {
            // Gives ids from "pa-00" to "pc-39", each unique over the three projects.
            const QString task = QStringLiteral("%1-%2").arg(project).arg(k, 2, 10, QLatin1Char('0'));
            docs.append(QVariantMap {
                { "_id", task }, { "doctype", "task" }, { "name", task }, { "status", "started" } });
            link(project, "project", task, "task");
        }
    }
    m_db.bulk(docs);

    PROJECTTREE_model model;
    QVERIFY(TreeTest::reload(&model));
    QList<QPersistentModelIndex> parents;
    QModelIndexList rows;
    for (const QString &project : projects) {
        rows.append(TreeTest::find(model, project.toUtf8()));
        // Persistent, because the handler below uses these parents while rows are being inserted
        // and filled.
        parents.append(QPersistentModelIndex(rows.last()));
    }
    int endings = 0;
    int shown = 0;
    QStringList unfilled;
    // Connected before the fetch, so that no ending is missed. Each ending counts afresh, so after
    // the wait the two results describe the last one: an earlier ending may rightly come before
    // the second group is there.
    connect(&model, &PROJECTTREE_model::readingFinished, this, [&] {
        ++endings;
        shown = 0;
        unfilled.clear();
        for (const QPersistentModelIndex &parent : qAsConst(parents)) {
            for (int r = 0; r < model.rowCount(parent); ++r, ++shown) {
                if (model.index(r, 4, parent).data().toString() != QLatin1String("Started"))
                    unfilled.append(model.index(r, 0, parent).data(PROJECTTREE_model::IdRole).toString());
            }
        }
    });
    model.fetchMany(rows);
    // One ending is not enough, as another pass may already be under way; the model must also have
    // stopped reading.
    QTRY_VERIFY_WITH_TIMEOUT(endings > 0 && !model.isReading(), 60000);
    // 3 projects with 40 tasks each. Without this count an empty tree would pass, since it has no
    // unfilled rows either.
    QCOMPARE(shown, 120);
    QCOMPARE(unfilled, QStringList());
}

QTEST_MAIN(tst_ProjectTreeModel)
#include "tst_projecttree_model.moc"
