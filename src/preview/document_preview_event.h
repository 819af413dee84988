#ifndef ORVI_PREVIEW_DOCUMENT_PREVIEW_EVENT_H
#define ORVI_PREVIEW_DOCUMENT_PREVIEW_EVENT_H

#include "preview/document_preview_uibased.h"

namespace Ui {
class DOCUMENT_PREVIEW_EVENT;
}

// The preview of an event: date and time, description, whether it has an
// alarm, its people and attachments. The event's name is not shown.
class DOCUMENT_PREVIEW_EVENT : public DOCUMENT_PREVIEW_UIBASED
{
    Q_OBJECT
public:
    explicit DOCUMENT_PREVIEW_EVENT(QWidget *parent);
    ~DOCUMENT_PREVIEW_EVENT() override;

protected:
    void refresh() override;

private:
    Ui::DOCUMENT_PREVIEW_EVENT *ui;
};

#endif
