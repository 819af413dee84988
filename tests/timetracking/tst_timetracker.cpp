/*
 * Runs one TIMETRACKER without any window against a database made anew for each test, with
 * Clock::setNow() in place of real waiting. Most tests start a clock with slotStartStop(), move
 * the time on, then stop or reload, and compare the model's columns with the "timetrack" list in
 * the stored timesheet. Where a request has to be counted or has to fail, a StandIn or FaultProxy
 * is put between tracker and database, usually after the clock was started. An interval that could
 * not be written waits in pendingIntervals(), and the next reload() stores it.
 */
#include "database/clock.h"
#include "database/globals.h"
#include "database/message.h"
#include "database/msettings.h"
#include "database/usercache.h"
#include "database/zonescache.h"
#include "doctypes/doctypes.h"
#include "faultproxy.h"
#include "standin.h"
#include "storefixture.h"
#include "testsupport.h"
#include "timetracking/timetracker.h"

#include <QMimeData>
#include <QScopeGuard>
#include <QScopedPointer>
#include <QTest>

#include <ctime>

using TestSupport::MessageLog;

// The clocks of the time tracker against the test server: what a stop
// stores, what a reload keeps, and that no tracked time is lost.
class tst_Timetracker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rowsShowTheTrackableTimesheets();
    void startAndStopStoreOneInterval();
    void reloadKeepsRunningClocks();
    void failedViewReadKeepsRowsAndClocks();
    void clockOfATimesheetThatLeftIsStored();
    void refusedStopIsStoredOnceLater();
    void interruptedStopStoresTheIntervalOnce_data();
    void interruptedStopStoresTheIntervalOnce();
    void clocksRunningAtExitRestart();
    void dropsMakeOnlyGrantedTimesheetsTrackable();
    void trackedHours_data();
    void trackedHours();
    void durationHeadingsSayTheirUnit_data();
    void durationHeadingsSayTheirUnit();

private:
    QVariantList storedTracks(const QByteArray &id) const;
    // The form in which the tracker stores times: whole seconds, no zone.
    static QString text(const QDateTime &when)
    {
        return when.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    }

    StoreDb m_db;
    QScopedPointer<TIMETRACKER> m_tracker;
    // The 345 ms are deliberate: the model keeps them in the begin time, while the stored text
    // drops them.
    const QDateTime m_start = QDateTime(QDate(2014, 5, 29), QTime(7, 11, 20, 345));
};

void tst_Timetracker::initTestCase()
{
    TestSupport::initTestCase();
    DOCTYPES::registerAll();
    orvi::zonesCache = new ZONES_CACHE(this);
    orvi::userCache = new USER_CACHE(this);
}

void tst_Timetracker::init()
{
    TestSupport::resetState();
    m_db.create(QStringLiteral("tracker"));
    m_db.put("me", "person",
        { { QStringLiteral("firstname"), QStringLiteral("Jana") },
            { QStringLiteral("surname"), QStringLiteral("Nová") },
            { QStringLiteral("displayname"), QStringLiteral("jana") } });
    m_db.put("pr", "project", { { QStringLiteral("name"), QStringLiteral("Website") } });
    // The half hour already stored gives every test a sum of 0.5 hours and a list of one interval
    // to start from, so a stored stop shows as a list of two.
    m_db.put("ts1", "timesheet",
        { { QStringLiteral("name"), QStringLiteral("Coding") }, { QStringLiteral("trackable"), true },
            { QStringLiteral("timetrack"),
                QVariantList {
                    QVariantMap { { QStringLiteral("from"), QStringLiteral("2014-05-28T08:00:00") },
                        { QStringLiteral("to"), QStringLiteral("2014-05-28T08:30:00") } } } } });
    m_db.link("l1", "ts1", "timesheet", "pr", "project");
    m_db.link("l2", "ts1", "timesheet", "me", "person");
    // The owner is set before the user cache is reloaded, and the tracker is made last, when
    // settings, documents and caches are all in place.
    MSettings::instance()->setValue(QStringLiteral("db/owner"), QStringLiteral("me"));
    orvi::zonesCache->reload();
    orvi::userCache->reload();
    m_tracker.reset(new TIMETRACKER);
    m_tracker->setDoctype("timesheet");
    m_tracker->reload();
}

