/*
 * Pins the exact output of the free text helpers: a hash, the conversion of text to HTML with
 * links, durations, date and time formats, and the blocking of signals in an object tree. Most
 * tests are tables: Qt Test calls the slot with the suffix _data first and then runs the test once
 * for each row, so both names have to change together. The expected strings are literal, so a
 * change of one blank or one leading zero in a helper shows up as a failed row. The locale test
 * changes the default locale of the process and puts it back.
 */
#include "database/textfunctions.h"

#include <QDateTime>
#include <QLocale>
#include <QTest>
#include <QTimer>

#include <limits>

class tst_TextFunctions : public QObject
{
    Q_OBJECT

private slots:
    void textHashIsBase36OfTheWidenedAccumulator_data();
    void textHashIsBase36OfTheWidenedAccumulator();
    void plainTextIsEscapedAndLinked_data();
    void plainTextIsEscapedAndLinked();
    void htmlOnlyGetsLinks_data();
    void htmlOnlyGetsLinks();
    void durationTextForms_data();
    void durationTextForms();
    void dateTimeFormatsByIndex_data();
    void dateTimeFormatsByIndex();
    void localeFormatsFollowDefaultLocale();
    void blockSignalsReachesTheWholeTree();
};

// The rows fit 2^32 plus the accumulator read as a signed 32-bit number, where a step is
// accumulator * 65599 + character. For "abc" that is 97, then 97 * 65599 + 98 = 6363201, then
// 807794786 after wrapping at 2^32; 2^32 + 807794786 = 5102762082, which is 2CE1WF6 in base 36. An
// accumulator of 2^31 counts as -2^31, which leaves 2^31.
void tst_TextFunctions::textHashIsBase36OfTheWidenedAccumulator_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hash");

    QTest::newRow("empty is 2^32") << QString() << QStringLiteral("1Z141Z4");
    QTest::newRow("abc") << QStringLiteral("abc") << QStringLiteral("2CE1WF6");
    // 32736 * 65599 + 34784 == 2^31: the top bit set gives six characters.
    QTest::newRow("accumulator 2^31") << (QString(QChar(32736)) + QChar(34784)) << QStringLiteral("ZIK0ZK");
}

void tst_TextFunctions::textHashIsBase36OfTheWidenedAccumulator()
{
    QFETCH(QString, text);
    QFETCH(QString, hash);
    QCOMPARE(textHash(text), hash);
}

