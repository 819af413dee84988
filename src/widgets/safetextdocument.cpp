#include "widgets/safetextdocument.h"

#include "widgets/picturereader.h"

#include <QColor>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QUrl>
#include <QVector>

#include <initializer_list>

namespace {

// Tables within tables (Qt lays each level out twice per level above it).
constexpr int kTableNesting = 8;
// Lists within lists.
constexpr int kListNesting = 8;
// Elements within elements (the parse costs the square of the depth).
constexpr int kElementNesting = 64;
// Characters of text and tags, attribute values not counted.
constexpr int kTextLength = 200000;
constexpr int kElements = 20000;
// Table cells, of which each costs more than all else.
constexpr int kCells = 3000;
// Characters of a word before it may break, marks stacked on one character.
constexpr int kWordLength = 200;
constexpr int kStackedMarks = 16;
// Characters of attribute values: the pictures of a description are there.
constexpr int kAttributeLength = 16 * 1024 * 1024;

bool isOneOf(const QString &name, std::initializer_list<const char *> names)
{
    for (const char *known : names) {
        if (name == QLatin1String(known))
            return true;
    }
    return false;
}

bool isVoid(const QString &name)
{
    return isOneOf(name,
        { "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source",
            "track", "wbr" });
}

// The parts of a table that go with it when it becomes its text.
bool isTablePart(const QString &name)
{
    return isOneOf(name, { "tr", "td", "th", "thead", "tbody", "tfoot", "caption", "colgroup", "col" });
}

bool isList(const QString &name)
{
    return name == QLatin1String("ul") || name == QLatin1String("ol");
}

// Elements that end an open paragraph before them.
bool closesParagraph(const QString &name)
{
    return isOneOf(name,
        { "p", "div", "ul", "ol", "dl", "table", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "pre",
            "center", "address", "form" });
}

// Elements that a paragraph never reaches out of.
bool holdsParagraphs(const QString &name)
{
    return isOneOf(name,
        { "td", "th", "li", "dd", "dt", "div", "blockquote", "table", "tr", "ul", "ol", "body", "html",
            "center" });
}

// Elements that end the word before them.
bool breaksWords(const QString &name)
{
    return closesParagraph(name) || holdsParagraphs(name) || name == QLatin1String("br")
        || name == QLatin1String("hr") || name == QLatin1String("img");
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

// Writes HTML again in a form of its own, every tag it keeps written out
// and closed, so that whoever parses the result (Qt's parser, WebKit) finds
// the nesting counted here: text keeps its characters ("<" that opens no
// tag escaped), tags their valid attributes; comments, declarations and
// scripts go.
class HtmlBounder
{
public:
    explicit HtmlBounder(const QString &html) : m_in(html) { }

    QString run();
    bool flattened() const { return m_flattened; }
    bool cut() const { return m_cut; }
    // Marks stacked higher than kStackedMarks left out.
    bool trimmed() const { return m_trimmed; }
    // Words longer than kWordLength given places to break.
    bool broken() const { return m_broken; }

private:
    struct Open
    {
        QString name;
        bool written;
    };

    void startTag();
    void endTag();
    void skipPast(const QString &end);
    QString attributes(bool *selfClosed);
    void text(int end);
    void open(const QString &name, const QString &attrs, bool selfClosed);
    // Closes the element at index and all within it.
    void closeFrom(int index);
    // The index of the open element name, looking down no further than an
    // element of stops; -1 when there is none.
    int findOpen(const QString &name, const QStringList &stops) const;
    void closeImplied(const QString &name);
    bool spend(int characters);

    const QString &m_in;
    int m_pos = 0;
    QString m_out;
    QVector<Open> m_stack;
    QHash<QString, int> m_openCount;
    int m_depth = 0;
    int m_tables = 0;
    int m_lists = 0;
    int m_flatTables = 0;
    int m_flatLists = 0;
    int m_elements = 0;
    int m_length = 0;
    int m_attributeLength = 0;
    int m_cells = 0;
    int m_word = 0;
    int m_marks = 0;
    bool m_flattened = false;
    bool m_cut = false;
    bool m_trimmed = false;
    bool m_broken = false;
};

QString HtmlBounder::run()
{
    m_out.reserve(qMin(m_in.size(), kTextLength) + 64);
    const int size = m_in.size();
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
            m_pos += 4;
            skipPast(QStringLiteral("-->"));
        } else if (next == QLatin1Char('!') || next == QLatin1Char('?')) {
            skipPast(QStringLiteral(">"));
        } else {
            if (!spend(4))
                break;
            m_out += QLatin1String("&lt;");
            ++m_pos;
        }
    }
    if (m_pos < size)
        m_cut = true;
    closeFrom(0);
    return m_out;
}