void tst_Timetracker::cleanup()
{
    // The tracker goes first: its destructor stores the interval of a clock still running, and
    // needs the test's time and database for that.
    m_tracker.reset();
    Clock::reset();
    m_db.drop();
}

QVariantList tst_Timetracker::storedTracks(const QByteArray &id) const
{
    return m_db.read(id).value(QStringLiteral("timetrack")).toList();
}

void tst_Timetracker::rowsShowTheTrackableTimesheets()
{
    // Also under the pseudo-root, which names no project.
    m_db.put("root", "project", { { QStringLiteral("name"), QStringLiteral("Root") } });
    m_db.link("l0", "root", "project", "ts1", "timesheet");
    m_tracker->reload();
    // ts1 now hangs under two projects and must still make a single row.
    QCOMPARE(m_tracker->rowCount(), 1);
    QCOMPARE(m_tracker->index(0, TIMETRACKER::ColumnName).data().toString(), QStringLiteral("Coding"));
    QCOMPARE(m_tracker->id(m_tracker->index(0, 3)), QByteArray("ts1"));
    QCOMPARE(m_tracker->index(0, TIMETRACKER::ColumnProject).data().toString(), QStringLiteral("Website"));
    // Put together from the first name, surname and display name of the linked person.
    QCOMPARE(
        m_tracker->index(0, TIMETRACKER::ColumnPerson).data().toString(), QStringLiteral("Jana Nová, jana"));
    QCOMPARE(m_tracker->index(0, TIMETRACKER::ColumnSum).data(Qt::UserRole).toDouble(), 0.5);
}

// 90 seconds are 90 / 3600 = 0.025 hours, which with the stored half hour make 0.525. The sum must
// be the same before and after the stop: the running time moves into the stored intervals and is
// not counted twice.
void tst_Timetracker::startAndStopStoreOneInterval()
{
    Clock::setNow(m_start);
    m_tracker->slotStartStop(m_tracker->index(0, 1));
    QVERIFY(m_tracker->isRunning(0));
    Clock::setNow(m_start.addSecs(90));
    // Runs the slot directly, so the columns are brought up to the new time without waiting for a
    // timer.
    QMetaObject::invokeMethod(m_tracker.data(), "slotTimer");
    QCOMPARE(m_tracker->index(0, TIMETRACKER::ColumnDuration).data().toDouble(), 0.025);
    QCOMPARE(m_tracker->index(0, TIMETRACKER::ColumnSum).data().toDouble(), 0.525);
    m_tracker->slotStartStop(m_tracker->index(0, 0));
    QVERIFY(!m_tracker->isRunning(0));
    QCOMPARE(m_tracker->index(0, TIMETRACKER::ColumnSum).data().toDouble(), 0.525);

    const QVariantList tracks = storedTracks("ts1");
    QCOMPARE(tracks.size(), 2);
    // The stop at 07:12:50.345 is stored as 07:12:50, cut to the second like the start.
    QCOMPARE(tracks.last().toMap(),
        (QVariantMap { { QStringLiteral("from"), QStringLiteral("2014-05-29T07:11:20") },
            { QStringLiteral("to"), QStringLiteral("2014-05-29T07:12:50") } }));
    QCOMPARE(m_db.read("ts1").value(QStringLiteral("trackable")), QVariant(true));
    QVERIFY(m_tracker->pendingIntervals().isEmpty());
}

