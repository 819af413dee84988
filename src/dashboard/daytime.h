#ifndef ORVI_DASHBOARD_DAYTIME_H
#define ORVI_DASHBOARD_DAYTIME_H

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QTime>
#include <QVariant>

// Local dates and times as documents store them (ISO 8601 text without a
// zone). A local QDateTime does not exist inside a daylight-saving gap, and
// where the gap starts at midnight not even a day's 00:00 does; so view keys
// are written from the date as text, and a moment that falls into a gap is
// moved on by the gap (02:30 becomes 03:30).
namespace DayTime {

// The offsets from UTC of days without a change of offset, by Julian day,
// for a caller that makes many moments at once (a lookup of the local time
// zone takes a process-wide lock). Holds for as long as the zone stays.
typedef QHash<qint64, int> OffsetCache;

// The local moment of a date and a time of day; inside a gap, the moment
// the gap's length later. Invalid only for an invalid date. With a cache,
// a day without a change of offset gives the moment at its fixed offset.
QDateTime moment(const QDate &date, const QTime &time, OffsetCache *cache = nullptr);

// The stored text read as a local date-time: "yyyy-MM-dd" (at 00:00) or
// "yyyy-MM-ddThh:mm:ss[.zzz]". Text that does not parse gives a null value.
QDateTime parse(const QVariant &stored, OffsetCache *cache = nullptr);
// The date part of the stored text; null when it does not parse.
QDate parseDate(const QVariant &stored);
// The time-of-day part of the stored text (00:00 for a bare date); null when
// the text does not parse.
QTime parseTime(const QVariant &stored);

// The text of a date and time of day as documents store it.
QString text(const QDate &date, const QTime &time);
// The same as a JSON string, ready for "startkey"/"endkey".
QByteArray key(const QDate &date, const QTime &time);

} // namespace DayTime

#endif
