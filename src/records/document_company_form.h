#ifndef ORVI_RECORDS_DOCUMENT_COMPANY_FORM_H
#define ORVI_RECORDS_DOCUMENT_COMPANY_FORM_H

#include "document/document_form.h"
#include "lists/documentlist.h" // the relation tabs reach their lists
#include "ui_document_company_form.h"

// The form of a company: name, registration numbers, contacts, relation
// tabs (persons, events, projects, notes), custom fields and attachments.
class DOCUMENT_COMPANY_form : public DOCUMENT_FORM, public Ui::DOCUMENT_COMPANY_form
{
    Q_OBJECT
public:
    explicit DOCUMENT_COMPANY_form(DOCUMENT *window);

    QVariantMap toMap() override;
    void fromMap(const QVariantMap &map) override;
    QString title() override;
    QWidget *initialFocusWidget() override;
};

#endif
