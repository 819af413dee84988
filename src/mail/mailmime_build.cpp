// Writing of Internet messages: the transmission bytes of a composed
// message and the header texts that go into them.

#include "mail/mailmime.h"

#include "database/clock.h"
#include "mail/logging.h"
#include "mail/mailmessage.h"
#include "mail/mailmime_p.h"

#include <QDateTime>
#include <QLoggingCategory>

#include <sstream>

namespace {

// bytes with every line ended by CRLF (RFC 5322): a bare LF or CR becomes
// CRLF, as strict receivers refuse anything else.
std::string withCrlf(const QByteArray &bytes)
{
    std::string out;
    out.reserve(size_t(bytes.size()) + size_t(bytes.size()) / 32);
    for (int i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < bytes.size() && bytes.at(i + 1) == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

// A text of its own (plain and HTML) inside a multipart/mixed message,
// placed by the builder where its attachments go.
class AlternativeSection : public vmime::attachment
{
public:
    AlternativeSection(const std::string &plain, const std::string &html) : m_plain(plain), m_html(html) { }
    const vmime::mediaType getType() const override { return vmime::mediaType("multipart", "alternative"); }
    const vmime::text getDescription() const override { return vmime::text(); }
    const vmime::word getName() const override { return vmime::word(); }
    const vmime::shared_ptr<const vmime::contentHandler> getData() const override
    {
        return vmime::make_shared<vmime::emptyContentHandler>();
    }
    const vmime::encoding getEncoding() const override
    {
        return vmime::encoding(vmime::encodingTypes::SEVEN_BIT);
    }
    vmime::shared_ptr<const vmime::object> getPart() const override { return nullptr; }
    vmime::shared_ptr<const vmime::header> getHeader() const override { return nullptr; }

protected:
    void generateIn(vmime::shared_ptr<vmime::bodyPart> parent) const override
    {
        auto part = vmime::make_shared<vmime::bodyPart>();
        parent->getBody()->appendPart(part);
        part->getHeader()->ContentType()->setValue(vmime::mediaType("multipart", "alternative"));
        for (const auto &t :
            { std::make_pair(std::string("plain"), m_plain), std::make_pair(std::string("html"), m_html) }) {
            auto sub = vmime::make_shared<vmime::bodyPart>();
            part->getBody()->appendPart(sub);
            auto type = vmime::dynamicCast<vmime::contentTypeField>(sub->getHeader()->ContentType());
            type->setValue(vmime::mediaType("text", t.first));
            type->setCharset(vmime::charset("utf-8"));
            sub->getHeader()->ContentTransferEncoding()->setValue(
                vmime::encoding(vmime::encodingTypes::QUOTED_PRINTABLE));
            sub->getBody()->setContents(vmime::make_shared<vmime::stringContentHandler>(t.second));
        }
    }

private:
    std::string m_plain;
    std::string m_html;
};

// An attachment that carries its name in the Content-Type ("name") as well
// as in the Content-Disposition ("filename"), both RFC 2231 parameters
// where the name needs more than ASCII, and the charset of a text.
class NamedAttachment : public vmime::defaultAttachment
{
public:
    NamedAttachment(const std::string &data, const vmime::encoding &encoding, const vmime::mediaType &type,
        const vmime::word &name, const std::string &charset)
        : vmime::defaultAttachment(
            vmime::make_shared<vmime::stringContentHandler>(data), encoding, type, vmime::text(), name)
        , m_charset(charset)
    {
    }

protected:
    void generatePart(vmime::shared_ptr<vmime::bodyPart> part) const override
    {
        vmime::defaultAttachment::generatePart(part);
        auto type = vmime::dynamicCast<vmime::contentTypeField>(part->getHeader()->ContentType());
        if (!type)
            return;
        if (!m_charset.empty())
            type->setCharset(vmime::charset(m_charset));
        if (!m_name.isEmpty())
            type->appendParameter(vmime::make_shared<vmime::parameter>("name", m_name));
    }

private:
    std::string m_charset;
};

// Q-encoded words (RFC 2047) for text, each of at most 75 characters (the
// first of at most first); a space goes inside a word, never between two
// of them, where a reader would drop it.
QList<QByteArray> encodedWords(const QString &text, int first = 75)
{
    static const QByteArray open("=?UTF-8?Q?");
    static const QByteArray close("?=");
    int room = first - open.size() - close.size();
    static const QByteArray literal("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!*+-/");
    QList<QByteArray> words;
    QByteArray current;
    for (const uint cp : text.toUcs4()) {
        QByteArray encoded;
        for (const char byte : QString::fromUcs4(&cp, 1).toUtf8()) {
            if (byte == ' ')
                encoded.append('_');
            else if (literal.contains(byte))
                encoded.append(byte);
            else
                encoded.append('=' + QByteArray(1, byte).toHex().toUpper());
        }
        if (current.size() + encoded.size() > room && !current.isEmpty()) {
            words.append(open + current + close);
            current.clear();
            room = 75 - open.size() - close.size();
        }
        current.append(encoded);
    }
    if (!current.isEmpty())
        words.append(open + current + close);
    return words;
}

// The tokens of a display name in a header. Words in ASCII stay as they
// are (quoted where they hold a special character); each run of words with
// other letters becomes encoded words that carry the spaces of the run, so
// that no two encoded words of different runs meet: readers differ on the
// space between adjacent encoded words, none on the space beside a plain
// word.
QList<QByteArray> nameTokens(const QString &name)
{
    const auto plain = [](const QString &word) {
        bool ascii = !word.contains(QLatin1String("=?"));
        for (const QChar c : word)
            ascii = ascii && c.unicode() > 0x20 && c.unicode() < 0x7f;
        return ascii;
    };
    bool allPlain = true;
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &w : words)
        allPlain = allPlain && plain(w);
    if (allPlain) {
        const QString phrase = MailAddress::quotedName(words.join(QLatin1Char(' ')));
        if (phrase.startsWith(QLatin1Char('"')))
            return { phrase.toLatin1() };
        QList<QByteArray> tokens;
        for (const QString &w : words)
            tokens.append(w.toLatin1());
        return tokens;
    }
    QList<QByteArray> tokens;
    QStringList run;
    for (int i = 0; i <= words.size(); ++i) {
        if (i < words.size() && !plain(words.at(i))) {
            run.append(words.at(i));
            continue;
        }
        if (!run.isEmpty())
            tokens += encodedWords(run.join(QLatin1Char(' ')));
        run.clear();
        if (i < words.size())
            tokens.append(MailAddress::quotedName(words.at(i)).toLatin1());
    }
    return tokens;
}

// A token of a header value and the white space written before it, where
// the value may be folded.
struct Token
{
    QByteArray space;
    QByteArray text;
};

// A header field of tokens, folded in front of their white space. Lines
// that hold encoded words stay within 76 characters (RFC 2047), if need be
// by a fold right after the field's name; not in a text field, where
// readers would keep the white space of that fold.
QByteArray foldedField(const QByteArray &field, const QList<Token> &tokens, bool textField = false)
{
    QByteArray out = field + ':';
    int column = out.size();
    for (const Token &t : tokens) {
        const bool first = out.size() == field.size() + 1;
        if (!(first && textField) && column > 1 && column + t.space.size() + t.text.size() > 76) {
            out += "\r\n";
            column = 0;
        }
        out += t.space + t.text;
        column += t.space.size() + t.text.size();
    }
    return out + "\r\n";
}

// One address field, folded at white space between its words; nothing
// without an address.
QByteArray addressField(const QByteArray &field, const QList<MailAddress> &list)
{
    QList<Token> tokens;
    for (const MailAddress &a : list) {
        const QString name = MailMime::headerSafe(a.name()).simplified();
        // The header goes as "7bit", without SMTPUTF8: a domain names itself
        // in ASCII there, as in the envelope.
        const QString ascii = a.asciiAddress();
        QByteArray address = MailMime::headerSafe(ascii.isEmpty() ? a.address() : ascii, QString()).toUtf8();
        address.replace(' ', "");
        if (name.isEmpty() && address.isEmpty())
            continue;
        if (!tokens.isEmpty())
            tokens.last().text.append(',');
        if (!name.isEmpty()) {
            for (const QByteArray &t : nameTokens(name))
                tokens.append({ " ", t });
            address = '<' + address + '>';
        }
        tokens.append({ " ", address });
    }
    if (tokens.isEmpty())
        return QByteArray();
    return foldedField(field, tokens);
}

// The tokens of a text field (the subject) that a reader unfolds and
// decodes to text exactly, its spaces and the white space at either end
// included: words in ASCII stay as they are; each run of other words (or
// of words that would not fit a line, or that look encoded) becomes
// encoded words that carry the spaces of the run, and the first or last
// word is encoded with the white space that a reader strips beside it.
// The first token fits in the columns after the field's name (start).
QList<Token> textTokens(const QString &text, int start)
{
    const int first = 76 - start;
    QStringList words;
    QStringList spaces; // the spaces before each word
    QString pending; // spaces no word follows yet
    bool inWord = false;
    for (const QChar c : text) {
        if (c == QLatin1Char(' ')) {
            pending += c;
            inWord = false;
            continue;
        }
        if (!inWord) {
            words.append(QString());
            spaces.append(pending);
            pending.clear();
            inWord = true;
        }
        words.last() += c;
    }
    QList<Token> tokens;
    if (words.isEmpty()) {
        for (const QByteArray &word : encodedWords(pending, first))
            tokens.append({ " ", word });
        return tokens;
    }
    QVector<bool> encode(words.size());
    for (int i = 0; i < words.size(); ++i) {
        const QString &w = words.at(i);
        bool plain = w.size() <= (i == 0 ? first : 75) && !w.contains(QLatin1String("=?"));
        for (const QChar c : w)
            plain = plain && c.unicode() > 0x20 && c.unicode() < 0x7f;
        encode[i] = !plain;
    }
    encode[0] = encode[0] || !spaces.first().isEmpty();
    encode[words.size() - 1] = encode[words.size() - 1] || !pending.isEmpty();
    for (int i = 0; i < words.size();) {
        const QByteArray space = i == 0 ? QByteArray(" ") : spaces.at(i).toLatin1();
        if (!encode[i]) {
            tokens.append({ space, words.at(i).toLatin1() });
            ++i;
            continue;
        }
        QString run = i == 0 ? spaces.first() : QString();
        int end = i;
        for (; end < words.size() && encode[end]; ++end)
            run += (end > i ? spaces.at(end) : QString()) + words.at(end);
        if (end == words.size())
            run += pending;
        const QList<QByteArray> encoded = encodedWords(run, i == 0 ? first : 75);
        for (int k = 0; k < encoded.size(); ++k)
            tokens.append({ k == 0 ? space : QByteArray(" "), encoded.at(k) });
        i = end;
    }
    return tokens;
}

// A message id without anything that would end its field or its brackets.
std::string safeId(const QByteArray &id)
{
    std::string out;
    for (const char c : id) {
        if (uchar(c) > 0x20 && uchar(c) < 0x7f && c != '<' && c != '>')
            out += c;
    }
    return out;
}

// Address fields among the other header fields, written like From and To.
bool isAddressField(const QByteArray &name)
{
    static const QList<QByteArray> names = { "reply-to", "sender", "disposition-notification-to" };
    return names.contains(name.toLower());
}

// The message's first text: HTML with its plain alternative, or plain
// alone.
void setTextPart(vmime::messageBuilder &mb, const MailMessage &message)
{
    using namespace MailMimePrivate;
    const std::string html = withCrlf(message.htmlText().toUtf8());
    const std::string plain = withCrlf(message.plainText().toUtf8());
    if (!html.empty()) {
        mb.constructTextPart(vmime::mediaType(vmime::mediaTypes::TEXT, vmime::mediaTypes::TEXT_HTML));
        auto part = vmime::dynamicCast<vmime::htmlTextPart>(mb.getTextPart());
        part->setCharset(utf8());
        part->setText(vmime::make_shared<vmime::stringContentHandler>(html));
        part->setPlainText(vmime::make_shared<vmime::stringContentHandler>(plain));
    } else {
        auto part = vmime::dynamicCast<vmime::plainTextPart>(mb.getTextPart());
        part->setCharset(utf8());
        part->setText(vmime::make_shared<vmime::stringContentHandler>(plain));
    }
}

// Texts after the first plain and HTML pair are sections of their own, in
// pairs.
void appendTextSections(vmime::messageBuilder &mb, const MailMessage &message)
{
    QList<MailMessagePart> texts;
    for (const MailMessagePart &p : message.parts()) {
        if (!p.isAttachment() && p.type() == "text")
            texts.append(p);
    }
    bool seenPlain = false;
    bool seenHtml = false;
    QList<MailMessagePart> sections;
    for (const MailMessagePart &p : texts) {
        bool &seen = p.subType() == "html" ? seenHtml : seenPlain;
        if (!seen)
            seen = true;
        else
            sections.append(p);
    }
    for (int i = 0; i + 1 < sections.size(); i += 2)
        mb.appendAttachment(vmime::make_shared<AlternativeSection>(
            withCrlf(sections.at(i).text().toUtf8()), withCrlf(sections.at(i + 1).text().toUtf8())));
}

void appendAttachments(vmime::messageBuilder &mb, const MailMessage &message)
{
    using namespace MailMimePrivate;
    for (const MailMessagePart &p : message.parts()) {
        if (!p.isAttachment())
            continue;
        // A type that is no "type/subtype" of tokens would break the part's
        // header; such data goes as what it is to a reader.
        const bool valid = isToken(p.type()) && isToken(p.subType());
        vmime::mediaType type = valid ? vmime::mediaType(p.type().toStdString(), p.subType().toStdString())
                                      : vmime::mediaType("application", "octet-stream");
        std::string charset
            = valid && p.type() == "text" && isToken(p.charset()) ? p.charset().toStdString() : std::string();
        // A text of no known charset (a file from disk) is declared UTF-8
        // when it is; other bytes go as data, to be saved as they are rather
        // than read in a charset a reader guesses.
        if (valid && p.type() == "text" && charset.empty()) {
            if (isUtf8(p.body()))
                charset = "utf-8";
            else
                type = vmime::mediaType("application", "octet-stream");
        }
        // A message travels as it is (its lines in CRLF); everything else
        // in Base64.
        const bool message822 = p.contentType() == "message/rfc822";
        const QString name = MailMime::headerSafe(p.filename(), QString());
        mb.appendAttachment(
            vmime::make_shared<NamedAttachment>(message822 ? withCrlf(p.body()) : p.body().toStdString(),
                vmime::encoding(message822 ? vmime::encodingTypes::EIGHT_BIT : vmime::encodingTypes::BASE64),
                type, name.isEmpty() ? vmime::word() : vmime::word(toStd(name), utf8()), charset));
    }
}

// The address fields and the subject, written here, not by VMime (which
// splits a name into encoded words that lose their spaces and wants at
// least one recipient): the stand-ins it got go.
QByteArray addressFields(const vmime::shared_ptr<vmime::header> &header, const MailMessage &message)
{
    header->removeAllFields(vmime::fields::FROM);
    header->removeAllFields(vmime::fields::TO);
    header->removeAllFields(vmime::fields::CC);
    header->removeAllFields(vmime::fields::SUBJECT);
    QByteArray addresses = addressField("From", { message.from() });
    if (!message.to().isEmpty())
        addresses += addressField("To", message.to());
    if (!message.cc().isEmpty())
        addresses += addressField("Cc", message.cc());
    // VMime folds a subject at a space it adds, which a reader keeps.
    addresses += foldedField("Subject", textTokens(MailMime::headerSafe(message.subject()), 9), true);
    return addresses;
}

// Date, Message-ID, and the ids the message answers.
void setDateAndIds(const vmime::shared_ptr<vmime::header> &header, const MailMessage &message)
{
    const QDateTime date = message.date().isValid() ? message.date() : Clock::now();
    const int offset = date.offsetFromUtc() / 60;
    const QDateTime local = date.toOffsetFromUtc(date.offsetFromUtc());
    header->Date()->setValue(vmime::datetime(local.date().year(), local.date().month(), local.date().day(),
        local.time().hour(), local.time().minute(), local.time().second(), offset));
    if (!safeId(message.messageIdHeader()).empty())
        header->MessageId()->setValue(vmime::messageId(safeId(message.messageIdHeader())));
    else
        header->MessageId()->setValue(vmime::messageId::generateId());
    if (!safeId(message.inReplyTo()).empty()) {
        auto f = vmime::headerFieldFactory::getInstance()->create(
            vmime::fields::IN_REPLY_TO, "<" + safeId(message.inReplyTo()) + ">");
        header->appendField(f);
    }
    std::string refs;
    for (const QByteArray &r : message.references()) {
        if (!safeId(r).empty())
            refs += (refs.empty() ? "<" : " <") + safeId(r) + ">";
    }
    if (!refs.empty())
        header->appendField(
            vmime::headerFieldFactory::getInstance()->create(vmime::fields::REFERENCES, refs));
}

// The message's other header fields; those with addresses go to addresses,
// written like From and To.
void appendHeaderFields(
    const vmime::shared_ptr<vmime::header> &header, const MailMessage &message, QByteArray *addresses)
{
    using namespace MailMimePrivate;
    for (const auto &field : message.headerFields()) {
        if (!isToken(field.first))
            continue;
        const QString value = MailMime::headerSafe(field.second);
        if (isAddressField(field.first)) {
            *addresses += addressField(field.first, readAddressList(value.toUtf8()));
            continue;
        }
        const std::string name = field.first.toStdString();
        if (header->hasField(name))
            header->removeAllFields(name);
        auto f = vmime::headerFieldFactory::getInstance()->create(name);
        if (vmime::dynamicCast<vmime::text>(f->getValue()))
            f->setValue(vmime::make_shared<vmime::text>(toStd(value), utf8()));
        else
            f->getValue()->parse(toStd(value));
        header->appendField(f);
    }
}

} // namespace

QByteArray MailMime::build(const MailMessage &message)
{
    initialize();
    try {
        vmime::messageBuilder mb;
        // The address fields are written by addressFields(); VMime gets
        // stand-ins that are taken out again.
        mb.setExpeditor(vmime::mailbox(vmime::emailAddress("from@invalid")));
        mb.getRecipients().appendAddress(
            vmime::make_shared<vmime::mailbox>(vmime::emailAddress("to@invalid")));
        setTextPart(mb, message);
        appendTextSections(mb, message);
        appendAttachments(mb, message);
        auto built = mb.construct();
        auto header = built->getHeader();
        QByteArray addresses = addressFields(header, message);
        setDateAndIds(header, message);
        appendHeaderFields(header, message, &addresses);
        std::ostringstream oss;
        vmime::utility::outputStreamAdapter out(oss);
        built->generate(out);
        return addresses + QByteArray::fromStdString(oss.str());
    } catch (const vmime::exception &e) {
        qCDebug(lcMail) << "build:" << e.what();
        return QByteArray();
    }
}

QString MailMime::headerSafe(const QString &text, const QString &replacement)
{
    QString clean;
    clean.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            clean.append(replacement);
        else
            clean.append(c);
    }
    return clean;
}
