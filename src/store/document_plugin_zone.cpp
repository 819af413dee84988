/*
 * Answers for the key "zone" with a title translated at each call and a new DOCUMENT_ZONE, built
 * with the caller's parent, as editor.
 */
#include "store/document_plugin_zone.h"

#include "records/document_zone.h"

#include <QCoreApplication>

QByteArray DOCUMENT_PLUGIN_ZONE::doctype() { return QByteArrayLiteral("zone"); }

QString DOCUMENT_PLUGIN_ZONE::title() { return QCoreApplication::translate("DOCUMENT_PLUGIN_ZONE", "Zones"); }

DOCUMENT *DOCUMENT_PLUGIN_ZONE::createDocument(QWidget *parent) { return new DOCUMENT_ZONE(parent); }
