#ifndef ORVI_RECORDS_DOCUMENT_EVENT_FORM_H
#define ORVI_RECORDS_DOCUMENT_EVENT_FORM_H

#include "document/document_form.h"

namespace Ui {
class DOCUMENT_EVENT_form;
}

// The form of a event: an appointment with its date-time, reminder flag and
// repetition rule (a weekday rule or an interval rule, or none). A new one (a map without "_id") starts with
// the current user among its persons.
class DOCUMENT_EVENT_form : public DOCUMENT_FORM
{
    Q_OBJECT
public:
    explicit DOCUMENT_EVENT_form(DOCUMENT *window);
    ~DOCUMENT_EVENT_form() override;

    QVariantMap toMap() override;
    void fromMap(const QVariantMap &map) override;
    QString title() override;
    QWidget *initialFocusWidget() override;

    Ui::DOCUMENT_EVENT_form *ui;

private slots:
    void slotGroupboxRepeatingToggled(bool on);
    void slotGroupboxSpecialToggled(bool on);

private:
    void updateEnding();
    QVariantMap m_loadedRule;
};

#endif
