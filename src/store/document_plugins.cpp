/*
 * Maps doctypes to their plugins and answers questions about a type in one of two ways. Factories,
 * icons, titles and display values look the plugin up in the map and call it each time. Tree
 * placement, child rules and "New ..." actions are asked once, in registerPlugins(), and then read
 * from typeAnswers. Before the first registration both are empty, so each question gets its
 * neutral value.
 */
#include "store/document_plugins.h"

#include <QPair>
#include <QSet>

#include <algorithm>

// Has to stay defined above pluginOwner: statics of one source file are destroyed in reverse
// order, so the map still exists when ~PluginOwner() walks it.
QMap<QByteArray, DOCUMENT_PLUGIN_ABSTRACT *> DOCUMENT_PLUGINS::plugins;

namespace {

// The answers of the registered plugins that do not depend on a document.
struct TypeAnswers
{
    QSet<QByteArray> holders;
    // (parent doctype, doctype) of a saved document that stays under its
    // given parent.
    QSet<QPair<QByteArray, QByteArray>> kept;
    // Sorted by place; types with place 0 are absent.
    QList<QByteArray> projectTree;
    QMap<QByteArray, DOCUMENT_PLUGIN_ABSTRACT::NewAction> newActions;
} typeAnswers;

// Works on the map passed in, not on the registry's own, and keeps only values, so the result
// holds no plugin pointers.
TypeAnswers answersOf(const QMap<QByteArray, DOCUMENT_PLUGIN_ABSTRACT *> &registered)
{
    TypeAnswers answers;
    QList<QPair<int, QByteArray>> places;
    for (auto it = registered.constBegin(); it != registered.constEnd(); ++it) {
        DOCUMENT_PLUGIN_ABSTRACT *plugin = it.value();
        // A null plugin answers nothing itself, but its key still takes part as a child doctype in
        // the loop below.
        if (!plugin)
            continue;
        if (plugin->holdsChildren())
            answers.holders.insert(it.key());
        // Asks about each ordered pair, a type with itself included: 3 plugins mean 9 calls. A
        // doctype outside the registration is never asked about, so keepsOnSave() is false for it.
        for (const QByteArray &doctype : registered.keys()) {
            if (plugin->keepsOnSave(doctype))
                answers.kept.insert(qMakePair(it.key(), doctype));
        }
        if (plugin->projectTreePlace() > 0)
            places.append(qMakePair(plugin->projectTreePlace(), it.key()));
        const DOCUMENT_PLUGIN_ABSTRACT::NewAction action = plugin->newAction();
        if (!action.text.isEmpty())
            answers.newActions.insert(it.key(), action);
    }
    // The map is walked in key order and the sort is stable, so equal places stay in key order:
    // column 2, tree 1, zone 1 becomes tree, zone, column.
    std::stable_sort(places.begin(), places.end(),
        [](const QPair<int, QByteArray> &a, const QPair<int, QByteArray> &b) { return a.first < b.first; });
    for (const QPair<int, QByteArray> &place : qAsConst(places))
        answers.projectTree.append(place.second);
    return answers;
}

// Frees the plugins of the last registration when the process ends.
struct PluginOwner
{
    ~PluginOwner()
    {
        // Deletes once per key, so a plugin must not be registered under two keys. Clearing
        // afterwards leaves no dangling pointers in the map.
        qDeleteAll(DOCUMENT_PLUGINS::plugins);
        DOCUMENT_PLUGINS::plugins.clear();
    }
} pluginOwner;
} // namespace

// A new registration replaces the plugins of an earlier one. Nothing keeps a
// plugin pointer beyond one call (what they return are values and new
// objects), so the replaced ones go.
void DOCUMENT_PLUGINS::registerPlugins(const QMap<QByteArray, DOCUMENT_PLUGIN_ABSTRACT *> &registered)
{
    // Starts from all the old plugins and takes out those passed in again, which must survive.
    // With column and zone registered, a new map holding the same zone plugin leaves only column
    // to delete.
    QList<DOCUMENT_PLUGIN_ABSTRACT *> replaced = plugins.values();
    for (DOCUMENT_PLUGIN_ABSTRACT *kept : registered)
        replaced.removeAll(kept);
    plugins = registered;
    typeAnswers = answersOf(registered);
    // Comes last, when the map no longer points to the replaced plugins.
    qDeleteAll(replaced);
}

DOCUMENT *DOCUMENT_PLUGINS::createDocument(const QByteArray &doctype, QWidget *parent)
{
    // value() gives null for an unknown key without inserting it, so asking never changes the
    // registry; a key registered with null acts the same. The other forwarders rely on this too.
    DOCUMENT_PLUGIN_ABSTRACT *plugin = plugins.value(doctype);
    return plugin ? plugin->createDocument(parent) : nullptr;
}

DOCUMENTLIST *DOCUMENT_PLUGINS::createList(const QByteArray &doctype, QWidget *parent, bool chooser)
{
    DOCUMENT_PLUGIN_ABSTRACT *plugin = plugins.value(doctype);
    return plugin ? plugin->createList(parent, chooser) : nullptr;
}

bool DOCUMENT_PLUGINS::hasEditor(const QByteArray &doctype)
{
    DOCUMENT_PLUGIN_ABSTRACT *plugin = plugins.value(doctype);
    return plugin && plugin->hasEditor();
}

bool DOCUMENT_PLUGINS::hasList(const QByteArray &doctype)
{
    DOCUMENT_PLUGIN_ABSTRACT *plugin = plugins.value(doctype);
    return plugin && plugin->hasList();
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
    // The call through the member pointer is still virtual, so the override of the concrete plugin
    // runs.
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

bool DOCUMENT_PLUGINS::holdsChildren(const QByteArray &doctype)
{
    return typeAnswers.holders.contains(doctype);
}

bool DOCUMENT_PLUGINS::keepsOnSave(const QByteArray &parentDoctype, const QByteArray &doctype)
{
    // The order of the pair matters, parent first: a type kept under another says nothing about
    // the reverse.
    return typeAnswers.kept.contains(qMakePair(parentDoctype, doctype));
}

QList<QByteArray> DOCUMENT_PLUGINS::projectTreeDoctypes()
{
    return typeAnswers.projectTree;
}

DOCUMENT_PLUGIN_ABSTRACT::NewAction DOCUMENT_PLUGINS::newAction(const QByteArray &doctype)
{
    // A type without an action gets a default NewAction, whose empty text tells the caller there
    // is none.
    return typeAnswers.newActions.value(doctype);
}

QList<QByteArray> DOCUMENT_PLUGINS::doctypes()
{
    // Keys come in ascending order, not in project tree order, and include those registered with a
    // null plugin.
    return plugins.keys();
}

bool DOCUMENT_PLUGINS::contains(const QByteArray &doctype)
{
    return plugins.contains(doctype);
}
