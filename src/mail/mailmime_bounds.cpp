// The structure of a received message within bounds, before VMime reads it:
// VMime copies the rest of a body at every level of a multipart, so its time
// grows with the square of the nesting, and it keeps an object for every
// part. One linear scan finds the parts as VMime delimits them; a part
// nested deeper than MailMime::maxDepth, every part after the
// MailMime::maxParts-th and a multipart whose boundary is not read here
// become one text part holding their bytes as written, with a line that
// says what was left out. Where a large part lies deep, fewer levels are
// read: VMime goes through a part's bytes again at every level above it.

#include "mail/mailmime.h"

#include "mail/mailmime_p.h"

#include <QCoreApplication>
#include <QList>
#include <QVector>

#include <algorithm>
#include <cstring>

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

enum class Kind { Leaf, Multipart, Unreadable };

// The reading VMime may be given: this many times the body, and this many
// bytes more (a small message is read to the full depth).
const qint64 kReadingFactor = 4;
const qint64 kReadingAllowance = 1024 * 1024;

// The multipart boundary of a Content-Type value, unquoted; RFC 2231
// continuations ("boundary*0", "boundary*1") joined. Unreadable: a
// multipart whose boundary is missing or written in a way VMime may read
// otherwise (it would guess one, or take another).
Kind kindOf(const QByteArray &value, QByteArray *boundary)
{
    const int slash = value.indexOf('/');
    const int semicolon = value.indexOf(';');
    if (slash < 0 || (semicolon >= 0 && semicolon < slash)
        || value.left(slash).trimmed().toLower() != "multipart")
        return Kind::Leaf;
    QByteArray plain;
    QList<QPair<int, QByteArray>> pieces;
    bool strange = false;
    int at = semicolon;
    while (at >= 0 && at < value.size()) {
        ++at; // past the ';'
        const int equals = value.indexOf('=', at);
        if (equals < 0)
            break;
        const QByteArray name = value.mid(at, equals - at).trimmed().toLower();
        int end = equals + 1;
        while (end < value.size() && (value.at(end) == ' ' || value.at(end) == '\t'))
            ++end;
        QByteArray parameter;
        if (end < value.size() && value.at(end) == '"') {
            for (++end; end < value.size() && value.at(end) != '"'; ++end) {
                if (value.at(end) == '\\' && end + 1 < value.size())
                    ++end;
                parameter.append(value.at(end));
            }
            end = value.indexOf(';', end);
        } else {
            const int next = value.indexOf(';', end);
            parameter = value.mid(end, (next < 0 ? value.size() : next) - end).trimmed();
            if (parameter.contains(' ') || parameter.contains('\t'))
                strange = strange || name.startsWith("boundary");
            end = next;
        }
        if (name == "boundary") {
            strange = strange || !plain.isNull();
            plain = parameter.isNull() ? QByteArray("") : parameter;
        } else if (name.startsWith("boundary*")) {
            bool number = false;
            const int index = name.mid(9).toInt(&number);
            if (!number || index < 0 || index > 100)
                strange = true;
            else
                pieces.append({ index, parameter });
        }
        at = end;
    }
    if (!pieces.isEmpty()) {
        std::sort(pieces.begin(), pieces.end(),
            [](const QPair<int, QByteArray> &a, const QPair<int, QByteArray> &b) {
                return a.first < b.first;
            });
        QByteArray joined;
        for (int i = 0; i < pieces.size(); ++i) {
            if (pieces.at(i).first != i)
                strange = true;
            joined += pieces.at(i).second;
        }
        strange = strange || !plain.isNull();
        plain = joined;
    }
    if (strange || plain.isEmpty())
        return Kind::Unreadable;
    *boundary = plain;
    return Kind::Multipart;
}

// The first Content-Type of the header in buffer [from, to), unfolded; null
// without one.
QByteArray contentTypeOf(const QByteArray &buffer, int from, int to)
{
    for (int at = from; at < to;) {
        const Line line = lineAt(buffer, at);
        at = line.next;
        const int colon = buffer.indexOf(':', line.start);
        if (colon < 0 || colon >= line.end || buffer.at(line.start) == ' ' || buffer.at(line.start) == '\t')
            continue;
        if (buffer.mid(line.start, colon - line.start).trimmed().toLower() != "content-type")
            continue;
        QByteArray value = buffer.mid(colon + 1, line.end - colon - 1);
        while (at < to && (buffer.at(at) == ' ' || buffer.at(at) == '\t')) {
            const Line folded = lineAt(buffer, at);
            value += buffer.mid(folded.start, folded.end - folded.start);
            at = folded.next;
        }
        return value.trimmed();
    }
    return QByteArray();
}

