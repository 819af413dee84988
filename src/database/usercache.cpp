/*
 * Keeps the current user and its zones, and decides whether a list of zones lets that user in. A
 * reload reads the person and its user documents from the server into local values and then puts
 * them in place under m_lock. The zone queries take the same lock, so they see the old set or the
 * new one, not a mix.
 */
#include "database/usercache.h"

#include "database/globals.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/visibleread.h"
#include "database/zonescache.h"

#include <QMutexLocker>

USER_CACHE::USER_CACHE(QObject *parent) : QObject(parent) { }

void USER_CACHE::reload()
{
    // With no saved document there is no write to wait for, so the view is read once.
    reloadAfter(QVariantMap());
}

void USER_CACHE::reloadAfter(const QVariantMap &saved)
{
    const QByteArray newOwner = MSettings::instance()->value(QStringLiteral("db/owner")).toByteArray();

    REQUEST request;
    const QVariantMap person = request.get(newOwner);
    const QString newFirstname = person.value(QStringLiteral("firstname")).toString();
    const QString newSurname = person.value(QStringLiteral("surname")).toString();
    const QString newDisplayname = person.value(QStringLiteral("displayname")).toString();

    QueryItems query;
    query.append(qMakePair(QStringLiteral("keys"),
        QString::fromUtf8(REQUEST::json(QVariantList() << QString::fromUtf8(newOwner)))));
    WrittenRevisions written;
    const QByteArray savedId = saved.value(QStringLiteral("_id")).toByteArray();
    if (saved.value(QStringLiteral("doctype")).toString() == QLatin1String("user") && !savedId.isEmpty()) {
        // A document that names the owner must show up with its saved revision; one that names
        // somebody else must have no row left under the owner, whatever its revision.
        if (saved.value(QStringLiteral("person")).toByteArray() == newOwner)
            written.append({ savedId, saved.value(QStringLiteral("_rev")).toByteArray(), false });
        else
            written.append({ savedId, QByteArray(), true });
    }
    const QVariantMap answer = VISIBLE_READ::get(
        request, QByteArrayLiteral("_design/lists/_view/users-by-person"), query, written);

    // A person with several logins holds the zones of all its user documents.
    QSet<QByteArray> ids;
    // An answer without rows leaves ids empty, so after a failed read the user holds no zones
    // until the next reload.
    const QVariantList rows = answer.value(QStringLiteral("rows")).toList();
    for (const QVariant &row : rows) {
        const QVariant zone
            = row.toMap().value(QStringLiteral("value")).toMap().value(QStringLiteral("zone"));
        if (zone.userType() != QMetaType::QVariantList && zone.userType() != QMetaType::QStringList)
            continue;
        for (const QVariant &z : zone.toList())
            ids.insert(z.toByteArray());
    }

    // Taken only after the reads, so that a reader thread does not wait for the server.
    QMutexLocker locker(&m_lock);
    owner = newOwner;
    firstname = newFirstname;
    surname = newSurname;
    displayname = newDisplayname;
    m_zoneIds = ids;
}

bool USER_CACHE::hasZoneAccess(const QVariantList &zones) const
{
    // Comes before the test of the zones cache: what has no zone is open even while the zones are
    // unknown.
    if (zones.isEmpty())
        return true;
    // Zones not known (never read, or the last read failed): refuse what is
    // zoned rather than grant it.
    if (!orvi::zonesCache || !orvi::zonesCache->isLoaded())
        return false;
    // Loaded but empty means that no zones are defined, so a zone still named restricts nobody.
    if (orvi::zonesCache->isEmpty())
        return true;
    QMutexLocker locker(&m_lock);
    // One shared zone is enough: something in zones A and B is open to a user who holds only B.
    for (const QVariant &zone : zones) {
        if (m_zoneIds.contains(zone.toByteArray()))
            return true;
    }
    return false;
}

QVariantList USER_CACHE::zones() const
{
    QMutexLocker locker(&m_lock);
    QVariantList list;
    for (const QByteArray &id : m_zoneIds)
        list.append(QVariant(id));
    return list;
}

QSet<QByteArray> USER_CACHE::zoneIds() const
{
    QMutexLocker locker(&m_lock);
    return m_zoneIds;
}
