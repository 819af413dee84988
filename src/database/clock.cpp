/*
 * Answers from a mutex-guarded fixed moment while that is valid, else from the system clock.
 */
#include "database/clock.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex s_mutex;
QDateTime s_fixed;
} // namespace

QDateTime Clock::now()
{
    QMutexLocker locker(&s_mutex);
    if (s_fixed.isValid())
        return s_fixed;
    return QDateTime::currentDateTime();
}

QDate Clock::today()
{
    // No lock here: now() takes the non-recursive mutex itself.
    return now().date();
}

void Clock::setNow(const QDateTime &now)
{
    QMutexLocker locker(&s_mutex);
    s_fixed = now;
}

void Clock::reset()
{
    setNow(QDateTime());
}
