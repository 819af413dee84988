/*
 * Answers questions about a message's body, attachments and headers from a flat list of leaf
 * parts, whose dotted paths and container subtypes stand in for the MIME tree. Parsing and
 * building the transmission bytes is left to MailMime, and reading by id to MailStore. A part may
 * be listed before its content is there, which the choice of body texts and the test for
 * completeness take into account. The composing methods put body texts ahead of the attachments.
 */
#include "mail/mailmessage.h"

#include "mail/mailmime.h"
#include "mail/mailstore.h"

#include <QTextCodec>

QString MailMessagePart::text() const
{
    QTextCodec *codec = m_charset.isEmpty() ? nullptr : QTextCodec::codecForName(m_charset);
    // A charset that is missing or unknown to Qt is read as UTF-8, so codec is set before it is
    // used below.
    if (!codec)
        codec = QTextCodec::codecForName("UTF-8");
    return codec->toUnicode(m_body);
}

// Leaves out the body and the message id: fromMap() is given the id separately, and the part it
// returns counts as not downloaded until setBody() is called.
QVariantMap MailMessagePart::toMap() const
{
    QVariantMap map;
    map.insert(QStringLiteral("path"), m_location.path());
    map.insert(QStringLiteral("type"), QString::fromLatin1(m_type));
    map.insert(QStringLiteral("subtype"), QString::fromLatin1(m_subType));
    map.insert(QStringLiteral("charset"), QString::fromLatin1(m_charset));
    map.insert(QStringLiteral("filename"), m_filename);
    map.insert(QStringLiteral("attachment"), m_attachment);
    map.insert(QStringLiteral("cid"), QString::fromLatin1(m_contentId));
    QStringList containers;
    for (const QByteArray &c : m_containers)
        containers.append(QString::fromLatin1(c));
    map.insert(QStringLiteral("containers"), containers);
    map.insert(QStringLiteral("size"), m_size);
    return map;
}

MailMessagePart MailMessagePart::fromMap(const MailMessageId &message, const QVariantMap &map)
{
    MailMessagePart p;
    // A key missing from the map gives an empty value, which also replaces defaults such as the
    // type "text".
    p.m_location = MailPartLocation(message, map.value(QStringLiteral("path")).toString());
    p.m_type = map.value(QStringLiteral("type")).toString().toLatin1();
    p.m_subType = map.value(QStringLiteral("subtype")).toString().toLatin1();
    p.m_charset = map.value(QStringLiteral("charset")).toString().toLatin1();
    p.m_filename = map.value(QStringLiteral("filename")).toString();
    p.m_attachment = map.value(QStringLiteral("attachment")).toBool();
    p.m_contentId = map.value(QStringLiteral("cid")).toString().toLatin1();
    for (const QString &c : map.value(QStringLiteral("containers")).toStringList())
        p.m_containers.append(c.toLatin1());
    p.m_size = map.value(QStringLiteral("size")).toLongLong();
    return p;
}

MailMessage::MailMessage(const MailMessageId &id)
{
    if (MailStore *store = MailStore::instance())
        *this = store->message(id);
}

MailMessage MailMessage::fromRfc2822(const QByteArray &raw)
{
    MailMessage m;
    MailMime::parse(raw, m);
    return m;
}

void MailMessage::setId(const MailMessageId &id)
{
    m_id = id;
    // Each part's location repeats the message id, so it has to follow the change; the paths stay.
    for (MailMessagePart &p : m_parts) {
        MailPartLocation l = p.location();
        l.setContainingMessageId(id);
        p.setLocation(l);
    }
}

QString MailMessage::headerFieldText(const QByteArray &name) const
{
    for (const auto &f : m_headers) {
        if (f.first.compare(name, Qt::CaseInsensitive) == 0)
            return f.second;
    }
    return QString();
}

void MailMessage::setHeaderField(const QByteArray &name, const QString &value)
{
    // Removes the name in whatever case and however often it occurs; the new field goes to the
    // end, so a replaced field loses its former place.
    removeHeaderField(name);
    m_headers.append(qMakePair(name, value));
}

void MailMessage::appendHeaderField(const QByteArray &name, const QString &value)
{
    m_headers.append(qMakePair(name, value));
}

void MailMessage::removeHeaderField(const QByteArray &name)
{
    // Runs backwards so that a removal does not shift the entries still to be looked at.
    for (int i = m_headers.size() - 1; i >= 0; --i) {
        if (m_headers.at(i).first.compare(name, Qt::CaseInsensitive) == 0)
            m_headers.removeAt(i);
    }
}

void MailMessage::setParts(const QList<MailMessagePart> &parts)
{
    m_parts = parts;
}

