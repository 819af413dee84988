/*
 * Describes documents of the key "file" and makes their list and editor windows; it reads no field
 * of a document itself.
 */
#include "doctypes/document_plugin_file.h"

#include "lists/documentlist_file.h"
#include "records/document_file.h"

#include <QCoreApplication>

QByteArray DOCUMENT_PLUGIN_FILE::doctype()
{
    return QByteArrayLiteral("file");
}

QString DOCUMENT_PLUGIN_FILE::title()
{
    return QCoreApplication::translate("DOCUMENT_PLUGIN_FILE", "Files");
}

DOCUMENT_PLUGIN::NewAction DOCUMENT_PLUGIN_FILE::newAction()
{
    // DOCUMENT::newDocumentActions() turns this into a menu action and skips a plugin whose text
    // is empty, so the text must not be blank.
    return { QCoreApplication::translate("DOCUMENT_PLUGIN_FILE", "New file"),
        QCoreApplication::translate("DOCUMENT_PLUGIN_FILE", "Add new file to database"), addIcon() };
}

DOCUMENTLIST *DOCUMENT_PLUGIN_FILE::createList(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_FILE(parent, chooser);
}

DOCUMENT *DOCUMENT_PLUGIN_FILE::createDocument(QWidget *parent)
{
    return new DOCUMENT_FILE(parent);
}
