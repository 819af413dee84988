/*
 * Checks how the previews turn document values into label text, without storing documents in a
 * database. show() creates the preview for a doctype and hands it a field map through
 * setDocument(); the tests then look up labels by object name and compare their visibility and
 * text. Most cases are rows of the two data tables, one for plain values and one for number
 * formats by locale. The preview lives in pane and is deleted by the next show() or by cleanup().
 */
#include "database/msettings.h"
#include "preview/document_preview.h"
#include "preview/document_preview_widget.h"
#include "previewfixture.h"
#include "testsupport.h"

#include <QLabel>
#include <QPixmap>
#include <QtTest>

#include <memory>

using namespace PreviewTest;

// How the previews by doctype show the values of their document: texts,
// dates, hours, states, yes/no, names and the note's picture.
class tst_PreviewTexts : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> pane;

    // Creates the preview by doctype name without a switcher, so doctypes such as "user" and
    // "column" can be tested as well. The returned preview is valid only until the next call,
    // which replaces pane.
    DOCUMENT_PREVIEW *show(const QString &doctype, const QVariantMap &doc)
    {
        pane = std::make_unique<QWidget>();
        DOCUMENT_PREVIEW *preview = DOCUMENT_PREVIEW_WIDGET::createPreview(doctype, pane.get());
        settle();
        preview->setDocument(doc);
        return preview;
    }

