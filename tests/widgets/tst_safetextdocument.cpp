/*
 * Checks what SafeTextDocument and the MRichTextEdit built on it make of HTML and plain text
 * written by others. The helpers measure a finished document: nesting of frames and lists, places
 * in table grids, pictures, and the longest stretch without a break. The tests compare those
 * measures with fixed bounds, or with a plain QTextDocument given the same text. NamedFiles
 * records which of its files were opened, so a test calls reset() before the reading it judges and
 * looks at opened() after it. Rows that could use up memory or time run in a child process.
 */
#include "boundedchild.h"
#include "hostilecontent.h"
#include "namedfiles.h"
#include "testsupport.h"
#include "widgets/mrichtextedit.h"
#include "widgets/mtextedit.h"
#include "widgets/safetextdocument.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QSet>
#include <QTest>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QTextList>
#include <QTextTable>

namespace {

// One solid colour, and PNG loses nothing, so a test can compare a single pixel of what comes back
// with Qt::blue exactly.
QByteArray png(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The size is tested first so that pixel() is not asked of a null image, which has no pixel at 0,
// 0.
bool isEmptyPicture(const QImage &image)
{
    return image.size() == QSize(1, 1) && qAlpha(image.pixel(0, 0)) == 0;
}

// A QTextTable is a QTextFrame, so this counts nested tables: a root frame without children gives
// 0, a table within a cell of another table gives 2.
int frameDepth(QTextFrame *frame)
{
    int depth = 0;
    const QList<QTextFrame *> children = frame->childFrames();
    for (QTextFrame *child : children)
        depth = qMax(depth, frameDepth(child) + 1);
    return depth;
}

// Qt keeps lists as flat groups of blocks, not as a tree, so the depth has to be read from the
// indent of each list's format. HTML import raises it by one for each nested list. Without a list
// the result is 0.
int listDepth(const QTextDocument &document)
{
    int depth = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.textList())
            depth = qMax(depth, block.textList()->format().indent());
    }
    return depth;
}

// The longest run of characters of text at which no line may break.
int longestUnbroken(const QString &text)
{
    int longest = 0;
    int run = 0;
    for (const QChar c : text) {
        // isSpace() is false for the zero-width space U+200B although a line may break there, so
        // it is tested separately. Three letters, U+200B and five letters give 5, not 8.
        run = c.isSpace() || c == QChar(0x200B) ? 0 : run + 1;
        longest = qMax(longest, run);
    }
    return longest;
}

// What Qt built of a text: the places of its tables' grids, its pictures
// and the most in one paragraph.
struct Built
{
    // Rows times columns summed over the tables; 64 bits because one grid of 65,535 x 65,535 is
    // already more than an int holds.
    qint64 tablePlaces = 0;
    int pictures = 0;
    int paragraphPictures = 0;
};

// Blocks inside table cells are part of the document's chain of blocks, so one loop from begin()
// reaches nested tables and their pictures too.
Built builtOf(const QTextDocument &document)
{
    Built built;
    QSet<QTextTable *> tables;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        int pictures = 0;
        // Neighbouring pictures of equal format share one fragment, each being one character of
        // it. The length is therefore added: the same picture three times in a row is one fragment
        // but counts 3.
        for (auto it = block.begin(); !it.atEnd(); ++it)
            pictures += it.fragment().charFormat().isImageFormat() ? it.fragment().length() : 0;
        built.pictures += pictures;
        built.paragraphPictures = qMax(built.paragraphPictures, pictures);
        // A table is met again at each block of its cells, so the set lets it count once. The grid
        // is taken, not the cells: a single cell spanning 100 columns in each of 30 rows makes
        // 3,000 places.
        QTextTable *table = QTextCursor(block).currentTable();
        if (table && !tables.contains(table)) {
            tables.insert(table);
            built.tablePlaces += qint64(table->rows()) * table->columns();
        }
    }
    return built;
}

