#ifndef ORVI_STORE_DOCUMENT_PLUGIN_ABSTRACT_H
#define ORVI_STORE_DOCUMENT_PLUGIN_ABSTRACT_H

#include <QByteArray>
#include <QIcon>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class DOCUMENT;
class DOCUMENTLIST;
class QWidget;

// What the program asks of one document type. Plugins live as long as the
// registration that made them (in practice the process).
class DOCUMENT_PLUGIN_ABSTRACT
{
public:
    // The "New ..." action that opens an empty document of the type; no
    // action when the text is empty.
    struct NewAction
    {
        QString text;
        QString toolTip;
        QIcon icon;
    };

    virtual ~DOCUMENT_PLUGIN_ABSTRACT() = default;
    virtual DOCUMENT *createDocument(QWidget *parent) = 0;
    virtual DOCUMENTLIST *createList(QWidget *parent, bool chooser) = 0;
    // Whether createDocument() and createList() make something: asked
    // instead of building a window to see (a list or an editor sets itself
    // up when made, and may read the server). A plugin that overrides a
    // factory overrides its question with it.
    virtual bool hasEditor() = 0;
    virtual bool hasList() = 0;
    virtual QByteArray doctype() = 0;
    virtual QIcon icon(const QVariantMap &doc) = 0;
    virtual QIcon typeIcon() = 0;
    virtual QIcon addIcon() = 0;
    virtual QIcon listIcon() = 0;
    virtual QString title() = 0;
    virtual QVariant name(const QVariantMap &doc) = 0;
    virtual QVariant extraValue(const QVariantMap &doc) = 0;
    virtual QVariant status(const QVariantMap &doc) = 0;
    virtual QVariant date(const QVariantMap &doc) = 0;
    virtual QVariant emails(const QVariantMap &doc) = 0;
    virtual QVariant phones(const QVariantMap &doc) = 0;
    virtual QVariant price(const QVariantMap &doc) = 0;
    // Whether documents hang below the type's documents in the project
    // tree: its rows expand and take drops.
    virtual bool holdsChildren() = 0;
    // Whether a saved document of doctype whose given parent is of this
    // type stays under that parent; otherwise its parent link climbs on.
    virtual bool keepsOnSave(const QByteArray &doctype) = 0;
    // Where the type stands among the types of the project tree, from 1
    // on; 0 when the tree does not show it.
    virtual int projectTreePlace() = 0;
    virtual NewAction newAction() = 0;
};

#endif