bool HtmlBounder::spend(int characters)
{
    if (m_length + characters > kTextLength) {
        m_cut = true;
        return false;
    }
    m_length += characters;
    return true;
}

// The character an entity ("&#769;", "&#x301;", "&amp;") stands for, as
// far as breaking and stacking go: a letter unless it names another.
uint entityCharacter(const QStringRef &entity)
{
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

void HtmlBounder::text(int end)
{
    int length = end - m_pos;
    if (m_length + length > kTextLength) {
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
        uint code = m_in.at(m_pos).unicode();
        if (code == '&') {
            const int semicolon = m_in.indexOf(QLatin1Char(';'), m_pos);
            if (semicolon > m_pos && semicolon - m_pos <= 12) {
                size = semicolon - m_pos + 1;
                code = entityCharacter(m_in.midRef(m_pos, size));
            }
        } else if (QChar::isHighSurrogate(code) && m_pos + 1 < m_in.size()
            && m_in.at(m_pos + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(m_in.at(m_pos), m_in.at(m_pos + 1));
            size = 2;
        }
        if (QChar::isSpace(code)) {
            m_word = 0;
            m_marks = 0;
        } else if (isMark(code)) {
            // A stack of marks costs its shaping at every layout.
            if (++m_marks > kStackedMarks) {
                m_trimmed = true;
                m_pos += size;
                continue;
            }
        } else {
            m_marks = 0;
            // A word longer than a line costs the square of its length:
            // it may break here.
            if (++m_word > kWordLength) {
                m_out += QChar(0x200B);
                ++written;
                m_word = 1;
                m_broken = true;
            }
        }
        m_out += m_in.midRef(m_pos, size);
        written += size;
        m_pos += size;
    }
    m_length += written;
}

void HtmlBounder::skipPast(const QString &end)
{
    const int at = m_in.indexOf(end, m_pos);
    m_pos = at < 0 ? m_in.size() : at + end.size();
}

QString HtmlBounder::attributes(bool *selfClosed)
{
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
                const int end = m_in.indexOf(quote, m_pos + 1);
                const int stop = end < 0 ? size : end;
                value = m_in.midRef(m_pos + 1, stop - m_pos - 1);
                m_pos = end < 0 ? size : end + 1;
            } else {
                const int valueStart = m_pos;
                while (m_pos < size && !m_in.at(m_pos).isSpace() && m_in.at(m_pos) != QLatin1Char('>'))
                    ++m_pos;
                value = m_in.midRef(valueStart, m_pos - valueStart);
            }
        }
        bool valid = !name.isEmpty() && isNameStart(name.at(0));
        for (int i = 1; valid && i < name.size(); ++i)
            valid = isNameChar(name.at(i));
        if (!valid)
            continue;
        m_attributeLength += value.size();
        if (m_attributeLength > kAttributeLength) {
            m_cut = true;
            continue;
        }
        m_length += name.size() + 4;
        out += QLatin1Char(' ');
        out += name.toString().toLower();
        if (!hasValue)
            continue;
        QString written = value.toString();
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

void HtmlBounder::startTag()
{
    ++m_pos;
    const int start = m_pos;
    while (m_pos < m_in.size() && isNameChar(m_in.at(m_pos)))
        ++m_pos;
    const QString name = m_in.mid(start, m_pos - start).toLower();
    if (breaksWords(name))
        m_word = 0;
    bool selfClosed = false;
    const QString attrs = attributes(&selfClosed);
    if (m_cut)
        return;
    if (name == QLatin1String("script")) {
        const int end = m_in.indexOf(QLatin1String("</script"), m_pos, Qt::CaseInsensitive);
        m_pos = end < 0 ? m_in.size() : end;
        return;
    }
    open(name, attrs, selfClosed);
    if (!m_cut && name == QLatin1String("style") && !selfClosed) {
        // A style sheet is text to the parser; no tag can begin inside it.
        const int end = m_in.indexOf(QLatin1String("</style"), m_pos, Qt::CaseInsensitive);
        const int stop = end < 0 ? m_in.size() : end;
        QString sheet = m_in.mid(m_pos, stop - m_pos);
        sheet.remove(QLatin1Char('<'));
        if (spend(sheet.size()) && !m_stack.isEmpty() && m_stack.last().written)
            m_out += sheet;
        m_pos = stop;
    }
}

void HtmlBounder::endTag()
{
    m_pos += 2;
    const int start = m_pos;
    while (m_pos < m_in.size() && isNameChar(m_in.at(m_pos)))
        ++m_pos;
    const QString name = m_in.mid(start, m_pos - start).toLower();
    if (breaksWords(name))
        m_word = 0;
    skipPast(QStringLiteral(">"));
    if (m_openCount.value(name) == 0)
        return;
    for (int i = m_stack.size() - 1; i >= 0; --i) {
        if (m_stack.at(i).name == name) {
            closeFrom(i);
            return;
        }
    }
}

int HtmlBounder::findOpen(const QString &name, const QStringList &stops) const
{
    if (m_openCount.value(name) == 0)
        return -1;
    for (int i = m_stack.size() - 1; i >= 0; --i) {
        const QString &open = m_stack.at(i).name;
        if (open == name)
            return i;
        if (stops.contains(open))
            return -1;
    }
    return -1;
}

void HtmlBounder::closeImplied(const QString &name)
{
    static const QStringList inTable { QStringLiteral("table") };
    static const QStringList inList { QStringLiteral("ul"), QStringLiteral("ol"), QStringLiteral("table") };
    static const QStringList inDefinitions { QStringLiteral("dl"), QStringLiteral("table") };
    int index = -1;
    if (name == QLatin1String("li")) {
        index = findOpen(name, inList);
    } else if (name == QLatin1String("dt") || name == QLatin1String("dd")) {
        index = qMax(
            findOpen(QStringLiteral("dt"), inDefinitions), findOpen(QStringLiteral("dd"), inDefinitions));
    } else if (name == QLatin1String("td") || name == QLatin1String("th")) {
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
    if (closesParagraph(name) && m_openCount.value(QStringLiteral("p")) > 0) {
        for (int i = m_stack.size() - 1; i >= 0; --i) {
            if (m_stack.at(i).name == QLatin1String("p")) {
                closeFrom(i);
                break;
            }
            if (holdsParagraphs(m_stack.at(i).name))
                break;
        }
    }
}

void HtmlBounder::open(const QString &name, const QString &attrs, bool selfClosed)
{
    if (++m_elements > kElements || !spend(name.size() * 2 + 5)) {
        m_cut = true;
        return;
    }
    closeImplied(name);
    const bool table = name == QLatin1String("table");
    const bool list = isList(name);
    bool written = true;
    if (table && (m_flatTables > 0 || m_tables >= kTableNesting))
        written = false;
    else if (m_flatTables > 0 && isTablePart(name))
        written = false;
    else if (list && (m_flatLists > 0 || m_lists >= kListNesting))
        written = false;
    else if (m_flatLists > 0 && name == QLatin1String("li"))
        written = false;
    else if (!isVoid(name) && m_depth >= kElementNesting)
        written = false;
    if (!written) {
        m_flattened = true;
        // What kept the words apart keeps them apart.
        if (name == QLatin1String("td") || name == QLatin1String("th"))
            m_out += QLatin1Char(' ');
        else if (name == QLatin1String("tr") || name == QLatin1String("li") || list || table)
            m_out += QLatin1String("<br/>");
    }
    if (written && (name == QLatin1String("td") || name == QLatin1String("th")) && ++m_cells > kCells) {
        m_cut = true;
        return;
    }
    if (isVoid(name)) {
        if (written)
            m_out += QLatin1Char('<') + name + attrs + QLatin1String("/>");
        return;
    }
    if (written)
        m_out += QLatin1Char('<') + name + attrs + QLatin1Char('>');
    if (selfClosed) {
        if (written)
            m_out += QLatin1String("</") + name + QLatin1Char('>');
        return;
    }
    m_stack.append({ name, written });
    ++m_openCount[name];
    if (written) {
        ++m_depth;
        m_tables += table ? 1 : 0;
        m_lists += list ? 1 : 0;
    } else {
        m_flatTables += table ? 1 : 0;
        m_flatLists += list ? 1 : 0;
    }
}

void HtmlBounder::closeFrom(int index)
{
    while (m_stack.size() > index) {
        const Open open = m_stack.takeLast();
        --m_openCount[open.name];
        const bool table = open.name == QLatin1String("table");
        const bool list = isList(open.name);
        if (open.written) {
            m_out += QLatin1String("</") + open.name + QLatin1Char('>');
            --m_depth;
            m_tables -= table ? 1 : 0;
            m_lists -= list ? 1 : 0;
        } else {
            m_flatTables -= table ? 1 : 0;
            m_flatLists -= list ? 1 : 0;
        }
    }
}

// What a picture that is refused for its size shows: a line that says so.
QImage refusedPicture(const QString &text)
{
    QFont font;
    const QFontMetrics metrics(font);
    QImage image(QSize(metrics.horizontalAdvance(text) + 8, metrics.height() + 4),
        QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(240, 240, 240));
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::darkGray);
    painter.drawRect(image.rect().adjusted(0, 0, -1, -1));
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

// What a picture that is not given shows: nothing, at no size. Qt's image
// handler loads the named file itself when it gets no picture at all.
QImage emptyPicture()
{
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The path of a resource of the program, empty for any other name.
QString programResource(const QUrl &url)
{
    if (url.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + url.path();
    if (url.scheme().isEmpty() && url.path().startsWith(QLatin1String(":/")))
        return url.path();
    return QString();
}

} // namespace

SafeTextDocument::SafeTextDocument(QObject *parent) : QTextDocument(parent) { }

void SafeTextDocument::setSharedHtml(const QString &html)
{
    setHtml(boundedHtml(html));
}

QString SafeTextDocument::boundedHtml(const QString &html, bool *bounded)
{
    HtmlBounder bounder(html);
    QString out = bounder.run();
    if (bounded)
        *bounded = bounder.flattened() || bounder.cut() || bounder.trimmed() || bounder.broken();
    QStringList notes;
    if (bounder.flattened())
        notes << tr("Tables and lists nested too deeply are shown as their text.");
    if (bounder.trimmed())
        notes << tr("Marks stacked more than %1 high on one character are left out.").arg(kStackedMarks);
    if (bounder.cut())
        notes << tr("Only the beginning of this text is shown: the whole is %1 characters long.")
                     .arg(html.size());
    if (!notes.isEmpty())
        out += QStringLiteral("<p><i>%1</i></p>").arg(notes.join(QLatin1Char(' ')).toHtmlEscaped());
    return out;
}

QTextDocumentFragment SafeTextDocument::fragment(const QString &html)
{
    const SafeTextDocument resources;
    return QTextDocumentFragment::fromHtml(boundedHtml(html), &resources);
}

QString SafeTextDocument::plainText(const QString &html)
{
    SafeTextDocument document;
    document.setSharedHtml(html);
    return document.toPlainText();
}

QString SafeTextDocument::storedText(const QString &text)
{
    return text.startsWith(QLatin1Char('<')) ? plainText(text) : text;
}

QString SafeTextDocument::plainToolTip(const QString &text)
{
    // A tooltip takes its text for rich text as Qt::mightBeRichText() does;
    // any other text it shows as it stands.
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

QVariant SafeTextDocument::loadResource(int type, const QUrl &name)
{
    const QString resource = programResource(name);
    QVariant value;
    if (type == ImageResource) {
        QImage image;
        if (!resource.isEmpty()) {
            image.load(resource);
        } else if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0) {
            PictureReader reader(PictureReader::dataUrlBytes(name));
            image = reader.read();
            if (reader.status() == PictureReader::TooLarge)
                image = refusedPicture(reader.refusal());
        }
        value = image.isNull() ? emptyPicture() : image;
    } else if (type == StyleSheetResource && !resource.isEmpty()) {
        QFile file(resource);
        if (file.open(QIODevice::ReadOnly))
            value = QString::fromUtf8(file.readAll());
    }
    // Kept, so that a picture is decoded once and not at every paint.
    if (value.isValid())
        addResource(type, name, value);
    return value;
}
