/*
 * Defines the process-wide pointers, with helpers for zone access, loopback hosts and type
 * registration.
 */
#include "database/globals.h"

#include "database/message.h"
#include "database/usercache.h"

#include <QHostAddress>
#include <QMetaType>

namespace orvi {

UPDATE_NOTIFIER *updateNotifier = nullptr;
USER_CACHE *userCache = nullptr;
ZONES_CACHE *zonesCache = nullptr;

bool zoneGranted(const QVariantMap &doc)
{
    return !userCache || userCache->hasZoneAccess(doc.value(QStringLiteral("zone")).toList());
}

bool isLoopbackHost(const QString &hostname)
{
    if (hostname.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(hostname);
    return !address.isNull() && address.isLoopback();
}

void registerMetaTypes()
{
    MESSAGE::registerMetaType();
}

} // namespace orvi
