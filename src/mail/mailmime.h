#ifndef ORVI_MAIL_MAILMIME_H
#define ORVI_MAIL_MAILMIME_H

#include <QByteArray>
#include <QString>

class MailMessage;

// Reading and writing of Internet messages (MIME), on VMime. Every text
// goes to VMime as UTF-8: its default is the locale's charset, which under
// the C locale turns every non-ASCII letter into "?".
class MailMime
{
public:
    // The structure of a received message that is read as such: multiparts
    // nested this deep (mail servers stop at 32 to 100), and this many
    // parts; what lies beyond is shown as text.
    static constexpr int maxDepth = 64;
    static constexpr int maxParts = 1000;
    // A header (a message's or a part's) is read with this many fields and
    // bytes at most, and the headers of one message together with this many
    // fields: VMime keeps an object for every field. A message whose header
    // goes past them is its text, after a note; so is a part's header, and
    // the rest of a message once its headers together went past.
    static constexpr int maxHeaderFields = 1000;
    static constexpr int maxHeaderBytes = 256 * 1024;
    static constexpr int maxFields = 10000;

    // Fills the header fields and the parts of message from the bytes
    // received; the bytes are kept as the message's raw bytes. Whatever
    // the bytes, VMime reads no more than the bounds above let through:
    // the time and memory this takes grow with the size of raw, not faster.
    static void parse(const QByteArray &raw, MailMessage &message);
    // Only the header of a message (its structure comes from elsewhere),
    // its fields within the bounds above; header may run on into the
    // message's body, which is left alone.
    static void parseHeader(const QByteArray &header, MailMessage &message);
    // The transmission bytes of a composed message: every line ended by
    // CRLF, header fields encoded after RFC 2047, attachment names after
    // RFC 2231, no control character in a header, no Bcc field.
    static QByteArray build(const MailMessage &message);
    // text with every control character replaced (by a space, or removed
    // from a name): a header text never carries one (a line break would
    // start a header of its own).
    static QString headerSafe(const QString &text, const QString &replacement = QStringLiteral(" "));
    // Text of an RFC 2047 encoded header value.
    static QString decodeWord(const QByteArray &encoded);
    // Sets VMime's platform handler once per process.
    static void initialize();
};

#endif
