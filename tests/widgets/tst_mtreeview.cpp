/*
 * Exercises a tree view that remembers its header layout, offers a menu for its columns and lets
 * Tab walk from cell to cell. The layout is stored under the object name when a view is destroyed
 * and is read back by restoreHeaderState, so several tests destroy one view in an inner block and
 * then build a second with the same name. A view needs its name and its model before that call.
 * The keyboard tests show a real window, press keys and look at the current cell and at whether an
 * editor opened.
 */
#include "database/msettings.h"
#include "testsupport.h"
#include "widgets/mtreeview.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

namespace {

// The object name of the views and the first part of the settings key, which is this name followed
// by "/header".
const QString kName = QStringLiteral("f_treeview_test_person");

// A table of rows x 3 columns titled A, B, C; cells "r,c"; editable unless
// readOnly.
QStandardItemModel *makeTable(QObject *parent, int rows, bool readOnly = false)
{
    auto *model = new QStandardItemModel(rows, 3, parent);
    model->setHorizontalHeaderLabels({ QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") });
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < 3; ++c) {
            auto *item = new QStandardItem(QStringLiteral("%1,%2").arg(r).arg(c));
            item->setEditable(!readOnly);
            model->setItem(r, c, item);
        }
    }
    // Checks the model on each change and reports an inconsistency as a test failure. As a child
    // of the model it is deleted with it.
    new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest, model);
    return model;
}

// Returns the first action with this text, or null when the menu has none. The menu consists of
// the header's own actions.
QAction *menuItem(MTreeView &view, const QString &text)
{
    for (QAction *action : view.header()->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

QStringList menuTexts(MTreeView &view)
{
    QStringList texts;
    for (QAction *action : view.header()->actions())
        texts << action->text();
    return texts;
}

} // namespace

class tst_MTreeView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init() { TestSupport::resetState(); }

    void headerMenuListsNamedColumns();
    void columnHiddenFromMenuComesBackHidden();
    void viewWithoutModelKeepsRememberedState();
    void showAllColumnsRestoresOrderAndShowsAll();
    void zeroWidthColumnCountsAsHiddenAndGetsDefaultWidth();
    void setColumnHiddenKeepsMenuInStep();
    void sortByIndicatorFollowsRememberedSort();
    void currentChangeIsAnnounced();
    void tabWalk_data();
    void tabWalk();
    void tabIntoChildAndBacktabToParent();
};

void tst_MTreeView::headerMenuListsNamedColumns()
{
    MTreeView view;
    view.setObjectName(kName);
    QStandardItemModel *model = makeTable(&view, 2);
    // A column without a title gets no menu entry, since there would be nothing to show for it.
    model->setHorizontalHeaderItem(1, new QStandardItem(QString()));
    view.setModel(model);

    // Setting the model does not build the menu; that is left to restoreHeaderState.
    QVERIFY(view.header()->actions().isEmpty());
    view.restoreHeaderState();
    QCOMPARE(view.header()->contextMenuPolicy(), Qt::ActionsContextMenu);
    QCOMPARE(menuTexts(view),
        QStringList({ QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("Show all columns"),
            QStringLiteral("Resize columns to contents") }));
    QAction *c = menuItem(view, QStringLiteral("C"));
    QVERIFY(c->isCheckable());
    QVERIFY(c->isChecked());
    // The action carries the logical column number, not its place in the menu: C is the second
    // entry but column 2, because the untitled column is left out.
    QCOMPARE(c->data(), QVariant(2));

    // A second call replaces the menu instead of adding to it.
    view.restoreHeaderState();
    // Two named columns and the two commands for all columns make 4; adding to the old menu would
    // give 8.
    QCOMPARE(view.header()->actions().size(), 4);
}

