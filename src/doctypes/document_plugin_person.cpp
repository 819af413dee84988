/*
 * Describes documents of the key "person", makes their windows, and derives a display name and
 * contact data from the document's map. The name fields are read through the constants of
 * PersonFields, the contact entries through the inherited joinedEntries().
 */
#include "doctypes/document_plugin_person.h"

#include "lists/documentlist_person.h"
#include "records/document_person.h"
#include "store/fields_person.h"

#include <QCoreApplication>

QByteArray DOCUMENT_PLUGIN_PERSON::doctype()
{
    return QByteArrayLiteral("person");
}

QString DOCUMENT_PLUGIN_PERSON::title()
{
    return QCoreApplication::translate("DOCUMENT_PLUGIN_PERSON", "Persons");
}

// A task saved under a person stays there; anything else climbs to a
// project.
bool DOCUMENT_PLUGIN_PERSON::keepsOnSave(const QByteArray &doctype)
{
    // Exact match: "task" gives true, while "note" or an empty key gives false.
    return doctype == "task";
}

DOCUMENT_PLUGIN::NewAction DOCUMENT_PLUGIN_PERSON::newAction()
{
    return { QCoreApplication::translate("DOCUMENT_PLUGIN_PERSON", "New person"),
        QCoreApplication::translate("DOCUMENT_PLUGIN_PERSON", "Add new person to database"), addIcon() };
}

// Nothing is trimmed: a missing first name leaves the blank in front.
QVariant DOCUMENT_PLUGIN_PERSON::name(const QVariantMap &doc)
{
    // Firstname "A" and surname "B" give "A B". With both missing the result is a single blank, so
    // a test for an empty string does not notice a nameless person.
    return QVariant(doc.value(PersonFields::firstname).toString() + QLatin1Char(' ')
        + doc.value(PersonFields::surname).toString());
}

QVariant DOCUMENT_PLUGIN_PERSON::emails(const QVariantMap &doc)
{
    return joinedEntries(doc, QStringLiteral("email"));
}

QVariant DOCUMENT_PLUGIN_PERSON::phones(const QVariantMap &doc)
{
    return joinedEntries(doc, QStringLiteral("phone"));
}

DOCUMENTLIST *DOCUMENT_PLUGIN_PERSON::createList(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_PERSON(parent, chooser);
}

DOCUMENT *DOCUMENT_PLUGIN_PERSON::createDocument(QWidget *parent)
{
    return new DOCUMENT_PERSON(parent);
}
