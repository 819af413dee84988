/*
 * Drives the project summary dialog through its widgets and checks the dates it fills in and the
 * report it builds. init() gives each test a new database holding only project P, and cleanup()
 * drops it, so a test adds just its own documents. note() and link() store documents and hang them
 * on a project, setPeriod() fills in the dates, and build() runs the summary and returns a copy of
 * the report that outlives the dialog. The database, the link counter and the folder for the
 * output file are shared by all tests of the object.
 */
#include "database/clock.h"
#include "exportfixture.h"
#include "listfixture.h"
#include "projecttree/summary_project_dialog.h"
#include "standin.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"
#include "widgets/mdatetimeeditwithcalendar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextTable>
#include <QToolButton>
#include <QtTest>

#include <memory>

// The project summary: the period choices, which documents a section
// takes, the sub-project modes and the totals.
class tst_Summary : public QObject
{
    Q_OBJECT

    ListDb db;
    // One folder serves the whole run, so the summary.odt of an earlier test can still be there
    // when the next one builds.
    QTemporaryDir folder;
    // Every summary is handed to the desktop to open: never for real.
    ExportTest::DesktopStub office;
    // Numbers the link documents l1, l2 and so on. It is not reset between tests, so an id is not
    // used twice in a run.
    int links = 0;

    // Finds a widget by object name and type, so renaming one in the dialog's form breaks these
    // tests. A missing widget ends the whole run through qFatal, which is why callers use the
    // result unchecked.
    template <typename T> static T *child(QObject *dialog, const char *name)
    {
        T *found = dialog->findChild<T *>(name);
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }

    // Writes the two date fields directly and leaves the f_period choice as it is. A null date
    // stands for an open end of the period.
    static void setPeriod(SUMMARY_project_dialog *dialog, const QDate &from, const QDate &to)
    {
        child<MDateTimeEditWithCalendar>(dialog, "f_period_from")->setDate(from);
        child<MDateTimeEditWithCalendar>(dialog, "f_period_to")->setDate(to);
    }

    // The parent comes first, each id followed by its doctype. Only the link is written here; the
    // documents at both ends are stored separately.
    void link(const QByteArray &parent, const QByteArray &parentDoctype, const QByteArray &id,
        const QByteArray &doctype)
    {
        db.link("l" + QByteArray::number(++links), parent, parentDoctype, id, doctype);
    }

    // The id is also the note's name, so a test can look for the id in the report text. Without an
    // icon the field is left out of the document instead of being stored empty.
    void note(const QByteArray &id, const QByteArray &project, const QString &datetime,
        const QString &icon = QString())
    {
        QVariantMap fields { { "name", QString::fromUtf8(id) }, { "datetime", datetime } };
        if (!icon.isEmpty())
            fields.insert("icon", icon);
        db.put(id, "note", fields);
        link(project, "project", id, "note");
    }

    // Builds the report; a copy of it (the dialog goes afterwards).
    std::unique_ptr<QTextDocument> build(SUMMARY_project_dialog *dialog)
    {
        // The full name: a bare one would be asked about once summary.odt is there.
        DialogAnswerer::answerFile(folder.path() + "/summary.odt");
        // The file name must be set as an answer before this call, because summary() asks for it
        // while it runs.
        dialog->summary();
        return std::unique_ptr<QTextDocument>(dialog->report().clone());
    }

    // Section titles are known by their size of 16 points alone. If the report's title size
    // changes, this number has to change with it, or the list comes back empty.
    static QStringList sectionTitles(const QTextDocument &document)
    {
        QStringList titles;
        // The size may sit on the block's own character format or only on its first piece of text,
        // so both are looked at.
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            if (block.charFormat().fontPointSize() == 16
                || block.begin().fragment().charFormat().fontPointSize() == 16)
                titles.append(block.text());
        return titles;
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        ListDb::initCaches(this);
        // Checked once for all tests: without the folder build() would have nowhere to put the
        // report.
        QVERIFY(folder.isValid());
    }

