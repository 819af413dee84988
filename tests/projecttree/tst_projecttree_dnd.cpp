/*
 * Checks dragging and dropping at the level of the tree model: what mimeData() puts into a drag,
 * and what dropMimeData() changes in the database and in the rows. A payload has one format per
 * doctype, and each entry is a JSON array of document id, parent id and the parent's doctype. The
 * drop action decides the outcome: a move replaces the parent, a link places the document under
 * the target, and a copy creates a new document there. The tests write documents, reload the
 * model, expand the rows they need, drop, and then compare links and rows. Rows are mostly looked
 * up anew after a step that may have changed the tree.
 */
#include "database/clock.h"
#include "database/json.h"
#include "database/request.h"
#include "listfixture.h"
#include "projecttree/projecttree_model.h"
#include "projecttree/projecttree_progressbar.h"
#include "standin.h"
#include "testsupport.h"
#include "treetestsupport.h"

#include <QApplication>
#include <QDataStream>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// Rows dragged out of the tree and documents dropped onto it.
class tst_ProjectTreeDnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TreeTest::initTestCase(this); }
    void init()
    {
        TestSupport::resetState();
        m_db.create(QStringLiteral("ptdnd"));
    }
    void cleanup()
    {
        // One test sets the clock to a fixed time, which would otherwise stay in force for the
        // tests after it.
        Clock::reset();
        m_db.drop();
    }

    void dragPayloadNamesEachRowAndItsParent();
    void moveReplacesTheParent();
    void moveOntoAnEmptyProjectShowsUnderIt();
    void linkOnARowThatCannotHoldGoesHigherUp();
    void linkRefusedByTheDatabaseIsToldAndNotShown();
    void createNewDocumentShowsTheCopy();
    void cancelStopsBetweenEntries();
    void unusableEntriesAreSkippedAndReloaded_data();
    void unusableEntriesAreSkippedAndReloaded();

private:
    static QList<QVariantList> entries(const QMimeData &data, const QString &format);
    static QMimeData *payload(const QString &format, const QList<QByteArray> &items);
    QModelIndex fetched(PROJECTTREE_model &model, const QByteArray &id);

    ListDb m_db;
};

// Unpacks a payload into one list per entry. Each entry was streamed as a byte array with its own
// length, so no separator is needed. A format that is not there gives no data and thus an empty
// list.
QList<QVariantList> tst_ProjectTreeDnd::entries(const QMimeData &data, const QString &format)
{
    QList<QVariantList> result;
    QDataStream stream(data.data(format));
    while (!stream.atEnd()) {
        QByteArray item;
        stream >> item;
        result.append(Json::parse(item).toList());
    }
    return result;
}

// The counterpart of entries(), for drags that do not start in the tree. The items are written as
// they are, so a test can also pass text that is not JSON. The caller owns the result.
QMimeData *tst_ProjectTreeDnd::payload(const QString &format, const QList<QByteArray> &items)
{
    QByteArray body;
    QDataStream stream(&body, QIODevice::WriteOnly);
    for (const QByteArray &item : items)
        stream << item;
    auto *data = new QMimeData;
    data->setData(format, body);
    return data;
}

// Expands a top row and returns its index. The row is looked up again after the fetch, because an
// index taken earlier need not hold once results have come in.
QModelIndex tst_ProjectTreeDnd::fetched(PROJECTTREE_model &model, const QByteArray &id)
{
    const QModelIndex row = TreeTest::find(model, id);
    TreeTest::fetch(&model, row);
    return TreeTest::find(model, id);
}

void tst_ProjectTreeDnd::dragPayloadNamesEachRowAndItsParent()
{
    m_db.put("P", "project", { { "name", "Plan" } });
    m_db.put("A", "note", { { "name", "First" } });
    m_db.put("B", "note", { { "name", "Second" } });
    TreeTest::link(m_db, "root", "project", "P", "project");
    TreeTest::link(m_db, "P", "project", "A", "note");
    TreeTest::link(m_db, "P", "project", "B", "note");
    PROJECTTREE_model model;
    QVERIFY(TreeTest::reload(&model));
    const QModelIndex p = fetched(model, "P");
    const QModelIndex a = TreeTest::find(model, "A", p);
    const QModelIndex b = TreeTest::find(model, "B", p);

    // Every cell of the rows is selected: each row counts once.
    const QModelIndexList indexes { p, p.sibling(p.row(), 4), a, a.sibling(a.row(), 2), b };
    // Five indexes go in, but they belong to three rows: P twice, A twice and B once.
    QScopedPointer<QMimeData> data(model.mimeData(indexes));
    QCOMPARE(data->formats(), (QStringList { "app-orvi/noteid", "app-orvi/projectid" }));
    // The entries come in the reverse of the selection: A was given before B, yet B stands first.
    // Both name P as the parent.
    QCOMPARE(entries(*data, "app-orvi/noteid"),
        (QList<QVariantList> { { "B", "P", "project" }, { "A", "P", "project" } }));
    // A top row names the model's root as its parent, although the root has no row of its own.
    QCOMPARE(entries(*data, "app-orvi/projectid"), (QList<QVariantList> { { "P", "root", "project" } }));
}

