/*
 * Checks repeatingHitDate() row by row: hitDate_data() pairs a rule map, a first date and a range
 * with the expected date, and hitDate() makes the call and compares. Rules come in two shapes,
 * each with its own helper: a named special day, or a type with an interval counted from the first
 * date. Either shape may carry an end date. A null QDate as the expected hit means that no day of
 * the range matches.
 */
#include "dashboard/repeating.h"

#include <QTest>

// The day a repetition rule falls on within a range of one or seven days.
class tst_Repeating : public QObject
{
    Q_OBJECT

private slots:
    void hitDate_data();
    void hitDate();
};

namespace {

// Without an end date the map gets no enddate key at all, rather than one with an empty value.
QVariantMap special(const QString &name, const QString &enddate = QString())
{
    QVariantMap rule { { QStringLiteral("special"), name } };
    if (!enddate.isEmpty())
        rule.insert(QStringLiteral("enddate"), enddate);
    return rule;
}

// The interval is a QVariant so that rows can pass a number as well as the texts "2" and "x".
QVariantMap every(const QString &type, const QVariant &interval, const QString &enddate = QString())
{
    QVariantMap rule { { QStringLiteral("type"), type }, { QStringLiteral("interval"), interval } };
    if (!enddate.isEmpty())
        rule.insert(QStringLiteral("enddate"), enddate);
    return rule;
}

} // namespace

void tst_Repeating::hitDate_data()
{
    QTest::addColumn<QVariantMap>("rule");
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("start");
    // The start counts as the first day: 1 covers the start alone, 7 from 28 May runs up to and
    // including 3 June.
    QTest::addColumn<int>("days");
    QTest::addColumn<QDate>("hit");

    const QDate wednesday(2014, 5, 28);
    const QDate longAgo(2010, 1, 1);
    QTest::newRow("mon, one Wednesday") << special("mon") << longAgo << wednesday << 1 << QDate();
    // Monday 2 June is five days after the Wednesday: inside seven days, outside one.
    QTest::newRow("mon, week from Wednesday")
        << special("mon") << longAgo << wednesday << 7 << QDate(2014, 6, 2);
    QTest::newRow("mon, week ending that Friday")
        << special("mon", "2014-05-30") << longAgo << wednesday << 7 << QDate();
    // The first date does not hold back a special rule: this hit comes months before it.
    QTest::newRow("mon before the first date")
        << special("mon") << QDate(2015, 1, 1) << wednesday << 7 << QDate(2014, 6, 2);
    QTest::newRow("sun on a Sunday") << special("sun") << longAgo << QDate(2014, 6, 1) << 1
                                     << QDate(2014, 6, 1);
    // The daily type alone would hit this Wednesday, so a null date shows that it was not
    // consulted.
    QTest::newRow("special wins over type")
        << QVariantMap { { "special", "mon" }, { "type", "daily" }, { "interval", 1 } } << longAgo
        << wednesday << 1 << QDate();
    QTest::newRow("unknown special") << special("monday") << longAgo << wednesday << 7 << QDate();

    QTest::newRow("last day, 30 Apr")
        << special("last-month-day") << longAgo << QDate(2014, 4, 30) << 1 << QDate(2014, 4, 30);
    QTest::newRow("last day, 29 Apr")
        << special("last-month-day") << longAgo << QDate(2014, 4, 29) << 1 << QDate();
    QTest::newRow("last day, week over new year")
        << special("last-month-day") << longAgo << QDate(2014, 12, 28) << 7 << QDate(2014, 12, 31);
    // Seven days from 23 February end on the 29th, which still counts; from the 22nd they end on
    // the 28th, a day short.
    QTest::newRow("last day, leap February")
        << special("last-month-day") << longAgo << QDate(2016, 2, 23) << 7 << QDate(2016, 2, 29);
    QTest::newRow("last day, week inside February")
        << special("last-month-day") << longAgo << QDate(2016, 2, 22) << 7 << QDate();

    // Two weeks after 18 May is 1 June, four days after the Wednesday.
    QTest::newRow("weekly 2, ten days on")
        << every("weekly", 2) << wednesday.addDays(-10) << wednesday << 7 << wednesday.addDays(4);
    QTest::newRow("weekly 2, ten days on, one day")
        << every("weekly", 2) << wednesday.addDays(-10) << wednesday << 1 << QDate();
    QTest::newRow("interval as text")
        << every("daily", "2") << QDate(2014, 5, 26) << wednesday << 1 << wednesday;
    QTest::newRow("interval 2 skips a day")
        << every("daily", 2) << QDate(2014, 5, 27) << wednesday << 1 << QDate();
    // An interval that gives no forward step has to yield no hit, not an endless search.
    QTest::newRow("interval not a number") << every("daily", "x") << longAgo << wednesday << 7 << QDate();
    QTest::newRow("interval 0") << every("daily", 0) << longAgo << wednesday << 7 << QDate();
    // The first date is 4 June, one day past the end of the range.
    QTest::newRow("first date after the range")
        << every("daily", 3) << wednesday.addDays(7) << wednesday << 7 << QDate();
    QTest::newRow("hourly has no step") << every("hourly", 1) << longAgo << wednesday << 7 << QDate();
    QTest::newRow("daily on its first date") << every("daily", 1) << wednesday << wednesday << 1 << wednesday;

    // Each step starts from the date before it: 31 January goes to 28 February and from there to
    // 28 March, so the 31st is not regained.
    QTest::newRow("monthly from 31 Jan, 28 Mar")
        << every("monthly", 1) << QDate(2015, 1, 31) << QDate(2015, 3, 28) << 1 << QDate(2015, 3, 28);
    QTest::newRow("monthly from 31 Jan, not 31 Mar")
        << every("monthly", 1) << QDate(2015, 1, 31) << QDate(2015, 3, 31) << 1 << QDate();
    QTest::newRow("yearly from 29 Feb")
        << every("yearly", 1) << QDate(2012, 2, 29) << QDate(2013, 2, 28) << 1 << QDate(2013, 2, 28);

    // The end date itself still counts as a day of the rule.
    QTest::newRow("ends on the start")
        << every("daily", 1, "2014-05-28") << longAgo << wednesday << 1 << wednesday;
    QTest::newRow("ended the day before")
        << every("daily", 1, "2014-05-27") << longAgo << wednesday << 1 << QDate();
    QTest::newRow("ends inside the week, hit before")
        << every("weekly", 1, "2014-05-31") << QDate(2014, 5, 22) << wednesday << 7 << QDate(2014, 5, 29);
    // The hit would be 1 June: inside the range, but a day after the end date.
    QTest::newRow("ends inside the week, hit after")
        << every("weekly", 1, "2014-05-31") << QDate(2014, 5, 25) << wednesday << 7 << QDate();
    QTest::newRow("unreadable end is none")
        << every("daily", 1, "soon") << longAgo << wednesday << 1 << wednesday;
    QTest::newRow("empty rule") << QVariantMap() << longAgo << wednesday << 7 << QDate();
}

void tst_Repeating::hitDate()
{
    QFETCH(QVariantMap, rule);
    QFETCH(QDate, first);
    QFETCH(QDate, start);
    QFETCH(int, days);
    QFETCH(QDate, hit);
    QCOMPARE(repeatingHitDate(rule, first, start, days), hit);
}

QTEST_GUILESS_MAIN(tst_Repeating)
#include "tst_repeating.moc"
