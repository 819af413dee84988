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
};

#endif
