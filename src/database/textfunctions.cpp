/*
 * Helpers that turn stored values into text for display: rich text with links, numbers, durations,
 * date and time formats, and a short fingerprint; one more silences a tree of objects.
 * textToHtml() passes its text through linkify() twice, for mail and then for web addresses, and
 * escapes it before that unless it came as HTML. The duration functions share one numbering of
 * forms, so a new form needs a case in both durationText() and durationUnit(). dateFormat() and
 * timeFormat() share an index in the same way.
 */
#include "database/textfunctions.h"

#include "database/msettings.h"

#include <QCoreApplication>
#include <QLocale>
#include <QObject>
#include <QRegularExpression>
#include <QTime>

#include <cmath>

void blockSignalsRecursive(QObject *object)
{
    if (!object)
        return;
    // Blocking an object does not block its children, hence the walk through the whole tree.
    object->blockSignals(true);
    for (QObject *child : object->children())
        blockSignalsRecursive(child);
}

QString textHash(const QString &text)
{
    // Unsigned, so that an overflow wraps modulo 2^32 instead of being undefined.
    quint32 h = 0;
    for (const QChar c : text)
        h = h * 65599u + c.unicode();
    // The hash is read as signed and shifted by 2^32, which keeps the number positive, between
    // 2^31 and 2^32 + 2^31 - 1. "A" (65) becomes 4294967361, or "1Z1420X".
    const qint64 value = qint64(qint32(h)) + (qint64(1) << 32);
    return QString::number(value, 36).toUpper();
}

namespace {

// Replaces every match of pattern whose leading group is lead, keeping
// what the match starts with and linking the rest.
QString linkify(const QString &text, const QString &lead, const QString &body, const QString &hrefPrefix)
{
    // lead must not hold a capturing group of its own, or group 2 would no longer be the body;
    // that is why the patterns use "(?:".
    const QRegularExpression re(QStringLiteral("(%1)(%2)").arg(lead, body));
    QString out;
    int last = 0;
    QRegularExpressionMatchIterator it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.midRef(last, m.capturedStart() - last);
        const QString target = m.captured(2);
        // arg() with both texts at once fills the places in one pass, so a "%20" in an address is
        // not taken for a placeholder.
        out += m.captured(1) + QStringLiteral("<a href=\"%1%2\">%2</a>").arg(hrefPrefix, target);
        last = m.capturedEnd();
    }
    out += text.midRef(last);
    return out;
}

const QString kMailBody = QStringLiteral("[a-zA-Z\\d]+@[a-zA-Z\\d]+\\.[a-zA-Z]+");
const QString kLinkBody = QStringLiteral("(?:https?|ftp|file)://[^\\s'\"<>]+");
// In escaped plain text the angle brackets that end a link have become
// entities; the link still ends there.
const QString kEscapedLinkBody = QStringLiteral("(?:https?|ftp|file)://(?:(?!&lt;|&gt;)[^\\s'\"<>])+");

} // namespace

QString textToHtml(const QString &text)
{
    if (text.startsWith(QLatin1Char('<'))) {
        // An address is linked only after a tag or a blank. "[^a]" leaves out tags that begin with
        // "a", so the text right after an opening anchor is not linked again.
        const QString lead = QStringLiteral("<[^a][^>]+>(?:<span[^>]+>)?|\\s");
        QString out = linkify(text, lead, kMailBody, QStringLiteral("mailto:"));
        // The links made by the first pass stay as they are, since "mailto:" is none of the
        // schemes looked for here.
        return linkify(out, lead, kLinkBody, QString());
    }

    // Plain text is escaped first, so that "<" or "&" in it stay text.
    QString out;
    out.reserve(text.size() + 16);
    QChar previous;
    bool hasPrevious = false;
    for (const QChar c : text) {
        // HTML folds runs of blanks into one. Three blanks become one plain blank and two
        // "&nbsp;", so the line can still wrap at the first.
        if (c == QLatin1Char(' ') && hasPrevious
            && (previous == QLatin1Char(' ') || previous == QLatin1Char('\n')
                || previous == QLatin1Char('\r')))
            out += QStringLiteral("&nbsp;");
        else if (c == QLatin1Char('&'))
            out += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            out += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            out += QStringLiteral("&gt;");
        else if (c == QChar(0x2044))
            out += QLatin1Char('/');
        else
            out += c;
        // Keeps the character of the source, not what was written for it, so the third blank of a
        // run still follows a blank.
        previous = c;
        hasPrevious = true;
    }
    // Has to come after the escaping, or the brackets of the tag would be escaped too.
    out.replace(QRegularExpression(QStringLiteral("(\\r\\f|\\n)")), QStringLiteral("<br />"));
    const QString lead = QStringLiteral("^|\\s");
    out = linkify(out, lead, kMailBody, QStringLiteral("mailto:"));
    return linkify(out, lead, kEscapedLinkBody, QString());
}

