/*
 * Gives the search a key, a title and a list window; it offers no new action and no editor of its
 * own.
 */
#include "doctypes/document_plugin_search.h"

#include "lists/documentlist_search.h"

#include <QCoreApplication>

DOCUMENTLIST *DOCUMENT_PLUGIN_SEARCH::createList(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_SEARCH(parent, chooser);
}

QByteArray DOCUMENT_PLUGIN_SEARCH::doctype()
{
    return QByteArrayLiteral("search");
}

QString DOCUMENT_PLUGIN_SEARCH::title()
{
    return QCoreApplication::translate("DOCUMENT_PLUGIN_SEARCH", "Search");
}
