/*
 * Checks the vCard importer at two levels: single properties are parsed and decoded directly, and
 * whole files are run through the import dialog into a test database. The second kind reads the
 * persons, links and attachments back and compares them with the cards, then looks at the one
 * message the import ends with. Data that has no field in a person must turn up in the description
 * and in that message, and a photo that cannot be used must be reported. Helpers build the
 * pictures and fold base64 text, so that the expected bytes are known exactly.
 */
#include "database/globals.h"
#include "database/message.h"
#include "hostilecontent.h"
#include "import/import_data.h"
#include "import/import_data_vcf.h"
#include "importfixture.h"
#include "testsupport.h"

#include <QBuffer>
#include <QImage>
#include <QLocale>
#include <QRandomGenerator>
#include <QTest>

using TestSupport::MessageLog;

namespace {

// A picture of side x side pixels of noise (which JPEG cannot squeeze) in
// the format.
QByteArray picture(const char *format, int side = 4)
{
    // The generator is seeded with the side, so a given size gives the same picture in every run.
    // The upper eight bits of each pixel are set, which leaves the noise to the three colours.
    QImage image(side, side, QImage::Format_RGB32);
    QRandomGenerator noise(side);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, noise.generate() | 0xff000000u);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 100);
    return bytes;
}

// A base64 value as phones fold it: the first piece after the colon, every
// further one on a line of its own that begins with a blank, and an empty
// line after the value.
QByteArray foldedBase64(const QByteArray &bytes, const QByteArray &lineEnd)
{
    // 72 characters of base64 stand for 54 bytes. With 100 bytes the text has 136 characters: 72
    // on the first line and 64 on the second, after its blank.
    const QByteArray text = bytes.toBase64();
    QByteArray out = text.left(72);
    for (int at = 72; at < text.size(); at += 72)
        out += lineEnd + ' ' + text.mid(at, 72);
    // Only one line end is added here; the empty line comes about when the caller puts another one
    // before the next property.
    return out + lineEnd;
}

// An entry of a list field such as "phone": the value under the given key and the type words as
// its note. The note is there even when it is empty.
QVariantMap row(const QString &key, const QString &value, const QString &note)
{
    return { { key, value }, { QStringLiteral("note"), note } };
}

// The hash has no order, so persons are found by a field and not by position. Without a match the
// map is empty, and a comparison with an expected value then fails in the caller.
QVariantMap personBy(const QHash<QString, QVariantMap> &persons, const QString &key, const QString &value)
{
    for (const QVariantMap &p : persons) {
        if (p.value(key).toString() == value)
            return p;
    }
    return QVariantMap();
}

} // namespace

// Reading vCard files into persons under a project.
class tst_VcardImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        // Without the fixed locale the expected "3 February" would depend on the settings of the
        // machine.
        QLocale::setDefault(QLocale::c()); // month names in descriptions
    }
    void init()
    {
        TestSupport::resetState();
        db.create(QStringLiteral("vcf"));
    }
    void cleanup() { db.drop(); }

    void contentLines_data();
    void contentLines();
    void threeVersions();
    void nothingOfACardIsLostSilently_data();
    void nothingOfACardIsLostSilently();
    void brokenCardsAreListed();

private:
    ImportDb db;
};

