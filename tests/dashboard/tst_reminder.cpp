/*
 * Checks which event occurrences the alarm hands to its window around a pinned present moment, and
 * how that window shows and pages them. A test stores events through m_db, calls check() to run
 * one round to its end, and reads the result from REMINDER_dialog::instance(), which exists only
 * while there is something to show. REMINDER remembers what it has reminded of, so the order of
 * checks within a test matters. init() sets the delays long enough that no round starts by itself;
 * cleanup() puts them back.
 */
#include "dashboard/reminder.h"
#include "dashboard/reminder_dialog.h"
#include "dashboardfixture.h"
#include "database/clock.h"
#include "database/msettings.h"
#include "doctypes/doctypes.h"
#include "document/document.h"
#include "standin.h"
#include "testsupport.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// The event alarm against the test server and the window it fills: which
// occurrences are handed over, once each, and how the window pages.
class tst_Reminder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void alarmIsRemindedOnceAndPaged();
    void occurrencesAroundNow_data();
    void occurrencesAroundNow();
    void dailyAlarmRingsOnEachDayOfARun();
    void filtersKeepOthersEventsOut_data();
    void filtersKeepOthersEventsOut();
    void checkWithoutAnswersStopsNoLaterCheck();

private:
    void check();
    static QString label(const char *name);
    static QPushButton *button(const char *name);
    static QStringList remindedIds();

    DashboardDb m_db;
    QScopedPointer<REMINDER> m_reminder;
};

void tst_Reminder::initTestCase()
{
    TestSupport::initTestCase();
    DOCTYPES::registerAll();
}

// The delays are static and are set before the REMINDER is made, so that its first round already
// waits for the long one.
void tst_Reminder::init()
{
    TestSupport::resetState();
    m_db.create(QStringLiteral("reminder"));
    Clock::setNow(QDateTime(QDate(2014, 5, 29), QTime(9, 0)));
    // Checks run when the test asks for them.
    REMINDER::firstDelay = 3600000;
    REMINDER::checkDelay = 3600000;
    m_reminder.reset(new REMINDER);
}

void tst_Reminder::cleanup()
{
    m_reminder.reset();
    // There may be no window at this point; deleting null does nothing.
    delete REMINDER_dialog::instance();
    // Collected first and deleted afterwards, so the widget list is not walked while it changes.
    // Should deleting one window take another with it, its QPointer turns null and is passed over.
    QList<QPointer<QWidget>> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<DOCUMENT *>(widget))
            windows.append(widget);
    }
    qDeleteAll(windows);
    // Static values outlast the test object, so they have to be put back by hand.
    REMINDER::firstDelay = 1000;
    REMINDER::checkDelay = 58000;
    Clock::reset();
    m_db.drop();
}

// Returns once the round has reported its end or 20 seconds are over, so the window's events can
// be read right after. The spy is set up before reload() so that it cannot miss the signal.
void tst_Reminder::check()
{
    QSignalSpy finished(m_reminder.data(), &REMINDER::checkFinished);
    m_reminder->reload();
    QVERIFY(finished.wait(20000));
}

// Needs an open window, so a check must have reminded of something before.
QString tst_Reminder::label(const char *name)
{
    return REMINDER_dialog::instance()->findChild<QLabel *>(QString::fromLatin1(name))->text();
}

QPushButton *tst_Reminder::button(const char *name)
{
    return REMINDER_dialog::instance()->findChild<QPushButton *>(QString::fromLatin1(name));
}

// No window gives an empty list, the same as a window without events.
QStringList tst_Reminder::remindedIds()
{
    QStringList ids;
    if (REMINDER_dialog *dialog = REMINDER_dialog::instance()) {
        for (const QVariantMap &event : qAsConst(dialog->events))
            ids.append(event.value(QStringLiteral("_id")).toString());
    }
    return ids;
}

