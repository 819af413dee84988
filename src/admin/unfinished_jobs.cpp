/*
 * Keeps a list of marks in the settings, one for each job that has started and not yet been ended.
 * A caller builds a Job with dumpImport(), personImport() or replication(), passes it to begin()
 * and keeps the returned key for end(). Marks still present later are read back by found(),
 * limited to the current working database, and title() and text() word the question about each.
 * The list is shared state: begin() and end() read it whole, change it and write it back.
 */
#include "admin/unfinished_jobs.h"

#include "admin/partner_url.h"
#include "database/msettings.h"
#include "database/request.h"

#include <QFileInfo>
#include <QUuid>
#include <QVariantList>

namespace {

// Holds a list of maps, one per mark; the entry is removed altogether when the last mark goes.
const QString jobsKey = QStringLiteral("unfinished/jobs");

// These words are stored in the settings and compared again by parseMark(), so changing one makes
// marks already stored under it unreadable.
QString kindName(UNFINISHED_JOBS::Kind kind)
{
    switch (kind) {
    case UNFINISHED_JOBS::Kind::DumpImport:
        return QStringLiteral("dump");
    case UNFINISHED_JOBS::Kind::PersonImport:
        return QStringLiteral("persons");
    case UNFINISHED_JOBS::Kind::Replication:
        return QStringLiteral("replication");
    }
    return QString();
}

QString directionName(UNFINISHED_JOBS::Direction direction)
{
    switch (direction) {
    case UNFINISHED_JOBS::Direction::ToPartner:
        return QStringLiteral("to-partner");
    case UNFINISHED_JOBS::Direction::FromPartner:
        return QStringLiteral("from-partner");
    case UNFINISHED_JOBS::Direction::Both:
        return QStringLiteral("both");
    }
    return QString();
}

// A mark as the settings hold it; false for one this version cannot read.
bool parseMark(const QVariantMap &mark, UNFINISHED_JOBS::Job *job)
{
    // On false, job may be partly filled and must not be used.
    const QString kind = mark.value(QStringLiteral("kind")).toString();
    if (kind == kindName(UNFINISHED_JOBS::Kind::DumpImport))
        job->kind = UNFINISHED_JOBS::Kind::DumpImport;
    else if (kind == kindName(UNFINISHED_JOBS::Kind::PersonImport))
        job->kind = UNFINISHED_JOBS::Kind::PersonImport;
    else if (kind == kindName(UNFINISHED_JOBS::Kind::Replication))
        job->kind = UNFINISHED_JOBS::Kind::Replication;
    else
        return false;
    // Only the two one-way names are compared; anything else, such as "both" or the missing
    // direction of an import, leaves Both.
    const QString direction = mark.value(QStringLiteral("direction")).toString();
    job->direction = UNFINISHED_JOBS::Direction::Both;
    for (const UNFINISHED_JOBS::Direction d :
        { UNFINISHED_JOBS::Direction::ToPartner, UNFINISHED_JOBS::Direction::FromPartner }) {
        if (direction == directionName(d))
            job->direction = d;
    }
    job->file = mark.value(QStringLiteral("file")).toString();
    job->project = mark.value(QStringLiteral("project")).toString().toUtf8();
    job->projectName = mark.value(QStringLiteral("projectname")).toString();
    job->partner = mark.value(QStringLiteral("partner")).toMap();
    job->database = mark.value(QStringLiteral("database")).toString();
    job->key = mark.value(QStringLiteral("key")).toString();
    // Without a key a mark could never be taken away, since end() ignores an empty one, so it is
    // not accepted as a job.
    return !job->key.isEmpty();
}

QVariantList storedMarks()
{
    return MSettings::instance()->value(jobsKey).toList();
}

void storeMarks(const QVariantList &marks)
{
    // Replaces the whole stored list, so callers pass every mark that is to remain.
    MSettings *settings = MSettings::instance();
    if (marks.isEmpty())
        settings->remove(jobsKey);
    else
        settings->setValue(jobsKey, marks);
    // At once: a process that would write it later may be killed first.
    settings->sync();
}

UNFINISHED_JOBS::Job importJob(
    UNFINISHED_JOBS::Kind kind, const QString &file, const QByteArray &project, const QString &projectName)
{
    UNFINISHED_JOBS::Job job;
    job.kind = kind;
    // The next start may have another working directory, where a relative path would lead to a
    // different file or none.
    job.file = QFileInfo(file).absoluteFilePath();
    job.project = project;
    job.projectName = projectName;
    return job;
}

} // namespace

UNFINISHED_JOBS::Job UNFINISHED_JOBS::dumpImport(
    const QString &file, const QByteArray &project, const QString &projectName)
{
    return importJob(Kind::DumpImport, file, project, projectName);
}

UNFINISHED_JOBS::Job UNFINISHED_JOBS::personImport(
    const QString &file, const QByteArray &project, const QString &projectName)
{
    return importJob(Kind::PersonImport, file, project, projectName);
}

