/*
 * Gets the plain text out of HTML, by a quick reader for the shapes the rich-text editor writes
 * and by a full text document for everything else. The reader walks the text once, from the frame
 * of html, head and body through paragraphs and inline tags down to single characters, with one
 * position shared by its methods. Whatever it does not know makes it return false, which each
 * caller passes straight up. Giving up costs time, while a wrong guess would change the text, so a
 * new shape belongs here only if its result equals the document's.
 */
#include "export/htmlplaintext.h"

#include "widgets/safetextdocument.h"

namespace {

// The rule the rich-text editor's pages carry in their head.
const QLatin1String kEditorStyleSheet("p, li { white-space: pre-wrap; }");

// Narrower than QChar::isSpace(), which also takes the no-break space; that one must not collapse.
bool isHtmlBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')
        || c == QLatin1Char('\f');
}

// Style properties that change how text looks, never which characters the
// document holds.
bool isLookOnlyProperty(const QString &name)
{
    // A property outside this list, such as white-space or display, could change which characters
    // remain, so it makes the reader give up.
    static const char *const names[] = { "margin-top", "margin-bottom", "margin-left", "margin-right",
        "-qt-block-indent", "text-indent", "font-family", "font-size", "font-weight", "font-style",
        "text-decoration", "color", "background-color", "vertical-align" };
    for (const char *known : names)
        if (name == QLatin1String(known))
            return true;
    return false;
}

// Reads the shapes htmlPlainText() knows; any other gives up, and the
// document reads the text.
class HtmlPlainReader
{
public:
    explicit HtmlPlainReader(const QString &html) : text(html) { }

    // On false, out may already hold part of the text and must be thrown away.
    bool read(QString *out);

private:
    // readTag() switches these flags on but does not reset them, so a Tag may be used again only
    // while they are still false, as read() does from html to head.
    struct Tag
    {
        QString name;
        bool closing = false;
        bool empty = false;
        // -qt-paragraph-type:empty
        bool emptyParagraph = false;
    };

    bool atEnd() const { return pos >= text.size(); }
    bool startsWith(QLatin1String what) const
    {
        // midRef() stops at the end of the text, so a rest that is too short does not match.
        return text.midRef(pos, what.size()).compare(what, Qt::CaseInsensitive) == 0;
    }
    bool peekTag(const char *name, bool closing = false) const;
    bool readTag(Tag *tag);
    bool readAttributes(Tag *tag);
    bool styleOk(const QString &style, Tag *tag) const;
    bool attributeOk(const Tag &tag, const QString &name, const QString &value) const;
    bool readHead();
    bool readParagraph(QString *block);
    bool readInline(QString *block, bool preWrap, const char *end);
    bool readEntity(QChar *c, uint *code);
    bool appendCharacter(QString *block, uint code, bool preWrap);
    void skipNewline()
    {
        if (!atEnd() && text.at(pos) == QLatin1Char('\n'))
            ++pos;
    }

    // A reference, not a copy: the string passed in must outlive the reader.
    const QString &text;
    int pos = 0;
    // Set by readHead() when the head carries the editor's rule. It holds for paragraphs; text
    // outside them is read with blanks collapsed.
    bool preWrapParagraphs = false;
    // The last character of the block is a collapsed blank (or the block
    // has none yet, or ends in a line break): blanks that follow go.
    bool afterBlank = true;
};

// Looks ahead without moving the position. The character after the name must end it, so asking for
// "p" does not match a pre tag.
bool HtmlPlainReader::peekTag(const char *name, bool closing) const
{
    const QLatin1String open(closing ? "</" : "<");
    if (!startsWith(open))
        return false;
    const int at = pos + open.size();
    const QLatin1String tag(name);
    if (text.midRef(at, tag.size()).compare(tag, Qt::CaseInsensitive) != 0)
        return false;
    // A text that stops right after the name has no complete tag.
    if (at + tag.size() >= text.size())
        return false;
    const QChar after = text.at(at + tag.size());
    return after == QLatin1Char('>') || after == QLatin1Char('/') || isHtmlBlank(after);
}

// On success the position is just behind the tag's closing bracket. On failure it may be anywhere
// inside the tag, which is harmless because no caller reads on after false.
bool HtmlPlainReader::readTag(Tag *tag)
{
    if (atEnd() || text.at(pos) != QLatin1Char('<'))
        return false;
    ++pos;
    if (!atEnd() && text.at(pos) == QLatin1Char('/')) {
        tag->closing = true;
        ++pos;
    }
    const int start = pos;
    // isLetterOrNumber() accepts letters of all scripts; the bound keeps names to ASCII.
    while (!atEnd() && text.at(pos).isLetterOrNumber() && text.at(pos).unicode() < 0x80)
        ++pos;
    // Comments and a bare "<" in the text have no name and end here.
    if (pos == start)
        return false;
    tag->name = text.mid(start, pos - start).toLower();
    return readAttributes(tag);
}

