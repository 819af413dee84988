/*
 * Checks what JSHighlighter leaves on each text block: the format ranges in the block's layout,
 * the brace positions in its user data, and its user state, which carries an open comment and the
 * brace level on to the next line. Each test builds a document, attaches a highlighter and
 * compares these records with hand-counted positions. The format ranges are mostly compared as
 * short strings, so a failed comparison shows the wrong range in readable form. Positions count
 * from 0 within the line.
 */
#include "widgets/jshighlighter.h"

#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

// Paints are written as "start+length:role"; the marker as "start+length:mark".
class tst_JSHighlighter : public QObject
{
    Q_OBJECT

private slots:
    void tokensArePaintedByKind_data();
    void tokensArePaintedByKind();
    void bracesAreRecordedOutsideStringsAndComments_data();
    void bracesAreRecordedOutsideStringsAndComments();
    void blockCommentsRunOverLines();
    void tooManyClosingBracesKeepTheComment();
    void aLineThatLosesItsBracesKeepsAnEmptyRecord();
    void markedTextIsPaintedAtEveryHit_data();
    void markedTextIsPaintedAtEveryHit();
    void keywordsCanBeReplaced();

private:
    static QString roleName(const QColor &color, const JSHighlighter &highlighter);
    static QStringList paints(const QTextBlock &block, const JSHighlighter &highlighter);
};

// Works back from a painted colour to its role, so it relies on the listed roles having different
// colours: with two alike, the first in the list would win. A colour outside the list comes back
// as its own name, which makes the comparison fail with the colour in view.
QString tst_JSHighlighter::roleName(const QColor &color, const JSHighlighter &highlighter)
{
    const QList<QPair<JSEditColor, const char *>> roles
        = { { Comment, "Comment" }, { Number, "Number" }, { String, "String" }, { Operator, "Operator" },
              { Keyword, "Keyword" }, { KnownIdentifier, "KnownIdentifier" } };
    for (const auto &role : roles) {
        if (highlighter.color(role.first) == color)
            return QString::fromLatin1(role.second);
    }
    return color.name();
}

QStringList tst_JSHighlighter::paints(const QTextBlock &block, const JSHighlighter &highlighter)
{
    QStringList list;
    for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
        // A background brush is what tells a marked hit from an ordinary token, so it is tested
        // before the text colour is looked up. Text without a format has no range and does not
        // appear in the list.
        const QString role = range.format.background().style() != Qt::NoBrush
            ? QStringLiteral("mark")
            : roleName(range.format.foreground().color(), highlighter);
        list << QStringLiteral("%1+%2:%3").arg(range.start).arg(range.length).arg(role);
    }
    return list;
}

void tst_JSHighlighter::tokensArePaintedByKind_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    // There is no token for a fraction: the dot is painted as an operator between two separate
    // numbers.
    QTest::newRow("decimal number") << QStringLiteral("3.14")
                                    << QStringList { "0+1:Number", "1+1:Operator", "2+2:Number" };
    // The number ends at the first character that is not a decimal digit; "x1F" is then read as an
    // unknown identifier and stays unpainted.
    QTest::newRow("hex is a number and a plain identifier")
        << QStringLiteral("0x1F") << QStringList { "0+1:Number" };
    QTest::newRow("keyword") << QStringLiteral("if") << QStringList { "0+2:Keyword" };
    QTest::newRow("keywords are case-sensitive") << QStringLiteral("If") << QStringList();
    QTest::newRow("known identifier") << QStringLiteral(
        "Math.max") << QStringList { "0+4:KnownIdentifier", "4+1:Operator", "5+3:KnownIdentifier" };
    QTest::newRow("dollar is an operator") << QStringLiteral("$") << QStringList { "0+1:Operator" };
    QTest::newRow("brackets are never operators") << QStringLiteral("(){}[]") << QStringList();
    // The slash at 6 is taken as the start of a regular expression. No second slash closes it, so
    // the rest of the line stays unpainted, even the ";" that would otherwise be an operator.
    QTest::newRow("division runs to the end unpainted")
        << QStringLiteral("a = b / c;") << QStringList { "2+1:Operator" };
    // With a second slash on the line, everything from 2 to 6 is painted as a string, the "b"
    // between them included.
    QTest::newRow("regular expression between slashes")
        << QStringLiteral("a / b / c") << QStringList { "2+5:String" };
    // The backslash at 7 keeps the quote at 8 from ending the string, which therefore runs from 4
    // to the quote at 10: 7 characters.
    QTest::newRow("string") << QStringLiteral("x = 'it\\'s'") << QStringList { "2+1:Operator", "4+7:String" };
    QTest::newRow("unclosed string is not painted") << QStringLiteral("'open") << QStringList();
    QTest::newRow("line comment") << QStringLiteral("a; // b")
                                  << QStringList { "1+1:Operator", "3+4:Comment" };
    QTest::newRow("no line comment inside a string")
        << QStringLiteral("'//'") << QStringList { "0+4:String" };
}

