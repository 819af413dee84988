/*
 * Drives the time tracker's list and window through their actions and slots, and checks the result
 * both in the shared TIMETRACKER model and in the stored documents. Before each test init() fills
 * a new database with three trackable timesheets, reloads the global caches from it and sets a new
 * tracker as the instance. makeList() then hands out lists that have finished loading. cleanup()
 * takes all of this down in the opposite order, because widgets lean on the model and the model on
 * the database.
 */
#include "database/clock.h"
#include "database/globals.h"
#include "database/msettings.h"
#include "database/usercache.h"
#include "database/zonescache.h"
#include "doctypes/doctypes.h"
#include "lists/mproxymodel.h"
#include "records/document_timesheet.h"
#include "standin.h"
#include "store/document_plugins.h"
#include "storefixture.h"
#include "testsupport.h"
#include "timetracking/documentlist_timetracker.h"
#include "timetracking/timetracker.h"
#include "timetracking/timetracker_window.h"
#include "widgets/mtreeview.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QScopedPointer>
#include <QSignalSpy>
#include <QTest>

// The time tracker's list and window over the one shared model.
class tst_DocumentlistTimetracker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyListShowsTheOneModel();
    void startStopTogglesEverySelectedRow();
    void doubleClickStartsAndStops();
    void removeWithoutSelectionDoesNothing();
    void oneWindowAtATime();
    void newTimesheetIsTrackableUnderTheRoot();

private:
    DOCUMENTLIST_TIMETRACKER *makeList();
    void selectAll(DOCUMENTLIST_TIMETRACKER *list);

    StoreDb m_db;
    // Widgets that cleanup() deletes. A QPointer turns null when its widget goes earlier, and
    // deleting null does nothing.
    QList<QPointer<QWidget>> m_widgets;
};

// The caches belong to the test object and serve the whole run; init() reloads them for each new
// database.
void tst_DocumentlistTimetracker::initTestCase()
{
    TestSupport::initTestCase();
    DOCTYPES::registerAll();
    orvi::zonesCache = new ZONES_CACHE(this);
    orvi::userCache = new USER_CACHE(this);
}

void tst_DocumentlistTimetracker::init()
{
    TestSupport::resetState();
    m_db.create(QStringLiteral("trackerlist"));
    for (const char *id : { "ts1", "ts2", "ts3" })
        m_db.put(id, "timesheet",
            { { QStringLiteral("name"), QString::fromLatin1(id) }, { QStringLiteral("trackable"), true } });
    // The caches read the working database, so they are reloaded after it has been created and
    // filled.
    orvi::zonesCache->reload();
    orvi::userCache->reload();
    TIMETRACKER::setInstance(new TIMETRACKER);
}

// The order matters: the widgets go before the model they show, and the tracker goes before the
// clock is reset and the database dropped, because its destructor stores the intervals of clocks
// still running, as everyListShowsTheOneModel() leaves one.
void tst_DocumentlistTimetracker::cleanup()
{
    for (const QPointer<QWidget> &widget : qAsConst(m_widgets))
        delete widget.data();
    m_widgets.clear();
    delete TIMETRACKER::instance();
    TIMETRACKER::setInstance(nullptr);
    Clock::reset();
    m_db.drop();
}

// Returns a list whose rows are loaded. It ends the program with qFatal() on failure, since
// QVERIFY returns without a value and cannot be used in a function that has to return one.
DOCUMENTLIST_TIMETRACKER *tst_DocumentlistTimetracker::makeList()
{
    auto *list = qobject_cast<DOCUMENTLIST_TIMETRACKER *>(
        DOCUMENT_PLUGINS::createList("timetracker", nullptr, false));
    if (!list)
        qFatal("no time tracker list");
    m_widgets.append(list);
    list->show();
    // The spy is set up before reload(), so a signal sent during the call is counted too; wait()
    // alone would miss it and run into its 10 seconds.
    QSignalSpy reloaded(list, &DOCUMENTLIST::sigReloaded);
    list->reload();
    if (reloaded.isEmpty() && !reloaded.wait(10000))
        qFatal("the list did not reload");
    return list;
}

void tst_DocumentlistTimetracker::selectAll(DOCUMENTLIST_TIMETRACKER *list)
{
    list->treeView()->selectAll();
}

void tst_DocumentlistTimetracker::everyListShowsTheOneModel()
{
    DOCUMENTLIST_TIMETRACKER *first = makeList();
    DOCUMENTLIST_TIMETRACKER *second = makeList();
    QCOMPARE(first->listModel(), static_cast<DOCUMENTLIST_MODEL *>(TIMETRACKER::instance()));
    QCOMPARE(second->listModel(), first->listModel());
    QCOMPARE(TIMETRACKER::instance()->rowCount(), 3);
    QCOMPARE(TIMETRACKER::instance()->mimeType(), QStringLiteral("app-orvi/timesheetid"));
    // The clock is started on the model itself, and the second list must show it. The proxy may
    // order its rows differently, so the begin time is looked for in all three.
    TIMETRACKER::instance()->slotStartStop(TIMETRACKER::instance()->index(0, 0));
    QVERIFY(second->proxyModel()->index(0, TIMETRACKER::ColumnBegin).data().toDateTime().isValid()
        || second->proxyModel()->index(1, TIMETRACKER::ColumnBegin).data().toDateTime().isValid()
        || second->proxyModel()->index(2, TIMETRACKER::ColumnBegin).data().toDateTime().isValid());
}

