#include "dashboard/dashboard_reader.h"
#include "dashboardfixture.h"
#include "database/clock.h"
#include "database/msettings.h"
#include "doctypes/doctypes.h"
#include "standin.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <time.h>

// What one read of the dashboard reader sends, against the test server:
// the day columns, repetitions, the owner and zone rules, the sections
// under Today and the keys it asks with.
class tst_DashboardReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dayColumnsListEachKindInItsOrder();
    void repeatingEventsFallIntoEachColumn();
    void ownerRuleReadsTheOwnersLinksOnce_data();
    void ownerRuleReadsTheOwnersLinksOnce();
    void birthdaysCrossTheYearAndKeepTheirZones();
    void sectionsFollowTheDaysLines();
    void undatedSectionHeading_data();
    void undatedSectionHeading();
    void undatedSectionOffReadsNoUndatedView();
    void momentsInDaylightSavingGaps_data();
    void momentsInDaylightSavingGaps();
    void stopAbandonsTheRequestInHand();

private:
    // m_log->finished is compared as a total, so a second read on the same log needs either a
    // higher number or a clear() before it.
    void read(int expectedReads = 1);
    QList<StandIn::Logged> viewGets(const QString &view) const;
    static QString keyOf(const StandIn::Logged &request, const QString &name);

    DashboardDb m_db;
    // These three are made anew in init() and emptied by hand in cleanup(), because the order in
    // which they go matters.
    QScopedPointer<DASHBOARD_reader> m_reader;
    QScopedPointer<ReaderLog> m_log;
    QScopedPointer<StandIn> m_standIn;
    // Their addresses tell the columns apart: the log is asked for lines by layout pointer.
    QVBoxLayout m_today, m_tomorrow, m_week, m_notes;
    // TZ as it stood before the first test; null, as opposed to empty, when it was not set at all.
    QByteArray m_tz;
};

void tst_DashboardReader::initTestCase()
{
    TestSupport::initTestCase();
    DOCTYPES::registerAll();
    m_tz = qgetenv("TZ");
}

void tst_DashboardReader::init()
{
    TestSupport::resetState();
    m_db.create(QStringLiteral("dashreader"));
    m_standIn.reset(new StandIn);
    m_db.routeThrough(*m_standIn);
    m_reader.reset(new DASHBOARD_reader);
    m_reader->layoutToday = &m_today;
    m_reader->layoutTomorrow = &m_tomorrow;
    m_reader->layoutWeek = &m_week;
    m_reader->layoutNotes = &m_notes;
    m_log.reset(new ReaderLog(m_reader.data()));
    // A Thursday. Tomorrow is Friday 30 May and the week's column runs from 31 May to 6 June,
    // which the dates in the tests are chosen around.
    Clock::setNow(QDateTime(QDate(2014, 5, 29), QTime(7, 0)));
}

