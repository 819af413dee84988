#include "mail/mailanswerbudget.h"

#include <QByteArrayList>
#include <QObject>

#include <limits>

namespace {

// What an IMAP fetch brings for each message beyond its literals: flags,
// a uid, a size, a date.
const qint64 kAttributeBytes = 512;
// Literals of one message in a fetch: its text or header, names in its
// structure.
const int kLiteralsPerMessage = 64;
// A line of a POP3 listing: a number and a unique id of at most 70
// characters (RFC 1939), or a number and a size.
const qint64 kUidlLineBytes = 128;
const qint64 kListLineBytes = 64;
// Received bytes carry TLS records around the text: room for them.
qint64 withRecords(qint64 bytes)
{
    return bytes + bytes / 32;
}

qint64 sum(qint64 a, qint64 b)
{
    return a > std::numeric_limits<qint64>::max() - b ? std::numeric_limits<qint64>::max() : a + b;
}

qint64 product(qint64 a, qint64 b)
{
    return b != 0 && a > std::numeric_limits<qint64>::max() / b ? std::numeric_limits<qint64>::max() : a * b;
}

// A number of digits alone; -1 for anything else, a bound beyond any for
// one too long to read.
qint64 numberOf(const QByteArray &text)
{
    if (text.isEmpty())
        return -1;
    qint64 n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        if (n > (qint64(1) << 50))
            return std::numeric_limits<qint64>::max();
        n = n * 10 + (c - '0');
    }
    return n;
}

// Whether an IMAP command fetches the text of a message or of a part
// ("BODY.PEEK[]", "BODY[TEXT]", "BODY.PEEK[1.2]", "RFC822"), not only
// headers, sizes or structures.
bool fetchesText(const QByteArray &upper)
{
    if (!upper.contains("FETCH"))
        return false;
    for (int open = upper.indexOf('['); open >= 0; open = upper.indexOf('[', open + 1)) {
        const int close = upper.indexOf(']', open);
        if (close < 0)
            return true;
        const QByteArray section = upper.mid(open + 1, close - open - 1);
        const int dot = section.lastIndexOf('.');
        const QByteArray last = section.mid(dot + 1);
        if (section.isEmpty() || last == "TEXT"
            || (!last.isEmpty() && last.at(0) >= '0' && last.at(0) <= '9'))
            return true;
    }
    for (const QByteArray &word : upper.split(' ')) {
        const QByteArray item = QByteArray(word).replace('(', "").replace(')', "");
        if (item == "RFC822" || item == "RFC822.TEXT" || item.startsWith("BINARY"))
            return true;
    }
    return false;
}

// The size of the literal that an IMAP line announces ("... {12345}"); -1
// for none, and a size beyond any bound for a number too long to read.
qint64 announcedLiteral(const std::string &line)
{
    if (line.empty() || line.back() != '}')
        return -1;
    const size_t open = line.rfind('{');
    if (open == std::string::npos || open + 2 > line.size() - 1)
        return -1;
    return numberOf(QByteArray::fromStdString(line.substr(open + 1, line.size() - open - 2)));
}

} // namespace

bool MailAnswerBudget::refuse(const QString &text)
{
    if (m_refusal.isEmpty())
        m_refusal = text;
    return false;
}

void MailAnswerBudget::commandSent(const std::string &line)
{
    const QByteArray command = QByteArray::fromStdString(line).toUpper();
    m_answerBytes = 0;
    m_literals = 0;
    m_lines = 0;
    m_lineBytes = 0;
    m_expected = 0;
    if (m_protocol == Protocol::Imap)
        imapCommand(command);
    else
        pop3Command(command);
}

void MailAnswerBudget::imapCommand(const QByteArray &command)
{
    m_text = fetchesText(command);
    m_answerBudget = maxListBytes;
    m_literalBudget = maxListLiterals;
    // "tag FETCH set items" or "tag UID FETCH set items".
    const QByteArrayList words = command.split(' ');
    const int fetch = words.indexOf("FETCH");
    if (fetch < 1 || fetch > 2)
        return;
    const qint64 messages = messagesIn(words.value(fetch + 1));
    qint64 each = kAttributeBytes;
    if (m_text)
        each = sum(qMax(m_bodyLimit, maxHeaderLiteral), maxLineBytes);
    else if (command.contains("HEADER") || command.contains("RFC822"))
        each = sum(maxHeaderLiteral, maxLineBytes);
    else if (command.contains("BODY") || command.contains("ENVELOPE"))
        each = maxLineBytes;
    m_answerBudget = sum(product(messages, each), maxLineBytes);
    m_literalBudget = int(qMin<qint64>(
        std::numeric_limits<int>::max(), sum(product(messages, kLiteralsPerMessage), maxListLiterals)));
}

qint64 MailAnswerBudget::messagesIn(const QByteArray &set) const
{
    qint64 count = 0;
    for (const QByteArray &item : set.split(',')) {
        const int colon = item.indexOf(':');
        const qint64 first = colon < 0 ? numberOf(item) : numberOf(item.left(colon));
        qint64 last = colon < 0 ? first : numberOf(item.mid(colon + 1));
        if (item.mid(colon + 1) == "*" || item == "*")
            last = qMax<qint64>(m_exists, qMax<qint64>(first, 1));
        if (item == "*")
            count = sum(count, 1);
        else if (first >= 0 && last >= 0)
            count = sum(count, qAbs(last - first) + 1);
        else
            count = sum(count, 1);
    }
    // Uids may lie far apart: no more than the mailbox holds.
    return m_exists > 0 ? qMin(qMax<qint64>(count, 1), m_exists) : qMax<qint64>(count, 1);
}

