#ifndef ORVI_PREVIEW_DOCUMENT_PREVIEW_COLUMN_H
#define ORVI_PREVIEW_DOCUMENT_PREVIEW_COLUMN_H

#include "preview/document_preview_uibased.h"

namespace Ui {
class DOCUMENT_PREVIEW_COLUMN;
}

// The preview of a custom column: its name, whether it is active, and its
// description.
class DOCUMENT_PREVIEW_COLUMN : public DOCUMENT_PREVIEW_UIBASED
{
    Q_OBJECT
public:
    explicit DOCUMENT_PREVIEW_COLUMN(QWidget *parent);
    ~DOCUMENT_PREVIEW_COLUMN() override;

protected:
    void refresh() override;

private:
    Ui::DOCUMENT_PREVIEW_COLUMN *ui;
};

#endif
