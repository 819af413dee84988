/*
 * Holds the zones in a hash that is swapped whole under a mutex. A reload reads the view and
 * builds the new hash without the lock, so readers keep the old zones meanwhile.
 */
#include "database/zonescache.h"

#include "database/request.h"

#include <QMutexLocker>

namespace {

quint64 nextGeneration()
{
    // One counter for all caches of the process; the first value given is 1.
    static std::atomic<quint64> last(0);
    return ++last;
}

} // namespace

ZONES_CACHE::ZONES_CACHE(QObject *parent) : QObject(parent), m_generation(nextGeneration()) { }

void ZONES_CACHE::reload()
{
    reloadAfter(WrittenRevisions());
}

void ZONES_CACHE::reloadAfter(const WrittenRevisions &written)
{
    REQUEST request;
    const QVariantMap answer = VISIBLE_READ::get(
        request, QByteArrayLiteral("_design/lists/_view/zones-only"), QueryItems(), written);
    // An answer without rows leaves the cache empty and not loaded; the earlier zones are not
    // kept.
    const bool loaded = answer.contains(QStringLiteral("rows"));
    QHash<QByteArray, QVariant> zones;
    const QVariantList rows = answer.value(QStringLiteral("rows")).toList();
    for (const QVariant &row : rows) {
        const QVariantMap map = row.toMap();
        zones.insert(map.value(QStringLiteral("key")).toByteArray(), map.value(QStringLiteral("value")));
    }
    for (const WrittenRevision &write : written) {
        // Only a removal without a revision means the whole zone.
        if (write.gone && write.rev.isEmpty())
            zones.remove(write.id);
    }
    QMutexLocker locker(&m_lock);
    m_byId = zones;
    m_loaded = loaded;
    m_generation = nextGeneration();
}

QVariant ZONES_CACHE::zone(const QByteArray &id) const
{
    QMutexLocker locker(&m_lock);
    return m_byId.value(id);
}

QHash<QByteArray, QVariant> ZONES_CACHE::byId() const
{
    QMutexLocker locker(&m_lock);
    return m_byId;
}

bool ZONES_CACHE::isEmpty() const
{
    QMutexLocker locker(&m_lock);
    return m_byId.isEmpty();
}

bool ZONES_CACHE::isLoaded() const
{
    QMutexLocker locker(&m_lock);
    return m_loaded;
}

quint64 ZONES_CACHE::generation() const
{
    // Read this before the zones: a reload in between then causes one needless rebuild, not old
    // zones filed under the new value.
    return m_generation;
}
