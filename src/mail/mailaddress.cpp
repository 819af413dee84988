#include "mail/mailaddress.h"

#include <QUrl>

#include <algorithm>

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

namespace {

bool isControl(QChar c)
{
    return c.category() == QChar::Other_Control;
}

// The characters of RFC 5322's atext in ASCII.
bool isAsciiAtext(QChar c)
{
    static const QString others = QStringLiteral("!#$%&'*+-/=?^_`{|}~");
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || others.contains(c);
}

// A word of a display name without quotes: atext, with the dots of
// RFC 5322's obsolete phrase, and what is not ASCII (RFC 6532).
bool isPhraseChar(QChar c)
{
    if (c.unicode() < 0x80)
        return isAsciiAtext(c) || c == QLatin1Char('.');
    return !c.isSpace() && !isControl(c) && c.category() != QChar::Other_Format;
}

// A label of a domain: letters, digits and "-", letters and digits of any
// script included (an internationalised domain name).
bool isDomainChar(QChar c)
{
    if (c.unicode() < 0x80)
        return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('.');
    return c.isLetterOrNumber() || c.isMark();
}

// The entries of a list, split at "," and ";" outside quoted strings and
// comments.
QStringList splitEntries(const QString &text)
{
    QStringList entries;
    QString current;
    bool quoted = false;
    bool escaped = false;
    int comment = 0;
    for (const QChar c : text) {
        if (escaped)
            escaped = false;
        else if ((quoted || comment > 0) && c == QLatin1Char('\\'))
            escaped = true;
        else if (comment == 0 && c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char('('))
            ++comment;
        else if (!quoted && comment > 0 && c == QLatin1Char(')'))
            --comment;
        else if (!quoted && comment == 0 && (c == QLatin1Char(',') || c == QLatin1Char(';'))) {
            entries.append(current);
            current.clear();
            continue;
        }
        current.append(c);
    }
    entries.append(current);
    return entries;
}

// Reads one entry of a list (no control character in it).
class EntryReader
{
public:
    explicit EntryReader(const QString &text) : m_text(text) { }

    bool atEnd() const { return m_pos >= m_text.size(); }
    QChar peek() const { return atEnd() ? QChar() : m_text.at(m_pos); }

    // Blanks and comments; false for a comment that does not end.
    bool skipCfws()
    {
        while (!atEnd()) {
            if (peek() == QLatin1Char(' ')) {
                ++m_pos;
            } else if (peek() == QLatin1Char('(')) {
                int depth = 0;
                do {
                    const QChar c = m_text.at(m_pos++);
                    if (c == QLatin1Char('\\'))
                        ++m_pos;
                    else if (c == QLatin1Char('('))
                        ++depth;
                    else if (c == QLatin1Char(')'))
                        --depth;
                } while (depth > 0 && !atEnd());
                if (depth > 0 || m_pos > m_text.size())
                    return false;
            } else {
                return true;
            }
        }
        return true;
    }

    // The content of a quoted string, the opening quote under the
    // position; false when it does not end.
    bool quotedString(QString *content)
    {
        ++m_pos;
        while (!atEnd()) {
            const QChar c = m_text.at(m_pos++);
            if (c == QLatin1Char('"'))
                return true;
            if (c == QLatin1Char('\\')) {
                if (atEnd())
                    return false;
                content->append(m_text.at(m_pos++));
            } else {
                content->append(c);
            }
        }
        return false;
    }

    QString run(bool (*accepts)(QChar))
    {
        const int start = m_pos;
        while (!atEnd() && accepts(peek()))
            ++m_pos;
        return m_text.mid(start, m_pos - start);
    }

    // The domain of a bare address, the "@" under the position.
    bool domain(QString *domain)
    {
        ++m_pos;
        *domain = run(isDomainChar);
        if (domain->isEmpty())
            return false;
        for (const QString &label : domain->split(QLatin1Char('.'))) {
            if (label.isEmpty() || label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-')))
                return false;
        }
        return true;
    }

    // local-part "@" domain, the local part a dot-atom of ASCII.
    bool bareAddress(QString *address)
    {
        const QString local = run([](QChar c) { return isAsciiAtext(c) || c == QLatin1Char('.'); });
        QString host;
        if (!isDotAtom(local) || peek() != QLatin1Char('@') || !domain(&host))
            return false;
        *address = local + QLatin1Char('@') + host;
        return true;
    }

    static bool isDotAtom(const QString &text)
    {
        if (text.isEmpty() || text.startsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char('.'))
            || text.contains(QLatin1String("..")))
            return false;
        for (const QChar c : text) {
            if (!isAsciiAtext(c) && c != QLatin1Char('.'))
                return false;
        }
        return true;
    }