void tst_Timetracker::reloadKeepsRunningClocks()
{
    Clock::setNow(m_start);
    m_tracker->slotStartStop(m_tracker->index(0, 0));
    StandIn standIn;
    // Routed after the start, so the counts below belong to the reload alone.
    m_db.routeThrough(standIn);
    Clock::setNow(m_start.addSecs(30));
    m_tracker->reload();
    // A reload makes three requests, two of them POST and none a PUT: the running clock is carried
    // over in memory and nothing is stored for it.
    QCOMPARE(standIn.count(), 3);
    QCOMPARE(countRequests(standIn, QStringLiteral("PUT")), 0);
    QCOMPARE(countRequests(standIn, QStringLiteral("POST")), 2);
    QCOMPARE(storedTracks("ts1").size(), 1);
    // Equal to the millisecond, so the clock was kept as it was and not started again at the
    // reload 30 seconds later.
    QCOMPARE(m_tracker->index(0, TIMETRACKER::ColumnBegin).data().toDateTime(), m_start);

    Clock::setNow(m_start.addSecs(90));
    m_tracker->slotStartStop(m_tracker->index(0, 0));
    QCOMPARE(storedTracks("ts1").last().toMap().value(QStringLiteral("from")).toString(), text(m_start));
}

void tst_Timetracker::failedViewReadKeepsRowsAndClocks()
{
    Clock::setNow(m_start);
    m_tracker->slotStartStop(m_tracker->index(0, 0));
    StandIn standIn;
    m_db.routeThrough(standIn);
    // Fails just the read of the trackable timesheets. An error there must not be taken for an
    // empty list, which would remove the row and end its clock.
    standIn.setResponder([](const StandIn::Logged &request, StandIn::Answer *answer) {
        if (!request.path.contains("timesheets-trackable"))
            return false;
        *answer = StandIn::json(500, R"({"error":"internal","reason":"down"})");
        return true;
    });
    MessageLog log;
    m_tracker->reload();
    QCOMPARE(m_tracker->rowCount(), 1);
    QVERIFY(m_tracker->isRunning(0));
    QCOMPARE(countRequests(standIn, QStringLiteral("PUT")), 0);
}

void tst_Timetracker::clockOfATimesheetThatLeftIsStored()
{
    Clock::setNow(m_start);
    m_tracker->slotStartStop(m_tracker->index(0, 0));
    QVariantMap doc = m_db.read("ts1");
    // The document is written back under the same id with trackable turned off, as if somebody
    // else had taken it off the tracker while its clock runs here.
    doc.remove(QStringLiteral("_id"));
    doc.remove(QStringLiteral("_rev"));
    doc.insert(QStringLiteral("trackable"), false);
    m_db.put("ts1", "timesheet", doc);
    Clock::setNow(m_start.addSecs(60));
    m_tracker->reload();
    QCOMPARE(m_tracker->rowCount(), 0);
    const QVariantList tracks = storedTracks("ts1");
    QCOMPARE(tracks.size(), 2);
    // The interval ends at the time of the reload that found the timesheet gone, 60 seconds after
    // the start.
    QCOMPARE(tracks.last().toMap().value(QStringLiteral("to")).toString(), text(m_start.addSecs(60)));
}

