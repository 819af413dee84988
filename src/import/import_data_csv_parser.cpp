/*
 * Turns lines of delimited text into records by driving libcsv. feed() passes a line to parse(),
 * libcsv calls back onField() and onRecord(), which gather fields in m_fields and move whole
 * records to m_done, and takeRecords() empties that list. m_open and m_recordLine tie a record to
 * the line it began on. Lines go in in their order, and finish() comes last to bring out a record
 * without a line end.
 */
#include "import/import_data_csv_parser.h"

#include <csv.h>

namespace {

// Blanks around a field are data here, never trimmed.
int noSpace(unsigned char)
{
    return 0;
}

// The state of libcsv's parser inside a field that began with a quote and
// has not met its closing one.
constexpr int fieldBegun = 2;

} // namespace

IMPORT_DATA_csv_parser::IMPORT_DATA_csv_parser(char separator, Quotes quotes)
    : m_parser(new csv_parser), m_separator(separator), m_quotes(quotes)
{
    csv_init(m_parser, 0);
    csv_set_delim(m_parser, static_cast<unsigned char>(separator));
    csv_set_space_func(m_parser, noSpace);
}

IMPORT_DATA_csv_parser::~IMPORT_DATA_csv_parser()
{
    csv_free(m_parser);
    delete m_parser;
}

void IMPORT_DATA_csv_parser::reset()
{
    // csv_init() forgets the old buffer without releasing it, so csv_free() comes first; the
    // separator and the space function must then be set again.
    csv_free(m_parser);
    csv_init(m_parser, 0);
    csv_set_delim(m_parser, static_cast<unsigned char>(m_separator));
    csv_set_space_func(m_parser, noSpace);
    m_fields.clear();
    m_done.clear();
    m_open = false;
}

void IMPORT_DATA_csv_parser::feed(const QString &line, int number)
{
    m_line = number;
    // Only between records is an empty line skipped: inside an open quoted field it is part of the
    // data and goes to the parser.
    if (!m_open) {
        bool blank = true;
        for (const QChar c : line) {
            if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) {
                blank = false;
                break;
            }
        }
        if (blank)
            return; // empty lines hold no record
        m_open = true;
        m_recordLine = number;
    }
    if (m_quotes == Quotes::AcrossLines) {
        parse(line);
        return;
    }
    // The line end is held back so that it cannot enter a field still open. For "abc with no
    // closing quote, csv_fini() ends the field as abc and completes the record; the line end fed
    // afterwards begins no new one. Without an open quote, that line end is what completes the
    // record.
    int end = line.size();
    while (end > 0 && (line.at(end - 1) == QLatin1Char('\n') || line.at(end - 1) == QLatin1Char('\r')))
        --end;
    parse(line.left(end));
    if (insideQuotes())
        csv_fini(m_parser, onField, onRecord, this);
    parse(line.mid(end));
}

void IMPORT_DATA_csv_parser::parse(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    csv_parse(m_parser, bytes.constData(), size_t(bytes.size()), onField, onRecord, this);
}

bool IMPORT_DATA_csv_parser::insideQuotes() const
{
    return m_parser->quoted && m_parser->pstate == fieldBegun;
}

bool IMPORT_DATA_csv_parser::finish()
{
    if (insideQuotes()) {
        // This empties m_done too, so completed records must be taken before finish().
        reset();
        return false;
    }
    csv_fini(m_parser, onField, onRecord, this);
    return true;
}

QList<IMPORT_DATA_csv_parser::Record> IMPORT_DATA_csv_parser::takeRecords()
{
    QList<Record> records;
    records.swap(m_done);
    return records;
}

void IMPORT_DATA_csv_parser::onField(void *data, size_t size, void *self)
{
    auto *parser = static_cast<IMPORT_DATA_csv_parser *>(self);
    parser->m_fields.append(QString::fromUtf8(static_cast<const char *>(data), int(size)));
}

void IMPORT_DATA_csv_parser::onRecord(int, void *self)
{
    auto *parser = static_cast<IMPORT_DATA_csv_parser *>(self);
    parser->m_done.append({ parser->m_recordLine, parser->m_fields });
    parser->m_fields.clear();
    parser->m_open = false;
}

QStringList IMPORT_DATA_csv_parser::splitLines(const QString &text)
{
    QStringList lines;
    int start = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            // A CR LF pair ends one line, not two: "a\r\nb" gives "a\r\n" and "b".
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            lines.append(text.mid(start, i + 1 - start));
            start = i + 1;
        }
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

char IMPORT_DATA_csv_parser::separatorOf(const QString &text)
{
    if (text == QLatin1String("\\t"))
        return '\t';
    if (text.size() != 1 || text.at(0).unicode() >= 128 || text.at(0) == QLatin1Char('"')
        || text.at(0) == QLatin1Char('\n') || text.at(0) == QLatin1Char('\r'))
        return 0;
    return char(text.at(0).unicode());
}
