#ifndef ORVI_PREVIEW_DOCUMENT_PREVIEW_COMPANY_H
#define ORVI_PREVIEW_DOCUMENT_PREVIEW_COMPANY_H

#include "preview/document_preview_uibased.h"

namespace Ui {
class DOCUMENT_PREVIEW_COMPANY;
}

// The preview of a company: name, address, description, web, VAT and ID
// numbers, its e-mails, phones and events, and its attachments.
class DOCUMENT_PREVIEW_COMPANY : public DOCUMENT_PREVIEW_UIBASED
{
    Q_OBJECT
public:
    explicit DOCUMENT_PREVIEW_COMPANY(QWidget *parent);
    ~DOCUMENT_PREVIEW_COMPANY() override;

protected:
    void refresh() override;

private:
    Ui::DOCUMENT_PREVIEW_COMPANY *ui;
};

#endif