void tst_MTreeView::columnHiddenFromMenuComesBackHidden()
{
    {
        MTreeView view;
        view.setObjectName(kName);
        view.setModel(makeTable(&view, 2));
        view.restoreHeaderState();
        QAction *b = menuItem(view, QStringLiteral("B"));
        b->trigger(); // unchecks and hides
        QVERIFY(view.isColumnHidden(1));
        // Hiding a column writes nothing yet; the settings key appears once the view is gone.
        QVERIFY(!MSettings::instance()->contains(kName + QStringLiteral("/header")));
    }
    QVERIFY(MSettings::instance()->contains(kName + QStringLiteral("/header")));

    MTreeView again;
    again.setObjectName(kName);
    again.setModel(makeTable(&again, 2));
    again.restoreHeaderState();
    QVERIFY(again.isColumnHidden(1));
    QVERIFY(!again.isColumnHidden(0));
    QVERIFY(!menuItem(again, QStringLiteral("B"))->isChecked());
    QVERIFY(menuItem(again, QStringLiteral("A"))->isChecked());

    // Checking it again shows it.
    menuItem(again, QStringLiteral("B"))->trigger();
    QVERIFY(!again.isColumnHidden(1));
    // A column that was stored as hidden must come back with a width that can be seen.
    QVERIFY(again.columnWidth(1) > 0);
}

void tst_MTreeView::viewWithoutModelKeepsRememberedState()
{
    {
        MTreeView view;
        view.setObjectName(kName);
        view.setModel(makeTable(&view, 2));
        view.restoreHeaderState();
        view.hideColumn(2);
    }
    const QByteArray remembered
        = MSettings::instance()->value(kName + QStringLiteral("/header")).toByteArray();
    QVERIFY(!remembered.isEmpty());

    {
        MTreeView never;
        never.setObjectName(kName);
    }
    QCOMPARE(MSettings::instance()->value(kName + QStringLiteral("/header")).toByteArray(), remembered);

    MTreeView again;
    again.setObjectName(kName);
    again.setModel(makeTable(&again, 2));
    again.restoreHeaderState();
    QVERIFY(again.isColumnHidden(2));
}

void tst_MTreeView::showAllColumnsRestoresOrderAndShowsAll()
{
    MTreeView view;
    view.setObjectName(kName);
    QStandardItemModel *model = makeTable(&view, 2);
    // The long text makes the width that fits the contents clearly different from the 5 pixels set
    // below.
    model->item(0, 2)->setText(QStringLiteral("a rather long cell text that needs room"));
    view.setModel(model);
    view.restoreHeaderState();

    QHeaderView *h = view.header();
    // Moves the section from visual position 2 to position 0. The logical numbers stay with their
    // columns, so position 0 now shows column 2.
    h->moveSection(2, 0); // C A B
    QCOMPARE(h->logicalIndex(0), 2);
    menuItem(view, QStringLiteral("A"))->trigger();
    view.setColumnWidth(2, 5);
    QVERIFY(view.isColumnHidden(0));

    menuItem(view, QStringLiteral("Show all columns"))->trigger();
    for (int i = 0; i < 3; ++i) {
        // Each visual position holds the column of the same number again, so the original order is
        // back.
        QCOMPARE(h->logicalIndex(i), i);
        QVERIFY(!view.isColumnHidden(i));
    }
    QVERIFY(menuItem(view, QStringLiteral("A"))->isChecked());
    const int width = view.columnWidth(2);
    QVERIFY(width > 5);
    // Fitting the column again must change nothing, which shows that the command had already given
    // it the width of its contents.
    view.resizeColumnToContents(2);
    QCOMPARE(view.columnWidth(2), width);
}

void tst_MTreeView::zeroWidthColumnCountsAsHiddenAndGetsDefaultWidth()
{
    {
        MTreeView view;
        view.setObjectName(kName);
        view.setModel(makeTable(&view, 2));
        // With a minimum of 0 a column may shrink to nothing without being marked as hidden. The
        // second view sets it as well, before it restores the state.
        view.header()->setMinimumSectionSize(0);
        // restoreHeaderState is never called on this view, yet its width is remembered: saving
        // needs only the name and the model.
        view.setColumnWidth(1, 0);
    }
    MTreeView view;
    view.setObjectName(kName);
    view.setModel(makeTable(&view, 2));
    view.header()->setMinimumSectionSize(0);
    view.restoreHeaderState();
    QCOMPARE(view.columnWidth(1), 0);
    QAction *b = menuItem(view, QStringLiteral("B"));
    // The column is not hidden for Qt, but nobody can see it, so the menu has to show it as off.
    QVERIFY(!b->isChecked());

    b->trigger();
    QVERIFY(b->isChecked());
    // The remembered width is 0, so showing the column alone would have no visible effect and it
    // gets the default width.
    QCOMPARE(view.columnWidth(1), view.header()->defaultSectionSize());
}