    // [display-name] "<" bare address ">", or bare address, and nothing after.
    bool address(MailAddress *result)
    {
        QStringList words;
        bool quoted = false;
        if (!skipCfws())
            return false;
        while (!atEnd()) {
            if (peek() == QLatin1Char('"')) {
                QString content;
                if (!quotedString(&content))
                    return false;
                words.append(content);
                quoted = true;
            } else if (isPhraseChar(peek())) {
                words.append(run(isPhraseChar));
            } else {
                break;
            }
            if (!skipCfws())
                return false;
        }
        QString bare;
        QString name;
        if (peek() == QLatin1Char('<')) {
            ++m_pos;
            if (!skipCfws() || !bareAddress(&bare) || !skipCfws() || peek() != QLatin1Char('>'))
                return false;
            ++m_pos;
            name = words.join(QLatin1Char(' '));
        } else if (peek() == QLatin1Char('@') && words.size() == 1 && !quoted && isDotAtom(words.first())) {
            QString host;
            if (!domain(&host))
                return false;
            bare = words.first() + QLatin1Char('@') + host;
        } else {
            return false;
        }
        if (!skipCfws() || !atEnd())
            return false;
        *result = MailAddress(name, bare);
        return true;
    }

private:
    const QString &m_text;
    int m_pos = 0;
};

bool hasControl(const QString &text)
{
    for (const QChar c : text) {
        if (isControl(c))
            return true;
    }
    return false;
}

bool parseEntry(const QString &text, MailAddress *address)
{
    return !hasControl(text) && EntryReader(text).address(address);
}

// What a text copied from a page brings along unseen around an address: a
// blank of any kind (a no-break space, a tab) or a character that is only
// a format mark (a zero-width space, a byte order mark, a direction mark).
// A line break is none of them: it stays and is refused.
bool isUnseenAtEnd(QChar c)
{
    if (c == QLatin1Char('\t'))
        return true;
    const QChar::Category category = c.category();
    return category == QChar::Separator_Space || category == QChar::Other_Format;
}

QString withoutUnseenEnds(const QString &entry)
{
    int from = 0;
    int to = entry.size();
    while (from < to && isUnseenAtEnd(entry.at(from)))
        ++from;
    while (to > from && isUnseenAtEnd(entry.at(to - 1)))
        --to;
    return entry.mid(from, to - from);
}

} // namespace

bool MailAddress::parseList(const QString &text, QList<MailAddress> *addresses, QString *refused)
{
    QList<MailAddress> result;
    for (const QString &written : splitEntries(text)) {
        // What cannot be seen at its ends is not sent: what goes is what
        // the field shows.
        const QString entry = withoutUnseenEnds(written);
        // An entry of blanks only is no entry; a line break is no blank.
        if (entry.trimmed().isEmpty() && !hasControl(entry))
            continue;
        MailAddress a;
        if (!parseEntry(entry, &a)) {
            if (refused)
                *refused = entry.trimmed();
            return false;
        }
        result.append(a);
    }
    *addresses = result;
    return true;
}

bool MailAddress::isBareAddress(const QString &text)
{
    if (hasControl(text))
        return false;
    EntryReader reader(text);
    QString bare;
    return reader.bareAddress(&bare) && reader.atEnd();
}

QString MailAddress::asciiAddress() const
{
    if (!isBareAddress(m_address))
        return QString();
    const int at = m_address.lastIndexOf(QLatin1Char('@'));
    QStringList labels = m_address.mid(at + 1).split(QLatin1Char('.'));
    for (QString &label : labels) {
        if (std::all_of(label.cbegin(), label.cend(), [](QChar c) { return c.unicode() < 0x80; }))
            continue;
        // The mapping of IDNA may give no label, or more than one, or one
        // that no host name has.
        const QByteArray ace = QUrl::toAce(label);
        if (ace.isEmpty() || ace.size() > 63 || ace.startsWith('-') || ace.endsWith('-')
            || !std::all_of(ace.cbegin(), ace.cend(),
                [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }))
            return QString();
        label = QString::fromLatin1(ace);
    }
    return m_address.left(at + 1) + labels.join(QLatin1Char('.'));
}

QList<MailAddress> MailAddress::fromStringList(const QString &text)
{
    QList<MailAddress> result;
    for (const QString &entry : splitEntries(text)) {
        if (entry.trimmed().isEmpty())
            continue;
        MailAddress a;
        if (!parseEntry(entry, &a)) {
            a = MailAddress(entry);
            a.m_unparsed = entry.trimmed();
        }
        result.append(a);
    }
    return result;
}

QString MailAddress::toStringList(const QList<MailAddress> &list)
{
    QStringList texts;
    for (const MailAddress &a : list)
        texts.append(a.toString());
    return texts.join(QStringLiteral(", "));
}

QString MailAddress::toHeaderList(const QList<MailAddress> &list)
{
    QStringList texts;
    for (const MailAddress &a : list) {
        if (!a.name().isEmpty() || !a.address().isEmpty())
            texts.append(a.headerText());
    }
    return texts.join(QStringLiteral(", "));
}
