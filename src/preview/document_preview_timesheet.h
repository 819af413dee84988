#ifndef ORVI_PREVIEW_DOCUMENT_PREVIEW_TIMESHEET_H
#define ORVI_PREVIEW_DOCUMENT_PREVIEW_TIMESHEET_H

#include "preview/document_preview_uibased.h"

namespace Ui {
class DOCUMENT_PREVIEW_TIMESHEET;
}

// The preview of a timesheet: name and description, then dates, duration,
// hour price and price beside fixed captions, its people and attachments.
class DOCUMENT_PREVIEW_TIMESHEET : public DOCUMENT_PREVIEW_UIBASED
{
    Q_OBJECT
public:
    explicit DOCUMENT_PREVIEW_TIMESHEET(QWidget *parent);
    ~DOCUMENT_PREVIEW_TIMESHEET() override;

protected:
    void refresh() override;

private:
    Ui::DOCUMENT_PREVIEW_TIMESHEET *ui;
};

#endif