void tst_JSHighlighter::tokensArePaintedByKind()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QTextDocument document(text);
    JSHighlighter highlighter(&document);
    // A highlighter attached to an existing document puts its first pass off until the event loop
    // runs. No loop runs here, so the pass is asked for directly.
    highlighter.rehighlight();
    QCOMPARE(paints(document.firstBlock(), highlighter), expected);
}

void tst_JSHighlighter::bracesAreRecordedOutsideStringsAndComments_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("braces");
    QTest::addColumn<int>("level");

    // The level is what stays open at the end of the line: two braces open and two close, which
    // leaves 0.
    QTest::newRow("plain braces") << QStringLiteral("f() { { } }") << QList<int> { 4, 6, 8, 10 } << 0;
    // The brace at 5 is inside quotes and counts neither as a position nor for the level, so only
    // the one at 9 is left.
    QTest::newRow("in a string") << QStringLiteral("s = '{'; {") << QList<int> { 9 } << 1;
    QTest::newRow("in a comment") << QStringLiteral("{ /* } */") << QList<int> { 0 } << 1;
    // The "{" at 1 belongs to the expression, so the "}" at 5 closes nothing and the count reaches
    // -1.
    QTest::newRow("in a regular expression") << QStringLiteral("/{/; }") << QList<int> { 5 } << -1;
}

void tst_JSHighlighter::bracesAreRecordedOutsideStringsAndComments()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, braces);
    QFETCH(int, level);
    QTextDocument document(text + QStringLiteral("\nnext"));
    JSHighlighter highlighter(&document);
    highlighter.rehighlight();
    const auto *data = static_cast<JSBlockData *>(document.firstBlock().userData());
    // A line may have no record at all, so the pointer is checked before it is used.
    QVERIFY(data);
    QCOMPARE(data->bracePositions, braces);
    // A level below 0 starts again from 0.
    QCOMPARE(document.firstBlock().userState() >> 4, std::max(level, 0));
}

void tst_JSHighlighter::blockCommentsRunOverLines()
{
    // Four lines for four cases: a comment that opens, one that runs through, one that ends with
    // code after it, and one that opens again at the end of the document.
    QTextDocument document(QStringLiteral("a /* one\n{ two }\nthree */ if\n/*/ still"));
    JSHighlighter highlighter(&document);
    highlighter.rehighlight();
    QTextBlock block = document.firstBlock();
    QCOMPARE(paints(block, highlighter), QStringList { "2+6:Comment" });
    block = block.next();
    QCOMPARE(paints(block, highlighter), QStringList { "0+7:Comment" });
    // The line never had braces outside a comment, so no record is made for it; one that had them
    // earlier keeps its record, emptied.
    QVERIFY(!block.userData()); // braces inside the comment are not recorded
    block = block.next();
    QCOMPARE(paints(block, highlighter), (QStringList { "0+8:Comment", "9+2:Keyword" }));
    block = block.next();
    // "/*/" opens a comment that its own slash does not close.
    QCOMPARE(paints(block, highlighter), QStringList { "0+9:Comment" });
    // The user state holds two values: the low four bits say how the line ends, with 4 for an open
    // comment, and the bits above them hold the brace level.
    QCOMPARE(block.userState() & 15, 4);
}

void tst_JSHighlighter::tooManyClosingBracesKeepTheComment()
{
    QTextDocument document(QStringLiteral("}} /* open\nstill in the comment */ if"));
    JSHighlighter highlighter(&document);
    highlighter.rehighlight();
    QCOMPARE(
        paints(document.firstBlock().next(), highlighter), (QStringList { "0+23:Comment", "24+2:Keyword" }));
}

