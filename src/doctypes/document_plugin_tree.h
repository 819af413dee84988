#ifndef ORVI_DOCTYPES_DOCUMENT_PLUGIN_TREE_H
#define ORVI_DOCTYPES_DOCUMENT_PLUGIN_TREE_H

#include "store/document_plugin.h"

// Plugin of the key "tree": its list is the tree list of projects (a
// DOCUMENTLIST_TREE); it has no editor window.
class DOCUMENT_PLUGIN_TREE : public DOCUMENT_PLUGIN
{
public:
    DOCUMENTLIST *createList(QWidget *parent, bool chooser) override;
    bool hasList() override { return true; }
    QByteArray doctype() override;
    QString title() override;
    QIcon icon(const QVariantMap &doc) override;
};

#endif
