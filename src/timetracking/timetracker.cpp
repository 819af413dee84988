/*
 * Runs a clock per timesheet row, turns a stopped clock into a from/to interval and saves that
 * interval into its timesheet. A row's clock is just its Begin cell: a valid time there means
 * running, and a one-second timer derives the shown hours from it. Stopped intervals go into a
 * queue mirrored in the settings, and one storing pass at a time works through it. A reload stores
 * the queue first, reads the timesheets with their projects and persons, stops clocks whose
 * timesheet is no longer shown, and replaces the rows while carrying the other clocks over by id.
 */
#include "timetracking/timetracker.h"

#include "database/clock.h"
#include "database/globals.h"
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/textfunctions.h"
#include "database/usercache.h"
#include "store/fields_person.h"
#include "store/fields_timesheet.h"
#include "store/ioorvi.h"

#include <QHash>
#include <QIcon>
#include <QMimeData>
#include <QSet>
#include <QTimer>

namespace {

// A map used as a set: its keys are the ids whose clocks saveRunning stopped. The second key
// mirrors m_pending, so unstored intervals outlive the program.
const QString runningKey = QStringLiteral("general/timetracker");
const QString pendingKey = QStringLiteral("general/timetracker-pending");

// Local wall clock time in whole seconds, without an offset. The form has two readers: wallClock
// takes just these 19 characters, and holds compares the text itself, so another form would make
// an interval that is already stored look new.
QString timeText(const QDateTime &when)
{
    return when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
}

// Whether the timesheet holds the interval already: a store that the
// server took but whose answer got lost must not be repeated.
bool holds(const QVariantMap &timesheet, const QVariantMap &interval)
{
    const QString from = interval.value(QStringLiteral("from")).toString();
    const QString to = interval.value(QStringLiteral("to")).toString();
    const QVariantList tracks = timesheet.value(TimesheetFields::timetrack).toList();
    for (const QVariant &track : tracks) {
        const QVariantMap entry = track.toMap();
        // Both ends must match as text: 09:00:00 to 10:00:00 is not found in a track that ends at
        // 10:00:01.
        if (entry.value(TimesheetFields::from).toString() == from
            && entry.value(TimesheetFields::to).toString() == to)
            return true;
    }
    return false;
}

} // namespace

TIMETRACKER::TIMETRACKER(QObject *parent) : DOCUMENTLIST_MODEL(parent)
{
    // The clocks that ran when the program last ended start again with the
    // first reload; nothing may overwrite the set before it is read.
    m_restart = MSettings::instance()->value(runningKey).toMap();
    // Intervals that an earlier run could not store; the first reload tries them again through
    // storePending.
    m_pending = MSettings::instance()->value(pendingKey).toList();

    // The columns must exist before they can be given titles. Their number and the order of the
    // headers follow the Column enum.
    insertColumns(0, 9);
    const QStringList headers = { tr("Name"), tr("Description"), tr("Begin time"), tr("Active"),
        tr("Duration"), tr("Σ Duration"), tr("Project"), tr("Assigned to"), tr("Color") };
    for (int column = 0; column < headers.size(); ++column)
        setHeaderData(column, Qt::Horizontal, headers.at(column), Qt::EditRole);
    setDurationHeadings();

    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &TIMETRACKER::slotTimer);
    m_timer->start();
    // Until this fires there are no rows. With the tracker as context object, the call is dropped
    // if the tracker is deleted sooner.
    QTimer::singleShot(3000, this, &TIMETRACKER::reload);
}

TIMETRACKER *TIMETRACKER::s_instance = nullptr;

TIMETRACKER::~TIMETRACKER()
{
    // saveRunning waits for requests while events go on, so the ticks end first. The instance
    // pointer is cleared last, so that code running during those waits still finds the tracker.
    m_timer->stop();
    saveRunning();
    if (s_instance == this)
        s_instance = nullptr;
}

TIMETRACKER *TIMETRACKER::instance()
{
    return s_instance;
}

void TIMETRACKER::setInstance(TIMETRACKER *tracker)
{
    s_instance = tracker;
}

