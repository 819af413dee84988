/*
 * Stores documents and links in a test database, fills the list of one doctype from it and
 * compares single cells, addressed by document id and column number. filled() is the way in for
 * the tests; it keeps the list alive through place, so a second call ends the first list. A new
 * database is created before each row and dropped after it, and the doctypes are registered once
 * before the first list is made. The user of these tests has zone z1 but not z2, which is how rows
 * are refused. The export test goes on to read the written file.
 */
#include "database/msettings.h"
#include "doctypes/doctypes.h"
#include "listfixture.h"
#include "lists/documentlist.h"
#include "lists/documentlist_delegate.h"
#include "lists/documentlist_model.h"
#include "store/document_plugins.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"
#include "widgets/mtreeview.h"

#include <QAction>
#include <QDateTime>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace ListTest;

// What the cells of the lists by type hold: dates as date-times or as the
// stored text, flags as booleans, status texts, kind icons, and the rows
// that the zones of the user leave out.
class tst_TypedListCells : public QObject
{
    Q_OBJECT

    ListDb db;
    std::unique_ptr<QWidget> place;

    // The pointer is valid until the next call or cleanup(), so cells of one list have to be read
    // before another is filled. Null means that filling failed, which the tests check first.
    DOCUMENTLIST *filled(const QByteArray &doctype)
    {
        place = std::make_unique<QWidget>();
        DOCUMENTLIST *list = DOCUMENT_PLUGINS::createList(doctype, place.get(), false);
        return fill(list) ? list : nullptr;
    }

    static QImage image(const QIcon &icon)
    {
        // QIcon has no comparison, so icons are compared by their pixels at one size. A missing
        // icon becomes a null image, which equals the QImage() expected for it.
        return icon.isNull() ? QImage() : icon.pixmap(16, 16).toImage();
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        ListDb::initCaches(this);
        DOCTYPES::registerAll();
    }

    void init()
    {
        TestSupport::resetState();
        db.create("cells");
    }

    void cleanup()
    {
        // The list goes before its database, so that no list is left over a database that is gone.
        place.reset();
        db.drop();
    }

    void noteShowsItsKindAndTime_data()
    {
        QTest::addColumn<QVariantMap>("fields");
        QTest::addColumn<QString>("icon"); // empty: none
        QTest::addColumn<QDateTime>("date");
        const QDateTime time(QDate(2014, 5, 29), QTime(7, 11, 20));
        // Without date the datetime field gives the time, and without icon the note icon is the
        // default.
        QTest::newRow("datetime only, no kind")
            << QVariantMap { { "datetime", "2014-05-29T07:11:20" } } << ":/note.svg" << time;
        // Both fields are set to different times, so the result tells that date is taken first.
        QTest::newRow("date before datetime") << QVariantMap { { "date", "2014-05-29T07:11:20" },
            { "datetime", "2001-01-01T00:00:00" }, { "icon", "email" } }
                                              << ":/email.svg" << time;
        QTest::newRow("empty kind") << QVariantMap { { "icon", "" } } << ":/note.svg" << QDateTime();
        QTest::newRow("phone") << QVariantMap { { "icon", "phone" } } << ":/phone.svg" << QDateTime();
        // A kind that is given but not known shows no icon at all; the default is for a missing or
        // empty one.
        QTest::newRow("unknown kind") << QVariantMap { { "icon", "xyz" } } << "" << QDateTime();
        QTest::newRow("a path as kind") << QVariantMap { { "icon", "../note" } } << "" << QDateTime();
    }
    void noteShowsItsKindAndTime()
    {
        QFETCH(QVariantMap, fields);
        QFETCH(QString, icon);
        QFETCH(QDateTime, date);
        fields.insert("name", "Call");
        db.put("n1", "note", fields);
        db.put("pr", "project", { { "name", "Engine" } });
        db.link("l1", "pr", "project", "n1", "note");
        DOCUMENTLIST *list = filled("note");
        QVERIFY(list);
        QCOMPARE(cell(list, "n1", 0).toString(), QString("Call"));
        QCOMPARE(image(cell(list, "n1", 0, Qt::DecorationRole).value<QIcon>()),
            icon.isEmpty() ? QImage() : image(QIcon(icon)));
        // The type is tested on its own, since toDateTime() would also convert a text, and a note
        // without a time still has to hold an invalid QDateTime here.
        QCOMPARE(cell(list, "n1", 2).userType(), int(QMetaType::QDateTime));
        QCOMPARE(cell(list, "n1", 2).toDateTime(), date);
        QCOMPARE(cell(list, "n1", 3).toString(), QString("Engine"));
    }

