/*
 * Checks Json::serialize() and Json::parse() against each other and, where the two could share a
 * mistake, against fixed texts or Qt's QJsonDocument. Values must survive the round trip, integers
 * must keep their digits, and nesting beyond 1023 levels must be refused in both directions. For
 * objects with a repeated name the last member wins, but the whole text still has to be valid
 * JSON. Both functions report through an ok flag, which the tests usually start at the wrong value
 * so that one left unset is noticed.
 */
#include "database/json.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QTest>

#include <limits>

namespace {

QVariant nestedLists(int depth)
{
    // Wraps the number 1 in depth lists: 2 gives [[1]], 0 the bare number.
    QVariant value = 1;
    for (int i = 0; i < depth; ++i)
        value = QVariantList { value };
    return value;
}

QVariant nestedMaps(int depth)
{
    // One object per level, so depth 2 gives {"a":{"a":"x"}}.
    QVariant value = QStringLiteral("x");
    for (int i = 0; i < depth; ++i)
        value = QVariantMap { { QStringLiteral("a"), value } };
    return value;
}

} // namespace

// The one JSON helper: what it writes reads back, and what it cannot read
// back it does not write.
class tst_Json : public QObject
{
    Q_OBJECT

private slots:
    void valuesReadBack_data();
    void valuesReadBack();
    void datesAsDocumentsKeepThem_data();
    void datesAsDocumentsKeepThem();
    void integersKeepEveryDigit_data();
    void integersKeepEveryDigit();
    void nestingWithinWhatTheParserTakes_data();
    void nestingWithinWhatTheParserTakes();
    void textNestedTooDeepDoesNotParse();
    void repeatedNamesKeepTheLast_data();
    void repeatedNamesKeepTheLast();
};

void tst_Json::valuesReadBack_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("null") << QVariant();
    QTest::newRow("text with quotes and non-ASCII") << QVariant(QStringLiteral("a \"b\" \u017e \u20ac\n"));
    QTest::newRow("integer") << QVariant(42);
    // 2^50 is past 32 bits but below 2^53, so even a double holds it exactly;
    // integersKeepEveryDigit() covers the larger ones.
    QTest::newRow("large integer") << QVariant(qlonglong(1) << 50);
    QTest::newRow("negative") << QVariant(-7);
    QTest::newRow("fraction") << QVariant(2.5);
    QTest::newRow("boolean") << QVariant(true);
    QTest::newRow("document") << QVariant(QVariantMap { { QStringLiteral("_id"), QStringLiteral("a") },
        { QStringLiteral("zone"), QVariantList { QStringLiteral("z") } },
        { QStringLiteral("empty"), QVariantMap() } });
}

void tst_Json::valuesReadBack()
{
    QFETCH(QVariant, value);
    bool ok = false;
    const QByteArray text = Json::serialize(value, &ok);
    QVERIFY(ok);
    // A failed parse gives an empty QVariant, which a parsed null compares equal to, so only the
    // flag tells them apart.
    bool parsed = false;
    QCOMPARE(Json::parse(text, &parsed), value);
    QVERIFY(parsed);
}

void tst_Json::datesAsDocumentsKeepThem_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("text");
    // Milliseconds are dropped and no zone is added; an invalid date-time becomes an empty text,
    // not null.
    QTest::newRow("date-time") << QVariant(QDateTime(QDate(2014, 5, 29), QTime(7, 11, 20, 345)))
                               << QByteArray("\"2014-05-29T07:11:20\"");
    QTest::newRow("invalid date-time") << QVariant(QDateTime()) << QByteArray("\"\"");
    QTest::newRow("date") << QVariant(QDate(2014, 5, 29)) << QByteArray("\"2014-05-29\"");
    QTest::newRow("time") << QVariant(QTime(7, 11, 20, 5)) << QByteArray("\"07:11:20\"");
}

void tst_Json::datesAsDocumentsKeepThem()
{
    QFETCH(QVariant, value);
    QFETCH(QByteArray, text);
    QCOMPARE(Json::serialize(value), text);
}

