#ifndef ORVI_STORE_DOCUMENT_PLUGIN_SEARCH_H
#define ORVI_STORE_DOCUMENT_PLUGIN_SEARCH_H

#include "store/document_plugin.h"

// Plugin of the key "search". Its editor window and list are made by the
// subsystems that own those classes; until they exist both factories give
// null.
class DOCUMENT_PLUGIN_SEARCH : public DOCUMENT_PLUGIN
{
public:
    QByteArray doctype() override;
    QString title() override;
};

#endif