void tst_Timetracker::refusedStopIsStoredOnceLater()
{
    StandIn standIn;
    m_db.routeThrough(standIn);
    int refusals = 0;
    // Refuses the first two writes of ts1: the first with a conflict, which makes the tracker read
    // and write again, the second with a server error, at which it gives up. Returning false lets
    // a request through to the database, so later writes succeed.
    standIn.setResponder([&refusals](const StandIn::Logged &request, StandIn::Answer *answer) {
        if (request.method != "PUT" || !request.path.endsWith("/ts1") || refusals >= 2)
            return false;
        *answer = refusals++ == 0
            ? StandIn::json(409, R"({"error":"conflict","reason":"Document update conflict."})")
            : StandIn::json(500, R"({"error":"internal","reason":"down"})");
        return true;
    });
    MessageLog log;
    Clock::setNow(m_start);
    m_tracker->slotStartStop(m_tracker->index(0, 0));
    Clock::setNow(m_start.addSecs(90));
    m_tracker->slotStartStop(m_tracker->index(0, 0));
    QCOMPARE(refusals, 2);
    // Two refusals, one message: the conflict is dealt with silently.
    QCOMPARE(log.titles().count(QStringLiteral("Time tracker")), 1);
    QCOMPARE(m_tracker->pendingIntervals().size(), 1);
    // The waiting interval is also kept in the settings, not just in memory.
    QCOMPARE(MSettings::instance()->value(QStringLiteral("general/timetracker-pending")).toList().size(), 1);
    QCOMPARE(storedTracks("ts1").size(), 1);

    // The first reload stores the waiting interval. The second shows that it is not stored again,
    // and no further message appears.
    m_tracker->reload();
    m_tracker->reload();
    const QVariantList tracks = storedTracks("ts1");
    QCOMPARE(tracks.size(), 2);
    QCOMPARE(tracks.last().toMap().value(QStringLiteral("from")).toString(), text(m_start));
    QVERIFY(m_tracker->pendingIntervals().isEmpty());
    QCOMPARE(log.titles().count(QStringLiteral("Time tracker")), 1);
}

// The stop writes the timesheet once. Whatever happens to that write, the
// interval ends up stored exactly once: at the stop, or kept and stored
// with the next reload, the user told once with the reason.
void tst_Timetracker::interruptedStopStoresTheIntervalOnce_data()
{
    // Supplies the fault and atWrite columns that the test fetches.
    FaultProxy::addColumns();
    FaultProxy::addRows(1);
}

void tst_Timetracker::interruptedStopStoresTheIntervalOnce()
{
    QFETCH(int, fault);
    QFETCH(int, atWrite);
    FaultProxy proxy;
    proxy.route(m_db.name);
    MessageLog log;
    Clock::setNow(m_start);
    m_tracker->slotStartStop(m_tracker->index(0, 0));
    Clock::setNow(m_start.addSecs(90));
    // Armed after the start, so that the fault meets the writes of the stop.
    proxy.arm(StandIn::Fault(fault), atWrite);
    m_tracker->slotStartStop(m_tracker->index(0, 0));
    QVERIFY(proxy.writes() >= atWrite);
    // A conflict makes the tracker read the timesheet again and write it
    // once more, on purpose; nothing else is sent twice.
    if (StandIn::Fault(fault) != StandIn::Fault::Status409)
        QVERIFY(proxy.repeatedWrites().isEmpty());

    // Two outcomes are allowed. Either the interval waits, with one stored interval and one
    // message, or it was written, with two stored and no message. An interval both written and
    // waiting would be stored twice by the next reload, and fails here.
    const bool kept = !m_tracker->pendingIntervals().isEmpty();
    QCOMPARE(storedTracks("ts1").size(), kept ? 1 : 2);
    QCOMPARE(log.count(), kept ? 1 : 0);
    if (kept)
        QVERIFY2(
            log.allText().contains(FaultProxy::reason(StandIn::Fault(fault))), qPrintable(log.allText()));

    // With the fault gone, the reload must end in the same state for either outcome.
    proxy.disarm();
    m_tracker->reload();
    const QVariantList tracks = storedTracks("ts1");
    QCOMPARE(tracks.size(), 2);
    QCOMPARE(tracks.last().toMap().value(QStringLiteral("from")).toString(), text(m_start));
    QVERIFY(m_tracker->pendingIntervals().isEmpty());
}

