/*
 * Checks how toHtml turns bare mail and web addresses in the text into links. Each test loads text
 * with setText, takes the HTML from toHtml and reads it with two regular expression helpers, one
 * listing link targets and one looking for anchors inside anchors. The links exist only in the
 * returned HTML: the document in the editor stays without them, links made by the user are left
 * alone, and saving and loading repeatedly must give the same result.
 */
#include "testsupport.h"
#include "widgets/mrichtextedit.h"
#include "widgets/mtextedit.h"

#include <QRegularExpression>
#include <QTest>

namespace {

// The href of every anchor in html, in order.
QStringList hrefs(const QString &html)
{
    QStringList found;
    // Matches only anchors with href as their first attribute. The target is captured as it stands
    // in the HTML, so an ampersand comes back as &amp;.
    QRegularExpressionMatchIterator it
        = QRegularExpression(QStringLiteral("<a href=\"([^\"]*)\"")).globalMatch(html);
    while (it.hasNext())
        found << it.next().captured(1);
    return found;
}

// Whether an anchor opens inside another one.
bool nestsAnchors(const QString &html)
{
    int depth = 0;
    // The captured group is empty for an opening tag and a slash for a closing one. The space or
    // bracket after the letter keeps out other tags that start with a, such as abbr.
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("<(/?)a[ >]")).globalMatch(html);
    while (it.hasNext()) {
        if (it.next().captured(1).isEmpty()) {
            // Two anchors in a row go 1, 0, 1 and pass; an anchor opened before the last one was
            // closed reaches 2.
            if (++depth > 1)
                return true;
        } else {
            --depth;
        }
    }
    return false;
}

} // namespace

class tst_MRichTextEditLinks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }

    void bareAddressesBecomeLinks_data();
    void bareAddressesBecomeLinks();
    void savingAgainNeverNestsLinks();
    void linkMadeByTheUserIsKept();
    void editorDocumentIsNotChanged();
};

// Each row gives a text and the exact targets expected in the HTML. An empty list means that no
// link at all may be made, not even from a part of the text.
void tst_MRichTextEditLinks::bareAddressesBecomeLinks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("links");

    QTest::newRow("address inside a sentence")
        << "write to jan@example.com today" << QStringList { "mailto:jan@example.com" };
    QTest::newRow("address with a host of three labels")
        << "write to jan@mail.example.com today" << QStringList { "mailto:jan@mail.example.com" };
    QTest::newRow("address with a hyphen in the host")
        << "jan@mail-server.example.com" << QStringList { "mailto:jan@mail-server.example.com" };
    QTest::newRow("address at the start of a paragraph")
        << "jan@example.com wrote" << QStringList { "mailto:jan@example.com" };
    // The final dot ends the sentence and must not become part of the address.
    QTest::newRow("sentence dot stays outside")
        << "ask jan@example.com." << QStringList { "mailto:jan@example.com" };
    QTest::newRow("address after punctuation") << "(jan@example.com)" << QStringList();
    // The part after the hyphen would be a valid address by itself, but linking it would give a
    // wrong recipient. The same goes for the dot in the next row.
    QTest::newRow("hyphen in the local part") << "x-jan@example.com" << QStringList();
    QTest::newRow("dot in the local part") << "jan.novak@example.com" << QStringList();
    QTest::newRow("url at the start")
        << "http://example.org/a here" << QStringList { "http://example.org/a" };
    // The target is compared as written in HTML, where & is escaped; the link must still reach to
    // the end of the query.
    QTest::newRow("url keeps its query")
        << "see https://example.org/?a=1&b=2 now" << QStringList { "https://example.org/?a=1&amp;b=2" };
    QTest::newRow("url after a letter") << "xhttp://example.org" << QStringList();
    // The text does not begin with a tag, so it is loaded as plain text and the angle brackets are
    // ordinary characters.
    QTest::newRow("url ends before an angle bracket")
        << "see http://example.org/a<b>" << QStringList { "http://example.org/a" };
    QTest::newRow("url ends before a quote")
        << "see http://example.org/a\"b" << QStringList { "http://example.org/a" };
    QTest::newRow("url ends before an apostrophe")
        << "see http://example.org/a'b" << QStringList { "http://example.org/a" };
    QTest::newRow("ftp and file") << "ftp://host/f and file:///tmp/x"
                                  << QStringList { "ftp://host/f", "file:///tmp/x" };
    // The colon before the address keeps it from being linked, and mailto is not among the schemes
    // that are.
    QTest::newRow("other scheme") << "see mailto:jan@example.com" << QStringList();
    QTest::newRow("address in bold text")
        << "<p>mail <b>jan@example.com</b> now</p>" << QStringList { "mailto:jan@example.com" };
    QTest::newRow("url in a second paragraph")
        << "<p>first</p><p>http://example.org/second</p>" << QStringList { "http://example.org/second" };
}

