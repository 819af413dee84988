/*
 * Feeds documents to DOCUMENTER, as maps through setData() or from the database through addId(),
 * and checks what comes out as plain text, HTML, tables, pictures or a saved ODF file. The static
 * text helpers are checked on their own. Before each test init() makes a new database and starts
 * answering dialogs, and cleanup() undoes both. The saving tests add a DesktopStub, which must
 * exist before saveAs() runs, to see which file is handed to the desktop.
 */
#include "database/msettings.h"
#include "export/documenter.h"
#include "exportfixture.h"
#include "listfixture.h"
#include "standin.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextTable>
#include <QtTest>

// The document renderer: texts of a document, the rendering by doctype,
// documents by id, and the ODF text file opened in the word processor.
class tst_Documenter : public QObject
{
    Q_OBJECT

    ListDb db;

    // The pictures of the rendered text, in order.
    static QList<QImage> images(const QTextDocument &text)
    {
        // A picture stands in the text as a fragment whose format only names a resource, so each
        // name is looked up in the document. A name without a resource still adds a null image, so
        // the size of the list counts the places of pictures.
        QList<QImage> found;
        // The blocks of table cells belong to the same chain, so pictures inside tables are found
        // too.
        for (QTextBlock block = text.begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isImageFormat())
                    found.append(text.resource(QTextDocument::ImageResource,
                                         QUrl(it.fragment().charFormat().toImageFormat().name()))
                                     .value<QImage>());
        return found;
    }

    static QString plainOf(const QVariantMap &doc)
    {
        DOCUMENTER documenter;
        documenter.setData(doc);
        return documenter.textDocument().toPlainText();
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        ListDb::initCaches(this);
    }

    void init()
    {
        TestSupport::resetState();
        db.create("documenter");
        // Written again before each test, so noMapWithoutPosition(), which turns the map on, does
        // not affect the tests after it.
        MSettings::instance()->setValue("general/save-google-map", false);
        DialogAnswerer::startAnswering();
    }

    void cleanup()
    {
        DialogAnswerer::stopAnswering();
        db.drop();
    }

    void titleAndAddress_data()
    {
        QTest::addColumn<QVariantMap>("doc");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("address");
        // Parts that are missing leave no separator behind: without zip and state the address is
        // just "Main 1, Brno".
        QTest::newRow("person without display name") << QVariantMap { { "doctype", "person" },
            { "firstname", "F" }, { "surname", "S" }, { "street", "Main 1" }, { "city", "Brno" } }
                                                     << "F S"
                                                     << "Main 1, Brno";
        QTest::newRow("surname alone") << QVariantMap { { "doctype", "person" }, { "surname", "S" } } << "S"
                                       << "";
        // With neither first name nor surname, the comma before the display name stays in the
        // expected title.
        QTest::newRow("display name alone") << QVariantMap { { "doctype", "person" }, { "displayname", "D" },
            { "zip", "123" }, { "state", "CZ" } }
                                            << ", D"
                                            << "123, CZ";
        QTest::newRow("company by name") << QVariantMap { { "doctype", "company" }, { "name", "Acme" },
            { "address", "A" }, { "state", "B" } }
                                         << "Acme"
                                         << "A, B";
    }

    void titleAndAddress()
    {
        QFETCH(QVariantMap, doc);
        QFETCH(QString, title);
        QFETCH(QString, address);
        QCOMPARE(DOCUMENTER::titleText(doc), title);
        QCOMPARE(DOCUMENTER::addressText(doc), address);
    }

    void datesAndHours()
    {
        const QDateTime midnight(QDate(2014, 5, 29), QTime(0, 0));
        // A time of exactly midnight counts as no time, so only the date is shown.
        QCOMPARE(DOCUMENTER::dateText(midnight), QString("2014-05-29"));
        // One millisecond later there is a time to show, although in whole seconds it still reads
        // 00:00:00.
        QCOMPARE(DOCUMENTER::dateText(midnight.addMSecs(1)), QString("2014-05-29 00:00:00"));
        // An empty string converts to an invalid date and time, which must give an empty text.
        QCOMPARE(DOCUMENTER::dateText(QVariant(QString()).toDateTime()), QString());
        // 5400 seconds divided by 3600 are 1.5 hours, shown with two decimals.
        QCOMPARE(DOCUMENTER::hoursText(midnight, midnight.addSecs(5400)), QString("1.50"));
        // An end before the start is not cut to zero: -3600 seconds give -1.00.
        QCOMPARE(DOCUMENTER::hoursText(midnight.addSecs(3600), midnight), QString("-1.00"));
    }