void tst_Timetracker::clocksRunningAtExitRestart()
{
    Clock::setNow(m_start);
    m_tracker->slotStartStop(m_tracker->index(0, 0));
    Clock::setNow(m_start.addSecs(600));
    // Deleting the tracker stands for the end of the program: the ten minutes so far are stored,
    // and the id of the running timesheet is noted in the settings.
    m_tracker.reset();
    QCOMPARE(storedTracks("ts1").size(), 2);
    QCOMPARE(MSettings::instance()->value(QStringLiteral("general/timetracker")).toMap().keys(),
        QStringList { QStringLiteral("ts1") });

    Clock::setNow(m_start.addSecs(3600));
    m_tracker.reset(new TIMETRACKER);
    m_tracker->reload();
    QCOMPARE(m_tracker->rowCount(), 1);
    QVERIFY(m_tracker->isRunning(0));
    // The clock starts afresh at the new time, so the 50 minutes between the two trackers count
    // for nobody.
    QCOMPARE(m_tracker->index(0, TIMETRACKER::ColumnBegin).data().toDateTime(), m_start.addSecs(3600));
}

void tst_Timetracker::dropsMakeOnlyGrantedTimesheetsTrackable()
{
    m_db.put("z1", "zone", { { QStringLiteral("name"), QStringLiteral("Secret") } });
    m_db.put("ts2", "timesheet", { { QStringLiteral("name"), QStringLiteral("Granted") } });
    // ts3 lies in a zone for which the user is given no grant here, and it must stay as it is.
    m_db.put("ts3", "timesheet", { { QStringLiteral("zone"), QVariantList { QStringLiteral("z1") } } });
    m_db.link("l3", "ts2", "timesheet", "me", "person");
    // The caches were filled in init(), before the zone existed.
    orvi::zonesCache->reload();
    orvi::userCache->reload();

    // One timesheet to accept, one in the zone, a project, which is no timesheet at all, and the
    // first one again.
    const QByteArray payload = DOCUMENTLIST_MODEL::dragPayload(
        { DOCUMENTLIST_MODEL::dragItem("ts2"), DOCUMENTLIST_MODEL::dragItem("ts3"),
            DOCUMENTLIST_MODEL::dragItem("pr"), DOCUMENTLIST_MODEL::dragItem("ts2") });
    QMimeData data;
    data.setData(QStringLiteral("app-orvi/timesheetid"), payload);
    // The same data is refused as an ignored action and accepted as a copy.
    QVERIFY(!m_tracker->dropMimeData(&data, Qt::IgnoreAction, 0, 0, QModelIndex()));
    QVERIFY(m_tracker->dropMimeData(&data, Qt::CopyAction, 0, 0, QModelIndex()));
    QCOMPARE(m_db.read("ts2").value(QStringLiteral("trackable")), QVariant(true));
    QVERIFY(!m_db.read("ts3").contains(QStringLiteral("trackable")));
    QVERIFY(!m_db.read("pr").contains(QStringLiteral("trackable")));
    // ts1 and ts2; the id dropped twice gives one row.
    QCOMPARE(m_tracker->rowCount(), 2);

    m_tracker->removeId(m_tracker->index(m_tracker->rowOf("ts2"), 0));
    QCOMPARE(m_db.read("ts2").value(QStringLiteral("trackable")), QVariant(false));
}

