#ifndef ORVI_PREVIEW_DOCUMENT_PREVIEW_USER_H
#define ORVI_PREVIEW_DOCUMENT_PREVIEW_USER_H

#include "preview/document_preview_uibased.h"

namespace Ui {
class DOCUMENT_PREVIEW_USER;
}

// The preview of the user list. A user document as the user editor stores it
// has neither a name nor a description, so the pane stays empty.
class DOCUMENT_PREVIEW_USER : public DOCUMENT_PREVIEW_UIBASED
{
    Q_OBJECT
public:
    explicit DOCUMENT_PREVIEW_USER(QWidget *parent);
    ~DOCUMENT_PREVIEW_USER() override;

protected:
    void refresh() override;

private:
    Ui::DOCUMENT_PREVIEW_USER *ui;
};

#endif
