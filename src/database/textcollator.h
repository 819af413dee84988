#ifndef ORVI_DATABASE_TEXTCOLLATOR_H
#define ORVI_DATABASE_TEXTCOLLATOR_H

#include <QCollator>
#include <QLocale>
#include <QString>

// The order of texts in the user's locale (the program's default locale when
// the collator is made): a letter with an accent stands where the locale
// puts it, near its plain letter or after the alphabet, never by its code.
// Compared without case, texts that differ only in case still come in one
// order, the locale's, so that a sort does not depend on the order the rows
// came in. The C and POSIX locales sort in the Unicode default order.
class TextCollator
{
public:
    explicit TextCollator(const QLocale &locale = QLocale());

    int compare(const QString &left, const QString &right, Qt::CaseSensitivity caseSensitivity) const;

private:
    QCollator m_cased;
    QCollator m_caseless;
};

#endif
