/*
 * Describes documents of the key "note", makes their windows, and reads a note's date and icon
 * from its map. The newsletter plugin derives from this class, so a change here reaches it too,
 * except for the editor, the tree place and the new action.
 */
#include "doctypes/document_plugin_note.h"

#include "lists/documentlist_note.h"
#include "records/document_note.h"

#include <QCoreApplication>

QByteArray DOCUMENT_PLUGIN_NOTE::doctype()
{
    return QByteArrayLiteral("note");
}

QString DOCUMENT_PLUGIN_NOTE::title()
{
    return QCoreApplication::translate("DOCUMENT_PLUGIN_NOTE", "Notes");
}

DOCUMENT_PLUGIN::NewAction DOCUMENT_PLUGIN_NOTE::newAction()
{
    return { QCoreApplication::translate("DOCUMENT_PLUGIN_NOTE", "New note"),
        QCoreApplication::translate("DOCUMENT_PLUGIN_NOTE", "Add new note to database"), addIcon() };
}

QVariant DOCUMENT_PLUGIN_NOTE::date(const QVariantMap &doc)
{
    // Without the key the result is an invalid QVariant, not an empty date.
    return doc.contains(QStringLiteral("datetime")) ? doc.value(QStringLiteral("datetime")) : QVariant();
}

// The test is for the key: an empty "icon" names no resource and draws nothing.
QIcon DOCUMENT_PLUGIN_NOTE::icon(const QVariantMap &doc)
{
    if (doc.isEmpty() || !doc.contains(QStringLiteral("icon")))
        return QIcon(QStringLiteral(":/note.svg"));
    // The stored name becomes a resource path: "phone" gives ":/phone.svg".
    return QIcon(
        QStringLiteral(":/") + doc.value(QStringLiteral("icon")).toString() + QStringLiteral(".svg"));
}

DOCUMENTLIST *DOCUMENT_PLUGIN_NOTE::createList(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_NOTE(parent, chooser);
}

DOCUMENT *DOCUMENT_PLUGIN_NOTE::createDocument(QWidget *parent)
{
    return new DOCUMENT_NOTE(parent);
}
