#include "mail/mailmime.h"

#include "mail/logging.h"
#include "mail/mailmessage.h"
#include "mail/mailmime_p.h"

#include <vmime/contentDispositionField.hpp>
#include <vmime/contentTypeField.hpp>
#include <vmime/platforms/posix/posixHandler.hpp>

#include <QLoggingCategory>
#include <QMutex>
#include <QSet>
#include <QTextCodec>

#include <algorithm>
#include <sstream>

namespace {

const vmime::charset &utf8()
{
    static const vmime::charset c(vmime::charsets::UTF_8);
    return c;
}

MailAddress addressOf(const vmime::mailbox &box)
{
    return MailAddress(
        MailMimePrivate::text(box.getName()), MailMimePrivate::fromStd(box.getEmail().toString()));
}

bool isUtf8(const QByteArray &bytes)
{
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// The bytes a parsed component came from, when it was parsed from buffer.
QByteArray sourceOf(const vmime::component &c, const std::string &buffer)
{
    const size_t at = c.getParsedOffset();
    const size_t length = c.getParsedLength();
    if (length == 0 || at + length > buffer.size())
        return QByteArray();
    return QByteArray(buffer.data() + at, int(length));
}

// The value of a header field as written (the field's name and colon
// removed), when the header was parsed from buffer.
QByteArray writtenValue(const vmime::headerField &field, const std::string &buffer)
{
    const QByteArray written = sourceOf(field, buffer);
    const int colon = written.indexOf(':');
    return colon < 0 ? QByteArray() : written.mid(colon + 1);
}

// A header value with its folds undone: a line break followed by white
// space is that white space (RFC 5322).
QByteArray unfolded(const QByteArray &value)
{
    QByteArray out;
    out.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        const char c = value.at(i);
        if (c == '\r' || c == '\n') {
            const int next = (c == '\r' && i + 1 < value.size() && value.at(i + 1) == '\n') ? i + 2 : i + 1;
            if (next < value.size() && (value.at(next) == ' ' || value.at(next) == '\t')) {
                i = next - 1;
                continue;
            }
        }
        out.append(c);
    }
    return out.trimmed();
}

// An address as written, without the white space the obsolete syntax
// allows between its words (none is taken out of a quoted local part).
QByteArray addressOnly(const QByteArray &written)
{
    const QByteArray trimmed = written.trimmed();
    if (trimmed.contains('"'))
        return trimmed;
    return trimmed.simplified().replace(' ', "");
}

// Reads an RFC 5322 address list (groups and the obsolete forms too) as it
// is written: a bare name stays a bare name and "<>" an empty address; no
// host is ever added. A comment stands for the name of an address without
// one ("john@x.org (John)").
QList<MailAddress> readAddressList(const QByteArray &value)
{
    QList<MailAddress> result;
    QByteArray phrase;
    QByteArray bare;
    QByteArray comment;
    QByteArray angle;
    bool hasAngle = false;
    const auto space = [](QByteArray &to) {
        if (!to.isEmpty() && !to.endsWith(' '))
            to.append(' ');
    };
    const auto flush = [&] {
        if (hasAngle) {
            // An obsolete route ("<@a,@b:john@x.org>") is not part of the address.
            const int route = angle.startsWith('@') ? angle.indexOf(':') : -1;
            const QByteArray address = addressOnly(route >= 0 ? angle.mid(route + 1) : angle);
            result.append(MailAddress(MailMime::decodeWord(phrase.trimmed()), QString::fromUtf8(address)));
        } else if (!bare.trimmed().isEmpty()) {
            result.append(MailAddress(MailMime::decodeWord(comment.trimmed()), QString::fromUtf8(addressOnly(bare))));
        }
        phrase.clear();
        bare.clear();
        comment.clear();
        angle.clear();
        hasAngle = false;
    };
    for (int i = 0; i < value.size(); ++i) {
        const char c = value.at(i);
        if (c == '"') {
            QByteArray quoted;
            for (++i; i < value.size() && value.at(i) != '"'; ++i) {
                if (value.at(i) == '\\' && i + 1 < value.size())
                    ++i;
                quoted.append(value.at(i));
            }
            phrase.append(quoted);
            bare.append('"' + quoted + '"');
        } else if (c == '(') {
            QByteArray text;
            int depth = 1;
            for (++i; i < value.size(); ++i) {
                const char d = value.at(i);
                if (d == '\\' && i + 1 < value.size()) {
                    text.append(value.at(++i));
                    continue;
                }
                if (d == '(')
                    ++depth;
                else if (d == ')' && --depth == 0)
                    break;
                text.append(d);
            }
            space(comment);
            comment.append(text.trimmed());
        } else if (c == '<') {
            const int close = value.indexOf('>', i + 1);
            angle = value.mid(i + 1, (close < 0 ? value.size() : close) - i - 1);
            hasAngle = true;
            i = close < 0 ? value.size() : close;
        } else if (c == ':' && !hasAngle) {
            // A group's name is no address; its members follow.
            phrase.clear();
            bare.clear();
            comment.clear();
        } else if (c == ',' || c == ';') {
            flush();
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            space(phrase);
            bare.append(' ');
        } else {
            phrase.append(c);
            bare.append(c);
        }
    }
    flush();
    return result;
}

QList<MailAddress> addressesOf(const vmime::header &header, const char *field, const std::string &buffer)
{
    QList<MailAddress> result;
    auto f = header.findField(field);
    if (!f)
        return result;
    const QByteArray written = writtenValue(*f, buffer);
    if (!written.trimmed().isEmpty())
        return readAddressList(written);
    auto list = vmime::dynamicCast<const vmime::addressList>(f->getValue());
    if (!list)
        return result;
    auto boxes = list->toMailboxList();
    for (size_t i = 0; i < boxes->getMailboxCount(); ++i)
        result.append(addressOf(*boxes->getMailboxAt(i)));
    return result;
}

QByteArray idOf(const vmime::messageId &id)
{
    return QByteArray::fromStdString(id.getId());
}

// Characters of a MIME token (RFC 2045).
bool isToken(const QByteArray &text)
{
    static const QByteArray specials("()<>@,;:\\\"/[]?=");
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (uchar(c) <= 0x20 || uchar(c) >= 0x7f || specials.contains(c))
            return false;
    }
    return true;
}

