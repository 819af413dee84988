#ifndef ORVI_DASHBOARD_REPEATING_H
#define ORVI_DASHBOARD_REPEATING_H

#include <QDate>
#include <QVariantMap>

// The day within start .. start + days - 1 on which an event's repetition
// rule (its "repeating" map) falls, the earliest when there are several; a
// null date when there is none. first is the date of the event's
// "datetime". A rule never falls after its "enddate".
//
// "special" (a weekday or "last-month-day") alone decides when set; else
// "type" and "interval" step from the first date, each month or year step
// from the day the previous one reached (31 Jan monthly: 28 Feb, 28 Mar).
QDate repeatingHitDate(const QVariantMap &rule, const QDate &first, const QDate &start, int days);

#endif