// An editor given html, shown and painted.
bool drawn(MRichTextEdit &editor, const QString &html)
{
    // The size is set before showing so that the text is laid out at a known width. If the window
    // is not exposed in time the result is false and nothing is grabbed.
    editor.setText(html);
    editor.resize(500, 400);
    editor.show();
    // grab() makes the editor lay out and paint at once, which is when pictures of img elements
    // are needed. Without it a test could pass with those pictures never asked for.
    return QTest::qWaitForWindowExposed(&editor) && !editor.grab().isNull();
}

QString repeated(const QString &part, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += part;
    return text;
}

// What the editor writes: a table, a list, a picture and formatting.
QString editorHtml()
{
    // The markup goes through a QTextDocument and back, so the result has the inline styles and
    // attributes that Qt writes instead of the short form given here.
    QTextDocument document;
    document.setHtml(
        QStringLiteral("<h1>Title</h1><p>One <b>bold</b> &amp; <a href=\"http://x.org\">link</a></p>"
                       "<table border=\"1\"><tr><td>a</td><td>b<ul><li>c</li><li>d<ol><li>e</li>"
                       "</ol></li></ul></td></tr></table><pre>  kept   blanks</pre>"
                       "<p><img src=\"data:image/png;base64,AAAA\" width=\"3\"></p>"));
    return document.toHtml();
}

} // namespace

// The document for shared HTML: pictures from data: URLs and from the
// program's resources, nothing from the disk or the network.
class tst_SafeTextDocument : public QObject
{
    Q_OBJECT