    void rendersByDoctype_data()
    {
        QTest::addColumn<QVariantMap>("doc");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        // One entry has an empty note and one a filled note, so the expected "a, b (work)" shows
        // that brackets appear only around a note that has text.
        const QVariantList emails { QVariantMap { { "email", "a" }, { "note", "" } },
            QVariantMap { { "email", "b" }, { "note", "work" } } };
        // Address, Latitude and WWW keep their labels without a value, while an empty birthday
        // takes its label away with it. The description is filled in so that its absence shows
        // that persons are rendered without it.
        QTest::newRow("person") << QVariantMap { { "_id", "p" }, { "doctype", "person" },
            { "firstname", "F" }, { "surname", "S" }, { "email", emails }, { "birthday", "" },
            { "description", "hidden" } }
                                << QStringList { "F S", "Emails: a, b (work)",
                                       "Address: ", "Latitude: ", "WWW: " }
                                << QStringList { "Birthday", "hidden" };
        // The two spaces after each date label are the gap left by the empty value. A status that
        // is not set reads Unknown.
        QTest::newRow("task without dates")
            << QVariantMap { { "_id", "t" }, { "doctype", "task" }, { "name", "T" } }
            << QStringList { "T", "Begin date:  End date:  Status: Unknown" } << QStringList { "Address" };
        // Without markup the text must not go through an HTML parser, which could take "<" and "&"
        // for the start of a tag or an entity.
        QTest::newRow("plain description kept as it is") << QVariantMap {
            { "_id", "n" }, { "doctype", "note" }, { "name", "N" }, { "description", "a < b & c" }
        } << QStringList { "a < b & c" } << QStringList { "Begin date" };
        QTest::newRow("rich description as markup") << QVariantMap { { "_id", "e" }, { "doctype", "event" },
            { "name", "E" }, { "description", "<p>say <b>hi</b></p>" } }
                                                    << QStringList { "say hi" } << QStringList { "<b>" };
        // The status is filled in, so its absence from the text means that the project form leaves
        // it out and not that there was nothing to show.
        QTest::newRow("project") << QVariantMap { { "_id", "pr" }, { "doctype", "project" }, { "name", "P" },
            { "idnumber", "42" }, { "status", "finished" } }
                                 << QStringList { "ID#: 42" } << QStringList { "Status", "Finished" };
        // No idnumber is given: its label stays with an empty value, hence the two spaces before
        // "VAT number". Unlike the empty one of the person row, the birthday here has a value and
        // is shown.
        QTest::newRow("company") << QVariantMap { { "_id", "c" }, { "doctype", "company" },
            { "name", "Acme" }, { "vatnumber", "V1" }, { "birthday", "2001-02-03" },
            { "phone", QVariantList { QVariantMap { { "phone", "123" }, { "note", "" } } } } }
                                 << QStringList { "Acme", "ID Number:  VAT number: V1",
                                        "Birthday: 2001-02-03", "Phones: 123" }
                                 << QStringList {};
        // The search for "d" covers the whole text and heeds case, so a label with a small d would
        // fail this row just as the description would.
        QTest::newRow("report: its name only") << QVariantMap { { "_id", "r" }, { "doctype", "report" },
            { "name", "R" }, { "description", "d" } }
                                               << QStringList { "R" } << QStringList { "d" };
    }

    void rendersByDoctype()
    {
        QFETCH(QVariantMap, doc);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        const QString text = plainOf(doc);
        for (const QString &part : present)
            QVERIFY2(text.contains(part), qPrintable(part + " not in:\n" + text));
        for (const QString &part : absent)
            QVERIFY2(!text.contains(part), qPrintable(part + " in:\n" + text));
    }