// Takes an index of any column, because the id sits in the UserRole of the row's name cell. An
// invalid index gives an empty id.
QByteArray TIMETRACKER::id(const QModelIndex &index) const
{
    return this->index(index.row(), ColumnName).data(Qt::UserRole).toByteArray();
}

// A linear search. The result holds only until rows are replaced, which can happen during any wait
// for the server, so callers keep the id and ask again.
int TIMETRACKER::rowOf(const QByteArray &docId) const
{
    for (int row = 0; row < rowCount(); ++row) {
        if (index(row, ColumnName).data(Qt::UserRole).toByteArray() == docId)
            return row;
    }
    return -1;
}

// A row out of range has no Begin value and so counts as not running.
bool TIMETRACKER::isRunning(int row) const
{
    return index(row, ColumnBegin).data(Qt::DisplayRole).toDateTime().isValid();
}

namespace {

// A time as the tracker writes it, "yyyy-MM-ddTHH:mm:ss" in local time,
// read without the general date parser.
bool wallClock(const QVariant &value, QDate *date, QTime *time)
{
    if (value.userType() != QMetaType::QString)
        return false;
    const QString text = value.toString();
    // With the length and the separators checked first, the digit loop can index the text without
    // bounds checks. A fraction of a second or a zone suffix makes the text longer and sends it to
    // the caller's QDateTime path.
    if (text.size() != 19 || text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-')
        || text.at(10) != QLatin1Char('T') || text.at(13) != QLatin1Char(':')
        || text.at(16) != QLatin1Char(':'))
        return false;
    int fields[6];
    const int starts[6] = { 0, 5, 8, 11, 14, 17 };
    const int lengths[6] = { 4, 2, 2, 2, 2, 2 };
    for (int f = 0; f < 6; ++f) {
        int number = 0;
        // Builds the number digit by digit: "30" gives 3, then 3 * 10 + 0 = 30. A sign or a blank
        // ends the attempt.
        for (int i = starts[f]; i < starts[f] + lengths[f]; ++i) {
            const ushort c = text.at(i).unicode();
            if (c < '0' || c > '9')
                return false;
            number = number * 10 + (c - '0');
        }
        fields[f] = number;
    }
    *date = QDate(fields[0], fields[1], fields[2]);
    *time = QTime(fields[3], fields[4], fields[5]);
    // Digits alone make no date: month 13 or hour 24 passes the loop and is refused here.
    return date->isValid() && time->isValid();
}

// The local offset from UTC at the start of a day, looked up once a day.
int offsetAtMidnight(const QDate &date, QHash<QDate, int> *offsets)
{
    auto it = offsets->constFind(date);
    if (it == offsets->constEnd())
        it = offsets->insert(date, QDateTime(date, QTime(0, 0), Qt::LocalTime).offsetFromUtc());
    return *it;
}

// The hours of the timesheet's tracks. Converting each local time to UTC
// costs a time zone lookup; between two days that start at the same
// offset, with no day between at another, there is no change of offset, so
// the difference of the wall clock times is the elapsed time. Any other
// track, or text in another form, is taken through QDateTime.
double hoursOf(const QVariantMap &timesheet, QHash<QDate, int> *offsets)
{
    double hours = 0;
    const QVariantList tracks = timesheet.value(TimesheetFields::timetrack).toList();
    for (const QVariant &track : tracks) {
        const QVariantMap entry = track.toMap();
        const QVariant fromValue = entry.value(TimesheetFields::from);
        const QVariant toValue = entry.value(TimesheetFields::to);
        QDate fromDate, toDate;
        QTime fromTime, toTime;
        if (wallClock(fromValue, &fromDate, &fromTime) && wallClock(toValue, &toDate, &toTime)) {
            const qint64 days = fromDate.daysTo(toDate);
            // The limit of three days keeps the number of offset lookups small. The loop runs to
            // days + 1, because a change during the last day shows only at the midnight after it;
            // a track within one day therefore compares two midnights.
            bool steady = days >= 0 && days <= 3;
            const int offset = steady ? offsetAtMidnight(fromDate, offsets) : 0;
            for (qint64 d = 1; steady && d <= days + 1; ++d)
                steady = offsetAtMidnight(fromDate.addDays(d), offsets) == offset;
            if (steady) {
                // secsTo is negative when the end has the earlier time of day, and the days make
                // up for it: 23:30 to 00:15 on the next day is 86400 - 83700 = 2700 seconds, or
                // 0.75 hours. A track without positive length adds nothing, as in the slower path
                // below.
                const qint64 secs = days * 86400 + fromTime.secsTo(toTime);
                if (secs > 0)
                    hours += secs / 3600.0;
                continue;
            }
        }
        // QDateTime takes the offset change into account: 01:00 to 04:00 across a change that
        // skips an hour counts as 2 hours, not 3.
        const QDateTime from = fromValue.toDateTime();
        const QDateTime to = toValue.toDateTime();
        if (from.isValid() && to.isValid() && from < to)
            hours += from.secsTo(to) / 3600.0;
    }
    return hours;
}

} // namespace

