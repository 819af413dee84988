#include "dashboard/daytime.h"

#include "database/request.h"

namespace DayTime {

QDateTime moment(const QDate &date, const QTime &time)
{
    if (!date.isValid())
        return QDateTime();
    const QTime at = time.isValid() ? time : QTime(0, 0);
    const QDateTime local(date, at, Qt::LocalTime);
    if (local.isValid())
        return local;
    // A gap: read the wall-clock time with the offset in force before it.
    const QDateTime before(date.addDays(-1), at, Qt::LocalTime);
    const int offset = before.isValid() ? before.offsetFromUtc() : 0;
    return QDateTime(date, at, Qt::UTC).addSecs(-offset).toLocalTime();
}

QDate parseDate(const QVariant &stored)
{
    const QString value = stored.toString();
    if (value.size() < 10)
        return QDate();
    return QDate::fromString(value.left(10), QStringLiteral("yyyy-MM-dd"));
}

QTime parseTime(const QVariant &stored)
{
    const QString value = stored.toString();
    if (!parseDate(value).isValid())
        return QTime();
    if (value.size() == 10)
        return QTime(0, 0);
    if (value.at(10) != QLatin1Char('T') && value.at(10) != QLatin1Char(' '))
        return QTime();
    QString rest = value.mid(11);
    if (rest.endsWith(QLatin1Char('Z')))
        rest.chop(1);
    return QTime::fromString(rest, Qt::ISODateWithMs);
}

QDateTime parse(const QVariant &stored)
{
    const QDate date = parseDate(stored);
    const QTime time = parseTime(stored);
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return moment(date, time);
}

QString text(const QDate &date, const QTime &time)
{
    return date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('T')
        + time.toString(QStringLiteral("HH:mm:ss"));
}

QByteArray key(const QDate &date, const QTime &time)
{
    return REQUEST::json(QVariant(text(date, time)));
}

} // namespace DayTime