// Whether line is a delimiter of boundary as VMime takes one: "--"
// boundary at the line's start, then the line's end or "--" (the close
// delimiter, after which anything may follow).
bool isDelimiter(const QByteArray &buffer, const Line &line, const QByteArray &boundary, bool *close)
{
    const int length = line.end - line.start;
    if (length < boundary.size() + 2 || buffer.at(line.start) != '-' || buffer.at(line.start + 1) != '-'
        || std::memcmp(buffer.constData() + line.start + 2, boundary.constData(), size_t(boundary.size()))
            != 0)
        return false;
    const int rest = line.start + 2 + boundary.size();
    *close = rest + 1 < line.end && buffer.at(rest) == '-' && buffer.at(rest + 1) == '-';
    return rest == line.end || *close;
}

// One text part that holds bytes as written, after a note of what was left
// out: base64, so that no line of it is taken for a delimiter.
QByteArray textPart(const QString &note, const QByteArray &bytes)
{
    const QByteArray text = note.toUtf8() + "\r\n\r\n"
        + (MailMimePrivate::isUtf8(bytes) ? bytes : QString::fromLatin1(bytes).toUtf8());
    const QByteArray encoded = text.toBase64();
    QByteArray part = "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    part.reserve(part.size() + encoded.size() + encoded.size() / 76 * 2 + 4);
    for (int at = 0; at < encoded.size(); at += 76)
        part += encoded.mid(at, 76) + "\r\n";
    return part;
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

// The parts of body, a multipart of boundary, as VMime delimits them, its
// multiparts opened down to depth levels. With bytes, nothing is written:
// bytes[d] gets the number of bytes of body that d levels hold.
QByteArray delimitParts(const QByteArray &body, const QByteArray &boundary, int depth, QVector<qint64> *bytes)
{
    QList<QByteArray> open { boundary }; // outermost first
    QByteArray out;
    int copied = 0; // body bytes up to here are in out, where it is used
    int parts = 0;
    enum { Preamble, Header, Content, Skipped } state = Preamble;
    int partStart = 0;
    QString skipped; // what a skipped part is, for its note
    // The text of a part left out comes at the end of the outermost level:
    // VMime goes through it once, not at every level it lay in.
    QByteArray deferred;
    const auto replace = [&](int from, int to, const QString &note) {
        if (bytes)
            return;
        out += body.mid(copied, from - copied);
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
    int at = 0;
    while (at < body.size() && !open.isEmpty()) {
        const Line line = lineAt(body, at);
        at = line.next;
        if (bytes)
            (*bytes)[open.size()] += line.next - line.start;
        int level = -1;
        bool close = false;
        if (line.end - line.start >= 3 && body.at(line.start) == '-' && body.at(line.start + 1) == '-') {
            // The outermost level that knows the line ends every level in it.
            for (int i = 0; i < open.size() && level < 0; ++i) {
                if (isDelimiter(body, line, open.at(i), &close))
                    level = i;
            }
        }
        if (level < 0) {
            if (state == Header && line.start == line.end) {
                // The part's header ends: a multipart opens a level, within
                // bounds.
                QByteArray inner;
                const Kind kind = kindOf(contentTypeOf(body, partStart, line.start), &inner);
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
        if (close) {
            if (level == 0 && !bytes)
                flush(line.start);
            open.removeLast();
            state = Content;
            continue;
        }
        if (++parts > MailMime::maxParts) {
            if (bytes)
                return body;
            // The rest is one text part of the outermost level; every level
            // in it is closed.
            out += body.mid(copied, line.start - copied);
            for (int i = open.size() - 1; i > 0; --i)
                out += "--" + open.at(i) + "--\r\n";
            out += deferred + "--" + open.first() + "\r\n" + textPart(tooMany(), body.mid(line.next));
            return out + "--" + open.first() + "--\r\n";
        }
        state = Header;
        partStart = line.next;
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

QByteArray MailMimePrivate::boundedStructure(QByteArray &header, const QByteArray &body)
{
    QByteArray boundary;
    switch (kindOf(contentTypeOf(header, 0, header.size()), &boundary)) {
    case Kind::Leaf:
        return body;
    case Kind::Unreadable: {
        // The whole body is the text; the header says so.
        QByteArray kept;
        for (int at = 0; at < header.size();) {
            int end = lineAt(header, at).next;
            while (end < header.size() && (header.at(end) == ' ' || header.at(end) == '\t'))
                end = lineAt(header, end).next;
            const QByteArray field = header.mid(at, end - at);
            const int colon = field.indexOf(':');
            if (colon < 0 || field.left(colon).trimmed().toLower() != "content-type")
                kept += field;
            at = end;
        }
        header = kept + "Content-Type: text/plain\r\n";
        return body;
    }
    case Kind::Multipart:
        break;
    }
    // As deep as VMime reads within a few times the work of reading the
    // body once: the depth alone does not bound it, where a large part lies
    // deep.
    QVector<qint64> bytes(MailMime::maxDepth + 1, 0);
    delimitParts(body, boundary, MailMime::maxDepth, &bytes);
    const qint64 budget = kReadingFactor * qint64(body.size()) + kReadingAllowance;
    int depth = MailMime::maxDepth;
    while (depth > 1 && readingWork(bytes, depth) > budget)
        --depth;
    return delimitParts(body, boundary, depth, nullptr);
}
