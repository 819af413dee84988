/*
 * Prepares a small known database for dashboard tests and records what a DASHBOARD_reader emits,
 * so that both ends of a read can be compared. create() comes first, as it sets up the user, zones
 * and caches; task(), event() and repeating() then add dated documents through put(). A ReaderLog
 * connects in its constructor, so it has to exist before the reader emits anything, and it fills
 * only while the event loop of its own thread runs.
 */
#include "dashboardfixture.h"

#include "dashboard/dashboard_reader.h"
#include "database/globals.h"
#include "database/msettings.h"
#include "database/usercache.h"
#include "database/zonescache.h"

#include <QCoreApplication>
#include <QVBoxLayout>

void DashboardDb::create(const QString &prefix)
{
    StoreDb::create(prefix);
    put("me", "person",
        { { QStringLiteral("firstname"), QStringLiteral("Jana") },
            { QStringLiteral("surname"), QStringLiteral("Nová") },
            { QStringLiteral("displayname"), QStringLiteral("jana") } });
    put("z1", "zone", { { QStringLiteral("name"), QStringLiteral("Office") } });
    put("z2", "zone", { { QStringLiteral("name"), QStringLiteral("Board") } });
    put("u1", "user",
        { { QStringLiteral("person"), QStringLiteral("me") },
            { QStringLiteral("login"), QStringLiteral("jana") },
            { QStringLiteral("zone"), QVariantList { QStringLiteral("z1") } } });
    MSettings::instance()->setValue(QStringLiteral("db/owner"), QStringLiteral("me"));
    if (!orvi::zonesCache)
        orvi::zonesCache = new ZONES_CACHE(QCoreApplication::instance());
    if (!orvi::userCache)
        orvi::userCache = new USER_CACHE(QCoreApplication::instance());
    // A cache made for an earlier test still holds that test's content, so both are reloaded once
    // the new documents and owner are in place.
    orvi::zonesCache->reload();
    orvi::userCache->reload();
}

void DashboardDb::task(
    const QByteArray &id, const QString &name, const QString &enddate, const QVariantMap &more)
{
    QVariantMap fields = more;
    fields.insert(QStringLiteral("name"), name);
    // A null enddate leaves the field as more has it, or absent; an empty but non-null string is
    // still written.
    if (!enddate.isNull())
        fields.insert(QStringLiteral("enddate"), enddate);
    if (!fields.contains(QStringLiteral("status")))
        fields.insert(QStringLiteral("status"), QStringLiteral("inprogress"));
    put(id, "task", fields);
}

void DashboardDb::event(
    const QByteArray &id, const QString &name, const QString &datetime, const QVariantMap &more)
{
    QVariantMap fields = more;
    fields.insert(QStringLiteral("name"), name);
    if (!datetime.isNull())
        fields.insert(QStringLiteral("datetime"), datetime);
    put(id, "event", fields);
}

void DashboardDb::repeating(const QByteArray &id, const QString &name, const QString &datetime,
    const QVariantMap &rule, const QVariantMap &more)
{
    QVariantMap fields = more;
    fields.insert(QStringLiteral("repeating"), rule);
    // event() adds name and datetime on top and does the writing, so those two win over the same
    // keys in more.
    event(id, name, datetime, fields);
}

ReaderLog::ReaderLog(DASHBOARD_reader *reader)
{
    // Queued, so the lambda runs in this object's thread whichever thread emits, and the lists
    // need no lock. Signals emitted from one thread arrive in the order sent, which keeps lines
    // and headings in step in sequence.
    connect(
        reader, &DASHBOARD_reader::createLine, this,
        [this](QVBoxLayout *layout, const QString &icon, const QByteArray &id, const QDateTime &time,
            const QString &name, const QString &desc, const QString &color) {
            lines.append(DashLine { layout, icon, id, time, name, desc, color });
            sequence.append(QString::fromUtf8(id));
        },
        Qt::QueuedConnection);
    connect(
        reader, &DASHBOARD_reader::addLabel, this,
        [this](QVBoxLayout *, const QString &text) { sequence.append(text); }, Qt::QueuedConnection);
    connect(
        reader, &DASHBOARD_reader::setVisibleScrollAreaNotes, this,
        [this](bool visible) { notesVisible.append(visible); }, Qt::QueuedConnection);
    connect(
        reader, &DASHBOARD_reader::readFinished, this, [this] { ++finished; }, Qt::QueuedConnection);
}

QList<QByteArray> ReaderLog::ids(QVBoxLayout *layout) const
{
    QList<QByteArray> result;
    for (const DashLine &line : lines) {
        if (line.layout == layout)
            result.append(line.id);
    }
    return result;
}

const DashLine *ReaderLog::line(QVBoxLayout *layout, const QByteArray &id) const
{
    for (const DashLine &line : lines) {
        // The result points into lines, so it is good only until the next append or clear(). With
        // a repeated id the first line wins.
        if (line.layout == layout && line.id == id)
            return &line;
    }
    return nullptr;
}

void ReaderLog::clear()
{
    // Signals already queued are not dropped here; they still arrive afterwards and count as new.
    lines.clear();
    sequence.clear();
    notesVisible.clear();
    finished = 0;
}
