#include "database/busy.h"
#include "database/msettings.h"
#include "database/request.h"
#include "doctypes/doctypes.h"
#include "listfixture.h"
#include "lists/documentlist_tree_model.h"
#include "standin.h"
#include "storefixture.h"
#include "testsupport.h"
#include "treefixture.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using namespace TreeFixture;

// The tree list's model: projects under "root", read in pages, and what is
// linked under a row, read when the row is expanded.
class tst_DocumentListTreeModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        ListDb::initCaches(this);
        DOCTYPES::registerAll();
    }
    void init()
    {
        TestSupport::resetState();
        // The first read of a view over a thousand projects builds its
        // index; on a loaded machine that outlasts the usual time-out.
        MSettings::instance()->setValue(QStringLiteral("general/db-timeout"), 300);
        m_db.create(QStringLiteral("treemodel"));
    }
    void cleanup()
    {
        // The handler set by the busy test refers to a local list. It is removed here and not in
        // that test, because a failed check returns early and would leave it pointing at a dead
        // variable.
        Busy::setHandler(nullptr);
        m_db.drop();
    }

    void topLevelComesInPagesOf500_data();
    void topLevelComesInPagesOf500();
    void expandingReadsOneLevel_data();
    void expandingReadsOneLevel();
    void rowsCarryTheirDoctypeAndNoRevision();
    void zonesHideRowsAndTheirChildren();
    void documentReadBackWithoutDoctypeIsRefused_data();
    void documentReadBackWithoutDoctypeIsRefused();
    void reloadWaitsForARunningFetch();
    void reloadDuringAReloadIsIgnored();
    void busyIndicatorCoversReloadsAndFetches();
    void addingOneChild();
    void consistentUnderTheModelTester();

private:
    QStringList skipsOfRootPages(const StandIn &standIn) const;

    ListDb m_db;
};

// Collects the skip values of the top-level pages in the order they were asked for. A query of
// another shape gives a single text that equals no expected list, so the failed comparison prints
// the query itself.
QStringList tst_DocumentListTreeModel::skipsOfRootPages(const StandIn &standIn) const
{
    QStringList skips;
    for (const StandIn::Logged &entry : standIn.log()) {
        if (!entry.path.endsWith("/_view/links-from-me"))
            continue;
        const QUrlQuery query(QString::fromUtf8(entry.rawQuery));
        // Decoding in full lets the key be compared with its JSON quotes, as "root" and not as
        // %22root%22.
        const auto items = query.queryItems(QUrl::FullyDecoded);
        // The size is tested first, so the three items can be indexed without running past the
        // end.
        if (items.size() != 3 || items[0].first != QLatin1String("key")
            || items[1].first != QLatin1String("limit") || items[2].first != QLatin1String("skip"))
            return { QStringLiteral("unexpected query ") + QString::fromUtf8(entry.rawQuery) };
        // Requests for the links of other rows have another key and are passed over.
        if (items[0].second == QLatin1String("\"root\"") && items[1].second == QLatin1String("500"))
            skips.append(items[2].second);
    }
    return skips;
}

void tst_DocumentListTreeModel::topLevelComesInPagesOf500_data()
{
    QTest::addColumn<int>("projects");
    QTest::addColumn<QStringList>("skips");
    QTest::newRow("1203 projects") << 1203 << QStringList { "0", "500", "1000" };
    // A full first page leaves open whether more rows follow, so skip 500 has to be asked for as
    // well.
    QTest::newRow("exactly 500 needs an empty second page") << 500 << QStringList { "0", "500" };
    QTest::newRow("none") << 0 << QStringList { "0" };
}

