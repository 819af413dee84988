/*
 * Makes the list and the editor for custom columns, each a new object handed the caller's parent.
 */
#include "doctypes/document_plugin_column.h"

#include "lists/documentlist_column.h"
#include "records/document_column.h"

#include <QCoreApplication>

QByteArray DOCUMENT_PLUGIN_COLUMN::doctype()
{
    return QByteArrayLiteral("column");
}

QString DOCUMENT_PLUGIN_COLUMN::title()
{
    // Translations are looked up by this context and text; changing either loses them.
    return QCoreApplication::translate("DOCUMENT_PLUGIN_COLUMN", "Custom columns");
}

DOCUMENTLIST *DOCUMENT_PLUGIN_COLUMN::createList(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_COLUMN(parent, chooser);
}

DOCUMENT *DOCUMENT_PLUGIN_COLUMN::createDocument(QWidget *parent)
{
    return new DOCUMENT_COLUMN(parent);
}
