/*
 * Reads the dashboard's lines from database views in a thread of its own and sends them out as
 * signals, so waiting for the database does not block the tab. The object lives in the thread it
 * runs: sigReload counts the request where it is emitted and queues slotReload(), which holds the
 * mutex for the whole read and fills the columns one after another. Queries go through viewRows(),
 * which keeps the running request in current so that stop() can abort it. stop() raises stopFlag
 * and then waits for the mutex, while the row loops test stopped() and leave early.
 */
#include "dashboard/dashboard_reader.h"

#include "dashboard/daytime.h"
#include "dashboard/repeating.h"
#include "database/clock.h"
#include "database/globals.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/usercache.h"
#include "store/fields_document.h"
#include "store/fields_event.h"
#include "store/fields_note.h"
#include "store/fields_person.h"
#include "store/fields_project.h"
#include "store/fields_task.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

// The comparison is exact and case-sensitive; another status, an empty one included, counts as
// open.
bool isClosedStatus(const QString &status)
{
    return status == QLatin1String("finished") || status == QLatin1String("canceled")
        || status == QLatin1String("stopped");
}

QByteArray idOf(const QVariantMap &doc)
{
    return doc.value(DocumentFields::id).toString().toUtf8();
}

// For views whose row value is an id itself, not a document. A set, because passes() looks up
// every document it checks for the owner.
QSet<QByteArray> valueIds(const QVariantList &rows)
{
    QSet<QByteArray> ids;
    for (const QVariant &row : rows)
        ids.insert(row.toMap().value(QStringLiteral("value")).toString().toUtf8());
    return ids;
}

} // namespace

// After moveToThread() the queued slots run in the reader's own event loop. The move has to be
// made here, by the thread that still owns the object.
DASHBOARD_reader::DASHBOARD_reader() : QThread(nullptr)
{
    // Queued signals copy their arguments, and Qt can do that only for registered types.
    qRegisterMetaType<QVBoxLayout *>("QVBoxLayout*");
    start();
    moveToThread(this);
    // Counted where it is emitted, before the read is queued.
    connect(
        this, &DASHBOARD_reader::sigReload, this, [this] { ++latest; }, Qt::DirectConnection);
    connect(this, &DASHBOARD_reader::sigReload, this, &DASHBOARD_reader::slotReload, Qt::QueuedConnection);
    connect(this, &DASHBOARD_reader::sigQuit, this, &DASHBOARD_reader::slotQuit, Qt::QueuedConnection);
}

DASHBOARD_reader::~DASHBOARD_reader()
{
    if (isRunning() && QThread::currentThread() != this)
        end();
}

// Blocks a caller from another thread until the running read has ended. Without a running read the
// mutex is free and the call returns at once.
void DASHBOARD_reader::stop()
{
    stopFlag = true;
    if (QThread::currentThread() != this) {
        // Runs inside the read's wait for its answer, in the reader thread.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The flag is tested again because this call may be delivered after stop() has
                // returned; by then a newer read may be using current and must not be aborted.
                if (stopFlag && current)
                    current->abort();
            },
            Qt::QueuedConnection);
    }
    // slotReload() holds the mutex during a read, so getting it means the read is over. Only then
    // may the flag fall, or the read would carry on.
    mutex.lock();
    mutex.unlock();
    stopFlag = false;
}

// A thread cannot wait for itself, so a call from the reader thread only asks its event loop to
// end. From elsewhere the read is stopped first, as quit() takes effect only once slotReload() has
// returned to the loop.
void DASHBOARD_reader::end()
{
    if (QThread::currentThread() == this) {
        quit();
        return;
    }
    stop();
    quit();
    wait();
}

void DASHBOARD_reader::slotQuit()
{
    stop();
    quit();
}