// Each row is the text of a single property. The note column holds the type words in upper case,
// joined with blanks; parameters that are no type, such as a label, an encoding or a charset, must
// not show up there.
void tst_VcardImport::contentLines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("value");

    QTest::newRow("2.1 type words") << QByteArray("TEL;HOME;VOICE:+420 1") << QByteArray("TEL")
                                    << QStringLiteral("HOME VOICE") << QStringLiteral("+420 1");
    QTest::newRow("3.0 type list") << QByteArray("TEL;TYPE=home,voice:+420 1") << QByteArray("TEL")
                                   << QStringLiteral("HOME VOICE") << QStringLiteral("+420 1");
    // The group "item1." before the dot is no part of the name, and the parameter name "type" is
    // recognised in lower case as well.
    QTest::newRow("group prefix") << QByteArray("item1.EMAIL;type=INTERNET:a@b.test") << QByteArray("EMAIL")
                                  << QStringLiteral("INTERNET") << QStringLiteral("a@b.test");
    QTest::newRow("url keeps its scheme") << QByteArray("URL:http://x.test/a:b") << QByteArray("URL")
                                          << QString() << QStringLiteral("http://x.test/a:b");
    // The value begins at the first colon outside the quotes; splitting at the very first one
    // would give the value b":value.
    QTest::newRow("colon in a quoted parameter")
        << QByteArray("X-A;LABEL=\"a:b\":value") << QByteArray("X-A") << QString() << QStringLiteral("value");
    // The line end and the one blank or tab after it are removed with nothing put in their place,
    // hence "onetwothree".
    QTest::newRow("folded with a blank and a tab")
        << QByteArray("NOTE:one\r\n two\r\n\tthree") << QByteArray("NOTE") << QString()
        << QStringLiteral("onetwothree");
    // The break falls inside a character: "ř" is C5 99 in UTF-8, with C5 before the soft break and
    // 99 after it. The lines must therefore be joined before the bytes are decoded.
    QTest::newRow("quoted-printable soft break")
        << QByteArray("NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Dvo=C5=\r\n=99=C3=A1k")
        << QByteArray("NOTE") << QString() << QString::fromUtf8("Dvořák");
    // In ISO-8859-2 the byte E8 is "č" and FD is "ý". The test hands in UTF-8 as the codec, so
    // this row shows that the charset named in the property wins over it.
    QTest::newRow("charset of a 2.1 value") << QByteArray("N;CHARSET=ISO-8859-2;QUOTED-PRINTABLE:=E8ern=FD")
                                            << QByteArray("N") << QString() << QString::fromUtf8("černý");
    QTest::newRow("charset dropped from the note")
        << QByteArray("TEL;CHARSET=UTF-8;CELL:1") << QByteArray("TEL") << QStringLiteral("CELL")
        << QStringLiteral("1");
    // CRLF ends that went through a text-mode write once more.
    QTest::newRow("folded with CR CR LF ends")
        << QByteArray("NOTE:one\r\r\n two\r\r\n three\r\r\n") << QByteArray("NOTE") << QString()
        << QStringLiteral("onetwothree");
    // "=3D" is an escaped equals sign and the "=" at the end of the line a soft break, which
    // leaves "a=b". The line end that closes the text must not count as a second property.
    QTest::newRow("quoted-printable soft break with CR CR LF")
        << QByteArray("NOTE;ENCODING=QUOTED-PRINTABLE:a=3D=\r\r\nb\r\r\n") << QByteArray("NOTE") << QString()
        << QStringLiteral("a=b");
}

void tst_VcardImport::contentLines()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, name);
    QFETCH(QString, note);
    QFETCH(QString, value);

    // Exactly one property has to come out, however many physical lines the row has; this is what
    // tells a joined line from a split one.
    const QList<IMPORT_DATA_vcf::Property> lines = IMPORT_DATA_vcf::contentLines(text);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().name, name);
    QCOMPARE(lines.first().typeWords().join(QLatin1Char(' ')), note);
    QCOMPARE(IMPORT_DATA_vcf::decodedValue(lines.first(), QTextCodec::codecForName("UTF-8")), value);
}

