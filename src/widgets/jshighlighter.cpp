/*
 * Runs a small state machine over each line, colours the tokens it finds and stores what the next
 * line and the readers of the braces need. The constructor fills the word sets and the colour
 * table, highlightBlock reads them, and the setters change them and then start a full new pass.
 * From line to line only the block state travels, holding the brace depth and whether a comment is
 * open, so a line's result depends on the lines above it. Brace positions go into the user data of
 * the block.
 */
#include "widgets/jshighlighter.h"

#include <QTextCharFormat>

namespace {

// The value is stored in the low four bits of the block state, so it must stay within 0 to 15.
// RegExpState has to remain the greatest, because highlightBlock turns anything above it into
// Start.
enum State {
    Start = 0,
    NumberState = 1,
    IdentifierState = 2,
    StringState = 3,
    CommentState = 4,
    RegExpState = 5
};

const char *const kKeywords[] = { "break", "case", "catch", "continue", "default", "delete", "do", "else",
    "finally", "for", "function", "if", "in", "instanceof", "new", "return", "switch", "this", "throw", "try",
    "typeof", "var", "void", "while", "with", "true", "false", "null" };

// Some words, such as length and concat, stand here twice; the set built from the list keeps one
// of each.
const char *const kKnownIdentifiers[] = { "Object", "prototype", "create", "defineProperty",
    "defineProperties", "getOwnPropertyDescriptor", "keys", "getOwnPropertyNames", "constructor",
    "__parent__", "__proto__", "__defineGetter__", "__defineSetter__", "eval", "hasOwnProperty",
    "isPrototypeOf", "__lookupGetter__", "__lookupSetter__", "__noSuchMethod__", "propertyIsEnumerable",
    "toSource", "toLocaleString", "toString", "unwatch", "valueOf", "watch", "Function", "arguments", "arity",
    "caller", "constructor", "length", "name", "apply", "bind", "call", "String", "fromCharCode", "charAt",
    "charCodeAt", "concat", "indexOf", "lastIndexOf", "length", "localCompare", "match", "quote", "replace",
    "search", "slice", "split", "substr", "substring", "toLocaleLowerCase", "toLocaleUpperCase",
    "toLowerCase", "toUpperCase", "trim", "trimLeft", "trimRight", "Array", "isArray", "index", "input",
    "pop", "push", "reverse", "shift", "sort", "splice", "unshift", "concat", "join", "filter", "forEach",
    "every", "map", "some", "reduce", "reduceRight", "RegExp", "global", "ignoreCase", "lastIndex",
    "multiline", "source", "exec", "test", "JSON", "parse", "stringify", "decodeURI", "decodeURIComponent",
    "encodeURI", "encodeURIComponent", "eval", "isFinite", "isNaN", "parseFloat", "parseInt", "Infinity",
    "NaN", "undefined", "Math", "E", "LN2", "LN10", "LOG2E", "LOG10E", "PI", "SQRT1_2", "SQRT2", "abs",
    "acos", "asin", "atan", "atan2", "ceil", "cos", "exp", "floor", "log", "max", "min", "pow", "random",
    "round", "sin", "sqrt", "tan", "document", "window", "navigator", "userAgent" };

} // namespace

JSHighlighter::JSHighlighter(QTextDocument *parent) : QSyntaxHighlighter(parent)
{
    // Roles without an entry here, such as Sidebar, yield an invalid QColor from color() until
    // setColor supplies one.
    colorTable.insert(Normal, QColor(QStringLiteral("#000000")));
    colorTable.insert(Comment, QColor(QStringLiteral("#808080")));
    colorTable.insert(Number, QColor(QStringLiteral("#008000")));
    colorTable.insert(String, QColor(QStringLiteral("#800000")));
    colorTable.insert(Operator, QColor(QStringLiteral("#808000")));
    colorTable.insert(Identifier, QColor(QStringLiteral("#000020")));
    colorTable.insert(Keyword, QColor(QStringLiteral("#000080")));
    colorTable.insert(KnownIdentifier, QColor(QStringLiteral("#008080")));
    colorTable.insert(Marker, QColor(QStringLiteral("#ffff00")));
    for (const char *word : kKeywords)
        keywordSet.insert(QString::fromLatin1(word));
    for (const char *word : kKnownIdentifiers)
        knownIdentifierSet.insert(QString::fromLatin1(word));
}

void JSHighlighter::setColor(JSEditColor role, const QColor &color)
{
    colorTable.insert(role, color);
    // Text already highlighted keeps its old formats until it is highlighted again, so each call
    // costs a pass over the whole document.
    rehighlight();
}

void JSHighlighter::mark(const QString &str, Qt::CaseSensitivity sens)
{
    // An empty string ends the marking.
    markText = str;
    markSensitivity = sens;
    rehighlight();
}

QStringList JSHighlighter::keywords() const
{
    // The order is that of a hash set and can't be relied on.
    return keywordSet.values();
}

void JSHighlighter::setKeywords(const QStringList &keywords)
{
    // Replaces the built-in words too, rather than adding to them.
    keywordSet = QSet<QString>(keywords.begin(), keywords.end());
    rehighlight();
}

