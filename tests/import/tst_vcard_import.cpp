#include "database/globals.h"
#include "import/import_data.h"
#include "import/import_data_vcf.h"

#include "importfixture.h"
#include "testsupport.h"

#include <QTest>

using TestSupport::MessageLog;

namespace {

// A tiny PNG and JPEG-like byte strings: only the bytes matter here.
const QByteArray pngBytes = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
const QByteArray jpegBytes = QByteArray::fromHex("ffd8ffe000104a46494600010100");

QVariantMap row(const QString &key, const QString &value, const QString &note)
{
    return { { key, value }, { QStringLiteral("note"), note } };
}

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
    void initTestCase() { TestSupport::initTestCase(); }
    void init()
    {
        TestSupport::resetState();
        db.create(QStringLiteral("vcf"));
    }
    void cleanup() { db.drop(); }

    void contentLines_data();
    void contentLines();
    void threeVersions();
    void brokenCardsAreListed();

private:
    ImportDb db;
};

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
    QTest::newRow("group prefix") << QByteArray("item1.EMAIL;type=INTERNET:a@b.test") << QByteArray("EMAIL")
                                  << QStringLiteral("INTERNET") << QStringLiteral("a@b.test");
    QTest::newRow("url keeps its scheme") << QByteArray("URL:http://x.test/a:b") << QByteArray("URL") << QString()
                                          << QStringLiteral("http://x.test/a:b");
    QTest::newRow("colon in a quoted parameter")
        << QByteArray("X-A;LABEL=\"a:b\":value") << QByteArray("X-A") << QString() << QStringLiteral("value");
    QTest::newRow("folded with a blank and a tab") << QByteArray("NOTE:one\r\n two\r\n\tthree") << QByteArray("NOTE")
                                                   << QString() << QStringLiteral("onetwothree");
    QTest::newRow("quoted-printable soft break")
        << QByteArray("NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Dvo=C5=\r\n=99=C3=A1k") << QByteArray("NOTE")
        << QString() << QString::fromUtf8("Dvořák");
    QTest::newRow("charset of a 2.1 value")
        << QByteArray("N;CHARSET=ISO-8859-2;QUOTED-PRINTABLE:=E8ern=FD") << QByteArray("N") << QString()
        << QString::fromUtf8("černý");
    QTest::newRow("charset dropped from the note") << QByteArray("TEL;CHARSET=UTF-8;CELL:1") << QByteArray("TEL")
                                                   << QStringLiteral("CELL") << QStringLiteral("1");
}

void tst_VcardImport::contentLines()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, name);
    QFETCH(QString, note);
    QFETCH(QString, value);

    const QList<IMPORT_DATA_vcf::Property> lines = IMPORT_DATA_vcf::contentLines(text);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().name, name);
    QCOMPARE(lines.first().typeWords().join(QLatin1Char(' ')), note);
    QCOMPARE(IMPORT_DATA_vcf::decodedValue(lines.first(), QTextCodec::codecForName("UTF-8")), value);
}

void tst_VcardImport::threeVersions()
{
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
    const QList<QPair<int, int>> progress = runImport(dialog, db.writeFile(QStringLiteral("cards.vcf"), file));

    QCOMPARE(progress, (QList<QPair<int, int>>{ { 1, 3 }, { 2, 3 }, { 3, 3 } }));
    QCOMPARE(messages.count(), 0); // a clean import closes silently
    const QHash<QString, QVariantMap> persons = db.persons();
    QCOMPARE(persons.size(), 3);

    const QVariantMap dvorak = personBy(persons, QStringLiteral("surname"), QString::fromUtf8("Dvořák"));
    QCOMPARE(dvorak.value(QStringLiteral("firstname")).toString(), QString::fromUtf8("Antonín"));
    QCOMPARE(dvorak.value(QStringLiteral("phone")).toList(),
             (QVariantList{ row(QStringLiteral("phone"), QStringLiteral("+420 111"), QStringLiteral("HOME VOICE")),
                            row(QStringLiteral("phone"), QStringLiteral("+420 222"), QString()) }));
    QCOMPARE(dvorak.value(QStringLiteral("description")).toString(), QStringLiteral("Note\nFirst partand more\n\n"));
    QStringList zones;
    for (const QVariant &zone : dvorak.value(QStringLiteral("zone")).toList())
        zones.append(zone.toString());
    zones.sort(); // the user's zones come in no order
    QCOMPARE(zones, (QStringList{ QStringLiteral("za"), QStringLiteral("zb") }));

    const QVariantMap smith = personBy(persons, QStringLiteral("surname"), QStringLiteral("Smith, Jr"));
    QCOMPARE(smith.value(QStringLiteral("firstname")).toString(), QStringLiteral("John"));
    QCOMPARE(smith.value(QStringLiteral("displayname")).toString(), QStringLiteral("John Smith"));
    QCOMPARE(smith.value(QStringLiteral("www")).toString(), QStringLiteral("http://x.test/a:b"));
    QCOMPARE(smith.value(QStringLiteral("description")).toString(), QStringLiteral("Company\nAcme\nSales\n\n"));
    QCOMPARE(smith.value(QStringLiteral("photo")).toString(), QStringLiteral("photo.PNG"));
    QCOMPARE(db.attachment(smith.value(QStringLiteral("_id")).toByteArray(), QStringLiteral("photo.PNG")), pngBytes);

    const QVariantMap four = personBy(persons, QStringLiteral("surname"), QStringLiteral("Four"));
    QCOMPARE(four.value(QStringLiteral("street")).toString(), QStringLiteral("Main 1"));
    QCOMPARE(four.value(QStringLiteral("city")).toString(), QStringLiteral("Town"));
    QCOMPARE(four.value(QStringLiteral("zip")).toString(), QStringLiteral("12345"));
    QCOMPARE(four.value(QStringLiteral("state")).toString(), QStringLiteral("Land"));
    QCOMPARE(db.attachment(four.value(QStringLiteral("_id")).toByteArray(), QStringLiteral("photo.JPEG")), jpegBytes);

    // Each person hangs from the project alone.
    QStringList expected;
    for (const QString &id : persons.keys())
        expected.append(QStringLiteral("P>") + id);
    QStringList links;
    for (const QVariantMap &link : db.linkDocuments()) {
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

void tst_VcardImport::brokenCardsAreListed()
{
    QByteArray file;
    for (int card = 1; card <= 5; ++card) {
        file += "BEGIN:VCARD\nVERSION:3.0\nN:Card" + QByteArray::number(card) + ";X\n";
        if (card == 4)
            file += "PHOTO;ENCODING=b;TYPE=JPEG:@@@\n";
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
    QCOMPARE(surnames, (QStringList{ QStringLiteral("Card1"), QStringLiteral("Card3"), QStringLiteral("Card4"),
                                     QStringLiteral("Card5") }));
    const QVariantMap card4 = personBy(db.persons(), QStringLiteral("surname"), QStringLiteral("Card4"));
    QVERIFY(!card4.contains(QStringLiteral("_attachments")));
    QVERIFY(!card4.contains(QStringLiteral("photo")));

    QCOMPARE(messages.count(), 1);
    const QString text = messages.allText();
    QVERIFY2(text.contains(QStringLiteral("card 2 (line 5)")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("card 4 (line 12)")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("card 1")) && !text.contains(QStringLiteral("card 3")), qPrintable(text));
}

QTEST_MAIN(tst_VcardImport)
#include "tst_vcard_import.moc"