    void eventsSortByTimeWithTheirAlarm()
    {
        db.put("e1", "event",
            { { "name", "New year" }, { "datetime", "2014-01-02T09:00:00" }, { "alarm", true } });
        db.put("e2", "event", { { "name", "Old year" }, { "datetime", "2013-12-31T23:00:00" } });
        // e3 is the earliest event but lies in zone z2, so it would come first in the order below
        // if the zone were not tested.
        db.put("e3", "event",
            { { "name", "Refused" }, { "datetime", "2013-01-01T00:00:00" },
                { "zone", QStringList { "z2" } } });
        DOCUMENTLIST *list = filled("event");
        QVERIFY(list);
        // Column 0 is the time. By name or by id e1 would come first, so the order e2, e1 proves
        // the sort by time.
        list->treeView()->sortByColumn(0, Qt::AscendingOrder);
        QCOMPARE(ids(list), (QList<QByteArray> { "e2", "e1" }));
        QCOMPARE(cell(list, "e1", 3), QVariant(true));
        // e2 has no alarm field at all, and the cell still holds false.
        QCOMPARE(cell(list, "e2", 3), QVariant(false));
        QCOMPARE(cell(list, "e2", 1).toString(), QString("Old year"));
    }

    void taskShowsStatusTextAndDates_data()
    {
        // A QVariant column can tell a missing status from an empty one: the invalid value makes
        // the test leave the field out.
        QTest::addColumn<QVariant>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("not started") << QVariant("notstarted") << "Not started";
        QTest::newRow("finished") << QVariant("finished") << "Finished";
        QTest::newRow("capitalised key") << QVariant("Started") << "Unknown";
        QTest::newRow("empty") << QVariant("") << "Unknown";
        QTest::newRow("missing") << QVariant() << "Unknown";
    }
    void taskShowsStatusTextAndDates()
    {
        QFETCH(QVariant, status);
        QFETCH(QString, text);
        QVariantMap fields { { "name", "Paint" }, { "begindate", "2014-05-29" }, { "enddate", "" } };
        if (status.isValid())
            fields.insert("status", status);
        db.put("t1", "task", fields);
        DOCUMENTLIST *list = filled("task");
        QVERIFY(list);
        QCOMPARE(cell(list, "t1", 7).toString(), text);
        QCOMPARE(cell(list, "t1", 2).toDateTime().date(), QDate(2014, 5, 29));
        // An empty enddate keeps the date-time type with an invalid value instead of turning into
        // an empty text.
        QCOMPARE(cell(list, "t1", 3).userType(), int(QMetaType::QDateTime));
        QVERIFY(!cell(list, "t1", 3).toDateTime().isValid());
    }

    void reportsAreZoneTested()
    {
        db.put("r1", "report",
            { { "name", "Sales" }, { "zone", QStringList { "z1" } }, { "color", "#00ff00" } });
        db.put("r2", "report", { { "name", "Secret" }, { "zone", QStringList { "z2" } } });
        DOCUMENTLIST *list = filled("report");
        QVERIFY(list);
        QCOMPARE(ids(list), (QList<QByteArray> { "r1" }));
        // toList() of a plain text would be empty, so the cell has to hold the zones as a real
        // list.
        QCOMPARE(cell(list, "r1", 2).toList(), QVariantList { "z1" });
        QCOMPARE(cell(list, "r1", 3).toString(), QString("#00ff00"));
    }