    void timetrackTable()
    {
        DOCUMENTER documenter;
        documenter.setData({ { "_id", "ts" }, { "doctype", "timesheet" }, { "name", "TS" },
            { "timetrack",
                QVariantList {
                    QVariantMap { { "from", "2014-05-29T08:00:00" }, { "to", "2014-05-29T09:30:00" } } } } });
        // A table is a child frame of the root frame; the cast leaves out frames of other kinds.
        QList<QTextTable *> tables;
        for (QTextFrame *frame : documenter.textDocument().rootFrame()->childFrames())
            if (auto *table = qobject_cast<QTextTable *>(frame))
                tables.append(table);
        // Must hold before first() is called, which needs a list that is not empty.
        QCOMPARE(tables.size(), 1);
        QTextTable *table = tables.first();
        // One interval gives one row, so the table has no heading row.
        QCOMPARE(table->rows(), 1);
        QCOMPARE(table->columns(), 3);
        QCOMPARE(table->format().borderStyle(), QTextFrameFormat::BorderStyle_None);
        QCOMPARE(table->cellAt(0, 0).firstCursorPosition().block().text(), QString("2014-05-29 08:00:00"));
        // From 08:00 to 09:30 are 5400 seconds, that is 1.50 hours.
        QCOMPARE(table->cellAt(0, 2).firstCursorPosition().block().text(), QString("1.50"));
    }

