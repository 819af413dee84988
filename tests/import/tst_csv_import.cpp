#include "database/message.h"
#include "database/request.h"
#include "faultproxy.h"
#include "import/import_data.h"
#include "import/import_data_csv_settings.h"
#include "importfixture.h"
#include "standin.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QBuffer>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCodec>
#include <QTextStream>

using TestSupport::MessageLog;

namespace {

// Answers the next settings dialog: the separator, the codec (empty keeps
// "System") and the fields, then OK.
void answerSettings(
    const QString &separator, const QHash<QString, QString> &fields, const QString &codec = QString())
{
    // Captures by value, because the answer runs only when the dialog opens, after this function
    // has returned and its arguments are gone.
    DialogAnswerer::answerDialog([=](QDialog *dialog) {
        // The codec comes before the fields, since choosing one can fill empty fields from a known
        // header; the texts set afterwards then win.
        if (!codec.isEmpty()) {
            auto *box = dialog->findChild<QComboBox *>(QStringLiteral("f_codec"));
            box->setCurrentIndex(box->findText(codec, Qt::MatchFixedString));
        }
        dialog->findChild<QLineEdit *>(QStringLiteral("f_separator"))->setText(separator);
        // The key is the end of the widget's name, so "surname" fills "f_edit_surname".
        for (auto it = fields.begin(); it != fields.end(); ++it)
            dialog->findChild<QLineEdit *>(QStringLiteral("f_edit_") + it.key())->setText(it.value());
        dialog->findChild<QPushButton *>(QStringLiteral("f_ok"))->click();
    });
}

QByteArray generatedCsv(int records)
{
    QByteArray csv = "first,last,mobile,office,mail\n";
    for (int i = 0; i < records; ++i)
        csv += QStringLiteral("F%1,L%1,+420 %1,+420 9%1,p%1@x.test\n").arg(i).toUtf8();
    return csv;
}

} // namespace

// Reading CSV files into persons: the settings, the records, the batches.
class tst_CsvImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init()
    {
        TestSupport::resetState();
        DialogAnswerer::startAnswering();
        db.create(QStringLiteral("csv"));
    }
    void cleanup()
    {
        // Qt Test calls cleanup() after a failed test too, so the answerer and the database do not
        // carry over into the next one.
        DialogAnswerer::stopAnswering();
        db.drop();
    }

    void quotedFieldsAndBom();
    void unclosedQuoteFailsItsRecordOnly();
    void openQuotesAreReadInOnePass_data();
    void openQuotesAreReadInOnePass();
    void columnLists_data();
    void columnLists();
    void settingsRefuseUnknownColumns();
    void presetHeaderInItsCodec();
    void cancelledSettingsImportNothing();
    void batches();
    void failedBatchStopsTheImport();
    void interruptedImportIsFinishedByImportingAgain_data();
    void interruptedImportIsFinishedByImportingAgain();

private:
    ImportDb db;
};

void tst_CsvImport::quotedFieldsAndBom()
{
    // The byte order mark sits directly before the first column name. If it were kept as part of
    // that name, "Příjmení" would not be found. The record below the header spans two lines, with
    // a separator and a line break inside one quoted field and doubled quotes in another, and
    // still has to give one person.
    const QByteArray file = "\xEF\xBB\xBF"
        + QString::fromUtf8("Příjmení;Poznámka;Věta\n"
                            "\"Novák\";\"a;b\nc\";\"He said \"\"hi\"\"\"\n")
              .toUtf8();
    IMPORT_DATA dialog(nullptr);
    dialog.setProject("P");
    answerSettings(QStringLiteral(";"),
        { { QStringLiteral("surname"), QString::fromUtf8("Příjmení") },
            { QStringLiteral("desc"), QString::fromUtf8("Poznámka") },
            { QStringLiteral("displayname"), QString::fromUtf8("Věta") } },
        QStringLiteral("UTF-8"));
    MessageLog messages;
    runImport(dialog, db.writeFile(QStringLiteral("bom.csv"), file));

    const QList<QVariantMap> persons = db.persons().values();
    QCOMPARE(persons.size(), 1);
    QCOMPARE(persons.first().value(QStringLiteral("surname")).toString(), QString::fromUtf8("Novák"));
    QCOMPARE(persons.first().value(QStringLiteral("description")).toString(), QStringLiteral("a;b\nc"));
    QCOMPARE(
        persons.first().value(QStringLiteral("displayname")).toString(), QStringLiteral("He said \"hi\""));
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.messages().first().text(), QStringLiteral("1 person(s) imported."));
    QCOMPARE(db.parentsOf(persons.first().value(QStringLiteral("_id")).toByteArray()),
        QStringList { QStringLiteral("P") });
}