// The offsets are kept for this one timesheet only; a reload instead shares one table among all
// the timesheets it reads.
double TIMETRACKER::trackedHours(const QVariantMap &timesheet)
{
    QHash<QDate, int> offsets;
    return hoursOf(timesheet, &offsets);
}

// QStandardItem keeps the edit and display roles as one value, so isRunning sees the time at once.
// The caller chooses begin: the present for a new clock, the earlier time for one carried over a
// reload.
void TIMETRACKER::start(int row, const QDateTime &begin)
{
    setData(index(row, ColumnBegin), begin, Qt::EditRole);
    setData(index(row, ColumnActive), QIcon(QStringLiteral(":/timetracker.svg")), Qt::DecorationRole);
}

void TIMETRACKER::slotStartStop(const QModelIndex &index)
{
    if (!index.isValid() || index.row() >= rowCount())
        return;
    if (isRunning(index.row())) {
        stop(index.row());
        return;
    }
    // The begin time is set before storePending, which may wait for the server; the other way
    // round, that wait would be missing from the tracked time.
    start(index.row(), Clock::now());
    storePending();
}

void TIMETRACKER::slotTimer()
{
    const QDateTime now = Clock::now();
    for (int row = 0; row < rowCount(); ++row) {
        const QDateTime begin = index(row, ColumnBegin).data(Qt::DisplayRole).toDateTime();
        if (!begin.isValid())
            continue;
        // Computed afresh from Begin on each tick, so late or missed ticks cause no drift. The sum
        // adds to the stored hours in the UserRole, not to the sum shown before: 2.0 stored and 30
        // minutes running show 0.5 and 2.5, however many ticks there were.
        const double hours = begin.secsTo(now) / 3600.0;
        setData(index(row, ColumnDuration), hours, Qt::EditRole);
        setData(
            index(row, ColumnSum), index(row, ColumnSum).data(Qt::UserRole).toDouble() + hours, Qt::EditRole);
    }
}

void TIMETRACKER::stop(int row)
{
    if (row < 0 || row >= rowCount() || !isRunning(row))
        return;
    // Everything needed is read before the cells are cleared, since clearing Begin is what ends
    // the clock.
    const QByteArray docId = index(row, ColumnName).data(Qt::UserRole).toByteArray();
    const QDateTime begin = index(row, ColumnBegin).data(Qt::DisplayRole).toDateTime();
    const double stored = index(row, ColumnSum).data(Qt::UserRole).toDouble();
    const double duration = index(row, ColumnDuration).data(Qt::DisplayRole).toDouble();
    // The base for later ticks takes in the duration last shown, so a new clock on this row counts
    // on from the new total without a reload.
    setData(index(row, ColumnSum), stored + duration, Qt::UserRole);
    setData(index(row, ColumnBegin), QVariant(), Qt::EditRole);
    setData(index(row, ColumnDuration), QVariant(), Qt::EditRole);
    setData(index(row, ColumnActive), QVariant(), Qt::DecorationRole);

    // The interval is pending from this moment until a store succeeds.
    m_pending.append(QVariantMap { { QStringLiteral("id"), QString::fromUtf8(docId) },
        { QStringLiteral("from"), timeText(begin) }, { QStringLiteral("to"), timeText(Clock::now()) } });
    // Written to the settings before any request starts, so the interval is still there if the
    // program ends during the wait.
    writePending();
    storePending();
}

