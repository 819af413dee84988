/*
 * Turns an item model into one string of CSV, XHTML or HTML and writes that to a file the user
 * picks. saveAs() drives it: the chosen name sets the format, the format decides the codec, and
 * body(), walk() and writeRow() append to the same string, which is then fitted to the encoding
 * and saved. The model, view, proposed name and title must be set before that call. The selection
 * is a snapshot taken in setView(), while hidden rows and cell values are read from the view
 * during writing.
 */
#include "export/modelexport.h"

#include "database/msettings.h"
#include "database/wholefile.h"
#include "export/htmlplaintext.h"
#include "widgets/dialoganswerer.h"
#include "widgets/shownvalue.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QItemSelectionModel>
#include <QSaveFile>
#include <QTableView>
#include <QTextCodec>
#include <QTreeView>

#include <algorithm>

namespace {

// A text is rich text only when it begins with "<", as everywhere in the
// program; plain text keeps every character ("x<y" stays "x<y").
QString plainText(const QString &text)
{
    return text.startsWith(QLatin1Char('<')) ? htmlPlainText(text) : text;
}

// XML 1.0 allows tab, line feed, carriage return and the characters from
// U+0020 on, but for unpaired surrogates, U+FFFE and U+FFFF; anything else
// would make the file no XML at all.
bool isXmlCharacter(const QString &text, int i)
{
    const QChar c = text.at(i);
    // Each half of a surrogate pair is judged by its neighbour, so a loop over single code units
    // keeps or drops both halves alike. In high, high, low the first is refused and the other two
    // pass.
    if (c.isHighSurrogate())
        return i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
    if (c.isLowSurrogate())
        return i > 0 && text.at(i - 1).isHighSurrogate();
    const ushort u = c.unicode();
    return u >= 0x20 ? u != 0xFFFE && u != 0xFFFF : u == 0x9 || u == 0xA || u == 0xD;
}

QString xmlCharactersOnly(const QString &text)
{
    // Text with nothing to remove is returned without building a copy. Otherwise the neighbours
    // are still looked up in text, not in out, so dropping a character cannot make two stray
    // halves count as a pair.
    int i = 0;
    while (i < text.size() && isXmlCharacter(text, i))
        ++i;
    if (i == text.size())
        return text;
    QString out = text.left(i);
    for (; i < text.size(); ++i)
        if (isXmlCharacter(text, i))
            out.append(text.at(i));
    return out;
}

// The characters codec lacks as numeric character references, which every
// HTML reader turns back into them.
QString withCharacterReferences(const QString &text, QTextCodec *codec)
{
    // The codec is asked only about characters from U+0080 on; a text that is all ASCII comes back
    // unchanged.
    const auto notAscii
        = std::find_if(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x80; });
    if (notAscii == text.cend())
        return text;
    QString out;
    out.reserve(text.size());
    // Remembers the codec's answer for each code point, so a character that recurs throughout the
    // table is tested once.
    QHash<uint, bool> encodable;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x80) {
            out.append(c);
            continue;
        }
        QString character(c);
        uint point = c.unicode();
        // A reference has to name the whole code point, not its halves: D83D DE00 is U+1F600 and
        // gives "&#128512;".
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            character.append(text.at(++i));
            point = QChar::surrogateToUcs4(c, text.at(i));
        }
        auto known = encodable.find(point);
        if (known == encodable.end())
            known = encodable.insert(point, codec->canEncode(character));
        // With a codec that lacks the euro sign, U+20AC becomes "&#8364;". This has to run after
        // the HTML escaping, which would turn the "&" of the reference into "&amp;".
        if (*known)
            out.append(character);
        else
            out.append(QStringLiteral("&#%1;").arg(point));
    }
    return out;
}

// The four characters that HTML gives a meaning, as QString::toHtmlEscaped
// writes them, appended without a copy of text.
void appendHtmlEscaped(QString &out, const QString &text)
{
    // Start of the stretch not yet copied. For "a<b" the loop appends "a" and "&lt;" and sets this
    // to 2; the append after the loop adds "b".
    int from = 0;
    for (int i = 0; i < text.size(); ++i) {
        QLatin1String entity;
        switch (text.at(i).unicode()) {
        case '<':
            entity = QLatin1String("&lt;");
            break;
        case '>':
            entity = QLatin1String("&gt;");
            break;
        case '&':
            entity = QLatin1String("&amp;");
            break;
        case '"':
            entity = QLatin1String("&quot;");
            break;
        default:
            continue;
        }
        out.append(text.constData() + from, i - from);
        out += entity;
        from = i + 1;
    }
    out.append(text.constData() + from, text.size() - from);
}

