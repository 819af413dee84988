/*
 * Declares the person plugin, the one among these types that builds its name from two fields
 * instead of leaving name() to the base class.
 */
#ifndef ORVI_DOCTYPES_DOCUMENT_PLUGIN_PERSON_H
#define ORVI_DOCTYPES_DOCUMENT_PLUGIN_PERSON_H

#include "store/document_plugin.h"

// Plugin of the key "person": the person list and the person editor.
class DOCUMENT_PLUGIN_PERSON : public DOCUMENT_PLUGIN
{
public:
    DOCUMENTLIST *createList(QWidget *parent, bool chooser) override;
    bool hasList() override { return true; }
    DOCUMENT *createDocument(QWidget *parent) override;
    bool hasEditor() override { return true; }
    QByteArray doctype() override;
    QString title() override;
    QVariant name(const QVariantMap &doc) override;
    QVariant emails(const QVariantMap &doc) override;
    QVariant phones(const QVariantMap &doc) override;
    // Tasks are the children that keepsOnSave() lets stay here.
    bool holdsChildren() override { return true; }
    bool keepsOnSave(const QByteArray &doctype) override;
    // Between companies at 2 and events at 4.
    int projectTreePlace() override { return 3; }
    NewAction newAction() override;
};

#endif