// The type of a part. Without a Content-Type a part is text/plain, inside
// a digest a message (RFC 2046); a type that is not "type/subtype" is
// invalid and reads as text/plain (RFC 2045), where VMime would make up a
// subtype.
vmime::mediaType typeOf(const vmime::bodyPart &part, const std::string &buffer, bool inDigest)
{
    const vmime::mediaType plain(vmime::mediaTypes::TEXT, vmime::mediaTypes::TEXT_PLAIN);
    auto field = part.getHeader()->findField(vmime::fields::CONTENT_TYPE);
    if (!field)
        return inDigest ? vmime::mediaType(vmime::mediaTypes::MESSAGE, vmime::mediaTypes::MESSAGE_RFC822) : plain;
    auto type = vmime::dynamicCast<const vmime::mediaType>(field->getValue());
    if (!type)
        return plain;
    const QByteArray written = sourceOf(*type, buffer).trimmed();
    if (!written.isEmpty()) {
        const int slash = written.indexOf('/');
        if (slash < 0 || !isToken(written.left(slash).trimmed()) || !isToken(written.mid(slash + 1).trimmed()))
            return plain;
    }
    if (type->getType().empty() || type->getSubType().empty())
        return plain;
    return *type;
}

// Whether body holds a delimiter line of boundary ("--boundary", maybe
// "--" after it, then only white space), as readers find the parts.
bool usesBoundary(const QByteArray &body, const QByteArray &boundary)
{
    const QByteArray dashes = "--" + boundary;
    for (int at = 0; at < body.size();) {
        const int newline = body.indexOf('\n', at);
        const int end = newline < 0 ? body.size() : newline;
        QByteArray line = body.mid(at, end - at);
        if (line.startsWith(dashes)) {
            line = line.mid(dashes.size());
            if (line.startsWith("--"))
                line = line.mid(2);
            if (line.trimmed().isEmpty())
                return true;
        }
        at = end + 1;
    }
    return false;
}

