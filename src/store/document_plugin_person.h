#ifndef ORVI_STORE_DOCUMENT_PLUGIN_PERSON_H
#define ORVI_STORE_DOCUMENT_PLUGIN_PERSON_H

#include "store/document_plugin.h"

// Plugin of the key "person". Its editor window and list are made by the
// subsystems that own those classes; until they exist both factories give
// null.
class DOCUMENT_PLUGIN_PERSON : public DOCUMENT_PLUGIN
{
public:
    DOCUMENT *createDocument(QWidget *parent) override;
    QByteArray doctype() override;
    QString title() override;
    QVariant name(const QVariantMap &doc) override;
    QVariant emails(const QVariantMap &doc) override;
    QVariant phones(const QVariantMap &doc) override;
};

#endif
