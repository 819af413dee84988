#ifndef ORVI_RECORDS_DOCUMENT_TASK_FORM_H
#define ORVI_RECORDS_DOCUMENT_TASK_FORM_H

#include "document/document_form.h"

namespace Ui {
class DOCUMENT_TASK_form;
}

// The form of a task: a job of work with its dates, status, short notes
// and assignees. A new one (a map without "_id") starts with the current user among its persons.
class DOCUMENT_TASK_form : public DOCUMENT_FORM
{
    Q_OBJECT
public:
    explicit DOCUMENT_TASK_form(DOCUMENT *window);
    ~DOCUMENT_TASK_form() override;

    QVariantMap toMap() override;
    void fromMap(const QVariantMap &map) override;
    QString title() override;
    QWidget *initialFocusWidget() override;

    Ui::DOCUMENT_TASK_form *ui;
};

#endif