// Spreadsheet programs read a cell that begins with one of these as a
// formula, quoted or not; a text cell gets an apostrophe before it, which
// they take as "text follows" ("=HYPERLINK(...)" would send the row away on
// a click).
QString spreadsheetText(const QString &text)
{
    // Must be applied before the quoting, so that the apostrophe lands inside the quotes as the
    // first character of the cell.
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (!text.isEmpty() && formulaStarts.contains(text.at(0)))
        return QLatin1Char('\'') + text;
    return text;
}

// What the export writes as a number or a date; every other value is text.
bool isNumberOrDate(const QVariant &value)
{
    // These types skip the apostrophe of spreadsheetText(): a numeric -5 stays -5, while the text
    // "-5" becomes "'-5".
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
        return true;
    default:
        return false;
    }
}

} // namespace

MODELEXPORT::MODELEXPORT(QWidget *parent) : QObject(parent), parentWidget(parent)
{
    // The settings are read once, here; a later change does not reach an existing object. An empty
    // code page leaves the choice to the locale's codec in saveAs().
    MSettings *settings = MSettings::instance();
    decimalSeparator = settings->value(QStringLiteral("Export/decimal"), QStringLiteral(".")).toString();
    dateTimeFormat
        = settings->value(QStringLiteral("Export/dateformat"), QStringLiteral("yyyy-MM-dd HH:mm:ss"))
              .toString();
    csvSeparator = settings->value(QStringLiteral("Export/csvSeparator"), QStringLiteral(";")).toString();
    csvHeaders = settings->value(QStringLiteral("Export/csvHeaders"), true).toBool();
    codecName = settings->value(QStringLiteral("Export/codepage"), QString()).toString();
}

MODELEXPORT::~MODELEXPORT() = default;

void MODELEXPORT::setModel(QAbstractItemModel *newModel)
{
    model = newModel;
}

void MODELEXPORT::setView(QAbstractItemView *newView)
{
    view = newView;
    // Each cast gives null when the view is of another kind, and isHidden() relies on that to pick
    // the right question.
    treeView = qobject_cast<QTreeView *>(view);
    tableView = qobject_cast<QTableView *>(view);
    selectedRows.clear();
    if (!view || !view->selectionModel())
        return;
    // selectedRows(0) reports only rows selected across all their columns. They are grouped by
    // parent because row numbers start again at 0 under each parent. An empty hash means "no
    // selection", and walk() then writes every visible row.
    for (const QModelIndex &index : view->selectionModel()->selectedRows(0))
        selectedRows[QPersistentModelIndex(index.parent())].insert(index.row());
}

void MODELEXPORT::setFileName(const QString &name)
{
    fileName = name;
}

void MODELEXPORT::setTitle(const QString &newTitle)
{
    title = newTitle;
}

// Only the end of the name counts, in any case: "LIST.CSV" is Csv, "a.csv.xls" is Html. A name
// ending in ".html" does not end in ".htm", hence both tests.
MODELEXPORT::Format MODELEXPORT::formatOf(const QString &name)
{
    if (name.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        return Csv;
    if (name.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive)
        || name.endsWith(QLatin1String(".html"), Qt::CaseInsensitive))
        return Xhtml;
    return Html;
}