void tst_DocumentListTreeModel::topLevelComesInPagesOf500()
{
    QFETCH(int, projects);
    QFETCH(QStringList, skips);
    QVariantList docs;
    for (int i = 0; i < projects; ++i) {
        // These ids are not padded, which does no harm as rows are looked up by id and never by
        // position.
        const QByteArray id = "proj" + QByteArray::number(i);
        QVariantMap fields;
        fields.insert(QStringLiteral("name"), QStringLiteral("Project %1").arg(i));
        docs.append(doc(id, "project", fields));
        docs.append(link("root", "project", id, "project"));
    }
    // Other doctypes straight under root stay out of the top level.
    docs.append(doc("c1", "company"));
    docs.append(link("root", "project", "c1", "company"));
    m_db.bulk(docs);

    StandIn standIn;
    m_db.routeThrough(standIn);
    DOCUMENTLIST_TREE_model model;
    model.reload();

    QCOMPARE(model.rowCount(), projects);
    QCOMPARE(skipsOfRootPages(standIn), skips);
    // The division rounds up to one read for each hundred begun: 1203 gives 1302 / 100 = 13, 500
    // gives 599 / 100 = 5, and 0 gives 99 / 100 = 0. The company c1 must be sorted out before this
    // step, or it would cost the empty case a read.
    QCOMPARE(countRequests(standIn, QStringLiteral("GET view:projecttree")), (projects + 99) / 100);
    QVERIFY(!find(model, QModelIndex(), "c1").isValid());
    if (projects > 0) {
        const QModelIndex last = find(model, QModelIndex(), "proj1202");
        // Numbering starts at 0, so proj1202 is the last of 1203 projects and must be missing when
        // there are only 500.
        QCOMPARE(last.isValid(), projects == 1203);
        QCOMPARE(find(model, QModelIndex(), "proj0").data().toString(), QStringLiteral("Project 0"));
    }
}

void tst_DocumentListTreeModel::expandingReadsOneLevel_data()
{
    QTest::addColumn<bool>("projectsOnly");
    QTest::addColumn<QStringList>("children");
    QTest::newRow("projects only") << true << QStringList { "p3" };
    QTest::newRow("everything linked") << false << QStringList { "e1", "f1", "n1", "p3", "t1" };
}

// Follows one row through its states: unread with an expander, read with children, or read and
// empty without one. Both kinds of tree run through the same checks, with the expected children
// taken from the data row.
void tst_DocumentListTreeModel::expandingReadsOneLevel()
{
    QFETCH(bool, projectsOnly);
    QFETCH(QStringList, children);
    writeProjectTree(m_db);
    DOCUMENTLIST_TREE_model model;
    model.setProjectsOnly(projectsOnly);
    model.reload();
    QCOMPARE(ids(model, QModelIndex()), (QStringList { "p1", "p2" }));

    // A project shows an expander before it is read; an empty one loses it.
    const QModelIndex p1 = find(model, QModelIndex(), "p1");
    QVERIFY(model.hasChildren(p1));
    QVERIFY(model.canFetchMore(p1));
    model.fetchMore(p1);
    QVERIFY(!model.hasChildren(p1));
    // An empty result counts as read too; otherwise a view would ask for the same row again and
    // again.
    QVERIFY(!model.canFetchMore(p1));

    const QModelIndex p2 = find(model, QModelIndex(), "p2");
    // Column 1 holds the project's number and column 3 its colour; both are there from the reload,
    // before p2 is opened.
    QCOMPARE(model.index(p2.row(), 1).data().toString(), QStringLiteral("B-7"));
    QCOMPARE(model.index(p2.row(), 3).data().toString(), QStringLiteral("#00ff00"));
    model.fetchMore(p2);
    QCOMPARE(ids(model, p2), children);
    QCOMPARE(model.columnCount(p2), 4);

    // Holders keep an expander; leaves never have one and read nothing.
    for (const QByteArray &holder : { QByteArray("p3"), QByteArray("e1"), QByteArray("t1") }) {
        const QModelIndex index = find(model, p2, holder);
        // With projects only, e1 and t1 are not in the tree, and the check is left out for them.
        if (index.isValid())
            QVERIFY2(model.hasChildren(index) && model.canFetchMore(index), holder.constData());
    }
    for (const QByteArray &leaf : { QByteArray("n1"), QByteArray("f1") }) {
        const QModelIndex index = find(model, p2, leaf);
        if (index.isValid())
            QVERIFY2(!model.hasChildren(index) && !model.canFetchMore(index), leaf.constData());
    }
    if (!projectsOnly)
        QCOMPARE(find(model, p2, "e1").data().toString(), QStringLiteral("Eva Malá"));

    // A second fetch of a read row asks nothing.
    StandIn standIn;
    // Routing starts only now, so the log is empty and even a single request from the second fetch
    // would show.
    m_db.routeThrough(standIn);
    model.fetchMore(p2);
    QCOMPARE(standIn.count(), 0);
    const QModelIndex p3 = find(model, p2, "p3");
    model.fetchMore(p3);
    // The child t2 is not a project, so the same row reads as empty when only projects are wanted.
    QCOMPARE(ids(model, p3), projectsOnly ? QStringList() : QStringList { "t2" });
}

