/*
 * Exercises the project tree as a widget: the registry makes the list, the list sets up its view
 * and model, and the tests act on the view as a user would. Each test starts with a fresh database
 * and an empty parent widget, writes its documents, makes the list and fills it. Rows are then
 * looked up by id in the model the view shows. Tests that expand a row wait for its children with
 * the event loop running.
 */
#include "database/msettings.h"
#include "doctypes/doctypes.h"
#include "document/document.h"
#include "listfixture.h"
#include "lists/documentlist_delegate.h"
#include "lists/documentlist_tree.h"
#include "lists/documentlist_tree_model.h"
#include "lists/mproxymodel.h"
#include "standin.h"
#include "store/document_plugins.h"
#include "testsupport.h"
#include "treefixture.h"
#include "widgets/mtreeview.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using namespace TreeFixture;

// The tree list as the registry makes it for the key "tree".
class tst_DocumentListTree : public QObject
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
        m_db.create(QStringLiteral("treelist"));
        m_place = std::make_unique<QWidget>();
        // The parent's name becomes part of the names below it: f_place gives
        // documentlist_f_place_project for the list and f_treeview_f_place_project for its view.
        m_place->setObjectName(QStringLiteral("f_place"));
    }
    void cleanup()
    {
        // The list is a child of this widget and dies with it, so it has to go before the database
        // it reads from is dropped.
        m_place.reset();
        m_db.drop();
    }

    void registryMakesTheTreeList();
    void manyProjectsFillTheListWithoutRevisions();
    void expandingARowInTheViewReadsIt();
    void projectsOnlyReachesTheModel_data();
    void projectsOnlyReachesTheModel();
    void opensNoEditorWindows();
    void copiedRowsCarryTheirDoctype();

private:
    DOCUMENTLIST_TREE *makeList(bool chooser = false);
    static QModelIndex viewRow(DOCUMENTLIST *list, const QModelIndex &parent, const QByteArray &id);

    ListDb m_db;
    std::unique_ptr<QWidget> m_place;
};

// The list belongs to m_place, so no test deletes it. The cast gives null if the registry makes a
// list of another class for "tree"; registryMakesTheTreeList checks for that.
DOCUMENTLIST_TREE *tst_DocumentListTree::makeList(bool chooser)
{
    auto *list
        = qobject_cast<DOCUMENTLIST_TREE *>(DOCUMENT_PLUGINS::createList("tree", m_place.get(), chooser));
    return list;
}

// The index comes from the view's own model and not from list->treeModel(). Qt does not translate
// indexes between models, so expand(), setCurrentIndex() and the selection model need one made by
// the model they show.
QModelIndex tst_DocumentListTree::viewRow(DOCUMENTLIST *list, const QModelIndex &parent, const QByteArray &id)
{
    return find(*list->treeView()->model(), parent, id);
}

void tst_DocumentListTree::registryMakesTheTreeList()
{
    DOCUMENTLIST_TREE *list = makeList();
    QVERIFY(list);
    QCOMPARE(list->parent(), m_place.get());
    QCOMPARE(list->doctype(), QStringLiteral("project"));
    QVERIFY(ListTest::fill(list));
    QCOMPARE(list->objectName(), QStringLiteral("documentlist_f_place_project"));
    QCOMPARE(list->treeView()->objectName(), QStringLiteral("f_treeview_f_place_project"));
    QVERIFY(list->treeView()->rootIsDecorated());
    QVERIFY(list->treeView()->itemsExpandable());
    QVERIFY(list->treeModel());
    QVERIFY(list->treeModel()->projectsOnly() == false);

    auto *delegate = qobject_cast<DOCUMENTLIST_DELEGATE *>(list->treeView()->itemDelegate());
    QVERIFY(delegate);
    const QAbstractItemModel *model = list->treeModel();
    // The probe has no data and no tie to the list, so the delegate can answer from the column
    // number alone: 2 is zones, 3 is colour, and a plain column such as 1 gives 0.
    QStandardItemModel probe(1, 4);
    QCOMPARE(delegate->columnType(probe.index(0, 2)), int(DOCUMENTLIST_DELEGATE::ColumnZones));
    QCOMPARE(delegate->columnType(probe.index(0, 3)), int(DOCUMENTLIST_DELEGATE::ColumnColor));
    QCOMPARE(delegate->columnType(probe.index(0, 1)), 0);
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("ID#"));

    // The clone takes its chooser state from the second argument, not from the list it is made
    // from, which is no chooser.
    DOCUMENTLIST *copy = list->clone(m_place.get(), true);
    QVERIFY(qobject_cast<DOCUMENTLIST_TREE *>(copy));
    QVERIFY(copy->isChooser());
}

