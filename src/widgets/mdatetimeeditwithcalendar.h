#ifndef ORVI_WIDGETS_MDATETIMEEDITWITHCALENDAR_H
#define ORVI_WIDGETS_MDATETIMEEDITWITHCALENDAR_H

#include "widgets/mdatetimeeditwidget.h"

#include <QModelIndex>
#include <QWidget>

class QToolButton;

// Any date editor with a button beside it that opens a calendar popup. When
// it edits a cell (setModelIndex), a date picked in the calendar is written
// straight into that cell.
class MDateTimeEditWithCalendar : public QWidget, public MDateTimeEditWidget
{
    Q_OBJECT
public:
    // inner must be a QWidget; it becomes a child of this widget.
    MDateTimeEditWithCalendar(MDateTimeEditWidget *inner, QWidget *parent = nullptr);

    void setDateTime(const QDateTime &value) override;
    void setDateValue(const QDate &value) override;
    void setDate(const QDate &value) override;
    QDate date() const override;
    QDateTime dateTime() const override;

    void setModelIndex(const QModelIndex &index);

    // Reads general/datetimeweekstartsunday into the flag all calendars
    // share; every constructor calls it.
    static void readWeekStart();
    static bool weekStartsSunday();

    MDateTimeEditWidget *inner() const { return m_inner; }

public slots:
    void slotShowCalendar();
    void slotDateChosen(const QDate &d);

protected:
    void focusInEvent(QFocusEvent *event) override;

private:
    MDateTimeEditWidget *m_inner;
    QWidget *m_innerWidget;
    QToolButton *m_button;
    QModelIndex m_index;
    static bool s_weekStartsSunday;
};

// The compound around an MDateTimeEditBox: the date fields of the forms.
class MDateTimeEditWithCalendarBox : public MDateTimeEditWithCalendar
{
    Q_OBJECT
public:
    explicit MDateTimeEditWithCalendarBox(QWidget *parent = nullptr);
};

// The compound around a plain MDateTimeEdit.
class MDateTimeEditWithCalendarPlain : public MDateTimeEditWithCalendar
{
    Q_OBJECT
public:
    explicit MDateTimeEditWithCalendarPlain(QWidget *parent = nullptr);
};

#endif
