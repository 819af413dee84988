/*
 * Checks the status box of the project form with the history it writes, the limits of its price,
 * and the dialog that edits the list of statuses. Tests that need statuses seed them with
 * putStatuses() before they create the dialog or call openProject(), since both read the list
 * while being set up. The form tests look at toMap() without saving, while the dialog tests call
 * accept() and then look at the store or at the requests made. Where writes are counted or
 * refused, the requests are routed through a StandIn.
 */
#include "database/clock.h"
#include "database/globals.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/usercache.h"
#include "database/zonescache.h"
#include "doctypes/doctypes.h"
#include "document/document.h"
#include "document/formlist_status_history.h"
#include "records/document_project_form.h"
#include "records/project_status.h"
#include "standin.h"
#include "storefixture.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"
#include "widgets/mtreeview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QScopedPointer>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

using TestSupport::MessageLog;

// The project form's status with its history, and the statuses dialog.
static QComboBox *status(QWidget *form)
{
    return form->findChild<QComboBox *>(QStringLiteral("f_status"));
}

// Decides whether toMap() includes the automatic history row. The tests expect it to be disabled
// as long as the status has not been changed.
static QCheckBox *saveStatus(QWidget *form)
{
    return form->findChild<QCheckBox *>(QStringLiteral("f_save_status"));
}

class tst_WorkProject : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void statusesShowInReverseViewOrder();
    void unchangedStatusesWriteNothing();
    void statusesDialogStoresItsEdits();
    void refusedStatusWriteKeepsTheDialogOpen();
    void statusChangesMakeOneAutomaticRow();
    void clearingSaveStatusChangeDropsTheRow();
    void projectWithoutStatusStaysEmptyAfterARefill();
    void storedStatusOutsideTheListIsKept();
    void priceIsHeldInRange_data();
    void priceIsHeldInRange();

private:
    // Holds the one window of a test. Forms returned by openProject() belong to it and are gone
    // after the next reset().
    QScopedPointer<DOCUMENT> m_window;
    DOCUMENT_PROJECT_form *openProject(const QByteArray &id = QByteArray());
    void putStatuses();
    StoreDb m_db;
};

void tst_WorkProject::initTestCase()
{
    TestSupport::initTestCase();
    DOCTYPES::registerAll();
    orvi::zonesCache = new ZONES_CACHE(this);
    orvi::userCache = new USER_CACHE(this);
}

// Runs before each test and each data row. The owner is only a setting here; no person record is
// put for it.
void tst_WorkProject::init()
{
    TestSupport::resetState();
    m_db.create(QStringLiteral("project"));
    MSettings::instance()->setValue(QStringLiteral("db/owner"), QStringLiteral("me"));
    orvi::zonesCache->reload();
    orvi::userCache->reload();
}

// The window is deleted before its database is dropped.
void tst_WorkProject::cleanup()
{
    m_window.reset();
    Clock::reset();
    m_db.drop();
}

// The orders are stored as text, so they sort as text: "1", "10", "2". The status with order 10 is
// there to make this visible.
void tst_WorkProject::putStatuses()
{
    m_db.put("s1", "project-status",
        { { QStringLiteral("order"), QStringLiteral("1") },
            { QStringLiteral("description"), QStringLiteral("Open") } });
    m_db.put("s2", "project-status",
        { { QStringLiteral("order"), QStringLiteral("2") },
            { QStringLiteral("description"), QStringLiteral("Running") } });
    m_db.put("s10", "project-status",
        { { QStringLiteral("order"), QStringLiteral("10") },
            { QStringLiteral("description"), QStringLiteral("Closed") } });
}

// The new window is created before reset() deletes the previous one. An empty id opens a new
// project.
DOCUMENT_PROJECT_form *tst_WorkProject::openProject(const QByteArray &id)
{
    m_window.reset(DOCUMENT::create(nullptr, "project"));
    m_window->show();
    m_window->slotLoad(id);
    return qobject_cast<DOCUMENT_PROJECT_form *>(m_window->form);
}

void tst_WorkProject::statusesShowInReverseViewOrder()
{
    putStatuses();
    PROJECT_STATUS dialog;
    QStringList orders;
    for (int row = 0; row < dialog.model->rowCount(); ++row)
        orders.append(dialog.model->item(row, 0)->text());
    // The view's text order is 1, 10, 2, and the dialog shows it from the end: 2, 10, 1. Other
    // tests rely on this when they address rows by number.
    QCOMPARE(orders, (QStringList { QStringLiteral("2"), QStringLiteral("10"), QStringLiteral("1") }));
    // The first column carries the id of the status document, which ties an edited row to its
    // record.
    QCOMPARE(dialog.model->item(0, 0)->data(Qt::UserRole).toByteArray(), QByteArray("s2"));
}