void tst_DocumentListTree::manyProjectsFillTheListWithoutRevisions()
{
    QVariantList docs;
    for (int i = 0; i < 1203; ++i) {
        // Padding to four digits makes text order equal number order: 7 becomes proj0007 and sorts
        // before proj0010.
        const QByteArray id = "proj" + QByteArray::number(i).rightJustified(4, '0');
        docs.append(doc(id, "project", named(QStringLiteral("Project %1").arg(i, 4, 10, QLatin1Char('0')))));
        docs.append(link("root", "project", id, "project"));
    }
    m_db.bulk(docs);
    StandIn standIn;
    m_db.routeThrough(standIn);

    DOCUMENTLIST_TREE *list = makeList();
    list->setProjectsOnly(true);
    m_place->show();
    QVERIFY(ListTest::fill(list));

    QStringList skips;
    for (const StandIn::Logged &entry : ListTest::viewRequests(standIn, QStringLiteral("links-from-me")))
        skips.append(QUrlQuery(QString::fromUtf8(entry.rawQuery)).queryItemValue(QStringLiteral("skip")));
    // 1203 rows need 500 + 500 + 203. The third page is not full, which ends the reading, so no
    // request with skip 1000 + 500 follows.
    QCOMPARE(skips, (QStringList { "0", "500", "1000" }));
    QAbstractItemModel *shown = list->treeView()->model();
    QCOMPARE(shown->rowCount(), 1203);

    // The current row goes out with its id and no revision: the preview
    // and the editors are to show the document as it is now.
    QSignalSpy current(list, &DOCUMENTLIST::currentSelectionChange);
    const QModelIndex row = viewRow(list, QModelIndex(), "proj0700");
    list->treeView()->setCurrentIndex(row);
    QCOMPARE(current.count(), 1);
    QCOMPARE(current.first().at(0).toByteArray(), QByteArray("proj0700"));
    QCOMPARE(current.first().at(1).toByteArray(), QByteArray());
}

// The test calls only expand() on the view; the reading of the children has to follow from that.
void tst_DocumentListTree::expandingARowInTheViewReadsIt()
{
    writeProjectTree(m_db);
    DOCUMENTLIST_TREE *list = makeList();
    m_place->show();
    QVERIFY(ListTest::fill(list));
    MTreeView *view = list->treeView();
    QAbstractItemModel *shown = view->model();
    // p3 is a project too, but it is linked under p2 and so does not show at the top.
    QCOMPARE(ids(*shown, QModelIndex()), (QStringList { "p1", "p2" }));

    const QModelIndex p2 = viewRow(list, QModelIndex(), "p2");
    // The expander must be there before anything under p2 has been read, or the user could not
    // open the row at all.
    QVERIFY(shown->hasChildren(p2));
    view->expand(p2);
    QTRY_COMPARE(ids(*shown, p2), (QStringList { "e1", "f1", "n1", "p3", "t1" }));
    QCOMPARE(
        shown->index(viewRow(list, p2, "e1").row(), 0, p2).data().toString(), QStringLiteral("Eva Malá"));

    // An empty project loses its expander once it was opened.
    const QModelIndex p1 = viewRow(list, QModelIndex(), "p1");
    QVERIFY(shown->hasChildren(p1));
    view->expand(p1);
    QTRY_VERIFY(!shown->hasChildren(p1));
    QVERIFY(!list->treeModel()->isBusy());
}

void tst_DocumentListTree::projectsOnlyReachesTheModel_data()
{
    QTest::addColumn<bool>("beforeSetUp");
    QTest::newRow("set before the model exists") << true;
    QTest::newRow("set on a list already set up") << false;
}

