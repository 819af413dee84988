#ifndef ORVI_DOCTYPES_DOCUMENT_PLUGIN_SEARCH_H
#define ORVI_DOCTYPES_DOCUMENT_PLUGIN_SEARCH_H

#include "store/document_plugin.h"

// Plugin of the key "search": the search list, and no editor window.
class DOCUMENT_PLUGIN_SEARCH : public DOCUMENT_PLUGIN
{
public:
    DOCUMENTLIST *createList(QWidget *parent, bool chooser) override;
    bool hasList() override { return true; }
    QByteArray doctype() override;
    QString title() override;
};

#endif