void tst_ProjectTreeDnd::moveReplacesTheParent()
{
    m_db.put("X", "project", { { "name", "From" } });
    m_db.put("Y", "project", { { "name", "To" } });
    m_db.put("D", "note", { { "name", "Moved" } });
    TreeTest::link(m_db, "root", "project", "X", "project");
    TreeTest::link(m_db, "root", "project", "Y", "project");
    TreeTest::link(m_db, "X", "project", "D", "note");
    PROJECTTREE_model model;
    QVERIFY(TreeTest::reload(&model));
    // D has an index only once X has been expanded. Y is expanded too, so that the moved row is
    // expected under it at once.
    fetched(model, "X");
    const QModelIndex y = fetched(model, "Y");
    const QModelIndex d = TreeTest::find(model, "D", TreeTest::find(model, "X"));
    // The payload comes from the model itself, so that the entry names X, the parent which the
    // move has to replace.
    QScopedPointer<QMimeData> data(model.mimeData({ d }));

    // Row and column -1 mean that the drop falls on the target itself and not between its
    // children.
    QVERIFY(model.dropMimeData(data.data(), Qt::MoveAction, -1, -1, y));
    QCOMPARE(m_db.parentsOf("D"), QStringList { "Y" });
    const QModelIndex moved = TreeTest::find(model, "D", TreeTest::find(model, "Y"));
    QVERIFY(moved.isValid());
    QCOMPARE(moved.data().toString(), QStringLiteral("Moved"));
}

// The reader has found no children under the target, which was never
// expanded: it gets its expander, and expanding it shows the moved row.
void tst_ProjectTreeDnd::moveOntoAnEmptyProjectShowsUnderIt()
{
    m_db.put("X", "project", { { "name", "From" } });
    m_db.put("Y", "project", { { "name", "Empty" } });
    m_db.put("D", "note", { { "name", "Moved" } });
    TreeTest::link(m_db, "root", "project", "X", "project");
    TreeTest::link(m_db, "root", "project", "Y", "project");
    TreeTest::link(m_db, "X", "project", "D", "note");
    PROJECTTREE_model model;
    QVERIFY(TreeTest::reload(&model));
    QVERIFY(!model.hasChildren(TreeTest::find(model, "Y")));
    // Only X is expanded here. Y stays as the reader left it, which is the state this test is
    // about.
    const QModelIndex d = TreeTest::find(model, "D", fetched(model, "X"));
    QScopedPointer<QMimeData> data(model.mimeData({ d }));

    QVERIFY(model.dropMimeData(data.data(), Qt::MoveAction, -1, -1, TreeTest::find(model, "Y")));
    QCOMPARE(m_db.parentsOf("D"), QStringList { "Y" });
    QVERIFY(model.hasChildren(TreeTest::find(model, "Y")));
    // The drop has already changed the database, but the moved row is looked for only after this
    // fetch.
    QVERIFY(TreeTest::fetch(&model, TreeTest::find(model, "Y")));
    QCOMPARE(TreeTest::ids(model, TreeTest::find(model, "Y")), QStringList { "D" });
    QCOMPARE(
        TreeTest::find(model, "D", TreeTest::find(model, "Y")).data().toString(), QStringLiteral("Moved"));
}

// A task cannot hold a person, so a drop on K places the person under K's parent T. K has been
// expanded beforehand, so its row count of 0 afterwards shows that no row was added there by
// mistake.
void tst_ProjectTreeDnd::linkOnARowThatCannotHoldGoesHigherUp()
{
    m_db.put("T", "project", { { "name", "Top" } });
    m_db.put("K", "task", { { "name", "Task" } });
    m_db.putPerson("E", "Eva", "Smith");
    TreeTest::link(m_db, "root", "project", "T", "project");
    TreeTest::link(m_db, "T", "project", "K", "task");
    PROJECTTREE_model model;
    QVERIFY(TreeTest::reload(&model));
    const QModelIndex task = TreeTest::find(model, "K", fetched(model, "T"));
    QVERIFY(TreeTest::fetch(&model, task));
    // The entry names no parent. A link can do without one, as it takes no earlier parent away.
    QScopedPointer<QMimeData> data(payload("app-orvi/personid", { R"(["E","",""])" }));

    QVERIFY(model.dropMimeData(
        data.data(), Qt::LinkAction, -1, -1, TreeTest::find(model, "K", TreeTest::find(model, "T"))));
    QCOMPARE(m_db.parentsOf("E"), QStringList { "T" });
    QCOMPARE(model.rowCount(TreeTest::find(model, "K", TreeTest::find(model, "T"))), 0);
}

