/*
 * Describes documents of the key "project", makes their windows, and hands out a project's status,
 * end date and price straight from its map. Each of these three tests for its key first, so a
 * caller can tell a missing member from a stored empty one.
 */
#include "doctypes/document_plugin_project.h"

#include "lists/documentlist_project.h"
#include "records/document_project.h"

#include <QCoreApplication>

QByteArray DOCUMENT_PLUGIN_PROJECT::doctype()
{
    return QByteArrayLiteral("project");
}

QString DOCUMENT_PLUGIN_PROJECT::title()
{
    return QCoreApplication::translate("DOCUMENT_PLUGIN_PROJECT", "Projects");
}

// Whatever is saved under a project stays there.
bool DOCUMENT_PLUGIN_PROJECT::keepsOnSave(const QByteArray &)
{
    return true;
}

DOCUMENT_PLUGIN::NewAction DOCUMENT_PLUGIN_PROJECT::newAction()
{
    return { QCoreApplication::translate("DOCUMENT_PLUGIN_PROJECT", "New project"),
        QCoreApplication::translate("DOCUMENT_PLUGIN_PROJECT", "Add new project to database"), addIcon() };
}

// A project status is free text and is shown as stored.
QVariant DOCUMENT_PLUGIN_PROJECT::status(const QVariantMap &doc)
{
    // Tasks differ here: their status goes through MComboBoxStatus::statusText() first.
    return doc.contains(QStringLiteral("status")) ? doc.value(QStringLiteral("status")) : QVariant();
}

QVariant DOCUMENT_PLUGIN_PROJECT::date(const QVariantMap &doc)
{
    // The date of a project is its end, taken from "enddate".
    return doc.contains(QStringLiteral("enddate")) ? doc.value(QStringLiteral("enddate")) : QVariant();
}

QVariant DOCUMENT_PLUGIN_PROJECT::price(const QVariantMap &doc)
{
    // A stored price of 0 comes back as 0; only a missing key gives an invalid QVariant.
    return doc.contains(QStringLiteral("price")) ? doc.value(QStringLiteral("price")) : QVariant();
}

DOCUMENTLIST *DOCUMENT_PLUGIN_PROJECT::createList(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_PROJECT(parent, chooser);
}

DOCUMENT *DOCUMENT_PLUGIN_PROJECT::createDocument(QWidget *parent)
{
    return new DOCUMENT_PROJECT(parent);
}