void JSHighlighter::highlightBlock(const QString &text)
{
    QList<int> braces;
    const int previous = previousBlockState();
    int level = 0;
    int state = Start;
    // The state is -1 when no earlier line has left one; depth 0 and Start then apply. Otherwise
    // 36, for example, splits into level 36 >> 4 = 2 and state 36 & 15 = 4, an open comment.
    if (previous >= 0) {
        level = previous >> 4;
        state = previous & 15;
    }
    int start = 0;
    int i = 0;
    const int length = text.length();
    auto paint = [this, length](int from, int count, JSEditColor role) {
        // The step past the end of the line arrives here as an operator with from equal to length
        // and is dropped.
        if (from < length && count > 0)
            setFormat(from, count, colorTable.value(role));
    };

    // Takes one step beyond the last character, with a null ch, so that a number or word at the
    // end of the line is still closed. For "12" the step at i = 2 paints positions 0 and 1.
    while (i <= length) {
        const QChar ch = i < length ? text.at(i) : QChar();
        const QChar next = i + 1 < length ? text.at(i + 1) : QChar();
        if (state > RegExpState)
            state = Start;
        switch (state) {
        case Start:
            start = i;
            if (ch.isSpace()) {
                ++i;
            } else if (ch.isDigit()) {
                ++i;
                state = NumberState;
            } else if (ch.isLetter() || ch == QLatin1Char('_')) {
                ++i;
                state = IdentifierState;
            } else if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
                ++i;
                state = StringState;
            } else if (ch == QLatin1Char('/') && next == QLatin1Char('*')) {
                i += 2;
                state = CommentState;
            } else if (ch == QLatin1Char('/') && next == QLatin1Char('/')) {
                paint(start, length, Comment);
                // Jumping to the end keeps braces inside the line comment out of the list and the
                // level.
                i = length;
            } else if (ch == QLatin1Char('/')) {
                ++i;
                state = RegExpState;
            } else {
                if (!QStringLiteral("(){}[]").contains(ch))
                    paint(i, 1, Operator);
                if (ch == QLatin1Char('{') || ch == QLatin1Char('}')) {
                    // Positions are appended in ascending order, opening and closing braces mixed;
                    // a reader has to look at the text to tell them apart.
                    braces.append(i);
                    level += ch == QLatin1Char('{') ? 1 : -1;
                }
                ++i;
            }
            break;
        case NumberState:
            if (ch.isSpace() || !ch.isDigit()) {
                // i stays where it is, so Start handles the ending character itself. In "12{" the
                // brace at 2 is thus still counted.
                paint(start, i - start, Number);
                state = Start;
            } else {
                ++i;
            }
            break;
        case IdentifierState:
            if (ch.isSpace() || !(ch.isDigit() || ch.isLetter() || ch == QLatin1Char('_'))) {
                const QString word = text.mid(start, i - start).trimmed();
                // A word in both sets gets the keyword colour; one in neither keeps the default
                // format.
                if (keywordSet.contains(word))
                    paint(start, i - start, Keyword);
                else if (knownIdentifierSet.contains(word))
                    paint(start, i - start, KnownIdentifier);
                state = Start;
            } else {
                ++i;
            }
            break;
        case StringState:
            if (ch == text.at(start)) {
                const QChar before = i > 0 ? text.at(i - 1) : QChar();
                if (before != QLatin1Char('\\')) {
                    ++i;
                    paint(start, i - start, String);
                    state = Start;
                } else {
                    ++i;
                }
            } else {
                ++i;
            }
            break;
        case CommentState:
            if (ch == QLatin1Char('*') && next == QLatin1Char('/')) {
                i += 2;
                paint(start, i - start, Comment);
                state = Start;
            } else {
                ++i;
            }
            break;
        case RegExpState:
            if (ch == QLatin1Char('/')) {
                const QChar before = i > 0 ? text.at(i - 1) : QChar();
                ++i;
                if (before != QLatin1Char('\\')) {
                    paint(start, i - start, String);
                    state = Start;
                }
            } else {
                ++i;
            }
            break;
        }
    }

    // Only a block comment outlives its line. If it began on an earlier line, start is still 0 and
    // the whole line is painted; setFormat cuts off a count that runs past the end.
    if (state == CommentState)
        paint(start, length, Comment);
    else
        state = Start;

    // Comes after the token colours because setFormat overwrites them.
    if (!markText.isEmpty()) {
        QTextCharFormat format;
        format.setBackground(colorTable.value(Marker));
        format.setForeground(colorTable.value(Normal));
        int hit = text.indexOf(markText, 0, markSensitivity);
        while (hit >= 0) {
            setFormat(hit, markText.length(), format);
            // Searching on from hit + 1 also finds overlapping hits: "aa" in "aaa" matches at 0
            // and 1, so all three letters are marked.
            hit = text.indexOf(markText, hit + 1, markSensitivity);
        }
    }

    auto *data = static_cast<JSBlockData *>(currentBlockUserData());
    if (!braces.isEmpty()) {
        if (!data) {
            data = new JSBlockData;
            // The block takes ownership of the data. A line that has never had a brace keeps a
            // null pointer, which readers must expect.
            setCurrentBlockUserData(data);
        }
        data->bracePositions = braces;
    } else if (data) {
        // Without this, positions from the line's former text would remain.
        data->bracePositions.clear();
    }

    // A level below 0 would give a negative word, which means "no state":
    // the next line would lose an open block comment. Keep the comment and
    // start the level afresh instead.
    if (level < 0)
        level = 0;
    // When this value differs from the stored one, QSyntaxHighlighter goes on to the next line,
    // which is how opening a comment recolours the lines below.
    setCurrentBlockState(level * 16 + state);
}
