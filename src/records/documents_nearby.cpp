#include "records/documents_nearby.h"

#include "database/globals.h"
#include "database/request.h"
#include "database/usercache.h"
#include "records/logging.h"

#include <QLoggingCategory>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kEarthRadius = 6378.0;
} // namespace

QList<QByteArray> documentsNearby(double latitude, double longitude, double radius)
{
    const double phi0 = latitude * kPi / 180.0;
    const double lambda0 = longitude * kPi / 180.0;

    REQUEST request;
    const QVariantMap answer = request.get(QByteArrayLiteral("_design/lists/_view/all-positions"));
    const QVariantList rows = answer.value(QStringLiteral("rows")).toList();

    QList<QByteArray> ids;
    for (const QVariant &item : rows) {
        const QVariantMap row = item.toMap();
        const QVariantMap value = row.value(QStringLiteral("value")).toMap();
        const QVariantList zones = value.value(QStringLiteral("zone")).toList();
        // Without a user cache nobody is known to hold a zone: only what
        // has no zones is shown.
        const bool visible = orvi::userCache ? orvi::userCache->hasZoneAccess(zones) : zones.isEmpty();
        if (!visible)
            continue;
        const double phi = value.value(QStringLiteral("latitude")).toDouble() * kPi / 180.0;
        const double lambda = value.value(QStringLiteral("longitude")).toDouble() * kPi / 180.0;
        double x
            = std::cos(lambda0 - lambda) * std::cos(phi0) * std::cos(phi) + std::sin(phi) * std::sin(phi0);
        // Rounding can push the cosine of a point at the centre past 1, and
        // acos() of that is no number.
        x = std::clamp(x, -1.0, 1.0);
        const double theta = std::acos(x);
        const double d = kEarthRadius * std::sqrt(2.0 - 2.0 * std::cos(theta));
        const QByteArray id = row.value(QStringLiteral("key")).toString().toUtf8();
        qCDebug(lcRecords) << id << d;
        if (d <= radius)
            ids.append(id);
    }
    return ids;
}