void TIMETRACKER::writePending()
{
    MSettings::instance()->setValue(pendingKey, m_pending);
    MSettings::instance()->sync();
}

void TIMETRACKER::storePending()
{
    // One store at a time: a stop during a store's wait only queues its
    // interval, which the running pass takes in turn.
    if (m_storing)
        return;
    m_storing = true;
    int next = 0;
    // The size is read again in each round, because stop may append during a wait. Appending
    // leaves the index valid, and nothing else changes the list while m_storing is set. With A, B
    // and C pending and only B failing, A is removed at 0, B fails at 0, and C is then stored from
    // 1, leaving B.
    while (next < m_pending.size()) {
        const QVariantMap interval = m_pending.at(next).toMap();
        bool gone = false;
        QString reason;
        // An interval whose timesheet was deleted is dropped like a stored one, as no later
        // attempt could succeed.
        if (storeInterval(interval, &gone, &reason) || gone) {
            m_pending.removeAt(next);
            writePending();
            continue;
        }
        // The mark is saved with the interval, so the user hears of it once and not at each retry,
        // even after a restart.
        if (!interval.value(QStringLiteral("told")).toBool()) {
            QVariantMap told = interval;
            told.insert(QStringLiteral("told"), true);
            m_pending[next] = told;
            writePending();
            MESSAGE::show(MESSAGE::plain(tr("Time tracker"),
                tr("The tracked time from %1 to %2 could not be stored (%3). It is kept and stored "
                   "again with the next start, stop or reload of the time tracker.")
                    .arg(interval.value(QStringLiteral("from")).toString(),
                        interval.value(QStringLiteral("to")).toString(), reason)));
        }
        // A failed interval keeps its place and the pass goes on, so it does not hold up those of
        // other timesheets.
        ++next;
    }
    m_storing = false;
}

bool TIMETRACKER::storeInterval(const QVariantMap &interval, bool *gone, QString *reason)
{
    const QByteArray docId = interval.value(QStringLiteral("id")).toByteArray();
    const QVariantMap track { { TimesheetFields::from, interval.value(TimesheetFields::from) },
        { TimesheetFields::to, interval.value(TimesheetFields::to) } };
    QVariantMap doc = IOORVI::load(docId);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!doc.contains(TimesheetFields::id)) {
            // A deleted timesheet cannot take the interval; anything else
            // (no answer, refusal) is tried again later.
            *gone = doc.value(QStringLiteral("error")).toString() == QLatin1String("not_found");
            *reason = doc.value(QStringLiteral("reason"), doc.value(QStringLiteral("error"))).toString();
            if (reason->isEmpty())
                *reason = tr("the timesheet could not be read");
            return false;
        }
        // Makes a repeat harmless: when an earlier save arrived but its answer did not, the
        // interval is found here and counts as stored. The check runs again on the document read
        // after a conflict.
        if (holds(doc, track))
            return true;
        QVariantList tracks = doc.value(TimesheetFields::timetrack).toList();
        tracks.append(track);
        doc.insert(TimesheetFields::timetrack, tracks);
        // Storing an interval also makes the timesheet trackable, which is why removeId stops the
        // clock before it writes false.
        doc.insert(TimesheetFields::trackable, true);
        // The tracker tells the user itself, once, with the reason.
        const IOORVI::Saved saved = IOORVI::saveDocument(doc, IOORVI::Tell::Caller);
        // A save that was only accepted still counts as stored; the user gets its message, but the
        // interval leaves the queue.
        if (saved.ok && saved.onlyAccepted)
            MESSAGE::show(MESSAGE::plain(saved.title, saved.message));
        if (saved.ok)
            return true;
        *reason = saved.reason;
        if (saved.error != QLatin1String("conflict"))
            return false;
        // Someone else saved the timesheet meanwhile: read it past the
        // cache and try once more on its newest revision.
        REQUEST reader;
        reader.caching = false;
        doc = reader.get(docId);
    }
    return false;
}