void tst_Json::integersKeepEveryDigit_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("text");
    const quint64 top = std::numeric_limits<quint64>::max();
    // A double would round this to 2^64, and a signed 64-bit integer cannot hold it.
    QTest::newRow("2^64-1") << QVariant(top) << QByteArray("18446744073709551615");
    QTest::newRow("unsigned past the signed range")
        << QVariant(top - 1000) << QByteArray("18446744073709550615");
    QTest::newRow("32-bit unsigned") << QVariant(quint32(4000000000u)) << QByteArray("4000000000");
    QTest::newRow("largest signed") << QVariant(std::numeric_limits<qint64>::max())
                                    << QByteArray("9223372036854775807");
    QTest::newRow("smallest signed") << QVariant(std::numeric_limits<qint64>::min())
                                     << QByteArray("-9223372036854775808");
    // The first positive integer a double cannot hold: it would come out as 9007199254740992, the
    // row below.
    QTest::newRow("2^53+1") << QVariant(qlonglong(9007199254740993LL)) << QByteArray("9007199254740993");
    QTest::newRow("2^53") << QVariant(qlonglong(9007199254740992LL)) << QByteArray("9007199254740992");
    // Several in one document, in an unordered map and beside texts that
    // look like numbers.
    QVariantHash hash;
    // Put in as b, a, c but expected as a, b, c, so the names must be written in sorted order
    // whatever order the hash gives.
    hash.insert(QStringLiteral("b"), QVariant(top));
    hash.insert(QStringLiteral("a"), QVariant(top - 1));
    // This one is text and must keep its quotes.
    hash.insert(QStringLiteral("c"), QStringLiteral("18446744073709551615"));
    QTest::newRow("inside a document")
        << QVariant(QVariantMap {
               { QStringLiteral("list"), QVariantList { QVariant(top - 2), 1, QVariant(hash) } },
               { QStringLiteral("n"), QVariant(std::numeric_limits<qint64>::min()) } })
        << QByteArray(
               "{\"list\":[18446744073709551613,1,{\"a\":18446744073709551614,\"b\":18446744073709551615,"
               "\"c\":\"18446744073709551615\"}],\"n\":-9223372036854775808}");
}

void tst_Json::integersKeepEveryDigit()
{
    QFETCH(QVariant, value);
    QFETCH(QByteArray, text);
    bool ok = false;
    QCOMPARE(Json::serialize(value, &ok), text);
    QVERIFY(ok);
    // What the server and any other reader get is valid JSON.
    QJsonParseError error;
    // QJsonDocument takes only an array or an object at the top, so a bare number is wrapped in a
    // list.
    QJsonDocument::fromJson("[" + text + "]", &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
}

void tst_Json::nestingWithinWhatTheParserTakes_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("written");
    QTest::newRow("1023 lists") << nestedLists(1023) << true;
    QTest::newRow("1024 lists") << nestedLists(1024) << false;
    QTest::newRow("1023 objects") << nestedMaps(1023) << true;
    QTest::newRow("1024 objects") << nestedMaps(1024) << false;
    QTest::newRow("5000 lists") << nestedLists(5000) << false;
}

void tst_Json::nestingWithinWhatTheParserTakes()
{
    QFETCH(QVariant, value);
    QFETCH(bool, written);
    // Starts as the opposite of what is expected, so serialize() has to set it in both cases.
    bool ok = !written;
    const QByteArray text = Json::serialize(value, &ok);
    QCOMPARE(ok, written);
    // A refused value leaves no partial text behind.
    QCOMPARE(text.isEmpty(), !written);
    if (written) {
        bool parsed = false;
        QCOMPARE(Json::parse(text, &parsed), value);
        QVERIFY(parsed);
    }
}

void tst_Json::textNestedTooDeepDoesNotParse()
{
    // The brackets match, so depth is the only thing wrong; one level less, below, parses.
    const QByteArray deep = QByteArray(1024, '[') + QByteArray(1024, ']');
    bool ok = true;
    QCOMPARE(Json::parse(deep, &ok), QVariant());
    QVERIFY(!ok);
    const QByteArray fits = QByteArray(1023, '[') + QByteArray(1023, ']');
    Json::parse(fits, &ok);
    QVERIFY(ok);
}