// Columns are hidden and shown from code here, not through the menu, and the check marks still
// have to follow, both for setColumnHidden and for hideColumn.
void tst_MTreeView::setColumnHiddenKeepsMenuInStep()
{
    MTreeView view;
    view.setObjectName(kName);
    view.setModel(makeTable(&view, 2));
    view.restoreHeaderState();

    view.setColumnHidden(2, true);
    QVERIFY(view.isColumnHidden(2));
    QVERIFY(!menuItem(view, QStringLiteral("C"))->isChecked());
    view.setColumnHidden(2, false);
    QVERIFY(menuItem(view, QStringLiteral("C"))->isChecked());
    view.hideColumn(0);
    QVERIFY(!menuItem(view, QStringLiteral("A"))->isChecked());

    // Items without a column number do nothing.
    auto *stray = new QAction(QStringLiteral("stray"), &view);
    stray->setCheckable(true);
    // The string form of connect looks the slot up by name at run time, so the test can connect
    // its own action to the slot the menu uses.
    connect(stray, SIGNAL(triggered()), &view, SLOT(slotAbc()));
    stray->trigger();
    // The columns are 0 to 2, so 7 is a number without a column.
    stray->setData(7);
    stray->trigger();
    QVERIFY(!view.isColumnHidden(1));
    QVERIFY(!view.isColumnHidden(2));
}

void tst_MTreeView::sortByIndicatorFollowsRememberedSort()
{
    {
        MTreeView view;
        view.setObjectName(kName);
        view.setModel(makeTable(&view, 3));
        view.setSortingEnabled(true);
        view.sortByColumn(1, Qt::DescendingOrder);
    }
    MTreeView view;
    view.setObjectName(kName);
    QStandardItemModel *model = makeTable(&view, 3);
    view.setModel(model);
    view.restoreHeaderState();
    // Restoring brings back the sort indicator but leaves the rows in their order; sorting is a
    // separate step.
    QCOMPARE(model->item(0, 1)->text(), QStringLiteral("0,1"));
    view.sortByIndicator();
    // The remembered order is descending on column 1, so row 2 comes first.
    QCOMPARE(model->item(0, 1)->text(), QStringLiteral("2,1"));

    // Without an indicator nothing is sorted.
    view.header()->setSortIndicatorShown(false);
    // Puts the rows in ascending order behind the view's back. If sortByIndicator still sorted in
    // descending order, "2,1" would be first again.
    model->sort(1, Qt::AscendingOrder);
    view.sortByIndicator();
    QCOMPARE(model->item(0, 1)->text(), QStringLiteral("0,1"));
}

void tst_MTreeView::currentChangeIsAnnounced()
{
    MTreeView view;
    // 40 rows do not fit into a height of 120, so the last one becomes visible only if the view
    // scrolls to it.
    QStandardItemModel *model = makeTable(&view, 40);
    view.setModel(model);
    view.resize(200, 120);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    QSignalSpy spy(&view, &MTreeView::zmenaVybranehoZaznamu);
    const QModelIndex target = model->index(39, 1);
    view.setCurrentIndex(target);
    // Exactly one signal for one change, carrying the new cell as its argument.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toModelIndex(), target);
    QVERIFY(view.viewport()->rect().intersects(view.visualRect(target)));
}

// Each row gives the starting cell in a table of 3 by 3, the key, and the cell where the walk has
// to end. An expected row of -1 means that the current cell stays as it was.
void tst_MTreeView::tabWalk_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column"); // -1: no current cell
    QTest::addColumn<bool>("backtab");
    QTest::addColumn<int>("hiddenColumn");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<int>("expectedRow"); // -1: no cell found
    QTest::addColumn<int>("expectedColumn");
    QTest::addColumn<bool>("editorOpens");

    QTest::newRow("next cell in the row") << 0 << 0 << false << -1 << false << 0 << 1 << true;
    // From column 0 the walk skips hidden column 1 and stops at column 2.
    QTest::newRow("hidden column passed over") << 0 << 0 << false << 1 << false << 0 << 2 << true;
    QTest::newRow("end of row to next row") << 0 << 2 << false << -1 << false << 1 << 0 << true;
    QTest::newRow("last cell wraps to first") << 2 << 2 << false << -1 << false << 0 << 0 << true;
    // The wrap goes to the first cell only and does not search on when that column is hidden, so
    // nothing is found.
    QTest::newRow("wrap onto hidden first column") << 2 << 2 << false << 0 << false << -1 << -1 << false;
    // The walk does not skip cells that can't be edited; it just opens no editor there.
    QTest::newRow("read-only cell becomes current") << 0 << 0 << false << -1 << true << 0 << 1 << false;
    QTest::newRow("no current cell") << -1 << -1 << false << -1 << false << 0 << 0 << false;
    QTest::newRow("backtab in the row") << 1 << 2 << true << -1 << false << 1 << 1 << true;
    QTest::newRow("backtab to previous row") << 1 << 0 << true << -1 << false << 0 << 2 << true;
    // Tab starts over after the last cell, but Backtab stops at the first one.
    QTest::newRow("backtab never wraps") << 0 << 0 << true << -1 << false << -1 << -1 << false;
    QTest::newRow("backtab without current cell") << -1 << -1 << true << -1 << false << -1 << -1 << false;
}