void tst_ProjectTreeDnd::linkRefusedByTheDatabaseIsToldAndNotShown()
{
    m_db.put("T", "project", { { "name", "Top" } });
    m_db.putPerson("E", "Eva", "Smith");
    TreeTest::link(m_db, "root", "project", "T", "project");
    QScopedPointer<REQUEST> admin(TestSupport::adminRequest(m_db.name));
    // The validation function makes the database itself refuse each link to E and lets other
    // writes pass. Design documents can be written only with admin rights, hence the separate
    // request.
    QVERIFY(admin
                ->put({ { "_id", "_design/guard" },
                    { "validate_doc_update",
                        "function(newDoc) { if (newDoc.doctype === 'link' && newDoc.id2 === 'E') "
                        "{ throw({forbidden: 'Eva stays where she is'}); } }" } })
                .value("ok")
                .toBool());
    PROJECTTREE_model model;
    QVERIFY(TreeTest::reload(&model));
    const QModelIndex top = fetched(model, "T");
    QScopedPointer<QMimeData> data(payload("app-orvi/personid", { R"(["E","",""])" }));

    TestSupport::MessageLog log;
    model.dropMimeData(data.data(), Qt::LinkAction, -1, -1, top);
    QCOMPARE(m_db.parentsOf("E"), QStringList());
    // The tree is read anew after a failed drop: no row where none was placed.
    QTRY_VERIFY(TreeTest::find(model, "T").isValid());
    QCOMPARE(model.rowCount(fetched(model, "T")), 0);
    // The reason given by the database has to reach the user, not just the fact that the drop
    // failed.
    QVERIFY2(log.allText().contains(QStringLiteral("Eva stays where she is")), qPrintable(log.allText()));
}

void tst_ProjectTreeDnd::createNewDocumentShowsTheCopy()
{
    const QDateTime now(QDate(2026, 5, 6), QTime(7, 8, 9));
    // With the clock fixed, the time stamps of the copy can be compared exactly. The original's
    // ctime lies years earlier, so a stamp merely copied over would be noticed.
    Clock::setNow(now);
    m_db.put("P", "project", { { "name", "Plan" } });
    m_db.put("N", "note", { { "name", "Original" }, { "ctime", "2020-01-01T00:00:00" } });
    TreeTest::link(m_db, "root", "project", "P", "project");
    TreeTest::link(m_db, "root", "project", "N", "note");
    PROJECTTREE_model model;
    QVERIFY(TreeTest::reload(&model));
    const QModelIndex p = fetched(model, "P");
    QScopedPointer<QMimeData> data(model.mimeData({ TreeTest::find(model, "N") }));

    QVERIFY(model.dropMimeData(data.data(), Qt::CopyAction, -1, -1, p));
    // The id of the copy is not known beforehand, so it is taken from the first row under P; the
    // row count shows that there is no other.
    const QModelIndex row = model.index(0, 0, TreeTest::find(model, "P"));
    QCOMPARE(model.rowCount(TreeTest::find(model, "P")), 1);
    const QByteArray copy = row.data(Qt::UserRole).toByteArray();
    QVERIFY(!copy.isEmpty() && copy != "N");
    const QVariantMap stored = m_db.read(copy);
    QCOMPARE(stored.value("name").toString(), QStringLiteral("Original"));
    QCOMPARE(stored.value("ctime").toString(), now.toString(Qt::ISODate));
    QCOMPARE(stored.value("mtime").toString(), now.toString(Qt::ISODate));
    QCOMPARE(m_db.parentsOf(copy), QStringList { "P" });
    // The original keeps its own place: a copy adds a document and leaves the links of the dragged
    // one alone.
    QCOMPARE(m_db.parentsOf("N"), QStringList { "root" });
}