void tst_Timetracker::trackedHours_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QVariantList>("tracks");
    QTest::addColumn<double>("hours");
    auto track = [](const QString &from, const QString &to) {
        return QVariant(QVariantMap { { QStringLiteral("from"), from }, { QStringLiteral("to"), to } });
    };
    const QByteArray utc("UTC");
    const QByteArray zurich("Europe/Zurich");
    QTest::newRow("none") << utc << QVariantList() << 0.0;
    QTest::newRow("half an hour") << utc
                                  << QVariantList { track("2014-05-29T08:00:00", "2014-05-29T08:30:00") }
                                  << 0.5;
    // In turn: an end before its start, an interval without length, a start that is no time, and a
    // date that does not exist. None may lower the sum or spoil it.
    QTest::newRow("backwards and broken count nothing")
        << utc
        << QVariantList { track("2014-05-29T09:00:00", "2014-05-29T08:00:00"),
               track("2014-05-29T08:00:00", "2014-05-29T08:00:00"), track("soon", "2014-05-29T08:00:00"),
               track("2014-02-30T08:00:00", "2014-03-01T08:00:00") }
        << 0.0;
    // One hour and the half hour inside it are added up, not merged: 1 + 0.5 = 1.5.
    QTest::newRow("overlaps count twice")
        << utc
        << QVariantList { track("2014-05-29T08:00:00", "2014-05-29T09:00:00"),
               track("2014-05-29T08:30:00", "2014-05-29T09:00:00") }
        << 1.5;
    // Two hours over midnight, half an hour with milliseconds in the start, and one hour from
    // 06:00 UTC, which is 08:00 in Zurich in May, to 09:00 local time: 2 + 0.5 + 1 = 3.5.
    QTest::newRow("past midnight and other forms of time")
        << zurich
        << QVariantList { track("2014-05-29T23:00:00", "2014-05-30T01:00:00"),
               track("2014-05-29T08:00:00.000", "2014-05-29T08:30:00"),
               track("2014-05-29T06:00:00Z", "2014-05-29T09:00:00") }
        << 3.5;
    // Local time leaves out an hour in March and takes one twice in October.
    QTest::newRow("over the start of summer time")
        << zurich << QVariantList { track("2014-03-30T01:30:00", "2014-03-30T03:30:00") } << 1.0;
    // Four hours on the wall clock plus the repeated one make 5. The March row is the reverse: two
    // on the wall clock less the skipped one make 1.
    QTest::newRow("over the end of summer time")
        << zurich << QVariantList { track("2014-10-25T23:30:00", "2014-10-26T03:30:00") } << 5.0;
}

void tst_Timetracker::trackedHours()
{
    QFETCH(QByteArray, zone);
    QFETCH(QVariantList, tracks);
    QFETCH(double, hours);
    const QByteArray before = qgetenv("TZ");
    // Asked separately, because qgetenv() returns an empty value both for an empty variable and
    // for one that is not set.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", zone);
    // Makes the C library take up the changed TZ.
    tzset();
    // A guard, because a failing QCOMPARE returns at once and the next row or test would otherwise
    // run in this row's time zone.
    const auto restore = qScopeGuard([&] {
        if (hadZone)
            qputenv("TZ", before);
        else
            qunsetenv("TZ");
        tzset();
    });
    QCOMPARE(TIMETRACKER::trackedHours({ { QStringLiteral("timetrack"), tracks } }), hours);
}

void tst_Timetracker::durationHeadingsSayTheirUnit_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<QString>("sum");
    QTest::newRow("minutes") << 0 << QStringLiteral("Duration (min)") << QStringLiteral("Σ Duration (min)");
    QTest::newRow("hours") << 1 << QStringLiteral("Duration (hrs)") << QStringLiteral("Σ Duration (hrs)");
    QTest::newRow("hours and minutes")
        << 3 << QStringLiteral("Duration (h:mm)") << QStringLiteral("Σ Duration (h:mm)");
    // A number that stands for no form gives headings without a unit.
    QTest::newRow("unknown form") << 9 << QStringLiteral("Duration") << QStringLiteral("Σ Duration");
}

// "1.10" alone does not say whether it counts minutes or hours; the heading
// follows the form chosen in the preferences at the next reload.
void tst_Timetracker::durationHeadingsSayTheirUnit()
{
    QFETCH(int, format);
    QFETCH(QString, duration);
    QFETCH(QString, sum);
    // init() has already loaded the tracker, so the reload below is needed for the new form to
    // show. The resetState() of the next init() clears the setting again.
    MSettings::instance()->setValue(QStringLiteral("general/durationformat"), format);
    m_tracker->reload();
    QCOMPARE(m_tracker->headerData(TIMETRACKER::ColumnDuration, Qt::Horizontal).toString(), duration);
    QCOMPARE(m_tracker->headerData(TIMETRACKER::ColumnSum, Qt::Horizontal).toString(), sum);
}

QTEST_MAIN(tst_Timetracker)
#include "tst_timetracker.moc"
