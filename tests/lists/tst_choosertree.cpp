/*
 * Drives the project chooser with real mouse events on a database that writeProjectTree() fills
 * anew for each case. open() shows the dialog and hands back its tree once that has reported a
 * reload, or null, so callers check the pointer first. row() then finds documents by id below a
 * given parent. Children have to be expanded and waited for before they can be looked up. The
 * cases end the dialog by double click, OK, Cancel or reject() and compare the ids it returns.
 */
#include "doctypes/doctypes.h"
#include "listfixture.h"
#include "lists/choosertree.h"
#include "lists/documentlist_tree.h"
#include "lists/documentlist_tree_model.h"
#include "testsupport.h"
#include "treefixture.h"
#include "widgets/mtreeview.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace TreeFixture;

// The project chooser: the tree list in chooser mode inside the chooser
// dialog.
class tst_ChooserTree : public QObject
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
        m_db.create(QStringLiteral("choosertree"));
        writeProjectTree(m_db);
    }
    void cleanup() { m_db.drop(); }

    void offersTheTreeInChooserMode_data();
    void offersTheTreeInChooserMode();
    void doubleClickReturnsThatRow();
    void okReturnsTheSelection();
    void cancelReturnsNothing();

private:
    // Opens the dialog and waits until its tree has filled.
    static DOCUMENTLIST_TREE *open(CHOOSERTREE &dialog);
    static QModelIndex row(DOCUMENTLIST *list, const QModelIndex &parent, const QByteArray &id);

    ListDb m_db;
};

DOCUMENTLIST_TREE *tst_ChooserTree::open(CHOOSERTREE &dialog)
{
    // The dialog hands out the base list type; a list of another class gives null here and fails
    // the caller's check.
    auto *tree = qobject_cast<DOCUMENTLIST_TREE *>(dialog.list());
    if (!tree)
        return nullptr;
    // Connected before the dialog opens so that no reload is missed. QDialog::open() returns at
    // once, unlike exec(), which leaves the wait to the spy.
    QSignalSpy reloaded(tree, &DOCUMENTLIST::sigReloaded);
    dialog.open();
    if (!reloaded.wait(30000))
        return nullptr;
    return tree;
}

QModelIndex tst_ChooserTree::row(DOCUMENTLIST *list, const QModelIndex &parent, const QByteArray &id)
{
    // The search runs on the view's own model, so the index can be passed straight to expand(),
    // select() and visualRect().
    return find(*list->treeView()->model(), parent, id);
}

void tst_ChooserTree::offersTheTreeInChooserMode_data()
{
    QTest::addColumn<bool>("projectsOnly");
    QTest::addColumn<QStringList>("underP2");
    QTest::newRow("projects only") << true << QStringList { "p3" };
    // Below p2 the note n1 appears once although it is linked twice, and the link to a document
    // that does not exist gives no row.
    QTest::newRow("everything linked") << false << QStringList { "e1", "f1", "n1", "p3", "t1" };
}

void tst_ChooserTree::offersTheTreeInChooserMode()
{
    QFETCH(bool, projectsOnly);
    QFETCH(QStringList, underP2);
    CHOOSERTREE dialog(nullptr, projectsOnly);
    DOCUMENTLIST_TREE *tree = open(dialog);
    QVERIFY(tree);
    QCOMPARE(tree->parent(), &dialog);
    QVERIFY(tree->isChooser());
    QCOMPARE(tree->treeModel()->projectsOnly(), projectsOnly);
    // Only p1 and p2 stand at the top in both modes; the sub-project p3 shows up below p2 alone.
    QCOMPARE(ids(*tree->treeView()->model(), QModelIndex()), (QStringList { "p1", "p2" }));
    const QModelIndex p2 = row(tree, QModelIndex(), "p2");
    tree->treeView()->expand(p2);
    // The rows below p2 may arrive only after the expansion, hence the retrying comparison.
    QTRY_COMPARE(ids(*tree->treeView()->model(), p2), underP2);
    dialog.reject();
}

void tst_ChooserTree::doubleClickReturnsThatRow()
{
    CHOOSERTREE dialog(nullptr, true);
    DOCUMENTLIST_TREE *tree = open(dialog);
    QVERIFY(tree);
    MTreeView *view = tree->treeView();
    const QModelIndex p2 = row(tree, QModelIndex(), "p2");
    view->expand(p2);
    QTRY_VERIFY(row(tree, p2, "p3").isValid());
    // p1 and p2 are selected beforehand so that a result taken from the selection would hold more
    // than p3.
    view->selectionModel()->select(
        row(tree, QModelIndex(), "p1"), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view->selectionModel()->select(p2, QItemSelectionModel::Select | QItemSelectionModel::Rows);

    // A double click on the sub-project picks it alone.
    QSignalSpy finished(&dialog, &QDialog::finished);
    const QModelIndex pier = row(tree, p2, "p3");
    // visualRect() is empty for a row outside the viewport, and the clicks would then miss it.
    view->scrollTo(pier);
    const QPoint centre = view->visualRect(pier).center();
    // In a view with extended selection, Ctrl adds the row instead of dropping p1 and p2, so the
    // double click meets several selected rows.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, centre);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.choosedIds(), QVariantList { QVariant(QByteArray("p3")) });
    QVERIFY(tree->isStopped());
}

void tst_ChooserTree::okReturnsTheSelection()
{
    CHOOSERTREE dialog(nullptr, true);
    DOCUMENTLIST_TREE *tree = open(dialog);
    QVERIFY(tree);
    MTreeView *view = tree->treeView();
    // No double click takes part here: p2 is selected through the selection model, and OK must
    // return exactly that.
    view->selectionModel()->select(
        row(tree, QModelIndex(), "p2"), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QSignalSpy finished(&dialog, &QDialog::finished);
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("f_ok")), Qt::LeftButton);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.choosedIds(), QVariantList { QVariant(QByteArray("p2")) });
}

void tst_ChooserTree::cancelReturnsNothing()
{
    CHOOSERTREE dialog(nullptr, true);
    QVERIFY(open(dialog));
    QSignalSpy finished(&dialog, &QDialog::finished);
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("f_cancel")), Qt::LeftButton);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(dialog.choosedIds().isEmpty());
}

QTEST_MAIN(tst_ChooserTree)
#include "tst_choosertree.moc"
