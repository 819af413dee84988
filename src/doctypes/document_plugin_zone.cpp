/*
 * Describes documents of the key "zone" and makes a new list or editor window at each call,
 * handing the given parent to its constructor.
 */
#include "doctypes/document_plugin_zone.h"

#include "lists/documentlist_zone.h"
#include "records/document_zone.h"

#include <QCoreApplication>

QByteArray DOCUMENT_PLUGIN_ZONE::doctype()
{
    return QByteArrayLiteral("zone");
}

QString DOCUMENT_PLUGIN_ZONE::title()
{
    return QCoreApplication::translate("DOCUMENT_PLUGIN_ZONE", "Zones");
}

DOCUMENTLIST *DOCUMENT_PLUGIN_ZONE::createList(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_ZONE(parent, chooser);
}

DOCUMENT *DOCUMENT_PLUGIN_ZONE::createDocument(QWidget *parent)
{
    return new DOCUMENT_ZONE(parent);
}
