#ifndef ORVI_PREVIEW_DOCUMENT_PREVIEW_PERSON_H
#define ORVI_PREVIEW_DOCUMENT_PREVIEW_PERSON_H

#include "preview/document_preview_uibased.h"

namespace Ui {
class DOCUMENT_PREVIEW_PERSON;
}

// The preview of a person: name, photo, description, birthday, web, address,
// e-mails, phones, the linked events, tasks and timesheets, and the
// attachments.
class DOCUMENT_PREVIEW_PERSON : public DOCUMENT_PREVIEW_UIBASED
{
    Q_OBJECT
public:
    explicit DOCUMENT_PREVIEW_PERSON(QWidget *parent);
    ~DOCUMENT_PREVIEW_PERSON() override;

protected:
    void refresh() override;

private:
    Ui::DOCUMENT_PREVIEW_PERSON *ui;
};

#endif