void walk(const vmime::bodyPart &part, const std::string &buffer, bool inDigest, const QString &path,
    const QList<QByteArray> &containers, const MailMessageId &id, QSet<QByteArray> &bodyTexts,
    QList<MailMessagePart> &parts)
{
    vmime::mediaType type = typeOf(part, buffer, inDigest);
    const auto body = part.getBody();
    QByteArray written;
    if (type.getType() == vmime::mediaTypes::MULTIPART) {
        std::string boundary;
        if (auto ct = part.getHeader()->findField<vmime::contentTypeField>(vmime::fields::CONTENT_TYPE)) {
            try {
                if (ct->hasBoundary())
                    boundary = ct->getBoundary();
            } catch (const vmime::exception &e) {
                qCDebug(lcMail) << "boundary:" << e.what();
            }
        }
        const QByteArray source = sourceOf(*body, buffer);
        if (!boundary.empty() && !usesBoundary(source, QByteArray::fromStdString(boundary))) {
            // VMime would take the body's first lines for the header of
            // one part; other readers keep all of it as text.
            qCDebug(lcMail) << "multipart without a delimiter line, read as text";
            written = source;
        } else if (body->getPartCount() > 0) {
            const bool digest = type.getSubType() == vmime::mediaTypes::MULTIPART_DIGEST;
            const QList<QByteArray> inner = QList<QByteArray>(containers)
                << QByteArray::fromStdString(type.getSubType()).toLower();
            for (size_t i = 0; i < body->getPartCount(); ++i) {
                const QString child
                    = path.isEmpty() ? QString::number(i + 1) : path + QLatin1Char('.') + QString::number(i + 1);
                walk(*body->getPartAt(i), buffer, digest, child, inner, id, bodyTexts, parts);
            }
            return;
        }
        // A multipart without parts (no boundary, or none in its body) is
        // the text it holds.
        type = vmime::mediaType(vmime::mediaTypes::TEXT, vmime::mediaTypes::TEXT_PLAIN);
    }
    MailMessagePart leaf;
    leaf.setLocation(MailPartLocation(id, path.isEmpty() ? QStringLiteral("1") : path));
    leaf.setContainers(containers);
    MailMimePrivate::describePart(*part.getHeader(), type, leaf, bodyTexts);
    const QByteArray decoded = written.isNull() ? MailMimePrivate::decodedBody(*body) : written;
    if (leaf.size() <= 0)
        leaf.setSize(decoded.size());
    if (leaf.contentType() == "message/rfc822" && leaf.filename().isEmpty())
        leaf.setFilename(MailMimePrivate::embeddedMessageName(decoded));
    leaf.setBody(decoded);
    parts.append(leaf);
}

// Where the header of raw ends: at its empty line, or, where the writer
// left that line out, at the first line that is no header field (as other
// readers take it). separated tells which.
int headerLength(const QByteArray &raw, bool *separated)
{
    *separated = false;
    int at = 0;
    while (at < raw.size()) {
        const int newline = raw.indexOf('\n', at);
        const int end = newline < 0 ? raw.size() : newline;
        const int length = (end > at && raw.at(end - 1) == '\r') ? end - at - 1 : end - at;
        if (length == 0) {
            *separated = true;
            return at;
        }
        const char first = raw.at(at);
        if (first != ' ' && first != '\t' && !(at == 0 && raw.startsWith("From "))) {
            int colon = at;
            while (colon < at + length && uchar(raw.at(colon)) > 0x20 && uchar(raw.at(colon)) < 0x7f
                && raw.at(colon) != ':')
                ++colon;
            if (colon == at || colon == at + length || raw.at(colon) != ':')
                return at;
        }
        at = newline < 0 ? raw.size() : newline + 1;
    }
    return raw.size();
}

