/*
 * Describes documents of the key "task", makes their windows, and reads a task's status and end
 * date from its map. The status is turned into display text, while the date is passed on as
 * stored.
 */
#include "doctypes/document_plugin_task.h"

#include "lists/documentlist_task.h"
#include "records/document_task.h"
#include "widgets/mcomboboxstatus.h"

#include <QCoreApplication>

QByteArray DOCUMENT_PLUGIN_TASK::doctype()
{
    return QByteArrayLiteral("task");
}

QString DOCUMENT_PLUGIN_TASK::title()
{
    return QCoreApplication::translate("DOCUMENT_PLUGIN_TASK", "Tasks");
}

DOCUMENT_PLUGIN::NewAction DOCUMENT_PLUGIN_TASK::newAction()
{
    return { QCoreApplication::translate("DOCUMENT_PLUGIN_TASK", "New task"),
        QCoreApplication::translate("DOCUMENT_PLUGIN_TASK", "Add new task to database"), addIcon() };
}

QVariant DOCUMENT_PLUGIN_TASK::status(const QVariantMap &doc)
{
    // A missing status reaches statusText() as an empty string, and the result is a QVariant
    // holding a string, never an invalid one.
    return QVariant(MComboBoxStatus::statusText(doc.value(QStringLiteral("status")).toString()));
}

QVariant DOCUMENT_PLUGIN_TASK::date(const QVariantMap &doc)
{
    return doc.contains(QStringLiteral("enddate")) ? doc.value(QStringLiteral("enddate")) : QVariant();
}

DOCUMENTLIST *DOCUMENT_PLUGIN_TASK::createList(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_TASK(parent, chooser);
}

DOCUMENT *DOCUMENT_PLUGIN_TASK::createDocument(QWidget *parent)
{
    return new DOCUMENT_TASK(parent);
}
