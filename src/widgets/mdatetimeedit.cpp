#include "widgets/mdatetimeedit.h"

#include "database/clock.h"
#include "database/msettings.h"
#include "database/textfunctions.h"

#include <QApplication>
#include <QPalette>

int MDateTimeEdit::s_formatIndex = 0;

MDateTimeEdit::MDateTimeEdit(QWidget *parent) : QLineEdit(parent)
{
    readDateFormat();
    connect(this, &QLineEdit::textChanged, this, &MDateTimeEdit::slotValidate);
}

void MDateTimeEdit::readDateFormat()
{
    s_formatIndex = MSettings::instance()->value(QStringLiteral("general/datetimeformat"), 0).toInt();
}

int MDateTimeEdit::formatIndex()
{
    return s_formatIndex;
}

QString MDateTimeEdit::dateText(const QDate &date)
{
    return date.toString(dateFormat(s_formatIndex));
}

QString MDateTimeEdit::dateTimeText(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return QString();
    QString text = dateText(dateTime.date());
    if (dateTime.time() != QTime(0, 0))
        text += dateTime.time().toString(timeFormat(s_formatIndex));
    return text;
}

void MDateTimeEdit::setDate(const QDate &value)
{
    m_value = QDateTime(value, QTime(0, 0));
    setText(dateText(value));
}

void MDateTimeEdit::setDateValue(const QDate &value)
{
    setDate(value);
}

void MDateTimeEdit::setDateTime(const QDateTime &value)
{
    m_value = value;
    setText(dateTimeText(value));
}

QDateTime MDateTimeEdit::dateTime() const
{
    return parse(text(), m_value);
}

QDate MDateTimeEdit::date() const
{
    const QDateTime value = dateTime();
    return value.isValid() ? value.date() : QDate();
}

namespace {

// Reads text with format, and with ever shorter heads of it, so that a date
// alone or a time without seconds still reads. used names the format that
// did.
QDateTime trial(const QString &text, QString format, QString *used)
{
    while (!format.isEmpty()) {
        const QDateTime value = QDateTime::fromString(text, format);
        if (value.isValid()) {
            *used = format;
            return value;
        }
        format.chop(1);
    }
    return QDateTime();
}

// The longest run of "y" in a format: 0 no year, 2 or 3 a two-digit year,
// 4 or more a full year.
int yearDigits(const QString &format)
{
    int longest = 0;
    int run = 0;
    for (const QChar c : format) {
        run = c == QLatin1Char('y') ? run + 1 : 0;
        longest = qMax(longest, run);
    }
    return longest;
}

// A two-digit year lands within the 80 years before and the 19 after the
// current one: 00 is 2000, a birth year 99 is 1999.
int fullYear(int twoDigits, int currentYear)
{
    int year = currentYear / 100 * 100 + twoDigits;
    if (year > currentYear + 19)
        year -= 100;
    else if (year < currentYear - 80)
        year += 100;
    return year;
}

} // namespace

QDateTime MDateTimeEdit::parse(const QString &text, const QDateTime &stored)
{
    if (text.isEmpty())
        return QDateTime();

    QString used;
    const int k = s_formatIndex;
    QDateTime result = trial(text, dateFormat(k) + timeFormat(k), &used);
    for (int i = 0; i <= 4 && !result.isValid(); ++i) {
        for (int j = 2; j <= 4 && !result.isValid(); ++j)
            result = trial(text, dateFormat(i) + timeFormat(j), &used);
    }
    if (!result.isValid() || result == stored)
        return result;

    // Qt reads a missing year as 1900 and a two-digit year as 19yy.
    const int digits = yearDigits(used);
    const QDate date = result.date();
    int year = date.year();
    if (digits == 0)
        year = Clock::today().year();
    else if (digits < 4)
        year = fullYear(date.year() - 1900, Clock::today().year());
    if (year != date.year()) {
        const QDate moved(year, date.month(), date.day());
        if (!moved.isValid())
            return QDateTime();
        result.setDate(moved);
    }
    return result;
}

void MDateTimeEdit::slotValidate()
{
    if (!dateTime().isValid()) {
        QPalette red = palette();
        const QBrush brush(Qt::red, Qt::SolidPattern);
        for (int group = 0; group < QPalette::NColorGroups; ++group) {
            red.setBrush(QPalette::ColorGroup(group), QPalette::Text, brush);
            red.setBrush(QPalette::ColorGroup(group), QPalette::HighlightedText, brush);
        }
        setPalette(red);
    } else {
        setPalette(QApplication::palette());
    }
}