void tst_ProjectTreeDnd::cancelStopsBetweenEntries()
{
    m_db.put("P", "project", { { "name", "Plan" } });
    TreeTest::link(m_db, "root", "project", "P", "project");
    QList<QByteArray> items;
    for (int i = 1; i <= 5; ++i) {
        const QByteArray id = "n" + QByteArray::number(i);
        m_db.put(id, "note", { { "name", QString::fromLatin1(id) } });
        // Builds an entry such as ["n1","",""], with no parent named.
        items.append("[\"" + id + "\",\"\",\"\"]");
    }
    StandIn standIn;
    // The requests pass through the StandIn, which lets the test step in while one of them is
    // under way.
    m_db.routeThrough(standIn);
    PROJECTTREE_model model;
    QVERIFY(TreeTest::reload(&model));
    const QModelIndex p = fetched(model, "P");

    // Cancel while the second link is written.
    int links = 0;
    QString shown;
    standIn.setForwardDelay([&](const StandIn::Logged &request) -> int {
        // The counter stands last in the condition, so only writes of links raise it, and the
        // comparison with 2 makes the click happen once.
        if (request.method == "PUT" && request.body.contains("\"link\"") && ++links == 2) {
            // The drop does not hand out its progress window, so it is searched for among the open
            // top-level windows.
            for (QWidget *window : QApplication::topLevelWidgets()) {
                if (auto *progress = qobject_cast<PROJECTTREE_progressbar *>(window)) {
                    shown = progress->f_progressbar->text();
                    progress->f_cancel->click();
                }
            }
        }
        // No delay is added and the request still goes on. The second link is therefore written in
        // spite of the click, and the cancel takes effect before the third.
        return 0;
    });
    QScopedPointer<QMimeData> data(payload("app-orvi/noteid", items));
    QVERIFY(model.dropMimeData(data.data(), Qt::LinkAction, -1, -1, p));
    QCOMPARE(links, 2);
    // The text gives the current entry and the total, here the second of five.
    QCOMPARE(shown, QStringLiteral("2/5"));
    QStringList linked;
    for (int i = 1; i <= 5; ++i)
        linked.append(m_db.parentsOf("n" + QByteArray::number(i)).join('+'));
    // A document without a parent gives an empty string, so the list shows that n3, n4 and n5 were
    // left unlinked.
    QCOMPARE(linked, (QStringList { "P", "P", "", "", "" }));
    QCOMPARE(TreeTest::ids(model, TreeTest::find(model, "P")), (QStringList { "n1", "n2" }));
}

void tst_ProjectTreeDnd::unusableEntriesAreSkippedAndReloaded_data()
{
    QTest::addColumn<QByteArray>("bad");
    QTest::addColumn<bool>("reloads");
    // Text that cannot be parsed names no document, so the tree is not read anew. The other three
    // entries name a document that cannot be used, and for those a reload is expected.
    QTest::newRow("no JSON") << QByteArray("abc") << false;
    QTest::newRow("missing document") << QByteArray(R"(["gone","",""])") << true;
    // P exists, but it is a project offered in the format for notes.
    QTest::newRow("document of another doctype") << QByteArray(R"(["P","",""])") << true;
    QTest::newRow("refused document") << QByteArray(R"(["secret","",""])") << true;
}

void tst_ProjectTreeDnd::unusableEntriesAreSkippedAndReloaded()
{
    QFETCH(QByteArray, bad);
    QFETCH(bool, reloads);
    m_db.put("P", "project", { { "name", "Plan" } });
    m_db.put("n", "note", { { "name", "Good" } });
    m_db.put("secret", "note", { { "name", "Secret" }, { "zone", QStringList { "z2" } } });
    TreeTest::link(m_db, "root", "project", "P", "project");
    PROJECTTREE_model model;
    QVERIFY(TreeTest::reload(&model));
    const QModelIndex p = fetched(model, "P");
    // Created after the first reload, so it counts only what the drop sets off.
    QSignalSpy rootChanges(&model, &PROJECTTREE_model::rootIdChanged);

    // The bad entry stands first, so the link of n shows that the drop goes on after skipping it
    // and still reports success.
    QScopedPointer<QMimeData> data(payload("app-orvi/noteid", { bad, R"(["n","",""])" }));
    QVERIFY(model.dropMimeData(data.data(), Qt::LinkAction, -1, -1, p));
    QCOMPARE(m_db.parentsOf("n"), QStringList { "P" });
    QCOMPARE(m_db.parentsOf("gone"), QStringList());
    QCOMPARE(m_db.parentsOf("secret"), QStringList());
    QCOMPARE(rootChanges.count(), reloads ? 1 : 0);
    // After a reload the rows under P may not have been read yet, so they are compared only where
    // the tree was left standing.
    if (!reloads)
        QCOMPARE(TreeTest::ids(model, TreeTest::find(model, "P")), QStringList { "n" });
}

QTEST_MAIN(tst_ProjectTreeDnd)
#include "tst_projecttree_dnd.moc"
