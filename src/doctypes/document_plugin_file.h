#ifndef ORVI_DOCTYPES_DOCUMENT_PLUGIN_FILE_H
#define ORVI_DOCTYPES_DOCUMENT_PLUGIN_FILE_H

#include "store/document_plugin.h"

// Plugin of the key "file": the file list and the file editor.
class DOCUMENT_PLUGIN_FILE : public DOCUMENT_PLUGIN
{
public:
    DOCUMENTLIST *createList(QWidget *parent, bool chooser) override;
    bool hasList() override { return true; }
    DOCUMENT *createDocument(QWidget *parent) override;
    bool hasEditor() override { return true; }
    QByteArray doctype() override;
    QString title() override;
    int projectTreePlace() override { return 6; }
    NewAction newAction() override;
};

#endif