void tst_CsvImport::unclosedQuoteFailsItsRecordOnly()
{
    const QByteArray file = "name,phone\n"
                            "Two,+420 2\n"
                            "\"Three,+420 3\n"
                            "Four,+420 4\n"
                            "\n"
                            "Five,+420 5\n";
    IMPORT_DATA dialog(nullptr);
    answerSettings(QStringLiteral(","),
        { { QStringLiteral("firstname"), QStringLiteral("name") },
            { QStringLiteral("phone"), QStringLiteral("phone") } });
    MessageLog messages;
    const QList<QPair<int, int>> progress = runImport(dialog, db.writeFile(QStringLiteral("open.csv"), file));

    QStringList names;
    for (const QVariantMap &p : db.persons())
        names.append(p.value(QStringLiteral("firstname")).toString());
    names.sort();
    QCOMPARE(names, (QStringList { QStringLiteral("Five"), QStringLiteral("Four"), QStringLiteral("Two") }));
    // The hash has no order, so this may be any of the three persons. It makes no difference, as
    // the note is the name of the column the number came from.
    const QVariantMap two = db.persons().values().value(0);
    QCOMPARE(
        two.value(QStringLiteral("phone")).toList().value(0).toMap().value(QStringLiteral("note")).toString(),
        QStringLiteral("phone"));

    QCOMPARE(messages.count(), 1);
    QVERIFY2(messages.allText().contains(QStringLiteral("line 3")), qPrintable(messages.allText()));
    // Only the line where the broken record starts is told, not the lines that were read while
    // looking for its closing quote.
    QVERIFY(!messages.allText().contains(QStringLiteral("line 4")));
    QVERIFY(!progress.isEmpty());
    // The total is the number of lines in the file, with the header and the blank line: 6.
    QCOMPARE(progress.last().second, 6);
}

// Quotes that open on many lines: the file is read once, the record whose
// quote never closes is told once, and the lines after its start become
// records once.
void tst_CsvImport::openQuotesAreReadInOnePass_data()
{
    QTest::addColumn<QByteArray>("records");
    QTest::addColumn<int>("persons");
    QTest::addColumn<QString>("failed");

    QByteArray everyLine;
    QByteArray reopened;
    for (int i = 0; i < 8000; ++i) {
        everyLine += "\"N" + QByteArray::number(i) + "\n";
        reopened += "N" + QByteArray::number(i) + "\",\"x\n";
    }
    QTest::newRow("a quote opens on every line") << everyLine << 7999 << QStringLiteral("line 2");
    QTest::newRow("a quote closes and opens again on every line")
        << reopened << 7999 << QStringLiteral("line 2");
    QTest::newRow("quotes that close on a later line")
        << QByteArray("\"N1\nstill N1\",x\nN2,\"x\n\"\n\"N3\"\n") << 3 << QString();
    QTest::newRow("an open quote after closed ones")
        << QByteArray("\"N1\nstill N1\",x\nN2,\"x\nN3\nN4\n") << 3 << QStringLiteral("line 4");
}

void tst_CsvImport::openQuotesAreReadInOnePass()
{
    QFETCH(QByteArray, records);
    QFETCH(int, persons);
    QFETCH(QString, failed);
    IMPORT_DATA dialog(nullptr);
    answerSettings(QStringLiteral(","), { { QStringLiteral("firstname"), QStringLiteral("name") } });
    MessageLog messages;
    const QByteArray file = "name,other\n" + records;
    const QList<QPair<int, int>> progress = runImport(dialog, db.writeFile(QStringLiteral("open.csv"), file));

    QCOMPARE(db.persons().size(), persons);
    // One message is expected in either case, whether the file was read in full or a record
    // failed.
    QCOMPARE(messages.count(), 1);
    const QString text = messages.allText();
    if (failed.isEmpty()) {
        QVERIFY2(!text.contains(QStringLiteral("never closed")), qPrintable(text));
    } else {
        QCOMPARE(text.count(QStringLiteral("never closed")), 1);
        QVERIFY2(text.contains(failed + QLatin1Char(':')), qPrintable(text));
    }
    // Each of these files ends with a line break, so counting the breaks counts the lines: 8001
    // for the two long ones.
    const int lines = file.count('\n');
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last(), qMakePair(lines, lines));
    // Going back to the line after a broken record must not make the reported progress fall.
    for (int i = 1; i < progress.size(); ++i)
        QVERIFY2(progress.at(i).first >= progress.at(i - 1).first, qPrintable(QString::number(i)));
}