void MailAnswerBudget::pop3Command(const QByteArray &command)
{
    const QByteArrayList words = command.split(' ');
    m_command = words.value(0);
    const bool listing = (m_command == "UIDL" || m_command == "LIST") && words.size() == 1;
    if (listing) {
        m_lineBudget = int(qMin<qint64>(std::numeric_limits<int>::max(), sum(m_count, 3)));
        m_answerBudget = sum(
            product(sum(m_count, 2), m_command == "UIDL" ? kUidlLineBytes : kListLineBytes), maxLineBytes);
        if (m_command == "LIST")
            m_sizes.clear();
    } else if (m_command == "RETR" || m_command == "TOP") {
        // The message comes as it is written, with a dot before every line
        // that begins with one.
        const qint64 number = numberOf(words.value(1));
        const qint64 size = m_sizes.value(number, -1);
        const qint64 written = size >= 0 ? sum(size, size / 2) : m_bodyLimit;
        m_lineBudget = std::numeric_limits<int>::max();
        m_answerBudget = sum(written, maxHeaderLiteral);
    } else {
        m_lineBudget = maxListLines;
        m_answerBudget = maxLineBytes;
    }
}

bool MailAnswerBudget::lineReceived(const std::string &line)
{
    if (!m_refusal.isEmpty())
        return false;
    return m_protocol == Protocol::Imap ? imapLine(line) : pop3Line(line);
}

bool MailAnswerBudget::imapLine(const std::string &line)
{
    const qint64 size = announcedLiteral(line);
    m_lineBytes = 0;
    m_expected = qMax<qint64>(0, size);
    // Parentheses outside quoted strings: VMime's parser goes a level
    // deeper at each. A literal's bytes are none of them; after one the
    // line goes on.
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '(') {
            if (++m_depth > maxNesting)
                return refuse(QObject::tr("The mail server sent an answer nested deeper than %1 levels; the "
                                          "connection was dropped")
                                  .arg(maxNesting));
        } else if (c == ')' && m_depth > 0) {
            --m_depth;
        }
    }
    if (size < 0)
        m_depth = 0;
    if (line.size() > 2 && line[0] == '*' && line[1] == ' ') {
        // "* 23 EXISTS": the mailbox's size, which bounds a fetch of it.
        const QByteArrayList words = QByteArray::fromStdString(line.substr(0, 64)).split(' ');
        if (words.size() == 3 && words.at(2).toUpper() == "EXISTS") {
            const qint64 exists = numberOf(words.at(1));
            if (exists >= 0)
                m_exists = exists;
        }
    }
    if (size < 0)
        return true;
    // A literal larger than its place can hold is refused before its first
    // byte is read.
    const QByteArray upper = QByteArray::fromStdString(line.substr(0, 64)).toUpper();
    const qint64 limit = m_text ? qMax(m_bodyLimit, maxHeaderLiteral)
                                : (upper.contains("FETCH") ? maxHeaderLiteral : maxNameLiteral);
    if (size > limit)
        return refuse(size == std::numeric_limits<qint64>::max()
                ? QObject::tr("The mail server sent an answer too large to count where at most %1 bytes fit; "
                              "the connection was dropped")
                      .arg(limit)
                : QObject::tr(
                    "The mail server sent an answer of %1 bytes where at most %2 fit; the connection "
                    "was dropped")
                      .arg(size)
                      .arg(limit));
    if (++m_literals > m_literalBudget)
        return refuse(
            QObject::tr("The mail server sent an answer of more than %1 literals; the connection was "
                        "dropped")
                .arg(m_literalBudget));
    if (sum(m_answerBytes, size) > withRecords(m_answerBudget))
        return refuse(QObject::tr("The mail server sent an answer of more than %1 bytes; the connection was "
                                  "dropped")
                          .arg(m_answerBudget));
    return true;
}

bool MailAnswerBudget::pop3Line(const std::string &line)
{
    if (++m_lines > m_lineBudget)
        return refuse(QObject::tr("The mail server sent an answer of more than %1 lines; the connection was "
                                  "dropped")
                          .arg(m_lineBudget));
    const QByteArrayList words = QByteArray::fromStdString(line.substr(0, 64)).split(' ');
    if (m_command == "STAT" && m_lines == 1 && words.value(0) == "+OK") {
        // "+OK 2 320": the messages that UIDL and LIST list.
        const qint64 count = numberOf(words.value(1));
        m_count = count >= 0 ? count : 0;
    } else if (m_command == "LIST" && m_lines > 1 && words.size() == 2) {
        // "2 320": the size of message 2, which RETR brings.
        const qint64 number = numberOf(words.at(0));
        const qint64 size = numberOf(words.at(1));
        if (number >= 0 && size >= 0)
            m_sizes.insert(number, size);
    }
    return true;
}

bool MailAnswerBudget::bytesReceived(qint64 count)
{
    if (!m_refusal.isEmpty())
        return false;
    m_lineBytes = sum(m_lineBytes, count);
    m_answerBytes = sum(m_answerBytes, count);
    if (m_protocol == Protocol::Imap) {
        // A line waits for its end, and for the literal it announced.
        const qint64 allowance = m_expected > 0 ? maxHeaderLiteral : maxLineBytes;
        if (m_lineBytes > sum(withRecords(m_expected), allowance))
            return refuse(QObject::tr("The mail server sent a line of more than %1 bytes; the connection was "
                                      "dropped")
                              .arg(allowance));
    }
    if (m_answerBytes > withRecords(m_answerBudget))
        return refuse(m_protocol == Protocol::Pop3 && m_answerBudget == maxLineBytes
                ? QObject::tr("The mail server sent a line of more than %1 bytes; the connection was dropped")
                      .arg(maxLineBytes)
                : QObject::tr(
                    "The mail server sent an answer of more than %1 bytes; the connection was dropped")
                      .arg(m_answerBudget));
    return true;
}