void MODELEXPORT::saveAs()
{
    const QString name = DialogAnswerer::getSaveFileName(parentWidget, tr("Save as"), fileName,
        { { tr("HTML files"), { QStringLiteral("html"), QStringLiteral("htm") } },
            { tr("MS Excel files"), { QStringLiteral("xls") } },
            { tr("CSV files"), { QStringLiteral("csv") } } });
    if (name.isEmpty())
        return;
    // Must be set before body() runs, since body() and writeRow() branch on it.
    format = formatOf(name);

    // XHTML is fixed to UTF-8 because its XML declaration says so. For the other formats the
    // configured name is tried; an unknown name gives null and falls back to the locale's codec,
    // so codec is set from here on.
    QTextCodec *codec = nullptr;
    if (format == Xhtml)
        codec = QTextCodec::codecForName("UTF-8");
    else if (!codecName.isEmpty())
        codec = QTextCodec::codecForName(codecName.toUtf8());
    if (!codec)
        codec = QTextCodec::codecForLocale();

    // arg() inserts text as it is, so a title with "<" or "&" has to be escaped first.
    const QString escapedTitle = title.toHtmlEscaped();
    QString text;
    if (format == Xhtml) {
        text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                              "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"
                              "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n"
                              "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />\n"
                              "<title>%1</title>\n"
                              "</head>\n<body>\n")
                   .arg(escapedTitle);
        body(text);
        text += QLatin1String("</body>\n</html>\n");
    } else if (format == Html) {
        // The page names the codec that later encodes it, so that a reader decodes the bytes the
        // same way. Both values go into one arg() call, which replaces them in a single pass: a
        // "%2" within an inserted value is not taken for a placeholder.
        text = QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
                              "\"http://www.w3.org/TR/html4/strict.dtd\">\n"
                              "<html>\n<head>\n"
                              "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=%1\">\n"
                              "<title>%2</title>\n</head>\n<body>\n")
                   .arg(QString::fromLatin1(codec->name()).toHtmlEscaped(), escapedTitle);
        body(text);
        text += QLatin1String("</body>\n</html>\n");
    } else {
        body(text);
    }
    // Applied to the finished page, so titles, headers and cells are all covered. CSV knows no
    // character references and goes to the codec unchanged.
    if (format == Xhtml)
        text = xmlCharactersOnly(text);
    else if (format == Html)
        text = withCharacterReferences(text, codec);
    const QByteArray bytes = codec->fromUnicode(text);

    // QSaveFile collects the bytes in a temporary file and replaces the target only on commit, so
    // a failure before that leaves an existing file as it was.
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly)) {
        DialogAnswerer::message(QMessageBox::Warning, parentWidget, tr("Error"),
            tr("Could not open or create file\n%1").arg(name));
        return;
    }
    // A short write counts as a failure, and the "||" then keeps the commit from being tried.
    if (file.write(bytes) != bytes.size() || !WholeFile::commit(file)) {
        file.cancelWriting();
        DialogAnswerer::message(
            QMessageBox::Warning, parentWidget, tr("Error"), tr("Could not write file\n%1").arg(name));
    }
}

