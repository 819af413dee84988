#ifndef ORVI_WIDGETS_ZONEICON_H
#define ORVI_WIDGETS_ZONEICON_H

#include <QByteArray>
#include <QIcon>
#include <QString>

// The zone symbol (":/zone.svg", a padlock on a disc) in a zone's colour.
// The colour usually comes from a shared document, so only a name that
// QColor accepts is used; anything else draws as a zone without colour.
// The pictures are kept by colour: lists ask for them once per cell.

// Adds the 16 x 16 picture in that colour to icon (normal mode, off state).
void paintZoneIcon(QIcon &icon, const QString &color);

QIcon zoneIconForColor(const QString &color);

// The icon in the colour that the process-wide zone cache holds for id
// (no colour when the cache is missing or does not know the zone).
QIcon zoneIcon(const QByteArray &id);

#endif
