/*
 * Converts between the date text of documents and moments in local time. Parsing checks the date
 * and the time of day separately, then moment() joins them, using the day's UTC offset from the
 * caller's cache if there is one. In the other direction text() and key() write from the separate
 * date and time, so no time zone is involved.
 */
#include "dashboard/daytime.h"

#include "database/request.h"

#include <climits>

namespace DayTime {

namespace {

// No real offset comes near this value, so it can sit in the cache among the offsets and mark a
// day that needs the full lookup.
const int changingDay = INT_MIN;

// The offset of a day whose offset does not change, else changingDay.
int dayOffset(const QDate &date)
{
    // Comparing the two midnights shows a change of offset in between; a midnight inside a gap is
    // invalid and counts as a change too.
    const QDateTime start(date, QTime(0, 0), Qt::LocalTime);
    const QDateTime end(date.addDays(1), QTime(0, 0), Qt::LocalTime);
    if (!start.isValid() || !end.isValid() || start.offsetFromUtc() != end.offsetFromUtc())
        return changingDay;
    return start.offsetFromUtc();
}

} // namespace

QDateTime moment(const QDate &date, const QTime &time, OffsetCache *cache)
{
    if (!date.isValid())
        return QDateTime();
    const QTime at = time.isValid() ? time : QTime(0, 0);
    if (cache) {
        auto it = cache->find(date.toJulianDay());
        if (it == cache->end())
            it = cache->insert(date.toJulianDay(), dayOffset(date));
        // The result carries a fixed offset instead of Qt::LocalTime, but it is the same instant.
        if (it.value() != changingDay)
            return QDateTime(date, at, Qt::OffsetFromUTC, it.value());
    }
    const QDateTime local(date, at, Qt::LocalTime);
    if (local.isValid())
        return local;
    // A gap: read the wall-clock time with the offset in force before it.
    const QDateTime before(date.addDays(-1), at, Qt::LocalTime);
    // With an offset of one hour before the gap, 02:30 less 3600 seconds is 01:30 UTC, which is
    // 03:30 at the two hours in force after it.
    const int offset = before.isValid() ? before.offsetFromUtc() : 0;
    return QDateTime(date, at, Qt::UTC).addSecs(-offset).toLocalTime();
}

namespace {

// Digits at fixed places, as documents write them; -1 when any is not one.
int digits(const QString &text, int from, int count)
{
    if (from + count > text.size())
        return -1;
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const ushort c = text.at(i).unicode();
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

QDate dateOf(const QString &value)
{
    // Only the first ten characters are read, so a date followed by a time passes as well.
    if (value.size() < 10 || value.at(4) != QLatin1Char('-') || value.at(7) != QLatin1Char('-'))
        return QDate();
    const int year = digits(value, 0, 4);
    const int month = digits(value, 5, 2);
    const int day = digits(value, 8, 2);
    if (year < 0 || month < 0 || day < 0 || !QDate::isValid(year, month, day))
        return QDate();
    return QDate(year, month, day);
}

QTime timeOf(const QString &value)
{
    if (!dateOf(value).isValid())
        return QTime();
    if (value.size() == 10)
        return QTime(0, 0);
    if (value.at(10) != QLatin1Char('T') && value.at(10) != QLatin1Char(' '))
        return QTime();
    QString rest = value.mid(11);
    // The Z is removed without converting: 10:00:00Z reads as 10:00 local time.
    if (rest.endsWith(QLatin1Char('Z')))
        rest.chop(1);
    // Plain hh:mm:ss is read by hand; other forms, such as one with milliseconds, go to Qt's
    // parser.
    if (rest.size() == 8 && rest.at(2) == QLatin1Char(':') && rest.at(5) == QLatin1Char(':')) {
        const int h = digits(rest, 0, 2), m = digits(rest, 3, 2), sec = digits(rest, 6, 2);
        return h >= 0 && m >= 0 && sec >= 0 && QTime::isValid(h, m, sec) ? QTime(h, m, sec) : QTime();
    }
    return QTime::fromString(rest, Qt::ISODateWithMs);
}

} // namespace

QDate parseDate(const QVariant &stored)
{
    return dateOf(stored.toString());
}

QTime parseTime(const QVariant &stored)
{
    return timeOf(stored.toString());
}

QDateTime parse(const QVariant &stored, OffsetCache *cache)
{
    const QString value = stored.toString();
    const QDate date = dateOf(value);
    const QTime time = timeOf(value);
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return moment(date, time, cache);
}

QString text(const QDate &date, const QTime &time)
{
    // Fixed widths with the largest unit first make the text sort in time order, as the start and
    // end keys of a range need.
    return date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('T')
        + time.toString(QStringLiteral("HH:mm:ss"));
}

QByteArray key(const QDate &date, const QTime &time)
{
    return REQUEST::json(QVariant(text(date, time)));
}

} // namespace DayTime