void tst_CsvImport::columnLists_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("one") << QStringLiteral("a") << QStringList { QStringLiteral("a") };
    QTest::newRow("two") << QStringLiteral("a,b c")
                         << QStringList { QStringLiteral("a"), QStringLiteral("b c") };
    QTest::newRow("comma in a name") << QStringLiteral("\"x, y\",z")
                                     << QStringList { QStringLiteral("x, y"), QStringLiteral("z") };
    // The outer quotes enclose the name and each doubled quote inside stands for one, so the seven
    // characters give the three of "q" with its quotes.
    QTest::newRow("quote in a name") << QStringLiteral("\"\"\"q\"\"\"")
                                     << QStringList { QStringLiteral("\"q\"") };
}

void tst_CsvImport::columnLists()
{
    QFETCH(QString, list);
    QFETCH(QStringList, names);
    QCOMPARE(IMPORT_DATA_csv_settings::columnNames(list), names);
    // Joining and splitting have to be inverse. If joinColumnNames() left "x, y" unquoted, it
    // would come back as two names.
    QCOMPARE(IMPORT_DATA_csv_settings::columnNames(IMPORT_DATA_csv_settings::joinColumnNames(names)), names);
}

void tst_CsvImport::settingsRefuseUnknownColumns()
{
    QByteArray text = "a;\"x, y\";c\n1;2;3\n";
    // The buffer works on the byte array itself and the stream on the buffer, so both have to
    // outlive the settings dialog.
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    QTextStream stream(&buffer);
    IMPORT_DATA_csv_settings settings(&stream);
    settings.findChild<QLineEdit *>(QStringLiteral("f_separator"))->setText(QStringLiteral(";"));
    QCOMPARE(settings.codecName(), QByteArray("System"));
    auto *firstname = settings.findChild<QLineEdit *>(QStringLiteral("f_edit_firstname"));
    auto *problem = settings.findChild<QLabel *>(QStringLiteral("f_problem"));

    // One unknown name is enough to refuse the list, although "a" is a column. Rejected is also
    // the result of a new dialog, so the check shows that accept() did not go through.
    firstname->setText(QStringLiteral("a,nope"));
    settings.accept();
    QCOMPARE(settings.result(), int(QDialog::Rejected));
    QVERIFY2(problem->text().contains(QStringLiteral("nope")), qPrintable(problem->text()));

    // A name with a comma is quoted in the list; the separator is read anew.
    firstname->setText(QStringLiteral("a,\"x, y\""));
    settings.accept();
    QCOMPARE(settings.result(), int(QDialog::Accepted));
    QCOMPARE(settings.headers(),
        (QStringList { QStringLiteral("a"), QStringLiteral("x, y"), QStringLiteral("c") }));

    // A separator of two characters has to be refused.
    settings.findChild<QLineEdit *>(QStringLiteral("f_separator"))->setText(QStringLiteral(";;"));
    // The accepted try above left its result behind. Without this reset the last check would see
    // that old value and fail even if the dialog refused.
    settings.setResult(QDialog::Rejected);
    settings.accept();
    QCOMPARE(settings.result(), int(QDialog::Rejected));
}