void tst_JSHighlighter::aLineThatLosesItsBracesKeepsAnEmptyRecord()
{
    QTextDocument document(QStringLiteral("{ x }"));
    document.documentLayout(); // edits reach the highlighter through the layout
    JSHighlighter highlighter(&document);
    highlighter.rehighlight();
    QVERIFY(document.firstBlock().userData());
    QTextCursor cursor(&document);
    // Removes the "{" at the start, and the calls below remove the "}" at the end. No rehighlight
    // follows: the edits themselves must make the highlighter go over the line again.
    cursor.deleteChar();
    cursor.movePosition(QTextCursor::End);
    cursor.deletePreviousChar();
    QCOMPARE(document.toPlainText(), QStringLiteral(" x "));
    const auto *data = static_cast<JSBlockData *>(document.firstBlock().userData());
    QVERIFY(data);
    // The record stays but must be emptied, or positions 0 and 4 would still point at braces that
    // are gone.
    QVERIFY(data->bracePositions.isEmpty());
}

void tst_JSHighlighter::markedTextIsPaintedAtEveryHit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("mark");
    QTest::addColumn<int>("sensitivity");
    QTest::addColumn<QString>("marked"); // one character per position: m marked, . not

    // The search has to go on one character after the start of a hit, not after its end: "aa" is
    // found at 0 and at 1, which covers all three. Skipping whole hits would give "mm.".
    QTest::newRow("overlapping hits")
        << QStringLiteral("aaa") << QStringLiteral("aa") << int(Qt::CaseInsensitive) << QStringLiteral("mmm");
    QTest::newRow("aaaa") << QStringLiteral("aaaa") << QStringLiteral("aa") << int(Qt::CaseInsensitive)
                          << QStringLiteral("mmmm");
    // Ignoring case finds "Ab" at 0 and "ab" at 3; the next row respects case and keeps only the
    // hit at 3.
    QTest::newRow("case-insensitive") << QStringLiteral("Ab ab") << QStringLiteral("ab")
                                      << int(Qt::CaseInsensitive) << QStringLiteral("mm.mm");
    QTest::newRow("case-sensitive") << QStringLiteral("Ab ab") << QStringLiteral("ab")
                                    << int(Qt::CaseSensitive) << QStringLiteral("...mm");
    QTest::newRow("empty mark") << QStringLiteral("ab") << QString() << int(Qt::CaseInsensitive)
                                << QStringLiteral("..");
}

void tst_JSHighlighter::markedTextIsPaintedAtEveryHit()
{
    QFETCH(QString, text);
    QFETCH(QString, mark);
    QFETCH(int, sensitivity);
    QFETCH(QString, marked);
    QTextDocument document(text);
    JSHighlighter highlighter(&document);
    // No rehighlight is called after this, so mark() must repaint the document itself.
    highlighter.mark(mark, Qt::CaseSensitivity(sensitivity));
    // Noting each position separately makes the result independent of how overlapping hits are
    // split into ranges: one range of three or several shorter ones both give "mmm".
    QString seen(text.size(), QLatin1Char('.'));
    for (const QTextLayout::FormatRange &range : document.firstBlock().layout()->formats()) {
        if (range.format.background().color() == highlighter.color(Marker)) {
            // A hit also gets the normal text colour, whatever token colour the text had before.
            QCOMPARE(range.format.foreground().color(), highlighter.color(Normal));
            for (int i = range.start; i < range.start + range.length; ++i)
                seen[i] = QLatin1Char('m');
        }
    }
    QCOMPARE(seen, marked);
}

void tst_JSHighlighter::keywordsCanBeReplaced()
{
    QTextDocument document(QStringLiteral("if orvi"));
    JSHighlighter highlighter(&document);
    QVERIFY(highlighter.keywords().contains(QStringLiteral("instanceof")));
    // The new list replaces the built-in one and drops the repeated word. It also takes effect at
    // once: "if" loses its colour and "orvi" at 3 gains it without a call to rehighlight.
    highlighter.setKeywords({ QStringLiteral("orvi"), QStringLiteral("orvi") });
    QCOMPARE(highlighter.keywords(), QStringList { QStringLiteral("orvi") });
    QCOMPARE(paints(document.firstBlock(), highlighter), QStringList { "3+4:Keyword" });
}

QTEST_MAIN(tst_JSHighlighter)
#include "tst_jshighlighter.moc"