// Follows one window through its life: an event is added once, a later one joins it as the shown
// page, and after closing, a new window starts with new events only.
void tst_Reminder::alarmIsRemindedOnceAndPaged()
{
    m_db.event("e1", QStringLiteral("<b>Bold</b> & co"), QStringLiteral("2014-05-29T09:00:45"),
        { { "alarm", true }, { "description", "Room 4" } });
    // Inside the time range like e1, so only the missing alarm keeps it out.
    m_db.event("quiet", QStringLiteral("No alarm"), QStringLiteral("2014-05-29T09:00:30"));
    check();
    QCOMPARE(remindedIds(), QStringList { "e1" });
    QCOMPARE(label("f_number"), QStringLiteral("1/1"));
    QVERIFY(!button("f_previous")->isEnabled());
    QVERIFY(!button("f_next")->isEnabled());
    // The title is escaped before it is set in bold, so markup in an event's name shows as text.
    QCOMPARE(label("f_title"), QStringLiteral("<b>&lt;b&gt;Bold&lt;/b&gt; &amp; co</b>"));
    QCOMPARE(label("f_date"), QStringLiteral("<b>2014-05-29 09:00</b>"));
    QCOMPARE(label("f_description"), QStringLiteral("Room 4"));

    check();
    QCOMPARE(remindedIds(), QStringList { "e1" });

    // Twenty seconds ago is still near enough to be reminded of.
    m_db.event("e2", QStringLiteral("Second"), QStringLiteral("2014-05-29T08:59:40"), { { "alarm", true } });
    check();
    // The window moves to the newest event, so there is a page before it and none after.
    QCOMPARE(label("f_number"), QStringLiteral("2/2"));
    QVERIFY(button("f_previous")->isEnabled());
    QVERIFY(!button("f_next")->isEnabled());
    button("f_previous")->click();
    QCOMPARE(label("f_number"), QStringLiteral("1/2"));
    QVERIFY(!button("f_previous")->isEnabled());
    QVERIFY(button("f_next")->isEnabled());

    button("f_open")->click();
    int editors = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        editors += qobject_cast<DOCUMENT *>(widget) && widget->isVisible() ? 1 : 0;
    // Opening shows the event in one visible editor window of its own.
    QCOMPARE(editors, 1);

    button("f_cancel")->click();
    QVERIFY(!REMINDER_dialog::instance());
    m_db.event("e3", QStringLiteral("Third"), QStringLiteral("2014-05-29T09:00:50"), { { "alarm", true } });
    check();
    // e1 and e2 are still in range but do not come back: what was reminded is remembered outside
    // the window that was closed.
    QCOMPARE(remindedIds(), QStringList { "e3" });
    QCOMPARE(label("f_number"), QStringLiteral("1/1"));
}

// Most rows are one event against one moment. The range reaches a little back and about a minute
// ahead: 45 seconds ahead is in, 61 is out, and 31 seconds ago is out.
void tst_Reminder::occurrencesAroundNow_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("datetime");
    QTest::addColumn<QVariantMap>("rule");
    QTest::addColumn<bool>("reminded");

    const QDate day(2014, 5, 29);
    const QVariantMap daily { { "type", "daily" }, { "interval", 1 } };
    QTest::newRow("45 s ahead") << QDateTime(day, QTime(9, 0)) << "2014-05-29T09:00:45" << QVariantMap()
                                << true;
    QTest::newRow("61 s ahead") << QDateTime(day, QTime(9, 0)) << "2014-05-29T09:01:01" << QVariantMap()
                                << false;
    QTest::newRow("31 s ago") << QDateTime(day, QTime(9, 0)) << "2014-05-29T08:59:29" << QVariantMap()
                              << false;
    // An event at midnight is reminded of for the rest of its day, here ten hours later, and so is
    // a daily one below.
    QTest::newRow("today's midnight, later")
        << QDateTime(day, QTime(10, 0)) << "2014-05-29T00:00:00" << QVariantMap() << true;
    QTest::newRow("daily, its time") << QDateTime(day, QTime(9, 0)) << "2014-04-01T09:00:20" << daily << true;
    QTest::newRow("daily, not its time")
        << QDateTime(day, QTime(9, 0)) << "2014-04-01T10:00:00" << daily << false;
    QTest::newRow("daily at midnight, later")
        << QDateTime(day, QTime(15, 0)) << "2014-04-01T00:00:00" << daily << true;
    // The occurrence belongs to 28 May, 20 seconds before the present moment, so the day before
    // has to be looked at too.
    QTest::newRow("daily, yesterday's late one")
        << QDateTime(day, QTime(0, 0, 10)) << "2014-04-01T23:59:50" << daily << true;
    // The occurrence belongs to 30 May, 50 seconds ahead, so the next day has to be looked at as
    // well.
    QTest::newRow("daily, tomorrow's early one")
        << QDateTime(day, QTime(23, 59, 30)) << "2014-04-01T00:00:20" << daily << true;
    // The end date is the last day that still counts: ending on the 28th silences the 29th, ending
    // on the 29th does not.
    QVariantMap ended = daily;
    ended.insert(QStringLiteral("enddate"), QStringLiteral("2014-05-28"));
    QTest::newRow("daily, ended yesterday")
        << QDateTime(day, QTime(9, 0)) << "2014-04-01T09:00:20" << ended << false;
    QVariantMap endsToday = daily;
    endsToday.insert(QStringLiteral("enddate"), QStringLiteral("2014-05-29"));
    QTest::newRow("daily, ends today")
        << QDateTime(day, QTime(9, 0)) << "2014-04-01T09:00:20" << endsToday << true;
    // The time of day fits, 20 seconds ahead, so only the weekday keeps it out.
    QTest::newRow("Mondays, on a Thursday") << QDateTime(day, QTime(9, 0)) << "2014-04-01T09:00:20"
                                            << QVariantMap { { "special", "mon" } } << false;
}

