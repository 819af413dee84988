/*
 * Describes documents of the key "event" and makes their list and editor windows. The methods
 * share no state, so they may be called in any order.
 */
#include "doctypes/document_plugin_event.h"

#include "lists/documentlist_event.h"
#include "records/document_event.h"

#include <QCoreApplication>

QByteArray DOCUMENT_PLUGIN_EVENT::doctype()
{
    return QByteArrayLiteral("event");
}

QString DOCUMENT_PLUGIN_EVENT::title()
{
    return QCoreApplication::translate("DOCUMENT_PLUGIN_EVENT", "Events");
}

DOCUMENT_PLUGIN::NewAction DOCUMENT_PLUGIN_EVENT::newAction()
{
    return { QCoreApplication::translate("DOCUMENT_PLUGIN_EVENT", "New event"),
        QCoreApplication::translate("DOCUMENT_PLUGIN_EVENT", "Add new event to database"), addIcon() };
}

QVariant DOCUMENT_PLUGIN_EVENT::date(const QVariantMap &doc)
{
    // A missing "datetime" gives an invalid QVariant; a key that is present but empty is passed on
    // as stored.
    return doc.contains(QStringLiteral("datetime")) ? doc.value(QStringLiteral("datetime")) : QVariant();
}

DOCUMENTLIST *DOCUMENT_PLUGIN_EVENT::createList(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_EVENT(parent, chooser);
}

// Makes a new window per call and keeps no pointer to it.
DOCUMENT *DOCUMENT_PLUGIN_EVENT::createDocument(QWidget *parent)
{
    return new DOCUMENT_EVENT(parent);
}