// raw with the empty line after its header, where it lacks one.
QByteArray withHeaderEnd(const QByteArray &raw)
{
    bool separated = false;
    const int length = headerLength(raw, &separated);
    if (separated || length >= raw.size())
        return raw;
    return raw.left(length) + "\r\n" + raw.mid(length);
}

} // namespace

namespace MailMimePrivate {

QString fromStd(const std::string &s)
{
    return QString::fromUtf8(s.data(), int(s.size()));
}

std::string toStd(const QString &s)
{
    return s.toUtf8().toStdString();
}

QString text(const vmime::text &t)
{
    // Words written without encoding come as us-ascii; those that hold
    // other bytes are raw UTF-8 as most programs write it (RFC 6532), or
    // Latin-1 where they are no UTF-8.
    QString result;
    for (size_t i = 0; i < t.getWordCount(); ++i) {
        const auto word = t.getWordAt(i);
        const std::string &bytes = word->getBuffer();
        const bool eightBit = std::any_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) >= 0x80; });
        if (eightBit && word->getCharset() == vmime::charset(vmime::charsets::US_ASCII)) {
            const QByteArray raw = QByteArray::fromStdString(bytes);
            result += isUtf8(raw) ? QString::fromUtf8(raw) : QString::fromLatin1(raw);
            continue;
        }
        try {
            result += fromStd(word->getConvertedText(utf8()));
        } catch (const vmime::exception &e) {
            qCDebug(lcMail) << "text conversion:" << e.what();
            result += fromStd(bytes);
        }
    }
    return result;
}

QString embeddedMessageName(const QByteArray &message)
{
    MailMessage inner;
    MailMime::parseHeader(message, inner);
    QString name = MailMime::headerSafe(inner.subject(), QString()).trimmed();
    if (name.isEmpty())
        name = QStringLiteral("message");
    return name + QStringLiteral(".eml");
}

void describePart(const vmime::header &header, const vmime::mediaType &type, MailMessagePart &part,
    QSet<QByteArray> &bodyTexts)
{
    part.setContentType(
        QByteArray::fromStdString(type.getType()), QByteArray::fromStdString(type.getSubType()));
    QString name;
    if (auto ct = header.findField<vmime::contentTypeField>(vmime::fields::CONTENT_TYPE)) {
        try {
            if (ct->hasCharset())
                part.setCharset(QByteArray::fromStdString(ct->getCharset().getName()));
            if (auto p = ct->findParameter("name"))
                name = fromStd(p->getValue().getConvertedText(utf8()));
        } catch (const vmime::exception &e) {
            qCDebug(lcMail) << "content type:" << e.what();
        }
    }
    bool attachment = false;
    if (auto cd = header.findField<vmime::contentDispositionField>(vmime::fields::CONTENT_DISPOSITION)) {
        try {
            if (auto disp = vmime::dynamicCast<const vmime::contentDisposition>(cd->getValue()))
                attachment = QByteArray::fromStdString(disp->getName()).toLower() == "attachment";
            if (cd->hasFilename())
                name = fromStd(cd->getFilename().getConvertedText(utf8()));
            if (cd->hasParameter("size"))
                part.setSize(QByteArray::fromStdString(cd->getSize()).toLongLong());
        } catch (const vmime::exception &e) {
            qCDebug(lcMail) << "content disposition:" << e.what();
        }
    }
    if (auto cid = header.findField(vmime::fields::CONTENT_ID)) {
        if (auto id = vmime::dynamicCast<const vmime::messageId>(cid->getValue()))
            part.setContentId(idOf(*id));
    }
    part.setFilename(name);
    // Plain and HTML text shown inline (no disposition, or "inline") is the
    // body, named or not, and so is text of another subtype in a charset
    // known here (read as plain text). A named one after body text of its
    // kind is a file sent inline (a program that attaches a .txt so), an
    // attachment. Any other part is an attachment unless it is shown by its
    // Content-ID (see listUnshownParts).
    const bool text = part.type() == "text"
        && (part.subType() == "plain" || part.subType() == "html" || part.charset().isEmpty()
            || QTextCodec::codecForName(part.charset()));
    const QByteArray kind = part.subType() == "html" ? QByteArray("html") : QByteArray("plain");
    const bool body
        = text && !attachment && !(!name.isEmpty() && part.contentId().isEmpty() && bodyTexts.contains(kind));
    if (body)
        bodyTexts.insert(kind);
    part.setAttachment(!body && (attachment || part.type() == "text" || part.contentId().isEmpty()));
}

