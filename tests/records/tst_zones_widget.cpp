/*
 * Checks the zone list of a form and the dialog that offers zones for it, on a database made anew
 * for each case. setZones() fills the widget's model from a document's zone list and id, zones()
 * gives the ids back in row order, and adding and deleting work on that same model. A click on the
 * add button opens the dialog, so its answer is handed to DialogAnswerer before the click.
 */
#include "database/usercache.h"
#include "records/zones_selector.h"
#include "records/zones_widget.h"
#include "recordsfixture.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QAction>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

namespace {

// Turns the ids from byte arrays into strings and keeps order and repeats, so a result can be
// compared with a plain string list.
QStringList ids(const QVariant &zones)
{
    QStringList list;
    for (const QVariant &zone : zones.toList())
        list.append(QString::fromUtf8(zone.toByteArray()));
    return list;
}

// Gives one entry per row, an empty string where a row has no tooltip, so positions in the list
// match rows in the model.
QStringList tooltips(const ZONES_WIDGET &widget)
{
    QStringList list;
    for (int row = 0; row < widget.model->rowCount(); ++row)
        list.append(widget.model->index(row, 0).data(Qt::ToolTipRole).toString());
    return list;
}

} // namespace

// The zone field of the forms and the zone selector behind its add button.
class tst_ZonesWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init()
    {
        TestSupport::resetState();
        m_db.create(QStringLiteral("zones"));
    }
    void cleanup()
    {
        // Cleanup runs after a failed case too, so an answer that was never used does not reach a
        // dialog of the next case.
        DialogAnswerer::stopAnswering();
        m_db.drop();
    }

    void fillsFromDocument_data();
    void fillsFromDocument();
    void deleteRemovesEveryRowOfTheSelectedIds();
    void addSkipsListedZones();
    void addButtonAddsTheSelectorsChoice();
    void selectorListsEveryZoneAndReturnsEachOnce();

private:
    RecordsDb m_db;
};

void tst_ZonesWidget::fillsFromDocument_data()
{
    QTest::addColumn<QVariant>("zones");
    QTest::addColumn<QVariant>("id");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("names");

    const QVariant stored = QVariant(variantList({ "za", "zb", "zc" }));
    // A new document takes the current user's zones, whatever its map says.
    QTest::newRow("new document") << stored << QVariant() << QStringList { "za", "zb" }
                                  << QStringList { "Zone za", "Zone zb" };
    QTest::newRow("stored, shown reversed")
        << stored << QVariant(QStringLiteral("p1")) << QStringList { "zc", "zb", "za" }
        << QStringList { "Zone zc", "Zone zb", "Zone za" };
    // Loading drops nothing: a repeated id keeps both rows, and an id without a zone document
    // keeps its row with an empty name. Three ids in, three rows out.
    QTest::newRow("repeated and unknown ids")
        << QVariant(variantList({ "za", "gone", "za" })) << QVariant(QStringLiteral("p1"))
        << QStringList { "za", "gone", "za" } << QStringList { "Zone za", "", "Zone za" };
    // A bare string is not taken as a list of one: no row appears, not even for za, which exists.
    QTest::newRow("no list") << QVariant(QStringLiteral("za")) << QVariant(QStringLiteral("p1"))
                             << QStringList() << QStringList();
}

