/*
 * Declares the note plugin, which is also the base class of the newsletter plugin.
 */
#ifndef ORVI_DOCTYPES_DOCUMENT_PLUGIN_NOTE_H
#define ORVI_DOCTYPES_DOCUMENT_PLUGIN_NOTE_H

#include "store/document_plugin.h"

// Plugin of the key "note": the note list and the note editor.
class DOCUMENT_PLUGIN_NOTE : public DOCUMENT_PLUGIN
{
public:
    DOCUMENTLIST *createList(QWidget *parent, bool chooser) override;
    bool hasList() override { return true; }
    DOCUMENT *createDocument(QWidget *parent) override;
    bool hasEditor() override { return true; }
    QByteArray doctype() override;
    QString title() override;
    QVariant date(const QVariantMap &doc) override;
    // Chosen per document, from the note's own "icon" member.
    QIcon icon(const QVariantMap &doc) override;
    // The newsletter plugin overrides this with 0, so that notes keep a single place in the tree.
    int projectTreePlace() override { return 7; }
    NewAction newAction() override;
};

#endif