// No text in these rows starts with "<", so they show the way of plain text: blanks are kept
// visible, markup is escaped and addresses become links. The texts of htmlOnlyGetsLinks_data start
// with "<" and go through the same function with another outcome.
void tst_TextFunctions::plainTextIsEscapedAndLinked_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("html");

    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("second blank of a run") << QStringLiteral("a  b") << QStringLiteral("a &nbsp;b");
    QTest::newRow("three blanks") << QStringLiteral("a   b") << QStringLiteral("a &nbsp;&nbsp;b");
    QTest::newRow("blank at the start stays") << QStringLiteral(" a") << QStringLiteral(" a");
    // A blank becomes &nbsp; when white space stands before it, and a line feed counts as such.
    // The very first blank of a text has nothing before it and stays.
    QTest::newRow("blank at a line start") << QStringLiteral("a\n b") << QStringLiteral("a<br />&nbsp;b");
    QTest::newRow("blank after a carriage return") << QStringLiteral("a\r b") << QStringLiteral("a\r&nbsp;b");
    // The pair makes one break, not two. The carriage return vanishes here, while the next row
    // keeps one that stands alone.
    QTest::newRow("carriage return and form feed") << QStringLiteral("a\r\fb") << QStringLiteral("a<br />b");
    QTest::newRow("lone carriage return stays") << QStringLiteral("a\rb") << QStringLiteral("a\rb");
    // The escape takes four hex digits, so the literal is the character U+2044 between 1 and 2,
    // not an escape of five digits.
    QTest::newRow("fraction slash") << QStringLiteral("1\u20442") << QStringLiteral("1/2");
    QTest::newRow("markup is escaped") << QStringLiteral("x <script>alert(1)</script> & y")
                                       << QStringLiteral("x &lt;script&gt;alert(1)&lt;/script&gt; &amp; y");
    QTest::newRow("mail at the start")
        << QStringLiteral("joe@example.com wrote")
        << QStringLiteral("<a href=\"mailto:joe@example.com\">joe@example.com</a> wrote");
    QTest::newRow("mail after a blank") << QStringLiteral(
        "to joe@example.com") << QStringLiteral("to <a href=\"mailto:joe@example.com\">joe@example.com</a>");
    QTest::newRow("mail inside a word is not linked")
        << QStringLiteral("x,joe@example.com") << QStringLiteral("x,joe@example.com");
    QTest::newRow("link at the start") << QStringLiteral(
        "http://a.example/x") << QStringLiteral("<a href=\"http://a.example/x\">http://a.example/x</a>");
    QTest::newRow("link after a blank")
        << QStringLiteral("see https://a.example/x now")
        << QStringLiteral("see <a href=\"https://a.example/x\">https://a.example/x</a> now");
    QTest::newRow("ftp and file links") << QStringLiteral("ftp://f.example file:///tmp/a")
                                        << QStringLiteral("<a href=\"ftp://f.example\">ftp://f.example</a> "
                                                          "<a href=\"file:///tmp/a\">file:///tmp/a</a>");
    QTest::newRow("link on a later line is not linked")
        << QStringLiteral("x\nhttp://a.example") << QStringLiteral("x<br />http://a.example");
    QTest::newRow("full stop goes into the link") << QStringLiteral(
        "go http://a.example.") << QStringLiteral("go <a href=\"http://a.example.\">http://a.example.</a>");
    // The quote ends the address, so it cannot close the href attribute early. It comes out
    // unescaped behind the link.
    QTest::newRow("link stops at a quote")
        << QStringLiteral("go http://a.example\"x")
        << QStringLiteral("go <a href=\"http://a.example\">http://a.example</a>\"x");
    QTest::newRow("link stops at an angle bracket")
        << QStringLiteral("go http://a.example>x")
        << QStringLiteral("go <a href=\"http://a.example\">http://a.example</a>&gt;x");
    // The escape has to appear in both the href and the visible text, and the address must not end
    // at the ampersand.
    QTest::newRow("ampersand in a link is escaped")
        << QStringLiteral("go http://a.example/?x=1&y=2")
        << QStringLiteral("go <a href=\"http://a.example/?x=1&amp;y=2\">http://a.example/?x=1&amp;y=2</a>");
}

void tst_TextFunctions::plainTextIsEscapedAndLinked()
{
    QFETCH(QString, text);
    QFETCH(QString, html);
    QCOMPARE(textToHtml(text), html);
}

void tst_TextFunctions::htmlOnlyGetsLinks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("html");

    QTest::newRow("link after a line break tag")
        << QStringLiteral("<p>x<br />http://a.example</p>")
        << QStringLiteral("<p>x<br /><a href=\"http://a.example\">http://a.example</a></p>");
    QTest::newRow("mail after a tag and a span")
        << QStringLiteral("<p><span style=\"x\">joe@example.com</span></p>")
        << QStringLiteral(
               "<p><span style=\"x\"><a href=\"mailto:joe@example.com\">joe@example.com</a></span></p>");
    // Linking the address again would put an anchor inside an anchor and break the href.
    QTest::newRow("existing anchor is left alone")
        << QStringLiteral("<a href=\"http://a.example\">http://a.example</a>")
        << QStringLiteral("<a href=\"http://a.example\">http://a.example</a>");
    // Here &amp; must not turn into &amp;amp;, nor the double blanks into &nbsp;, as they would in
    // plain text.
    QTest::newRow("blanks and markup are kept")
        << QStringLiteral("<b>a  &amp;  b</b>") << QStringLiteral("<b>a  &amp;  b</b>");
    // The leading "<" is enough to skip the plain text steps: the line feed stays and "<" is not
    // escaped, yet the address is still linked.
    QTest::newRow("not html: line breaks stay")
        << QStringLiteral("<3 me\nhttp://a.example")
        << QStringLiteral("<3 me\n<a href=\"http://a.example\">http://a.example</a>");
}