private slots:
    void initTestCase() { TestSupport::initTestCase(); }

    void init()
    {
        TestSupport::resetState();
        // The date rows count on this setting, for example "2014-05-29T07:11:20" shown as
        // "2014-05-29 07:11:20". It is set after resetState(), so the reset cannot undo it.
        MSettings::instance()->setValue("general/datetimeformat", 4);
    }

    void cleanup() { pane.reset(); }

    void valueLabels_data()
    {
        QTest::addColumn<QString>("doctype");
        QTest::addColumn<QVariantMap>("doc");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text"); // empty: the label is hidden

        QTest::newRow("hours") << "timesheet" << QVariantMap { { "duration", 7.5 } } << "f_duration"
                               << "7.50 hrs";
        // A missing duration is shown as zero, while the empty hour price below hides its label.
        QTest::newRow("no hours") << "timesheet" << QVariantMap() << "f_duration"
                                  << "0.00 hrs";
        QTest::newRow("hour price") << "timesheet" << QVariantMap { { "hourprice", 350 } } << "f_hourprice"
                                    << "350.00";
        QTest::newRow("empty hour price")
            << "timesheet" << QVariantMap { { "hourprice", "" } } << "f_hourprice"
            << "";
        // A missing alarm counts as no; the label stays visible in both cases.
        QTest::newRow("no alarm") << "event" << QVariantMap() << "f_alarm"
                                  << "Alarm: No";
        QTest::newRow("alarm") << "event" << QVariantMap { { "alarm", true } } << "f_alarm"
                               << "Alarm: Yes";
        QTest::newRow("event date") << "event" << QVariantMap { { "datetime", "2014-05-29T07:11:20" } }
                                    << "f_datetime"
                                    << "2014-05-29 07:11:20";
        // Tasks show a readable form of the status, "finished" becoming "Finished", whereas the
        // project row further down expects the stored word unchanged.
        QTest::newRow("task status") << "task" << QVariantMap { { "status", "finished" } } << "f_status"
                                     << "Finished";
        QTest::newRow("no task status") << "task" << QVariantMap() << "f_status"
                                        << "Unknown";
        // A task date is cut to the day: "2015-01-02T00:00:00" gives "2015-01-02", while the event
        // date above keeps its time.
        QTest::newRow("task date") << "task" << QVariantMap { { "enddate", "2015-01-02T00:00:00" } }
                                   << "f_enddate"
                                   << "2015-01-02";
        QTest::newRow("project status") << "project" << QVariantMap { { "status", "finished" } } << "f_status"
                                        << "finished";
        QTest::newRow("project id") << "project" << QVariantMap { { "idnumber", "P-7" } } << "f_id"
                                    << "P-7";
        QTest::newRow("active column") << "column" << QVariantMap { { "active", true } } << "f_active"
                                       << "Active";
        QTest::newRow("inactive column") << "column" << QVariantMap { { "active", false } } << "f_active"
                                         << "Deactivated";
        // A missing flag is treated like false.
        QTest::newRow("column without active") << "column" << QVariantMap() << "f_active"
                                               << "Deactivated";
        // A name is plain text, so its tags and ampersand must appear literally. The description
        // further down is rich text, where the tags only format and "One two" remains.
        QTest::newRow("markup stays text")
            << "company" << QVariantMap { { "name", "<b>A</b> & B" } } << "f_name"
            << "<b>A</b> & B";
        QTest::newRow("vat") << "company" << QVariantMap { { "vatnumber", "CZ1" } } << "f_vat"
                             << "CZ1";
        QTest::newRow("rich description")
            << "report"
            << QVariantMap { { "description", "<html><body><p>One <b>two</b></p></body></html>" } }
            << "f_description"
            << "One two";
        // The display name wins over the surname when both are present.
        QTest::newRow("display name")
            << "person" << QVariantMap { { "displayname", "Dr. N" }, { "surname", "Novak" } } << "f_name"
            << "Dr. N";
        QTest::newRow("first and surname")
            << "person" << QVariantMap { { "firstname", "Jan" }, { "surname", "Novak" } } << "f_name"
            << "Jan Novak";
        // A first name without a surname is not enough for a name, so the label is expected to be
        // hidden.
        QTest::newRow("first name only") << "person" << QVariantMap { { "firstname", "Jan" } } << "f_name"
                                         << "";
        QTest::newRow("birthday") << "person" << QVariantMap { { "birthday", "1970-03-01" } } << "f_birthday"
                                  << "1970-03-01";
        // The exception to the rule that an empty text means a hidden label: here the name label
        // stays visible with nothing in it. valueLabels() tests for this doctype by name.
        QTest::newRow("user document")
            << "user" << QVariantMap { { "login", "me" }, { "person", "p1" } } << "f_name"
            << "";
    }

    void valueLabels()
    {
        QFETCH(QString, doctype);
        QFETCH(QVariantMap, doc);
        QFETCH(QString, label);
        QFETCH(QString, text);
        DOCUMENT_PREVIEW *preview = show(doctype, doc);
        QCOMPARE(preview->objectName(), "DOCUMENT_PREVIEW_" + doctype.toUpper());
        auto *widget = preview->findChild<QLabel *>(label);
        // findChild() returns null for a label that does not exist, so a wrong label name in a row
        // fails here and does not crash below.
        QVERIFY(widget);
        if (text.isEmpty() && doctype != "user") {
            QVERIFY(!visible(widget));
        } else {
            QVERIFY(visible(widget));
            QCOMPARE(shownText(widget), text);
        }
    }

    void numbersFollowTheLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("doctype");
        QTest::addColumn<QVariantMap>("doc");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");
        // The locale changes the decimal mark only: 0.7 is padded to two decimals and becomes
        // "0,70", followed by the same unit.
        QTest::newRow("Czech hours") << "cs_CZ"
                                     << "timesheet" << QVariantMap { { "duration", 0.7 } } << "f_duration"
                                     << "0,70 hrs";
        // No group separator is expected, so 1500.5 gives "1500,50" with the thousands
        // unseparated.
        QTest::newRow("Czech price total") << "cs_CZ"
                                           << "timesheet" << QVariantMap { { "price", 1500.5 } } << "f_price"
                                           << "1500,50";
        QTest::newRow("Czech hour price")
            << "cs_CZ"
            << "timesheet" << QVariantMap { { "hourprice", 350 } } << "f_hourprice"
            << "350,00";
        QTest::newRow("Czech project price") << "cs_CZ"
                                             << "project" << QVariantMap { { "price", 1500.5 } } << "f_price"
                                             << "1500,50";
        QTest::newRow("C project price") << "C"
                                         << "project" << QVariantMap { { "price", 1500.5 } } << "f_price"
                                         << "1500.50";
    }

    void numbersFollowTheLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, doctype);
        QFETCH(QVariantMap, doc);
        QFETCH(QString, label);
        QFETCH(QString, text);
        // A default constructed QLocale is a copy of the current default, kept here to be put
        // back.
        const QLocale before;
        QLocale::setDefault(QLocale(locale));
        DOCUMENT_PREVIEW *preview = show(doctype, doc);
        // Restored before the checks, because a failing QVERIFY or QCOMPARE returns at once and
        // would leave the locale set for later tests. The label text is already built by then,
        // inside show().
        QLocale::setDefault(before);
        auto *widget = preview->findChild<QLabel *>(label);
        QVERIFY(widget);
        QCOMPARE(shownText(widget), text);
    }

    // An empty hour price hides the value label, but the five captions must stay, including "Hour
    // price" itself.
    void timesheetCaptionsStay()
    {
        DOCUMENT_PREVIEW *preview = show("timesheet", { { "hourprice", "" } });
        // The label name is passed as the message, so a failure tells which caption of the loop
        // was hidden.
        for (const char *name : { "label", "label_2", "label_3", "label_4", "label_5" })
            QVERIFY2(visible(preview->findChild<QLabel *>(name)), name);
        QCOMPARE(preview->findChild<QLabel *>("label_4")->text(), QString("Hour price"));
    }

    void notePicture()
    {
        DOCUMENT_PREVIEW *preview = show("note", { { "icon", "meeting" }, { "name", "Talk" } });
        QLabel *icon = preview->findChild<QLabel *>("f_icon");
        QVERIFY(!icon->pixmap(Qt::ReturnByValue).isNull());
        // Compared as images because QPixmap has no equality operator. The icon value "meeting"
        // must lead to the resource ":/meeting.svg".
        QCOMPARE(icon->pixmap(Qt::ReturnByValue).toImage(), QPixmap(":/meeting.svg").toImage());

        // The same preview gets a second document without an icon; the picture of the first must
        // be cleared and no text put in its place.
        preview->setDocument({ { "name", "Plain" } });
        QVERIFY(icon->pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(icon->text().isEmpty());
    }

    void refusedDocumentLeavesFixedTexts()
    {
        // What an empty document (one the zone test refused) still shows.
        QCOMPARE(shownText(show("event", {})->findChild<QLabel *>("f_alarm")), QString("Alarm: No"));
        // Each of these show() calls deletes the preview of the one before, so every result is
        // read within its own statement.
        QCOMPARE(shownText(show("task", {})->findChild<QLabel *>("f_status")), QString("Unknown"));
        QCOMPARE(shownText(show("column", {})->findChild<QLabel *>("f_active")), QString("Deactivated"));
        // Kept in a variable because four checks look at the same preview. Name and photo are
        // hidden for an empty person, while the web label stays visible without text.
        DOCUMENT_PREVIEW *person = show("person", {});
        QVERIFY(!visible(person->findChild<QLabel *>("f_name")));
        QVERIFY(!visible(person->findChild<QLabel *>("f_photo")));
        QVERIFY(visible(person->findChild<QLabel *>("f_www")));
        QVERIFY(shownText(person->findChild<QLabel *>("f_www")).isEmpty());
    }
};

QTEST_MAIN(tst_PreviewTexts)
#include "tst_preview_texts.moc"