void tst_VcardImport::threeVersions()
{
    const QByteArray pngBytes = picture("PNG");
    const QByteArray jpegBytes = picture("JPEG");
    // One file with a card of each version, so the rules must be chosen anew for each card. The
    // cards also differ in how they carry things: quoted-printable names and a fold by tab in the
    // first, an escaped comma in the second, a lower-case "begin" and a photo as a data URI in the
    // third.
    const QByteArray file = "BEGIN:VCARD\r\n"
                            "VERSION:2.1\r\n"
                            "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Dvo=C5=99=C3=A1k;Anton=C3=ADn\r\n"
                            "TEL;HOME;VOICE:+420 111\r\n"
                            "NOTE:First part\r\n"
                            "\tand more\r\n"
                            "item1.TEL:+420 222\r\n"
                            "END:VCARD\r\n"
                            "BEGIN:VCARD\r\n"
                            "VERSION:3.0\r\n"
                            "N:Smith\\, Jr;John;;;\r\n"
                            "FN:John Smith\r\n"
                            "URL:http://x.test/a:b\r\n"
                            "ORG:Acme;Sales\r\n"
                            "PHOTO;ENCODING=b;TYPE=PNG:"
        + pngBytes.toBase64()
        + "\r\n"
          "END:VCARD\r\n"
          "begin:vcard\r\n"
          "VERSION:4.0\r\n"
          "N:Four;Ann;;;\r\n"
          "ADR;TYPE=home:;;Main 1;Town;;12345;Land\r\n"
          "PHOTO:data:image/jpeg;base64,"
        + jpegBytes.toBase64()
        + "\r\n"
          "END:VCARD\r\n";
    IMPORT_DATA dialog(nullptr);
    dialog.setProject("P");
    MessageLog messages;
    const QList<QPair<int, int>> progress
        = runImport(dialog, db.writeFile(QStringLiteral("cards.vcf"), file));

    // One step for each card as a pair of cards done and cards in all; the total of 3 is known
    // from the first step on.
    QCOMPARE(progress, (QList<QPair<int, int>> { { 1, 3 }, { 2, 3 }, { 3, 3 } }));
    // A clean import tells its count alone.
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.messages().first().text(), QStringLiteral("3 person(s) imported."));
    const QHash<QString, QVariantMap> persons = db.persons();
    QCOMPARE(persons.size(), 3);

    // Looked up by the decoded surname, so a wrong charset or encoding already shows here, as no
    // person would be found.
    const QVariantMap dvorak = personBy(persons, QStringLiteral("surname"), QString::fromUtf8("Dvořák"));
    QCOMPARE(dvorak.value(QStringLiteral("firstname")).toString(), QString::fromUtf8("Antonín"));
    // The numbers keep their order in the card. The second came from "item1.TEL", which has no
    // type, so its note is empty.
    QCOMPARE(dvorak.value(QStringLiteral("phone")).toList(),
        (QVariantList {
            row(QStringLiteral("phone"), QStringLiteral("+420 111"), QStringLiteral("HOME VOICE")),
            row(QStringLiteral("phone"), QStringLiteral("+420 222"), QString()) }));
    // The tab belongs to the fold and goes with it, which is why "part" and "and" run together.
    // Each section is a heading, its text and an empty line.
    QCOMPARE(dvorak.value(QStringLiteral("description")).toString(),
        QStringLiteral("Note\nFirst partand more\n\n"));
    QStringList zones;
    for (const QVariant &zone : dvorak.value(QStringLiteral("zone")).toList())
        zones.append(zone.toString());
    zones.sort(); // the user's zones come in no order
    QCOMPARE(zones, (QStringList { QStringLiteral("za"), QStringLiteral("zb") }));

    // The escaped comma is part of the surname and comes out without its backslash.
    const QVariantMap smith = personBy(persons, QStringLiteral("surname"), QStringLiteral("Smith, Jr"));
    QCOMPARE(smith.value(QStringLiteral("firstname")).toString(), QStringLiteral("John"));
    QCOMPARE(smith.value(QStringLiteral("displayname")).toString(), QStringLiteral("John Smith"));
    QCOMPARE(smith.value(QStringLiteral("www")).toString(), QStringLiteral("http://x.test/a:b"));
    QCOMPARE(
        smith.value(QStringLiteral("description")).toString(), QStringLiteral("Company\nAcme\nSales\n\n"));
    // The attachment is named "photo." and the format of the picture, and its bytes must be those
    // of the card, not a picture encoded again.
    QCOMPARE(smith.value(QStringLiteral("photo")).toString(), QStringLiteral("photo.PNG"));
    QCOMPARE(db.attachment(smith.value(QStringLiteral("_id")).toByteArray(), QStringLiteral("photo.PNG")),
        pngBytes);

    // The parts of ADR are the post box, an addition, the street, the town, the region, the postal
    // code and the country. The country goes into the field "state"; the region, empty here, has
    // "county", as a row with "IL" further down shows.
    const QVariantMap four = personBy(persons, QStringLiteral("surname"), QStringLiteral("Four"));
    QCOMPARE(four.value(QStringLiteral("street")).toString(), QStringLiteral("Main 1"));
    QCOMPARE(four.value(QStringLiteral("city")).toString(), QStringLiteral("Town"));
    QCOMPARE(four.value(QStringLiteral("zip")).toString(), QStringLiteral("12345"));
    QCOMPARE(four.value(QStringLiteral("state")).toString(), QStringLiteral("Land"));
    QCOMPARE(db.attachment(four.value(QStringLiteral("_id")).toByteArray(), QStringLiteral("photo.JPEG")),
        jpegBytes);

    // Each person hangs from the project alone.
    QStringList expected;
    // Every link is written as parent, ">" and child, so that both lists can be sorted and
    // compared as a whole. A second link to a person, or one from another parent, would make them
    // differ.
    for (const QString &id : persons.keys())
        expected.append(QStringLiteral("P>") + id);
    QStringList links;
    for (const QVariantMap &link : db.linkDocuments()) {
        // The database holds other links as well; only those that lead to a person matter here.
        if (link.value(QStringLiteral("doctype2")) != QLatin1String("person"))
            continue;
        QCOMPARE(link.value(QStringLiteral("doctype1")).toString(), QStringLiteral("project"));
        links.append(link.value(QStringLiteral("id1")).toString() + QLatin1Char('>')
            + link.value(QStringLiteral("id2")).toString());
    }
    expected.sort();
    links.sort();
    QCOMPARE(links, expected);
}