void tst_DashboardReader::cleanup()
{
    // The reader goes first, so that it cannot signal a log or ask a server that is already gone.
    m_reader.reset();
    m_log.reset();
    m_standIn.reset();
    Clock::reset();
    // An unset TZ has to be removed again: an empty value is still a set variable and can mean
    // another zone than none.
    if (m_tz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", m_tz);
    // The C library takes over a changed TZ only when told to.
    tzset();
    m_db.drop();
}

// Empties the request log first, so that the requests a test looks at afterwards belong to this
// read alone. The reload is asynchronous; the wait runs the event loop until the log has counted
// the expected number of finished reads or 20 seconds are over.
void tst_DashboardReader::read(int expectedReads)
{
    m_standIn->clearLog();
    emit m_reader->sigReload();
    QTRY_COMPARE_WITH_TIMEOUT(m_log->finished, expectedReads, 20000);
}

// Returns the requests in the order they were sent, which lets tests take the first as today's and
// the second as tomorrow's.
QList<StandIn::Logged> tst_DashboardReader::viewGets(const QString &view) const
{
    QList<StandIn::Logged> result;
    for (const StandIn::Logged &request : m_standIn->log()) {
        // With the "/_view/" in front the whole view name has to match, not just its ending.
        if (request.method == "GET" && request.path.endsWith("/_view/" + view.toUtf8()))
            result.append(request);
    }
    return result;
}

// Undoes the percent-encoding completely. The keys are JSON, so a text key keeps its quotation
// marks and the expected values carry them too.
QString tst_DashboardReader::keyOf(const StandIn::Logged &request, const QString &name)
{
    return QUrlQuery(QString::fromLatin1(request.rawQuery)).queryItemValue(name, QUrl::FullyDecoded);
}

// Within a column the kind comes before the time: tasks, then events, then projects. So t1 at
// 10:00 stands ahead of e1 at 09:00, and t3 on 6 June ahead of e2 on 2 June.
void tst_DashboardReader::dayColumnsListEachKindInItsOrder()
{
    m_db.task("t1", QStringLiteral("Call the bank"), QStringLiteral("2014-05-29T10:00:00"));
    // Due today like t1, so its status alone keeps it out of the column.
    m_db.task("tf", QStringLiteral("Done"), QStringLiteral("2014-05-29T08:00:00"),
        { { QStringLiteral("status"), QStringLiteral("finished") } });
    m_db.event("e1", QStringLiteral("Meeting"), QStringLiteral("2014-05-29T09:00:00"));
    m_db.put("p1", "project", { { "name", "Website" }, { "enddate", "2014-05-29" } });
    m_db.task("t2", QStringLiteral("Tomorrow's"), QStringLiteral("2014-05-30T09:00:00"));
    m_db.event("e2", QStringLiteral("Workshop"), QStringLiteral("2014-06-02T11:00:00"));
    // The last second of the week's column; t4, one second later, falls outside.
    m_db.task("t3", QStringLiteral("Last of the week"), QStringLiteral("2014-06-06T23:59:59"));
    m_db.task("t4", QStringLiteral("Too late"), QStringLiteral("2014-06-07T00:00:00"));

    read();
    QCOMPARE(m_log->ids(&m_today), (QList<QByteArray> { "t1", "e1", "p1" }));
    QCOMPARE(m_log->ids(&m_tomorrow), QList<QByteArray> { "t2" });
    QCOMPARE(m_log->ids(&m_week), (QList<QByteArray> { "t3", "e2" }));

    const DashLine *task = m_log->line(&m_today, "t1");
    QCOMPARE(task->icon, QStringLiteral(":/task.svg"));
    QCOMPARE(task->time, QDateTime(QDate(2014, 5, 29), QTime(10, 0)));
    QCOMPARE(task->name, QStringLiteral("Call the bank"));

    const QList<StandIn::Logged> tasks = viewGets(QStringLiteral("task-by-enddate"));
    QVERIFY(tasks.size() >= 3);
    // Tasks are asked for from the first to the last second of the day, both ends given as local
    // time without a zone.
    QCOMPARE(keyOf(tasks.at(0), "startkey"), QStringLiteral("\"2014-05-29T00:00:00\""));
    QCOMPARE(keyOf(tasks.at(0), "endkey"), QStringLiteral("\"2014-05-29T23:59:59\""));
    const QList<StandIn::Logged> birthdays = viewGets(QStringLiteral("person-by-birthday"));
    // Birthdays are asked for by date alone, and the end key is the following day.
    QCOMPARE(keyOf(birthdays.at(0), "startkey"), QStringLiteral("\"2014-05-29\""));
    QCOMPARE(keyOf(birthdays.at(0), "endkey"), QStringLiteral("\"2014-05-30\""));
}

// Daily events appear in each column they reach, but once per column: the week shows r1 with its
// first occurrence there, 31 May, and not seven times.
void tst_DashboardReader::repeatingEventsFallIntoEachColumn()
{
    const QVariantMap daily { { "type", "daily" }, { "interval", 1 } };
    m_db.repeating("r1", QStringLiteral("Stand-up"), QStringLiteral("2014-04-10T09:30:00"), daily);
    m_db.repeating("r2", QStringLiteral("Starts today"), QStringLiteral("2014-05-29T08:00:00"), daily);
    QVariantMap ending = daily;
    // The end date itself still counts, so r3 appears tomorrow and is gone from the week.
    ending.insert(QStringLiteral("enddate"), QStringLiteral("2014-05-30"));
    m_db.repeating("r3", QStringLiteral("Ends tomorrow"), QStringLiteral("2014-04-10T12:00:00"), ending);
    // The first Monday after today is 2 June, past the end date of 30 May, so r4 appears in no
    // column.
    m_db.repeating("r4", QStringLiteral("Mondays until Friday"), QStringLiteral("2014-04-10T12:00:00"),
        { { "special", "mon" }, { "enddate", "2014-05-30" } });

    read();
    // r2 begins today and stands first here, but between r1 and r3 tomorrow. Tomorrow's order is
    // not by time of day either: r1 at 09:30 comes before r2 at 08:00.
    QCOMPARE(m_log->ids(&m_today), (QList<QByteArray> { "r2", "r1", "r3" }));
    QCOMPARE(m_log->ids(&m_tomorrow), (QList<QByteArray> { "r1", "r2", "r3" }));
    QCOMPARE(m_log->ids(&m_week), (QList<QByteArray> { "r1", "r2" }));
    QCOMPARE(m_log->line(&m_today, "r1")->time, QDateTime(QDate(2014, 5, 29), QTime(9, 30)));
    QCOMPARE(m_log->line(&m_today, "r2")->time, QDateTime(QDate(2014, 5, 29), QTime(8, 0)));
    QCOMPARE(m_log->line(&m_tomorrow, "r2")->time, QDateTime(QDate(2014, 5, 30), QTime(8, 0)));
    QCOMPARE(m_log->line(&m_week, "r1")->time, QDateTime(QDate(2014, 5, 31), QTime(9, 30)));
    // One answer serves all three columns.
    QCOMPARE(viewGets(QStringLiteral("events-by-repeating")).size(), 1);
}

// The last column is the total of view requests in one read, which shows that links are fetched in
// bulk and not for each document.
void tst_DashboardReader::ownerRuleReadsTheOwnersLinksOnce_data()
{
    QTest::addColumn<bool>("showForeign");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QList<QByteArray>>("today");
    QTest::addColumn<int>("gets");

    QTest::newRow("everyone's") << true << "me"
                                << QList<QByteArray> { "tm", "to", "em", "eo", "p1", "jd", "rm" } << 17;
    // Two requests more than without the rule, however many tasks and events are checked against
    // the links.
    QTest::newRow("the owner's") << false << "me" << QList<QByteArray> { "tm", "em", "p1", "jd", "rm" } << 19;
    // With no owner there are no links to fetch, so the total is 17 again. Tasks and events all
    // drop out; the project and the birthday are not subject to the rule and stay.
    QTest::newRow("no owner") << false << "" << QList<QByteArray> { "p1", "jd" } << 17;
}

void tst_DashboardReader::ownerRuleReadsTheOwnersLinksOnce()
{
    QFETCH(bool, showForeign);
    QFETCH(QString, owner);
    QFETCH(QList<QByteArray>, today);
    QFETCH(int, gets);

    // Birthdays are indexed around the real year.
    const QDate day(QDate::currentDate().year(), 5, 29);
    // Today is 29 May of the real year, so the birthday of 1980-05-29 falls on it. The daily event
    // began in 2014 and therefore reaches this day as well.
    Clock::setNow(QDateTime(day, QTime(7, 0)));
    const QString at = day.toString(Qt::ISODate) + QLatin1Char('T');
    m_db.put("other", "person", { { "firstname", "Petr" } });
    m_db.task("tm", QStringLiteral("Mine"), at + "10:00:00");
    m_db.task("to", QStringLiteral("Theirs"), at + "11:00:00");
    m_db.event("em", QStringLiteral("My meeting"), at + "12:00:00");
    m_db.event("eo", QStringLiteral("Their meeting"), at + "13:00:00");
    m_db.repeating("rm", QStringLiteral("My stand-up"), QStringLiteral("2014-04-01T08:00:00"),
        { { "type", "daily" }, { "interval", 1 } });
    m_db.put("p1", "project", { { "name", "Website" }, { "enddate", day.toString(Qt::ISODate) } });
    m_db.put("jd", "person", { { "firstname", "Jane" }, { "birthday", "1980-05-29" } });
    // Links are stored in either direction: l1 leads from the task to the person, l2 from the
    // person to the event. Both have to count as the owner's.
    m_db.link("l1", "tm", "task", "me", "person");
    m_db.link("l2", "me", "person", "em", "event");
    m_db.link("l3", "to", "task", "other", "person");
    m_db.link("l4", "eo", "event", "other", "person");
    m_db.link("l5", "rm", "event", "me", "person");
    MSettings::instance()->setValue(QStringLiteral("general/dashboard-show-foreign"), showForeign);
    MSettings::instance()->setValue(QStringLiteral("db/owner"), owner);

    read();
    QCOMPARE(m_log->ids(&m_today), today);
    int viewCount = 0;
    for (const StandIn::Logged &request : m_standIn->log())
        viewCount += request.method == "GET" && request.path.contains("/_view/") ? 1 : 0;
    QCOMPARE(viewCount, gets);
    QCOMPARE(viewGets(QStringLiteral("events-by-repeating")).size(), 1);
    // The views that would give the persons of a single task or event are not asked at all.
    QCOMPARE(
        viewGets(QStringLiteral("task-person")).size() + viewGets(QStringLiteral("event-person")).size(), 0);
}

// With today on 28 December the week's column runs from 30 December to 5 January, so a birthday on
// 2 January has to be found across the turn of the year.
void tst_DashboardReader::birthdaysCrossTheYearAndKeepTheirZones()
{
    // The view's index holds the years around the real one.
    const int year = QDate::currentDate().year();
    Clock::setNow(QDateTime(QDate(year, 12, 28), QTime(8, 0)));
    m_db.put(
        "b1", "person", { { "firstname", "Jan" }, { "surname", "Novak" }, { "birthday", "1990-01-02" } });
    // 3 January lies in the same week as b1, so only the zone z2 keeps this person out; b3 below
    // has the zone z1 and is shown.
    m_db.put("b2", "person",
        { { "firstname", "Hidden" }, { "birthday", "1990-01-03" }, { "zone", QVariantList { "z2" } } });
    m_db.put("jd", "person",
        { { "firstname", "Jane" }, { "surname", "Doe" }, { "displayname", "JD" },
            { "birthday", "1980-12-29" }, { "color", "#00ff00" } });
    // A birthday stored with a time of day is found on its date like a plain one.
    m_db.put("b3", "person",
        { { "firstname", "Anna" }, { "surname", "Bell" }, { "birthday", "1985-12-28T00:00:00" },
            { "zone", QVariantList { "z1" } } });

    read();
    QCOMPARE(m_log->ids(&m_today), QList<QByteArray> { "b3" });
    QCOMPARE(m_log->line(&m_today, "b3")->name, QStringLiteral("Anna Bell Birthday"));
    QCOMPARE(m_log->ids(&m_tomorrow), QList<QByteArray> { "jd" });
    const DashLine *birthday = m_log->line(&m_tomorrow, "jd");
    QCOMPARE(birthday->name, QStringLiteral("Jane Doe JD Birthday"));
    QCOMPARE(birthday->icon, QStringLiteral(":/person.svg"));
    // The line carries the date of birth, 1980, and not this year's anniversary.
    QCOMPARE(birthday->time, QDateTime(QDate(1980, 12, 29), QTime(0, 0)));
    QCOMPARE(birthday->color, QStringLiteral("#00ff00"));
    QVERIFY(birthday->desc.isEmpty());
    QCOMPARE(m_log->ids(&m_week), QList<QByteArray> { "b1" });
    QCOMPARE(m_log->line(&m_week, "b1")->name, QStringLiteral("Jan Novak Birthday"));
}

// Today's column has three parts in a fixed order: the day's own lines, the expired tasks under
// their heading, then the undated ones under theirs. A task due earlier today belongs to the first
// two and is listed twice, as x3 is.
void tst_DashboardReader::sectionsFollowTheDaysLines()
{
    Clock::setNow(QDateTime(QDate(2014, 5, 29), QTime(10, 0)));
    const QDate today(2014, 5, 29);
    m_db.task("x1", QStringLiteral("Yesterday"), QStringLiteral("2014-05-28T14:00:00"));
    // A due time of midnight does not expire during its day: x2 is missing under the expired
    // heading although it is ten hours past.
    m_db.task("x2", QStringLiteral("Midnight"), QStringLiteral("2014-05-29T00:00:00"));
    m_db.task("x3", QStringLiteral("This morning"), QStringLiteral("2014-05-29T08:15:00"));
    // Expired tasks are looked for only so far back: 9000 days is still inside the range, 10001
    // days is outside.
    m_db.task("x4", QStringLiteral("Too old"), today.addDays(-10001).toString(Qt::ISODate) + "T10:00:00");
    m_db.task("x5", QStringLiteral("Old"), today.addDays(-9000).toString(Qt::ISODate) + "T10:00:00");
    // Due at exactly the present moment, which already counts as expired.
    m_db.task("x6", QStringLiteral("Now"), QStringLiteral("2014-05-29T10:00:00"));
    m_db.event("u1", QStringLiteral("Some day"), QString());
    m_db.put("n1", "note", { { "name", "Pinned" }, { "dashboard", true }, { "icon", "phone" } });
    m_db.put(
        "n2", "note", { { "name", "Board only" }, { "dashboard", true }, { "zone", QVariantList { "z2" } } });

    read();
    const QString expired = QStringLiteral("<b>Following tasks expired</b>");
    const QString undated = QStringLiteral("<b>Following tasks and events have no deadline set</b>");
    QStringList today_;
    for (const QString &entry : qAsConst(m_log->sequence)) {
        // Drops the note's entry, n1, which shares the sequence with Today's lines. Headings begin
        // with "<b>" and the other ids with x or u, so nothing else is lost.
        if (!entry.startsWith('n'))
            today_.append(entry);
    }
    QCOMPARE(today_, (QStringList { "x2", "x3", "x6", expired, "x5", "x1", "x3", "x6", undated, "u1" }));
    QCOMPARE(m_log->ids(&m_notes), QList<QByteArray> { "n1" });
    QCOMPARE(m_log->line(&m_notes, "n1")->icon, QStringLiteral(":/phone.svg"));
    QVERIFY(!m_log->line(&m_notes, "n1")->time.isValid());
    QCOMPARE(m_log->line(&m_today, "u1")->icon, QStringLiteral(":/event.svg"));
    // Reported once in the read, with true because a note is there to show; the zone z2 keeps n2
    // out.
    QCOMPARE(m_log->notesVisible, QList<bool> { true });
}

void tst_DashboardReader::undatedSectionHeading_data()
{
    QTest::addColumn<QString>("taskStatus");
    QTest::addColumn<bool>("event");
    QTest::addColumn<QStringList>("sequence");

    const QString heading = QStringLiteral("<b>Following tasks and events have no deadline set</b>");
    QTest::newRow("an event, no task") << QString() << true << QStringList { heading, "ue" };
    // A finished task brings up the heading but gets no line of its own.
    QTest::newRow("a finished task") << "finished" << false << QStringList { heading };
    // The status is compared with its case, so "Finished" does not count as finished and the task
    // is listed.
    QTest::newRow("a task of another case") << "Finished" << false << QStringList { heading, "ut" };
    QTest::newRow("neither") << QString() << false << QStringList();
}

void tst_DashboardReader::undatedSectionHeading()
{
    QFETCH(QString, taskStatus);
    QFETCH(bool, event);
    QFETCH(QStringList, sequence);
    // An empty status in the row means that no task is stored at all.
    if (!taskStatus.isEmpty())
        m_db.task("ut", QStringLiteral("Undated"), QString(), { { "status", taskStatus } });
    if (event)
        m_db.event("ue", QStringLiteral("Undated event"), QString());

    read();
    QCOMPARE(m_log->sequence, sequence);
}

// With the setting off the section is not fetched and then hidden: no request for a "nulldate"
// view goes out.
void tst_DashboardReader::undatedSectionOffReadsNoUndatedView()
{
    m_db.task("ut", QStringLiteral("Undated"), QString());
    m_db.event("ue", QStringLiteral("Undated event"), QString());
    MSettings::instance()->setValue(QStringLiteral("general/dashboard-task-without-end"), false);

    read();
    QVERIFY(m_log->lines.isEmpty());
    QVERIFY(m_log->sequence.isEmpty());
    QCOMPARE(m_log->notesVisible, QList<bool> { false });
    for (const StandIn::Logged &request : m_standIn->log())
        QVERIFY2(!request.path.contains("nulldate"), request.path.constData());
}

// In both rows the keys have to name the plain local day, 00:00:00 to 23:59:59, even where the
// first of these moments does not exist.
void tst_DashboardReader::momentsInDaylightSavingGaps_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("tomorrowStart");
    QTest::addColumn<QString>("tomorrowEnd");

    // The day starts with a gap: its midnight has no local moment.
    QTest::newRow("Sao Paulo") << QByteArray("America/Sao_Paulo")
                               << QDateTime(QDate(2014, 10, 18), QTime(10, 0)) << "\"2014-10-19T00:00:00\""
                               << "\"2014-10-19T23:59:59\"";
    // 02:00 to 03:00 are missing.
    QTest::newRow("Prague") << QByteArray("Europe/Prague") << QDateTime(QDate(2014, 3, 30), QTime(1, 0))
                            << "\"2014-03-31T00:00:00\""
                            << "\"2014-03-31T23:59:59\"";
}

