// The structure of a received message within bounds, before VMime reads it:
// VMime copies the rest of a body at every level of a multipart, so its time
// grows with the square of the nesting, and it keeps an object for every
// part and every header field. One linear scan finds the parts as VMime
// delimits them; a part nested deeper than MailMime::maxDepth, every part
// after the MailMime::maxParts-th, a multipart whose boundary is not read
// here and a part whose header goes past the header bounds become one text
// part holding their bytes as written, with a line that says what was left
// out. Where a large part lies deep, fewer levels are read: VMime goes
// through a part's bytes again at every level above it.
//
// The scan follows VMime's own rules (as VMime 0.9.2 reads, tried on it),
// not RFC 2046 alone, since a part that VMime finds and the scan does not
// would reach VMime unbounded:
// - A delimiter line is "--", blanks, the boundary, then a line break or a
//   "-"; "--" after the boundary closes the multipart. The next part begins
//   right after that, past blanks and one line break, so whatever else the
//   line holds is the first line of the part's header.
// - A header ends at an empty line, or at a line of blanks where a field
//   would begin. A line that begins with a blank continues the field before
//   it; after a line that is no field it is skipped. A field is a name (up
//   to ':' or white space), blanks and ':'. The first Content-Type field
//   counts, and VMime itself reads its type and boundary.
// A delimiter followed by blanks alone is one for RFC 2046 but not for
// VMime: its blanks are left out of what VMime reads, so that VMime finds
// the parts other readers find.

#include "mail/mailmime.h"

#include "mail/mailmime_p.h"

#include <QCoreApplication>
#include <QList>
#include <QVector>

#include <algorithm>
#include <cstring>
#include <vmime/contentTypeField.hpp>