void tst_DocumentListTreeModel::rowsCarryTheirDoctypeAndNoRevision()
{
    writeProjectTree(m_db);
    DOCUMENTLIST_TREE_model model;
    model.setProjectsOnly(false);
    model.reload();
    const QModelIndex p2 = find(model, QModelIndex(), "p2");
    model.fetchMore(p2);
    const QModelIndex note = find(model, p2, "n1");

    // A tree mixes doctypes, so the model names no single type for its rows; mimeData() works it
    // out row by row instead.
    QVERIFY(model.mimeType().isEmpty());
    // The question is put to column 2 on purpose: the doctype belongs to the row, whichever cell
    // is asked.
    QCOMPARE(model.rowDoctype(model.index(note.row(), 2, p2)), QByteArray("note"));
    QCOMPARE(model.rowRevision(note), QByteArray());
    QCOMPARE(model.rowText(note), QStringLiteral("Minutes"));
    QVERIFY(!model.rowIcon(note).isNull());
    QVERIFY(model.rowIcon(QModelIndex()).isNull());

    // Copied rows carry their own doctype.
    std::unique_ptr<QMimeData> data(model.mimeData({ note, p2 }));
    // The caller owns the data returned by mimeData(), hence the unique_ptr. One note and one
    // project give two formats, each with only its own ids.
    QCOMPARE(data->formats(), (QStringList { "app-orvi/noteid", "app-orvi/projectid" }));
    QCOMPARE(DOCUMENTLIST_MODEL::readDragIds(data->data("app-orvi/noteid")), QList<QByteArray> { "n1" });

    // Nothing is dragged, dropped or edited in place.
    const Qt::ItemFlags flags = model.flags(note);
    QVERIFY(flags & Qt::ItemIsSelectable);
    QVERIFY(!(flags & (Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled | Qt::ItemIsEditable)));
    QCOMPARE(model.flags(QModelIndex()), Qt::ItemFlags());
}

// One zone in common with the user is enough: s1 has only z2 and stays hidden, while o1 has z1 and
// z2 and is listed.
void tst_DocumentListTreeModel::zonesHideRowsAndTheirChildren()
{
    writeProjectTree(m_db);
    QVariantMap hidden;
    hidden.insert(QStringLiteral("name"), QStringLiteral("Secret"));
    hidden.insert(QStringLiteral("zone"), QVariantList { QStringLiteral("z2") });
    QVariantMap own;
    own.insert(QStringLiteral("name"), QStringLiteral("Own"));
    own.insert(QStringLiteral("zone"), (QVariantList { QStringLiteral("z1"), QStringLiteral("z2") }));
    // o1 gets p3 as a child, so that there is something to hide when its zones change later.
    m_db.bulk(
        { doc("s1", "project", hidden), doc("o1", "project", own), link("root", "project", "s1", "project"),
            link("root", "project", "o1", "project"), link("o1", "project", "p3", "project") });

    DOCUMENTLIST_TREE_model model;
    model.reload();
    QCOMPARE(ids(model, QModelIndex()), (QStringList { "o1", "p1", "p2" }));
    // The cell lists the document's zones in full, including z2, which alone would not have let
    // the row in.
    QCOMPARE(model.index(find(model, QModelIndex(), "o1").row(), 2).data().toList(),
        (QVariantList { QStringLiteral("z1"), QStringLiteral("z2") }));

    // The project's zones change after it was listed: expanding it shows
    // nothing and says nothing.
    QVariantMap changed = own;
    changed.insert(QStringLiteral("zone"), QVariantList { QStringLiteral("z2") });
    m_db.put("o1", "project", changed);
    TestSupport::MessageLog messages;
    const QModelIndex o1 = find(model, QModelIndex(), "o1");
    // fetchMore() reads the project again before its links, so the zones now in the database
    // decide and not those from the reload.
    model.fetchMore(o1);
    QCOMPARE(model.rowCount(o1), 0);
    QVERIFY(!model.hasChildren(o1));
    QCOMPARE(messages.count(), 0);
}

void tst_DocumentListTreeModel::documentReadBackWithoutDoctypeIsRefused_data()
{
    QTest::addColumn<bool>("deleted");
    QTest::newRow("document gone, links left") << true;
    QTest::newRow("server refuses the document") << false;
}