// Each row is a file with one card and what has to become of it. Only the fields that are named
// are compared, so a row can keep to what it is about.
void tst_VcardImport::nothingOfACardIsLostSilently_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QVariantMap>("fields"); // an invalid value: the field is absent
    QTest::addColumn<QString>("photo"); // the photo's attachment; empty: none
    QTest::addColumn<QByteArray>("photoBytes");
    QTest::addColumn<QStringList>("reported"); // in the one message; empty: no message
    const QVariant absent;

    // A phone's vCard 2.1: the preferred home address first, the work
    // address after it.
    QTest::newRow("2.1 from a phone: preferred home, then work")
        << QByteArray("BEGIN:VCARD\r\n"
                      "VERSION:2.1\r\n"
                      "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Nov=C3=A1k;Jan;;;\r\n"
                      "TEL;CELL;PREF:+420 601 111 222\r\n"
                      "ADR;HOME;PREF:;;Dlouha 1;Praha;;110 00;Czech Republic\r\n"
                      "ADR;WORK;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:;;Pr=C5=AFmyslov=C3=A1 5;Brno;;602 "
                      "00;Czech Re=\r\n"
                      "public\r\n"
                      "BDAY:19800203\r\n"
                      "URL:http://novak.test/\r\n"
                      "END:VCARD\r\n")
        << QVariantMap { { "surname", QString::fromUtf8("Novák") }, { "street", "Dlouha 1" },
               { "city", "Praha" }, { "zip", "110 00" }, { "state", "Czech Republic" },
               { "birthday", "1980-02-03" }, { "www", "http://novak.test/" },
               { "description",
                   QString::fromUtf8("Address (work): Průmyslová 5, Brno, 602 00, Czech Republic\n\n") } }
        << QString() << QByteArray() << QStringList { "card 1 (line 1): 1 more address" };

    // A desktop client's vCard 3.0: the work address before the preferred
    // home one, two URLs, and a note with escaped quotes.
    QTest::newRow("3.0 from a desktop client: work, then TYPE=HOME,PREF")
        << QByteArray("BEGIN:VCARD\r\n"
                      "VERSION:3.0\r\n"
                      "FN:Ann Smith\r\n"
                      "N:Smith;Ann;;;\r\n"
                      "ADR;TYPE=WORK:;Suite 5;1 Work St;Springfield;IL;62701;USA\r\n"
                      "ADR;TYPE=HOME,PREF:;;2 Home Rd;Shelbyville;IL;62565;USA\r\n"
                      "URL;TYPE=WORK:https://work.test/\r\n"
                      "URL;TYPE=HOME:https://home.test/\r\n"
                      "NOTE:Sold \\\"AS IS\\\"\\, no returns\r\n"
                      "END:VCARD\r\n")
        << QVariantMap { { "street", "2 Home Rd" }, { "city", "Shelbyville" }, { "county", "IL" },
               { "zip", "62565" }, { "www", "https://work.test/" },
               { "description",
                   "Note\nSold \"AS IS\", no returns\n\n"
                   "Address (work): Suite 5, 1 Work St, Springfield, IL, 62701, USA\n"
                   "WWW (home): https://home.test/\n\n" } }
        << QString() << QByteArray() << QStringList { "card 1 (line 1): 1 more address, 1 more URL" };

    // A web mail's vCard 4.0: PREF=1, and a birthday without a year.
    QTest::newRow("4.0 from a web mail: PREF=1, birthday without a year")
        << QByteArray("BEGIN:VCARD\r\n"
                      "VERSION:4.0\r\n"
                      "FN:Eva Web\r\n"
                      "N:Web;Eva;;;\r\n"
                      "ADR;TYPE=work:;;Office 3;Town;;111 00;Land\r\n"
                      "ADR;TYPE=home;PREF=1:;;House 4;Village;;222 00;Land\r\n"
                      "BDAY:--0203\r\n"
                      "END:VCARD\r\n")
        << QVariantMap { { "street", "House 4" }, { "city", "Village" }, { "birthday", absent },
               { "description", "Address (work): Office 3, Town, 111 00, Land\nBirthday: 3 February\n\n" } }
        << QString() << QByteArray()
        << QStringList { "card 1 (line 1): 1 more address, the birthday --0203 without a year" };

    // With no address marked as preferred, the first in the file gets the fields. The second has
    // no type, so its line in the description has no word in brackets, and its empty parts are
    // left out: "Second 2, B, 2, X".
    QTest::newRow("no preferred address: the first")
        << QByteArray("BEGIN:VCARD\nVERSION:3.0\nN:First;Ann;;;\n"
                      "ADR;TYPE=HOME:;;First 1;A;;1;X\nADR:;;Second 2;B;;2;X\nEND:VCARD\n")
        << QVariantMap { { "street", "First 1" }, { "description", "Address: Second 2, B, 2, X\n\n" } }
        << QString() << QByteArray() << QStringList { "card 1 (line 1): 1 more address" };

    // The text cannot be turned into a date, so the field stays away, while the words themselves
    // are kept in the description and quoted in the report.
    QTest::newRow("a birthday that is no date")
        << QByteArray("BEGIN:VCARD\nVERSION:4.0\nN:Old;Ann;;;\nBDAY;VALUE=text:circa 1950\nEND:VCARD\n")
        << QVariantMap { { "birthday", absent }, { "description", "Birthday: circa 1950\n\n" } } << QString()
        << QByteArray() << QStringList { "the birthday \"circa 1950\" that is no date" };

    // Used whole in the next row and cut to its first 36 bytes further down.
    const QByteArray jpeg = picture("JPEG");
    // The property names no picture type, so the ending "JPEG" can only come from the bytes. The
    // number after the photo shows that the folded value ends where it should.
    QTest::newRow("2.1 from a phone: photo without a type")
        << "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Photo;Jan;;;\r\nPHOTO;ENCODING=BASE64:"
            + foldedBase64(jpeg, "\r\n") + "\r\nTEL;CELL:+420 1\r\nEND:VCARD\r\n"
        << QVariantMap { { "phone", QVariantList { row("phone", "+420 1", "CELL") } } }
        << QString("photo.JPEG") << jpeg << QStringList();

    const QByteArray png = picture("PNG");
    QTest::newRow("3.0: PNG photo without a type")
        << "BEGIN:VCARD\nVERSION:3.0\nN:Photo;Ann;;;\nPHOTO;ENCODING=b:" + png.toBase64() + "\nEND:VCARD\n"
        << QVariantMap() << QString("photo.PNG") << png << QStringList();

    // CRLF line ends written once more in text mode: "\r\r\n".
    const QByteArray big = picture("JPEG", 128);
    // Makes sure that the noise has really given a photo of more than 32 KB, as the name of the
    // row promises; a smaller one would not test a value of that length.
    QVERIFY(big.size() > 32 * 1024);
    // The blank before the fold belongs to the text and the one after it to the fold, so "first "
    // and "line" give "first line".
    QByteArray twice
        = "BEGIN:VCARD\nVERSION:2.1\nN:Big;Jan;;;\nNOTE:first \n line\nPHOTO;ENCODING=BASE64;JPEG:"
        + foldedBase64(big, "\n") + "\nTEL;HOME:+420 2\nEND:VCARD\n";
    // The file is put together with plain "\n" first, so this one replacement reaches every line
    // end, those of the folds included. It cannot touch the photo, as base64 text has no line ends
    // of its own.
    twice.replace("\n", "\r\r\n");
    QTest::newRow("CR CR LF line ends: folded note and a 32 KB photo")
        << twice
        << QVariantMap { { "description", "Note\nfirst line\n\n" },
               { "phone", QVariantList { row("phone", "+420 2", "HOME") } } }
        << QString("photo.JPEG") << big << QStringList();

    // 36 bytes give 48 characters of proper base64, so decoding the text succeeds and it is the
    // picture that cannot be read. The report gives the number of decoded bytes.
    QTest::newRow("a cut photo is listed, not stored")
        << "BEGIN:VCARD\nVERSION:3.0\nN:Cut;Ann;;;\nPHOTO;ENCODING=b;TYPE=JPEG:" + jpeg.left(36).toBase64()
            + "\nEND:VCARD\n"
        << QVariantMap() << QString() << QByteArray()
        << QStringList {
               "card 1 (line 1): the photo is not a picture that can be read (36 bytes) and was left out"
           };
    // 16000 × 16000 pixels are 256 million, about 1 GB at four bytes each. The report names the
    // size and the limit for a side, and the card itself is still imported.
    QTest::newRow("a photo too large to decode is listed, not stored")
        << "BEGIN:VCARD\nVERSION:3.0\nN:Large;Ann;;;\nPHOTO;ENCODING=b;TYPE=PNG:"
            + HostileContent::declaredPng(16000, 16000).toBase64() + "\nEND:VCARD\n"
        << QVariantMap() << QString() << QByteArray()
        << QStringList {
               "card 1 (line 1): the photo is a picture of 16000 × 16000 pixels, larger than 4096 × "
               "4096, and was left out"
           };
}

