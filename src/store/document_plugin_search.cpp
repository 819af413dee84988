/*
 * Gives the type "search" its key and a title translated at each call.
 */
#include "store/document_plugin_search.h"

#include <QCoreApplication>

QByteArray DOCUMENT_PLUGIN_SEARCH::doctype() { return QByteArrayLiteral("search"); }

QString DOCUMENT_PLUGIN_SEARCH::title() { return QCoreApplication::translate("DOCUMENT_PLUGIN_SEARCH", "Search"); }