// Without a model the list has to keep the flag and hand it over when the fill creates one; with a
// model it has to pass the flag on at once.
void tst_DocumentListTree::projectsOnlyReachesTheModel()
{
    QFETCH(bool, beforeSetUp);
    writeProjectTree(m_db);
    DOCUMENTLIST_TREE *list = makeList();
    m_place->show();
    if (beforeSetUp) {
        list->setProjectsOnly(true);
        // Switching this other restriction off must not reset projectsOnly, which is checked after
        // the fill.
        list->setCompaniesPersonsOnly(false);
    }
    QVERIFY(ListTest::fill(list));
    if (!beforeSetUp)
        list->setProjectsOnly(true);
    QVERIFY(list->projectsOnly());
    QVERIFY(list->treeModel()->projectsOnly());
    // In the second case the rows were first read without the flag, so the list is filled again
    // before p2 is opened.
    QVERIFY(ListTest::fill(list));
    const QModelIndex p2 = viewRow(list, QModelIndex(), "p2");
    list->treeView()->expand(p2);
    QTRY_COMPARE(ids(*list->treeView()->model(), p2), QStringList { "p3" });
}

void tst_DocumentListTree::opensNoEditorWindows()
{
    writeProjectTree(m_db);
    DOCUMENTLIST_TREE *list = makeList();
    m_place->show();
    QVERIFY(ListTest::fill(list));
    QVERIFY(!list->createForm(nullptr));
    const QModelIndex p2 = viewRow(list, QModelIndex(), "p2");
    // Emitting the signal directly needs no mouse position and reaches the same slots as a real
    // double click.
    emit list->treeView()->doubleClicked(p2);
    // A window opened through a queued call would appear only now, so the events run before the
    // top-level widgets are searched.
    QApplication::processEvents();
    for (QWidget *widget : QApplication::topLevelWidgets())
        QVERIFY2(!qobject_cast<DOCUMENT *>(widget), "an editor window was opened");
}

void tst_DocumentListTree::copiedRowsCarryTheirDoctype()
{
    writeProjectTree(m_db);
    DOCUMENTLIST_TREE *list = makeList();
    m_place->show();
    QVERIFY(ListTest::fill(list));
    MTreeView *view = list->treeView();
    const QModelIndex p2 = viewRow(list, QModelIndex(), "p2");
    view->expand(p2);
    // The children must have arrived before they can be selected, as an invalid index would select
    // nothing.
    QTRY_VERIFY(viewRow(list, p2, "n1").isValid());
    view->selectionModel()->select(
        viewRow(list, p2, "n1"), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view->selectionModel()->select(
        viewRow(list, p2, "e1"), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Select without Clear adds to the selection, so p2 joins its own two children and the copy
    // spans two levels and three doctypes.
    view->selectionModel()->select(p2, QItemSelectionModel::Select | QItemSelectionModel::Rows);

    QAction *copy = nullptr;
    // The action is found by its English label; if several matched, the last would be used.
    for (QAction *action : view->actions())
        copy = action->text() == QLatin1String("Copy") ? action : copy;
    QVERIFY(copy);
    copy->trigger();
    const QMimeData *data = QApplication::clipboard()->mimeData();
    QVERIFY(data);
    QCOMPARE(data->formats(), (QStringList { "app-orvi/noteid", "app-orvi/personid", "app-orvi/projectid" }));
    QCOMPARE(DOCUMENTLIST_MODEL::readDragIds(data->data("app-orvi/noteid")), QList<QByteArray> { "n1" });
    QCOMPARE(DOCUMENTLIST_MODEL::readDragIds(data->data("app-orvi/projectid")), QList<QByteArray> { "p2" });
    // Whole rows are selected, yet each row gives one id and not one for each of its columns.
    QCOMPARE(list->selectedIds().size(), 3);
}

// The test class has Q_OBJECT but no header of its own, so the moc output is included at the end
// of the source.
QTEST_MAIN(tst_DocumentListTree)
#include "tst_documentlist_tree.moc"
