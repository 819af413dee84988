/*
 * Describes documents of the key "report" and makes their list and window. It reads nothing from a
 * document's map, so status, date and price are left to the base class.
 */
#include "doctypes/document_plugin_report.h"

#include "lists/documentlist_report.h"
#include "reports/document_report.h"

#include <QCoreApplication>

QByteArray DOCUMENT_PLUGIN_REPORT::doctype()
{
    return QByteArrayLiteral("report");
}

QString DOCUMENT_PLUGIN_REPORT::title()
{
    return QCoreApplication::translate("DOCUMENT_PLUGIN_REPORT", "Reports");
}

DOCUMENT_PLUGIN::NewAction DOCUMENT_PLUGIN_REPORT::newAction()
{
    // The icon comes from the inherited addIcon(), as in the other plugins with a new action.
    return { QCoreApplication::translate("DOCUMENT_PLUGIN_REPORT", "New report"),
        QCoreApplication::translate("DOCUMENT_PLUGIN_REPORT", "Add new report to database"), addIcon() };
}

DOCUMENTLIST *DOCUMENT_PLUGIN_REPORT::createList(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_REPORT(parent, chooser);
}

DOCUMENT *DOCUMENT_PLUGIN_REPORT::createDocument(QWidget *parent)
{
    return new DOCUMENT_REPORT(parent);
}