void tst_DashboardReader::momentsInDaylightSavingGaps()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, now);
    QFETCH(QString, tomorrowStart);
    QFETCH(QString, tomorrowEnd);

    qputenv("TZ", zone);
    tzset();
    const QDate today = now.date();
    // The row's moment was built before the zone changed, so it is put together again from its
    // date and time under the new one.
    Clock::setNow(QDateTime(today, now.time()));
    const QString day = today.toString(Qt::ISODate);
    const QString next = today.addDays(1).toString(Qt::ISODate);
    m_db.task("t1", QStringLiteral("Tomorrow 9:00"), next + "T09:00:00");
    m_db.event("e1", QStringLiteral("In the gap"), day + "T02:30:00");
    m_db.repeating("r1", QStringLiteral("Daily in the gap"), QStringLiteral("2014-01-01T02:30:00"),
        { { "type", "daily" }, { "interval", 1 } });

    read();
    // The daily event r1 falls on tomorrow too, so only the first line is compared. value(0) gives
    // an empty id instead of an assertion when the column is empty.
    QCOMPARE(m_log->ids(&m_tomorrow).value(0), QByteArray("t1"));
    const QList<StandIn::Logged> tasks = viewGets(QStringLiteral("task-by-enddate"));
    QCOMPARE(keyOf(tasks.at(1), "startkey"), tomorrowStart);
    QCOMPARE(keyOf(tasks.at(1), "endkey"), tomorrowEnd);
    // Only Prague has its gap at 02:30 on the day tested. A moment in the gap moves on by the
    // missing hour, 02:30 to 03:30, for a single event and a repeated one alike.
    if (zone == "Europe/Prague") {
        QCOMPARE(m_log->line(&m_today, "e1")->time.toString("yyyy-MM-dd hh:mm"),
            QStringLiteral("2014-03-30 03:30"));
        QCOMPARE(m_log->line(&m_today, "r1")->time.toString("yyyy-MM-dd hh:mm"),
            QStringLiteral("2014-03-30 03:30"));
    }
}

