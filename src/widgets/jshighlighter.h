#ifndef ORVI_WIDGETS_JSHIGHLIGHTER_H
#define ORVI_WIDGETS_JSHIGHLIGHTER_H

#include <QColor>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QSyntaxHighlighter>
#include <QTextBlockUserData>

// Colour roles of the JavaScript editor and its highlighter.
enum JSEditColor {
    Background = 0,
    Normal = 1,
    Comment = 2,
    Number = 3,
    String = 4,
    Operator = 5,
    Identifier = 6,
    Keyword = 7,
    KnownIdentifier = 8,
    Sidebar = 9,
    LineNumber = 10,
    Cursor = 11,
    Marker = 12,
    BracketMatch = 13,
    BracketError = 14,
    FoldIndicator = 15
};

// Where the braces of one line stood outside strings, comments and regular
// expressions at its last highlighting; brace matching and folding read
// only these.
class JSBlockData : public QTextBlockUserData
{
public:
    QList<int> bracePositions;
};

// Colours JavaScript one line at a time and records the braces of each
// line. The block state carries an open block comment and the brace level
// (level * 16 + state); a negative level leaves no state, so the next line
// starts afresh.
class JSHighlighter : public QSyntaxHighlighter
{
public:
    explicit JSHighlighter(QTextDocument *parent);

    void setColor(JSEditColor role, const QColor &color);
    QColor color(JSEditColor role) const { return colorTable.value(role); }
    void mark(const QString &str, Qt::CaseSensitivity sens);
    QStringList keywords() const;
    void setKeywords(const QStringList &keywords);

protected:
    void highlightBlock(const QString &text) override;

private:
    QSet<QString> keywordSet;
    QSet<QString> knownIdentifierSet;
    QHash<int, QColor> colorTable;
    QString markText;
    Qt::CaseSensitivity markSensitivity = Qt::CaseInsensitive;
};

#endif
