#ifndef ORVI_DOCTYPES_DOCUMENT_PLUGIN_REPORT_H
#define ORVI_DOCTYPES_DOCUMENT_PLUGIN_REPORT_H

#include "store/document_plugin.h"

// Plugin of the key "report": the report list and the report window.
class DOCUMENT_PLUGIN_REPORT : public DOCUMENT_PLUGIN
{
public:
    DOCUMENTLIST *createList(QWidget *parent, bool chooser) override;
    bool hasList() override { return true; }
    DOCUMENT *createDocument(QWidget *parent) override;
    bool hasEditor() override { return true; }
    QByteArray doctype() override;
    QString title() override;
    int projectTreePlace() override { return 9; }
    NewAction newAction() override;
};

#endif
