/*
 * Declares the company window, a DOCUMENT that also exposes its form.
 */
#ifndef ORVI_RECORDS_DOCUMENT_COMPANY_H
#define ORVI_RECORDS_DOCUMENT_COMPANY_H

#include "document/document.h"

class DOCUMENT_COMPANY_form;

// The editor window of a company.
class DOCUMENT_COMPANY : public DOCUMENT
{
    Q_OBJECT
public:
    explicit DOCUMENT_COMPANY(QWidget *parent = nullptr);
    QString settingsName() const override;

    // The same form that the constructor passes to setForm.
    DOCUMENT_COMPANY_form *companyForm = nullptr;
};

#endif