void MODELEXPORT::body(QString &out) const
{
    // Without a model the HTML formats still give a page, with an empty body, and walk() may rely
    // on model being set.
    if (!model)
        return;
    const int columns = model->columnCount();
    if (format == Csv) {
        if (csvHeaders) {
            for (int c = 0; c < columns; ++c) {
                // Headers are treated like text cells: shielded from being read as a formula, then
                // always quoted. Each is followed by the separator, as in writeRow(), so the
                // columns line up.
                appendQuoted(
                    out, spreadsheetText(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()));
                out += csvSeparator;
            }
        }
        out += QLatin1Char('\n');
        walk(QModelIndex(), out);
        return;
    }
    out += QLatin1String("<table>\n<tr>");
    for (int c = 0; c < columns; ++c) {
        out += QLatin1String("<th>");
        appendHtmlEscaped(out, model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
        out += QLatin1String("</th>");
    }
    out += QLatin1String("</tr>\n");
    walk(QModelIndex(), out);
    out += QLatin1String("</table>\n");
}

// Goes depth first: a row is written before its children, and each level of the tree is one
// recursive call.
void MODELEXPORT::walk(const QModelIndex &parent, QString &out) const
{
    // Looked up once for all rows of this parent; the end iterator means that none of them was
    // selected.
    const auto selected = selectedRows.constFind(QPersistentModelIndex(parent));
    const int rows = model->rowCount(parent);
    for (int r = 0; r < rows; ++r) {
        // What the view hides stays out, and so does everything below it.
        if (isHidden(r, parent))
            continue;
        // An unselected row is not written, but its children are still visited, so a selected
        // child appears even when its parent does not.
        if (selectedRows.isEmpty() || (selected != selectedRows.constEnd() && selected->contains(r)))
            writeRow(parent, r, out);
        const QModelIndex index = model->index(r, 0, parent);
        // Nothing is fetched here: children are skipped as long as the model says it has more of
        // them to load.
        if (model->hasChildren(index) && !model->canFetchMore(index))
            walk(index, out);
    }
}

bool MODELEXPORT::isHidden(int row, const QModelIndex &parent) const
{
    // Only a tree needs the parent to identify a row; a table is flat. With another kind of view,
    // or none, nothing counts as hidden.
    if (treeView)
        return treeView->isRowHidden(row, parent);
    if (tableView)
        return tableView->isRowHidden(row);
    return false;
}

QVariant MODELEXPORT::cellValue(const QModelIndex &index) const
{
    // A cell whose delegate shows something else than the model's value
    // (a duration kept in hours, shown in minutes under "Duration (min)")
    // is written as it is shown.
    if (view) {
        // The cast gives null for a delegate that does not implement ShownValue. In that case, and
        // when it returns an invalid value, the model's display value is used.
        if (const auto *shown = dynamic_cast<const ShownValue *>(view->itemDelegate(index))) {
            const QVariant value = shown->shownValue(index);
            if (value.isValid())
                return value;
        }
    }
    return index.data(Qt::DisplayRole);
}

void MODELEXPORT::writeRow(const QModelIndex &parent, int row, QString &out) const
{
    if (format == Csv) {
        // Counted at the root, as for the header line, so each CSV line has as many cells as the
        // header, at whatever depth the row lies.
        const int columns = model->columnCount();
        for (int c = 0; c < columns; ++c) {
            // Text loses its markup, is shielded and always quoted: "=1+1" is written as "'=1+1"
            // within quotes. Numbers and dates are quoted only when needed and never shielded, and
            // values of other types are shielded but quoted only when needed.
            const QVariant value = cellValue(model->index(row, c, parent));
            if (value.userType() == QMetaType::QString)
                appendQuoted(out, spreadsheetText(plainText(value.toString())));
            else if (isNumberOrDate(value))
                appendCsvCell(out, cellText(value));
            else
                appendCsvCell(out, spreadsheetText(cellText(value)));
            out += csvSeparator;
        }
        out += QLatin1Char('\n');
        return;
    }
    const int columns = model->columnCount(parent);
    out += QLatin1String("<tr>");
    for (int c = 0; c < columns; ++c) {
        const QVariant value = cellValue(model->index(row, c, parent));
        out += QLatin1String("<td>");
        // Markup is resolved first and the result escaped after it: "<b>A&amp;B</b>" becomes "A&B"
        // and is written as "A&amp;B".
        if (value.userType() == QMetaType::QString)
            appendHtmlEscaped(out, plainText(value.toString()));
        else
            appendHtmlEscaped(out, cellText(value));
        out += QLatin1String("</td>");
    }
    out += QLatin1String("</tr>\n");
}

QString MODELEXPORT::cellText(const QVariant &value) const
{
    // Date-times follow the configured format and doubles the configured decimal separator; other
    // types take Qt's own conversion.
    switch (value.userType()) {
    case QMetaType::QDateTime:
        return value.toDateTime().toString(dateTimeFormat);
    case QMetaType::Double: {
        // Every full stop and comma of the number's text.
        const QString number = value.toString();
        QString text;
        text.reserve(number.size() + decimalSeparator.size());
        // The separator is a string of any length, so the text is rebuilt character by character:
        // 2.5 with "," gives "2,5".
        for (const QChar c : number) {
            if (c == QLatin1Char('.') || c == QLatin1Char(','))
                text += decimalSeparator;
            else
                text += c;
        }
        return text;
    }
    default:
        return value.toString();
    }
}

// QString::contains() finds an empty string in every text, so without the isEmpty() test an empty
// separator would have every cell quoted.
void MODELEXPORT::appendCsvCell(QString &out, const QString &text) const
{
    // A number with "," as its decimal separator, or a date format with the
    // separator in it, would split the cell.
    if ((!csvSeparator.isEmpty() && text.contains(csvSeparator)) || text.contains(QLatin1Char('"'))
        || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
        appendQuoted(out, text);
    else
        out += text;
}

void MODELEXPORT::appendQuoted(QString &out, const QString &text)
{
    out += QLatin1Char('"');
    // Each double quote inside doubled.
    int from = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('"')) {
            // The copied stretch includes the quote itself and the next line adds the second one:
            // a"b comes out as "a""b".
            out.append(text.constData() + from, i + 1 - from);
            out += QLatin1Char('"');
            from = i + 1;
        }
    }
    out.append(text.constData() + from, text.size() - from);
    out += QLatin1Char('"');
}