// Requests that pile up are read once. If three of them raise latest from 4 to 7 before the first
// queued call runs, that call reads as number 7, and the other two find lastRun at 7 and leave.
void DASHBOARD_reader::slotReload()
{
    // A request's wait runs a nested event loop: a read asked for meanwhile
    // runs after this one, not inside it.
    if (reading) {
        readAgain = true;
        return;
    }
    reading = true;
    do {
        readAgain = false;
        const int request = latest.load();
        if (request == lastRun)
            break;
        lastRun = request;
        generation = request;
        // Released at the end of each round of the loop, so a stop() waiting for it gets its turn
        // between two reads.
        QMutexLocker locker(&mutex);
        // Goes out before any line of this read; signals queued from one thread arrive in order,
        // so the tab can judge by the number whether to accept what follows.
        emit readStarted(request);
        MSettings *settings = MSettings::instance();
        // The settings are fetched for each read, so a changed option shows with the next reload.
        taskWithoutEnd = settings->value(QStringLiteral("general/dashboard-task-without-end"), true).toBool();
        showForeign = settings->value(QStringLiteral("general/dashboard-show-foreign"), true).toBool();
        owner = settings->value(QStringLiteral("db/owner")).toByteArray();
        repeatingRows.clear();
        repeatingRead = false;
        offsets.clear();

        // The owner's ids must be there before passes() is first called. Expired and undated work
        // comes after the day's own lines because it is appended to the same Today column. On 10
        // May the week column covers 12 to 18 May.
        readOwner();
        readDays(layoutToday, Clock::today(), 1);
        readDays(layoutTomorrow, Clock::today().addDays(1), 1);
        readDays(layoutWeek, Clock::today().addDays(2), 7);
        readExpired();
        readUndated();
        readNotes();
        repeatingRows.clear();
        // Sent after a stopped read as well: it marks the end of a read, not that the read was
        // complete.
        emit readFinished();
    } while (readAgain);
    reading = false;
}

// An empty list can mean no rows, an answer without rows or a stop; a caller that must tell them
// apart asks stopped() afterwards.
QVariantList DASHBOARD_reader::viewRows(REQUEST &request, const QString &view, const QueryItems &query)
{
    if (stopped())
        return QVariantList();
    current = &request;
    // stop() aborts through current; a stop that came before it was set is
    // seen here.
    if (stopped()) {
        current = nullptr;
        return QVariantList();
    }
    const QVariantMap answer = request.get("_design/lists/_view/" + view.toUtf8(), query);
    // The request belongs to the caller and goes with it, so current must not point to it beyond
    // the call.
    current = nullptr;
    if (stopped())
        return QVariantList();
    return answer.value(QStringLiteral("rows")).toList();
}

// The owner's tasks and events, read once per read for the owner rule.
void DASHBOARD_reader::readOwner()
{
    ownerTasks.clear();
    ownerEvents.clear();
    // With foreign work shown, passes() does not look at these sets, and both queries are saved.
    if (showForeign || owner.isEmpty() || stopped())
        return;
    REQUEST request;
    request.silent = true;
    const QueryItems key { { QStringLiteral("key"),
        QString::fromUtf8(REQUEST::json(QString::fromUtf8(owner))) } };
    ownerTasks = valueIds(viewRows(request, QStringLiteral("person-task"), key));
    ownerEvents = valueIds(viewRows(request, QStringLiteral("person-event"), key));
}

// Decides by zone, then status, then owner. With foreign work hidden, a document must be among the
// owner's ids for its kind, so an unset owner lets nothing pass.
bool DASHBOARD_reader::passes(const QVariantMap &doc, Kind kind, bool statusRule) const
{
    if (orvi::userCache && !orvi::userCache->hasZoneAccess(doc.value(DocumentFields::zone).toList()))
        return false;
    if (statusRule && isClosedStatus(doc.value(TaskFields::status).toString()))
        return false;
    if (!showForeign) {
        const QByteArray id = idOf(doc);
        if (owner.isEmpty() || !(kind == Task ? ownerTasks : ownerEvents).contains(id))
            return false;
    }
    return true;
}

// The layout is only passed along to tell the tab which column is meant. It belongs to the GUI
// thread, so nothing here calls into it.
void DASHBOARD_reader::sendLine(
    QVBoxLayout *layout, const QString &icon, const QVariantMap &doc, const QDateTime &time)
{
    emit createLine(layout, icon, idOf(doc), time, doc.value(DocumentFields::name).toString(),
        doc.value(DocumentFields::description).toString(), doc.value(DocumentFields::color).toString());
}