// Reads name="value" pairs up to the end of the tag. Values need quotes, and no blank may stand
// around the equals sign; the looser forms HTML permits make the reader give up.
bool HtmlPlainReader::readAttributes(Tag *tag)
{
    for (;;) {
        while (!atEnd() && isHtmlBlank(text.at(pos)))
            ++pos;
        if (atEnd())
            return false;
        const QChar c = text.at(pos);
        if (c == QLatin1Char('>')) {
            ++pos;
            return true;
        }
        if (c == QLatin1Char('/')) {
            // A slash is accepted directly before the closing bracket, and not in a closing tag.
            if (pos + 1 >= text.size() || text.at(pos + 1) != QLatin1Char('>') || tag->closing)
                return false;
            tag->empty = true;
            pos += 2;
            return true;
        }
        if (tag->closing)
            return false;
        const int start = pos;
        while (!atEnd() && (text.at(pos).isLetterOrNumber() || text.at(pos) == QLatin1Char('-'))
            && text.at(pos).unicode() < 0x80)
            ++pos;
        if (pos == start || atEnd() || text.at(pos) != QLatin1Char('='))
            return false;
        const QString name = text.mid(start, pos - start).toLower();
        ++pos;
        if (atEnd())
            return false;
        const QChar quote = text.at(pos);
        if (quote != QLatin1Char('"') && quote != QLatin1Char('\''))
            return false;
        // The value runs to the same kind of quote that opened it, so the other kind, or a closing
        // bracket, may stand inside.
        const int end = text.indexOf(quote, pos + 1);
        if (end < 0)
            return false;
        const QString value = text.mid(pos + 1, end - pos - 1);
        pos = end + 1;
        // Entities in values would need reading; none of the known
        // attributes needs them.
        if (value.contains(QLatin1Char('&')) || !attributeOk(*tag, name, value))
            return false;
        // Besides checking the style, this call may mark the tag as an empty paragraph.
        if (name == QLatin1String("style") && !styleOk(value, tag))
            return false;
    }
}

// Lists the attributes known for each tag, by name and without looking at the value. Style is
// accepted on all tags but style and meta.
bool HtmlPlainReader::attributeOk(const Tag &tag, const QString &name, const QString &value) const
{
    Q_UNUSED(value)
    if (name == QLatin1String("style"))
        return tag.name != QLatin1String("style") && tag.name != QLatin1String("meta");
    if (tag.name == QLatin1String("p"))
        return name == QLatin1String("align") || name == QLatin1String("dir");
    if (tag.name == QLatin1String("meta"))
        return name == QLatin1String("name") || name == QLatin1String("content");
    if (tag.name == QLatin1String("style"))
        return name == QLatin1String("type");
    if (tag.name == QLatin1String("a"))
        return name == QLatin1String("href") || name == QLatin1String("name");
    if (tag.name == QLatin1String("font"))
        return name == QLatin1String("color") || name == QLatin1String("face")
            || name == QLatin1String("size");
    // The remaining tags, such as span or body, may carry a style and nothing else.
    return false;
}

// Accepts a style when each declaration is known. "margin-top:0px; -qt-paragraph-type:empty;"
// splits into three pieces: a look, the mark for an empty paragraph, and an empty rest that is
// skipped.
bool HtmlPlainReader::styleOk(const QString &style, Tag *tag) const
{
    const QVector<QStringRef> declarations = style.splitRef(QLatin1Char(';'));
    for (const QStringRef &declaration : declarations) {
        if (declaration.trimmed().isEmpty())
            continue;
        const int colon = declaration.indexOf(QLatin1Char(':'));
        // A quoted font name with a semicolon in it is split in two; its second half has no colon
        // and ends here.
        if (colon < 0)
            return false;
        const QString name = declaration.left(colon).trimmed().toString().toLower();
        const QStringRef value = declaration.mid(colon + 1).trimmed();
        if (name == QLatin1String("-qt-paragraph-type")) {
            // The mark has a meaning on a paragraph with the value "empty"; any other use is
            // unknown.
            if (tag->name != QLatin1String("p") || value != QLatin1String("empty"))
                return false;
            tag->emptyParagraph = true;
        } else if (!isLookOnlyProperty(name)) {
            return false;
        }
    }
    return true;
}