    void companyShowsItsFieldsAndPersons()
    {
        db.put("c1", "company",
            { { "name", "Acme" }, { "idnumber", "123" }, { "vatnumber", "CZ123" }, { "city", "Brno" } });
        db.put("p1", "person",
            { { "firstname", "Ada" }, { "surname", "Lovelace" }, { "displayname", "Countess" } });
        db.put("p2", "person", { { "firstname", "Bob" }, { "surname", "Plain" } });
        db.put("n1", "note", { { "name", "Note" } });
        // The links run both ways, l1 from the company and l2 to it, and both persons must appear.
        // l3 leads to a note, which has no place in the column of persons.
        db.link("l1", "c1", "company", "p1", "person");
        db.link("l2", "p2", "person", "c1", "company");
        db.link("l3", "c1", "company", "n1", "note");
        db.link("l4", "c1", "company", "gone", "person");
        DOCUMENTLIST *list = filled("company");
        QVERIFY(list);
        QCOMPARE(cell(list, "c1", 0).toString(), QString("Acme"));
        QCOMPARE(cell(list, "c1", 1).toString(), QString("123"));
        QCOMPARE(cell(list, "c1", 2).toString(), QString("CZ123"));
        QCOMPARE(cell(list, "c1", 3).toString(), QString("Brno"));
        QCOMPARE(cell(list, "c1", 4).toString(), QString());
        // A person without display name ends in the comma; a missing one
        // adds no line.
        QCOMPARE(cell(list, "c1", 6).toString(), QString("Ada Lovelace, Countess\nBob Plain,"));
        QCOMPARE(cell(list, "c1", 5).toString(), QString());
        QCOMPARE(cell(list, "c1", 7).toString(), QString());
    }

    void projectDatesStayTextTimesheetDatesConvert()
    {
        db.put("pr", "project",
            { { "name", "Engine" }, { "begindate", "2014-05-29" }, { "enddate", "" }, { "status", "Running" },
                { "idnumber", "P-1" } });
        db.put("ts", "timesheet",
            { { "name", "Work" }, { "begindate", "" }, { "enddate", "2014-05-29T10:00:00" },
                { "duration", 1.5 }, { "price", 100 } });
        DOCUMENTLIST *projects = filled("project");
        QVERIFY(projects);
        // Project dates are handed out as the stored text, so an empty one is an empty text and
        // not an invalid date-time as in the timesheet below.
        QCOMPARE(cell(projects, "pr", 3), QVariant(QString("2014-05-29")));
        QCOMPARE(cell(projects, "pr", 4), QVariant(QString()));
        // A project status is shown as stored, whereas a task whose status is not a known key
        // shows Unknown.
        QCOMPARE(cell(projects, "pr", 8).toString(), QString("Running"));
        QCOMPARE(cell(projects, "pr", 1).toString(), QString("P-1"));

        // This call replaces place and with it the project list, so projects must not be used from
        // here on.
        DOCUMENTLIST *timesheets = filled("timesheet");
        QVERIFY(timesheets);
        QCOMPARE(cell(timesheets, "ts", 2).userType(), int(QMetaType::QDateTime));
        QVERIFY(!cell(timesheets, "ts", 2).toDateTime().isValid());
        QCOMPARE(cell(timesheets, "ts", 3).toDateTime(), QDateTime(QDate(2014, 5, 29), QTime(10, 0)));
        QCOMPARE(cell(timesheets, "ts", 8), QVariant(false));
        QCOMPARE(cell(timesheets, "ts", 6).toString(), QString("1.5"));
        QCOMPARE(cell(timesheets, "ts", 7).toString(), QString("100.00"));
    }