QString decimalText(double value, int decimals)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', decimals);
}

// A bool converts to a number as well and would show as "1.00", so it is told apart by its type
// and shown as "true" or "false".
QString decimalText(const QVariant &value)
{
    bool number = false;
    const double parsed = value.toDouble(&number);
    // Text is read as the program writes numbers into documents, with a point.
    if (!number || value.userType() == QMetaType::Bool)
        return value.toString();
    return decimalText(parsed, 2);
}

QString durationText(double hours, int format, int decimals)
{
    // A duration comes from a document: one beyond a hundred thousand years
    // (or no number at all) is unknown, and unknown shows as nothing.
    if (!std::isfinite(hours) || std::abs(hours) > maxDurationHours)
        return QString();
    const qint64 seconds = qint64(hours * 60 * 60);
    const int dayLength = 24 * 60 * 60;
    int ofDay = int(seconds % dayLength);
    if (ofDay < 0)
        ofDay += dayLength;
    const QTime clock = QTime(0, 0).addSecs(ofDay);
    const qint64 days = qint64(hours / 24);

    // With 26.5 hours, days is 1 and clock is 02:30. Form 0 gives 1590 minutes, form 3 "26:30",
    // form 4 "1d 2:30" and form 5 "1d 2:30:0", as the clock parts of the last two are not padded.
    switch (format) {
    case 0:
        return decimalText(hours * 60, decimals);
    case 1:
        return decimalText(hours, decimals);
    case 2:
        return decimalText(hours / 24, decimals);
    case 3:
        return QStringLiteral("%1:%2")
            .arg(days * 24 + clock.hour())
            .arg(clock.minute(), 2, 10, QLatin1Char('0'));
    case 4:
        return QStringLiteral("%1d %2").arg(days).arg(clock.toString(QStringLiteral("H:m")));
    case 5:
        return QStringLiteral("%1d %2").arg(days).arg(clock.toString(QStringLiteral("H:m:s")));
    default:
        return QString();
    }
}

QString durationUnit(int format)
{
    switch (format) {
    case 0:
        return QCoreApplication::translate("DURATION", "min");
    case 1:
        return QCoreApplication::translate("DURATION", "hrs");
    case 2:
        return QCoreApplication::translate("DURATION", "days");
    case 3:
        return QCoreApplication::translate("DURATION", "h:mm");
    case 4:
        return QCoreApplication::translate("DURATION", "d h:m");
    case 5:
        return QCoreApplication::translate("DURATION", "d h:m:s");
    default:
        return QString();
    }
}

QString durationHeading(const QString &heading)
{
    // A setting not yet stored counts as form 0, minutes; an unknown form leaves the heading
    // without a unit.
    const QString unit
        = durationUnit(MSettings::instance()->value(QStringLiteral("general/durationformat"), 0).toInt());
    return unit.isEmpty() ? heading : QStringLiteral("%1 (%2)").arg(heading, unit);
}

QString dateFormat(int index)
{
    switch (index) {
    case 0:
        return QLocale().dateFormat(QLocale::ShortFormat);
    case 1:
        return QStringLiteral("d.M.yyyy");
    case 2:
        return QStringLiteral("M/d/yyyy");
    case 3:
        return QStringLiteral("yyyy-MM-dd");
    // The same date as index 3; the two differ in timeFormat(), which joins date and time with "T"
    // for 3 and with a blank for 4.
    case 4:
        return QStringLiteral("yyyy-MM-dd");
    default:
        return QString();
    }
}

QString timeFormat(int index)
{
    switch (index) {
    case 0:
    case 1:
    case 2:
        return QStringLiteral(" ") + QLocale().timeFormat(QLocale::ShortFormat);
    case 3:
        return QStringLiteral("THH:mm:ss");
    case 4:
        return QStringLiteral(" HH:mm:ss");
    // An unknown index still gives the separator, while dateFormat() gives nothing for it.
    default:
        return QStringLiteral(" ");
    }
}

QString textUpToZero(const QByteArray &bytes)
{
    // indexOf() gives -1 when there is no zero byte; a zero in first place gives an empty text.
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}
