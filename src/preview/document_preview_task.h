#ifndef ORVI_PREVIEW_DOCUMENT_PREVIEW_TASK_H
#define ORVI_PREVIEW_DOCUMENT_PREVIEW_TASK_H

#include "preview/document_preview_uibased.h"

namespace Ui {
class DOCUMENT_PREVIEW_TASK;
}

// The preview of a task: name, description, dates, status text, its people
// and attachments.
class DOCUMENT_PREVIEW_TASK : public DOCUMENT_PREVIEW_UIBASED
{
    Q_OBJECT
public:
    explicit DOCUMENT_PREVIEW_TASK(QWidget *parent);
    ~DOCUMENT_PREVIEW_TASK() override;

protected:
    void refresh() override;

private:
    Ui::DOCUMENT_PREVIEW_TASK *ui;
};

#endif