// stop() has to end a read whose request is still open, keep the lines already delivered and leave
// the reader fit for another read.
void tst_DashboardReader::stopAbandonsTheRequestInHand()
{
    m_db.task("t1", QStringLiteral("Call"), QStringLiteral("2014-05-29T10:00:00"));
    m_db.event("e1", QStringLiteral("Meeting"), QStringLiteral("2014-05-29T09:00:00"));
    // A server that never answers the first event query; the time-out is
    // far beyond the test's own.
    MSettings::instance()->setValue(QStringLiteral("general/db-timeout"), 3600);
    bool held = false;
    // Returning false leaves the request to the usual route. The flag lets just one request hang,
    // so the second read below gets its events.
    m_standIn->setResponder([&held](const StandIn::Logged &request, StandIn::Answer *answer) {
        if (held || !request.path.endsWith("/events-by-date"))
            return false;
        held = true;
        answer->neverAnswer = true;
        return true;
    });
    emit m_reader->sigReload();
    // Waits until the request has really arrived, so that stop() meets it in flight.
    QTRY_VERIFY(held);
    m_reader->stop();
    QTRY_COMPARE(m_log->finished, 1);
    // Tasks are read before events, so t1 was already delivered when the event query hung.
    QCOMPARE(m_log->ids(&m_today), QList<QByteArray> { "t1" });

    // read() waits for a total of one finished read, and the column is compared as a whole, so the
    // first read's entries must go.
    m_log->clear();
    read();
    QCOMPARE(m_log->ids(&m_today), (QList<QByteArray> { "t1", "e1" }));
}

// A core application is enough here, since the reader is run without any widget.
QTEST_GUILESS_MAIN(tst_DashboardReader)
#include "tst_dashboard_reader.moc"