// Starts behind the opening head tag and ends behind the closing one. Tags must follow each other
// directly, since readTag() refuses even a line feed between them.
bool HtmlPlainReader::readHead()
{
    for (;;) {
        Tag tag;
        if (!readTag(&tag))
            return false;
        if (tag.name == QLatin1String("head") && tag.closing)
            return true;
        if (tag.name == QLatin1String("meta") && !tag.closing)
            continue;
        if (tag.name != QLatin1String("style") || tag.closing || tag.empty)
            return false;
        const int end = text.indexOf(QLatin1String("</style>"), pos, Qt::CaseInsensitive);
        // The style sheet must be exactly the editor's rule, apart from blanks around it; any
        // further rule could alter the text.
        if (end < 0 || text.midRef(pos, end - pos).trimmed() != kEditorStyleSheet)
            return false;
        preWrapParagraphs = true;
        pos = end + int(qstrlen("</style>"));
    }
}

// Starts at the ampersand and leaves the position behind the semicolon, with the character in
// code.
bool HtmlPlainReader::readEntity(QChar *c, uint *code)
{
    const int end = text.indexOf(QLatin1Char(';'), pos);
    // Long enough for the largest reference, &#x10FFFF; with its semicolon 9 places on. An
    // ampersand without a semicolon nearby is not taken for an entity.
    if (end < 0 || end - pos > 10)
        return false;
    const QStringRef name = text.midRef(pos + 1, end - pos - 1);
    pos = end + 1;
    Q_UNUSED(c)
    if (name == QLatin1String("amp"))
        *code = '&';
    else if (name == QLatin1String("lt"))
        *code = '<';
    else if (name == QLatin1String("gt"))
        *code = '>';
    else if (name == QLatin1String("quot"))
        *code = '"';
    else if (name == QLatin1String("nbsp"))
        *code = 0xA0;
    else if (name.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        // "#x41" is read from its third character in base 16 and "#65" from its second in base 10;
        // both give 65. A lone "#x" goes to the decimal branch and fails there.
        if (name.size() > 2 && (name.at(1) == QLatin1Char('x') || name.at(1) == QLatin1Char('X')))
            *code = name.mid(2).toUInt(&ok, 16);
        else
            *code = name.mid(1).toUInt(&ok, 10);
        // Blanks and controls as references are read in ways of their own.
        if (!ok || *code < 0x21 || *code == 0xA0)
            return false;
    } else {
        return false;
    }
    return true;
}

// A character of a paragraph's text; false for the ones read in ways of
// their own (controls, separators, blanks beyond the usual, noncharacters).
bool HtmlPlainReader::appendCharacter(QString *block, uint code, bool preWrap)
{
    // With collapsing, "a", two blanks and "b" become "a b", and blanks at the start of a block
    // vanish. With pre-wrap, spaces and tabs stay as they are and a line break makes the reader
    // give up.
    if (code < 0x80 && isHtmlBlank(QChar(ushort(code)))) {
        if (preWrap) {
            if (code == '\n' || code == '\r' || code == '\f')
                return false;
            block->append(QChar(ushort(code)));
            afterBlank = false;
        } else if (!afterBlank) {
            block->append(QLatin1Char(' '));
            afterBlank = true;
        }
        return true;
    }
    // The last test catches the two final code points of each plane: 0x1FFFF & 0xFFFE is 0xFFFE,
    // just as for 0xFFFF.
    if (code < 0x20 || (code >= 0x7F && code < 0xA0) || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)
        || (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE)
        return false;
    // QString holds UTF-16, so such a character takes two units: 0x1F600 is stored as D83D DE00.
    if (code > 0xFFFF) {
        block->append(QChar::highSurrogate(code));
        block->append(QChar::lowSurrogate(code));
        afterBlank = false;
        return true;
    }
    const QChar c = QChar(ushort(code));
    // The no-break space counts as a space for isSpace() and needs the exception. It is kept as
    // 0xA0 for now, so that it neither collapses nor swallows blanks next to it.
    if (code != 0xA0 && (c.isSpace() || c.category() == QChar::Other_Format))
        return false;
    block->append(c);
    afterBlank = false;
    return true;
}

// Text and inline markup up to the closing tag end (or the end of the
// text, or the body's end, for end null).
bool HtmlPlainReader::readInline(QString *block, bool preWrap, const char *end)
{
    // Each block starts as if a blank had gone before, which drops its leading blanks.
    afterBlank = true;
    for (;;) {
        // Running out of text is a proper end for a bare fragment but an unclosed tag otherwise.
        if (atEnd())
            return !end;
        // The closing tag is seen but not consumed, because read() checks for it.
        if (!end && (peekTag("body", true) || peekTag("html", true)))
            return true;
        const QChar c = text.at(pos);
        if (c == QLatin1Char('<')) {
            Tag tag;
            if (!readTag(&tag))
                return false;
            if (end && tag.closing && tag.name == QLatin1String(end))
                return true;
            if (tag.name == QLatin1String("br")) {
                if (tag.closing)
                    return false;
                block->append(QLatin1Char('\n'));
                // Blanks after a line break are dropped like those at the start of a block.
                afterBlank = true;
                continue;
            }
            static const char *const inlineTags[]
                = { "span", "b", "i", "u", "s", "strong", "em", "sub", "sup", "a", "font" };
            bool known = false;
            // Inline tags add no characters, so neither their nesting nor their pairing is
            // followed.
            for (const char *name : inlineTags)
                known = known || tag.name == QLatin1String(name);
            if (!known || tag.empty)
                return false;
            continue;
        }
        uint code = c.unicode();
        if (c == QLatin1Char('&')) {
            QChar unused;
            if (!readEntity(&unused, &code))
                return false;
        } else if (c.isHighSurrogate()) {
            // A high surrogate needs its partner. A low one standing alone takes the branch below
            // and is refused by appendCharacter().
            if (pos + 1 >= text.size() || !text.at(pos + 1).isLowSurrogate())
                return false;
            code = QChar::surrogateToUcs4(c, text.at(pos + 1));
            pos += 2;
        } else {
            ++pos;
        }
        if (!appendCharacter(block, code, preWrap))
            return false;
    }
}

