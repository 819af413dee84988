/*
 * Looks for due events in numbered checks and passes each new occurrence to the reminder dialog. A
 * check sends three asynchronous requests: alarms around now, alarms around today's midnight, and
 * the repeating events, whose dates are worked out here when the answer comes. The answers meet in
 * remindOnce(), which filters by zone and owner and remembers what was handed over, since the same
 * event can come back in several checks. The timer fires once per start, so the chain goes on only
 * because an answer, or a check given up without one, starts it again.
 */
#include "dashboard/reminder.h"

#include "dashboard/daytime.h"
#include "dashboard/reminder_dialog.h"
#include "dashboard/repeating.h"
#include "database/clock.h"
#include "database/globals.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/usercache.h"
#include "store/fields_event.h"
#include "store/ioorvi.h"

#include <QTimer>

namespace {
REMINDER *s_instance = nullptr;
}

int REMINDER::firstDelay = 1000;
int REMINDER::checkDelay = 58000;

REMINDER::REMINDER(QObject *parent) : QObject(parent)
{
    // The first object made stays the instance; a further one works but is not returned by
    // instance().
    if (!s_instance)
        s_instance = this;
    timer = new QTimer(this);
    timer->setInterval(checkDelay);
    timer->setSingleShot(true);
    timer->start();
    connect(timer, &QTimer::timeout, this, &REMINDER::slotTimer);
    QTimer::singleShot(firstDelay, this, &REMINDER::slotTimer);
}

REMINDER::~REMINDER()
{
    if (s_instance == this)
        s_instance = nullptr;
}

REMINDER *REMINDER::instance()
{
    return s_instance;
}

void REMINDER::slotTimer()
{
    reload();
}

void REMINDER::reload()
{
    MSettings *settings = MSettings::instance();
    const bool foreign = settings->value(QStringLiteral("general/dashboard-show-foreign"), true).toBool();
    const QByteArray person = settings->value(QStringLiteral("db/owner")).toByteArray();
    // The owner's events, read once per check for the owner test. Answers of
    // an earlier check that come while it is read keep the earlier values.
    QSet<QByteArray> events;
    if (!foreign && !person.isEmpty()) {
        const QVariantList ids = IOORVI::view("person-event", person);
        for (const QVariant &value : ids)
            events.insert(value.toString().toUtf8());
    }
    showForeign = foreign;
    owner = person;
    ownerEvents = events;

    // The clock is read after the owner's events, so the time spent on that request does not make
    // the window stale.
    const QDateTime now = Clock::now();
    const QDate today = now.date();
    const auto range = [](const QString &from, const QString &to) {
        return QList<QPair<QString, QString>> { { QStringLiteral("startkey"),
                                                    QString::fromUtf8(REQUEST::json(QVariant(from))) },
            { QStringLiteral("endkey"), QString::fromUtf8(REQUEST::json(QVariant(to))) } };
    };
    // The window of 90 seconds is longer than the 58 between checks, so neighbours overlap: a
    // check at 12:00:00 reaches to 12:01:00 and one at 12:00:58 starts from 12:00:28. An answer
    // that takes a few seconds therefore leaves no hole.
    const QDateTime before = now.addSecs(-30);
    const QDateTime after = now.addSecs(60);
    const int check = ++lastCheck;
    // The entry has to exist before send(), which adds its request and count to it.
    checks.insert(check, Check());
    send(check, "events-by-alarm",
        range(DayTime::text(before.date(), before.time()), DayTime::text(after.date(), after.time())), false);
    // Today's midnight as text: where the day starts with a gap it has no
    // local moment.
    send(check, "events-by-alarm",
        range(DayTime::text(today.addDays(-1), QTime(23, 59, 30)), DayTime::text(today, QTime(0, 1))), false);
    // This asks for the repeating events without a time range; slotRepeatingDataReceived() picks
    // those that fall due.
    send(check, "events-by-repeating",
        { { QStringLiteral("key"), QString::fromUtf8(REQUEST::json(QVariant(true))) } }, true);

    // The setting is in seconds; qMax keeps the delay positive when it is zero or negative. The
    // call is made for a completed check too, where giveUp() finds no entry and returns.
    const int limit = settings->value(QStringLiteral("general/db-timeout"), 15).toInt() * 1000;
    QTimer::singleShot(qMax(limit, 1), this, [this, check] { giveUp(check); });
    prune();
}

void REMINDER::send(
    int check, const QByteArray &view, const QList<QPair<QString, QString>> &query, bool repeating)
{
    auto *request = new REQUEST(this);
    request->synchronous = false;
    connect(request, &REQUEST::data, this, [this, check, repeating](const QVariantMap &reply) {
        // An answer that arrives after its check was given up is dropped.
        if (!checks.contains(check))
            return;
        if (repeating)
            slotRepeatingDataReceived(reply);
        else
            slotDataReceived(reply);
        answered(check);
    });
    connect(request, &REQUEST::data, request, &QObject::deleteLater);
    // Counted before the request starts, so that its answer finds the check complete.
    checks[check].requests.append(request);
    ++checks[check].outstanding;
    request->get("_design/lists/_view/" + view, query);
}

