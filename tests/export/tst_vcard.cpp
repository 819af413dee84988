/*
 * Checks the vCard text, file name and MIME type that VCARD builds from a document's fields. Short
 * cards are compared literally; the harder values are written to a file and parsed by Python's
 * vobject, which undoes the folding and escaping, and are then compared with what was put in.
 */
#include "export/vcard.h"
#include "exportfixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One line per card read: its properties (name and value) as vobject
// gives them back.
const char *cardReader = R"(
import json, sys, vobject
cards = list(vobject.readComponents(open(sys.argv[1], encoding='utf-8').read()))
out = []
for card in cards:
    props = {}
    for child in card.getChildren():
        props.setdefault(child.name, []).append(str(child.value) if child.name not in ('N', 'ADR') else
            [getattr(child.value, a) for a in (('family', 'given') if child.name == 'N' else
             ('box', 'extended', 'street', 'city', 'region', 'code', 'country'))])
    out.append(props)
print(json.dumps(out))
)";

} // namespace

// The vCard writer: the card's lines, and what a vCard reader gets back.
class tst_VCard : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;

    // Returns one object per card, with a list of values under each property name. N and ADR
    // values are lists themselves, in the order the script asks for them. The text is written as
    // bytes, so the card's line ends reach the file unchanged.
    QJsonArray readBack(const VCARD &card)
    {
        const QString path = folder.path() + "/card.vcf";
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(card.text().toUtf8());
        file.close();
        return QJsonDocument::fromJson(ExportTest::python(cardReader, { path })).array();
    }

private slots:
    void personLines()
    {
        // Fields that are not given still leave their ORG and ADR lines, with empty parts. The
        // phone's note does not appear in the card.
        const VCARD card({ { "doctype", "person" }, { "firstname", "F" }, { "surname", "S" },
            { "phone", QVariantList { QVariantMap { { "phone", "123" }, { "note", "mobile" } } } } });
        QCOMPARE(card.text(),
            QString("BEGIN:VCARD\r\nVERSION:3.0\r\nN:S;F\r\nFN:F S\r\nORG:\r\nADR;TYPE=HOME:;;;;;;\r\n"
                    "TEL;TYPE=WORK,VOICE:123\r\nEND:VCARD\r\n"));
        QCOMPARE(card.fileName(), QString("F S.vcf"));
        QCOMPARE(card.mimeType(), QString("text/vcard"));

        // A name typed with a line break gives no line feed in the file name.
        const VCARD broken({ { "doctype", "person" }, { "firstname", "Jan\r\nPetr" }, { "surname", "S" } });
        QCOMPARE(broken.fileName(), QString("Jan Petr S.vcf"));
    }

    void readerGetsValuesBack()
    {
        // Comma, semicolon, line break and backslash all have a meaning of their own in vCard, so
        // each must be escaped to come back as typed.
        const QString surname = "A, B;C\nD\\E";
        // 20 times 7 characters make 140, or 160 bytes in UTF-8, so the address has to be folded
        // over several lines.
        const QString street = QString("Dlouhá ").repeated(20);
        const VCARD card({ { "doctype", "person" }, { "firstname", "F" }, { "surname", surname },
            { "displayname", "Boss" }, { "street", street }, { "city", "Brno" }, { "zip", "602 00" },
            { "county", "JM" }, { "state", "CZ" }, { "latitude", 49.19 }, { "longitude", 16.6 },
            { "email",
                QVariantList {
                    QVariantMap { { "email", "f@x.cz" } }, QVariantMap { { "email", "g@x.cz" } } } } });
        // The limit of 75 counts bytes, not characters; á takes two.
        for (const QString &line : card.text().split("\r\n"))
            QVERIFY2(line.toUtf8().size() <= 75, qPrintable(line));

        const QJsonArray cards = readBack(card);
        QCOMPARE(cards.size(), 1);
        const QJsonObject props = cards.at(0).toObject();
        // The keys come sorted. TEL is missing because no phone was given.
        QCOMPARE(props.keys(), (QStringList { "ADR", "EMAIL", "FN", "GEO", "N", "ORG", "VERSION" }));
        QCOMPARE(props.value("N").toArray().at(0).toArray().at(0).toString(), surname);
        QCOMPARE(props.value("FN").toArray().at(0).toString(), "F " + surname + ", Boss");
        const QJsonArray adr = props.value("ADR").toArray().at(0).toArray();
        // The positions follow the script's list: 2 is street, 3 city, 4 region, 5 code and 6
        // country, so county is read as region and state as country.
        QCOMPARE(adr.at(2).toString(), street);
        QCOMPARE(adr.at(3).toString(), QString("Brno"));
        QCOMPARE(adr.at(4).toString(), QString("JM"));
        QCOMPARE(adr.at(5).toString(), QString("602 00"));
        QCOMPARE(adr.at(6).toString(), QString("CZ"));
        QCOMPARE(props.value("GEO").toArray().at(0).toString(), QString("49.19;16.6"));
        QCOMPARE(props.value("EMAIL").toArray().size(), 2);
    }

    void company()
    {
        // A latitude of 0 counts as not set, so GEO is left out even though the longitude has a
        // value.
        const VCARD card(
            { { "doctype", "company" }, { "name", "Acme/West" }, { "latitude", 0 }, { "longitude", 16.6 } });
        QVERIFY(card.text().contains("\r\nN:\r\nFN:Acme/West\r\nORG:Acme/West\r\n"));
        QVERIFY(!card.text().contains("GEO"));
        // Only the part after the slash remains in the file name, while the card itself keeps the
        // full name.
        QCOMPARE(card.fileName(), QString("West.vcf"));
    }
};

// The writer needs no widgets, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(tst_VCard)
#include "tst_vcard.moc"
