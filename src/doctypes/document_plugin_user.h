#ifndef ORVI_DOCTYPES_DOCUMENT_PLUGIN_USER_H
#define ORVI_DOCTYPES_DOCUMENT_PLUGIN_USER_H

#include "store/document_plugin.h"

// Plugin of the key "user": the user list and the user editor.
class DOCUMENT_PLUGIN_USER : public DOCUMENT_PLUGIN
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