UNFINISHED_JOBS::Job UNFINISHED_JOBS::replication(const QVariantMap &partnerEntry, Direction direction)
{
    Job job;
    job.kind = Kind::Replication;
    job.direction = direction;
    // Copied field by field, not as a whole, because the entry may hold a login. A field added
    // here ends up in the settings.
    for (const QString &field : { QStringLiteral("hostname"), QStringLiteral("port"),
             QStringLiteral("database"), QStringLiteral("ssl") })
        job.partner.insert(field, partnerEntry.value(field));
    return job;
}

QString UNFINISHED_JOBS::workingDatabase()
{
    // A freshly made request carries the connection of the working database. The resulting text is
    // stored in each mark and compared literally by found(), so a change of its format would hide
    // the marks stored before.
    const REQUEST request;
    return QStringLiteral("%1://%2:%3/%4")
        .arg(request.scheme, request.hostname)
        .arg(request.port)
        .arg(request.dbname);
}

QString UNFINISHED_JOBS::begin(Job job)
{
    // Key and database are set here whatever the caller's job held. The random key keeps two runs
    // of the same import apart, so ending one leaves the other's mark in place.
    job.key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    job.database = workingDatabase();
    QVariantMap mark { { QStringLiteral("key"), job.key }, { QStringLiteral("kind"), kindName(job.kind) },
        { QStringLiteral("database"), job.database } };
    // Only the fields that belong to the kind are written; parseMark() reads the absent ones back
    // as empty.
    if (job.kind == Kind::Replication) {
        mark.insert(QStringLiteral("partner"), job.partner);
        mark.insert(QStringLiteral("direction"), directionName(job.direction));
    } else {
        mark.insert(QStringLiteral("file"), job.file);
        mark.insert(QStringLiteral("project"), QString::fromUtf8(job.project));
        mark.insert(QStringLiteral("projectname"), job.projectName);
    }
    // Appending at the end is what gives found() its oldest-first order.
    QVariantList marks = storedMarks();
    marks.append(mark);
    storeMarks(marks);
    return job.key;
}

void UNFINISHED_JOBS::end(const QString &key)
{
    if (key.isEmpty())
        return;
    QVariantList marks = storedMarks();
    const int before = marks.size();
    // Runs from the back, so that removing an entry does not shift those still to be looked at.
    for (int i = marks.size() - 1; i >= 0; --i) {
        if (marks.at(i).toMap().value(QStringLiteral("key")).toString() == key)
            marks.removeAt(i);
    }
    // An unknown key, such as one already ended, causes no write to the settings.
    if (marks.size() != before)
        storeMarks(marks);
}

QList<UNFINISHED_JOBS::Job> UNFINISHED_JOBS::found()
{
    QList<Job> jobs;
    const QString database = workingDatabase();
    for (const QVariant &item : storedMarks()) {
        Job job;
        // Marks that can't be read or that belong to another database are left out here but stay
        // stored, so they turn up again once that database is the working one.
        if (parseMark(item.toMap(), &job) && job.database == database)
            jobs.append(job);
    }
    return jobs;
}

QString UNFINISHED_JOBS::title(const Job &job)
{
    return job.kind == Kind::Replication ? tr("Replication incomplete") : tr("Import incomplete");
}

QString UNFINISHED_JOBS::text(const Job &job)
{
    // The project's id stands in when no name was stored.
    const QString project = job.projectName.isEmpty() ? QString::fromUtf8(job.project) : job.projectName;
    // Both imports return from inside the switch; only a replication goes on to the text below.
    switch (job.kind) {
    case Kind::DumpImport:
        return tr(
            "The import of the database dump\n\n%1\n\nunder the project \"%2\" did not finish: the program "
            "ended before it was done, so the project may not hold all of the dump's documents.\n\nImport "
            "it again? What was written stays; the import writes only what is missing.")
            .arg(job.file, project);
    case Kind::PersonImport:
        return tr(
            "The import of the persons of\n\n%1\n\nunder the project \"%2\" did not finish: the program "
            "ended before it was done, so the project may not hold all of the file's persons.\n\nImport "
            "it again? What was written stays; the import writes only what is missing.")
            .arg(job.file, project);
    case Kind::Replication:
        break;
    }
    // Worded from the four address fields that replication() kept.
    const QString partner = PARTNER_URL::entryText(job.partner);
    QString direction;
    // Each direction is a whole translatable phrase, so a translation can place the partner where
    // its grammar needs it.
    switch (job.direction) {
    case Direction::ToPartner:
        direction = tr("from the local database to %1").arg(partner);
        break;
    case Direction::FromPartner:
        direction = tr("from %1 to the local database").arg(partner);
        break;
    case Direction::Both:
        direction = tr("between the local database and %1, both ways").arg(partner);
        break;
    }
    return tr("The replication %1 did not finish: the program ended before it was done, so the databases may "
              "not hold all of each other's documents yet.\n\nRun it again? What was copied stays; the "
              "replication goes on from there.")
        .arg(direction);
}
