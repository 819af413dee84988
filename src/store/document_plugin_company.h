#ifndef ORVI_STORE_DOCUMENT_PLUGIN_COMPANY_H
#define ORVI_STORE_DOCUMENT_PLUGIN_COMPANY_H

#include "store/document_plugin.h"

// Plugin of the key "company". Its editor window and list are made by the
// subsystems that own those classes; until they exist both factories give
// null.
class DOCUMENT_PLUGIN_COMPANY : public DOCUMENT_PLUGIN
{
public:
    DOCUMENT *createDocument(QWidget *parent) override;
    QByteArray doctype() override;
    QString title() override;
    QVariant emails(const QVariantMap &doc) override;
    QVariant phones(const QVariantMap &doc) override;
    QIcon listIcon() override;
};

#endif
