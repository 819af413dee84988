#include "database/textcollator.h"

TextCollator::TextCollator(const QLocale &locale) : m_cased(locale), m_caseless(locale)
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
