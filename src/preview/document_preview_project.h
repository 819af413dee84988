#ifndef ORVI_PREVIEW_DOCUMENT_PREVIEW_PROJECT_H
#define ORVI_PREVIEW_DOCUMENT_PREVIEW_PROJECT_H

#include "preview/document_preview_uibased.h"

namespace Ui {
class DOCUMENT_PREVIEW_PROJECT;
}

// The preview of a project: ID, name, description, dates, status as stored,
// price, the linked events and tasks, and the attachments.
class DOCUMENT_PREVIEW_PROJECT : public DOCUMENT_PREVIEW_UIBASED
{
    Q_OBJECT
public:
    explicit DOCUMENT_PREVIEW_PROJECT(QWidget *parent);
    ~DOCUMENT_PREVIEW_PROJECT() override;

protected:
    void refresh() override;

private:
    Ui::DOCUMENT_PREVIEW_PROJECT *ui;
};

#endif
