#ifndef ORVI_DOCTYPES_DOCUMENT_PLUGIN_COLUMN_H
#define ORVI_DOCTYPES_DOCUMENT_PLUGIN_COLUMN_H

#include "store/document_plugin.h"

// Plugin of the key "column": the list and the editor of custom columns.
class DOCUMENT_PLUGIN_COLUMN : public DOCUMENT_PLUGIN
{
public:
    DOCUMENTLIST *createList(QWidget *parent, bool chooser) override;
    bool hasList() override { return true; }
    DOCUMENT *createDocument(QWidget *parent) override;
    bool hasEditor() override { return true; }
    QByteArray doctype() override;
    QString title() override;
};

#endif
