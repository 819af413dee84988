#ifndef ORVI_STORE_DOCUMENT_PLUGIN_H
#define ORVI_STORE_DOCUMENT_PLUGIN_H

#include "store/document_plugin_abstract.h"

// Defaults for every operation but doctype(): no window, no list, icons
// named after the doctype, the "name" field as name, no place in the
// project tree and no "New ..." action, nothing else.
class DOCUMENT_PLUGIN : public DOCUMENT_PLUGIN_ABSTRACT
{
public:
    DOCUMENT *createDocument(QWidget *parent) override;
    DOCUMENTLIST *createList(QWidget *parent, bool chooser) override;
    bool hasEditor() override;
    bool hasList() override;
    QIcon icon(const QVariantMap &doc) override;
    QIcon typeIcon() override;
    QIcon addIcon() override;
    QIcon listIcon() override;
    QString title() override;
    QVariant name(const QVariantMap &doc) override;
    QVariant extraValue(const QVariantMap &doc) override;
    QVariant status(const QVariantMap &doc) override;
    QVariant date(const QVariantMap &doc) override;
    QVariant emails(const QVariantMap &doc) override;
    QVariant phones(const QVariantMap &doc) override;
    QVariant price(const QVariantMap &doc) override;
    bool holdsChildren() override;
    bool keepsOnSave(const QByteArray &doctype) override;
    int projectTreePlace() override;
    NewAction newAction() override;

protected:
    // The entries of list field key, one a line ("email" or "phone").
    static QVariant joinedEntries(const QVariantMap &doc, const QString &key);
};

#endif
