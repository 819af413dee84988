/*
 * Joins a free-text date editor with a list of relative dates. The embedded line edit holds the
 * value, and the setters and getters pass straight through to it. Picking a list entry sends its
 * number through quickDate(), and the resulting date replaces the entry's text in the line edit.
 */
#include "widgets/mdatetimeeditbox.h"

#include "database/clock.h"
#include "widgets/mdatetimeedit.h"

#include <QKeyEvent>

MDateTimeEditBox::MDateTimeEditBox(QWidget *parent) : QComboBox(parent), m_edit(new MDateTimeEdit(this))
{
    setEditable(true);
    setLineEdit(m_edit);

    // The numbers are the case labels of quickDate(), not positions: 11 stands between 6 and 7.
    // Rows may be reordered, but each number must keep its case.
    const struct
    {
        const char *text;
        int data;
    } items[] = {
        { QT_TR_NOOP("Today"), 0 },
        { QT_TR_NOOP("Tomorrow"), 1 },
        { QT_TR_NOOP("This friday"), 2 },
        { QT_TR_NOOP("Next friday"), 3 },
        { QT_TR_NOOP("Plus week"), 4 },
        { QT_TR_NOOP("Plus 2 weeks"), 5 },
        { QT_TR_NOOP("Plus 3 weeks"), 6 },
        { QT_TR_NOOP("End of month"), 11 },
        { QT_TR_NOOP("Plus month"), 7 },
        { QT_TR_NOOP("Plus 2 months"), 8 },
        { QT_TR_NOOP("Plus 3 months"), 9 },
        { QT_TR_NOOP("Plus 6 months"), 10 },
        { QT_TR_NOOP("End of year"), 12 },
        { QT_TR_NOOP("Plus year"), 13 },
    };
    for (const auto &item : items)
        addItem(tr(item.text), item.data);
    // Room for a whole date and time: the quick choices alone make the box
    // too narrow for "28. 12. 2026 22:37:43". A date of two-digit day and
    // month at a late hour is among the widest texts of any format.
    const QString widest = MDateTimeEdit::dateTimeText(QDateTime(QDate(2026, 12, 28), QTime(22, 58, 48)));
    setMinimumContentsLength(widest.size());

    // activated() comes only from the user's choice, also when the same entry is picked again, so
    // filling the list above sets no date.
    connect(this, QOverload<int>::of(&QComboBox::activated), this, &MDateTimeEditBox::slotIndexChanged);
}

void MDateTimeEditBox::setDateTime(const QDateTime &value)
{
    m_edit->setDateTime(value);
}

void MDateTimeEditBox::setDateValue(const QDate &value)
{
    m_edit->setDate(value);
}

void MDateTimeEditBox::setDate(const QDate &value)
{
    m_edit->setDate(value);
}

QDate MDateTimeEditBox::date() const
{
    return m_edit->date();
}

QDateTime MDateTimeEditBox::dateTime() const
{
    return m_edit->dateTime();
}

QDate MDateTimeEditBox::quickDate(int choice, const QDate &today)
{
    const int weekday = today.dayOfWeek();
    switch (choice) {
    case 0:
        return today;
    case 1:
        return today.addDays(1);
    // Qt counts Monday as 1 and Sunday as 7. On a Friday this is today (5 - 5 = 0); on a Saturday
    // 5 - 6 = -1 becomes 6 days ahead.
    case 2: {
        int days = 5 - weekday;
        if (days < 0)
            days += 7;
        return today.addDays(days);
    }
    // The Friday of the following Monday-to-Sunday week: 11 days ahead from a Monday, 5 from a
    // Sunday.
    case 3:
        return today.addDays(12 - weekday);
    case 4:
        return today.addDays(7);
    case 5:
        return today.addDays(14);
    case 6:
        return today.addDays(21);
    // The month choices add blocks of 30 days, not calendar months: 31 January 2026 plus 30 days
    // is 2 March.
    case 7:
        return today.addDays(30);
    case 8:
        return today.addDays(60);
    case 9:
        return today.addDays(90);
    case 10:
        return today.addDays(180);
    case 11:
        return QDate(today.year(), today.month(), today.daysInMonth());
    case 12:
        return QDate(today.year(), 12, 31);
    case 13:
        return today.addDays(365);
    default:
        return QDate();
    }
}

void MDateTimeEditBox::slotIndexChanged(int index)
{
    const QDate date = quickDate(itemData(index).toInt(), Clock::today());
    if (date.isValid())
        setDate(date);
}

void MDateTimeEditBox::keyPressEvent(QKeyEvent *event)
{
    // Return must not reach QComboBox, which would by default add the typed text to the list as an
    // item without a number. Accepting the event also keeps these keys from the parent widgets.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QComboBox::keyPressEvent(event);
    }
}
