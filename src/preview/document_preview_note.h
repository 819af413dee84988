#ifndef ORVI_PREVIEW_DOCUMENT_PREVIEW_NOTE_H
#define ORVI_PREVIEW_DOCUMENT_PREVIEW_NOTE_H

#include "preview/document_preview_uibased.h"

namespace Ui {
class DOCUMENT_PREVIEW_NOTE;
}

// The preview of a note: the picture of its kind, name, date, description and
// attachments.
class DOCUMENT_PREVIEW_NOTE : public DOCUMENT_PREVIEW_UIBASED
{
    Q_OBJECT
public:
    explicit DOCUMENT_PREVIEW_NOTE(QWidget *parent);
    ~DOCUMENT_PREVIEW_NOTE() override;

protected:
    void refresh() override;

private:
    Ui::DOCUMENT_PREVIEW_NOTE *ui;
};

#endif
