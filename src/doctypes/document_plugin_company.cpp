/*
 * Answers the program's questions about documents of the key "company": its texts, its icon, its
 * contact data, and the list and editor windows. Nothing is kept between calls; an answer comes
 * from constants, from the map passed in, or from a newly made widget.
 */
#include "doctypes/document_plugin_company.h"

#include "lists/documentlist_company.h"
#include "records/document_company.h"

#include <QCoreApplication>

QByteArray DOCUMENT_PLUGIN_COMPANY::doctype()
{
    return QByteArrayLiteral("company");
}

QString DOCUMENT_PLUGIN_COMPANY::title()
{
    return QCoreApplication::translate("DOCUMENT_PLUGIN_COMPANY", "Companies");
}

// A person saved under a company stays there; anything else climbs to a
// project.
bool DOCUMENT_PLUGIN_COMPANY::keepsOnSave(const QByteArray &doctype)
{
    // The match is exact and case-sensitive: "person" gives true, while "Person", "task" and an
    // empty key give false.
    return doctype == "person";
}

DOCUMENT_PLUGIN::NewAction DOCUMENT_PLUGIN_COMPANY::newAction()
{
    // The order is text, tool tip, icon; text and tool tip are both strings, so swapping them
    // would still compile.
    return { QCoreApplication::translate("DOCUMENT_PLUGIN_COMPANY", "New company"),
        QCoreApplication::translate("DOCUMENT_PLUGIN_COMPANY", "Add new company to database"), addIcon() };
}

QVariant DOCUMENT_PLUGIN_COMPANY::emails(const QVariantMap &doc)
{
    return joinedEntries(doc, QStringLiteral("email"));
}

QVariant DOCUMENT_PLUGIN_COMPANY::phones(const QVariantMap &doc)
{
    return joinedEntries(doc, QStringLiteral("phone"));
}

QIcon DOCUMENT_PLUGIN_COMPANY::listIcon()
{
    return QIcon(QStringLiteral(":/companies.svg"));
}

DOCUMENTLIST *DOCUMENT_PLUGIN_COMPANY::createList(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_COMPANY(parent, chooser);
}

DOCUMENT *DOCUMENT_PLUGIN_COMPANY::createDocument(QWidget *parent)
{
    return new DOCUMENT_COMPANY(parent);
}
