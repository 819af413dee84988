#include "mail/mailaddress.h"

#include <QRegularExpression>

MailAddress::MailAddress(const QString &name, const QString &address)
    : m_name(name), m_address(address.trimmed())
{
}

MailAddress::MailAddress(const QString &text)
{
    const QString t = text.trimmed();
    const int open = t.lastIndexOf(QLatin1Char('<'));
    const int close = t.lastIndexOf(QLatin1Char('>'));
    if (open >= 0 && close > open) {
        m_address = t.mid(open + 1, close - open - 1).trimmed();
        QString name = t.left(open).trimmed();
        if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
            name = name.mid(1, name.size() - 2);
        m_name = name;
    } else {
        m_address = t;
    }
}

QString MailAddress::toString() const
{
    if (m_name.isEmpty())
        return m_address;
    return QStringLiteral("%1 <%2>").arg(m_name, m_address);
}

QString MailAddress::headerText() const
{
    if (m_name.isEmpty())
        return m_address.isEmpty() ? QStringLiteral("<>") : m_address;
    return QStringLiteral("%1 <%2>").arg(quotedName(m_name), m_address);
}

QString MailAddress::quotedName(const QString &name)
{
    static const QString specials = QStringLiteral("()<>[]:;@\\,.\"");
    bool quote = false;
    for (const QChar c : name)
        quote = quote || specials.contains(c);
    if (!quote)
        return name;
    QString quoted = name;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QList<MailAddress> MailAddress::fromStringList(const QString &text)
{
    QList<MailAddress> result;
    // Separators inside quoted names do not split.
    QString current;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (!quoted && (c == QLatin1Char(',') || c == QLatin1Char(';'))) {
            if (!current.trimmed().isEmpty())
                result.append(MailAddress(current));
            current.clear();
            continue;
        }
        current.append(c);
    }
    if (!current.trimmed().isEmpty())
        result.append(MailAddress(current));
    return result;
}

QString MailAddress::toStringList(const QList<MailAddress> &list)
{
    QStringList texts;
    for (const MailAddress &a : list)
        texts.append(a.toString());
    return texts.join(QStringLiteral(", "));
}