    NamedFiles files;

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        // QtTest calls initTestCase() before any _data function, and those already ask for the
        // paths of these files, so the set-up belongs here and not in a test.
        QVERIFY(files.setUp());
    }

    void picturesComeOnlyFromDataUrlsAndResources_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size"); // empty: the empty picture
        const QByteArray bytes = png(QSize(3, 2));
        // The expected size is read from the same resource, so the rows do not depend on the
        // icon's measures.
        const QSize icon = QImage(QStringLiteral(":/file.svg")).size();
        QTest::newRow("data: URL") << "data:image/png;base64," + QString::fromLatin1(bytes.toBase64())
                                   << QSize(3, 2);
        QTest::newRow("data: URL as the editor writes it") << MTextEdit::dataUrl(bytes, "PNG") << QSize(3, 2);
        // No ";base64" before the comma: the data is then percent-encoded, the other form that
        // data: URLs have.
        QTest::newRow("data: URL percent-encoded")
            << "data:image/png," + QString::fromLatin1(bytes.toPercentEncoding()) << QSize(3, 2);
        QTest::newRow("resource") << ":/file.svg" << icon;
        QTest::newRow("qrc: URL") << "qrc:/file.svg" << icon;
        QTest::newRow("missing resource") << ":/no-such.svg" << QSize();
        QTest::newRow("data: URL that is no picture") << "data:image/png;base64,AAAA" << QSize();
        QTest::newRow("data: URL without a comma") << "data:image/png" << QSize();
        QTest::newRow("path") << files.path(NamedFiles::Probe) << QSize();
        QTest::newRow("file: URL") << QUrl::fromLocalFile(files.path(NamedFiles::Probe)).toString()
                                   << QSize();
        QTest::newRow("relative name") << "probe.png" << QSize();
        // A loopback address, so even a request made by mistake stays on this machine.
        QTest::newRow("web address") << "http://127.0.0.1:1/x.png" << QSize();
    }

    void picturesComeOnlyFromDataUrlsAndResources()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        // A relative name would be found beside the probe.
        const QString before = QDir::currentPath();
        // The "probe.png" row only means something if the name could be resolved, so the current
        // directory is the one that holds the probe while the resource is asked for.
        QDir::setCurrent(QFileInfo(files.path(NamedFiles::Probe)).path());
        files.reset();
        SafeTextDocument document;
        const QVariant value = document.resource(QTextDocument::ImageResource, QUrl(name));
        // Restored before the first check, as a failing QCOMPARE returns from the function at once
        // and would leave later tests in the wrong directory.
        QDir::setCurrent(before);
        // A refused name must give an image as well, the transparent 1 x 1 one, and not an invalid
        // QVariant.
        QCOMPARE(value.userType(), int(QMetaType::QImage));
        const QImage image = value.value<QImage>();
        if (size.isEmpty())
            QVERIFY(isEmptyPicture(image));
        else
            QCOMPARE(image.size(), size);
        QCOMPARE(files.opened(), QStringList());
    }

    void sharedHtmlReadsNoFile_data()
    {
        QTest::addColumn<QString>("html");
        // The probe also serves as a style sheet below. Only whether it is opened counts, not
        // whether it holds valid CSS.
        const QString probe = files.path(NamedFiles::Probe);
        QTest::newRow("css url") << files.html(NamedFiles::CssUrl);
        QTest::newRow("td background") << files.html(NamedFiles::TdBackground);
        QTest::newRow("img src") << files.html(NamedFiles::ImgSrc);
        QTest::newRow("imported style sheet")
            << QStringLiteral("<style>@import url(%1);</style><p>Shared words</p>").arg(probe);
        QTest::newRow("linked style sheet")
            << QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"%1\"></head>"
                              "<body><p>Shared words</p></body></html>")
                   .arg(probe);
        QTest::newRow("body background")
            << QStringLiteral("<body background=\"%1\"><p>Shared words</p></body>").arg(probe);
    }

    // As a document, as a fragment's resources and as an editor's text.
    void sharedHtmlReadsNoFile()
    {
        QFETCH(QString, html);
        files.reset();
        QVERIFY(SafeTextDocument::plainText(html).contains(QStringLiteral("Shared words")));
        // fromHtml() asks the document passed to it for style sheets and other resources, so this
        // one decides what a fragment may load.
        const SafeTextDocument resources;
        QVERIFY(QTextDocumentFragment::fromHtml(html, &resources).toPlainText().contains("Shared words"));
        MRichTextEdit editor;
        QVERIFY(drawn(editor, html));
        QCOMPARE(files.opened(), QStringList());
    }

    // The text of HTML is read without its pictures: the backgrounds that
    // Qt decodes as it parses (of 16 pictures of 4096 x 4096, as many as
    // the 64 MB of a text allow) are not read.
    void plainTextReadsNoPicture()
    {
        // A single picture of 4096 x 4096 takes 64 MB at four bytes a pixel, so decoding all
        // sixteen of either kind would pass the child's bound by far.
        BOUNDED_CHILD(256);
        const qint64 before = HostileContent::peakMemoryMb();
        QString html = QStringLiteral("<p>Shared words</p><table><tr>");
        QString cells;
        for (int i = 0; i < 16; ++i) {
            // The third argument of plainGif() changes with i so that the cells do not all name
            // the same picture. The two base64 texts are put in by one arg() call and the number
            // by a second; base64 has no percent sign that the second could take for a place
            // marker.
            html += QStringLiteral("<td background=\"data:image/gif;base64,%1\" "
                                   "style=\"background-image: url(data:image/gif;base64,%2)\">%3</td>")
                        .arg(QString::fromLatin1(
                                 HostileContent::plainGif(4096, 4096, 0x010101u * i).toBase64()),
                            QString::fromLatin1(
                                HostileContent::plainGif(4096, 4096, 0x020202u * i).toBase64()))
                        .arg(i);
            // Each cell starts a paragraph of its own, so the plain text has a line break before
            // each number.
            cells += QStringLiteral("\n%1").arg(i);
        }
        html += QStringLiteral("</tr></table>");
        // trimmed() drops the empty paragraph that Qt keeps after a table.
        QCOMPARE(SafeTextDocument::plainText(html).trimmed(), "Shared words" + cells);
        const qint64 grown = HostileContent::peakMemoryMb() - before;
        // Half of what one decoded picture takes, so even a single one read by mistake fails here.
        QVERIFY2(grown < 32, qPrintable(QString::number(grown)));
    }

    void htmlWithinBoundsIsKept_data()
    {
        QTest::addColumn<QString>("html");
        QTest::newRow("the editor's own") << editorHtml();
        // Eight is the deepest nesting allowed, the same bound that the frames are held to in the
        // test of HTML beyond bounds.
        QTest::newRow("eight nested tables") << HostileContent::nestedTables(8);
        // A new p ends the one before it. Nesting counted by end tags alone would see 3,000 levels
        // here where Qt sees one.
        QTest::newRow("paragraphs left open") << repeated(QStringLiteral("<p>para"), 3000);
        // 900 rows of three cells make 2,700 places, under the 3,000 a text may have, and each
        // cell or row is ended only by the next.
        QTest::newRow("cells and rows left open")
            << "<table>" + repeated(QStringLiteral("<tr><td>a<td>b<th>c"), 900) + "</table>";
        QTest::newRow("items left open") << "<ul>" + repeated(QStringLiteral("<li>item"), 3000) + "</ul>";
        QTest::newRow("definitions left open")
            << "<dl>" + repeated(QStringLiteral("<dt>t<dd>d"), 1000) + "</dl>";
        // Neither the table in the comment nor the one in the quoted title is an element, so
        // neither may count as nesting.
        QTest::newRow("markup that is text")
            << QStringLiteral("<!-- <table><table> --><p title='say \"<table>\"'>a &lt;c&gt; > d</p>"
                              "<br/><p>e</p>");
        QTest::newRow("style sheet") << QStringLiteral(
            "<html><head><style>p { color: red; } td > b { font-weight: bold; }</style></head>"
            "<body><p>red<table><tr><td><b>x</b></td></tr></table></body></html>");
        QTest::newRow("plain words") << QStringLiteral("just words");
        // A self-closed element leaves nothing open, however many there are.
        QTest::newRow("self-closed elements") << repeated(QStringLiteral("<div/>"), 2000) + "x";
        // The first row sets the grid: 3 columns for the wide cell and 1 for the tall one. In the
        // second row the tall cell still holds the fourth column beside a and b. One span is
        // unquoted and one is no number, and both must show as Qt shows them.
        QTest::newRow("cells spanning columns and rows") << QStringLiteral(
            "<table border=\"1\"><tr><td colspan=\"3\">wide</td><td rowspan=\"2\">tall</td></tr>"
            "<tr><td>a</td><td colspan=2>b</td></tr><tr><td colspan=\"x\">c</td></tr></table>");
        QTest::newRow("a picture named by its address alone")
            << QStringLiteral(
                   "<p>a <img src=\"data:image/png;base64,%1\"> b</p><img src=\"data:image/png;base64,%1\">")
                   .arg(QString::fromLatin1(png(QSize(4, 4)).toBase64()));
        // 0x301 and 769 are the same combining mark, so two marks follow each other here and must
        // be kept. The other ampersands begin no known entity and stay text.
        QTest::newRow("entities and ampersands")
            << QStringLiteral("<p>a &amp; b &#x301;&#769; &unknown; & c &&; d&</p>");
    }

    // HTML that is no risk shows as it did.
    void htmlWithinBoundsIsKept()
    {
        QFETCH(QString, html);
        // Starts as true so that the test fails if boundedHtml() does not write to it; the test of
        // HTML beyond bounds starts from false for the same reason.
        bool bounded = true;
        const QString out = SafeTextDocument::boundedHtml(html, &bounded);
        QVERIFY(!bounded);
        // A plain QTextDocument is the measure. Text alone would not show a flattened table or
        // list, so depths and the number of paragraphs are compared too.
        QTextDocument original;
        original.setHtml(html);
        SafeTextDocument shown;
        shown.setSharedHtml(html);
        QCOMPARE(shown.toPlainText(), original.toPlainText());
        // The text alone, read without its pictures, is the same.
        QCOMPARE(SafeTextDocument::plainText(html), original.toPlainText());
        QCOMPARE(frameDepth(shown.rootFrame()), frameDepth(original.rootFrame()));
        QCOMPARE(listDepth(shown), listDepth(original));
        QCOMPARE(shown.blockCount(), original.blockCount());
        // The result may be spelled differently from the input, but bounding it a second time must
        // change nothing.
        QCOMPARE(SafeTextDocument::boundedHtml(out), out);
    }

    void htmlBeyondBoundsIsBounded_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("kept"); // words that are still shown
        QTest::addColumn<QString>("note"); // of the closing note; empty: none
        const QString nested = QStringLiteral("nested too deeply");
        const QString beginning = QStringLiteral("Only the beginning");
        QTest::newRow("24 nested tables") << HostileContent::nestedTables(24) << "Deepest words" << nested;
        // The end tags of tables that were left out must not close others: "after" belongs behind
        // them all and has to remain.
        QTest::newRow("24 nested tables closed")
            << HostileContent::nestedTables(24) + repeated(QStringLiteral("</td></tr></table>"), 24) + "after"
            << "after" << nested;
        QTest::newRow("nested tables with many rows")
            << repeated(QStringLiteral("<table><tr><td>r</td></tr><tr><td>"), 30) + "Deepest words"
            << "Deepest words" << nested;
        QTest::newRow("24 nested lists") << repeated(QStringLiteral("<ul><li>"), 24) + "Deepest words"
                                         << "Deepest words" << nested;
        QTest::newRow("10,000 nested elements") << repeated(QStringLiteral("<span>"), 10000) + "Deepest words"
                                                << "Deepest words" << nested;
        // Here the number of elements is itself too large, so the text is cut before its last
        // words. Nothing is expected to be kept, and contains() is true for an empty string.
        QTest::newRow("100,000 nested elements")
            << repeated(QStringLiteral("<span>"), 100000) + "Deepest words" << QString() << beginning;
        // The "<!--" in the attribute starts no comment, and the end tag stands inside a real one.
        // Mistaking either would hide tables or close them too early, and the 30 levels would not
        // be noticed.
        QTest::newRow("nested tables in comments and quotes")
            << repeated(QStringLiteral("<table x='<!--'><tr><td>--> <!-- </table> -->"), 30) + "Deepest words"
            << "Deepest words" << nested;
        QTest::newRow("a million characters")
            << "<p>Shared words " + repeated(QStringLiteral("words "), 200000) + "</p>"
            << "Shared words" << beginning;
        // Below the bound on characters, so nothing is left out and no note may appear, although
        // the word is far longer than a line.
        QTest::newRow("a word of 100,000 characters")
            << "<p>Shared words " + QString(100000, QLatin1Char('w')) + "</p>"
            << "Shared words" << QString();
        // "&#119;" is the letter w. The word is 30,000 letters long but has no long run of letters
        // in the source, so entities must count as the characters they stand for.
        QTest::newRow("a word of entities")
            << "<p>Shared words " + repeated(QStringLiteral("&#119;"), 30000) + "</p>"
            << "Shared words" << QString();
        QTest::newRow("100,000 marks on one letter")
            << "<p>Shared words a" + QString(100000, QChar(0x0301)) + "</p>"
            << "Shared words"
            << "Marks stacked";
        QTest::newRow("marks as entities")
            << "<p>Shared words a" + repeated(QStringLiteral("&#x301;"), 30000) + "</p>"
            << "Shared words"
            << "Marks stacked";
        // The "&" before each tag begins no entity. Reading on to the ";" as if it did would
        // swallow the tag and miss the nesting.
        QTest::newRow("tables hidden in entities")
            << "<p>Shared words</p>" + repeated(QStringLiteral("&<table>;&<tr>;&<td>;"), 24) + "Deepest words"
            << "Deepest words" << nested;
        QTest::newRow("a hundred thousand cells")
            << "<table><tr>" + repeated(QStringLiteral("<td>c</td>"), 100000) + "</tr></table>"
            << "c" << beginning;
    }

    // Nesting and size stay within bounds; the words stay, and a note says
    // what was left out.
    void htmlBeyondBoundsIsBounded()
    {
        QFETCH(QString, html);
        QFETCH(QString, kept);
        QFETCH(QString, note);
        bool bounded = false;
        SafeTextDocument::boundedHtml(html, &bounded);
        // The flag and the document are checked apart: boundedHtml() must report the change, and
        // setSharedHtml() must apply the bounds by itself, as it is given the raw html.
        QVERIFY(bounded);
        SafeTextDocument shown;
        shown.setSharedHtml(html);
        QVERIFY(frameDepth(shown.rootFrame()) <= 8);
        QVERIFY(listDepth(shown) <= 8);
        QVERIFY(shown.characterCount() < 250000);
        const QString text = shown.toPlainText();
        QVERIFY(text.contains(kept));
        // The note is the last paragraph. Without a line break lastIndexOf() gives -1, and adding
        // 1 takes the whole text.
        const QString last = text.mid(text.lastIndexOf(QLatin1Char('\n')) + 1);
        // No note is recognised by the absence of wording such notes use, so a note worded without
        // "shown" or "left out" would pass unseen here.
        if (note.isEmpty())
            QVERIFY(!last.contains(QStringLiteral("shown")) && !last.contains(QStringLiteral("left out")));
        else
            QVERIFY2(last.contains(note), qPrintable(last.left(200)));
        // As the editor shows it, laid out and painted.
        MRichTextEdit editor;
        QVERIFY(drawn(editor, html));
        // What it was given is what it gives back until it is changed.
        QCOMPARE(editor.toHtml(), html);
    }

    void sharedTextIsBuiltWithinBounds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("note"); // of the closing note; empty: none
        const QByteArray large = HostileContent::plainGif(4096, 4096);
        const QByteArray pixel = HostileContent::plainGif(1, 1);
        const QString beginning = QStringLiteral("Only the beginning");
        // 100 x 65,535 is more than 6.5 million places, from very little text.
        QTest::newRow("100 rows of a cell spanning 65,535 columns")
            << HostileContent::spanningTable(100, 65535) << QStringLiteral("places");
        // 30 x 100 is 3,000 places, exactly the bound, so nothing may be left out.
        QTest::newRow("30 rows of a cell spanning 100 columns")
            << HostileContent::spanningTable(30, 100) << QString();
        // Each table alone is within the bound, but together they make 120,000 places: the bound
        // holds for the whole text.
        QTest::newRow("40 tables of 30 rows of a cell spanning 100 columns")
            << repeated(HostileContent::spanningTable(30, 100), 40) << QStringLiteral("places");
        // Each tall cell holds its column in all later rows and pushes them one further to the
        // right, so 200 rows would need 201 columns, about 40,000 places, though no cell spans a
        // column.
        QTest::newRow("cells spanning 65,535 rows") << "<p>Shared words</p><table>"
                + repeated(QStringLiteral("<tr><td rowspan=\"65535\">x</td><td>y</td></tr>"), 200)
                + "</table>" << QStringLiteral("places");
        // Decoded once for each address, this would take 40 times 64 MB.
        QTest::newRow("a 4096 x 4096 GIF at 40 addresses")
            << HostileContent::pictureAddressed(large, "image/gif", 40) << QString();
        QTest::newRow("10,000 pictures in a paragraph") << HostileContent::picturesInParagraph(
            pixel, "image/gif", 10000) << QStringLiteral("Pictures past");
        QTest::newRow("16 distinct 4096 x 4096 pictures")
            << HostileContent::distinctGifs(16, 4096) << QString();
        // Each "&" looked for its ";" in all that follows: a hang.
        QTest::newRow("200,000 ampersands before 10 MB without a semicolon") << "<p>Shared words "
                + QString(200000, QLatin1Char('&'))
                + repeated(QStringLiteral("words "), 1700000) << beginning;
        QTest::newRow("a plain word of a million characters")
            << "Shared words " + QString(1000000, QLatin1Char('w')) << beginning;
        // 625,000 lines of 16 characters; this row exceeds the bounds on lines and on characters
        // alike.
        QTest::newRow("10 MB of plain lines")
            << "Shared words\n" + repeated(QStringLiteral("a line of words\n"), 625000) << beginning;
    }

    // Whatever others wrote, what the editor builds of it stays within the
    // bounds: places of a table's grid, pictures of a paragraph and of the
    // text, the pixels they decode to, characters, lines and words. A
    // failure would take gigabytes or hold the window for minutes: each case
    // runs in a child of its own.
    void sharedTextIsBuiltWithinBounds()
    {
        QFETCH(QString, text);
        QFETCH(QString, note);
        BOUNDED_CHILD(1024);
        // Taken inside the child and before the editor exists, so the growth includes building,
        // layout and painting.
        const qint64 before = HostileContent::peakMemoryMb();
        MRichTextEdit editor;
        QVERIFY(drawn(editor, text));
        // The inner MTextEdit holds the document that is really shown. toHtml() of the outer
        // editor may give back the original text instead and would prove nothing about the bounds.
        const QTextDocument *document = editor.findChild<MTextEdit *>()->document();
        const Built built = builtOf(*document);
        QVERIFY2(built.tablePlaces <= 3000, qPrintable(QString::number(built.tablePlaces)));
        QVERIFY2(built.pictures <= 1000, qPrintable(QString::number(built.pictures)));
        QVERIFY2(built.paragraphPictures <= 100, qPrintable(QString::number(built.paragraphPictures)));
        const QString shown = document->toPlainText();
        QVERIFY(shown.startsWith(QStringLiteral("Shared words")));
        QVERIFY(shown.size() < 250000);
        QVERIFY(document->blockCount() <= 20002);
        QVERIFY(longestUnbroken(shown) <= 200);
        const QString last = shown.mid(shown.lastIndexOf(QLatin1Char('\n')) + 1);
        if (note.isEmpty())
            QVERIFY2(!last.contains(QStringLiteral("shown")) && !last.contains(QStringLiteral("left out")),
                qPrintable(last.left(200)));
        else
            QVERIFY2(last.contains(note), qPrintable(last.left(200)));
        // One picture of 64 MB at most, however often it is named.
        const qint64 grown = HostileContent::peakMemoryMb() - before;
        QVERIFY2(grown < 300, qPrintable(QString::number(grown)));
    }

    // A plain text shown bounded is given back whole, as HTML, until it is
    // changed.
    void boundedPlainTextComesBackWhole()
    {
        // Over the 250,000 characters that are shown, with the things a detour through HTML easily
        // loses: an empty line, a leading blank, a final line break, and markup that must come
        // back as characters.
        const QString text = "Shared words\n\n " + QString(300000, QLatin1Char('w')) + "\n<b>&amp;</b>\n";
        MRichTextEdit editor;
        editor.setText(text);
        const QTextDocument *shown = editor.findChild<MTextEdit *>()->document();
        QVERIFY(shown->characterCount() < 250000);
        QTextDocument back;
        back.setHtml(editor.toHtml());
        QCOMPARE(back.toPlainText(), text);
        // The cursor starts at position 0. After this edit the editor has to write what it shows,
        // so the new word must stand before the old beginning.
        QTextCursor(editor.findChild<MTextEdit *>()->document()).insertText(QStringLiteral("New "));
        QVERIFY(editor.toHtml().contains(QStringLiteral("New Shared words")));
    }

    void picturesWithinBounds_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<bool>("refused"); // shown as a line that says so
        QTest::newRow("PNG declaring 16,000 x 16,000 pixels")
            << HostileContent::declaredPng(16000, 16000) << QByteArray("image/png") << true;
        // Opening a FIFO to read waits for a writer, so an SVG reader that followed the name could
        // hang instead of failing.
        QTest::newRow("SVG naming a FIFO") << HostileContent::svgNaming(files.path(NamedFiles::Fifo))
                                           << QByteArray("image/svg+xml") << false;
        // The type in the address is only a claim: the bytes are still an SVG and must not be
        // drawn.
        QTest::newRow("SVG naming a FIFO as a PNG")
            << HostileContent::svgNaming(files.path(NamedFiles::Fifo)) << QByteArray("image/png") << false;
    }

    // Shared pictures: no SVG, nothing too large decoded.
    void picturesWithinBounds()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, type);
        QFETCH(bool, refused);
        files.reset();
        const qint64 before = HostileContent::peakMemoryMb();
        const QString html = HostileContent::pictureHtml(bytes, type);
        MRichTextEdit editor;
        QVERIFY(drawn(editor, html));
        // The same bytes as a data: URL, asked of a fresh document, because the editor only shows
        // that nothing was opened and not which picture it drew.
        const QString name = QStringLiteral("data:%1;base64,%2")
                                 .arg(QString::fromLatin1(type), QString::fromLatin1(bytes.toBase64()));
        SafeTextDocument document;
        const QImage image = document.resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>();
        // A refusal is itself a picture, small enough for a line of text; something near the
        // declared 16,000 pixels would mean the header was believed.
        if (refused)
            QVERIFY(!isEmptyPicture(image) && image.width() < 1000 && image.height() < 100);
        else
            QVERIFY(isEmptyPicture(image));
        QCOMPARE(files.opened(), QStringList());
        QVERIFY(HostileContent::peakMemoryMb() - before < 200);
    }

    void editorShowsThePicturesItsTextHolds()
    {
        // A description saved with a picture, opened again in a new editor.
        MTextEdit writer;
        // Width and height differ, so swapped sides would be noticed. The picture has to travel
        // inside the HTML, as the reader shares nothing else with the writer.
        writer.embedImage(QImage::fromData(png(QSize(12, 7))), QStringLiteral("PNG"));
        MRichTextEdit reader;
        reader.setText(writer.toHtml());
        const QTextDocument *document = reader.findChild<MTextEdit *>()->document();
        QString name;
        // The outer loop ends with the first paragraph that holds a picture; the inner one finds
        // its name in the format of the fragment.
        for (QTextBlock block = document->begin(); block.isValid() && name.isEmpty(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                if (it.fragment().charFormat().isImageFormat())
                    name = it.fragment().charFormat().toImageFormat().name();
            }
        }
        QVERIFY(name.startsWith(QStringLiteral("data:image/")));
        const QImage shown = document->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>();
        QCOMPARE(shown.size(), QSize(12, 7));
        QCOMPARE(shown.pixelColor(5, 3), QColor(Qt::blue));
    }

    void storedTextsAndToolTips_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toolTip"); // as a tooltip shows it
        QTest::newRow("plain") << "a < b & c"
                               << "a < b & c"
                               << "a < b & c";
        QTest::newRow("html") << "<p>One &amp; <b>two</b></p>"
                              << "One & two"
                              << "One & two";
        // The tag comes after other text, so the stored text counts as plain and keeps it as
        // characters. The tooltip must not turn it into a picture.
        QTest::newRow("markup kept as text") << "x <img src=\"/dev/zero\"> y"
                                             << "x <img src=\"/dev/zero\"> y"
                                             << "x <img src=\"/dev/zero\"> y";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }

    void storedTextsAndToolTips()
    {
        QFETCH(QString, stored);
        QFETCH(QString, text);
        QFETCH(QString, toolTip);
        QCOMPARE(SafeTextDocument::storedText(stored), text);
        const QString tip = SafeTextDocument::plainToolTip(SafeTextDocument::storedText(stored));
        // A tooltip reads rich text as a label does.
        QTextDocument shown;
        // The same choice that decides how the tip is displayed. If the img row came through
        // unescaped, setHtml() would make a picture of it and the words would differ; either form
        // passes as long as the reader sees the same characters.
        if (Qt::mightBeRichText(tip))
            shown.setHtml(tip);
        else
            shown.setPlainText(tip);
        QCOMPARE(shown.toPlainText(), toolTip);
    }
};

// Starts a QApplication, which the editors need as they are widgets.
QTEST_MAIN(tst_SafeTextDocument)
#include "tst_safetextdocument.moc"