// Fills one column from start over the given number of days: tasks, events, projects, birthdays,
// then repeating events. The ids shown are forgotten at each call, so a document appears once per
// column but may appear in several columns.
void DASHBOARD_reader::readDays(QVBoxLayout *layout, const QDate &start, int days)
{
    if (stopped())
        return;
    REQUEST request;
    request.silent = true;
    shownIds.clear();
    // The last day is included: seven days from 12 May end on 18 May, and a single day runs from
    // 0:00:00 to 23:59:59 of the same date.
    const QDate last = start.addDays(days - 1);
    const auto range = [](const QByteArray &from, const QByteArray &to) {
        return QueryItems { { QStringLiteral("startkey"), QString::fromUtf8(from) },
            { QStringLiteral("endkey"), QString::fromUtf8(to) } };
    };
    const QueryItems moments = range(DayTime::key(start, QTime(0, 0)), DayTime::key(last, QTime(23, 59, 59)));
    const auto firstShow = [this](const QByteArray &id) {
        if (shownIds.contains(id))
            return false;
        shownIds.insert(id);
        return true;
    };

    const QVariantList tasks = viewRows(request, QStringLiteral("task-by-enddate"), moments);
    for (const QVariant &row : tasks) {
        if (stopped())
            return;
        const QVariantMap doc = row.toMap().value(QStringLiteral("value")).toMap();
        // firstShow() records the id as it answers, so it is asked last, for documents that will
        // really be sent.
        if (passes(doc, Task, true) && firstShow(idOf(doc)))
            sendLine(layout, QStringLiteral(":/task.svg"), doc,
                DayTime::parse(doc.value(TaskFields::enddate), &offsets));
    }

    const QVariantList events = viewRows(request, QStringLiteral("events-by-date"), moments);
    for (const QVariant &row : events) {
        if (stopped())
            return;
        const QVariantMap doc = row.toMap().value(QStringLiteral("value")).toMap();
        if (passes(doc, Event, false) && firstShow(idOf(doc)))
            sendLine(layout, QStringLiteral(":/event.svg"), doc,
                DayTime::parse(doc.value(EventFields::datetime), &offsets));
    }

    const QVariantList projects = viewRows(request, QStringLiteral("project-by-enddate"),
        range(REQUEST::json(QVariant(start)), REQUEST::json(QVariant(last))));
    for (const QVariant &row : projects) {
        if (stopped())
            return;
        const QVariantMap doc = row.toMap().value(QStringLiteral("value")).toMap();
        // Projects are held to the zone rule alone; neither their status nor the owner is looked
        // at.
        if (orvi::userCache && !orvi::userCache->hasZoneAccess(doc.value(ProjectFields::zone).toList()))
            continue;
        if (firstShow(idOf(doc)))
            sendLine(layout, QStringLiteral(":/project.svg"), doc,
                DayTime::parse(doc.value(ProjectFields::enddate), &offsets));
    }

    // The view emits each birthday for the years around the one its index
    // was built in, as date-times; the dates of the range bound it.
    const QVariantList birthdays = viewRows(request, QStringLiteral("person-by-birthday"),
        range(REQUEST::json(QVariant(start)), REQUEST::json(QVariant(start.addDays(days)))));
    // The end bound is the day after the range: a key with a time on 10 May sorts behind the bare
    // date 10 May and would be missed if that date were the end.
    for (const QVariant &row : birthdays) {
        if (stopped())
            return;
        const QVariantMap person = row.toMap().value(QStringLiteral("value")).toMap();
        if (orvi::userCache && !orvi::userCache->hasZoneAccess(person.value(PersonFields::zone).toList()))
            continue;
        if (!firstShow(idOf(person)))
            continue;
        const QString displayname = person.value(PersonFields::displayname).toString();
        QString name = person.value(PersonFields::firstname).toString() + QLatin1Char(' ')
            + person.value(PersonFields::surname).toString() + QLatin1Char(' ') + displayname;
        // Without a display name the text already ends in a space: "Ann Lee " becomes "Ann Lee
        // Birthday". With "annl" it ends in the name, and the space is added here.
        if (!displayname.isEmpty())
            name += QLatin1Char(' ');
        name += tr("Birthday");
        emit createLine(layout, QStringLiteral(":/person.svg"), idOf(person),
            DayTime::parse(person.value(PersonFields::birthday), &offsets), name, QString(),
            person.value(PersonFields::color).toString());
    }

    // The rows do not depend on the range, so the three columns share one query. A flag marks them
    // as read, since an empty list is a valid result; after a stop it stays false, as the list is
    // then not the real one.
    if (!repeatingRead) {
        repeatingRows = viewRows(request, QStringLiteral("events-by-repeating"));
        repeatingRead = !stopped();
    }
    for (const QVariant &row : qAsConst(repeatingRows)) {
        if (stopped())
            return;
        const QVariantMap doc = row.toMap().value(QStringLiteral("value")).toMap();
        if (orvi::userCache && !orvi::userCache->hasZoneAccess(doc.value(EventFields::zone).toList()))
            continue;
        const QVariant datetime = doc.value(EventFields::datetime);
        // Gives one date at most, so an event that repeats daily still has a single line in the
        // week column.
        const QDate hit = repeatingHitDate(
            doc.value(EventFields::repeating).toMap(), DayTime::parseDate(datetime), start, days);
        if (!hit.isValid() || !passes(doc, Event, false))
            continue;
        const QTime time = DayTime::parseTime(datetime);
        // The line combines the day of the hit with the event's own time: an event first held on 3
        // March at 9:30 and hit on 10 March shows 10 March, 9:30. One whose own date lies in the
        // range was already sent above and is passed over.
        if (firstShow(idOf(doc)))
            sendLine(layout, QStringLiteral(":/event.svg"), doc, DayTime::moment(hit, time, &offsets));
    }
}

