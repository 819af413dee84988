#ifndef ORVI_WIDGETS_MDATETIMEEDITWIDGET_H
#define ORVI_WIDGETS_MDATETIMEEDITWIDGET_H

#include <QDate>
#include <QDateTime>

// What every date and date-time editor offers, whatever widget it is built
// on. Implementations inherit their widget base first and this second.
class MDateTimeEditWidget
{
public:
    virtual void setDateTime(const QDateTime &value) = 0;
    // The same as setDate(); kept for callers that name it so.
    virtual void setDateValue(const QDate &value) = 0;
    virtual void setDate(const QDate &value) = 0;
    // The date of dateTime(), or the null date when that is invalid.
    virtual QDate date() const = 0;
    // The value read from the text, or the invalid date-time.
    virtual QDateTime dateTime() const = 0;
};

#endif
