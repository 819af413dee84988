/*
 * Declares the project plugin, whose children may be of any doctype, since its keepsOnSave()
 * ignores the key it is given.
 */
#ifndef ORVI_DOCTYPES_DOCUMENT_PLUGIN_PROJECT_H
#define ORVI_DOCTYPES_DOCUMENT_PLUGIN_PROJECT_H

#include "store/document_plugin.h"

// Plugin of the key "project": the project list and the project editor.
class DOCUMENT_PLUGIN_PROJECT : public DOCUMENT_PLUGIN
{
public:
    DOCUMENTLIST *createList(QWidget *parent, bool chooser) override;
    bool hasList() override { return true; }
    DOCUMENT *createDocument(QWidget *parent) override;
    bool hasEditor() override { return true; }
    QByteArray doctype() override;
    QString title() override;
    QVariant status(const QVariantMap &doc) override;
    QVariant date(const QVariantMap &doc) override;
    QVariant price(const QVariantMap &doc) override;
    bool holdsChildren() override { return true; }
    // Companies and persons send other doctypes up to a project, so this one has to accept them.
    bool keepsOnSave(const QByteArray &doctype) override;
    // Before companies at 2.
    int projectTreePlace() override { return 1; }
    NewAction newAction() override;
};

#endif
