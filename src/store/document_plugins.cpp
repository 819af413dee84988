#include "store/document_plugins.h"

#include "store/document_plugin_person.h"
#include "store/document_plugin_project.h"
#include "store/document_plugin_task.h"
#include "store/document_plugin_file.h"
#include "store/document_plugin_company.h"
#include "store/document_plugin_event.h"
#include "store/document_plugin_note.h"
#include "store/document_plugin_timesheet.h"
#include "store/document_plugin_report.h"
#include "store/document_plugin_timetracker.h"
#include "store/document_plugin_zone.h"
#include "store/document_plugin_user.h"
#include "store/document_plugin_conflict.h"
#include "store/document_plugin_search.h"
#include "store/document_plugin_tree.h"
#include "store/document_plugin_column.h"
#include "store/document_plugin_spam.h"

QMap<QByteArray, DOCUMENT_PLUGIN_ABSTRACT *> DOCUMENT_PLUGINS::plugins;

namespace {
// Frees the plugins of the last registration when the process ends.
struct PluginOwner
{
    ~PluginOwner()
    {
        qDeleteAll(DOCUMENT_PLUGINS::plugins);
        DOCUMENT_PLUGINS::plugins.clear();
    }
} pluginOwner;
} // namespace

// A new registration replaces the plugins of an earlier one. Nothing keeps a
// plugin pointer beyond one call (what they return are values and new
// objects), so the replaced ones go.
DOCUMENT_PLUGINS::DOCUMENT_PLUGINS()
{
    const QList<DOCUMENT_PLUGIN_ABSTRACT *> replaced = plugins.values();
    plugins.clear();
    qDeleteAll(replaced);
    plugins.insert(QByteArrayLiteral("person"), new DOCUMENT_PLUGIN_PERSON);
    plugins.insert(QByteArrayLiteral("project"), new DOCUMENT_PLUGIN_PROJECT);
    plugins.insert(QByteArrayLiteral("task"), new DOCUMENT_PLUGIN_TASK);
    plugins.insert(QByteArrayLiteral("file"), new DOCUMENT_PLUGIN_FILE);
    plugins.insert(QByteArrayLiteral("company"), new DOCUMENT_PLUGIN_COMPANY);
    plugins.insert(QByteArrayLiteral("event"), new DOCUMENT_PLUGIN_EVENT);
    plugins.insert(QByteArrayLiteral("note"), new DOCUMENT_PLUGIN_NOTE);
    plugins.insert(QByteArrayLiteral("timesheet"), new DOCUMENT_PLUGIN_TIMESHEET);
    plugins.insert(QByteArrayLiteral("report"), new DOCUMENT_PLUGIN_REPORT);
    plugins.insert(QByteArrayLiteral("timetracker"), new DOCUMENT_PLUGIN_TIMETRACKER);
    plugins.insert(QByteArrayLiteral("zone"), new DOCUMENT_PLUGIN_ZONE);
    plugins.insert(QByteArrayLiteral("user"), new DOCUMENT_PLUGIN_USER);
    plugins.insert(QByteArrayLiteral("conflict"), new DOCUMENT_PLUGIN_CONFLICT);
    plugins.insert(QByteArrayLiteral("search"), new DOCUMENT_PLUGIN_SEARCH);
    plugins.insert(QByteArrayLiteral("tree"), new DOCUMENT_PLUGIN_TREE);
    plugins.insert(QByteArrayLiteral("column"), new DOCUMENT_PLUGIN_COLUMN);
    plugins.insert(QByteArrayLiteral("spam"), new DOCUMENT_PLUGIN_SPAM);
}

DOCUMENT *DOCUMENT_PLUGINS::createDocument(const QByteArray &doctype, QWidget *parent)
{
    DOCUMENT_PLUGIN_ABSTRACT *plugin = plugins.value(doctype);
    return plugin ? plugin->createDocument(parent) : nullptr;
}

DOCUMENTLIST *DOCUMENT_PLUGINS::createList(const QByteArray &doctype, QWidget *parent, bool chooser)
{
    DOCUMENT_PLUGIN_ABSTRACT *plugin = plugins.value(doctype);
    return plugin ? plugin->createList(parent, chooser) : nullptr;
}

QIcon DOCUMENT_PLUGINS::icon(const QByteArray &doctype, const QVariantMap &doc)
{
    DOCUMENT_PLUGIN_ABSTRACT *plugin = plugins.value(doctype);
    return plugin ? plugin->icon(doc) : QIcon();
}

QIcon DOCUMENT_PLUGINS::typeIcon(const QByteArray &doctype)
{
    DOCUMENT_PLUGIN_ABSTRACT *plugin = plugins.value(doctype);
    return plugin ? plugin->typeIcon() : QIcon();
}

QIcon DOCUMENT_PLUGINS::addIcon(const QByteArray &doctype)
{
    DOCUMENT_PLUGIN_ABSTRACT *plugin = plugins.value(doctype);
    return plugin ? plugin->addIcon() : QIcon();
}

QIcon DOCUMENT_PLUGINS::listIcon(const QByteArray &doctype)
{
    DOCUMENT_PLUGIN_ABSTRACT *plugin = plugins.value(doctype);
    return plugin ? plugin->listIcon() : QIcon();
}

QString DOCUMENT_PLUGINS::title(const QByteArray &doctype)
{
    DOCUMENT_PLUGIN_ABSTRACT *plugin = plugins.value(doctype);
    return plugin ? plugin->title() : QString();
}

namespace {

// A display value of a document by its doctype's plugin; empty text for an
// unknown doctype.
QVariant displayValue(const QByteArray &doctype, const QVariantMap &doc,
                      QVariant (DOCUMENT_PLUGIN_ABSTRACT::*value)(const QVariantMap &))
{
    DOCUMENT_PLUGIN_ABSTRACT *plugin = DOCUMENT_PLUGINS::plugins.value(doctype);
    return plugin ? (plugin->*value)(doc) : QVariant(QString());
}

} // namespace

QVariant DOCUMENT_PLUGINS::name(const QByteArray &doctype, const QVariantMap &doc)
{
    return displayValue(doctype, doc, &DOCUMENT_PLUGIN_ABSTRACT::name);
}

QVariant DOCUMENT_PLUGINS::status(const QByteArray &doctype, const QVariantMap &doc)
{
    return displayValue(doctype, doc, &DOCUMENT_PLUGIN_ABSTRACT::status);
}

QVariant DOCUMENT_PLUGINS::date(const QByteArray &doctype, const QVariantMap &doc)
{
    return displayValue(doctype, doc, &DOCUMENT_PLUGIN_ABSTRACT::date);
}

QVariant DOCUMENT_PLUGINS::emails(const QByteArray &doctype, const QVariantMap &doc)
{
    return displayValue(doctype, doc, &DOCUMENT_PLUGIN_ABSTRACT::emails);
}

QVariant DOCUMENT_PLUGINS::phones(const QByteArray &doctype, const QVariantMap &doc)
{
    return displayValue(doctype, doc, &DOCUMENT_PLUGIN_ABSTRACT::phones);
}

QVariant DOCUMENT_PLUGINS::price(const QByteArray &doctype, const QVariantMap &doc)
{
    return displayValue(doctype, doc, &DOCUMENT_PLUGIN_ABSTRACT::price);
}

QList<QByteArray> DOCUMENT_PLUGINS::doctypes()
{
    return plugins.keys();
}

bool DOCUMENT_PLUGINS::contains(const QByteArray &doctype)
{
    return plugins.contains(doctype);
}