void TIMETRACKER::saveRunning()
{
    QVariantMap ran;
    QList<QByteArray> ids;
    for (int row = 0; row < rowCount(); ++row) {
        if (isRunning(row))
            ids.append(id(index(row, 0)));
    }
    // Goes by ids collected beforehand, because each stop may wait and a reload may replace the
    // rows meanwhile. If an id has lost its row, rowOf gives -1, which stop ignores.
    for (const QByteArray &docId : qAsConst(ids)) {
        ran.insert(QString::fromUtf8(docId), true);
        stop(rowOf(docId));
    }
    MSettings::instance()->setValue(runningKey, ran);
    MSettings::instance()->sync();
}

// Collects the ids that the rows of this kind link to, asks for them in one request and returns
// the answered values by id. The set asks once for a project or person shared by many timesheets.
// A failed request gives an empty map, which leaves names blank but does not stop the reload.
QVariantMap TIMETRACKER::readNames(const QByteArray &view, const QVariantList &rows, int kind)
{
    QSet<QString> ids;
    for (const QVariant &item : rows) {
        const QVariantMap row = item.toMap();
        if (row.value(QStringLiteral("key")).toList().value(1).toInt() != kind)
            continue;
        const QVariantMap value = row.value(QStringLiteral("value")).toMap();
        if (value.contains(QStringLiteral("id")))
            ids.insert(value.value(QStringLiteral("id")).toString());
    }
    // The ids go in the body: hundreds of them would overflow a URL.
    QVariantList keys;
    for (const QString &docId : qAsConst(ids))
        keys.append(docId);
    REQUEST request;
    const QVariantList answered = request.post(view, QVariantMap { { QStringLiteral("keys"), keys } })
                                      .value(QStringLiteral("rows"))
                                      .toList();
    QVariantMap names;
    for (const QVariant &item : answered) {
        const QVariantMap row = item.toMap();
        const QString docId = row.value(QStringLiteral("id")).toString();
        // If the view answers an id more than once, the first row counts.
        if (!names.contains(docId))
            names.insert(docId, row.value(QStringLiteral("value")));
    }
    return names;
}

void TIMETRACKER::reload()
{
    if (m_reloading) {
        m_reloadAgain = true;
        return;
    }
    m_reloading = true;
    do {
        // Cleared before the pass, so a request made while it waits is noticed afterwards. Several
        // such requests lead to one more pass, and their callers return at once, before the new
        // rows are there.
        m_reloadAgain = false;
        reloadOnce();
    } while (m_reloadAgain);
    m_reloading = false;
    emit sigReloaded();
}

QList<QStandardItem *> TIMETRACKER::makeRow(const QVariantMap &prepared) const
{
    QList<QStandardItem *> cells;
    // The items have no owner until the row is handed to a model. Begin and Active stay empty, so
    // a new row is a stopped clock.
    for (int column = 0; column < columnCount(); ++column)
        cells.append(new QStandardItem);
    cells[ColumnName]->setData(prepared.value(QStringLiteral("name")), Qt::DisplayRole);
    cells[ColumnName]->setData(prepared.value(QStringLiteral("id")).toByteArray(), Qt::UserRole);
    cells[ColumnDescription]->setData(prepared.value(QStringLiteral("description")), Qt::DisplayRole);
    cells[ColumnDuration]->setData(0, Qt::DisplayRole);
    const double total = prepared.value(QStringLiteral("duration2")).toDouble();
    // The total is kept twice: the display role changes as the clock runs, the UserRole stays the
    // stored hours that slotTimer adds to.
    cells[ColumnSum]->setData(total, Qt::DisplayRole);
    cells[ColumnSum]->setData(total, Qt::UserRole);
    cells[ColumnProject]->setData(prepared.value(QStringLiteral("project")).toString(), Qt::DisplayRole);
    cells[ColumnPerson]->setData(prepared.value(QStringLiteral("person")).toString(), Qt::DisplayRole);
    cells[ColumnColor]->setData(prepared.value(QStringLiteral("color")), Qt::DisplayRole);
    return cells;
}

