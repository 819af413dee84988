/*
 * Gives the type "timetracker" its key, which also names its default icons, and its translated
 * title.
 */
#include "store/document_plugin_timetracker.h"

#include <QCoreApplication>

QByteArray DOCUMENT_PLUGIN_TIMETRACKER::doctype() { return QByteArrayLiteral("timetracker"); }

QString DOCUMENT_PLUGIN_TIMETRACKER::title() { return QCoreApplication::translate("DOCUMENT_PLUGIN_TIMETRACKER", "Timetracker"); }
