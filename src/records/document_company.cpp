/*
 * Creates the company form, keeps it in companyForm and hands it to the DOCUMENT base.
 */
#include "records/document_company.h"

#include "records/document_company_form.h"

DOCUMENT_COMPANY::DOCUMENT_COMPANY(QWidget *parent)
    : DOCUMENT(parent)
{
    companyForm = new DOCUMENT_COMPANY_form(this);
    setForm(companyForm);
}

QString DOCUMENT_COMPANY::settingsName() const
{
    return QStringLiteral("document_company");
}
