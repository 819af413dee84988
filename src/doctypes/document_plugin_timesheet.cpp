/*
 * Describes documents of the key "timesheet", makes their windows, and reads a timesheet's end
 * date and price from its map. The time tracker has a plugin and a key of its own, "timetracker".
 */
#include "doctypes/document_plugin_timesheet.h"

#include "lists/documentlist_timesheet.h"
#include "records/document_timesheet.h"

#include <QCoreApplication>

QByteArray DOCUMENT_PLUGIN_TIMESHEET::doctype()
{
    return QByteArrayLiteral("timesheet");
}

QString DOCUMENT_PLUGIN_TIMESHEET::title()
{
    return QCoreApplication::translate("DOCUMENT_PLUGIN_TIMESHEET", "Timesheets");
}

DOCUMENT_PLUGIN::NewAction DOCUMENT_PLUGIN_TIMESHEET::newAction()
{
    return { QCoreApplication::translate("DOCUMENT_PLUGIN_TIMESHEET", "New timesheet"),
        QCoreApplication::translate("DOCUMENT_PLUGIN_TIMESHEET", "Add new timesheet to database"),
        addIcon() };
}

QVariant DOCUMENT_PLUGIN_TIMESHEET::date(const QVariantMap &doc)
{
    // A timesheet without "enddate" gives an invalid QVariant, even if it has other dates.
    return doc.contains(QStringLiteral("enddate")) ? doc.value(QStringLiteral("enddate")) : QVariant();
}

QVariant DOCUMENT_PLUGIN_TIMESHEET::price(const QVariantMap &doc)
{
    // A stored 0 is kept as 0 and so differs from a missing price.
    return doc.contains(QStringLiteral("price")) ? doc.value(QStringLiteral("price")) : QVariant();
}

DOCUMENTLIST *DOCUMENT_PLUGIN_TIMESHEET::createList(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_TIMESHEET(parent, chooser);
}

DOCUMENT *DOCUMENT_PLUGIN_TIMESHEET::createDocument(QWidget *parent)
{
    return new DOCUMENT_TIMESHEET(parent);
}
