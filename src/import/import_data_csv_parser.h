#ifndef ORVI_IMPORT_IMPORT_DATA_CSV_PARSER_H
#define ORVI_IMPORT_IMPORT_DATA_CSV_PARSER_H

#include <QList>
#include <QString>
#include <QStringList>

struct csv_parser;

// Records of delimited text (RFC 4180): fields may be quoted, a quoted field
// may hold the separator, line breaks and doubled quotes. Lines go in one by
// one; complete records come out with the line they began on.
class IMPORT_DATA_csv_parser
{
public:
    struct Record
    {
        int line = 0; // from 1
        QStringList fields;
    };

    // Where a quoted field may end: anywhere after its line (RFC 4180), or
    // at its line's end at the latest, where one still open ends then.
    enum class Quotes { AcrossLines, WithinLine };

    // separator must be one character of ASCII.
    explicit IMPORT_DATA_csv_parser(char separator, Quotes quotes = Quotes::AcrossLines);
    ~IMPORT_DATA_csv_parser();
    IMPORT_DATA_csv_parser(const IMPORT_DATA_csv_parser &) = delete;
    IMPORT_DATA_csv_parser &operator=(const IMPORT_DATA_csv_parser &) = delete;

    // Feeds one physical line, with its line end, numbered from 1.
    void feed(const QString &line, int number);
    // Ends the text: a last record without a line end comes out. False when
    // the text ended inside a quoted field; that record is dropped then.
    bool finish();
    // The records completed so far, taken out.
    QList<Record> takeRecords();
    // The line where the record being read began (0 when none is).
    int openRecordLine() const { return m_open ? m_recordLine : 0; }
    // Starts afresh, as for a new text.
    void reset();

    // The text's physical lines, each with its line end.
    static QStringList splitLines(const QString &text);
    // A one-character separator as the user writes it: "\t" stands for a
    // tab. 0 when it is not one character of ASCII.
    static char separatorOf(const QString &text);

private:
    void parse(const QString &text);
    bool insideQuotes() const;
    static void onField(void *data, size_t size, void *self);
    static void onRecord(int terminator, void *self);

    csv_parser *m_parser;
    char m_separator;
    Quotes m_quotes;
    QList<Record> m_done;
    QStringList m_fields;
    int m_recordLine = 0;
    int m_line = 0;
    bool m_open = false;
};

#endif
