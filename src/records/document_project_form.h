#ifndef ORVI_RECORDS_DOCUMENT_PROJECT_FORM_H
#define ORVI_RECORDS_DOCUMENT_PROJECT_FORM_H

#include "document/document_form.h"

namespace Ui {
class DOCUMENT_PROJECT_form;
}

// The form of a project: number, dates, price, a status chosen from the
// "project-status" documents (or typed), the history of status changes and
// the ten relation lists. A status change made in this window is kept as
// one automatic history row while "Save status change" is ticked.
class DOCUMENT_PROJECT_form : public DOCUMENT_FORM
{
    Q_OBJECT
public:
    explicit DOCUMENT_PROJECT_form(DOCUMENT *window);
    ~DOCUMENT_PROJECT_form() override;

    QVariantMap toMap() override;
    void fromMap(const QVariantMap &map) override;
    QString title() override;
    QWidget *initialFocusWidget() override;

    // Refills the status choices from the view, keeping the shown text.
    void reloadStatuses();

    Ui::DOCUMENT_PROJECT_form *ui;

private slots:
    void slotProjectStatus();
    void slotStatusChanged();
    void slotHistoryCheckboxChanged();

protected slots:
    void slotCurrentTabChanged(int index) override;

private:
    bool loading = true;
};

#endif
