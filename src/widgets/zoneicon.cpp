#include "widgets/zoneicon.h"

#include "database/globals.h"
#include "database/zonescache.h"

#include <QColor>
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QPixmap>
#include <QPixmapCache>
#include <QVariantMap>

namespace {

const QString kResource = QStringLiteral(":/zone.svg");

// The colour as "#rrggbb", or empty. The text goes into SVG source, so it
// never goes in as written: a name like `red"/><image href=...` must not
// reach the parser.
QString checkedColor(const QString &color)
{
    if (color.isEmpty() || !QColor::isValidColor(color))
        return QString();
    return QColor(color).name();
}

QString symbolColor(const QString &checked)
{
    const QColor c = checked.isEmpty() ? QColor(0, 0, 0) : QColor(checked);
    return 11 * c.red() + 16 * c.green() + 5 * c.blue() > 4127 ? QStringLiteral("#000000")
                                                               : QStringLiteral("#ffffff");
}

// The icons handed out: by the colour text as the zone holds it, and by
// zone id for the zones as the zone cache held them at `generation`. Lists
// ask for the same few zones in every cell, so a call after the first is
// one look-up. Bounded, emptied when the application ends (icons must not
// outlive it), and used from the GUI thread only.
const int kIconCacheLimit = 256;

struct IconCaches
{
    QHash<QString, QIcon> byColor;
    quint64 generation = 0;
    QHash<QByteArray, QIcon> byId;
};

IconCaches &iconCaches()
{
    static IconCaches caches;
    static bool routineAdded = false;
    if (!routineAdded) {
        routineAdded = true;
        qAddPostRoutine([] {
            iconCaches().byColor.clear();
            iconCaches().byId.clear();
        });
    }
    return caches;
}

} // namespace

void paintZoneIcon(QIcon &icon, const QString &color)
{
    const QString checked = checkedColor(color);
    // QPixmapCache rather than a static container: it is bounded and is
    // emptied while the application still exists.
    const QString key = QStringLiteral("orvi/zoneicon/") + checked;
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) {
        icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
        return;
    }

    QFile file(kResource);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        icon.addFile(kResource, QSize(), QIcon::Normal, QIcon::Off);
        return;
    }
    QString svg = QString::fromUtf8(file.readAll());
    // White first: the zone's colour may itself be "#ffffff".
    svg.replace(QLatin1String("#ffffff"), symbolColor(checked));
    svg.replace(QLatin1String("#c80000"), checked);
    svg.replace(QLatin1String("#ff9191"), checked);
    if (pixmap.loadFromData(svg.toUtf8()))
        QPixmapCache::insert(key, pixmap);
    icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
}

QIcon zoneIconForColor(const QString &color)
{
    QHash<QString, QIcon> &cache = iconCaches().byColor;
    const auto found = cache.constFind(color);
    if (found != cache.constEnd())
        return *found;
    QIcon icon;
    paintZoneIcon(icon, color);
    if (cache.size() >= kIconCacheLimit)
        cache.clear();
    cache.insert(color, icon);
    return icon;
}

QIcon zoneIcon(const QByteArray &id)
{
    IconCaches &caches = iconCaches();
    const quint64 generation = orvi::zonesCache ? orvi::zonesCache->generation() : 0;
    if (generation != caches.generation) {
        caches.byId.clear();
        caches.generation = generation;
    }
    const auto found = caches.byId.constFind(id);
    if (found != caches.byId.constEnd())
        return *found;

    const QString color = orvi::zonesCache
        ? orvi::zonesCache->zone(id).toMap().value(QStringLiteral("color")).toString()
        : QString();
    const QIcon icon = zoneIconForColor(color);
    if (caches.byId.size() >= kIconCacheLimit)
        caches.byId.clear();
    caches.byId.insert(id, icon);
    return icon;
}