void tst_MTreeView::tabWalk()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(bool, backtab);
    QFETCH(int, hiddenColumn);
    QFETCH(bool, readOnly);
    QFETCH(int, expectedRow);
    QFETCH(int, expectedColumn);
    QFETCH(bool, editorOpens);

    MTreeView view;
    QStandardItemModel *model = makeTable(&view, 3, readOnly);
    view.setModel(model);
    // Turns off the view's own ways of starting an editor, so one that appears was opened by the
    // Tab walk.
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    if (hiddenColumn >= 0)
        view.setColumnHidden(hiddenColumn, true);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    if (column >= 0)
        view.setCurrentIndex(model->index(row, column));
    else
        view.selectionModel()->clearCurrentIndex();
    view.setFocus();

    // Read after the focus is set, so it is the cell that is current at the moment the key
    // arrives.
    const QModelIndex before = view.currentIndex();
    QTest::keyClick(
        &view, backtab ? Qt::Key_Backtab : Qt::Key_Tab, backtab ? Qt::ShiftModifier : Qt::NoModifier);

    if (expectedRow < 0) {
        QCOMPARE(view.currentIndex(), before);
    } else {
        QCOMPARE(view.currentIndex(), model->index(expectedRow, expectedColumn));
    }
    // The standard delegate edits text in a QLineEdit inside the view. It has to be visible too,
    // which is possible only because the window is shown.
    QCOMPARE(
        view.findChild<QLineEdit *>() != nullptr && view.findChild<QLineEdit *>()->isVisible(), editorOpens);
}

// Walks between the levels of a tree: row p0, p1 has one child row c0, c1 and is followed by the
// row q0, q1.
void tst_MTreeView::tabIntoChildAndBacktabToParent()
{
    MTreeView view;
    auto *model = new QStandardItemModel(0, 2, &view);
    new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest, model);
    QList<QStandardItem *> parentRow
        = { new QStandardItem(QStringLiteral("p0")), new QStandardItem(QStringLiteral("p1")) };
    // Children hang on the item in column 0 of a row, which is why parent below is the index of
    // that column.
    parentRow.at(0)->appendRow(
        { new QStandardItem(QStringLiteral("c0")), new QStandardItem(QStringLiteral("c1")) });
    model->appendRow(parentRow);
    model->appendRow({ new QStandardItem(QStringLiteral("q0")), new QStandardItem(QStringLiteral("q1")) });
    view.setModel(model);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setFocus();

    const QModelIndex parent = model->index(0, 0);
    // p1 is the last cell of the parent row, so the next Tab has to go down to c0 and not on to
    // q0.
    view.setCurrentIndex(model->index(0, 1));
    QTest::keyClick(&view, Qt::Key_Tab);
    // Children are entered whether or not the parent is expanded.
    QCOMPARE(view.currentIndex(), model->index(0, 0, parent));

    view.setCurrentIndex(model->index(0, 1, parent));
    QTest::keyClick(&view, Qt::Key_Tab);
    // After the last child the walk climbs to the row after the parent.
    QCOMPARE(view.currentIndex(), model->index(1, 0));

    // Going back from the first child cell leads to p1, the last cell of the parent's row, which
    // is the exact reverse of the step down.
    view.setCurrentIndex(model->index(0, 0, parent));
    QTest::keyClick(&view, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(view.currentIndex(), model->index(0, 1));
}

QTEST_MAIN(tst_MTreeView)
#include "tst_mtreeview.moc"
