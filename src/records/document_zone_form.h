#ifndef ORVI_RECORDS_DOCUMENT_ZONE_FORM_H
#define ORVI_RECORDS_DOCUMENT_ZONE_FORM_H

#include "document/document_form.h"
#include "ui_document_zone_form.h"

// The form of a security zone: name, description and colour; the colour
// dialog offers the colours other zones use.
class DOCUMENT_ZONE_form : public DOCUMENT_FORM, public Ui::DOCUMENT_ZONE_form
{
    Q_OBJECT
public:
    explicit DOCUMENT_ZONE_form(DOCUMENT *window);

    QVariantMap toMap() override;
    void fromMap(const QVariantMap &map) override;
    QString title() override;
    QWidget *initialFocusWidget() override;
};

#endif