void tst_DocumentListTreeModel::documentReadBackWithoutDoctypeIsRefused()
{
    // An answer without "doctype" has no "zone" either; it must not pass the
    // zone test as an unzoned document would.
    QFETCH(bool, deleted);
    writeProjectTree(m_db);
    StandIn standIn;
    m_db.routeThrough(standIn);
    DOCUMENTLIST_TREE_model model;
    model.setProjectsOnly(false);
    model.reload();
    const QModelIndex p2 = find(model, QModelIndex(), "p2");
    QVERIFY(p2.isValid());

    if (deleted) {
        QScopedPointer<REQUEST> admin(TestSupport::adminRequest(m_db.name));
        // The deletion goes past the model, which still shows p2. CouchDB wants the current
        // revision for it, so that is read first.
        admin->remove("p2", m_db.read("p2").value(QStringLiteral("_rev")).toByteArray());
    } else {
        // Returning true sends the responder's own answer; returning false lets the request go on
        // to the server.
        standIn.setResponder([this](const StandIn::Logged &request, StandIn::Answer *answer) {
            // The comparison is with the whole path, so only the document p2 is refused and the
            // views still answer.
            if (request.path != "/" + m_db.name.toUtf8() + "/p2")
                return false;
            *answer = StandIn::json(403, R"({"error":"forbidden","reason":"not for you"})");
            return true;
        });
    }
    TestSupport::MessageLog messages;
    model.fetchMore(p2);
    QCOMPARE(model.rowCount(p2), 0);
    QVERIFY(!model.hasChildren(p2));
    QVERIFY(!model.canFetchMore(p2));
    // The document is tested before its links are asked for, so a refused one costs no view
    // request.
    QCOMPARE(countRequests(standIn, QStringLiteral("GET view:links-from-me")), 1); // the reload's page only
}

void tst_DocumentListTreeModel::reloadWaitsForARunningFetch()
{
    writeProjectTree(m_db);
    StandIn standIn;
    m_db.routeThrough(standIn);
    DOCUMENTLIST_TREE_model model;
    model.setProjectsOnly(false);
    model.reload();
    // A persistent index follows its row and turns invalid if the model is reset, which makes it
    // the witness that no reload took place during the fetch.
    const QPersistentModelIndex p2 = find(model, QModelIndex(), "p2");

    // A reload asked for while the fetch waits for its links (a window that
    // saved, F5) must not pull the rows away from under it.
    int rowsAfterReload = -1;
    bool busyMeanwhile = false;
    standIn.setResponder([&](const StandIn::Logged &request, StandIn::Answer *) {
        // The first reload asks with the key "root" and does not match. The value -1 means not yet
        // run and lets the block run once.
        if (request.path.endsWith("/links-from-me") && request.rawQuery.contains("p2")
            && rowsAfterReload < 0) {
            busyMeanwhile = model.isBusy();
            // This call comes from inside fetchMore(), while the model is waiting for the children
            // of p2. It has to return with p1 and p2 still in place, hence the count of 2.
            model.reload();
            rowsAfterReload = model.rowCount();
        }
        return false;
    });
    model.fetchMore(p2);
    QVERIFY(busyMeanwhile);
    QCOMPARE(rowsAfterReload, 2);
    QVERIFY(p2.isValid());
    QCOMPARE(ids(model, p2), (QStringList { "e1", "f1", "n1", "p3", "t1" }));
    QVERIFY(!model.isBusy());

    // Once the fetch has ended, a reload works again.
    model.reload();
    QCOMPARE(ids(model, QModelIndex()), (QStringList { "p1", "p2" }));
    // A reload also forgets which rows were read, so p2 can be opened afresh.
    QVERIFY(model.canFetchMore(find(model, QModelIndex(), "p2")));
}

void tst_DocumentListTreeModel::reloadDuringAReloadIsIgnored()
{
    writeProjectTree(m_db);
    StandIn standIn;
    m_db.routeThrough(standIn);
    DOCUMENTLIST_TREE_model model;
    bool asked = false;
    standIn.setResponder([&](const StandIn::Logged &request, StandIn::Answer *) {
        if (request.path.endsWith("/links-from-me") && !asked) {
            // Set before the nested call, so that a second request, if one came, could not start
            // another reload without end.
            asked = true;
            model.reload();
        }
        return false;
    });
    model.reload();
    QVERIFY(asked);
    // One page request in all shows that the inner call sent nothing of its own.
    QCOMPARE(countRequests(standIn, QStringLiteral("GET view:links-from-me")), 1);
    QCOMPARE(ids(model, QModelIndex()), (QStringList { "p1", "p2" }));
}