void DASHBOARD_reader::readExpired()
{
    if (stopped())
        return;
    REQUEST request;
    request.silent = true;
    // Taken once, so that both bounds and the midnight test below speak of the same moment. The
    // range reaches 10000 days back, about 27 years.
    const QDateTime now = Clock::now();
    const QDate today = now.date();
    const QueryItems range { { QStringLiteral("startkey"),
                                 QString::fromUtf8(DayTime::key(today.addDays(-10000), now.time())) },
        { QStringLiteral("endkey"), QString::fromUtf8(DayTime::key(today, now.time())) } };
    const QVariantList rows = viewRows(request, QStringLiteral("task-by-enddate"), range);
    if (rows.isEmpty())
        return;
    emit addLabel(layoutToday, tr("<b>Following tasks expired</b>"));
    for (const QVariant &row : rows) {
        if (stopped())
            return;
        const QVariantMap doc = row.toMap().value(QStringLiteral("value")).toMap();
        if (!passes(doc, Task, true))
            continue;
        // shownIds is not consulted here: at 14:00 a task due today at 9:00 stands among the day's
        // lines and again under this heading. Midnight is also what the tab's add buttons preset,
        // so such a task is due today rather than late.
        const QVariant enddate = doc.value(TaskFields::enddate);
        // Due today at midnight: listed with the day's own lines.
        if (DayTime::parseDate(enddate) == today && DayTime::parseTime(enddate) == QTime(0, 0))
            continue;
        sendLine(layoutToday, QStringLiteral(":/task.svg"), doc, DayTime::parse(enddate, &offsets));
    }
}

// The setting turns off undated events together with the tasks. Both lists share one heading, sent
// by whichever has rows first.
void DASHBOARD_reader::readUndated()
{
    if (stopped() || !taskWithoutEnd)
        return;
    REQUEST request;
    request.silent = true;
    bool headed = false;
    const auto heading = [this, &headed] {
        if (!headed)
            emit addLabel(layoutToday, tr("<b>Following tasks and events have no deadline set</b>"));
        headed = true;
    };
    const QVariantList tasks = viewRows(request, QStringLiteral("task-by-nulldate"));
    if (!tasks.isEmpty())
        heading();
    for (const QVariant &row : tasks) {
        if (stopped())
            return;
        const QVariantMap doc = row.toMap().value(QStringLiteral("value")).toMap();
        if (passes(doc, Task, true))
            sendLine(layoutToday, QStringLiteral(":/task.svg"), doc,
                DayTime::parse(doc.value(TaskFields::enddate), &offsets));
    }
    // Events without a date are listed whether or not a task lacks one.
    const QVariantList events = viewRows(request, QStringLiteral("events-by-nulldate"));
    if (!events.isEmpty())
        heading();
    for (const QVariant &row : events) {
        if (stopped())
            return;
        const QVariantMap doc = row.toMap().value(QStringLiteral("value")).toMap();
        if (passes(doc, Event, false))
            sendLine(layoutToday, QStringLiteral(":/event.svg"), doc,
                DayTime::parse(doc.value(EventFields::datetime), &offsets));
    }
}

void DASHBOARD_reader::readNotes()
{
    if (stopped())
        return;
    REQUEST request;
    request.silent = true;
    const QVariantList rows = viewRows(request, QStringLiteral("notes-dashboard"));
    // A stop also yields an empty list, which would otherwise hide the notes area as if there were
    // no notes.
    if (stopped())
        return;
    emit setVisibleScrollAreaNotes(!rows.isEmpty());
    for (const QVariant &row : rows) {
        if (stopped())
            return;
        const QVariantMap doc = row.toMap().value(QStringLiteral("value")).toMap();
        if (orvi::userCache && !orvi::userCache->hasZoneAccess(doc.value(NoteFields::zone).toList()))
            continue;
        // The kind names one of the note icons of the resources.
        QString kind = doc.value(NoteFields::icon).toString();
        // The kind becomes part of a resource path, so only letters, digits, underscore and hyphen
        // are let through. A kind such as "a/b" is emptied and gives ":/.svg", the same as a note
        // without a kind.
        static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_-]*$"));
        if (!plainName.match(kind).hasMatch())
            kind.clear();
        // Notes have no moment of their own, hence the null time.
        sendLine(layoutNotes, QStringLiteral(":/%1.svg").arg(kind), doc, QDateTime());
    }
}