    void pricesShowAsTheEditorWritesThem_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QVariant>("price");
        QTest::addColumn<QString>("text");
        // The price gets two decimals and the decimal sign of the locale but no group separator:
        // 1500.5 becomes 1500,50.
        QTest::newRow("Czech") << "cs_CZ" << QVariant(1500.5) << QStringLiteral("1500,50");
        QTest::newRow("C") << "C" << QVariant(1500.5) << QStringLiteral("1500.50");
        // A stored text is read with a decimal point whatever the locale, so 0.7 becomes 0,70.
        QTest::newRow("Czech, stored as text") << "cs_CZ" << QVariant("0.7") << QStringLiteral("0,70");
        QTest::newRow("no number") << "cs_CZ" << QVariant("on request") << QStringLiteral("on request");
    }

    void pricesShowAsTheEditorWritesThem()
    {
        QFETCH(QString, locale);
        QFETCH(QVariant, price);
        QFETCH(QString, text);
        db.put("ts", "timesheet", { { "name", "Work" }, { "price", price } });
        // A default-constructed QLocale is the current default, kept here to be put back.
        const QLocale before;
        QLocale::setDefault(QLocale(locale));
        DOCUMENTLIST *timesheets = filled("timesheet");
        // Restored before the first check, because a failing check leaves the test. The cells are
        // read after this, so their text has to be made while the list is filled.
        QLocale::setDefault(before);
        QVERIFY(timesheets);
        QCOMPARE(cell(timesheets, "ts", 7).toString(), text);
        // The document keeps its number.
        QCOMPARE(db.read("ts").value("price"), price);
    }

    void timesheetExportWritesDurationsAsShown_data()
    {
        QTest::addColumn<int>("durationFormat");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("decimal"); // of the export
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QStringList>("cells"); // of 1 h, 2.5 h and none, as written
        // Durations are stored in hours: 1 h is 60 minutes and 2.5 h are 150. A missing one is an
        // empty text, which CSV writes in quotes and HTML leaves empty.
        QTest::newRow("minutes, CSV") << 0 << 1 << "."
                                      << "csv"
                                      << "\"Duration (min)\"" << QStringList { "60", "150", "\"\"" };
        QTest::newRow("minutes, HTML") << 0 << 1 << "."
                                       << "html"
                                       << "Duration (min)" << QStringList { "60", "150", "" };
        // The comma is the decimal sign set for the export. The two decimals set for the list do
        // not pad the number, so 2.5 is written as 2,5 and 1 stays 1.
        QTest::newRow("hours, decimal comma") << 1 << 2 << ","
                                              << "csv"
                                              << "\"Duration (hrs)\"" << QStringList { "1", "2,5", "\"\"" };
        // The days as the list rounds them: 0.04 and 0.10.
        QTest::newRow("days, HTML 4") << 2 << 2 << "."
                                      << "xls"
                                      << "Duration (days)" << QStringList { "0.04", "0.1", "" };
        // 2.5 h are written as 2:30, a text and no number, so CSV puts it in quotes.
        QTest::newRow("hours and minutes stay text")
            << 3 << 2 << "."
            << "csv"
            << "\"Duration (h:mm)\"" << QStringList { "\"1:00\"", "\"2:30\"", "\"\"" };
    }

    // The export of the list writes each duration as the list shows it
    // under its heading, not the hours the documents keep.
    void timesheetExportWritesDurationsAsShown()
    {
        QFETCH(int, durationFormat);
        QFETCH(int, decimals);
        QFETCH(QString, decimal);
        QFETCH(QString, suffix);
        QFETCH(QString, heading);
        QFETCH(QStringList, cells);
        MSettings *settings = MSettings::instance();
        settings->setValue(QStringLiteral("general/durationformat"), durationFormat);
        settings->setValue(QStringLiteral("general/durationdecimal"), decimals);
        settings->setValue(QStringLiteral("Export/decimal"), decimal);
        // For days at two decimals, 1 / 24 = 0.0417 is rounded to 0.04 and 2.5 / 24 = 0.1042 to
        // 0.10.
        db.put("t1", "timesheet", { { "name", "Hour" }, { "duration", 1 } });
        db.put("t2", "timesheet", { { "name", "Half" }, { "duration", 2.5 } });
        db.put("t3", "timesheet", { { "name", "None" } });
        DOCUMENTLIST *list = filled("timesheet");
        QVERIFY(list);
        const int column = 6;

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("timesheets.") + suffix);
        // The file name is queued before trigger(), since the action asks for it while it runs.
        // The suffix of the name is all that selects CSV or HTML here.
        DialogAnswerer::startAnswering();
        DialogAnswerer::answerFile(path);
        QAction *exportData = nullptr;
        // The action is found by its visible text, so renaming it makes the check below fail.
        for (QAction *action : list->treeView()->actions()) {
            if (action->text() == QLatin1String("Export data"))
                exportData = action;
        }
        QVERIFY(exportData);
        exportData->trigger();
        DialogAnswerer::stopAnswering();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());

        // Each line's cells in model order; a table row's as well.
        QList<QStringList> rows;
        if (suffix == QLatin1String("csv")) {
            // Plain splitting works as long as no value holds a semicolon or a line break. Empty
            // parts are skipped, or a line break at the end of the file would count as a row.
            for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                rows.append(line.split(QLatin1Char(';')));
        } else {
            // The lazy match ends at the first closing tag. The dot does not match a line break,
            // so a table row has to stand on one line of the file.
            const QRegularExpression row(QStringLiteral("<tr>(.*?)</tr>"));
            // Takes heading and data cells alike, so the heading becomes the first row as in CSV.
            // The variable hides the function cell() in this block.
            const QRegularExpression cell(QStringLiteral("<t[hd]>(.*?)</t[hd]>"));
            for (auto r = row.globalMatch(text); r.hasNext();) {
                QStringList line;
                const QString inner = r.next().captured(1);
                for (auto c = cell.globalMatch(inner); c.hasNext();)
                    line.append(c.next().captured(1));
                rows.append(line);
            }
        }
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.first().value(column), heading);
        QStringList written;
        // Rows are picked by name and not by position, so the order of the export does not matter.
        // contains() also finds a name that stands in quotes. A lost or doubled row changes the
        // length of written.
        for (const char *name : { "Hour", "Half", "None" }) {
            for (const QStringList &line : qAsConst(rows)) {
                if (line.value(0).contains(name))
                    written.append(line.value(column));
            }
        }
        QCOMPARE(written, cells);
    }

    void personWithoutNamesShowsItsDisplayName_data()
    {
        QTest::addColumn<QVariantMap>("fields");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("surname");
        QTest::newRow("display name only")
            << QVariantMap { { "firstname", "" }, { "surname", "" }, { "displayname", "Reception" } }
            << "Reception"
            << "";
        QTest::newRow("no name fields at all")
            << QVariantMap { { "displayname", "Reception" } } << "Reception"
            << "";
        // A single blank counts as no first name, so the display name replaces it too.
        QTest::newRow("blank names") << QVariantMap { { "firstname", " " }, { "displayname", "Reception" } }
                                     << "Reception"
                                     << "";
        // One real name is enough to keep the display name out, even if that leaves the first
        // column empty.
        QTest::newRow("surname only")
            << QVariantMap { { "surname", "Lovelace" }, { "displayname", "Ada" } } << ""
            << "Lovelace";
        QTest::newRow("first name only")
            << QVariantMap { { "firstname", "Ada" }, { "displayname", "Countess" } } << "Ada"
            << "";
        QTest::newRow("nothing") << QVariantMap {} << ""
                                 << "";
    }
    void personWithoutNamesShowsItsDisplayName()
    {
        QFETCH(QVariantMap, fields);
        QFETCH(QString, first);
        QFETCH(QString, surname);
        db.put("p1", "person", fields);
        DOCUMENTLIST *list = filled("person");
        QVERIFY(list);
        QCOMPARE(cell(list, "p1", 0).toString(), first);
        QCOMPARE(cell(list, "p1", 1).toString(), surname);
    }

    // The pseudo-root is a project to the views, but neither a row of the
    // project list, inside forms too, nor a project that others are under.
    void rootIsNeverListed()
    {
        db.put("root", "project", { { "name", "Root" } });
        db.put("pr", "project", { { "name", "Engine" } });
        db.put("p1", "person", { { "firstname", "Ada" } });
        db.put("e1", "event", { { "name", "Call" } });
        // p1 is linked to the root and to pr, e1 to the root alone: the person shows Engine and
        // the event no project.
        db.link("l0", "root", "project", "pr", "project");
        db.link("l1", "root", "project", "p1", "person");
        db.link("l2", "pr", "project", "p1", "person");
        db.link("l3", "root", "project", "e1", "event");

        DOCUMENTLIST *projects = filled("project");
        QVERIFY(projects);
        QCOMPARE(ids(projects), QList<QByteArray> { "pr" });
        DOCUMENTLIST *persons = filled("person");
        QVERIFY(persons);
        QCOMPARE(cell(persons, "p1", 3).toString(), QString("Engine"));
        DOCUMENTLIST *events = filled("event");
        QVERIFY(events);
        QCOMPARE(cell(events, "e1", 4).toString(), QString());

        // A person's projects as its form holds them: the root link stays
        // in the relation, only unlisted.
        place = std::make_unique<QWidget>();
        // filled() cannot be used here, because the filter has to be set before the list is
        // filled.
        DOCUMENTLIST *inForm = DOCUMENT_PLUGINS::createList("project", place.get(), false);
        inForm->setFilter({ "root", "pr" });
        QVERIFY(fill(inForm));
        QCOMPARE(ids(inForm), QList<QByteArray> { "pr" });
        QCOMPARE(inForm->filter(), (QVariantList { "root", "pr" }));
    }

    void columnListShowsEveryDefinition()
    {
        db.put("c1", "column",
            { { "name", "Blank" }, { "active", true }, { "documentlist", "  " }, { "projecttree", "" } });
        // c2 lies in zone z2 and has no active field; it is listed all the same, so this list does
        // not leave out rows by zone.
        db.put(
            "c2", "column", { { "name", "Off" }, { "zone", QStringList { "z2" } }, { "projecttree", "x" } });
        DOCUMENTLIST *list = filled("column");
        QVERIFY(list);
        QCOMPARE(cell(list, "c1", 2), QVariant(true));
        // Column 3 tells whether projecttree is set and column 4 whether documentlist is. The
        // empty text of c1 counts as not set, its two blanks as set; c2 has the x in projecttree
        // and no documentlist.
        QCOMPARE(cell(list, "c1", 3), QVariant(false));
        QCOMPARE(cell(list, "c1", 4), QVariant(true));
        QCOMPARE(cell(list, "c2", 0).toString(), QString("Off"));
        QCOMPARE(cell(list, "c2", 2), QVariant(false));
        QCOMPARE(cell(list, "c2", 3), QVariant(true));
        QCOMPARE(cell(list, "c2", 4), QVariant(false));
        // Shown by the yes/no cell type.
        auto *delegate = qobject_cast<DOCUMENTLIST_DELEGATE *>(list->treeView()->itemDelegate());
        QVERIFY(delegate);
        for (int column = 2; column <= 4; ++column)
            QCOMPARE(delegate->columnType(list->listModel()->index(0, column)),
                int(DOCUMENTLIST_DELEGATE::ColumnBool));
    }

    void fileListFillsItsCustomColumns()
    {
        // The definition is active, names the doctype file and is stored before the list is
        // filled. Its function gets the row of the list: the name plan gives PLAN and key[1] is 0,
        // so the cell reads PLAN0.
        db.put("col", "column",
            { { "name", "Upper" }, { "doctypes", QStringList { "file" } }, { "active", true },
                { "documentlist", "function(r){return r.value.name.toUpperCase() + r.key[1]}" } });
        db.put("f1", "file", { { "name", "plan" } });
        db.put("pr", "project", { { "name", "Engine" } });
        db.link("l1", "f1", "file", "pr", "project");
        DOCUMENTLIST *list = filled("file");
        QVERIFY(list);
        // customColumns() gives column numbers of the model, which is why its first entry goes
        // into cell() below.
        QCOMPARE(list->customColumns().size(), 1);
        QCOMPARE(cell(list, "f1", list->customColumns().first()).toString(), QString("PLAN0"));
        QCOMPARE(cell(list, "f1", 2).toString(), QString("Engine"));
    }
};

QTEST_MAIN(tst_TypedListCells)
#include "tst_typedlist_cells.moc"
