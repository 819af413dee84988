#ifndef ORVI_STORE_DOCUMENT_PLUGIN_TREE_H
#define ORVI_STORE_DOCUMENT_PLUGIN_TREE_H

#include "store/document_plugin.h"

// Plugin of the key "tree". Its editor window and list are made by the
// subsystems that own those classes; until they exist both factories give
// null.
class DOCUMENT_PLUGIN_TREE : public DOCUMENT_PLUGIN
{
public:
    QByteArray doctype() override;
    QString title() override;
    QIcon icon(const QVariantMap &doc) override;
};

#endif
