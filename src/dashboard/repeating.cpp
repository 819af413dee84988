/*
 * Finds where a repetition rule lands inside a window of days. repeatingHitDate rejects unusable
 * input and rules that ended before the window, then asks specialHit or intervalHit for the
 * earliest day, and finally checks that day against the end date. The helpers signal "no hit" with
 * a null QDate and know nothing of the end date.
 */
#include "dashboard/repeating.h"

#include "store/fields_event.h"

#include <QtMath>

namespace {

// Only the first ten characters count, so a time after the date is ignored; a null result means
// the rule has no end.
QDate ruleEnd(const QVariantMap &rule)
{
    const QString text = rule.value(EventFields::repeatEnd).toString();
    if (text.size() < 10)
        return QDate();
    return QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
}

// Accepts whole numbers written as decimals, so "2.0" gives 2; "2.5" or text gives 0, which the
// caller rejects.
int ruleInterval(const QVariant &value)
{
    bool ok = false;
    const int whole = value.toString().trimmed().toInt(&ok);
    if (ok)
        return whole;
    const double number = value.toDouble(&ok);
    if (ok && number == std::floor(number) && qAbs(number) < 1e9)
        return int(number);
    return 0;
}

int weekdayNumber(const QString &special)
{
    static const char *const names[] = { "mon", "tue", "wed", "thu", "fri", "sat", "sun" };
    for (int i = 0; i < 7; ++i) {
        if (special == QLatin1String(names[i]))
            return i + 1;
    }
    return 0;
}

QDate specialHit(const QString &special, const QDate &start, int days)
{
    if (const int weekday = weekdayNumber(special)) {
        // The added 7 keeps the remainder from going negative: from a Friday (5) to "mon" (1), -4
        // becomes 3 days.
        const int k = ((weekday - start.dayOfWeek()) % 7 + 7) % 7;
        return k < days ? start.addDays(k) : QDate();
    }
    if (special == QLatin1String("last-month-day")) {
        // The day after the window lies in another month exactly when the window contains the
        // month's last day.
        if (start.addDays(days).month() != start.month() || start.addDays(days).year() != start.year())
            return QDate(start.year(), start.month(), start.daysInMonth());
        return QDate();
    }
    return QDate();
}

QDate intervalHit(const QString &type, int interval, const QDate &first, const QDate &start, int days)
{
    if (!first.isValid())
        return QDate();
    const QDate after = start.addDays(days);
    QDate d = first;
    if (type == QLatin1String("daily") || type == QLatin1String("weekly")) {
        const qint64 step = qint64(interval) * (type == QLatin1String("daily") ? 1 : 7);
        if (d < start) {
            // Rounds up to the first step on or after start: 9 days at step 7 gives 2 steps, 14
            // days.
            const qint64 steps = (d.daysTo(start) + step - 1) / step;
            d = d.addDays(steps * step);
        }
        return d < after ? d : QDate();
    }
    const bool monthly = type == QLatin1String("monthly");
    if (!monthly && type != QLatin1String("yearly"))
        return QDate();
    // Each step goes on from the clamped day, so the days are walked.
    while (d.isValid() && d < after) {
        if (d >= start)
            return d;
        d = monthly ? d.addMonths(interval) : d.addYears(interval);
    }
    return QDate();
}

} // namespace

QDate repeatingHitDate(const QVariantMap &rule, const QDate &first, const QDate &start, int days)
{
    if (rule.isEmpty() || !start.isValid() || days < 1)
        return QDate();
    const QDate end = ruleEnd(rule);
    if (end.isValid() && end < start)
        return QDate();

    QDate hit;
    const QString special = rule.value(EventFields::special).toString();
    if (!special.isEmpty()) {
        hit = specialHit(special, start, days);
    } else {
        const int interval = ruleInterval(rule.value(EventFields::interval));
        const QString type = rule.value(EventFields::type).toString();
        if (interval >= 1 && !type.isEmpty())
            hit = intervalHit(type, interval, first, start, days);
    }
    if (hit.isValid() && end.isValid() && hit > end)
        return QDate();
    return hit;
}