void listUnshownParts(MailMessage &message)
{
    QSet<QString> shown;
    QSet<QByteArray> referenced;
    for (const MailMessagePart &p : message.bodyTexts()) {
        shown.insert(p.location().path());
        if (p.subType() != "html" || !p.partialContentAvailable())
            continue;
        const QByteArray html = p.text().toUtf8();
        const QByteArray lower = html.toLower();
        for (int at = lower.indexOf("cid:"); at >= 0; at = lower.indexOf("cid:", at + 4)) {
            int end = at + 4;
            while (end < html.size() && !QByteArray("\"'<>() \t\r\n").contains(html.at(end)))
                ++end;
            referenced.insert(QByteArray::fromPercentEncoding(html.mid(at + 4, end - at - 4)));
        }
    }
    QList<MailMessagePart> parts = message.parts();
    for (MailMessagePart &p : parts) {
        if (p.isAttachment())
            continue;
        if (p.type() == "text") {
            // The plain and HTML alternatives not shown are the text shown
            // in another form; a text of another kind (a calendar beside
            // them) is not.
            if (!shown.contains(p.location().path()) && p.subType() != "plain" && p.subType() != "html")
                p.setAttachment(true);
        } else if (!referenced.contains(p.contentId())) {
            p.setAttachment(true);
        }
    }
    message.setParts(parts);
}

QByteArray decodedBody(const vmime::body &body)
{
    std::string out;
    vmime::utility::outputStreamStringAdapter os(out);
    try {
        body.getContents()->extract(os);
    } catch (const vmime::exception &e) {
        qCDebug(lcMail) << "decoding:" << e.what();
    }
    os.flush();
    return QByteArray::fromStdString(out);
}

