// Reading of Internet messages: parse, parseHeader and the helpers they
// share with the builder (mailmime_build.cpp) and the workers.

#include "mail/mailmime.h"

#include "mail/logging.h"
#include "mail/mailmessage.h"
#include "mail/mailmime_p.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QSet>
#include <QTextCodec>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vmime/contentDispositionField.hpp>
#include <vmime/contentTypeField.hpp>
#include <vmime/platforms/posix/posixHandler.hpp>

namespace {

MailAddress addressOf(const vmime::mailbox &box)
{
    return MailAddress(
        MailMimePrivate::text(box.getName()), MailMimePrivate::fromStd(box.getEmail().toString()));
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

QList<MailAddress> addressesOf(const vmime::header &header, const char *field, const std::string &buffer)
{
    QList<MailAddress> result;
    auto f = header.findField(field);
    if (!f)
        return result;
    const QByteArray written = writtenValue(*f, buffer);
    if (!written.trimmed().isEmpty())
        return MailMimePrivate::readAddressList(written);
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

// The type of a part. Without a Content-Type a part is text/plain, inside
// a digest a message (RFC 2046); a type that is not "type/subtype" is
// invalid and reads as text/plain (RFC 2045), where VMime would make up a
// subtype.
vmime::mediaType typeOf(const vmime::bodyPart &part, const std::string &buffer, bool inDigest)
{
    const vmime::mediaType plain(vmime::mediaTypes::TEXT, vmime::mediaTypes::TEXT_PLAIN);
    auto field = part.getHeader()->findField(vmime::fields::CONTENT_TYPE);
    if (!field)
        return inDigest ? vmime::mediaType(vmime::mediaTypes::MESSAGE, vmime::mediaTypes::MESSAGE_RFC822)
                        : plain;
    auto type = vmime::dynamicCast<const vmime::mediaType>(field->getValue());
    if (!type)
        return plain;
    const QByteArray written = sourceOf(*type, buffer).trimmed();
    if (!written.isEmpty()) {
        const int slash = written.indexOf('/');
        if (slash < 0 || !MailMimePrivate::isToken(written.left(slash).trimmed())
            || !MailMimePrivate::isToken(written.mid(slash + 1).trimmed()))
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
            } catch (const std::exception &e) {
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
                const QString child = path.isEmpty() ? QString::number(i + 1)
                                                     : path + QLatin1Char('.') + QString::number(i + 1);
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

// raw with the empty line after its header, where it lacks one: also after
// a header that is all of raw, whose last field may end without a line
// break.
QByteArray withHeaderEnd(const QByteArray &raw)
{
    bool separated = false;
    const int length = headerLength(raw, &separated);
    if (separated)
        return raw;
    QByteArray head = raw.left(length);
    if (!head.isEmpty() && !head.endsWith('\n'))
        head += "\r\n";
    return head + "\r\n" + raw.mid(length);
}

// The zone of a date as far as clocks go (UTC-12 to UTC+14, with room).
const int kMaxZoneMinutes = 18 * 60;

// A field of a header whose value was read from the bytes as written, where
// VMime could not read it or was not asked to: the subject and addresses
// decoded, others kept as text.
void readWrittenField(const QByteArray &name, const QByteArray &written, MailMessage &message)
{
    const QByteArray lower = name.toLower();
    if (lower == "subject") {
        // Unfolded as written: a line break and the white space after it
        // stand for that white space (VMime makes a tab a space, two none).
        message.setSubject(MailMime::decodeWord(unfolded(written)));
    } else if (lower == "from") {
        message.setFrom(MailMimePrivate::readAddressList(written).value(0));
    } else if (lower == "to") {
        message.setTo(MailMimePrivate::readAddressList(written));
    } else if (lower == "cc") {
        message.setCc(MailMimePrivate::readAddressList(written));
    } else if (lower != "date" && lower != "content-type" && lower != "content-transfer-encoding") {
        // Read as written: neither a date nor a type VMime could not read
        // is guessed.
        message.appendHeaderField(name, MailMime::decodeWord(unfolded(written)).simplified());
    }
}

// The fields of a header (its bytes up to the empty line) that VMime
// cannot read, each as (name, written value); header gets the rest. Where
// the whole is unreadable, each field is read alone, so one that fails
// costs no other.
QList<QPair<QByteArray, QByteArray>> takeUnreadableFields(QByteArray &header)
{
    QList<QPair<QByteArray, QByteArray>> unreadable;
    try {
        // Mostly VMime reads the whole.
        vmime::header whole;
        whole.parse(header.toStdString());
        return unreadable;
    } catch (...) {
    }
    QByteArray kept;
    kept.reserve(header.size());
    for (int at = 0; at < header.size();) {
        // One field: its first line and the folded lines after it.
        int end = at;
        do {
            const int newline = header.indexOf('\n', end);
            end = newline < 0 ? header.size() : newline + 1;
        } while (end < header.size() && (header.at(end) == ' ' || header.at(end) == '\t'));
        const QByteArray field = header.mid(at, end - at);
        const int colon = field.indexOf(':');
        bool readable = colon < 0;
        if (!readable) {
            try {
                vmime::header alone;
                alone.parse(field.toStdString());
                readable = true;
            } catch (...) {
                qCDebug(lcMail) << "unreadable header field" << field.left(colon);
            }
        }
        if (readable)
            kept += field;
        else
            unreadable.append({ field.left(colon).trimmed(), field.mid(colon + 1) });
        at = end;
    }
    header = kept;
    return unreadable;
}

} // namespace

namespace MailMimePrivate {

const vmime::charset &utf8()
{
    static const vmime::charset c(vmime::charsets::UTF_8);
    return c;
}

bool isUtf8(const QByteArray &bytes)
{
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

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
            result.append(
                MailAddress(MailMime::decodeWord(comment.trimmed()), QString::fromUtf8(addressOnly(bare))));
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
        const bool eightBit
            = std::any_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) >= 0x80; });
        if (eightBit && word->getCharset() == vmime::charset(vmime::charsets::US_ASCII)) {
            const QByteArray raw = QByteArray::fromStdString(bytes);
            result += isUtf8(raw) ? QString::fromUtf8(raw) : QString::fromLatin1(raw);
            continue;
        }
        try {
            result += fromStd(word->getConvertedText(utf8()));
        } catch (const std::exception &e) {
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
        } catch (const std::exception &e) {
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
        } catch (const std::exception &e) {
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
    } catch (const std::exception &e) {
        qCDebug(lcMail) << "decoding:" << e.what();
    }
    os.flush();
    return QByteArray::fromStdString(out);
}

void readHeader(const vmime::header &header, const std::string &buffer, MailMessage &message)
{
    if (auto f = header.findField(vmime::fields::SUBJECT)) {
        const QByteArray written = writtenValue(*f, buffer);
        if (!written.trimmed().isEmpty())
            readWrittenField("subject", written, message);
        else if (auto t = vmime::dynamicCast<const vmime::text>(f->getValue()))
            message.setSubject(text(*t));
    }
    if (auto f = header.findField(vmime::fields::FROM)) {
        const QByteArray written = writtenValue(*f, buffer);
        if (!written.trimmed().isEmpty())
            readWrittenField("from", written, message);
        else if (auto box = vmime::dynamicCast<const vmime::mailbox>(f->getValue()))
            message.setFrom(addressOf(*box));
    }
    message.setTo(addressesOf(header, vmime::fields::TO, buffer));
    message.setCc(addressesOf(header, vmime::fields::CC, buffer));
    if (auto f = header.findField(vmime::fields::DATE)) {
        if (auto d = vmime::dynamicCast<const vmime::datetime>(f->getValue())) {
            // A zone no clock has is unknown: the time is read as UTC, as
            // "-0000" says (RFC 5322), and the product stays within int.
            const int zone = std::abs(d->getZone()) <= kMaxZoneMinutes ? d->getZone() : 0;
            const QDateTime dt(QDate(d->getYear(), d->getMonth(), d->getDay()),
                QTime(d->getHour(), d->getMinute(), d->getSecond()), Qt::OffsetFromUTC, zone * 60);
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
        } else if (!written.isEmpty()
            && (vmime::dynamicCast<const vmime::address>(field->getValue())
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
    const MailMessage before = message;
    const QByteArray whole = withHeaderEnd(raw);
    bool separated = false;
    const int headerEnd = headerLength(whole, &separated);
    QByteArray header = whole.left(headerEnd);
    const QByteArray body = MailMimePrivate::boundedStructure(header, whole.mid(headerEnd));
    // The header fields VMime cannot read are taken as written, the rest
    // read by VMime; where it still fails, the message is its raw text, so
    // that it is kept all the same.
    const QList<QPair<QByteArray, QByteArray>> unreadable = takeUnreadableFields(header);
    try {
        const std::string buffer = (header + body).toStdString();
        vmime::message parsed;
        parsed.parse(buffer);
        MailMimePrivate::readHeader(*parsed.getHeader(), buffer, message);
        for (const auto &field : unreadable)
            readWrittenField(field.first, field.second, message);
        QList<MailMessagePart> parts;
        QSet<QByteArray> bodyTexts;
        walk(parsed, buffer, false, QString(), {}, message.id(), bodyTexts, parts);
        message.m_parts = parts;
        MailMimePrivate::listUnshownParts(message);
    } catch (...) {
        qCDebug(lcMail) << "message unreadable, kept as its text";
        message = before;
        MailMime::parseHeader(raw, message);
        MailMessagePart text;
        text.setLocation(MailPartLocation(message.id(), QStringLiteral("1")));
        text.setBody(raw);
        text.setSize(raw.size());
        message.m_parts = { text };
    }
    if (message.m_size <= 0)
        message.m_size = raw.size();
}

void MailMime::parseHeader(const QByteArray &header, MailMessage &message)
{
    initialize();
    bool separated = false;
    QByteArray bytes = header.left(headerLength(header, &separated));
    bytes.truncate(MailMimePrivate::boundedHeaderLength(bytes));
    const QList<QPair<QByteArray, QByteArray>> unreadable = takeUnreadableFields(bytes);
    const MailMessage before = message;
    try {
        const std::string buffer = bytes.toStdString();
        vmime::header parsed;
        parsed.parse(buffer);
        MailMimePrivate::readHeader(parsed, buffer, message);
        for (const auto &field : unreadable)
            readWrittenField(field.first, field.second, message);
    } catch (...) {
        qCDebug(lcMail) << "header unreadable";
        message = before;
    }
}

QString MailMime::decodeWord(const QByteArray &encoded)
{
    initialize();
    const auto decoded = [](const QByteArray &bytes, QString *out) {
        try {
            vmime::text t;
            t.parse(bytes.toStdString());
            *out = MailMimePrivate::text(t);
            return true;
        } catch (...) {
            return false;
        }
    };
    QString result;
    if (decoded(encoded, &result))
        return result;
    // Word by word: what VMime cannot read is taken as written, the rest
    // decoded; white space between two encoded words goes (RFC 2047).
    result.clear();
    bool lastEncoded = false;
    QByteArray space;
    for (int at = 0; at < encoded.size();) {
        int end = at;
        while (end < encoded.size() && !std::isspace(uchar(encoded.at(end))))
            ++end;
        if (end == at) {
            space.append(encoded.at(at++));
            continue;
        }
        const QByteArray word = encoded.mid(at, end - at);
        const bool isEncoded = word.startsWith("=?") && word.endsWith("?=");
        QString part;
        const bool read = decoded(word, &part);
        if (!read)
            part = MailMimePrivate::isUtf8(word) ? QString::fromUtf8(word) : QString::fromLatin1(word);
        if (!(lastEncoded && isEncoded && read))
            result += QString::fromLatin1(space);
        result += part;
        lastEncoded = isEncoded && read;
        space.clear();
        at = end;
    }
    return result + QString::fromLatin1(space);
}
