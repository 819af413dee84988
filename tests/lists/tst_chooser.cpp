/*
 * Opens the chooser dialog on a database with the persons p1 and p2 and checks result() and
 * choosedIds() after each way of closing it. init() creates the database in the shared member db
 * and cleanup() drops it, so the cases do not see each other's documents. A case that needs rows
 * builds its own dialog and lets open() show it and wait for the list before it acts on the view
 * or a button. The last case runs exec() instead, because it closes the dialog during the fill.
 */
#include "listfixture.h"
#include "lists/chooser.h"
#include "standin.h"
#include "testpersonlist.h"
#include "testsupport.h"
#include "widgets/mtreeview.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace ListTest;

// The chooser dialog: a pick by double click, OK with the selection,
// Cancel, and a pick while the list still fills.
class tst_Chooser : public QObject
{
    Q_OBJECT

    ListDb db;

    // Shows the dialog without a modal loop and waits for its list.
    static bool open(CHOOSER &dialog)
    {
        // The spy must exist before show(), or a reload that ends early would be missed and wait()
        // would run into its 20 s.
        QSignalSpy reloaded(dialog.list(), &DOCUMENTLIST::sigReloaded);
        dialog.show();
        return reloaded.wait(20000);
    }

    static QModelIndex rowOf(DOCUMENTLIST *list, const QByteArray &id, int column = 0)
    {
        // An id that is not listed gives indexOf() -1 and so an invalid index.
        return list->treeView()->model()->index(ids(list).indexOf(id), column);
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        ListDb::initCaches(this);
        registerTestPersonList();
    }

    void init()
    {
        TestSupport::resetState();
        db.create("chooser");
        db.putPerson("p1", "Ada", "Lovelace");
        db.putPerson("p2", "Bob", "Builder");
    }

    void cleanup() { db.drop(); }

    void formOfTheDialog()
    {
        CHOOSER dialog(nullptr, QByteArray("person"));
        QCOMPARE(dialog.objectName(), QString("CHOOSER"));
        QCOMPARE(dialog.windowTitle(), QString("Choose an item from the list"));
        QCOMPARE(dialog.size(), QSize(820, 507));
        QVERIFY(dialog.list());
        QVERIFY(dialog.list()->isChooser());
        QCOMPARE(dialog.list()->parent(), &dialog);
    }

    void doubleClickReturnsThatRow()
    {
        CHOOSER dialog(nullptr, QByteArray("person"));
        QVERIFY(open(dialog));
        DOCUMENTLIST *list = dialog.list();
        // With all rows selected, the single id expected below proves that the double click wins
        // over the selection.
        list->treeView()->selectAll();
        emit list->treeView()->doubleClicked(rowOf(list, "p2", 1));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.choosedIds(), QVariantList { QByteArray("p2") });
        QVERIFY(list->isStopped());
    }

    void okTakesTheSelection_data()
    {
        QTest::addColumn<QList<QByteArray>>("selected");
        QTest::newRow("none") << QList<QByteArray> {};
        QTest::newRow("two") << QList<QByteArray> { "p1", "p2" };
    }
    void okTakesTheSelection()
    {
        QFETCH(QList<QByteArray>, selected);
        CHOOSER dialog(nullptr, QByteArray("person"));
        QVERIFY(open(dialog));
        DOCUMENTLIST *list = dialog.list();
        for (const QByteArray &id : selected)
            list->treeView()->selectionModel()->select(
                rowOf(list, id), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        dialog.findChild<QPushButton *>("f_ok")->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVariantList chosen = dialog.choosedIds();
        QList<QByteArray> got;
        for (const QVariant &id : chosen)
            got.append(id.toByteArray());
        // The order of the chosen ids is not part of the check, so they are sorted to match the
        // ascending "selected" lists.
        std::sort(got.begin(), got.end());
        QCOMPARE(got, selected);
    }

    void cancelReturnsNothing()
    {
        CHOOSER dialog(nullptr, QByteArray("person"));
        QVERIFY(open(dialog));
        dialog.list()->treeView()->selectAll();
        dialog.findChild<QPushButton *>("f_cancel")->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(dialog.choosedIds().isEmpty());
        // Unlike a pick, which leaves the list stopped, Cancel does not stop it.
        QVERIFY(!dialog.list()->isStopped());
    }

    void pickWhileFillingEndsAtOnce()
    {
        StandIn standIn;
        db.routeThrough(standIn);
        CHOOSER dialog(nullptr, QByteArray("person"));
        // A QPointer turns null when the list is deleted, which the last check waits for while the
        // dialog itself still exists.
        QPointer<DOCUMENTLIST> list = dialog.list();
        // OK is clicked from within the request for the rows, so the pick falls into the middle of
        // the fill and nothing can be selected yet.
        standIn.setResponder([&](const StandIn::Logged &request, StandIn::Answer *) {
            if (request.path.endsWith("/persons"))
                dialog.findChild<QPushButton *>("f_ok")->click();
            return false;
        });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QVERIFY(dialog.choosedIds().isEmpty());
        QTRY_VERIFY(!list);
    }
};

QTEST_MAIN(tst_Chooser)
#include "tst_chooser.moc"