void readHeader(const vmime::header &header, const std::string &buffer, MailMessage &message)
{
    if (auto f = header.findField(vmime::fields::SUBJECT)) {
        // Unfolded as written: a line break and the white space after it
        // stand for that white space (VMime makes a tab a space, two none).
        const QByteArray written = writtenValue(*f, buffer);
        if (!written.trimmed().isEmpty())
            message.setSubject(MailMime::decodeWord(unfolded(written)));
        else if (auto t = vmime::dynamicCast<const vmime::text>(f->getValue()))
            message.setSubject(text(*t));
    }
    if (auto f = header.findField(vmime::fields::FROM)) {
        const QByteArray written = writtenValue(*f, buffer);
        if (!written.trimmed().isEmpty())
            message.setFrom(readAddressList(written).value(0));
        else if (auto box = vmime::dynamicCast<const vmime::mailbox>(f->getValue()))
            message.setFrom(addressOf(*box));
    }
    message.setTo(addressesOf(header, vmime::fields::TO, buffer));
    message.setCc(addressesOf(header, vmime::fields::CC, buffer));
    if (auto f = header.findField(vmime::fields::DATE)) {
        if (auto d = vmime::dynamicCast<const vmime::datetime>(f->getValue())) {
            const QDateTime dt(QDate(d->getYear(), d->getMonth(), d->getDay()),
                QTime(d->getHour(), d->getMinute(), d->getSecond()), Qt::OffsetFromUTC, d->getZone() * 60);
            if (dt.isValid())
                message.setDate(dt);
        }
    }
    if (auto f = header.findField(vmime::fields::MESSAGE_ID)) {
        if (auto id = vmime::dynamicCast<const vmime::messageId>(f->getValue()))
            message.setMessageIdHeader(idOf(*id));
    }
    if (auto f = header.findField(vmime::fields::IN_REPLY_TO)) {
        if (auto seq = vmime::dynamicCast<const vmime::messageIdSequence>(f->getValue())) {
            if (seq->getMessageIdCount() > 0)
                message.setInReplyTo(idOf(*seq->getMessageIdAt(0)));
        }
    }
    if (auto f = header.findField(vmime::fields::REFERENCES)) {
        if (auto seq = vmime::dynamicCast<const vmime::messageIdSequence>(f->getValue())) {
            QList<QByteArray> refs;
            for (size_t i = 0; i < seq->getMessageIdCount(); ++i)
                refs.append(idOf(*seq->getMessageIdAt(i)));
            message.setReferences(refs);
        }
    }
    static const QList<QByteArray> known
        = { "subject", "from", "to", "cc", "date", "message-id", "in-reply-to", "references" };
    for (const auto &field : header.getFieldList()) {
        const QByteArray name = QByteArray::fromStdString(field->getName());
        if (known.contains(name.toLower()))
            continue;
        QString value;
        const QByteArray written = writtenValue(*field, buffer);
        if (auto t = vmime::dynamicCast<const vmime::text>(field->getValue())) {
            value = text(*t);
        } else if (!written.isEmpty() && (vmime::dynamicCast<const vmime::address>(field->getValue())
                       || vmime::dynamicCast<const vmime::addressList>(field->getValue())
                       || vmime::dynamicCast<const vmime::mailboxList>(field->getValue()))) {
            // Addresses (Reply-To, ...) as the header holds them, names decoded.
            QStringList entries;
            for (const MailAddress &a : readAddressList(written))
                entries.append(a.headerText());
            value = entries.join(QStringLiteral(", "));
        } else {
            value = fromStd(field->getValue()->generate());
        }
        message.appendHeaderField(name, value.simplified());
    }
}

} // namespace MailMimePrivate

void MailMime::initialize()
{
    static QMutex lock;
    static bool done = false;
    QMutexLocker locker(&lock);
    if (!done) {
        vmime::platform::setHandler<vmime::platforms::posix::posixHandler>();
        done = true;
    }
}

void MailMime::parse(const QByteArray &raw, MailMessage &message)
{
    initialize();
    message.m_raw = raw;
    message.m_parts.clear();
    try {
        const std::string buffer = withHeaderEnd(raw).toStdString();
        vmime::message parsed;
        parsed.parse(buffer);
        MailMimePrivate::readHeader(*parsed.getHeader(), buffer, message);
        QList<MailMessagePart> parts;
        QSet<QByteArray> bodyTexts;
        walk(parsed, buffer, false, QString(), {}, message.id(), bodyTexts, parts);
        message.m_parts = parts;
        MailMimePrivate::listUnshownParts(message);
    } catch (const vmime::exception &e) {
        qCDebug(lcMail) << "parse:" << e.what();
    }
    if (message.m_size <= 0)
        message.m_size = raw.size();
}

void MailMime::parseHeader(const QByteArray &header, MailMessage &message)
{
    initialize();
    try {
        bool separated = false;
        const std::string buffer = header.left(headerLength(header, &separated)).toStdString();
        vmime::header parsed;
        parsed.parse(buffer);
        MailMimePrivate::readHeader(parsed, buffer, message);
    } catch (const vmime::exception &e) {
        qCDebug(lcMail) << "header:" << e.what();
    }
}

QString MailMime::decodeWord(const QByteArray &encoded)
{
    initialize();
    try {
        vmime::text t;
        t.parse(encoded.toStdString());
        return MailMimePrivate::text(t);
    } catch (const vmime::exception &) {
        return QString::fromUtf8(encoded);
    }
}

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
    const vmime::encoding getEncoding() const override { return vmime::encoding(vmime::encodingTypes::SEVEN_BIT); }
    vmime::shared_ptr<const vmime::object> getPart() const override { return nullptr; }
    vmime::shared_ptr<const vmime::header> getHeader() const override { return nullptr; }