void TIMETRACKER::setDurationHeadings()
{
    // The duration form may have changed since: the reload after the
    // preferences were saved gives the headings its unit.
    setHeaderData(ColumnDuration, Qt::Horizontal, durationHeading(tr("Duration")), Qt::EditRole);
    setHeaderData(ColumnSum, Qt::Horizontal, durationHeading(tr("Σ Duration")), Qt::EditRole);
}

void TIMETRACKER::reloadOnce()
{
    setDurationHeadings();
    // Comes before the read, so that the totals read below can include the intervals just stored.
    storePending();
    const QByteArray owner = MSettings::instance()->value(QStringLiteral("db/owner")).toByteArray();
    const bool showForeign
        = MSettings::instance()->value(QStringLiteral("general/timetracker-show-foreign"), true).toBool();

    REQUEST request;
    const QVariantMap answer = request.get("_design/lists/_view/timesheets-trackable");
    // A failed read changes nothing: the rows and their clocks stay.
    if (!answer.contains(QStringLiteral("rows")))
        return;
    const QVariantList viewRows = answer.value(QStringLiteral("rows")).toList();
    const QVariantMap projects = readNames("_design/lists/_view/projects-only", viewRows, 1);
    const QVariantMap persons = readNames("_design/lists/_view/persons-only", viewRows, 2);

    QList<QVariantMap> prepared;
    QVariantMap current;
    QByteArray currentId;
    QHash<QDate, int> offsets;
    for (const QVariant &item : viewRows) {
        const QVariantMap row = item.toMap();
        const QVariantMap value = row.value(QStringLiteral("value")).toMap();
        const QVariantList key = row.value(QStringLiteral("key")).toList();
        const QByteArray keyId = key.value(0).toByteArray();
        const int kind = key.value(1).toInt();
        // The rows must come grouped: a timesheet's row of kind 0 first, then its project links
        // (1) and person links (2) under the same id. A new row of kind 0 therefore completes the
        // timesheet before it, and the last one is added after the loop.
        if (kind == 0) {
            if (!current.isEmpty())
                prepared.append(current);
            current.clear();
            if (orvi::userCache
                && !orvi::userCache->hasZoneAccess(value.value(TimesheetFields::zone).toList())) {
                // Without a current id, the link rows of the refused timesheet are skipped too.
                currentId.clear();
                continue;
            }
            currentId = keyId;
            current = { { QStringLiteral("show"), showForeign }, { QStringLiteral("id"), keyId },
                { QStringLiteral("name"), value.value(TimesheetFields::name).toString() },
                { QStringLiteral("description"), value.value(TimesheetFields::description).toString() },
                { QStringLiteral("duration2"), hoursOf(value, &offsets) },
                { QStringLiteral("color"), value.value(TimesheetFields::color).toString() } };
        } else if (kind == 1 && !currentId.isEmpty() && keyId == currentId) {
            // A timesheet under the pseudo-root is under no project of the
            // user's.
            if (value.value(QStringLiteral("id")).toByteArray() == "root")
                continue;
            const QString name = projects.value(value.value(QStringLiteral("id")).toString())
                                     .toMap()
                                     .value(QStringLiteral("name"))
                                     .toString();
            // One name per line. trimmed removes the leading line break of the first name and the
            // trailing one that an unknown name would leave.
            current.insert(QStringLiteral("project"),
                (current.value(QStringLiteral("project")).toString() + QLatin1Char('\n') + name).trimmed());
        } else if (kind == 2 && !currentId.isEmpty() && keyId == currentId) {
            const QByteArray pid = value.value(QStringLiteral("id")).toByteArray();
            // One link to the owner is enough to show the timesheet: with foreign ones switched
            // off and two persons linked, it appears if either is the owner. Without an owner set,
            // only the setting decides.
            if (!owner.isEmpty() && pid == owner)
                current.insert(QStringLiteral("show"), true);
            const QVariantMap person = persons.value(QString::fromUtf8(pid)).toMap();
            const QString line = QStringLiteral("\n%1 %2, %3")
                                     .arg(person.value(PersonFields::firstname).toString(),
                                         person.value(PersonFields::surname).toString(),
                                         person.value(PersonFields::displayname).toString());
            current.insert(QStringLiteral("person"),
                (current.value(QStringLiteral("person")).toString() + line).trimmed());
        }
    }
    if (!current.isEmpty())
        prepared.append(current);

    QSet<QByteArray> shown;
    QList<QList<QStandardItem *>> rows;
    for (const QVariantMap &row : qAsConst(prepared)) {
        if (!row.value(QStringLiteral("show")).toBool())
            continue;
        shown.insert(row.value(QStringLiteral("id")).toByteArray());
        // Prepending reverses the order of the view.
        rows.prepend(makeRow(row));
    }

    // A clock whose timesheet left the list is stopped and stored before
    // its row goes. Each stop waits, so the rows are looked at afresh.
    for (;;) {
        int leaving = -1;
        for (int row = 0; row < rowCount() && leaving < 0; ++row) {
            if (isRunning(row) && !shown.contains(id(index(row, 0))))
                leaving = row;
        }
        if (leaving < 0)
            break;
        // Ends this clock and lets the search start over, since the wait may have changed the
        // rows. The loop ends because a stopped row no longer counts as running.
        stop(leaving);
    }

    // Running clocks go on untouched, with the Begin time they had.
    QHash<QByteArray, QDateTime> running;
    // Collected only after the last stop, as clocks may start or end during those waits. The times
    // are kept by id because the new rows have empty Begin cells and may stand in another order.
    for (int row = 0; row < rowCount(); ++row) {
        if (isRunning(row))
            running.insert(id(index(row, 0)), index(row, ColumnBegin).data(Qt::DisplayRole).toDateTime());
    }
    replaceRows(rows);
    // A clock begun at 09:00 and reloaded at 09:40 starts again with 09:00, so its 40 minutes stay
    // counted.
    for (auto it = running.constBegin(); it != running.constEnd(); ++it) {
        const int row = rowOf(it.key());
        if (row >= 0)
            start(row, it.value());
    }
    if (!m_restart.isEmpty()) {
        // Taken once, by the first reload whose read succeeds; a failed one returns earlier and
        // leaves the set for the next. These clocks begin now, because saveRunning already closed
        // their earlier intervals. A clock that is running keeps its own Begin.
        const QVariantMap restart = m_restart;
        m_restart.clear();
        for (int row = 0; row < rowCount(); ++row) {
            if (!isRunning(row) && restart.contains(QString::fromUtf8(id(index(row, 0)))))
                start(row, Clock::now());
        }
    }
    // Fills in the hours of the running clocks at once; otherwise they would show 0 until the next
    // tick.
    slotTimer();
}

