#ifndef ORVI_WIDGETS_HTMLBOUNDER_H
#define ORVI_WIDGETS_HTMLBOUNDER_H

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

// Words and marks as a text is read, one character after the other: a word
// longer than a line costs the square of its length at every layout and
// gets places to break, a stack of marks costs its shaping and is cut.
class WordBreaks
{
public:
    enum Step { Keep, Drop, BreakBefore };

    // Characters of a word before it may break, marks stacked on one
    // character.
    static constexpr int kWordLength = 200;
    static constexpr int kStackedMarks = 16;

    // What becomes of the character code, next in the text.
    Step next(uint code);
    void endWord() { m_word = 0; }
    // Marks stacked higher than kStackedMarks left out.
    bool trimmed() const { return m_trimmed; }
    // Words longer than kWordLength given places to break.
    bool broken() const { return m_broken; }

    // The code point at pos of text and the characters it takes.
    static uint codePointAt(const QString &text, int pos, int *size);

private:
    int m_word = 0;
    int m_marks = 0;
    bool m_trimmed = false;
    bool m_broken = false;
};

// Writes HTML that others wrote again in a form of its own, every tag it
// keeps written out and closed, so that whoever parses the result (Qt's
// parser, WebKit) finds the nesting counted here: text keeps its
// characters ("<" that opens no tag escaped), tags their valid attributes;
// comments, declarations and scripts go. It counts what Qt builds of it,
// not what the input writes: the grid of a table after its spans, the
// pictures of a paragraph, the elements within elements.
//
// Its promise, for any input: run() reads every character a bounded number
// of times (time linear in the input) and writes at most kTextLength
// characters of text and tags beside kAttributeLength of attribute values;
// Qt's parse and layout of what it writes build at most kElements
// elements nested kElementNesting deep, kCells cells in tables of at most
// kGridPlaces places together nested kTableNesting deep, and kPictures
// pictures, kParagraphPictures in a paragraph.
class HtmlBounder
{
public:
    // Tables within tables (Qt lays each level out twice per level above
    // it), lists within lists.
    static constexpr int kTableNesting = 8;
    static constexpr int kListNesting = 8;
    // Elements within elements (the parse costs the square of the depth).
    static constexpr int kElementNesting = 64;
    // Characters of text and tags, attribute values not counted.
    static constexpr int kTextLength = 200000;
    static constexpr int kElements = 20000;
    // Table cells, of which each costs more than all else.
    static constexpr int kCells = 3000;
    // Columns or rows that one cell spans.
    static constexpr int kSpan = 100;
    // Places of the grids of the tables, each its rows times its columns
    // after the spans: Qt builds and lays out every place, covered by a
    // span or not, at the cost of a cell.
    static constexpr int kGridPlaces = 3000;
    // Pictures of a text, and of one paragraph, whose layout costs the
    // square of the pictures in it.
    static constexpr int kPictures = 1000;
    static constexpr int kParagraphPictures = 100;
    // Characters of attribute values: the pictures of a description are
    // there.
    static constexpr int kAttributeLength = 16 * 1024 * 1024;

    // Pictures: WithoutPictures writes no address of a picture (an <img>
    // stays, naming none), for the text alone.
    enum Pictures { WithPictures, WithoutPictures };

    explicit HtmlBounder(const QString &html, Pictures pictures = WithPictures)
        : m_in(html), m_withPictures(pictures == WithPictures)
    {
    }

    QString run();
    // Tables and lists nested too deeply written as their text.
    bool flattened() const { return m_flattened; }
    // The text ended before the input did.
    bool cut() const { return m_cut; }
    bool trimmed() const { return m_breaks.trimmed(); }
    bool broken() const { return m_breaks.broken(); }
    // Spans of more than kSpan columns or rows written as kSpan.
    bool clamped() const { return m_clamped; }
    // A table whose grid grew past what kGridPlaces left went on as its
    // text.
    bool tableCut() const { return m_tableCut; }
    // Pictures past kPictures, or kParagraphPictures in a paragraph, left
    // out.
    bool picturesLeftOut() const { return m_picturesLeftOut; }

private:
    // The columns and rows that a cell says it spans; 0: not said.
    struct Spans
    {
        int columns = 0;
        int rows = 0;
    };
    struct Open
    {
        QString name;
        unsigned kind; // what it is to the bounds
        bool written;
    };
    // A table that is written, as Qt lays it out: rows of columns, of which
    // a cell spanning rows takes its columns in the rows below it.
    struct Grid
    {
        int element = 0; // its index on the stack
        int rows = 0;
        int columns = 0;
        // The columns of the row being read, the rows that spans reach.
        int width = 0;
        int spanned = 0;
        bool inRow = false;
        // Of kGridPlaces.
        qint64 places = 0;
        // Columns that cells above take in each of the next rows.
        QVector<int> below;
    };

    void startTag();
    void endTag();
    void skipPast(const QString &end);
    // The attributes of the tag at m_pos as they are written, the spans of
    // a cell apart; none of a picture that is left out.
    QString attributes(const QString &tag, bool *selfClosed, Spans *spans);
    void text(int end);
    void open(const QString &name, unsigned kind, QString attrs, bool selfClosed, const Spans &spans);
    // Closes the element at index and all within it.
    void closeFrom(int index);
    // The index of the open element name, when no element of stops is open
    // within it; -1 when there is none.
    int findOpen(const QString &name, const QStringList &stops) const;
    int lastOpen(const QString &name) const;
    void closeImplied(const QString &name, unsigned kind);
    bool spend(int characters);
    // Counts a row or a cell of the innermost table: false when its grid
    // would grow past the bound.
    bool placeRow();
    bool placeCell(int columns, int rows);
    // Whether a picture may come in the paragraph.
    bool picturesLeft() const;
    // The grid grown to rows times columns, when the places of all grids
    // stay within kGridPlaces.
    bool grow(Grid &grid, int rows, int columns);
    // Writes the innermost table and all within it as closed; the rest of
    // it becomes its text.
    void flattenTable();
    void closeWritten(Open &open);

    const QString &m_in;
    const bool m_withPictures;
    int m_pos = 0;
    QString m_out;
    QVector<Open> m_stack;
    // The stack's indexes of the open elements of each name, lowest first.
    QHash<QString, QVector<int>> m_openAt;
    // The stack's indexes of the open elements that a paragraph never
    // reaches out of.
    QVector<int> m_holders;
    QVector<Grid> m_grids;
    WordBreaks m_breaks;
    int m_depth = 0;
    int m_tables = 0;
    int m_lists = 0;
    int m_flatTables = 0;
    int m_flatLists = 0;
    int m_elements = 0;
    int m_length = 0;
    int m_attributeLength = 0;
    int m_cells = 0;
    qint64 m_places = 0;
    int m_pictures = 0;
    int m_paragraphPictures = 0;
    bool m_flattened = false;
    bool m_cut = false;
    bool m_clamped = false;
    bool m_tableCut = false;
    bool m_picturesLeftOut = false;
};

#endif