void tst_Reminder::occurrencesAroundNow()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, datetime);
    QFETCH(QVariantMap, rule);
    QFETCH(bool, reminded);
    Clock::setNow(now);
    // An empty rule stands for a single event on the given date.
    if (rule.isEmpty())
        m_db.event("e1", QStringLiteral("Alarm"), datetime, { { "alarm", true } });
    else
        m_db.repeating("e1", QStringLiteral("Alarm"), datetime, rule, { { "alarm", true } });
    check();
    QCOMPARE(remindedIds(), reminded ? QStringList { "e1" } : QStringList());
}

// What is remembered is the occurrence and not the event: the second check on 29 May adds nothing,
// but on 30 May the same id joins the open window again.
void tst_Reminder::dailyAlarmRingsOnEachDayOfARun()
{
    m_db.repeating("r1", QStringLiteral("Stand-up"), QStringLiteral("2014-04-01T09:00:20"),
        { { "type", "daily" }, { "interval", 1 } }, { { "alarm", true } });
    check();
    check();
    QCOMPARE(remindedIds(), QStringList { "r1" });
    Clock::setNow(QDateTime(QDate(2014, 5, 30), QTime(9, 0)));
    check();
    QCOMPARE(remindedIds(), (QStringList { "r1", "r1" }));
    QCOMPARE(label("f_number"), QStringLiteral("2/2"));
}

// Neither row lists "board": the zone z2 keeps it out even though it is linked to the owner and
// everyone's events are shown.
void tst_Reminder::filtersKeepOthersEventsOut_data()
{
    QTest::addColumn<bool>("showForeign");
    QTest::addColumn<QStringList>("reminded");
    QTest::newRow("everyone's") << true << QStringList { "mine", "theirs" };
    QTest::newRow("the owner's") << false << QStringList { "mine" };
}

void tst_Reminder::filtersKeepOthersEventsOut()
{
    QFETCH(bool, showForeign);
    QFETCH(QStringList, reminded);
    m_db.put("other", "person", { { "firstname", "Petr" } });
    m_db.event("mine", QStringLiteral("Mine"), QStringLiteral("2014-05-29T09:00:10"), { { "alarm", true } });
    m_db.event(
        "theirs", QStringLiteral("Theirs"), QStringLiteral("2014-05-29T09:00:20"), { { "alarm", true } });
    m_db.event("board", QStringLiteral("Board"), QStringLiteral("2014-05-29T09:00:30"),
        { { "alarm", true }, { "zone", QVariantList { "z2" } } });
    // One link leads from event to person and the next from person to event, so both directions
    // are covered.
    m_db.link("l1", "mine", "event", "me", "person");
    m_db.link("l2", "other", "person", "theirs", "event");
    m_db.link("l3", "board", "event", "me", "person");
    MSettings::instance()->setValue(QStringLiteral("general/dashboard-show-foreign"), showForeign);
    check();
    QCOMPARE(remindedIds(), reminded);
}

// A round whose requests get no answer has to end through the time-out and start the next one.
void tst_Reminder::checkWithoutAnswersStopsNoLaterCheck()
{
    StandIn standIn;
    StandIn::Answer silent;
    silent.neverAnswer = true;
    standIn.setStandingAnswer(silent);
    TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), standIn.port(), m_db.name);
    MSettings::instance()->setValue(QStringLiteral("general/db-timeout"), 1);
    // A short pause lets the later rounds follow within the test's 20 seconds.
    REMINDER::checkDelay = 10;
    QSignalSpy finished(m_reminder.data(), &REMINDER::checkFinished);
    m_reminder->reload();
    // Requests have to keep coming although none is answered, and at least one round must have
    // reported its end.
    QTRY_VERIFY_WITH_TIMEOUT(standIn.count() >= 6, 20000);
    QVERIFY(finished.count() >= 1);
}

QTEST_MAIN(tst_Reminder)
#include "tst_reminder.moc"
