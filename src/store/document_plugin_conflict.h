#ifndef ORVI_STORE_DOCUMENT_PLUGIN_CONFLICT_H
#define ORVI_STORE_DOCUMENT_PLUGIN_CONFLICT_H

#include "store/document_plugin.h"

// Plugin of the key "conflict". Its editor window and list are made by the
// subsystems that own those classes; until they exist both factories give
// null.
class DOCUMENT_PLUGIN_CONFLICT : public DOCUMENT_PLUGIN
{
public:
    QByteArray doctype() override;
    QString title() override;
};

#endif
