#include "store/document_plugin_zone.h"

#include "lists/documentlist_zone.h"

#include <QCoreApplication>

QByteArray DOCUMENT_PLUGIN_ZONE::doctype() { return QByteArrayLiteral("zone"); }

QString DOCUMENT_PLUGIN_ZONE::title() { return QCoreApplication::translate("DOCUMENT_PLUGIN_ZONE", "Zones"); }

DOCUMENTLIST *DOCUMENT_PLUGIN_ZONE::createList(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_ZONE(parent, chooser);
}