namespace {

// A line of buffer: [start, end) without its line break, next after it.
struct Line
{
    int start = 0;
    int end = 0;
    int next = 0;
};

Line lineAt(const QByteArray &buffer, int at)
{
    Line line;
    line.start = at;
    const int newline = buffer.indexOf('\n', at);
    line.next = newline < 0 ? buffer.size() : newline + 1;
    line.end = newline < 0 ? buffer.size() : newline;
    while (line.end > line.start && buffer.at(line.end - 1) == '\r')
        --line.end;
    return line;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// White space as VMime's header reading takes it: a field's name ends there.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A header read line by line as VMime reads one (see above): where it ends,
// its fields and bytes, its first Content-Type field, and where it is cut
// to stay within the header bounds.
class HeaderReading
{
public:
    // Takes the next line of the header: [at, next) of buffer, next past
    // the line's '\n' (or the end of the bytes read).
    void take(const QByteArray &buffer, int at, int next)
    {
        if (m_end >= 0 || at >= next)
            return;
        m_bytes += next - at;
        const char first = buffer.at(at);
        if (m_inField && isBlank(first)) {
            if (m_typeOpen)
                m_typeEnd = next;
            bound(m_fieldStart);
            return;
        }
        m_inField = false;
        m_typeOpen = false;
        int pos = at;
        if (!isSpace(first)) {
            while (pos < next && buffer.at(pos) != ':' && !isSpace(buffer.at(pos)))
                ++pos;
            const int nameEnd = pos;
            while (pos < next && isBlank(buffer.at(pos)))
                ++pos;
            if (pos < next && buffer.at(pos) == ':') {
                ++m_fields;
                m_inField = true;
                m_fieldStart = at;
                static const char name[] = "content-type";
                const int length = int(sizeof(name)) - 1;
                if (m_typeStart < 0 && nameEnd - at == length
                    && qstrnicmp(buffer.constData() + at, name, uint(length)) == 0) {
                    m_typeStart = at;
                    m_typeEnd = next;
                    m_typeOpen = true;
                }
            }
        } else {
            while (pos < next && isBlank(buffer.at(pos)))
                ++pos;
            if (pos < next && buffer.at(pos) == '\n')
                m_end = pos + 1;
            else if (pos + 1 < next && buffer.at(pos) == '\r' && buffer.at(pos + 1) == '\n')
                m_end = pos + 2;
        }
        bound(at);
    }

    bool ended() const { return m_end >= 0; }
    // Where the body begins, once the header ended.
    int bodyStart() const { return m_end; }
    int fields() const { return m_fields; }
    bool withinBounds() const { return m_cut < 0; }
    // Where the header is cut: at the start of the field (or line) that
    // went past a bound.
    int cut() const { return m_cut; }
    // The first Content-Type field as written, folded lines and all; empty
    // for none.
    QByteArray contentType(const QByteArray &buffer) const
    {
        return m_typeStart < 0 ? QByteArray() : buffer.mid(m_typeStart, m_typeEnd - m_typeStart);
    }

private:
    void bound(int from)
    {
        if (m_cut < 0 && (m_fields > MailMime::maxHeaderFields || m_bytes > MailMime::maxHeaderBytes))
            m_cut = from;
    }

    int m_end = -1;
    int m_fields = 0;
    qint64 m_bytes = 0;
    bool m_inField = false;
    int m_fieldStart = 0;
    int m_typeStart = -1;
    int m_typeEnd = -1;
    bool m_typeOpen = false;
    int m_cut = -1;
};

// The reading of a whole header, up to its end.
HeaderReading readingOf(const QByteArray &header)
{
    HeaderReading reading;
    for (int at = 0; at < header.size() && !reading.ended();) {
        const int next = lineAt(header, at).next;
        reading.take(header, at, next);
        at = next;
    }
    return reading;
}

enum class Kind { Leaf, Multipart, Unreadable };

// What VMime makes of a part whose first Content-Type field is field (as
// written; empty for none): a multipart of the boundary VMime reads in it,
// or no multipart. Unreadable: a multipart whose boundary VMime would guess
// from its body, or one that is no plain text (an RFC 2231 value in another
// charset, a byte beyond ASCII, blanks at its end).
Kind kindOf(const QByteArray &field, QByteArray *boundary)
{
    if (field.isEmpty())
        return Kind::Leaf;
    try {
        vmime::header header;
        header.parse(field.toStdString());
        const auto ct = header.findField<vmime::contentTypeField>(vmime::fields::CONTENT_TYPE);
        if (!ct)
            return Kind::Leaf;
        const auto type = vmime::dynamicCast<const vmime::mediaType>(ct->getValue());
        if (!type || type->getType() != vmime::mediaTypes::MULTIPART)
            return Kind::Leaf;
        const auto parameter = ct->findParameter("boundary");
        if (!parameter)
            return Kind::Unreadable;
        const QByteArray charset
            = QByteArray::fromStdString(parameter->getValue().getCharset().getName()).toLower();
        const QByteArray value = QByteArray::fromStdString(ct->getBoundary());
        if ((charset != "us-ascii" && charset != "utf-8") || value.isEmpty() || isBlank(value.back()))
            return Kind::Unreadable;
        for (const char c : value) {
            if (uchar(c) < 0x20 || uchar(c) > 0x7e)
                return Kind::Unreadable;
        }
        *boundary = value;
        return Kind::Multipart;
    } catch (...) {
        return Kind::Unreadable;
    }
}

// A delimiter line of a boundary.
struct Delimiter
{
    bool close = false;
    // Where the next part begins: past the boundary, "--", blanks and one
    // line break; within the line where more follows on it.
    int partStart = 0;
    // Blanks after the boundary that VMime does not take, left out of what
    // it reads: [padStart, padEnd), none where equal.
    int padStart = 0;
    int padEnd = 0;
};

// Whether the line of body that begins at line.start is a delimiter of
// boundary as VMime takes one, or one that RFC 2046 allows (the boundary,
// then blanks up to the line's end).
bool delimiterAt(const QByteArray &body, const Line &line, const QByteArray &boundary, Delimiter *d)
{
    const char *data = body.constData();
    const int size = body.size();
    const int length = boundary.size();
    if (line.next - line.start < 2 + length || data[line.start] != '-' || data[line.start + 1] != '-')
        return false;
    int blanks = line.start + 2;
    while (blanks < line.end && isBlank(data[blanks]))
        ++blanks;
    const auto matches = [&](int at) {
        return at + length <= size && std::memcmp(data + at, boundary.constData(), size_t(length)) == 0;
    };
    for (int at = line.start + 2; at <= blanks; ++at) {
        if (!matches(at))
            continue;
        int after = at + length;
        const char next = after < size ? data[after] : '\0';
        if (next != '\r' && next != '\n' && next != '-')
            continue;
        d->close = next == '-' && after + 1 < size && data[after + 1] == '-';
        if (d->close)
            after += 2;
        while (after < size && isBlank(data[after]))
            ++after;
        if (after + 1 < size && data[after] == '\r' && data[after + 1] == '\n')
            after += 2;
        else if (after < size && data[after] == '\n')
            ++after;
        d->partStart = after;
        d->padStart = d->padEnd = 0;
        return true;
    }
    for (int at = line.start + 2; at <= blanks; ++at) {
        if (!matches(at) || at + length >= line.end || !isBlank(data[at + length]))
            continue;
        int end = at + length;
        while (end < line.end && isBlank(data[end]))
            ++end;
        if (end < line.end)
            continue;
        d->close = false;
        d->partStart = line.next;
        d->padStart = at + length;
        d->padEnd = end;
        return true;
    }
    return false;
}

// The reading VMime may be given: this many times the body, and this many
// bytes more (a small message is read to the full depth).
const qint64 kReadingFactor = 4;
const qint64 kReadingAllowance = 1024 * 1024;

// Bytes as written, after a note of what was left out, as UTF-8.
QByteArray noted(const QString &note, const QByteArray &bytes)
{
    return note.toUtf8() + "\r\n\r\n"
        + (MailMimePrivate::isUtf8(bytes) ? bytes : QString::fromLatin1(bytes).toUtf8());
}

// One text part that holds bytes as written, after a note of what was left
// out: base64, so that no line of it is taken for a delimiter.
QByteArray textPart(const QString &note, const QByteArray &bytes)
{
    const QByteArray encoded = noted(note, bytes).toBase64();
    QByteArray part = "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    part.reserve(part.size() + encoded.size() + encoded.size() / 76 * 2 + 4);
    for (int at = 0; at < encoded.size(); at += 76)
        part += encoded.mid(at, 76) + "\r\n";
    return part;
}

// header without its fields of the names given (lower case), folded lines
// and all; it ends with a line break.
QByteArray withoutFields(const QByteArray &header, const QList<QByteArray> &names)
{
    QByteArray kept;
    for (int at = 0; at < header.size();) {
        int end = lineAt(header, at).next;
        while (end < header.size() && isBlank(header.at(end)))
            end = lineAt(header, end).next;
        const QByteArray field = header.mid(at, end - at);
        const int colon = field.indexOf(':');
        if (colon < 0 || !names.contains(field.left(colon).trimmed().toLower()))
            kept += field;
        at = end;
    }
    if (!kept.isEmpty() && !kept.endsWith('\n'))
        kept += "\r\n";
    return kept;
}

QString tooDeep(int depth)
{
    return QCoreApplication::translate(
        "MailMime", "[This part is nested deeper than %1 levels; it is shown as written.]")
        .arg(depth);
}

QString tooMany()
{
    return QCoreApplication::translate(
        "MailMime", "[This message has more than %1 parts; the rest is shown as written.]")
        .arg(MailMime::maxParts);
}

QString unreadable()
{
    return QCoreApplication::translate(
        "MailMime", "[The boundary of this multipart could not be read; it is shown as written.]");
}

QString tooLargeHeader(bool message)
{
    return (message
            ? QCoreApplication::translate("MailMime",
                "[The header of this message has more than %1 fields or %2 bytes; it is shown as written.]")
            : QCoreApplication::translate("MailMime",
                "[The header of this part has more than %1 fields or %2 bytes; it is shown as written.]"))
        .arg(MailMime::maxHeaderFields)
        .arg(MailMime::maxHeaderBytes);
}

QString tooManyFields()
{
    return QCoreApplication::translate(
        "MailMime", "[The headers of this message have more than %1 fields; the rest is shown as written.]")
        .arg(MailMime::maxFields);
}

// The parts of body, a multipart of boundary, as VMime delimits them, its
// multiparts opened down to depth levels; fields were read in the headers
// before it. With bytes, nothing is written: bytes[d] gets the number of
// bytes of body that d levels hold.
QByteArray delimitParts(
    const QByteArray &body, const QByteArray &boundary, int depth, int fields, QVector<qint64> *bytes)
{
    QList<QByteArray> open { boundary }; // outermost first
    QByteArray out;
    int copied = 0; // body bytes up to here are in out, where it is used
    int parts = 0;
    enum { Preamble, Header, Content, Skipped } state = Preamble;
    int partStart = 0;
    int partLine = 0; // the delimiter line before the part
    HeaderReading header;
    QString skipped; // what a skipped part is, for its note
    // The text of a part left out comes at the end of the outermost level:
    // VMime goes through it once, not at every level it lay in.
    QByteArray deferred;
    const auto replace = [&](int from, int to, const QString &note) {
        if (bytes)
            return;
        out += body.mid(copied, from - copied);
        // A part that begins within its delimiter line: the text part
        // begins a line of its own, or the delimiter would be none.
        if (from > 0 && body.at(from - 1) != '\n')
            out += "\r\n";
        if (open.size() > 1) {
            out += textPart(note, QByteArray());
            deferred += "--" + open.first() + "\r\n" + textPart(note, body.mid(from, to - from));
        } else {
            out += textPart(note, body.mid(from, to - from));
        }
        copied = to;
    };
    // Before the delimiter line at, in the outermost level.
    const auto flush = [&](int at) {
        out += body.mid(copied, at - copied);
        copied = at;
        out += deferred;
        deferred.clear();
    };
    // The body from the delimiter line at on as written, the bytes from
    // `from` one text part of the outermost level after note; every level
    // in it is closed.
    const auto rest = [&](int at, int from, const QString &note) {
        out += body.mid(copied, at - copied);
        for (int i = open.size() - 1; i > 0; --i)
            out += "--" + open.at(i) + "--\r\n";
        out += deferred + "--" + open.first() + "\r\n" + textPart(note, body.mid(from));
        return out + "--" + open.first() + "--\r\n";
    };
    int at = 0;
    while (at < body.size() && !open.isEmpty()) {
        const Line line = lineAt(body, at);
        // Only a line's start begins a delimiter; the rest of a delimiter
        // line after the boundary is a header's first line.
        const bool lineStart = at == 0 || body.at(at - 1) == '\n';
        int level = -1;
        Delimiter delimiter;
        // The outermost level that knows the line ends every level in it.
        for (int i = 0; lineStart && i < open.size() && level < 0; ++i) {
            if (delimiterAt(body, line, open.at(i), &delimiter))
                level = i;
        }
        const int next = level < 0 ? line.next : delimiter.partStart;
        if (bytes)
            (*bytes)[open.size()] += next - at;
        at = next;
        if (level < 0) {
            if (state != Header)
                continue;
            header.take(body, line.start, line.next);
            if (!header.withinBounds()) {
                state = Skipped;
                skipped = tooLargeHeader(false);
            } else if (fields + header.fields() > MailMime::maxFields) {
                return bytes ? body : rest(partLine, partStart, tooManyFields());
            } else if (header.ended()) {
                // The part's header ends: a multipart opens a level, within
                // bounds.
                fields += header.fields();
                QByteArray inner;
                const Kind kind = kindOf(header.contentType(body), &inner);
                if (kind == Kind::Multipart && open.size() < depth) {
                    open.append(inner);
                    state = Preamble;
                } else if (kind != Kind::Leaf) {
                    state = Skipped;
                    skipped = kind == Kind::Multipart ? tooDeep(depth) : unreadable();
                } else {
                    state = Content;
                }
            }
            continue;
        }
        if (state == Skipped && !bytes) {
            // The line break before the delimiter belongs to the delimiter.
            int end = line.start;
            if (end > partStart && body.at(end - 1) == '\n')
                --end;
            if (end > partStart && body.at(end - 1) == '\r')
                --end;
            replace(partStart, end, skipped);
            if (end < line.start)
                out += "\r\n";
            copied = line.start;
        }
        while (open.size() > level + 1)
            open.removeLast();
        if (delimiter.close) {
            if (level == 0 && !bytes)
                flush(line.start);
            open.removeLast();
            state = Content;
            continue;
        }
        if (++parts > MailMime::maxParts)
            return bytes ? body : rest(line.start, line.next, tooMany());
        if (delimiter.padEnd > delimiter.padStart && !bytes) {
            out += body.mid(copied, delimiter.padStart - copied);
            copied = delimiter.padEnd;
        }
        state = Header;
        header = HeaderReading();
        partStart = delimiter.partStart;
        partLine = line.start;
    }
    if (state == Skipped)
        replace(partStart, body.size(), skipped);
    if (bytes || copied == 0)
        return body;
    if (!deferred.isEmpty()) {
        // The outermost level never closed: its last parts are these.
        out += body.mid(copied) + "\r\n" + deferred + "--" + open.value(0, boundary) + "--\r\n";
        return out;
    }
    out += body.mid(copied);
    return out;
}

// What VMime does to read a body whose bytes lie as bytes says, read down
// to depth levels: it goes through a part's bytes again at every level
// above it.
qint64 readingWork(const QVector<qint64> &bytes, int depth)
{
    qint64 work = 0;
    for (int d = 0; d < bytes.size(); ++d)
        work += bytes.at(d) * qMin(d, depth);
    return work;
}

} // namespace

int MailMimePrivate::boundedHeaderLength(const QByteArray &header)
{
    const HeaderReading reading = readingOf(header);
    return reading.withinBounds() ? header.size() : reading.cut();
}

QByteArray MailMimePrivate::boundedStructure(QByteArray &header, const QByteArray &body)
{
    const HeaderReading reading = readingOf(header);
    if (!reading.withinBounds()) {
        // The fields within the bounds tell who sent what; the message is
        // its text.
        const QByteArray whole = header + body;
        header = withoutFields(header.left(reading.cut()), { "content-type", "content-transfer-encoding" });
        // In eight bits: no delimiter lies around it.
        return "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
            + noted(tooLargeHeader(true), whole);
    }
    QByteArray rest = body;
    if (reading.ended() && reading.bodyStart() < header.size()) {
        // VMime ends the header at a line of blanks where a field begins:
        // what follows is its body.
        rest = header.mid(reading.bodyStart()) + body;
        header.truncate(reading.bodyStart());
    }
    QByteArray boundary;
    switch (kindOf(reading.contentType(header), &boundary)) {
    case Kind::Leaf:
        return rest;
    case Kind::Unreadable:
        // The whole body is the text; the header says so.
        header = withoutFields(header, { "content-type" }) + "Content-Type: text/plain\r\n";
        return rest;
    case Kind::Multipart:
        break;
    }
    // As deep as VMime reads within a few times the work of reading the
    // body once: the depth alone does not bound it, where a large part lies
    // deep.
    QVector<qint64> bytes(MailMime::maxDepth + 1, 0);
    delimitParts(rest, boundary, MailMime::maxDepth, reading.fields(), &bytes);
    const qint64 budget = kReadingFactor * qint64(rest.size()) + kReadingAllowance;
    int depth = MailMime::maxDepth;
    while (depth > 1 && readingWork(bytes, depth) > budget)
        --depth;
    return delimitParts(rest, boundary, depth, reading.fields(), nullptr);
}
