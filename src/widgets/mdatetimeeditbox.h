#ifndef ORVI_WIDGETS_MDATETIMEEDITBOX_H
#define ORVI_WIDGETS_MDATETIMEEDITBOX_H

#include "widgets/mdatetimeeditwidget.h"

#include <QComboBox>

class MDateTimeEdit;

// An editable combo box whose line edit is an MDateTimeEdit and whose list
// offers quick choices counted from today ("Tomorrow", "End of month", ...).
class MDateTimeEditBox : public QComboBox, public MDateTimeEditWidget
{
    Q_OBJECT
public:
    explicit MDateTimeEditBox(QWidget *parent = nullptr);

    void setDateTime(const QDateTime &value) override;
    void setDateValue(const QDate &value) override;
    void setDate(const QDate &value) override;
    QDate date() const override;
    QDateTime dateTime() const override;

    // The date of a quick choice (the item data), counted from today; the
    // null date for data outside the table.
    static QDate quickDate(int choice, const QDate &today);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void slotIndexChanged(int index);

private:
    MDateTimeEdit *m_edit;
};

#endif