    // Runs before each data row too, so every row starts from an empty database with project P.
    // Answering begins last, when the state that a dialog works on is ready.
    void init()
    {
        TestSupport::resetState();
        db.create("summary");
        db.put("P", "project", { { "name", "Main" } });
        DialogAnswerer::startAnswering();
    }

    // QtTest calls this after a failed test as well, so a clock set by periods() or a leftover
    // database does not reach the next row.
    void cleanup()
    {
        DialogAnswerer::stopAnswering();
        Clock::reset();
        db.drop();
    }

    // position is the index in the f_period box: 2 is yesterday, 3 and 4 the current and previous
    // week, 5 and 6 the months, 7 and 8 the quarters, 9 and 10 the years. A current period ends
    // today, not at its calendar end; a previous one is a full span.
    void periods_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("position");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        const QDate sunday(2016, 3, 6);
        // Weeks begin on Monday, so Sunday 6 March 2016 belongs to the week begun six days before,
        // on 29 February.
        QTest::newRow("current week on a Sunday") << sunday << 3 << QDate(2016, 2, 29) << sunday;
        QTest::newRow("previous week on a Sunday") << sunday << 4 << QDate(2016, 2, 22) << QDate(2016, 2, 28);
        QTest::newRow("current week on a Monday")
            << QDate(2016, 2, 29) << 3 << QDate(2016, 2, 29) << QDate(2016, 2, 29);
        QTest::newRow("previous month, leap year")
            << QDate(2016, 3, 1) << 6 << QDate(2016, 2, 1) << QDate(2016, 2, 29);
        QTest::newRow("previous month") << QDate(2015, 3, 1) << 6 << QDate(2015, 2, 1) << QDate(2015, 2, 28);
        QTest::newRow("current month") << QDate(2015, 3, 9) << 5 << QDate(2015, 3, 1) << QDate(2015, 3, 9);
        QTest::newRow("current quarter in December")
            << QDate(2015, 12, 10) << 7 << QDate(2015, 10, 1) << QDate(2015, 12, 10);
        // The quarter before January to March lies in the year before, so both the year and the
        // months have to step back.
        QTest::newRow("previous quarter in January")
            << QDate(2016, 1, 15) << 8 << QDate(2015, 10, 1) << QDate(2015, 12, 31);
        // May is in the quarter from April to June, so the previous one is January to March, not
        // the three months before May.
        QTest::newRow("previous quarter in May")
            << QDate(2016, 5, 15) << 8 << QDate(2016, 1, 1) << QDate(2016, 3, 31);
        QTest::newRow("previous year") << QDate(2016, 1, 1) << 10 << QDate(2015, 1, 1) << QDate(2015, 12, 31);
        QTest::newRow("current year on 1 January")
            << QDate(2016, 1, 1) << 9 << QDate(2016, 1, 1) << QDate(2016, 1, 1);
        QTest::newRow("yesterday") << QDate(2016, 3, 1) << 2 << QDate(2016, 2, 29) << QDate(2016, 2, 29);
    }

    void periods()
    {
        QFETCH(QDate, today);
        QFETCH(int, position);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        // The clock is set before the dialog exists, so any date it works out, on creation or on a
        // later choice, starts from this day.
        Clock::setNow(QDateTime(today, QTime(10, 0)));
        QPointer<SUMMARY_project_dialog> dialog = new SUMMARY_project_dialog("P");
        auto *period = child<QComboBox>(dialog, "f_period");
        auto *fromField = child<MDateTimeEditWithCalendar>(dialog, "f_period_from");
        auto *toField = child<MDateTimeEditWithCalendar>(dialog, "f_period_to");
        // The box has to start on "Manually": a QComboBox reports a change only when the index
        // differs, and every row picks a position other than 0.
        QCOMPARE(period->currentText(), QString("Manually"));
        period->setCurrentIndex(position);
        QCOMPARE(fromField->date(), from);
        QCOMPARE(toField->date(), to);
        QVERIFY(!fromField->isEnabled() && !toField->isEnabled());
        // Going back to manual entry unlocks the fields but keeps the dates of the last choice, as
        // the check on the end date shows.
        period->setCurrentIndex(0);
        QVERIFY(fromField->isEnabled() && toField->isEnabled());
        QCOMPARE(toField->date(), to);
        dialog->reject();
        // The dialog is destroyed later from the event loop, so the guarded pointer is polled
        // until it turns null.
        QTRY_VERIFY(!dialog);
    }

    void periodBounds_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QStringList>("taken");
        QTest::newRow("May 2014") << QDate(2014, 5, 1) << QDate(2014, 5, 31)
                                  << QStringList { "first", "last" };
        QTest::newRow("no lower bound")
            << QDate() << QDate(2014, 5, 31) << QStringList { "before", "first", "last" };
        QTest::newRow("no upper bound")
            << QDate(2014, 5, 1) << QDate() << QStringList { "first", "last", "after" };
    }

    // The notes lie one second apart on either side of each bound. The last day counts in full: 31
    // May 23:59:59 is taken and 1 June 00:00:00 is not. A note without a date is left out even
    // when one end is open.
    void periodBounds()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QStringList, taken);
        note("before", "P", "2014-04-30T23:59:59");
        note("first", "P", "2014-05-01T00:00:00");
        note("last", "P", "2014-05-31T23:59:59");
        note("after", "P", "2014-06-01T00:00:00");
        note("undated", "P", "");
        auto *dialog = new SUMMARY_project_dialog("P");
        setPeriod(dialog, from, to);
        const QString text = build(dialog)->toPlainText();
        QStringList found;
        // found follows the order of this list, not that of the report, so the expected lists must
        // be written in the same order.
        for (const char *name : { "before", "first", "last", "after", "undated" })
            if (text.contains(name))
                found.append(name);
        QCOMPARE(found, taken);
    }

    // Four documents hang on P but the count is 2: the timesheet and the visible task. The task in
    // zone z2 is left out, and the person is named under the participants instead of being
    // counted. Price and duration come from the timesheet alone, 1500 and 2.5.
    void totalsAndTable()
    {
        db.put("ts", "timesheet",
            { { "name", "Work" }, { "enddate", "2014-05-02T10:00:00" }, { "price", 1500 },
                { "duration", 2.5 } });
        link("P", "project", "ts", "timesheet");
        // The "<" in the description must reach the report as a plain character; taken as markup
        // it could open a tag and lose the text after it.
        db.put("t", "task",
            { { "name", "Job" }, { "enddate", "2014-05-03T10:00:00" }, { "status", "finished" },
                { "description", "x<y" } });
        link("P", "project", "t", "task");
        db.put("hidden", "task",
            { { "name", "Secret" }, { "enddate", "2014-05-03T10:00:00" }, { "zone", QStringList { "z2" } } });
        link("P", "project", "hidden", "task");
        db.putPerson("pp", "Pat", "Person");
        link("P", "project", "pp", "person");

        auto *dialog = new SUMMARY_project_dialog("P");
        setPeriod(dialog, QDate(2014, 5, 1), QDate(2014, 5, 31));
        child<QCheckBox>(dialog, "f_col_desc")->setChecked(true);
        const std::unique_ptr<QTextDocument> report = build(dialog);
        const QString text = report->toPlainText();
        QVERIFY2(text.contains("Overall summary\nCount: 2 Price: 1500 Duration: 2.5"), qPrintable(text));
        QVERIFY(text.contains("Participating persons\nPat Person"));
        QVERIFY(text.contains("Finished"));
        QVERIFY(text.contains("x<y"));
        QVERIFY(!text.contains("Secret"));
        // This heading belongs to reports split into one section for each project, as
        // subprojects() checks, and no sub-projects are included here.
        QVERIFY(!text.contains("Project summary"));

        // A QTextTable is also a QTextFrame, so tables turn up among the child frames. A failed
        // cast sets the pointer back to null, so it is non-null after the loop only if a table was
        // found.
        QTextTable *table = nullptr;
        for (QTextFrame *frame : report->rootFrame()->childFrames())
            if ((table = qobject_cast<QTextTable *>(frame)))
                break;
        QVERIFY(table);
        QStringList headers;
        for (int c = 0; c < table->columns(); ++c)
            headers.append(table->cellAt(0, c).firstCursorPosition().block().text());
        // The extra parentheses keep the macro from splitting the braced list at its commas.
        QCOMPARE(headers, (QStringList { "Type", "Color", "Date & Time", "Name", "Price" }));
        // Timesheet first (by date), then the task with its status and
        // description rows.
        QCOMPARE(table->cellAt(1, 4).firstCursorPosition().block().text(), QString("1500"));
        QCOMPARE(table->cellAt(2, 3).firstCursorPosition().block().text(), QString("Job"));
        // The task was stored without a price, and the column shows 0 for it, not an empty cell.
        QCOMPARE(table->cellAt(2, 4).firstCursorPosition().block().text(), QString("0"));
        // The five rows are the header, the timesheet, the task, its status and its description.
        // The hidden task adds none.
        QCOMPARE(table->rows(), 5);
    }

    // Both modes reach 7 by different sums. Individually, Main takes S1, S2, nP and shared (4) and
    // Sub one takes S11, nS1 and shared (3). In the main list S1, S2, S11, nP, nS1, nS11 and
    // shared count once each. The space after the 7 keeps a number such as 70 from matching.
    void subprojects_data()
    {
        QTest::addColumn<bool>("individually");
        QTest::addColumn<bool>("cycle");
        QTest::addColumn<QStringList>("sections");
        QTest::addColumn<QString>("overall");
        QTest::newRow("individually, depth 1")
            << true << false << QStringList { "Main", "Sub one", "Sub two" } << "Count: 7 ";
        QTest::newRow("to the main list") << false << false << QStringList { "Main" } << "Count: 7 ";
        QTest::newRow("to the main list, projects linked in a cycle")
            << false << true << QStringList { "Main" } << "Count: 7 ";
    }

    void subprojects()
    {
        QFETCH(bool, individually);
        QFETCH(bool, cycle);
        QFETCH(QStringList, sections);
        QFETCH(QString, overall);
        // P holds S1 and S2 (and S3 of a zone not granted); S1 holds S11.
        // Every project and every note ends in May 2014; the shared note is
        // linked to P and to S1.
        for (const char *id : { "S1", "S2", "S11", "S3" }) {
            QVariantMap fields { { "name",
                                     QString(id) == "S1"       ? "Sub one"
                                         : QString(id) == "S2" ? "Sub two"
                                                               : QString(id) },
                { "enddate", "2014-05-10T00:00:00" } };
            if (QByteArray(id) == "S3")
                fields.insert("zone", QStringList { "z2" });
            db.put(id, "project", fields);
        }
        link("P", "project", "S1", "project");
        link("P", "project", "S2", "project");
        link("P", "project", "S3", "project");
        link("S1", "project", "S11", "project");
        // Closes the ring P, S1, S11, P. Gathering the sub-projects must still come to an end, and
        // the count must stay the same as without the ring.
        if (cycle)
            link("S11", "project", "P", "project");
        note("nP", "P", "2014-05-02T00:00:00");
        note("nS1", "S1", "2014-05-03T00:00:00");
        note("nS11", "S11", "2014-05-04T00:00:00");
        note("nS3", "S3", "2014-05-04T00:00:00");
        note("shared", "P", "2014-05-05T00:00:00");
        link("S1", "project", "shared", "note");

        auto *dialog = new SUMMARY_project_dialog("P");
        setPeriod(dialog, QDate(2014, 5, 1), QDate(2014, 5, 31));
        child<QGroupBox>(dialog, "f_inc_subprojects")->setChecked(true);
        child<QRadioButton>(dialog, individually ? "f_inc_individually" : "f_inc_to_mainlist")
            ->setChecked(true);
        // One level down from P are S1 and S2, so S11 gets no section of its own. The main-list
        // rows still expect nS11 with the same setting, so the depth does not limit that mode.
        child<QSpinBox>(dialog, "f_inc_depth")->setValue(1);
        const std::unique_ptr<QTextDocument> report = build(dialog);
        const QString text = report->toPlainText();

        QCOMPARE(sectionTitles(*report), sections);
        QVERIFY2(text.contains("Overall summary\n" + overall), qPrintable(text));
        // nS3 itself carries no zone. It stays out because the project it hangs on is not visible.
        QVERIFY(!text.contains("nS3"));
        if (individually) {
            // One heading for each of the sections Main, Sub one and Sub two. The shared note
            // shows in both projects it is linked to, while the main list below holds it once.
            QCOMPARE(text.count("Project summary"), 3);
            QCOMPARE(text.count("shared"), 2);
            QVERIFY(!text.contains("nS11"));
        } else {
            QCOMPARE(text.count("shared"), 1);
            QCOMPARE(text.count("nS11"), 1);
        }
    }

    void noteKinds()
    {
        note("mailnote", "P", "2014-05-02T00:00:00", "email");
        note("phonenote", "P", "2014-05-02T00:00:00", "phone");
        note("plainnote", "P", "2014-05-02T00:00:00");
        auto *dialog = new SUMMARY_project_dialog("P");
        setPeriod(dialog, QDate(2014, 5, 1), QDate(2014, 5, 31));
        // One click takes the notes with the email icon out; notes with the phone icon or with
        // none are not affected by this button.
        child<QToolButton>(dialog, "f_type_mail")->click();
        const QString text = build(dialog)->toPlainText();
        QVERIFY(!text.contains("mailnote"));
        QVERIFY(text.contains("phonenote"));
        QVERIFY(text.contains("plainnote"));
    }

    // Tries every way of closing the dialog while a report is being built and expects the build to
    // finish once, with one file opened, before the dialog goes away.
    void buildIgnoresOkCancelAndEscape()
    {
        note("n", "P", "2014-05-02T00:00:00");
        StandIn standIn;
        db.routeThrough(standIn);
        // Holds back the answer about persons for 1500 ms, so the build is still waiting when the
        // timer fires after 100 ms.
        standIn.setForwardDelay([](const StandIn::Logged &request) {
            return request.path.contains("project-person") ? 1500 : 0;
        });
        ExportTest::DesktopStub stub;
        QPointer<SUMMARY_project_dialog> dialog = new SUMMARY_project_dialog("P");
        dialog->show();
        setPeriod(dialog, QDate(2014, 5, 1), QDate(2014, 5, 31));
        bool pokedWhileBuilding = false;
        // The timer fires inside build(), while summary() waits for the delayed answer. With the
        // dialog as its context, it would not fire after the dialog's destruction.
        QTimer::singleShot(100, dialog, [&dialog, &pokedWhileBuilding] {
            // Recorded before the closing attempts. Without this check the test would prove
            // nothing if the build had already ended.
            pokedWhileBuilding = dialog->isBuilding();
            QTest::keyClick(dialog, Qt::Key_Escape);
            child<QPushButton>(dialog, "f_cancel")->click();
            child<QPushButton>(dialog, "f_ok")->click();
            dialog->close();
            dialog->reject();
        });
        const QString text = build(dialog)->toPlainText();
        QVERIFY(pokedWhileBuilding);
        QCOMPARE(text.count("Overall summary"), 1);
        QVERIFY(text.contains("n"));
        QTRY_COMPARE(stub.calls(), QStringList { folder.path() + "/summary.odt" });
        // None of the ignored attempts is repeated here: the dialog has to leave by itself once
        // the report is done.
        QTRY_VERIFY(!dialog);
    }
};

// The test class is defined in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(tst_Summary)
#include "tst_summary.moc"