// Compares paths only and ignores the location's message id. Without a match the result is a
// default part, which reads as text/plain with an invalid location; contains() tells the two cases
// apart.
MailMessagePart MailMessage::partAt(const MailPartLocation &location) const
{
    for (const MailMessagePart &p : m_parts) {
        if (p.location().path() == location.path())
            return p;
    }
    return MailMessagePart();
}

bool MailMessage::contains(const MailPartLocation &location) const
{
    // Parts made by setPlainTextBody() have no path, so an empty path would otherwise match them.
    if (!location.isValid())
        return false;
    for (const MailMessagePart &p : m_parts) {
        if (p.location().path() == location.path())
            return true;
    }
    return false;
}

void MailMessage::setPartBody(const MailPartLocation &location, const QByteArray &decoded)
{
    for (MailMessagePart &p : m_parts) {
        if (p.location().path() == location.path())
            p.setBody(decoded);
    }
}

QList<MailPartLocation> MailMessage::findAttachmentLocations() const
{
    QList<MailPartLocation> result;
    for (const MailMessagePart &p : m_parts) {
        if (p.isAttachment())
            result.append(p.location());
    }
    return result;
}

MailMessage::ContentType MailMessage::content() const
{
    if (m_parts.isEmpty())
        return NoContent;
    // HTML is tested first and so wins over the number of parts. An HTML part not yet downloaded
    // has an empty text and does not count here.
    if (!htmlText().isNull() && !htmlText().isEmpty())
        return HtmlContent;
    if (m_parts.size() > 1)
        return MultipartContent;
    return PlainTextContent;
}

QString MailMessage::plainText() const
{
    for (const MailMessagePart &p : m_parts) {
        if (!p.isAttachment() && p.type() == "text" && p.subType() == "plain")
            return p.text();
    }
    return QString();
}

QString MailMessage::htmlText() const
{
    for (const MailMessagePart &p : m_parts) {
        if (!p.isAttachment() && p.type() == "text" && p.subType() == "html")
            return p.text();
    }
    return QString();
}

namespace {

// Whether texts hold an HTML text (html) or another one that shows
// something; a text not yet downloaded may.
bool showsText(const QList<MailMessagePart> &texts, bool html)
{
    for (const MailMessagePart &p : texts) {
        if ((p.subType() == "html") == html
            && (!p.partialContentAvailable() || !p.text().trimmed().isEmpty()))
            return true;
    }
    return false;
}

// The body texts of parts[from, to), the parts of one multipart at depth
// (or one leaf part).
QList<MailMessagePart> shownTexts(const QList<MailMessagePart> &parts, int from, int to, int depth)
{
    QList<MailMessagePart> result;
    // containers() has one entry for each enclosing multipart, so no entry at this depth means
    // that the range is a leaf and the recursion ends.
    if (parts.at(from).containers().size() <= depth) {
        for (int i = from; i < to; ++i) {
            if (!parts.at(i).isAttachment() && parts.at(i).type() == "text")
                result.append(parts.at(i));
        }
        return result;
    }
    // The index of a part's branch at this depth: for path "2.1" it is "2" at depth 0 and "1" at
    // depth 1.
    const auto component = [&parts, depth](int i) {
        return parts.at(i).location().path().section(QLatin1Char('.'), depth, depth);
    };
    QList<QList<MailMessagePart>> children;
    for (int i = from; i < to;) {
        // Gathers neighbours of the same branch into one child, which needs the parts in tree
        // order. Paths "1.1", "1.2" and "2" at depth 0 give two children, the first two parts and
        // the last one.
        int end = i + 1;
        while (end < to && component(end) == component(i))
            ++end;
        children.append(shownTexts(parts, i, end, depth + 1));
        i = end;
    }
    // The whole range lies in the same multipart at this depth, so its first part can name the
    // subtype. Anything but an alternative shows all its children in order.
    if (parts.at(from).containers().at(depth) != "alternative") {
        for (const QList<MailMessagePart> &child : children)
            result += child;
        return result;
    }
    // The outer loop is over the kind, so an HTML alternative wins wherever it stands; only when
    // none has text is another one with text taken.
    for (const bool html : { true, false }) {
        for (const QList<MailMessagePart> &child : children) {
            if (showsText(child, html))
                return child;
        }
    }
    // Every alternative is blank here; the first that has a text part at all still stands for the
    // body.
    for (const QList<MailMessagePart> &child : children) {
        if (!child.isEmpty())
            return child;
    }
    return result;
}

} // namespace

