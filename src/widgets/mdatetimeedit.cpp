#include "widgets/mdatetimeedit.h"

#include "database/clock.h"
#include "database/msettings.h"
#include "database/textfunctions.h"

#include <QApplication>
#include <QPalette>
#include <QRegularExpression>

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
    m_valueText = dateText(value);
    setText(m_valueText);
}

void MDateTimeEdit::setDateValue(const QDate &value)
{
    setDate(value);
}

void MDateTimeEdit::setDateTime(const QDateTime &value)
{
    m_value = value;
    m_valueText = dateTimeText(value);
    setText(m_valueText);
}

QDateTime MDateTimeEdit::dateTime() const
{
    if (m_value.isValid() && text() == m_valueText)
        return m_value;
    return parse(text(), m_value);
}

QDate MDateTimeEdit::date() const
{
    const QDateTime value = dateTime();
    return value.isValid() ? value.date() : QDate();
}

namespace {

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

// Where the two digits of a "yy" year stand in text read with format: the
// format up to its "yy" becomes a pattern; -1 when text does not fit it.
int twoDigitYearAt(const QString &text, const QString &format, int *formatAt)
{
    QString pattern = QStringLiteral("^");
    int i = 0;
    while (i < format.size()) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            const int end = format.indexOf(QLatin1Char('\''), i + 1);
            const QString literal = end < 0 ? format.mid(i + 1) : format.mid(i + 1, end - i - 1);
            pattern += literal.isEmpty() ? QStringLiteral("'") : QRegularExpression::escape(literal);
            i = end < 0 ? format.size() : end + 1;
            continue;
        }
        int run = 1;
        while (i + run < format.size() && format.at(i + run) == c)
            ++run;
        if (c == QLatin1Char('y') && run == 2) {
            *formatAt = i;
            pattern += QStringLiteral("(\\d{2})");
            const QRegularExpressionMatch match = QRegularExpression(pattern).match(text);
            return match.hasMatch() ? match.capturedStart(1) : -1;
        }
        if (c == QLatin1Char('y'))
            pattern += QStringLiteral("\\d{%1}").arg(run);
        else if ((c == QLatin1Char('d') || c == QLatin1Char('M')) && run <= 2)
            pattern += run == 1 ? QStringLiteral("\\d{1,2}") : QStringLiteral("\\d{2}");
        else if (c == QLatin1Char('d') || c == QLatin1Char('M'))
            pattern += QStringLiteral("\\p{L}+\\.?");
        else
            pattern += QRegularExpression::escape(QString(run, c));
        i += run;
    }
    return -1;
}

// Reads text with one format, the year filled in before the date is
// checked: Qt takes a missing year for 1900 and "yy" for 19yy, and 29
// February of 1900 does not exist. A missing year is the current one, two
// digits fall in the window of fullYear(). A value that Qt reads as stored
// stays as it is.
QDateTime readWith(const QString &text, const QString &format, const QDateTime &stored, int currentYear)
{
    const int digits = yearDigits(format);
    if (digits >= 4)
        return QDateTime::fromString(text, format);
    const QDateTime plain = QDateTime::fromString(text, format);
    if (plain.isValid() && plain == stored)
        return plain;
    // A separator no date holds carries the year past the rest of the text.
    const QString separator = QStringLiteral("\u00a7");
    if (digits == 0)
        return QDateTime::fromString(
            text + separator + QString::number(currentYear), format + separator + QStringLiteral("yyyy"));
    int formatAt = -1;
    const int at = digits == 2 ? twoDigitYearAt(text, format, &formatAt) : -1;
    if (at < 0) {
        if (!plain.isValid())
            return QDateTime();
        const QDate moved(
            fullYear(plain.date().year() - 1900, currentYear), plain.date().month(), plain.date().day());
        return moved.isValid() ? QDateTime(moved, plain.time()) : QDateTime();
    }
    const int year = fullYear(text.midRef(at, 2).toInt(), currentYear);
    QString fullText = text;
    fullText.replace(at, 2, QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0')));
    QString fullFormat = format;
    fullFormat.replace(formatAt, 2, QStringLiteral("yyyy"));
    return QDateTime::fromString(fullText, fullFormat);
}

// Reads text with format, and with ever shorter heads of it, so that a date
// alone or a time without seconds still reads.
QDateTime trial(const QString &text, QString format, const QDateTime &stored, int currentYear)
{
    while (!format.isEmpty()) {
        const QDateTime value = readWith(text, format, stored, currentYear);
        if (value.isValid())
            return value;
        format.chop(1);
    }
    return QDateTime();
}

} // namespace

QDateTime MDateTimeEdit::parse(const QString &text, const QDateTime &stored)
{
    if (text.isEmpty())
        return QDateTime();

    const int k = s_formatIndex;
    const int year = Clock::today().year();
    QDateTime result = trial(text, dateFormat(k) + timeFormat(k), stored, year);
    for (int i = 0; i <= 4 && !result.isValid(); ++i) {
        for (int j = 2; j <= 4 && !result.isValid(); ++j)
            result = trial(text, dateFormat(i) + timeFormat(j), stored, year);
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
