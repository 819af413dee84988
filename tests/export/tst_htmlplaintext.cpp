/*
 * Checks htmlPlainText against Qt's own conversion, QTextDocument::toPlainText, over a table of
 * HTML samples. Each row holds the HTML and the expected text; the test first compares that text
 * with Qt's result and then with htmlPlainText's. Samples are either passed through a QTextEdit,
 * to get the full page it generates, or given as bare fragments.
 */
#include "export/htmlplaintext.h"

#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

namespace {

QString documentPlainText(const QString &html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

// What the rich-text editor of the forms stores for html.
QString editorHtml(const QString &html)
{
    QTextEdit editor;
    editor.setHtml(html);
    return editor.toHtml();
}

// Each line break in the text starts a new paragraph in the editor, so leading, doubled and
// trailing breaks give empty paragraphs.
QString editorHtmlOfPlainText(const QString &text)
{
    QTextEdit editor;
    editor.setPlainText(text);
    return editor.toHtml();
}

} // namespace

// The plain text of rich text, as the list export writes it, is the one a
// rich-text document gives, for the editor's pages and for fragments, for
// the shapes read directly and for those left to the document.
class tst_HtmlPlainText : public QObject
{
    Q_OBJECT

private slots:
    void asTheDocumentReadsIt_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("plain");
        // The editor's pages.
        QTest::newRow("editor: paragraphs, spans, entities")
            << editorHtml("<p>Note <b>12</b> &amp; <i>more</i></p><p>x &lt;y&gt; \"z\"</p>")
            << "Note 12 & more\nx <y> \"z\"";
        QTest::newRow("editor: line breaks") << editorHtml("<p>a</p><p>b<br>c</p>") << "a\nb\nc";
        QTest::newRow("editor: empty paragraphs") << editorHtmlOfPlainText("\na\n\nb\n") << "\na\n\nb\n";
        // white-space:pre keeps the double blanks and the tab. The no-break space is expected as
        // an ordinary space, because toPlainText replaces it.
        QTest::newRow("editor: blanks kept, no-break spaces as spaces")
            << editorHtml(
                   QString::fromUtf8("<p style='white-space:pre'>  two  spaces\tand\u00a0no-break </p>"))
            << QString::fromUtf8("  two  spaces\tand no-break ");
        // The emoji lies beyond U+FFFF and takes two QChars, so a conversion that handles single
        // units must keep the pair together.
        QTest::newRow("editor: characters beyond Latin-1")
            << editorHtml(QString::fromUtf8("<p>Příliš žluťoučký kůň 王 😀</p>"))
            << QString::fromUtf8("Příliš žluťoučký kůň 王 😀");
        QTest::newRow("editor: centred heading and a list (the document's own way)") << editorHtml(
            "<h1 align=center>Title</h1><ul><li>one</li><li>two</li></ul>") << "Title\none\ntwo";
        // Each cell stands on a line of its own, and the table adds a break before the first one,
        // hence the leading newline.
        QTest::newRow("editor: a table (the document's own way)")
            << editorHtml("<table><tr><td>a</td><td>b</td></tr></table>") << "\na\nb\n";
        // Fragments.
        QTest::newRow("fragment: blanks collapse, a trailing one stays") << "<p> a \n b </p><p>c</p>"
                                                                         << "a b \nc";
        QTest::newRow("fragment: blanks after a line break go") << "<p>a <br>\n b</p>"
                                                                << "a \nb";
        QTest::newRow("fragment: inline markup only") << "<b>bold</b> <i>x</i>\n"
                                                      << "bold x ";
        // 65 is the decimal code of A and 1F600 the hexadecimal code of the emoji; &nbsp; again
        // ends up as a plain space.
        QTest::newRow("fragment: character references")
            << "<p>&#65;&#x1F600;&quot;&nbsp;x</p>" << QString::fromUtf8("A😀\" x");
        QTest::newRow("fragment: upper-case tags") << "<P>a<BR>b</P>"
                                                   << "a\nb";
        // The blanks between the paragraphs are not lost: they collapse to one that ends the line
        // of the first paragraph.
        QTest::newRow("fragment: blanks between paragraphs (the document's own way)") << "<p>a</p>  <p>b</p>"
                                                                                      << "a \nb";
        QTest::newRow("fragment: an empty paragraph (the document's own way)") << "<p>a</p><p></p><p>b</p>"
                                                                               << "a\nb";
        // The reference is not decoded without its semicolon, so the text keeps all four
        // characters of &amp.
        QTest::newRow("fragment: an entity without its semicolon") << "<p>a &amp b</p>"
                                                                   << "a &amp b";
        // The comment vanishes, while the picture leaves U+FFFC, the object replacement character,
        // in its place.
        QTest::newRow("fragment: a comment and a picture")
            << "<p>a<!-- x --><img src='y'>b</p>" << QString("a") + QChar(0xFFFC) + "b";
        QTest::newRow("fragment: a paragraph that is never closed") << "<p>a<p>b"
                                                                    << "a\nb";
    }

    void asTheDocumentReadsIt()
    {
        QFETCH(QString, html);
        QFETCH(QString, plain);
        // The rows' texts are the document's; a row that no longer matches
        // it is a row to mend, not a fault of htmlPlainText.
        QCOMPARE(documentPlainText(html), plain);
        // Reached only when the row agrees with the installed Qt, since a failing QCOMPARE leaves
        // the function.
        QCOMPARE(htmlPlainText(html), plain);
    }
};

QTEST_MAIN(tst_HtmlPlainText)
#include "tst_htmlplaintext.moc"