void tst_CsvImport::presetHeaderInItsCodec()
{
    const QStringList header
        = { QString::fromUtf8("Titul"), QString::fromUtf8("Jméno"), QString::fromUtf8("2. křestní jméno"),
              QString::fromUtf8("Příjmení"), QString::fromUtf8("Za příjmením"),
              QString::fromUtf8("Město (dom.)"), QString::fromUtf8("Jiná ulice 2"),
              QString::fromUtf8("Mobilní telefon"), QString::fromUtf8("E-mailová adresa") };
    // The header is encoded as windows-1250, so its Czech names can be recognised only after that
    // codec has been chosen.
    QByteArray text = QTextCodec::codecForName("windows-1250")
                          ->fromUnicode(header.join(QLatin1Char(',')) + QLatin1Char('\n'));
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    QTextStream stream(&buffer);
    IMPORT_DATA_csv_settings settings(&stream);
    auto *latitude = settings.findChild<QLineEdit *>(QStringLiteral("f_edit_latitude"));
    // Typed before the codec changes, to show that filling in the known header leaves a field
    // alone that already has a text.
    latitude->setText(QStringLiteral("mine"));
    auto *codec = settings.findChild<QComboBox *>(QStringLiteral("f_codec"));
    codec->setCurrentIndex(codec->findText(QStringLiteral("windows-1250"), Qt::MatchFixedString));

    QVERIFY(settings.headers().contains(QString::fromUtf8("Příjmení")));
    const QHash<QString, QString> mapping = settings.mapping();
    // Several columns can feed one field. They are joined in the same list form that columnNames()
    // reads.
    QCOMPARE(mapping.value(QStringLiteral("firstname")), QString::fromUtf8("Jméno,2. křestní jméno"));
    QCOMPARE(mapping.value(QStringLiteral("surname")), QString::fromUtf8("Titul,Příjmení,Za příjmením"));
    // The header has only nine columns but the phone field gets 17 names, so the names filled in
    // are not limited to columns that this file has.
    QCOMPARE(IMPORT_DATA_csv_settings::columnNames(mapping.value(QStringLiteral("phone"))).size(), 17);
    QCOMPARE(mapping.value(QStringLiteral("latitude")), QStringLiteral("mine"));
    // A field that stays empty has no entry in the mapping.
    QVERIFY(!mapping.contains(QStringLiteral("displayname")));
    // Without the four names of that export nothing is filled.
    codec->setCurrentIndex(codec->findText(QStringLiteral("ISO-8859-1"), Qt::MatchFixedString));
    // Filled fields keep their text when the codec changes, so they are emptied by hand. Only then
    // can the switch to UTF-8, which cannot read these names either, show that nothing is filled
    // in.
    latitude->clear();
    settings.findChild<QLineEdit *>(QStringLiteral("f_edit_firstname"))->clear();
    codec->setCurrentIndex(codec->findText(QStringLiteral("UTF-8"), Qt::MatchFixedString));
    QVERIFY(settings.mapping().value(QStringLiteral("firstname")).isEmpty());
}

void tst_CsvImport::cancelledSettingsImportNothing()
{
    StandIn standIn;
    db.routeThrough(standIn);
    IMPORT_DATA dialog(nullptr);
    // Queued before the click, which opens the settings dialog and comes back once it has been
    // rejected.
    DialogAnswerer::answerDialog([](QDialog *settings) { settings->reject(); });
    dialog.findChild<QLineEdit *>(QStringLiteral("f_file"))
        ->setText(db.writeFile(QStringLiteral("x.csv"), generatedCsv(3)));
    // Cleared after the dialog has been made, so that only requests caused by the click are
    // counted.
    standIn.clearLog();
    dialog.findChild<QPushButton *>(QStringLiteral("f_import"))->click();
    QVERIFY(!dialog.importer());
    // The button has to be usable again, so that the user can start another try from the same
    // dialog.
    QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("f_import"))->isEnabled());
    QCOMPARE(standIn.count(), 0);
}

void tst_CsvImport::batches()
{
    StandIn standIn;
    db.routeThrough(standIn);
    IMPORT_DATA dialog(nullptr);
    answerSettings(QStringLiteral(","),
        { { QStringLiteral("firstname"), QStringLiteral("first") },
            { QStringLiteral("phone"), QStringLiteral("mobile,office") } });
    const QString path = db.writeFile(QStringLiteral("many.csv"), generatedCsv(1200));
    // The log starts at the import itself, leaving out what the dialog asked for while it was
    // being made.
    standIn.clearLog();
    runImport(dialog, path);

    // The ids follow from the records: no "_uuids" request.
    QCOMPARE(countRequests(standIn, QStringLiteral("GET _uuids")), 0);
    // Persons are written 500 at a time, each batch followed by one for its links. 1200 persons
    // make batches of 500, 500 and 200, so there are 3 * 2 = 6 requests.
    QCOMPARE(countRequests(standIn, QStringLiteral("POST doc:_bulk_docs")), 6);
    QCOMPARE(countRequests(standIn, QStringLiteral("PUT")), 0);
    const QHash<QString, QVariantMap> persons = db.persons();
    QCOMPARE(persons.size(), 1200);
    const QVariantMap one = persons.begin().value();
    // Each record fills both "mobile" and "office", so any person will do, whichever the hash
    // yields first.
    QCOMPARE(one.value(QStringLiteral("phone")).toList().size(), 2);
    QCOMPARE(db.linkDocuments().size(), 1200);
}