void tst_DocumentlistTimetracker::startStopTogglesEverySelectedRow()
{
    DOCUMENTLIST_TIMETRACKER *list = makeList();
    TIMETRACKER *model = TIMETRACKER::instance();
    Clock::setNow(QDateTime(QDate(2014, 5, 29), QTime(8, 0)));
    // ts2 runs from 8:00. The action at 9:00 therefore stops it and starts ts1 and ts3, which
    // leaves ts2 with one stored interval.
    model->slotStartStop(model->index(model->rowOf("ts2"), 0));
    selectAll(list);
    Clock::setNow(QDateTime(QDate(2014, 5, 29), QTime(9, 0)));
    list->actionStartStop->trigger();
    QVERIFY(model->isRunning(model->rowOf("ts1")));
    QVERIFY(!model->isRunning(model->rowOf("ts2")));
    QVERIFY(model->isRunning(model->rowOf("ts3")));
    QCOMPARE(m_db.read("ts2").value(QStringLiteral("timetrack")).toList().size(), 1);
}

void tst_DocumentlistTimetracker::doubleClickStartsAndStops()
{
    DOCUMENTLIST_TIMETRACKER *list = makeList();
    const QModelIndex index = list->proxyModel()->index(0, 0);
    // The id is read before the first click and identifies the timesheet from then on, as its row
    // in the model need not be its row in the proxy.
    const QByteArray id = index.data(Qt::UserRole).toByteArray();
    list->slotEdit(index);
    QVERIFY(TIMETRACKER::instance()->isRunning(TIMETRACKER::instance()->rowOf(id)));
    list->slotEdit(list->proxyModel()->index(0, 0));
    QVERIFY(!TIMETRACKER::instance()->isRunning(TIMETRACKER::instance()->rowOf(id)));
    QCOMPARE(m_db.read(id).value(QStringLiteral("timetrack")).toList().size(), 1);
}

void tst_DocumentlistTimetracker::removeWithoutSelectionDoesNothing()
{
    DOCUMENTLIST_TIMETRACKER *list = makeList();
    // Routed after the list has loaded, so a count of 0 speaks for the action alone.
    StandIn standIn;
    m_db.routeThrough(standIn);
    QSignalSpy reloaded(TIMETRACKER::instance(), &TIMETRACKER::sigReloaded);
    list->actionRemoveFromTracker->trigger();
    QCOMPARE(standIn.count(), 0);
    QCOMPARE(reloaded.count(), 0);

    // With a current row the same action works: it stores trackable as false and keeps the
    // document, and the row leaves the model.
    list->treeView()->setCurrentIndex(list->proxyModel()->index(0, 0));
    const QByteArray id = list->proxyModel()->index(0, 0).data(Qt::UserRole).toByteArray();
    list->actionRemoveFromTracker->trigger();
    QTRY_COMPARE(TIMETRACKER::instance()->rowCount(), 2);
    QCOMPARE(m_db.read(id).value(QStringLiteral("trackable")), QVariant(false));
}

void tst_DocumentlistTimetracker::oneWindowAtATime()
{
    TIMETRACKER_window::showWindow();
    QPointer<TIMETRACKER_window> first = TIMETRACKER_window::instance();
    QVERIFY(first);
    TIMETRACKER_window::showWindow();
    QCOMPARE(TIMETRACKER_window::instance(), first.data());
    QCOMPARE(first->windowTitle(), QStringLiteral("Time tracker"));
    first->resize(640, 300);
    first->close();
    // The window is deleted some time after close(), so the test waits for the pointer to turn
    // null. The closed window has then saved its size, which the next one opens with.
    QTRY_VERIFY(!first);
    QVERIFY(!TIMETRACKER_window::instance());
    QCOMPARE(MSettings::instance()->value(QStringLiteral("general/TIMETRACKER_windowsize")).toSize(),
        QSize(640, 300));

    TIMETRACKER_window::showWindow();
    QPointer<TIMETRACKER_window> second = TIMETRACKER_window::instance();
    m_widgets.append(second.data());
    QCOMPARE(second->size(), QSize(640, 300));
}

void tst_DocumentlistTimetracker::newTimesheetIsTrackableUnderTheRoot()
{
    DOCUMENTLIST_TIMETRACKER *list = makeList();
    list->slotAdd();
    // The new timesheet's window is a child of the list, so it is deleted along with it in
    // cleanup().
    auto *window = list->findChild<DOCUMENT_TIMESHEET *>();
    QVERIFY(window);
    QVERIFY(window->findChild<QCheckBox *>(QStringLiteral("f_trackable"))->isChecked());
    window->findChild<QLineEdit *>(QStringLiteral("f_name"))->setText(QStringLiteral("Support"));
    QSignalSpy saved(window, &DOCUMENT::documentSaved);
    window->actionSave->trigger();
    QCOMPARE(saved.count(), 1);
    const QByteArray id = saved.first().first().toByteArray();
    QCOMPARE(m_db.read(id).value(QStringLiteral("trackable")), QVariant(true));
    QVERIFY(m_db.parentsOf(id).contains(QStringLiteral("root")));
    // The three timesheets of init() and the new one; the model takes it up by itself, perhaps
    // after a delay.
    QTRY_COMPARE(TIMETRACKER::instance()->rowCount(), 4);
}

QTEST_MAIN(tst_DocumentlistTimetracker)
#include "tst_documentlist_timetracker.moc"