void REMINDER::answered(int check)
{
    auto it = checks.find(check);
    if (it == checks.end())
        return;
    it->answered = true;
    if (--it->outstanding > 0)
        return;
    checks.erase(it);
    emit checkFinished();
}

// A check whose answers do not all come within the time-out is given up;
// when none came, the next check is started from here.
void REMINDER::giveUp(int check)
{
    auto it = checks.find(check);
    if (it == checks.end())
        return;
    const bool none = !it->answered;
    // Copied because erase() invalidates the iterator. Requests already deleted after their answer
    // read as null through QPointer.
    const QList<QPointer<REQUEST>> requests = it->requests;
    checks.erase(it);
    for (const QPointer<REQUEST> &request : requests) {
        if (request)
            request->deleteLater();
    }
    // If an answer did come, it has already restarted the timer, and a second start would only
    // delay the next check.
    if (none)
        timer->start(checkDelay);
    emit checkFinished();
}

void REMINDER::prune()
{
    // An occurrence must stay known for as long as checks can return it. One at today's midnight
    // comes back in every check of the day, so entries are kept for a full day before they go.
    const QDateTime limit = Clock::now().addDays(-1);
    for (auto it = reminded.begin(); it != reminded.end();) {
        if (it.value() < limit)
            it = reminded.erase(it);
        else
            ++it;
    }
}

bool REMINDER::remindOnce(const QVariantMap &event, const QDateTime &occurrence)
{
    const QByteArray id = event.value(EventFields::id).toString().toUtf8();
    if (id.isEmpty() || !occurrence.isValid())
        return false;
    // The moment is part of the key, so a repeating event is handed over again on its next date,
    // and an event moved to another time counts as new.
    const QString key
        = QString::fromUtf8(id) + QLatin1Char('@') + DayTime::text(occurrence.date(), occurrence.time());
    if (reminded.contains(key))
        return false;
    if (orvi::userCache && !orvi::userCache->hasZoneAccess(event.value(EventFields::zone).toList()))
        return false;
    // With foreign events hidden and no owner set, nothing passes.
    if (!showForeign && (owner.isEmpty() || !ownerEvents.contains(id)))
        return false;
    // Recorded only after the tests above, so an event they turn away can still be handed over by
    // a later check.
    reminded.insert(key, occurrence);
    REMINDER_dialog::remind(event);
    return true;
}

void REMINDER::slotDataReceived(const QVariantMap &reply)
{
    timer->start(checkDelay);
    const QVariantList rows = reply.value(QStringLiteral("rows")).toList();
    for (const QVariant &row : rows) {
        const QVariantMap event = row.toMap().value(QStringLiteral("value")).toMap();
        // No time test is needed here, as the range of the query has already selected the row.
        remindOnce(event, DayTime::parse(event.value(EventFields::datetime)));
    }
}

void REMINDER::slotRepeatingDataReceived(const QVariantMap &reply)
{
    timer->start(checkDelay);
    const QDateTime now = Clock::now();
    const QDate today = now.date();
    const QVariantList rows = reply.value(QStringLiteral("rows")).toList();
    for (const QVariant &row : rows) {
        const QVariantMap event = row.toMap().value(QStringLiteral("value")).toMap();
        const QVariantMap rule = event.value(EventFields::repeating).toMap();
        const QVariant datetime = event.value(EventFields::datetime);
        const QDate first = DayTime::parseDate(datetime);
        const QTime time = DayTime::parseTime(datetime);
        if (!time.isValid())
            continue;
        if (time == QTime(0, 0)) {
            // At midnight: reminded at the first check of a day it falls on.
            if (repeatingHitDate(rule, first, today, 1).isValid())
                remindOnce(event, DayTime::moment(today, time));
            continue;
        }
        // The window may reach into yesterday or tomorrow: each day's
        // occurrence counts when it lies within it.
        for (int offset = -1; offset <= 1; ++offset) {
            const QDate day = today.addDays(offset);
            // At 23:59:40 an event at 00:00:20 matches through tomorrow's date, 40 seconds ahead;
            // at 00:00:10 one at 23:59:50 matches through yesterday's, 20 seconds back.
            const QDateTime occurrence = DayTime::moment(day, time);
            if (occurrence < now.addSecs(-30) || occurrence > now.addSecs(60))
                continue;
            if (repeatingHitDate(rule, first, day, 1).isValid())
                remindOnce(event, occurrence);
        }
    }
}
