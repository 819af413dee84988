/*
 * Rewrites HTML in one forward pass so that parsing and laying out the result stays within fixed
 * limits. run() hands the input at m_pos to text(), startTag(), endTag() or a skip, each of which
 * moves m_pos on. Open elements lie on m_stack, while m_openAt, m_holders and m_grids keep indexes
 * into it, so what open() pushes closeFrom() must pop from all of them. Running out of text,
 * attributes, elements or cells sets m_cut and ends the pass; too deep nesting or too large a grid
 * only turns elements into their text. Nothing resets the counters, so an object serves one run().
 */
#include "widgets/htmlbounder.h"

#include <initializer_list>

namespace {

// Characters between the "&" and the ";" of an entity that is counted as
// one character.
constexpr int kEntityLength = 11;

// What an element is to the bounds, one bit each.
enum ElementKind : unsigned {
    // No content and no end tag: open() writes such an element closed at once and never pushes it.
    Void = 1,
    // A part of a table that goes with it when it becomes its text.
    TablePart = 2,
    Cell = 4,
    List = 8,
    // It ends an open paragraph before it.
    ClosesParagraph = 16,
    // A paragraph never reaches out of it.
    HoldsParagraphs = 32,
    // Its start and end begin a paragraph of Qt's (a line break does not).
    Block = 64,
    // It ends the word before it.
    BreaksWords = 128,
};

// Each tag's name is looked up once: the bounder asks several questions of
// every tag it reads.
unsigned kindOf(const QString &name)
{
    // Built at the first call. The bits of a name add up over the lists: "td" ends as TablePart,
    // Cell, HoldsParagraphs, Block and BreaksWords. A name in no list has kind 0.
    static const QHash<QString, unsigned> kinds = [] {
        QHash<QString, unsigned> table;
        const auto mark = [&table](std::initializer_list<const char *> names, unsigned kind) {
            for (const char *known : names)
                table[QLatin1String(known)] |= kind;
        };
        mark({ "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source",
                 "track", "wbr" },
            Void);
        mark({ "tr", "td", "th", "thead", "tbody", "tfoot", "caption", "colgroup", "col" }, TablePart);
        mark({ "td", "th" }, Cell);
        mark({ "ul", "ol" }, List);
        mark({ "p", "div", "ul", "ol", "dl", "table", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "pre",
                 "center", "address", "form" },
            ClosesParagraph | Block | BreaksWords);
        mark({ "td", "th", "li", "dd", "dt", "div", "blockquote", "table", "tr", "ul", "ol", "body", "html",
                 "center" },
            HoldsParagraphs | Block | BreaksWords);
        mark({ "hr" }, Block | BreaksWords);
        mark({ "br", "img" }, BreaksWords);
        return table;
    }();
    return kinds.value(name);
}

bool isNameStart(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-')
        || c == QLatin1Char('_') || c == QLatin1Char(':') || c == QLatin1Char('.');
}

// What may stand between the "&" and the ";" of an entity.
bool isEntityChar(QChar c)
{
    return isNameStart(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('#');
}

// The character an entity ("&#769;", "&#x301;", "&amp;") stands for, as
// far as breaking and stacking go: a letter unless it names another.
uint entityCharacter(const QStringRef &entity)
{
    // The slices leave out the prefix and the ";": "&#x301;" has 7 characters, so mid(3, 3) is
    // "301", read as hexadecimal. A named entity, even a space such as "&nbsp;", or a number that
    // does not parse leaves ok false and counts as a letter.
    bool ok = false;
    uint code = 0;
    if (entity.startsWith(QLatin1String("&#x"), Qt::CaseInsensitive))
        code = entity.mid(3, entity.size() - 4).toUInt(&ok, 16);
    else if (entity.startsWith(QLatin1String("&#")))
        code = entity.mid(2, entity.size() - 3).toUInt(&ok, 10);
    return ok ? code : uint('a');
}

bool isMark(uint code)
{
    const QChar::Category category = QChar::category(code);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing;
}

} // namespace

// Marks do not lengthen a word, and any other character begins a new stack of them. The 201st
// character of a word gets BreakBefore and counts as the first of the next stretch, so the next
// break comes before the 401st. endWord() leaves m_marks alone: a stack goes on across a tag.
WordBreaks::Step WordBreaks::next(uint code)
{
    if (QChar::isSpace(code)) {
        m_word = 0;
        m_marks = 0;
        return Keep;
    }
    if (isMark(code)) {
        if (++m_marks <= kStackedMarks)
            return Keep;
        m_trimmed = true;
        return Drop;
    }
    m_marks = 0;
    if (++m_word <= kWordLength)
        return Keep;
    m_word = 1;
    m_broken = true;
    return BreakBefore;
}

// Half of a surrogate pair on its own is returned as it stands with size 1, so a caller that adds
// the size moves on for any text.
uint WordBreaks::codePointAt(const QString &text, int pos, int *size)
{
    const QChar c = text.at(pos);
    if (c.isHighSurrogate() && pos + 1 < text.size() && text.at(pos + 1).isLowSurrogate()) {
        *size = 2;
        return QChar::surrogateToUcs4(c, text.at(pos + 1));
    }
    *size = 1;
    return c.unicode();
}

QString HtmlBounder::run()
{
    m_out.reserve(qMin(m_in.size(), kTextLength) + 64);
    const int size = m_in.size();
    // Every branch moves m_pos on or sets m_cut; without that the loop would not end.
    while (m_pos < size && !m_cut) {
        const int tag = m_in.indexOf(QLatin1Char('<'), m_pos);
        if (tag != m_pos) {
            text(tag < 0 ? size : tag);
            continue;
        }
        const QChar next = m_pos + 1 < size ? m_in.at(m_pos + 1) : QChar();
        if (isNameStart(next)) {
            startTag();
        } else if (next == QLatin1Char('/') && m_pos + 2 < size && isNameStart(m_in.at(m_pos + 2))) {
            endTag();
        } else if (m_in.midRef(m_pos, 4) == QLatin1String("<!--")) {
            // Stepping over the opening first keeps its own dashes from being taken for those of
            // the "-->".
            m_pos += 4;
            skipPast(QStringLiteral("-->"));
        } else if (next == QLatin1Char('!') || next == QLatin1Char('?')) {
            skipPast(QStringLiteral(">"));
        } else {
            // Four is the length of "&lt;", paid before it is written.
            if (!spend(4))
                break;
            m_out += QLatin1String("&lt;");
            ++m_pos;
        }
    }
    if (m_pos < size)
        m_cut = true;
    // Also after a cut, so the output is balanced. Room for these end tags was paid for when
    // open() took each element.
    closeFrom(0);
    return m_out;
}

// All or nothing: when the characters do not fit, m_length stays as it was and the caller must
// write none of them.
bool HtmlBounder::spend(int characters)
{
    if (m_length + characters > kTextLength) {
        m_cut = true;
        return false;
    }
    m_length += characters;
    return true;
}

// Copies the input from m_pos up to end, which holds no tag, through m_breaks.
void HtmlBounder::text(int end)
{
    int length = end - m_pos;
    if (m_length + length > kTextLength) {
        // With m_length at 199990 and 30 characters to come, 10 are left. Attribute names and
        // inserted breaks are added to m_length without a check, so the result can be negative;
        // the loop below then copies nothing.
        length = kTextLength - m_length;
        // Never half of a surrogate pair.
        if (length > 0 && m_in.at(m_pos + length - 1).isHighSurrogate())
            --length;
        m_cut = true;
    }
    const int stop = m_pos + length;
    int written = 0;
    while (m_pos < stop) {
        int size = 1;
        uint code = WordBreaks::codePointAt(m_in, m_pos, &size);
        if (code == '&') {
            // An entity is a few letters, digits or "#" and its ";" within
            // this text; anything else after "&" is text.
            int at = m_pos + 1;
            // The bound keeps the look-ahead after each "&" short, however long the run of letters
            // behind it is.
            const int last = qMin(stop, m_pos + 1 + kEntityLength);
            while (at < last && isEntityChar(m_in.at(at)))
                ++at;
            // At least one character must stand before the ";", so "&;" stays text. For "&amp;" at
            // stops 4 characters on and size becomes 5: the whole entity is one step of the loop
            // and no break can fall inside it.
            if (at > m_pos + 1 && at < stop && m_in.at(at) == QLatin1Char(';')) {
                size = at - m_pos + 1;
                code = entityCharacter(m_in.midRef(m_pos, size));
            }
        }
        const WordBreaks::Step step = m_breaks.next(code);
        if (step == WordBreaks::Drop) {
            m_pos += size;
            continue;
        }
        if (step == WordBreaks::BreakBefore) {
            // The zero-width space shows nothing but lets the layout break the line here.
            m_out += QChar(0x200B);
            ++written;
        }
        m_out += m_in.midRef(m_pos, size);
        written += size;
        m_pos += size;
    }
    // Counts what was written: a dropped mark is free, an inserted break costs one, an entity its
    // full spelling.
    m_length += written;
}

// Without the end the rest of the input counts as skipped, and no later search has to read it
// again.
void HtmlBounder::skipPast(const QString &end)
{
    const int at = m_in.indexOf(end, m_pos);
    m_pos = at < 0 ? m_in.size() : at + end.size();
}

// Reads from behind the tag's name to past its ">", and returns each attribute with a space before
// it. Spans go to *spans instead when the caller asks for them.
QString HtmlBounder::attributes(const QString &tag, bool *selfClosed, Spans *spans)
{
    // The attributes of a picture that is left out are only passed.
    const bool picture = tag == QLatin1String("img");
    // An "img" closes no other element, so open() gets the same answer from picturesLeft() when it
    // decides on the tag itself.
    const bool kept = !picture || picturesLeft();
    QString out;
    const int size = m_in.size();
    while (m_pos < size) {
        const QChar c = m_in.at(m_pos);
        if (c.isSpace()) {
            ++m_pos;
            continue;
        }
        if (c == QLatin1Char('>')) {
            ++m_pos;
            return out;
        }
        if (c == QLatin1Char('/')) {
            ++m_pos;
            *selfClosed = m_pos < size && m_in.at(m_pos) == QLatin1Char('>');
            continue;
        }
        // The name runs up to a space, "=", ">" or "/". Whether it is a valid one is judged only
        // after its value has been read, so that a ">" within a quoted value never ends the tag.
        const int start = m_pos;
        while (m_pos < size) {
            const QChar n = m_in.at(m_pos);
            if (n.isSpace() || n == QLatin1Char('=') || n == QLatin1Char('>') || n == QLatin1Char('/'))
                break;
            ++m_pos;
        }
        // A character that can start no name is passed.
        if (m_pos == start)
            ++m_pos;
        const QStringRef name = m_in.midRef(start, m_pos - start);
        while (m_pos < size && m_in.at(m_pos).isSpace())
            ++m_pos;
        QStringRef value;
        bool hasValue = false;
        if (m_pos < size && m_in.at(m_pos) == QLatin1Char('=')) {
            ++m_pos;
            while (m_pos < size && m_in.at(m_pos).isSpace())
                ++m_pos;
            hasValue = true;
            if (m_pos < size && (m_in.at(m_pos) == QLatin1Char('"') || m_in.at(m_pos) == QLatin1Char('\''))) {
                const QChar quote = m_in.at(m_pos);
                // A quote that is never closed takes the rest of the input as its value.
                const int end = m_in.indexOf(quote, m_pos + 1);
                const int stop = end < 0 ? size : end;
                value = m_in.midRef(m_pos + 1, stop - m_pos - 1);
                m_pos = end < 0 ? size : end + 1;
            } else {
                // Only a space or ">" ends a value without quotes. In "href=x/>" the value is
                // "x/", and the tag does not count as closed by itself.
                const int valueStart = m_pos;
                while (m_pos < size && !m_in.at(m_pos).isSpace() && m_in.at(m_pos) != QLatin1Char('>'))
                    ++m_pos;
                value = m_in.midRef(valueStart, m_pos - valueStart);
            }
        }
        bool valid = kept && !name.isEmpty() && isNameStart(name.at(0));
        for (int i = 1; valid && i < name.size(); ++i)
            valid = isNameChar(name.at(i));
        if (!valid)
            continue;
        const QString key = name.toString().toLower();
        // Without pictures, what names them goes; a picture stays, naming
        // nothing, as the character that stands for it.
        if (!m_withPictures && key == QLatin1String("background"))
            continue;
        // hasValue stays true, so the attribute is still written, as an empty src.
        if (!m_withPictures && picture && key == QLatin1String("src"))
            value = QStringRef();
        if (spans && (key == QLatin1String("colspan") || key == QLatin1String("rowspan"))) {
            // Written by open(), within the bounds; a value that is no
            // number Qt does not read either.
            bool number = false;
            // A span of 0 or less becomes 1, because 0 in Spans means that none was given. When an
            // attribute is repeated, its last number holds.
            const int span = value.toInt(&number);
            if (number)
                (key == QLatin1String("colspan") ? spans->columns : spans->rows) = qMax(1, span);
            continue;
        }
        m_attributeLength += value.size();
        if (m_attributeLength > kAttributeLength) {
            // The tag is read to its end all the same, but startTag() sees m_cut and writes
            // nothing of it.
            m_cut = true;
            continue;
        }
        // The four are the space, the "=" and the two quotes; the value is counted in
        // m_attributeLength.
        m_length += name.size() + 4;
        out += QLatin1Char(' ');
        out += key;
        if (!hasValue)
            continue;
        QString written = value.toString();
        // A value with double quotes goes into single ones; only one that has both kinds gets its
        // double quotes written as entities.
        QChar quote = QLatin1Char('"');
        if (written.contains(quote)) {
            if (written.contains(QLatin1Char('\'')))
                written.replace(quote, QLatin1String("&quot;"));
            else
                quote = QLatin1Char('\'');
        }
        out += QLatin1Char('=') + quote + written + quote;
    }
    return out;
}

// Expects m_pos at a "<" with a letter behind it, as run() has checked.
void HtmlBounder::startTag()
{
    ++m_pos;
    const int start = m_pos;
    while (m_pos < m_in.size() && isNameChar(m_in.at(m_pos)))
        ++m_pos;
    const QString name = m_in.mid(start, m_pos - start).toLower();
    const unsigned kind = kindOf(name);
    // Other tags leave the word running: a long word with some letters in bold is still counted as
    // one.
    if (kind & BreaksWords)
        m_breaks.endWord();
    bool selfClosed = false;
    Spans spans;
    const QString attrs = attributes(name, &selfClosed, (kind & Cell) ? &spans : nullptr);
    if (m_cut)
        return;
    if (name == QLatin1String("script")) {
        const int end = m_in.indexOf(QLatin1String("</script"), m_pos, Qt::CaseInsensitive);
        // m_pos stays at the "</script", which endTag() then reads. It finds nothing to close,
        // since the script was never pushed.
        m_pos = end < 0 ? m_in.size() : end;
        return;
    }
    open(name, kind, attrs, selfClosed, spans);
    if (!m_cut && name == QLatin1String("style") && !selfClosed) {
        // A style sheet is text to the parser; no tag can begin inside it.
        const int end = m_in.indexOf(QLatin1String("</style"), m_pos, Qt::CaseInsensitive);
        const int stop = end < 0 ? m_in.size() : end;
        QString sheet = m_in.mid(m_pos, stop - m_pos);
        sheet.remove(QLatin1Char('<'));
        // If open() left the tag out as too deep, its rules must not show up as text. open() has
        // pushed the element, so the last one on the stack is the style itself.
        if (spend(sheet.size()) && !m_stack.isEmpty() && m_stack.last().written)
            m_out += sheet;
        m_pos = stop;
    }
}

// An end tag closes everything opened after its element too: with "b" at 0 and "i" at 1, the end
// of "b" closes both, "i" first. One that matches no open element is dropped.
void HtmlBounder::endTag()
{
    m_pos += 2;
    const int start = m_pos;
    while (m_pos < m_in.size() && isNameChar(m_in.at(m_pos)))
        ++m_pos;
    const QString name = m_in.mid(start, m_pos - start).toLower();
    if (kindOf(name) & BreaksWords)
        m_breaks.endWord();
    skipPast(QStringLiteral(">"));
    const int index = lastOpen(name);
    if (index >= 0)
        closeFrom(index);
}

// A name stays in m_openAt with an empty list after its last element is closed, hence the second
// test.
int HtmlBounder::lastOpen(const QString &name) const
{
    const auto it = m_openAt.constFind(name);
    return it == m_openAt.constEnd() || it->isEmpty() ? -1 : it->last();
}

// With "ul" at 0, "li" at 1 and an inner "ul" at 2, a search for "li" gives -1: the inner list
// shields the outer item from a new one.
int HtmlBounder::findOpen(const QString &name, const QStringList &stops) const
{
    const int index = lastOpen(name);
    for (const QString &stop : stops) {
        if (lastOpen(stop) > index)
            return -1;
    }
    return index;
}

// Closes what the start of name ends without an end tag. open() calls it before it looks at the
// depth, because closing lowers the counts compared there.
void HtmlBounder::closeImplied(const QString &name, unsigned kind)
{
    static const QStringList inTable { QStringLiteral("table") };
    static const QStringList inList { QStringLiteral("ul"), QStringLiteral("ol"), QStringLiteral("table") };
    static const QStringList inDefinitions { QStringLiteral("dl"), QStringLiteral("table") };
    int index = -1;
    if (name == QLatin1String("li")) {
        index = findOpen(name, inList);
    } else if (name == QLatin1String("dt") || name == QLatin1String("dd")) {
        // Either of the two ends the other. The larger index is the innermost one, and -1 loses to
        // any element found.
        index = qMax(
            findOpen(QStringLiteral("dt"), inDefinitions), findOpen(QStringLiteral("dd"), inDefinitions));
    } else if (kind & Cell) {
        index = qMax(findOpen(QStringLiteral("td"), inTable), findOpen(QStringLiteral("th"), inTable));
    } else if (name == QLatin1String("tr")) {
        index = findOpen(name, inTable);
    } else if (name == QLatin1String("thead") || name == QLatin1String("tbody")
        || name == QLatin1String("tfoot")) {
        index = qMax(
            qMax(findOpen(QStringLiteral("thead"), inTable), findOpen(QStringLiteral("tbody"), inTable)),
            findOpen(QStringLiteral("tfoot"), inTable));
    }
    if (index >= 0)
        closeFrom(index);
    if (kind & ClosesParagraph) {
        // The paragraph ends unless an element that holds paragraphs was opened inside it. With
        // "p" at 0 and "li" at 1, a new "p" leaves the outer one open.
        const int paragraph = lastOpen(QStringLiteral("p"));
        if (paragraph >= 0 && (m_holders.isEmpty() || m_holders.last() < paragraph))
            closeFrom(paragraph);
    }
}

bool HtmlBounder::picturesLeft() const
{
    return m_pictures < kPictures && m_paragraphPictures < kParagraphPictures;
}

// Swaps the old places of this grid for its new ones in the total, or changes nothing. With 2990
// places in all, 90 of them here, growing to 10 by 11 would give 3010 and is refused. A closed
// table keeps its share, so the bound holds for the whole text.
bool HtmlBounder::grow(Grid &grid, int rows, int columns)
{
    const qint64 places = qint64(rows) * qMax(columns, 1);
    if (m_places - grid.places + places > kGridPlaces)
        return false;
    m_places += places - grid.places;
    grid.places = places;
    return true;
}

bool HtmlBounder::placeRow()
{
    Grid &grid = m_grids.last();
    // Rows that a span from above already reaches are paid for; only a row past them adds places.
    if (!grow(grid, qMax(grid.rows + 1, grid.spanned), grid.columns))
        return false;
    ++grid.rows;
    grid.inRow = true;
    // The row starts with the columns that cells above it take, and the counts for later rows move
    // up by one.
    grid.width = grid.below.isEmpty() ? 0 : grid.below.takeFirst();
    return true;
}

// A first cell of 2 columns and 3 rows gives width 2, spanned 3 and 6 places, and below becomes 2,
// 2: each of the next two rows starts at width 2.
bool HtmlBounder::placeCell(int columns, int rows)
{
    // A cell outside a row begins one, as it does for Qt.
    if (!m_grids.last().inRow && !placeRow())
        return false;
    Grid &grid = m_grids.last();
    const int width = grid.width + columns;
    const int spanned = qMax(grid.spanned, grid.rows - 1 + rows);
    if (!grow(grid, qMax(grid.rows, spanned), qMax(grid.columns, width)))
        return false;
    grid.width = width;
    grid.columns = qMax(grid.columns, width);
    grid.spanned = spanned;
    if (grid.below.size() < rows - 1)
        grid.below.resize(rows - 1);
    for (int i = 0; i < rows - 1; ++i)
        grid.below[i] += columns;
    return true;
}

// Takes back the counts that open() made for a written element. It leaves m_stack alone:
// closeFrom() has popped the element before, flattenTable() keeps it there.
void HtmlBounder::closeWritten(Open &open)
{
    m_out += QLatin1String("</") + open.name + QLatin1Char('>');
    open.written = false;
    --m_depth;
    if (open.kind & Block)
        m_paragraphPictures = 0;
    if (open.name == QLatin1String("table")) {
        --m_tables;
        // Elements close innermost first, so the last grid is the one of this table.
        m_grids.removeLast();
    } else if (open.kind & List) {
        --m_lists;
    }
}

void HtmlBounder::flattenTable()
{
    // Read before the loop, which removes this grid when it reaches the table.
    const int table = m_grids.last().element;
    for (int i = m_stack.size() - 1; i >= table; --i) {
        Open &open = m_stack[i];
        if (!open.written)
            continue;
        closeWritten(open);
        // The elements stay on the stack as unwritten ones, so they must be in the flat counts
        // that closeFrom() lowers when it pops them.
        m_flatTables += open.name == QLatin1String("table") ? 1 : 0;
        m_flatLists += (open.kind & List) ? 1 : 0;
    }
    m_tableCut = true;
}

void HtmlBounder::open(const QString &name, unsigned kind, QString attrs, bool selfClosed, const Spans &spans)
{
    // The cost is that of both tags: "td" takes 2 * 2 + 5 = 9 characters, 4 for the start tag and
    // 5 for the end tag. Elements that become text are counted as well.
    if (++m_elements > kElements || !spend(name.size() * 2 + 5)) {
        m_cut = true;
        return;
    }
    closeImplied(name, kind);
    const bool table = name == QLatin1String("table");
    const bool list = kind & List;
    const bool cell = kind & Cell;
    const bool tooDeep = (table && m_tables >= kTableNesting) || (list && m_lists >= kListNesting)
        || (!(kind & Void) && m_depth >= kElementNesting);
    // Within a table or list that is text already.
    const bool inText = (m_flatTables > 0 && (table || (kind & TablePart)))
        || (m_flatLists > 0 && (list || name == QLatin1String("li")));
    bool written = !tooDeep && !inText;
    m_flattened = m_flattened || tooDeep;
    // The count goes up only for cells that are written; those that become text are free here.
    if (written && cell && ++m_cells > kCells) {
        m_cut = true;
        return;
    }
    if (written && !m_grids.isEmpty() && (name == QLatin1String("tr") || cell)) {
        // Without a span the grid counts 1, and 500 becomes 100. Only spans that were given are
        // written out below.
        const int columns = qBound(1, spans.columns, kSpan);
        const int rows = qBound(1, spans.rows, kSpan);
        if (name == QLatin1String("tr") ? placeRow() : placeCell(columns, rows)) {
            m_clamped = m_clamped || spans.columns > kSpan || spans.rows > kSpan;
            if (spans.columns > 0)
                attrs += QStringLiteral(" colspan=\"%1\"").arg(columns);
            if (spans.rows > 0)
                attrs += QStringLiteral(" rowspan=\"%1\"").arg(rows);
        } else {
            // This raises m_flatTables, so the later rows and cells of the table become text
            // through inText.
            flattenTable();
            written = false;
        }
    }
    if (written && name == QLatin1String("img")) {
        if (picturesLeft()) {
            ++m_pictures;
            ++m_paragraphPictures;
        } else {
            m_picturesLeftOut = true;
            return;
        }
    }
    if (!written) {
        // What kept the words apart keeps them apart.
        if (cell)
            m_out += QLatin1Char(' ');
        else if (name == QLatin1String("tr") || name == QLatin1String("li") || list || table)
            m_out += QLatin1String("<br/>");
    }
    if (written && (kind & Block))
        m_paragraphPictures = 0;
    if (kind & Void) {
        if (written)
            m_out += QLatin1Char('<') + name + attrs + QLatin1String("/>");
        return;
    }
    if (written)
        m_out += QLatin1Char('<') + name + attrs + QLatin1Char('>');
    // Written as an empty pair and never pushed, so there is no count to take back later.
    if (selfClosed) {
        if (written)
            m_out += QLatin1String("</") + name + QLatin1Char('>');
        return;
    }
    // The size before the append is the index the element is about to get; these lines must stay
    // ahead of it.
    m_openAt[name].append(m_stack.size());
    if (kind & HoldsParagraphs)
        m_holders.append(m_stack.size());
    // An element that became text is pushed too, so that its end tag and the implied closings find
    // it and not one further out.
    m_stack.append({ name, kind, written });
    if (written) {
        ++m_depth;
        m_tables += table ? 1 : 0;
        m_lists += list ? 1 : 0;
        if (table) {
            Grid grid;
            grid.element = m_stack.size() - 1;
            m_grids.append(grid);
        }
    } else {
        m_flatTables += table ? 1 : 0;
        m_flatLists += list ? 1 : 0;
    }
}

// Pops from the top, so inner end tags come first and the last index in m_openAt and m_holders is
// the one to remove.
void HtmlBounder::closeFrom(int index)
{
    while (m_stack.size() > index) {
        Open open = m_stack.takeLast();
        m_openAt[open.name].removeLast();
        if (open.kind & HoldsParagraphs)
            m_holders.removeLast();
        if (open.written) {
            // A cell that follows without a new "tr" then begins a row of its own in placeCell().
            if (open.name == QLatin1String("tr") && !m_grids.isEmpty())
                m_grids.last().inRow = false;
            closeWritten(open);
        } else {
            m_flatTables -= open.name == QLatin1String("table") ? 1 : 0;
            m_flatLists -= (open.kind & List) ? 1 : 0;
        }
    }
}