// Cards as address books write them: what the person has no field for
// goes into the description and the report says so; a picture is stored
// only when it is one.
void tst_VcardImport::nothingOfACardIsLostSilently()
{
    QFETCH(QByteArray, file);
    QFETCH(QVariantMap, fields);
    QFETCH(QString, photo);
    QFETCH(QByteArray, photoBytes);
    QFETCH(QStringList, reported);

    IMPORT_DATA dialog(nullptr);
    dialog.setProject("P");
    MessageLog messages;
    runImport(dialog, db.writeFile(QStringLiteral("card.vcf"), file));

    const QHash<QString, QVariantMap> persons = db.persons();
    // One person has to be there even when the photo or the birthday was refused; this check also
    // makes it valid to take the first entry below.
    QCOMPARE(persons.size(), 1);
    const QVariantMap person = persons.begin().value();
    // An expected value that is invalid asks for the field to be missing altogether; an empty
    // field would not pass.
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        if (it.value().isValid())
            QCOMPARE(person.value(it.key()), it.value());
        else
            QVERIFY2(!person.contains(it.key()), qPrintable(it.key()));
    }
    if (photo.isEmpty()) {
        QVERIFY(!person.contains(QStringLiteral("photo")));
        QVERIFY(!person.contains(QStringLiteral("_attachments")));
    } else {
        QCOMPARE(person.value(QStringLiteral("photo")).toString(), photo);
        const QVariantMap attachment
            = person.value(QStringLiteral("_attachments")).toMap().value(photo).toMap();
        // The expected type is derived from the name: "photo.JPEG" gives "image/jpeg". Both sides
        // are compared in lower case.
        QCOMPARE(attachment.value(QStringLiteral("content_type")).toString().toLower(),
            QStringLiteral("image/") + photo.section(QLatin1Char('.'), 1).toLower());
        QCOMPARE(db.attachment(person.value(QStringLiteral("_id")).toByteArray(), photo), photoBytes);
    }

    // An import brings one message in every row. With nothing to report it is the bare count of
    // persons; otherwise each expected line has to be somewhere in its text.
    QCOMPARE(messages.count(), 1);
    const QString text = messages.allText();
    if (reported.isEmpty())
        QCOMPARE(messages.messages().first().text(), QStringLiteral("1 person(s) imported."));
    for (const QString &line : reported)
        QVERIFY2(text.contains(line), qPrintable(text));
}