// Reads one paragraph with both its tags. True with an empty block means the editor's marked empty
// paragraph.
bool HtmlPlainReader::readParagraph(QString *block)
{
    Tag tag;
    if (!readTag(&tag) || tag.name != QLatin1String("p") || tag.closing || tag.empty)
        return false;
    if (tag.emptyParagraph) {
        // The editor's empty paragraph holds one line break, which does
        // not count; anything else in it counts in ways of its own.
        Tag lineBreak;
        Tag close;
        // Exactly one line break and the closing tag may follow, with nothing between them.
        return readTag(&lineBreak) && lineBreak.name == QLatin1String("br") && !lineBreak.closing
            && readTag(&close) && close.name == QLatin1String("p") && close.closing;
    }
    if (!readInline(block, preWrapParagraphs, "p"))
        return false;
    // Empty paragraphs of other kinds count in ways of their own.
    return !block->isEmpty();
}

// Accepts an optional doctype, then either a full page or a bare fragment, whose content is a run
// of paragraphs or inline text without any. Closing tags must match what was opened, and nothing
// may follow them.
bool HtmlPlainReader::read(QString *out)
{
    if (startsWith(QLatin1String("<!DOCTYPE HTML"))) {
        const int end = text.indexOf(QLatin1Char('>'), pos);
        if (end < 0)
            return false;
        pos = end + 1;
        skipNewline();
    }
    bool html = false;
    bool body = false;
    if (peekTag("html")) {
        Tag tag;
        if (!readTag(&tag) || tag.empty)
            return false;
        html = true;
        if (peekTag("head")) {
            if (!readTag(&tag) || tag.empty || !readHead())
                return false;
        }
        // A page needs its body tag right after the html tag or the head.
        if (!peekTag("body"))
            return false;
        Tag bodyTag;
        if (!readTag(&bodyTag) || bodyTag.empty)
            return false;
        body = true;
        skipNewline();
    }

    if (peekTag("p")) {
        bool first = true;
        for (;;) {
            QString block;
            if (!readParagraph(&block))
                return false;
            // The separator goes in front of every paragraph but the first, so "A", an empty
            // paragraph and "B" give "A", two line feeds and "B", with none at the end.
            if (!first)
                out->append(QLatin1Char('\n'));
            out->append(block);
            first = false;
            // The line feed the editor writes between paragraphs counts for
            // nothing; other text between them counts in ways of its own.
            if (!atEnd() && text.at(pos) == QLatin1Char('\n')) {
                // A line feed is skipped when another paragraph follows; after the last one it
                // makes the reader give up.
                ++pos;
                if (!peekTag("p"))
                    return false;
            }
            if (!peekTag("p"))
                break;
        }
    } else {
        // Blanks collapse here even if the head had the editor's rule, because that rule names p
        // and li alone.
        if (!readInline(out, false, nullptr))
            return false;
    }

    if (body) {
        Tag tag;
        if (!readTag(&tag) || tag.name != QLatin1String("body") || !tag.closing)
            return false;
    }
    if (html) {
        Tag tag;
        if (!readTag(&tag) || tag.name != QLatin1String("html") || !tag.closing)
            return false;
    }
    // Even a line feed behind the last tag sends the text to the full document.
    if (!atEnd())
        return false;
    // Done last, when collapsing is over: earlier, the no-break spaces would have been taken for
    // ordinary blanks. QTextDocument's plain text turns them into spaces as well.
    out->replace(QChar(0xA0), QLatin1Char(' '));
    return true;
}

} // namespace

// A failed attempt leaves its partial text behind unused, and the document starts again from the
// whole HTML.
QString htmlPlainText(const QString &html)
{
    QString text;
    HtmlPlainReader reader(html);
    if (reader.read(&text))
        return text;
    return SafeTextDocument::plainText(html);
}