void tst_DocumentListTreeModel::busyIndicatorCoversReloadsAndFetches()
{
    writeProjectTree(m_db);
    QList<bool> indicator;
    Busy::setHandler([&](bool on) { indicator.append(on); });
    DOCUMENTLIST_TREE_model model;
    QSignalSpy refresh(&model, &DOCUMENTLIST_TREE_model::refreshEnabled);

    model.reload();
    // A reload makes several requests but switches the indicator on and off just once.
    QCOMPARE(indicator, (QList<bool> { true, false }));
    // refreshEnabled goes out with false at the start and true at the end of each run.
    QCOMPARE(refresh.count(), 2);
    QCOMPARE(refresh.at(0).at(0).toBool(), false);
    QCOMPARE(refresh.at(1).at(0).toBool(), true);

    indicator.clear();
    model.fetchMore(find(model, QModelIndex(), "p2"));
    QCOMPARE(indicator, (QList<bool> { true, false }));
    // The spy is not cleared as the indicator list is, so the fetch adds its two signals to the
    // two of the reload.
    QCOMPARE(refresh.count(), 4);
    QCOMPARE(refresh.last().at(0).toBool(), true);
    QVERIFY(!model.isBusy());
}

void tst_DocumentListTreeModel::addingOneChild()
{
    writeProjectTree(m_db);
    QVariantMap hidden = named(QStringLiteral("Secret"));
    hidden.insert(QStringLiteral("zone"), QVariantList { QStringLiteral("z2") });
    // Neither task is linked to p2, so a fetch will not bring them; only addChild() can.
    m_db.bulk({ doc("s1", "task", hidden), doc("t9", "task", named(QStringLiteral("Extra"))) });
    DOCUMENTLIST_TREE_model model;
    model.setProjectsOnly(false);
    model.reload();
    const QModelIndex p2 = find(model, QModelIndex(), "p2");

    // Not read yet: the child comes with the fetch anyway.
    model.addChild(p2, "t9");
    // Nothing is added under an unread row, which also stays open for its first fetch.
    QCOMPARE(model.rowCount(p2), 0);

    model.fetchMore(p2);
    const int before = model.rowCount(p2);
    model.addChild(p2, "t9");
    model.addChild(p2, "t9");
    model.addChild(p2, "n1");
    model.addChild(p2, "s1");
    model.addChild(p2, "nothing");
    // Only the first of the five calls adds a row. The second repeats t9, n1 is there already, s1
    // is in a zone the user lacks and "nothing" has no document, so five children become six.
    QCOMPARE(model.rowCount(p2), before + 1);
    // A new child goes to the end, so its row number equals the old count.
    const QModelIndex added = model.index(before, 0, p2);
    QCOMPARE(added.data(Qt::UserRole).toByteArray(), QByteArray("t9"));
    QCOMPARE(added.data().toString(), QStringLiteral("Extra "));
    QCOMPARE(model.rowDoctype(added), QByteArray("task"));
    // The added task may hold children itself, so it starts out as unread.
    QVERIFY(model.canFetchMore(added));
}

void tst_DocumentListTreeModel::consistentUnderTheModelTester()
{
    // The tester walks and fetches every row as rows arrive, so fetches run
    // inside the reload and inside each other.
    writeProjectTree(m_db);
    DOCUMENTLIST_TREE_model model;
    model.setProjectsOnly(false);
    // The tester is attached before the reload, so it follows the rows from the very first
    // insertion.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.reload();
    const QModelIndex p2 = find(model, QModelIndex(), "p2");
    // The test never fetches p2 itself; its children are there because the tester asked for them.
    QCOMPARE(ids(model, p2), (QStringList { "e1", "f1", "n1", "p3", "t1" }));
    QCOMPARE(ids(model, find(model, p2, "p3")), QStringList { "t2" });
    QVERIFY(!model.isBusy());
    // The second reload also runs under the tester and must neither double the rows nor leave old
    // ones behind.
    model.reload();
    QCOMPARE(ids(model, QModelIndex()), (QStringList { "p1", "p2" }));
}

QTEST_MAIN(tst_DocumentListTreeModel)
#include "tst_documentlist_tree_model.moc"
