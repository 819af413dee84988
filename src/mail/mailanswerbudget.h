#ifndef ORVI_MAIL_MAILANSWERBUDGET_H
#define ORVI_MAIL_MAILANSWERBUDGET_H

#include "mail/mailmime.h"

#include <QHash>
#include <QString>
#include <QtGlobal>

#include <string>

// What a mail server may send in answer to one command, counted as it comes
// in and before VMime reads it: VMime reads every literal and every line
// whole into memory, a POP3 answer whole before its lines, parses an IMAP
// line by recursion at every parenthesis, and looks through a line again
// at every piece of it that comes. It is handed the commands and lines as
// VMime's tracer sees them (an IMAP line before VMime parses it, a POP3
// line once its answer came) and the bytes the socket receives, TLS and
// all. A call that returns false found the answer past a budget, and
// refusal() says which, for the user; the caller drops the connection. It
// needs no connection, only the text and the counts.
//
// IMAP: a literal at most what its place holds (a folder name, a header,
// the text fetched); a line without a literal at most maxLineBytes (a
// line that comes in pieces of a byte costs VMime the square of its
// length); parentheses nested at most maxNesting deep; an answer at most
// the bytes and literals that its command can bring: a fetch so many for
// each message it names, any other command a list of names.
// POP3: an answer of one line at most maxLineBytes; UIDL and LIST a line
// for each message that STAT counted; RETR the size that LIST gave; other
// answers a few lines.
class MailAnswerBudget
{
public:
    enum class Protocol { Imap, Pop3 };

    // A line without a literal, an IMAP folder name, a header or a
    // message's structure, in bytes as received.
    static constexpr qint64 maxLineBytes = 256 * 1024;
    static constexpr qint64 maxNameLiteral = 16 * 1024;
    static constexpr qint64 maxHeaderLiteral = 1024 * 1024;
    // Parentheses within one IMAP answer: twice the depth of structure
    // that is read, room for the lists of every level.
    static constexpr int maxNesting = 2 * MailMime::maxDepth;
    // An answer that lists names (folders, capabilities): its bytes and
    // literals; the lines of a POP3 answer that lists no messages.
    static constexpr qint64 maxListBytes = 4 * 1024 * 1024;
    static constexpr int maxListLiterals = 1000;
    static constexpr int maxListLines = 1000;

    explicit MailAnswerBudget(Protocol protocol = Protocol::Imap) : m_protocol(protocol) { }

    void setProtocol(Protocol protocol) { m_protocol = protocol; }
    // The text of a message or part fetched may be this large: the
    // account's download size, or the size the server gave for one fetched
    // on purpose. POP3 uses it where LIST gave no size.
    void setBodyLimit(qint64 bytes) { m_bodyLimit = bytes; }
    qint64 bodyLimit() const { return m_bodyLimit; }

    // A command was sent (its trace text, without the line break): its
    // answer starts.
    void commandSent(const std::string &line);
    // A line came, without its line break; false when it goes past.
    bool lineReceived(const std::string &line);
    // The socket received count bytes; false when they go past.
    bool bytesReceived(qint64 count);
    // Why the answer was refused; empty while it was not.
    QString refusal() const { return m_refusal; }

private:
    bool refuse(const QString &text);
    bool imapLine(const std::string &line);
    bool pop3Line(const std::string &line);
    void imapCommand(const QByteArray &command);
    void pop3Command(const QByteArray &command);
    // The messages an IMAP sequence set names, at most as many as the
    // mailbox holds once it is known.
    qint64 messagesIn(const QByteArray &set) const;

    Protocol m_protocol;
    qint64 m_bodyLimit = 0;
    QString m_refusal;
    // The answer so far, and its budget.
    qint64 m_answerBytes = 0;
    qint64 m_answerBudget = maxListBytes;
    int m_literals = 0;
    int m_literalBudget = maxListLiterals;
    int m_lines = 0;
    int m_lineBudget = maxListLines;
    // IMAP: bytes since the last line, the literal it announced, whether
    // the command fetches text, the nesting carried past a literal, the
    // mailbox's size.
    qint64 m_lineBytes = 0;
    qint64 m_expected = 0;
    bool m_text = false;
    int m_depth = 0;
    qint64 m_exists = 0;
    // POP3: the command answered, the messages STAT counted and the sizes
    // LIST gave.
    QByteArray m_command;
    qint64 m_count = 0;
    QHash<qint64, qint64> m_sizes;
};

#endif
