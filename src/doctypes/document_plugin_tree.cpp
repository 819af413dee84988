/*
 * Gives the project tree a key, a title, a list window and one fixed icon.
 */
#include "doctypes/document_plugin_tree.h"

#include "lists/documentlist_tree.h"

#include <QCoreApplication>

DOCUMENTLIST *DOCUMENT_PLUGIN_TREE::createList(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_TREE(parent, chooser);
}

QByteArray DOCUMENT_PLUGIN_TREE::doctype()
{
    return QByteArrayLiteral("tree");
}

QString DOCUMENT_PLUGIN_TREE::title()
{
    // Same words as the project plugin's title, but translated under a separate context.
    return QCoreApplication::translate("DOCUMENT_PLUGIN_TREE", "Projects");
}

QIcon DOCUMENT_PLUGIN_TREE::icon(const QVariantMap &)
{
    return QIcon(QStringLiteral(":/projecttree.svg"));
}