void tst_MRichTextEditLinks::bareAddressesBecomeLinks()
{
    QFETCH(QString, text);
    QFETCH(QStringList, links);

    MRichTextEdit editor;
    editor.setText(text);
    const QString html = editor.toHtml();
    // Compares number, order and targets at once, so a surplus link fails as well.
    QCOMPARE(hrefs(html), links);
    for (const QString &link : links) {
        // "mailto:" has 7 characters and is only in the target; the visible text is the address
        // without it.
        const QString shown = link.startsWith(QLatin1String("mailto:")) ? link.mid(7) : link;
        // The anchor has to enclose exactly the address, with no other tag or text in between.
        QVERIFY2(html.contains(QStringLiteral("\">%1</a>").arg(shown)), qPrintable(html));
    }
}

void tst_MRichTextEditLinks::savingAgainNeverNestsLinks()
{
    MRichTextEdit editor;
    editor.setText(QStringLiteral("mail jan@mail.example.com or see http://example.org/page"));
    QString html;
    // The first round makes links out of plain text. The following three save text that already
    // has anchors, where the addresses are still visible and could be wrapped once more.
    for (int i = 0; i < 4; ++i) {
        html = editor.toHtml();
        editor.setText(html);
    }
    QVERIFY2(!nestsAnchors(html), qPrintable(html));
    QCOMPARE(hrefs(html),
        QStringList(
            { QStringLiteral("mailto:jan@mail.example.com"), QStringLiteral("http://example.org/page") }));
    QCOMPARE(editor.findChild<MTextEdit *>()->toPlainText(),
        QStringLiteral("mail jan@mail.example.com or see http://example.org/page"));
}

// The visible text of both links is an address that differs from the target. If it were linked
// again, a third target or a nested anchor would turn up.
void tst_MRichTextEditLinks::linkMadeByTheUserIsKept()
{
    MRichTextEdit editor;
    editor.setText(QStringLiteral("<p>see <a href=\"http://target.example/\">http://shown.example/</a> and "
                                  "<a href=\"mailto:boss@example.com\"><b>jan@example.com</b></a></p>"));
    const QString html = editor.toHtml();
    QVERIFY2(!nestsAnchors(html), qPrintable(html));
    QCOMPARE(hrefs(html),
        QStringList({ QStringLiteral("http://target.example/"), QStringLiteral("mailto:boss@example.com") }));
}

void tst_MRichTextEditLinks::editorDocumentIsNotChanged()
{
    MRichTextEdit editor;
    editor.setText(QStringLiteral("jan@example.com"));
    auto *edit = editor.findChild<MTextEdit *>();
    // Taken from the inner text area, whose toHtml does not add links, so it shows the document as
    // it is.
    const QString before = edit->toHtml();
    QVERIFY(editor.toHtml().contains(QStringLiteral("<a href")));
    QCOMPARE(edit->toHtml(), before);
    QVERIFY(!before.contains(QStringLiteral("<a href")));
}

QTEST_MAIN(tst_MRichTextEditLinks)
#include "tst_mrichtextedit_links.moc"
