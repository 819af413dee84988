#ifndef ORVI_DATABASE_TEXTFUNCTIONS_H
#define ORVI_DATABASE_TEXTFUNCTIONS_H

#include <QByteArray>
#include <QString>
#include <QVariant>

class QObject;

// Blocks the signals of object and of all its descendants; for objects that
// are about to go.
void blockSignalsRecursive(QObject *object);

// A short fingerprint of a text: six or seven base-36 characters.
QString textHash(const QString &text);

// Text for a rich-text view: plain text is escaped, its runs of blanks and
// line breaks kept, and its web and mail addresses made links; text that
// begins with "<" is taken as HTML and only gets its links.
QString textToHtml(const QString &text);

// The UTF-8 text of bytes up to their first zero byte (all of them when
// they hold none).
QString textUpToZero(const QByteArray &bytes);

// A number with the given decimals as the program's spin boxes write it:
// the decimal point of the default locale ("0,70" in Czech), no group
// separators.
QString decimalText(double value, int decimals);

// A stored number with the editors' two decimals (decimalText()); a value
// that is no number is shown as stored.
QString decimalText(const QVariant &value);

// A duration in hours as text in one of six forms (general/durationformat);
// empty for one that is not finite or longer than maxDurationHours.
constexpr double maxDurationHours = 1e9;
QString durationText(double hours, int format, int decimals);

// The unit of a duration form ("min", "hrs", "days", "h:mm" ...), empty for
// an unknown one.
QString durationUnit(int format);

// A column heading for durations shown in the user's form, with its unit:
// "Duration (min)". The numbers alone would not say whether they count
// minutes or hours.
QString durationHeading(const QString &heading);

// The date format and the separator plus time format of a stored index
// (general/datetimeformat).
QString dateFormat(int index);
QString timeFormat(int index);

#endif