// An object that names a member twice reads as its last; nothing of the
// earlier ones is kept (nor leaked: the sanitizer build's leak check sees
// it).
void tst_Json::repeatedNamesKeepTheLast_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("read"); // null: the text is no JSON

    // The first text gets m0 to m39, each a list with its number, and the second the same without
    // m3. Both then end in an m3 that is an object, which is a repeat only in the first.
    QByteArray many = "{";
    QByteArray manyRead = "{";
    for (int i = 0; i < 40; ++i) {
        many += "\"m" + QByteArray::number(i) + "\":[" + QByteArray::number(i) + "],";
        if (i != 3)
            manyRead += "\"m" + QByteArray::number(i) + "\":[" + QByteArray::number(i) + "],";
    }
    many += "\"m3\":{\"x\":1}}";
    manyRead += "\"m3\":{\"x\":1}}";

    QTest::newRow("an object, then a number")
        << QByteArray(R"({"a":{"x":[1,2]},"a":2})") << QByteArray(R"({"a":2})");
    QTest::newRow("three times") << QByteArray(R"({"a":[1],"b":1,"a":{"y":1},"a":3})")
                                 << QByteArray(R"({"a":3,"b":1})");
    QTest::newRow("last one first in its row")
        << QByteArray(R"( { "a" : [1] , "a" : [2] } )") << QByteArray(R"({"a":[2]})");
    QTest::newRow("escaped name") << QByteArray(R"({"a":{"x":1},"\u0061":[2]})")
                                  << QByteArray(R"({"a":[2]})");
    // The same character once as four UTF-8 bytes and once as an escaped surrogate pair.
    QTest::newRow("surrogate pair") << QByteArray("{\"\xF0\x9F\x98\x80\":{\"x\":1},\"\\ud83d\\ude00\":1}")
                                    << QByteArray("{\"\xF0\x9F\x98\x80\":1}");
    QTest::newRow("repeats inside a repeated member")
        << QByteArray(R"({"a":{"b":[1],"b":[2]},"a":1})") << QByteArray(R"({"a":1})");
    QTest::newRow("in the rows of a reply")
        << QByteArray(R"({"rows":[{"id":"x","value":{"v":1},"value":{"v":2}},{"id":"y","value":[]}]})")
        << QByteArray(R"({"rows":[{"id":"x","value":{"v":2}},{"id":"y","value":[]}]})");
    QTest::newRow("among many members") << many << manyRead;
    // The first text holds an escaped quote, which does not end it; the second ends in an escaped
    // backslash, so the quote after that does close it. Taking either wrongly would misplace the
    // end of the member.
    QTest::newRow("brackets and quotes in texts")
        << QByteArray(R"({"a":"}{\",","a":{"b":"]\\"}})") << QByteArray(R"({"a":{"b":"]\\"}})");
    // Sharing a name across levels or neighbouring objects is no repeat, so everything stays.
    QTest::newRow("one name in several objects")
        << QByteArray(R"([{"a":{"a":1}},{"a":[2]}])") << QByteArray(R"([{"a":{"a":1}},{"a":[2]}])");
    QTest::newRow("names of another case")
        << QByteArray(R"({"a":[1],"A":[2]})") << QByteArray(R"({"a":[1],"A":[2]})");
    QTest::newRow("no JSON after a repeat") << QByteArray(R"({"a":{"x":1},"a":})") << QByteArray();
    QTest::newRow("unclosed after a repeat") << QByteArray(R"({"a":{"x":1},"a":[)") << QByteArray();
    // What is cut was written too: no JSON there is no JSON at all.
    QTest::newRow("no JSON in an earlier repeat") << QByteArray(R"({"a":xyz,"a":1})") << QByteArray();
    QTest::newRow("two commas after an earlier repeat") << QByteArray(R"({"a":1,,"a":2})") << QByteArray();
    QTest::newRow("a broken object in an earlier repeat")
        << QByteArray(R"({"a":{"x":},"a":1})") << QByteArray();
    // The object itself is one level, so 1023 lists inside it make 1024, one too many.
    QTest::newRow("too deep in an earlier repeat")
        << "{\"a\":" + QByteArray(1023, '[') + QByteArray(1023, ']') + ",\"a\":1}" << QByteArray();
    // Names differ in what follows a zero character: escaped it is JSON and
    // both members stay; raw it is none (Qt's reader would compare the names
    // only up to it).
    QTest::newRow("escaped zeros in names")
        << QByteArray(R"({"a\u0000x":1,"a\u0000y":2})") << QByteArray(R"({"a\u0000x":1,"a\u0000y":2})");
    // The size is passed because QByteArray would otherwise stop at the first zero byte.
    const auto raw = [](const char *text, int size) { return QByteArray(text, size); };
    QTest::newRow("raw zeros in names") << raw("{\"a\0x\":1,\"a\0y\":2}", 17) << QByteArray();
    QTest::newRow("a raw zero in a text") << raw("[\"v\0w\"]", 7) << QByteArray();
}

void tst_Json::repeatedNamesKeepTheLast()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, read);
    bool ok = false;
    const QVariant value = Json::parse(text, &ok);
    // A null array, not merely an empty one, marks a text that must be refused.
    QCOMPARE(ok, !read.isNull());
    if (read.isNull())
        return;
    const QVariant expected = QJsonDocument::fromJson(read).toVariant();
    // Guards the row itself: a mistyped expected text would read as null.
    QVERIFY(!expected.isNull());
    // Comparing written texts makes spacing and the way names were escaped irrelevant.
    QCOMPARE(Json::serialize(value), Json::serialize(expected));
}

QTEST_GUILESS_MAIN(tst_Json)
#include "tst_json.moc"
