#include "database/textcollator.h"

namespace {

// The C and POSIX locales have no collation of their own, and their
// collators compare code points: texts sort there in the Unicode default
// order, which English follows.
QLocale collationLocale(const QLocale &locale)
{
    return locale.language() == QLocale::C ? QLocale(QLocale::English) : locale;
}

} // namespace

TextCollator::TextCollator(const QLocale &locale)
    : m_cased(collationLocale(locale)), m_caseless(collationLocale(locale))
{
    m_cased.setCaseSensitivity(Qt::CaseSensitive);
    m_caseless.setCaseSensitivity(Qt::CaseInsensitive);
}

int TextCollator::compare(
    const QString &left, const QString &right, Qt::CaseSensitivity caseSensitivity) const
{
    if (caseSensitivity == Qt::CaseInsensitive) {
        const int caseless = m_caseless.compare(left, right);
        if (caseless != 0)
            return caseless;
    }
    return m_cased.compare(left, right);
}
