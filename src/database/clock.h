#ifndef ORVI_DATABASE_CLOCK_H
#define ORVI_DATABASE_CLOCK_H

#include <QDate>
#include <QDateTime>

// The program's one source of "now" and "today". Code that computes dates
// relative to the present asks here instead of QDateTime::currentDateTime(),
// so that a test can fix the moment. Safe to call from any thread.
class Clock
{
public:
    // The local date and time: the fixed moment while one is set, else the
    // system clock.
    static QDateTime now();
    static QDate today();

    // Fixes the moment that now() and today() answer (it does not advance);
    // an invalid value goes back to the system clock, as reset() does.
    static void setNow(const QDateTime &now);
    static void reset();
};

#endif