void tst_WorkProject::unchangedStatusesWriteNothing()
{
    putStatuses();
    StandIn standIn;
    m_db.routeThrough(standIn);
    PROJECT_STATUS dialog;
    // The dialog has read the statuses in its constructor; clearing the log leaves only what
    // accept() sends.
    standIn.clearLog();
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Accepting without an edit must not rewrite the records: each row has to be compared with
    // what was loaded.
    QCOMPARE(countRequests(standIn, QStringLiteral("PUT")), 0);
    QCOMPARE(countRequests(standIn, QStringLiteral("DELETE")), 0);
}

void tst_WorkProject::statusesDialogStoresItsEdits()
{
    putStatuses();
    PROJECT_STATUS dialog;
    // Rows: 2 Running, 10 Closed, 1 Open.
    dialog.model->item(0, 0)->setText(QStringLiteral("5"));
    // slotDel() works on the selection, so the whole of row 1, the status s10, is selected first.
    dialog.findChild<QTreeView *>()->selectionModel()->select(
        dialog.model->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    dialog.slotDel();
    // A new row goes in at the top, so row 0 is now the new status and s2 has moved down with its
    // edited order.
    dialog.slotAdd();
    dialog.model->item(0, 0)->setText(QStringLiteral("3"));
    dialog.model->item(0, 1)->setText(QStringLiteral("Waiting"));
    dialog.slotAdd(); // no description: not stored
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The edited row updates the existing document and keeps its doctype; losing that would take
    // it out of the list.
    QCOMPARE(m_db.read("s2").value(QStringLiteral("order")).toString(), QStringLiteral("5"));
    QCOMPARE(m_db.read("s2").value(QStringLiteral("doctype")).toString(), QStringLiteral("project-status"));
    QVERIFY(!m_db.exists("s10"));
    QVERIFY(m_db.exists("s1"));
    // The view is queried only once the writes and the deletion have settled.
    TestSupport::waitUntilSettled(m_db.name);
    REQUEST request;
    const QVariantList rows
        = request.get("_design/lists/_view/project-status").value(QStringLiteral("rows")).toList();
    QStringList descriptions;
    for (const QVariant &row : rows)
        descriptions.append(row.toMap()
                                .value(QStringLiteral("value"))
                                .toMap()
                                .value(QStringLiteral("description"))
                                .toString());
    // In view order these are 1 Open, 3 Waiting and 5 Running. Closed has been deleted, and the
    // row without a description would show up as a fourth entry if it had been stored.
    QCOMPARE(descriptions,
        (QStringList { QStringLiteral("Open"), QStringLiteral("Waiting"), QStringLiteral("Running") }));
}

void tst_WorkProject::refusedStatusWriteKeepsTheDialogOpen()
{
    putStatuses();
    StandIn standIn;
    m_db.routeThrough(standIn);
    // Returning true means that the request has been answered here, with an error 500 for every
    // PUT. For other methods false lets it go on to the store, so the dialog can still read its
    // statuses.
    standIn.setResponder([](const StandIn::Logged &request, StandIn::Answer *answer) {
        if (request.method != "PUT")
            return false;
        *answer = StandIn::json(500, R"({"error":"internal","reason":"down"})");
        return true;
    });
    // Created before the dialog, so that the message about the refused write is counted.
    MessageLog log;
    PROJECT_STATUS dialog;
    // open() shows the dialog without blocking, so the test can go on and isVisible() tells
    // whether accept() closed it.
    dialog.open();
    dialog.model->item(0, 1)->setText(QStringLiteral("Changed"));
    dialog.accept();
    QVERIFY(dialog.isVisible());
    QVERIFY(log.count() >= 1);
    QCOMPARE(dialog.model->item(0, 1)->text(), QStringLiteral("Changed"));
    // Without a responder the writes go through again. The second accept() must still know the row
    // as changed, or it would close without storing the edit that was refused before.
    standIn.setResponder({});
    dialog.accept();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(m_db.read("s2").value(QStringLiteral("description")).toString(), QStringLiteral("Changed"));
}

void tst_WorkProject::statusChangesMakeOneAutomaticRow()
{
    putStatuses();
    const QDateTime first(QDate(2014, 5, 29), QTime(7, 11, 20));
    DOCUMENT_PROJECT_form *form = openProject();
    QVERIFY(!saveStatus(form)->isEnabled());
    QCOMPARE(status(form)->currentText(), QString());
    // Two changes ten minutes apart, without a save between them, make one row and not two. It
    // keeps the time of the first change, 07:11:20, and the status of the last, Closed.
    Clock::setNow(first);
    status(form)->setCurrentIndex(status(form)->findText(QStringLiteral("Running")));
    Clock::setNow(first.addSecs(600));
    status(form)->setCurrentIndex(status(form)->findText(QStringLiteral("Closed")));
    QVERIFY(saveStatus(form)->isEnabled());
    QVERIFY(saveStatus(form)->isChecked());
    const QVariantMap map = form->toMap();
    const QVariantList history = map.value(QStringLiteral("status_history")).toList();
    QCOMPARE(history.size(), 1);
    QCOMPARE(history.first().toMap().value(QStringLiteral("status")).toString(), QStringLiteral("Closed"));
    QCOMPARE(history.first().toMap().value(QStringLiteral("date")).toDateTime(), first);
    QCOMPARE(map.value(QStringLiteral("status")).toString(), QStringLiteral("Closed"));
}

void tst_WorkProject::clearingSaveStatusChangeDropsTheRow()
{
    putStatuses();
    // The project starts with one stored history row that matches its status, so loading it must
    // not count as a change.
    m_db.put("p1", "project",
        { { QStringLiteral("status"), QStringLiteral("Open") },
            { QStringLiteral("status_history"),
                QVariantList {
                    QVariantMap { { QStringLiteral("date"), QStringLiteral("2014-01-01T10:00:00") },
                        { QStringLiteral("status"), QStringLiteral("Open") } } } } });
    DOCUMENT_PROJECT_form *form = openProject("p1");
    QCOMPARE(status(form)->currentText(), QStringLiteral("Open"));
    QVERIFY(!saveStatus(form)->isEnabled());
    status(form)->setCurrentIndex(status(form)->findText(QStringLiteral("Running")));
    // The stored row and the automatic one for Running make two.
    QCOMPARE(form->toMap().value(QStringLiteral("status_history")).toList().size(), 2);
    // Unticking the box takes out only the automatic row. The stored row stays, and the new status
    // itself is still saved.
    saveStatus(form)->setChecked(false);
    const QVariantMap map = form->toMap();
    QCOMPARE(map.value(QStringLiteral("status_history")).toList().size(), 1);
    QCOMPARE(map.value(QStringLiteral("status")).toString(), QStringLiteral("Running"));
}

void tst_WorkProject::projectWithoutStatusStaysEmptyAfterARefill()
{
    putStatuses();
    DOCUMENT_PROJECT_form *form = openProject();
    // A QComboBox that is filled while empty selects its first item by itself. The refill has to
    // undo that, or a project without a status would get one, and a history row with it.
    form->reloadStatuses();
    QCOMPARE(status(form)->count(), 3);
    QCOMPARE(status(form)->currentText(), QString());
    QVERIFY(!saveStatus(form)->isEnabled());
    QCOMPARE(form->toMap().value(QStringLiteral("status")).toString(), QString());
    QCOMPARE(form->toMap().value(QStringLiteral("status_history")).toList(), QVariantList());
}

void tst_WorkProject::storedStatusOutsideTheListIsKept()
{
    putStatuses();
    m_db.put("p1", "project", { { QStringLiteral("status"), QStringLiteral("Archived") } });
    DOCUMENT_PROJECT_form *form = openProject("p1");
    // "Archived" is none of the three statuses, so the form adds it behind them as a fourth entry,
    // at index 3. Otherwise the box could not show it and a save would lose it.
    QCOMPARE(status(form)->count(), 4);
    QCOMPARE(status(form)->itemText(3), QStringLiteral("Archived"));
    // The refill replaces the entries, so the extra one has to be added and selected again,
    // without this counting as a change of status.
    form->reloadStatuses();
    QCOMPARE(status(form)->currentText(), QStringLiteral("Archived"));
    QCOMPARE(form->toMap().value(QStringLiteral("status")).toString(), QStringLiteral("Archived"));
    QCOMPARE(form->toMap().value(QStringLiteral("status_history")).toList(), QVariantList());
}

// The price box runs from 0 to 1e9 with two decimals: 1e10 is cut to 1e9, -5 is raised to 0, and
// 12.345 is rounded to 12.35.
void tst_WorkProject::priceIsHeldInRange_data()
{
    QTest::addColumn<double>("stored");
    QTest::addColumn<double>("shown");
    QTest::newRow("ten thousand million") << 1e10 << 1e9;
    QTest::newRow("negative") << -5.0 << 0.0;
    QTest::newRow("cents") << 12.345 << 12.35;
}

void tst_WorkProject::priceIsHeldInRange()
{
    QFETCH(double, stored);
    QFETCH(double, shown);
    m_db.put("p1", "project",
        { { QStringLiteral("price"), stored },
            { QStringLiteral("begindate"), QStringLiteral("2014-05-29") } });
    DOCUMENT_PROJECT_form *form = openProject("p1");
    QCOMPARE(form->findChild<QDoubleSpinBox *>(QStringLiteral("f_price"))->value(), shown);
    const QVariantMap map = form->toMap();
    // The map takes the price from the box, so a save would write the limited value and not the
    // stored one.
    QCOMPARE(map.value(QStringLiteral("price")).toDouble(), shown);
    // A date stored without a time keeps that form, and an end date that was not set comes out as
    // empty text and not as some default day.
    QCOMPARE(map.value(QStringLiteral("begindate")).toString(), QStringLiteral("2014-05-29"));
    QCOMPARE(map.value(QStringLiteral("enddate")).toString(), QString());
}

QTEST_MAIN(tst_WorkProject)
#include "tst_work_project.moc"