void tst_ZonesWidget::fillsFromDocument()
{
    QFETCH(QVariant, zones);
    QFETCH(QVariant, id);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, names);

    ZONES_WIDGET widget;
    widget.setZones(zones, id);
    QStringList sortedShown = ids(widget.zones());
    // A null id is what marks the new document.
    if (id.isNull()) {
        // The user's zones come in the set's own order.
        sortedShown.sort();
        // Names are sorted apart from the ids, so this branch checks which names appear but not
        // which row each one is on.
        QStringList sortedNames = tooltips(widget);
        sortedNames.sort();
        QCOMPARE(sortedNames, names);
    } else {
        QCOMPARE(tooltips(widget), names);
    }
    // Sorted only for the new document. For a stored one the rows are compared as they stand,
    // which is what tests the reversed order.
    QCOMPARE(sortedShown, shown);
    for (int row = 0; row < widget.model->rowCount(); ++row)
        QVERIFY(!widget.model->index(row, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
}

void tst_ZonesWidget::deleteRemovesEveryRowOfTheSelectedIds()
{
    ZONES_WIDGET widget;
    widget.setZones(variantList({ "za", "zb", "za" }), QStringLiteral("p1"));
    QAction *del = nullptr;
    // The action is found by its shortcut, so it has to stay attached to the list view and keep
    // the Del key.
    for (QAction *action : widget.f_listview->actions()) {
        if (action->shortcut() == QKeySequence(QStringLiteral("Del")))
            del = action;
    }
    QVERIFY(del);

    // Nothing selected: nothing goes.
    del->trigger();
    QCOMPARE(ids(widget.zones()), (QStringList { "za", "zb", "za" }));

    // Rows are za, zb, za. Only row 0 is selected, yet row 2 goes too, because deletion works by
    // id and not by row.
    widget.f_listview->selectionModel()->select(widget.model->index(0, 0), QItemSelectionModel::Select);
    del->trigger();
    QCOMPARE(ids(widget.zones()), QStringList { "zb" });

    // The rows have moved up, so row 0 is now zb. The button has to do the same as the action,
    // down to an empty list.
    widget.f_listview->selectionModel()->select(widget.model->index(0, 0), QItemSelectionModel::Select);
    QTest::mouseClick(widget.f_del, Qt::LeftButton);
    QCOMPARE(ids(widget.zones()), QStringList());
}

void tst_ZonesWidget::addSkipsListedZones()
{
    ZONES_WIDGET widget;
    widget.setZones(variantList({ "za" }), QStringLiteral("p1"));
    // Step by step: za is listed already and is skipped, zc goes to the front, the second zc meets
    // the first and is skipped, and zb goes in front of zc.
    widget.addZones({ "za", "zc", "zc", "zb" });
    // New ones go to the front; the listed one stays where it was.
    QCOMPARE(ids(widget.zones()), (QStringList { "zb", "zc", "za" }));
}

void tst_ZonesWidget::addButtonAddsTheSelectorsChoice()
{
    ZONES_WIDGET widget;
    widget.setZones(variantList({ "za" }), QStringLiteral("p1"));
    DialogAnswerer::startAnswering();
    // The lambda runs while the click below is still waiting for the dialog. A QVERIFY that fails
    // in here returns from the lambda only, before accept().
    DialogAnswerer::answerDialog([](QDialog *dialog) {
        auto *tree = dialog->findChild<QTreeView *>(QStringLiteral("zones_selector_treeview"));
        QVERIFY(tree);
        tree->selectAll();
        dialog->accept();
    });
    QTest::mouseClick(widget.f_add, Qt::LeftButton);
    QStringList shown = ids(widget.zones());
    // All three zones are selected, but za is listed already: one old row and two new ones make
    // three, not four. New rows go in front, so za is last.
    QCOMPARE(shown.size(), 3);
    QCOMPARE(shown.last(), QStringLiteral("za"));
    // The order of the two new rows follows the selection in the tree, which this case leaves
    // open.
    shown.sort();
    QCOMPARE(shown, (QStringList { "za", "zb", "zc" }));

    // Cancelled: nothing is added.
    DialogAnswerer::answerDialog([](QDialog *dialog) { dialog->reject(); });
    // setZones() replaces the rows of the first half, so the list is back to za alone before the
    // cancelled dialog.
    widget.setZones(variantList({ "za" }), QStringLiteral("p1"));
    QTest::mouseClick(widget.f_add, Qt::LeftButton);
    QCOMPARE(ids(widget.zones()), QStringList { "za" });
}

void tst_ZonesWidget::selectorListsEveryZoneAndReturnsEachOnce()
{
    // The current user holds za and zb only; the selector offers all three.
    ZONES_SELECTOR selector;
    auto *tree = selector.findChild<QTreeView *>(QStringLiteral("zones_selector_treeview"));
    QVERIFY(tree);
    QAbstractItemModel *model = tree->model();
    QCOMPARE(model->rowCount(), 3);
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row) {
        names.append(model->index(row, 0).data().toString());
        // Column 1 shows the description, which contains the zone's id; the id itself is kept
        // under UserRole in column 0.
        QCOMPARE(model->index(row, 1).data().toString(),
            QStringLiteral("<p>About <b>%1</b></p>").arg(model->index(row, 0).data(Qt::UserRole).toString()));
    }
    names.sort();
    QCOMPARE(names, (QStringList { "Zone za", "Zone zb", "Zone zc" }));

    // Two selected rows and a double click on one of them: each id once.
    tree->selectionModel()->select(
        model->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    tree->selectionModel()->select(
        model->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Called directly in place of a real double click. Row 1 is now both selected and chosen, the
    // case that could return its id twice; the call also has to accept the dialog.
    selector.slotChoosed(model->index(1, 0));
    QCOMPARE(selector.result(), int(QDialog::Accepted));
    QList<QByteArray> chosen = selector.selectedZones();
    std::sort(chosen.begin(), chosen.end());
    // Taken from the model because the order of the rows is not fixed; both lists are sorted for
    // the same reason.
    QList<QByteArray> expected = { model->index(0, 0).data(Qt::UserRole).toByteArray(),
        model->index(1, 0).data(Qt::UserRole).toByteArray() };
    std::sort(expected.begin(), expected.end());
    QCOMPARE(chosen, expected);
}

QTEST_MAIN(tst_ZonesWidget)
#include "tst_zones_widget.moc"
