/*
 * Gives the time tracker a key, a title and a list window; its key differs from "timesheet", so
 * the two plugins can be told apart.
 */
#include "doctypes/document_plugin_timetracker.h"

#include "timetracking/documentlist_timetracker.h"

#include <QCoreApplication>

QByteArray DOCUMENT_PLUGIN_TIMETRACKER::doctype()
{
    return QByteArrayLiteral("timetracker");
}

QString DOCUMENT_PLUGIN_TIMETRACKER::title()
{
    return QCoreApplication::translate("DOCUMENT_PLUGIN_TIMETRACKER", "Timetracker");
}

DOCUMENTLIST *DOCUMENT_PLUGIN_TIMETRACKER::createList(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_TIMETRACKER(parent, chooser);
}