void TIMETRACKER::writeTrackable(const QByteArray &docId, bool trackable)
{
    QVariantMap doc = IOORVI::load(docId);
    // The id may come from outside (a drop): only a timesheet the user's
    // zones grant is written.
    if (!doc.contains(TimesheetFields::id)
        || doc.value(TimesheetFields::doctype).toString() != QLatin1String("timesheet"))
        return;
    if (orvi::userCache && !orvi::userCache->hasZoneAccess(doc.value(TimesheetFields::zone).toList()))
        return;
    doc.insert(TimesheetFields::trackable, trackable);
    IOORVI::save(doc);
}

void TIMETRACKER::addId(const QByteArray &docId)
{
    // A timesheet already in the list needs no write. The list itself changes only with a reload,
    // which is left to the caller so that several ids share one.
    if (docId.isEmpty() || rowOf(docId) >= 0)
        return;
    writeTrackable(docId, true);
}

void TIMETRACKER::removeId(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    // The id is taken first, because the index may no longer fit once stop has waited. On a row
    // without a running clock, stop does nothing.
    const QByteArray docId = id(index);
    stop(rowOf(docId));
    writeTrackable(docId, false);
}

bool TIMETRACKER::dropMimeData(const QMimeData *data, Qt::DropAction action, int, int, const QModelIndex &)
{
    if (action == Qt::IgnoreAction || !data)
        return false;
    const QByteArray payload = data->data(mimeType());
    if (payload.isEmpty())
        return false;
    const QList<QByteArray> ids = readDragIds(payload);
    for (const QByteArray &docId : ids)
        addId(docId);
    // One reload for the whole drop. If one is already running, this only asks it for another
    // pass.
    reload();
    return true;
}
