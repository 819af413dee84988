/*
 * Describes documents of the key "user" and makes their list and editor windows; unlike most types
 * here, it overrides neither newAction() nor projectTreePlace().
 */
#include "doctypes/document_plugin_user.h"

#include "lists/documentlist_user.h"
#include "records/document_user.h"

#include <QCoreApplication>

QByteArray DOCUMENT_PLUGIN_USER::doctype()
{
    return QByteArrayLiteral("user");
}

QString DOCUMENT_PLUGIN_USER::title()
{
    return QCoreApplication::translate("DOCUMENT_PLUGIN_USER", "Users");
}

DOCUMENTLIST *DOCUMENT_PLUGIN_USER::createList(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_USER(parent, chooser);
}

DOCUMENT *DOCUMENT_PLUGIN_USER::createDocument(QWidget *parent)
{
    return new DOCUMENT_USER(parent);
}
