/*
 * Gives conflicts a key, a translated title and a list window; with no createDocument() here, the
 * base class answers for the editor.
 */
#include "doctypes/document_plugin_conflict.h"

#include "admin/documentlist_conflict.h"

#include <QCoreApplication>

QByteArray DOCUMENT_PLUGIN_CONFLICT::doctype()
{
    return QByteArrayLiteral("conflict");
}

QString DOCUMENT_PLUGIN_CONFLICT::title()
{
    return QCoreApplication::translate("DOCUMENT_PLUGIN_CONFLICT", "Conflicts");
}

DOCUMENTLIST *DOCUMENT_PLUGIN_CONFLICT::createList(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_CONFLICT(parent, chooser);
}