    void photo_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QSize>("shown");
        // The picture is 100 x 400; halving the height to 200 halves the width to 50 as well, so
        // the proportions are kept.
        QTest::newRow("tall photo scaled to 200 pixels") << 400 << true << QSize(50, 200);
        // A height of 150 is below the limit of 200, and the picture is not enlarged to reach it.
        QTest::newRow("small photo as it is") << 150 << true << QSize(100, 150);
        // The size stays invalid because photo() compares it only for a listed picture.
        QTest::newRow("photo not among the attachments") << 150 << false << QSize();
    }

    void photo()
    {
        QFETCH(int, height);
        QFETCH(bool, listed);
        QFETCH(QSize, shown);
        QImage picture(100, height, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        // The attachment is stored in both cases. When listed is false only the photo field
        // changes, to a name that is no key of _attachments, so the picture must not be shown
        // merely because it is there.
        db.put("p", "person",
            { { "surname", "S" }, { "photo", listed ? "face.png" : "nophoto" },
                { "_attachments",
                    QVariantMap { { "face.png",
                        QVariantMap {
                            { "content_type", "image/png" }, { "data", QString(png.toBase64()) } } } } } });

        DOCUMENTER documenter;
        documenter.addId("p");
        const QList<QImage> shownImages = images(documenter.textDocument());
        QCOMPARE(shownImages.size(), listed ? 1 : 0);
        if (listed)
            QCOMPARE(shownImages.first().size(), shown);
    }

    void noMapWithoutPosition()
    {
        // With the map on, a contact without a position gets no picture
        // (and no wait for the map page).
        MSettings::instance()->setValue("general/save-google-map", true);
        DOCUMENTER documenter;
        // Only the latitude is given: half a position must count as none.
        documenter.setData(
            { { "_id", "p" }, { "doctype", "person" }, { "surname", "S" }, { "latitude", 49.2 } });
        QVERIFY(!documenter.toHtml().contains("<img"));
    }

    void documentsByIdInOrderOnce()
    {
        db.put("x", "note", { { "name", "First note" }, { "description", "one\ntwo" } });
        db.put("y", "note", { { "name", "Second note" } });
        StandIn standIn;
        db.routeThrough(standIn);

        DOCUMENTER documenter;
        documenter.addId("x");
        documenter.addId("y");
        // The repeated id must cause neither a second request nor a second copy of the text, which
        // the counts of 1 below check.
        documenter.addId("x");
        QCOMPARE(countRequests(standIn, "GET doc:x"), 1);
        QCOMPARE(countRequests(standIn, "GET doc:y"), 1);
        const QString text = documenter.textDocument().toPlainText();
        QCOMPARE(text.count("First note"), 1);
        QVERIFY(text.indexOf("two") < text.indexOf("Second note"));

        // setData starts over.
        documenter.setData({ { "_id", "z" }, { "doctype", "note" }, { "name", "Third" } });
        QCOMPARE(documenter.textDocument().toPlainText().trimmed(), QString("Third"));
    }

    void saveAsOpensTheFileOnTheDesktop()
    {
        db.put("x", "note", { { "name", "First note" }, { "description", "line one\nline two" } });
        db.put("y", "task", { { "name", "Second task" } });
        QTemporaryDir folder;
        const QString oldCurrent = QDir::currentPath();
        // The answer given below is a relative name, so the current folder decides where the file
        // lands.
        QDir::setCurrent(folder.path());
        ExportTest::DesktopStub stub;

        DOCUMENTER documenter;
        documenter.addId("x");
        documenter.addId("y");
        DialogAnswerer::answerFile("out.txt");
        documenter.saveAs();
        // Restored before the first check, because a failing check leaves the test at once and the
        // process would stay in a folder that is about to be deleted.
        QDir::setCurrent(oldCurrent);
        // Proposed: the first document's title as an ODF file.
        QCOMPARE(DialogAnswerer::questions().first().initial.toString(), QString("First note.odt"));

        // out.txt does not end in .odt, so the suffix is appended and not exchanged. The desktop
        // must get the absolute path, although the name was given as a relative one.
        const QString expected = QFileInfo(folder.path() + "/out.txt.odt").absoluteFilePath();
        QVERIFY(QFile::exists(expected));
        // Repeats the comparison while events are processed, so the file may also be handed over
        // after saveAs() has returned.
        QTRY_COMPARE(stub.calls(), QStringList { expected });

        // LibreOffice reads the file here, so the checks below cover what a word processor finds
        // in it and not only that it exists.
        const QString text = ExportTest::odtText(expected);
        const int first = text.indexOf("First note");
        QVERIFY2(first >= 0, qPrintable(text));
        QVERIFY(first < text.indexOf("line one"));
        QVERIFY(text.indexOf("line two") < text.indexOf("Second task"));
        QVERIFY(text.contains("Status: Unknown"));
    }

    void failuresAreReported()
    {
        ExportTest::DesktopStub stub;
        QTemporaryDir folder;
        DOCUMENTER documenter;
        documenter.setData({ { "_id", "n" }, { "doctype", "note" }, { "name", "N" } });

        // A path that cannot be written: told, and nothing started.
        DialogAnswerer::answerFile(folder.path() + "/missing/out");
        documenter.saveAs();
        QList<DialogAnswerer::Question> asked = DialogAnswerer::questions();
        // The file dialog is the first question and the failure message the second.
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.at(1).kind, DialogAnswerer::Message);
        // The message names the path with the suffix added, out.odt, and not the name as it was
        // answered.
        QVERIFY(asked.at(1).initial.toString().contains(folder.path() + "/missing/out.odt"));

        // A file that the desktop cannot open: the file is there, and the
        // user is told where, as a notice and not as an error.
        stub.remove();
        // Starts the list of questions afresh, so that the count below covers this save alone.
        DialogAnswerer::startAnswering();
        // The suffix in capitals is recognised: the file is expected as saved.ODT and not as
        // saved.ODT.odt.
        DialogAnswerer::answerFile(folder.path() + "/saved.ODT");
        TestSupport::MessageLog messages;
        documenter.saveAs();
        QVERIFY(QFile::exists(folder.path() + "/saved.ODT"));
        // Only the file dialog counts as a question; the notice is found in the message log
        // instead.
        QCOMPARE(DialogAnswerer::questions().size(), 1);
        QCOMPARE(messages.titles(), QStringList { "Document saved" });
        QVERIFY(messages.allText().contains(folder.path() + "/saved.ODT"));
        QVERIFY(messages.allText().contains("no program of the desktop could open it"));
        QVERIFY(stub.calls().isEmpty());

        // Cancelled: nothing asked beyond the file name.
        DialogAnswerer::startAnswering();
        // No file answer was set since the restart, so the file dialog ends without a name.
        documenter.saveAs();
        QCOMPARE(DialogAnswerer::questions().size(), 1);
    }
};

QTEST_MAIN(tst_Documenter)
#include "tst_documenter.moc"
