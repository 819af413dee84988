#ifndef ORVI_STORE_DOCUMENT_PLUGIN_USER_H
#define ORVI_STORE_DOCUMENT_PLUGIN_USER_H

#include "store/document_plugin.h"

// Plugin of the key "user". Its editor window and list are made by the
// subsystems that own those classes; until they exist both factories give
// null.
class DOCUMENT_PLUGIN_USER : public DOCUMENT_PLUGIN
{
public:
    DOCUMENT *createDocument(QWidget *parent) override;
    QByteArray doctype() override;
    QString title() override;
};

#endif
