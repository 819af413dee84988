/*
 * Declares how companies differ from the plugin defaults: they have a list and an editor, hold
 * children and have a place in the project tree.
 */
#ifndef ORVI_DOCTYPES_DOCUMENT_PLUGIN_COMPANY_H
#define ORVI_DOCTYPES_DOCUMENT_PLUGIN_COMPANY_H

#include "store/document_plugin.h"

// Plugin of the key "company": the company list and the company editor.
class DOCUMENT_PLUGIN_COMPANY : public DOCUMENT_PLUGIN
{
public:
    DOCUMENTLIST *createList(QWidget *parent, bool chooser) override;
    bool hasList() override { return true; }
    DOCUMENT *createDocument(QWidget *parent) override;
    bool hasEditor() override { return true; }
    QByteArray doctype() override;
    QString title() override;
    QVariant emails(const QVariantMap &doc) override;
    QVariant phones(const QVariantMap &doc) override;
    QIcon listIcon() override;
    // Goes with keepsOnSave(), which decides what stays under the company when saved.
    bool holdsChildren() override { return true; }
    bool keepsOnSave(const QByteArray &doctype) override;
    // Between projects at 1 and persons at 3.
    int projectTreePlace() override { return 2; }
    NewAction newAction() override;
};

#endif