protected:
    void generateIn(vmime::shared_ptr<vmime::bodyPart> parent) const override
    {
        auto part = vmime::make_shared<vmime::bodyPart>();
        parent->getBody()->appendPart(part);
        part->getHeader()->ContentType()->setValue(vmime::mediaType("multipart", "alternative"));
        for (const auto &t : { std::make_pair(std::string("plain"), m_plain), std::make_pair(std::string("html"), m_html) }) {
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
            vmime::make_shared<vmime::stringContentHandler>(data), encoding, type, vmime::text(), name),
          m_charset(charset)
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
        QByteArray address = MailMime::headerSafe(a.address(), QString()).toUtf8();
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

} // namespace

QByteArray MailMime::build(const MailMessage &message)
{
    using namespace MailMimePrivate;
    initialize();
    try {
        vmime::messageBuilder mb;
        // The address fields are written here, not by VMime (which splits a
        // name into encoded words that lose their spaces and wants at least
        // one recipient); it gets stand-ins that are taken out again.
        mb.setExpeditor(vmime::mailbox(vmime::emailAddress("from@invalid")));
        mb.getRecipients().appendAddress(vmime::make_shared<vmime::mailbox>(vmime::emailAddress("to@invalid")));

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
        // Texts after the first plain and HTML pair are sections of their
        // own, in pairs.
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
        for (const MailMessagePart &p : message.parts()) {
            if (!p.isAttachment())
                continue;
            // A type that is no "type/subtype" of tokens would break the
            // part's header; such data goes as what it is to a reader.
            const bool valid = isToken(p.type()) && isToken(p.subType());
            vmime::mediaType type = valid
                ? vmime::mediaType(p.type().toStdString(), p.subType().toStdString())
                : vmime::mediaType("application", "octet-stream");
            std::string charset = valid && p.type() == "text" && isToken(p.charset())
                ? p.charset().toStdString()
                : std::string();
            // A text of no known charset (a file from disk) is declared
            // UTF-8 when it is; other bytes go as data, to be saved as
            // they are rather than read in a charset a reader guesses.
            if (valid && p.type() == "text" && charset.empty()) {
                if (isUtf8(p.body()))
                    charset = "utf-8";
                else
                    type = vmime::mediaType("application", "octet-stream");
            }
            // A message travels as it is (its lines in CRLF); everything
            // else in Base64.
            const bool message822 = p.contentType() == "message/rfc822";
            const QString name = headerSafe(p.filename(), QString());
            mb.appendAttachment(vmime::make_shared<NamedAttachment>(
                message822 ? withCrlf(p.body()) : p.body().toStdString(),
                vmime::encoding(message822 ? vmime::encodingTypes::EIGHT_BIT : vmime::encodingTypes::BASE64),
                type, name.isEmpty() ? vmime::word() : vmime::word(toStd(name), utf8()), charset));
        }
        auto built = mb.construct();
        auto header = built->getHeader();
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
        addresses += foldedField("Subject", textTokens(headerSafe(message.subject()), 9), true);
        const QDateTime date = message.date().isValid() ? message.date() : QDateTime::currentDateTime();
        const int offset = date.offsetFromUtc() / 60;
        const QDateTime local = date.toOffsetFromUtc(date.offsetFromUtc());
        header->Date()->setValue(vmime::datetime(local.date().year(), local.date().month(),
            local.date().day(), local.time().hour(), local.time().minute(), local.time().second(), offset));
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
            header->appendField(vmime::headerFieldFactory::getInstance()->create(vmime::fields::REFERENCES, refs));
        for (const auto &field : message.headerFields()) {
            if (!isToken(field.first))
                continue;
            const QString value = headerSafe(field.second);
            if (isAddressField(field.first)) {
                addresses += addressField(field.first, readAddressList(value.toUtf8()));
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
