/*
 * Feeds single lines to the timeline widget and checks the buttons it makes for today's hours:
 * their position, their tooltip, how they follow a resize and how they go. Lines enter through
 * slotCreateLine(), and the widget's maps buttonIds and buttonTimes show which buttons it keeps.
 * The Clock has to be set before a line is added, because only lines of the current day get a
 * button.
 */
#include "dashboard/dashboard_timeline.h"
#include "database/clock.h"
#include "testsupport.h"

#include <QPushButton>
#include <QTest>

// The hour scale of today: which lines get a button, where it stands, and
// what a clear leaves.
class tst_DashboardTimeline : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void buttonsStandAtTheirSlot_data();
    void buttonsStandAtTheirSlot();
    void linesOfOtherDaysGetNoButton();
    void resizeMovesTheButtons();
    void clearEmptiesTheMapsAtOnce();

private:
    // Gives back the new button, or null when the line got none.
    QPushButton *add(DASHBOARD_TIMELINE &timeline, const QTime &time, const QByteArray &id = "d1");
    const QDate m_today { 2014, 5, 29 };
};

void tst_DashboardTimeline::initTestCase()
{
    TestSupport::initTestCase();
}

void tst_DashboardTimeline::cleanup()
{
    Clock::reset();
}

// slotCreateLine() returns no button, so the new one is found by comparing the map's keys before
// and after the call.
QPushButton *tst_DashboardTimeline::add(DASHBOARD_TIMELINE &timeline, const QTime &time, const QByteArray &id)
{
    const QList<QPushButton *> before = timeline.buttonIds.keys();
    timeline.slotCreateLine(nullptr, QStringLiteral(":/task.svg"), id, QDateTime(m_today, time),
        QStringLiteral("<b>Task</b>"), QString(), QString());
    for (QPushButton *button : timeline.buttonIds.keys()) {
        if (!before.contains(button))
            return button;
    }
    return nullptr;
}

// Slots are four minutes long and begin at multiples of four: 09:05 and 09:06 both fall to 09:04,
// while 09:03 falls to 09:00.
void tst_DashboardTimeline::buttonsStandAtTheirSlot_data()
{
    QTest::addColumn<QTime>("first");
    QTest::addColumn<QTime>("second");
    QTest::addColumn<bool>("shared");

    QTest::newRow("09:05 and 09:06 share 09:04") << QTime(9, 5) << QTime(9, 6) << true;
    QTest::newRow("09:03 and 09:04 do not") << QTime(9, 3) << QTime(9, 4) << false;
}

void tst_DashboardTimeline::buttonsStandAtTheirSlot()
{
    QFETCH(QTime, first);
    QFETCH(QTime, second);
    QFETCH(bool, shared);
    Clock::setNow(QDateTime(m_today, QTime(7, 0)));

    DASHBOARD_TIMELINE timeline;
    timeline.resize(770, 40);
    QPushButton *one = add(timeline, first, "a");
    QPushButton *two = add(timeline, second, "b");
    QVERIFY(one && two);
    // Rendering the widget brings its layout up to date without showing it.
    timeline.grab();

    // An hour is 32 pixels wide, the whole part of 770 / 24. For 09:04 that gives 544 * 32 / 60 =
    // 290, for 09:00 it gives 288.
    const auto slotX
        = [](const QTime &time) { return ((60 * time.hour() + time.minute() / 4 * 4) * 32) / 60; };
    QCOMPARE(one->y(), 10);
    QCOMPARE(two->y(), 10);
    if (shared) {
        // The second button of a slot moves right by half a width. Which of the two moves is left
        // open, hence the sorting.
        QList<int> xs { one->x(), two->x() };
        std::sort(xs.begin(), xs.end());
        QCOMPARE(xs, (QList<int> { slotX(first), slotX(first) + one->width() / 2 }));
    } else {
        QCOMPARE(one->x(), slotX(first));
        QCOMPARE(two->x(), slotX(second));
    }
    // The map holds the start of the slot, not the line's own time.
    QCOMPARE(
        timeline.buttonTimes.value(one), QDateTime(m_today, QTime(first.hour(), first.minute() / 4 * 4)));
    // The name is escaped, so markup in it shows as text.
    QCOMPARE(one->toolTip(), QStringLiteral("<span>&lt;b&gt;Task&lt;/b&gt;</span>"));
}

void tst_DashboardTimeline::linesOfOtherDaysGetNoButton()
{
    Clock::setNow(QDateTime(m_today, QTime(7, 0)));
    DASHBOARD_TIMELINE timeline;
    timeline.slotCreateLine(nullptr, QStringLiteral(":/task.svg"), "t",
        QDateTime(m_today.addDays(1), QTime(9, 0)), QStringLiteral("Tomorrow"), QString(), QString());
    // A note has no valid time and so belongs to no day.
    timeline.slotCreateLine(nullptr, QStringLiteral(":/note.svg"), "n", QDateTime(), QStringLiteral("Note"),
        QString(), QString());
    QVERIFY(timeline.buttonIds.isEmpty());
    // Also rules out a button that was made but not entered in the maps.
    QVERIFY(timeline.findChildren<QPushButton *>().isEmpty());
}

void tst_DashboardTimeline::resizeMovesTheButtons()
{
    Clock::setNow(QDateTime(m_today, QTime(7, 0)));
    DASHBOARD_TIMELINE timeline;
    timeline.resize(770, 40);
    // Seconds are dropped too: 09:07:45 falls to the slot of 09:04.
    QPushButton *button = add(timeline, QTime(9, 7, 45));
    QCOMPARE(button->x(), 290);
    timeline.resize(1540, 40);
    // The widget is not shown, so its resize event is still pending; rendering delivers it.
    timeline.grab();
    // At 1540 pixels an hour takes 64, so the button moves from 290 to 544 * 64 / 60 = 580.
    QCOMPARE(button->x(), ((9 * 60 + 4) * 64) / 60);
}

void tst_DashboardTimeline::clearEmptiesTheMapsAtOnce()
{
    Clock::setNow(QDateTime(m_today, QTime(7, 0)));
    DASHBOARD_TIMELINE timeline;
    QPointer<QPushButton> button = add(timeline, QTime(9, 0));
    timeline.clear();
    QVERIFY(timeline.buttonIds.isEmpty());
    QVERIFY(timeline.buttonTimes.isEmpty());
    // The maps are empty at once, but the button itself may live until the event loop has run.
    QTRY_VERIFY(!button);
}

QTEST_MAIN(tst_DashboardTimeline)
#include "tst_dashboard_timeline.moc"
