#ifndef ORVI_STORE_DOCUMENT_PLUGINS_H
#define ORVI_STORE_DOCUMENT_PLUGINS_H

#include "store/document_plugin_abstract.h"

#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QMap>
#include <QVariant>
#include <QVariantMap>

class DOCUMENT;
class DOCUMENTLIST;
class QWidget;

// The registry of document types. The types themselves are made above the
// windows they open (doctypes/doctypes.h); the program's start-up and the
// tests register them once (GUI thread); afterwards the map is only read. A
// key that is not registered is no error: each forwarder gives its neutral
// value.
class DOCUMENT_PLUGINS
{
public:
    // Replaces every registered plugin by plugins (key: the registry key),
    // which the registry owns from now on.
    static void registerPlugins(const QMap<QByteArray, DOCUMENT_PLUGIN_ABSTRACT *> &plugins);

    static DOCUMENT *createDocument(const QByteArray &doctype, QWidget *parent);
    static DOCUMENTLIST *createList(const QByteArray &doctype, QWidget *parent, bool chooser);
    // Whether the doctype's plugin makes an editor window, or a list; false
    // for a key that is not registered. Nothing is made to find out.
    static bool hasEditor(const QByteArray &doctype);
    static bool hasList(const QByteArray &doctype);
    static QIcon icon(const QByteArray &doctype, const QVariantMap &doc);
    static QIcon typeIcon(const QByteArray &doctype);
    static QIcon addIcon(const QByteArray &doctype);
    static QIcon listIcon(const QByteArray &doctype);
    static QString title(const QByteArray &doctype);
    static QVariant name(const QByteArray &doctype, const QVariantMap &doc);
    static QVariant status(const QByteArray &doctype, const QVariantMap &doc);
    static QVariant date(const QByteArray &doctype, const QVariantMap &doc);
    static QVariant emails(const QByteArray &doctype, const QVariantMap &doc);
    static QVariant phones(const QByteArray &doctype, const QVariantMap &doc);
    static QVariant price(const QByteArray &doctype, const QVariantMap &doc);

    // What the types say of their place in the project tree and of their
    // "New ..." action, as their plugins answered at the registration: a
    // plugin taken out or exchanged afterwards (as tests do) leaves them.
    // A key that was not registered holds nothing and has no action.
    static bool holdsChildren(const QByteArray &doctype);
    static bool keepsOnSave(const QByteArray &parentDoctype, const QByteArray &doctype);
    // The doctypes of the project tree, in the order of their places.
    static QList<QByteArray> projectTreeDoctypes();
    static DOCUMENT_PLUGIN_ABSTRACT::NewAction newAction(const QByteArray &doctype);

    static QList<QByteArray> doctypes();
    static bool contains(const QByteArray &doctype);

    static QMap<QByteArray, DOCUMENT_PLUGIN_ABSTRACT *> plugins;
};

#endif
