#ifndef ORVI_PREVIEW_DOCUMENT_PREVIEW_REPORT_H
#define ORVI_PREVIEW_DOCUMENT_PREVIEW_REPORT_H

#include "preview/document_preview_uibased.h"

namespace Ui {
class DOCUMENT_PREVIEW_REPORT;
}

// The preview of a report: its name, description and attachments.
class DOCUMENT_PREVIEW_REPORT : public DOCUMENT_PREVIEW_UIBASED
{
    Q_OBJECT
public:
    explicit DOCUMENT_PREVIEW_REPORT(QWidget *parent);
    ~DOCUMENT_PREVIEW_REPORT() override;

protected:
    void refresh() override;

private:
    Ui::DOCUMENT_PREVIEW_REPORT *ui;
};

#endif
