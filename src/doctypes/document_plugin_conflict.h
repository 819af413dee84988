#ifndef ORVI_DOCTYPES_DOCUMENT_PLUGIN_CONFLICT_H
#define ORVI_DOCTYPES_DOCUMENT_PLUGIN_CONFLICT_H

#include "store/document_plugin.h"

// Plugin of the key "conflict": the conflict list; it has no editor window.
class DOCUMENT_PLUGIN_CONFLICT : public DOCUMENT_PLUGIN
{
public:
    QByteArray doctype() override;
    QString title() override;
    DOCUMENTLIST *createList(QWidget *parent, bool chooser) override;
    bool hasList() override { return true; }
};

#endif