QList<MailMessagePart> MailMessage::bodyTexts() const
{
    if (m_parts.isEmpty())
        return {};
    // The tree can be followed only if each part knows its multiparts; a message of one part needs
    // none.
    bool structured = true;
    for (const MailMessagePart &p : m_parts)
        structured = structured && (m_parts.size() == 1 || !p.containers().isEmpty());
    if (structured)
        return shownTexts(m_parts, 0, m_parts.size(), 0);
    // Parts stored without their multiparts (a composed message, or one
    // stored by an earlier version): the first HTML with text, else the
    // first plain text.
    for (const MailMessagePart &p : m_parts) {
        if (!p.isAttachment() && p.type() == "text" && p.subType() == "html" && showsText({ p }, true))
            return { p };
    }
    for (const MailMessagePart &p : m_parts) {
        if (!p.isAttachment() && p.type() == "text" && p.subType() == "plain")
            return { p };
    }
    return {};
}

qint64 MailMessage::bodyLength() const
{
    qint64 n = 0;
    // Counts decoded bytes of each part whose content is there, attachments included.
    for (const MailMessagePart &p : m_parts) {
        if (p.partialContentAvailable())
            n += p.body().size();
    }
    return n;
}

void MailMessage::setPlainTextBody(const QString &text)
{
    // Former body texts are dropped and the attachments keep their order behind the new text.
    QList<MailMessagePart> kept;
    for (const MailMessagePart &p : m_parts) {
        if (p.isAttachment())
            kept.append(p);
    }
    MailMessagePart part;
    part.setContentType("text", "plain");
    part.setCharset("UTF-8");
    part.setBody(text.toUtf8());
    kept.prepend(part);
    m_parts = kept;
}

void MailMessage::setHtmlBody(const QString &html, const QString &plainAlternative)
{
    // Has to come first: it clears the old body and puts the plain text at index 0, so that index
    // 1 exists for the HTML, ahead of any attachment.
    setPlainTextBody(plainAlternative);
    MailMessagePart part;
    part.setContentType("text", "html");
    part.setCharset("UTF-8");
    part.setBody(html.toUtf8());
    m_parts.insert(1, part);
}

void MailMessage::addAttachment(const QString &name, const QByteArray &contentType, const QByteArray &data)
{
    MailMessagePart part;
    // "type/subtype", with the charset of a text where the caller knows it
    // ("text/vcard; charset=utf-8").
    const QList<QByteArray> pieces = contentType.split(';');
    const QByteArray type = pieces.first().trimmed();
    // A type without a slash, or with nothing before it, becomes application/octet-stream.
    const int slash = type.indexOf('/');
    part.setContentType(slash > 0 ? type.left(slash) : QByteArray("application"),
        slash > 0 ? type.mid(slash + 1) : QByteArray("octet-stream"));
    for (int i = 1; i < pieces.size(); ++i) {
        const QByteArray parameter = pieces.at(i).trimmed();
        // Only the test ignores case; the value is kept as written, without quotes:
        // charset="UTF-8" gives UTF-8.
        if (parameter.toLower().startsWith("charset="))
            part.setCharset(parameter.mid(8).replace('"', QByteArray()).trimmed());
    }
    part.setFilename(name);
    part.setAttachment(true);
    part.setBody(data);
    part.setSize(data.size());
    // Paths count from one, so after a plain text and one attachment the next gets "3".
    part.setLocation(MailPartLocation(m_id, QString::number(m_parts.size() + 1)));
    m_parts.append(part);
}

void MailMessage::addHtmlSection(const QString &html, const QString &plain)
{
    int at = 0;
    // Finds the first attachment. With plain, HTML and a PDF, at is 2: the new texts go to 2 and 3
    // and the PDF moves to 4.
    while (at < m_parts.size() && !m_parts.at(at).isAttachment())
        ++at;
    for (const auto &section :
        { qMakePair(QByteArray("plain"), plain), qMakePair(QByteArray("html"), html) }) {
        MailMessagePart part;
        part.setContentType("text", section.first);
        part.setCharset("UTF-8");
        part.setBody(section.second.toUtf8());
        m_parts.insert(at++, part);
    }
}

QByteArray MailMessage::toRfc2822(EncodingFormat) const
{
    // Stored bytes win over the fields, so later changes to subject or parts do not show in the
    // result while they are set.
    if (!m_raw.isEmpty())
        return m_raw;
    return MailMime::build(*this);
}

bool MailMessage::isComplete() const
{
    for (const MailMessagePart &p : m_parts) {
        if (!p.partialContentAvailable())
            return false;
    }
    // A message without parts is not complete, since nothing of its content is known.
    return !m_parts.isEmpty();
}