// Five cards, of which the second has no end and the fourth a photo that is none. Each fault must
// stay with its own card: the others are stored, and the report tells number and first line of the
// faulty ones only.
void tst_VcardImport::brokenCardsAreListed()
{
    QByteArray file;
    for (int card = 1; card <= 5; ++card) {
        file += "BEGIN:VCARD\nVERSION:3.0\nN:Card" + QByteArray::number(card) + ";X\n";
        // "@" is not a character of base64, so the value holds no picture at all. The card is
        // otherwise complete and must be kept.
        if (card == 4)
            file += "PHOTO;ENCODING=b;TYPE=JPEG:@@@\n";
        // Card 2 runs straight into the "BEGIN" of card 3. Card 3 must still be read as a card of
        // its own and not be swallowed by the open one.
        if (card != 2)
            file += "END:VCARD\n";
    }
    IMPORT_DATA dialog(nullptr);
    dialog.setProject("P");
    MessageLog messages;
    runImport(dialog, db.writeFile(QStringLiteral("broken.vcf"), file));

    QStringList surnames;
    for (const QVariantMap &p : db.persons())
        surnames.append(p.value(QStringLiteral("surname")).toString());
    surnames.sort();
    // Card 2 is left out as a whole, while card 4 loses only its photo.
    QCOMPARE(surnames,
        (QStringList { QStringLiteral("Card1"), QStringLiteral("Card3"), QStringLiteral("Card4"),
            QStringLiteral("Card5") }));
    // The list of surnames above has shown that Card4 exists; in an empty map from personBy() the
    // two checks below would hold for nothing.
    const QVariantMap card4 = personBy(db.persons(), QStringLiteral("surname"), QStringLiteral("Card4"));
    QVERIFY(!card4.contains(QStringLiteral("_attachments")));
    QVERIFY(!card4.contains(QStringLiteral("photo")));

    QCOMPARE(messages.count(), 1);
    const QString text = messages.allText();
    QVERIFY2(text.contains(QStringLiteral("card 2 (line 5)")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("card 4 (line 12)")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("card 1")) && !text.contains(QStringLiteral("card 3")),
        qPrintable(text));
}

QTEST_MAIN(tst_VcardImport)
#include "tst_vcard_import.moc"