void tst_TextFunctions::htmlOnlyGetsLinks()
{
    QFETCH(QString, text);
    QFETCH(QString, html);
    QCOMPARE(textToHtml(text), html);
}

// Forms 0 to 2 give a number in minutes, hours or days with the asked decimals: 36 hours / 24 =
// 1.50 days. Forms 3 to 5 are clocks, whose rows show no effect of decimals. Form 3 lets the hours
// run past 24, form 4 splits off days (26.25 h = 1 d + 2 h 15 min), and form 5 adds seconds and
// pads nothing.
void tst_TextFunctions::durationTextForms_data()
{
    // Qt Test checks the type of each value against its column, so hours need a double literal
    // such as 5.0; a plain 5 would be refused as an int.
    QTest::addColumn<double>("hours");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");

    QTest::newRow("minutes") << 1.5 << 0 << 2 << QStringLiteral("90.00");
    QTest::newRow("hours") << 1.3 << 1 << 1 << QStringLiteral("1.3");
    QTest::newRow("days") << 36.0 << 2 << 2 << QStringLiteral("1.50");
    QTest::newRow("clock 1.5") << 1.5 << 3 << 2 << QStringLiteral("1:30");
    QTest::newRow("clock over a day") << 26.25 << 3 << 2 << QStringLiteral("26:15");
    QTest::newRow("clock drops seconds") << (1.0 + 5.0 / 3600) << 3 << 2 << QStringLiteral("1:00");
    QTest::newRow("days and clock") << 26.25 << 4 << 4 << QStringLiteral("1d 2:15");
    QTest::newRow("days and clock, whole days") << 48.5 << 4 << 0 << QStringLiteral("2d 0:30");
    QTest::newRow("days and clock with seconds") << 1.5 << 5 << 2 << QStringLiteral("0d 1:30:0");
    // 1 h 1 min 52.5 s: the half second is cut off.
    QTest::newRow("unpadded and truncated") << 1.03125 << 5 << 2 << QStringLiteral("0d 1:1:52");
    QTest::newRow("unknown form") << 5.0 << 7 << 2 << QString();
    QTest::newRow("negative form") << 5.0 << -1 << 2 << QString();
    // Durations no seconds count can hold are unknown, in every form.
    for (int format = 0; format <= 5; ++format) {
        // The form goes into the row name to keep the names distinct. 3e15 h * 3600 = 1.08e19 s,
        // more than the 9.22e18 that a signed 64-bit count can hold. Infinity and NaN have no
        // integer value, so they have to be caught before a conversion.
        const QByteArray form = QByteArray::number(format);
        QTest::newRow(("absurd hours, form " + form).constData()) << 3e15 << format << 2 << QString();
        QTest::newRow(("absurd negative hours, form " + form).constData())
            << -3e15 << format << 2 << QString();
        QTest::newRow(("infinite hours, form " + form).constData())
            << std::numeric_limits<double>::infinity() << format << 2 << QString();
        QTest::newRow(("no number, form " + form).constData())
            << std::numeric_limits<double>::quiet_NaN() << format << 2 << QString();
    }
    // 1e9 h are 3.6e12 s: too many for 32 bits, but well within 64, so the limit must not be drawn
    // too low.
    QTest::newRow("longest known") << 1e9 << 3 << 2 << QStringLiteral("1000000000:00");
}