void tst_CsvImport::failedBatchStopsTheImport()
{
    StandIn standIn;
    db.routeThrough(standIn);
    int bulk = 0;
    standIn.setResponder([&bulk](const StandIn::Logged &request, StandIn::Answer *answer) {
        // The counter goes up only for bulk writes, because the path is tested first. Returning
        // false lets a request go on to the database. The fifth bulk write is the third batch of
        // persons, after two batches of persons and two of links.
        if (!request.path.endsWith("/_bulk_docs") || ++bulk != 5)
            return false;
        *answer = StandIn::json(500, R"({"error":"unknown_error","reason":"disk full"})");
        return true;
    });
    IMPORT_DATA dialog(nullptr);
    dialog.setProject("P");
    answerSettings(QStringLiteral(","), { { QStringLiteral("firstname"), QStringLiteral("first") } });
    MessageLog messages;
    runImport(dialog, db.writeFile(QStringLiteral("many.csv"), generatedCsv(1200)));

    // The first two batches of 500 and their links stay written; nothing of the third may follow.
    QCOMPARE(db.persons().size(), 1000);
    QCOMPARE(db.linkDocuments().size(), 1000);
    QCOMPARE(messages.count(), 1);
    const QString text = messages.allText();
    QVERIFY2(text.contains(QStringLiteral("line 1002")) && text.contains(QStringLiteral("disk full")),
        qPrintable(text));
    // The message also has to say how many persons were imported before the stop.
    QVERIFY2(text.contains(QStringLiteral("1000")), qPrintable(text));
}

// Three persons under "P": their batch, then the batch of their links. A
// fault at either is told once; importing the same file again writes what
// is missing, and no person twice.
void tst_CsvImport::interruptedImportIsFinishedByImportingAgain_data()
{
    FaultProxy::addColumns();
    FaultProxy::addRows(2);
}

void tst_CsvImport::interruptedImportIsFinishedByImportingAgain()
{
    QFETCH(int, fault);
    QFETCH(int, atWrite);
    FaultProxy proxy;
    proxy.route(db.name);
    const QString path = db.writeFile(QStringLiteral("three.csv"), generatedCsv(3));
    // Each run gets its own dialog and its own queued settings answer, because an answer serves
    // only the next dialog.
    const auto import = [&path] {
        IMPORT_DATA dialog(nullptr);
        dialog.setProject("P");
        answerSettings(QStringLiteral(","),
            { { QStringLiteral("firstname"), QStringLiteral("first") },
                { QStringLiteral("surname"), QStringLiteral("last") } });
        runImport(dialog, path);
    };
    {
        // This log lives only for the first run, so messages of the repeated import do not enter
        // the count.
        MessageLog messages;
        proxy.arm(StandIn::Fault(fault), atWrite);
        import();
        // Makes sure that the fault was reached; otherwise the row would pass without having
        // tested anything.
        QVERIFY(proxy.writes() >= atWrite);
        // The program must not send a write again by itself after a fault; repeating is left to
        // the user's next import.
        QVERIFY(proxy.repeatedWrites().isEmpty());
        // After a fault the three persons and three links may or may not all be on the server. The
        // message of success has to appear exactly when they are.
        const bool complete = db.persons().size() == 3 && db.linkDocuments().size() == 3;
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.messages().first().text() == QLatin1String("3 person(s) imported."), complete);
        // Persons written without their links are named.
        for (const QVariantMap &person : db.persons()) {
            // A person without a parent is one whose link is missing, and the message has to give
            // the surname, such as "L0".
            if (db.parentsOf(person.value(QStringLiteral("_id")).toByteArray()).isEmpty())
                QVERIFY2(messages.allText().contains(person.value(QStringLiteral("surname")).toString()),
                    qPrintable(messages.allText()));
        }
    }
    // The second run goes without faults and has to add only what is missing. The ids follow from
    // the records, so the same file leads to the same three documents and not to six.
    proxy.disarm();
    import();
    const QHash<QString, QVariantMap> persons = db.persons();
    QCOMPARE(persons.size(), 3);
    for (const QVariantMap &person : persons)
        QCOMPARE(db.parentsOf(person.value(QStringLiteral("_id")).toByteArray()),
            QStringList { QStringLiteral("P") });
    // Links must not be doubled either: one for each person.
    QCOMPARE(db.linkDocuments().size(), 3);
}

QTEST_MAIN(tst_CsvImport)
#include "tst_csv_import.moc"