void tst_TextFunctions::durationTextForms()
{
    QFETCH(double, hours);
    QFETCH(int, format);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QCOMPARE(durationText(hours, format, decimals), text);
}

// Index 0 depends on the locale and is left to localeFormatsFollowDefaultLocale. For 1 and 2 the
// last column holds just the date part, because the time after it follows the locale too.
void tst_TextFunctions::dateTimeFormatsByIndex_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("formatted");

    QTest::newRow("day first") << 1 << QStringLiteral("d.M.yyyy") << QStringLiteral("5.3.2024");
    QTest::newRow("month first") << 2 << QStringLiteral("M/d/yyyy") << QStringLiteral("3/5/2024");
    QTest::newRow("iso") << 3 << QStringLiteral("yyyy-MM-dd") << QStringLiteral("2024-03-05T07:08:09");
    QTest::newRow("iso with blank") << 4 << QStringLiteral("yyyy-MM-dd")
                                    << QStringLiteral("2024-03-05 07:08:09");
    // Without a date format the time format still yields its separator, hence the single blank.
    // QCOMPARE takes a null and an empty string as equal.
    QTest::newRow("unknown") << 5 << QString() << QStringLiteral(" ");
    QTest::newRow("negative") << -1 << QString() << QStringLiteral(" ");
}

void tst_TextFunctions::dateTimeFormatsByIndex()
{
    QFETCH(int, index);
    QFETCH(QString, date);
    QFETCH(QString, formatted);

    QCOMPARE(dateFormat(index), date);
    // Day, month, hour, minute and second all differ and have one digit, so swapped fields or a
    // missing zero show in the text.
    const QDateTime when(QDate(2024, 3, 5), QTime(7, 8, 9));
    // The two formats are joined with nothing between them: the separator, a T or a blank, belongs
    // to timeFormat.
    const QString text = when.toString(dateFormat(index) + timeFormat(index));
    // The locale's short time form is not fixed; the date part and the
    // separator are.
    if (index == 1 || index == 2)
        QVERIFY2(text.startsWith(formatted + QLatin1Char(' ')), qPrintable(text));
    else
        QCOMPARE(text, formatted);
}

void tst_TextFunctions::localeFormatsFollowDefaultLocale()
{
    const QLocale saved;
    for (const QLocale &locale :
        { QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::English, QLocale::UnitedStates) }) {
        QLocale::setDefault(locale);
        QCOMPARE(dateFormat(0), locale.dateFormat(QLocale::ShortFormat));
        // The time follows the locale for all three indexes, whereas the date does so for index 0
        // but is fixed for 1 and 2.
        for (int index : { 0, 1, 2 })
            QCOMPARE(timeFormat(index), QLatin1Char(' ') + locale.timeFormat(QLocale::ShortFormat));
    }
    QLocale::setDefault(saved);
}

// The tree is outside > (root > (child > grandChild, sibling), unrelated). Blocking from root has
// to go down through all levels, but neither up to the parent nor across to its other child.
// outside is on the stack and owns the rest, so nothing needs a delete.
void tst_TextFunctions::blockSignalsReachesTheWholeTree()
{
    QObject outside;
    auto *root = new QObject(&outside);
    auto *child = new QObject(root);
    auto *grandChild = new QTimer(child);
    auto *sibling = new QObject(root);
    auto *unrelated = new QObject(&outside);

    blockSignalsRecursive(root);
    QVERIFY(root->signalsBlocked());
    QVERIFY(child->signalsBlocked());
    QVERIFY(grandChild->signalsBlocked());
    QVERIFY(sibling->signalsBlocked());
    QVERIFY(!outside.signalsBlocked());
    QVERIFY(!unrelated->signalsBlocked());

    blockSignalsRecursive(nullptr); // nothing to do, no crash
}

QTEST_GUILESS_MAIN(tst_TextFunctions)
#include "tst_textfunctions.moc"
