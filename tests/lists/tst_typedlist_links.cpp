#include "doctypes/doctypes.h"
#include "listfixture.h"
#include "lists/documentlist.h"
#include "lists/documentlist_form_adapter.h"
#include "lists/documentlist_model.h"
#include "standin.h"
#include "store/document_plugins.h"
#include "testsupport.h"
#include "widgets/mtreeview.h"

#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

using namespace ListTest;

// Linked names in the project, timesheet, file and event lists: four or
// five names a cell and then "...", the direction of project links, and
// the requests of a list inside a form.
class tst_TypedListLinks : public QObject
{
    Q_OBJECT

    ListDb db;
    // Parent handed to the list under test. filled replaces it, so a list from an earlier call
    // must not be used after the next one.
    std::unique_ptr<QWidget> place;

    // Gives null when fill reports failure, so the tests check the pointer before they read a
    // cell.
    DOCUMENTLIST *filled(const QByteArray &doctype)
    {
        place = std::make_unique<QWidget>();
        DOCUMENTLIST *list = DOCUMENT_PLUGINS::createList(doctype, place.get(), false);
        return fill(list) ? list : nullptr;
    }

    // Pads to two digits: 7 gives "07" and 20 stays "20". Up to 99 the ids then sort as text in
    // the order of their numbers.
    static QByteArray number(int i) { return QByteArray::number(i).rightJustified(2, '0'); }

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
        db.create("links");
    }

    void cleanup()
    {
        // The widgets go first, so that no list is left when its database is dropped.
        place.reset();
        db.drop();
    }

    // Up to four persons are all named. From five on the cell has four names and a line "...", so
    // 20 persons also give five lines.
    void projectNamesFourPersonsAtMost_data()
    {
        QTest::addColumn<int>("persons");
        QTest::addColumn<int>("named");
        QTest::newRow("three") << 3 << 3;
        QTest::newRow("four") << 4 << 4;
        QTest::newRow("five") << 5 << 4;
        QTest::newRow("twenty") << 20 << 4;
    }
    void projectNamesFourPersonsAtMost()
    {
        QFETCH(int, persons);
        QFETCH(int, named);
        db.put("pr", "project", { { "name", "Engine" } });
        QVariantList docs;
        QStringList expected;
        for (int i = 1; i <= persons; ++i) {
            const QString id = "p" + number(i);
            docs.append(QVariantMap { { "_id", id }, { "doctype", "person" },
                { "firstname", QString("First%1").arg(i) }, { "surname", QString("Last%1").arg(i) },
                { "displayname", QString("Display%1").arg(i) } });
            // Both directions of the link count.
            const bool fromProject = i % 2;
            // Odd numbers link from the project to the person, even ones the other way: l01 has
            // "pr" as id1 and "p01" as id2, l02 has "p02" as id1 and "pr" as id2.
            docs.append(QVariantMap { { "_id", "l" + number(i) }, { "doctype", "link" },
                { "id1", fromProject ? "pr" : id }, { "doctype1", fromProject ? "project" : "person" },
                { "id2", fromProject ? id : "pr" }, { "doctype2", fromProject ? "person" : "project" } });
            // The persons with the lowest numbers are expected, in rising order, so the order of
            // the names in the cell is tested along with their count.
            if (i <= named)
                expected.append(QString("First%1 Last%1, Display%1").arg(i));
        }
        if (persons > named)
            expected.append("...");
        db.bulk(docs);
        DOCUMENTLIST *list = filled("project");
        QVERIFY(list);
        // Names are separated by line breaks, since the text of one person already holds a comma,
        // as in "First1 Last1, Display1".
        const QStringList lines = cell(list, "pr", 5).toString().split('\n');
        QCOMPARE(lines, expected);
        for (const QString &line : lines)
            QVERIFY(!line.endsWith(','));
    }

    // Here the direction matters. The parent is id1 and names its child in column 7, while the
    // child, as id2, has an empty cell there. The company is shown in column 6 of the project it
    // is linked to and does not pass on to the parent.
    void projectsColumnNamesChildrenOnly()
    {
        db.put("parent", "project", { { "name", "Parent" } });
        db.put("child", "project", { { "name", "Child" } });
        db.put("co", "company", { { "name", "Acme" } });
        db.link("l1", "parent", "project", "child", "project");
        db.link("l2", "co", "company", "child", "project");
        DOCUMENTLIST *list = filled("project");
        QVERIFY(list);
        QCOMPARE(cell(list, "parent", 7).toString(), QString("Child"));
        QCOMPARE(cell(list, "child", 7).toString(), QString());
        QCOMPARE(cell(list, "child", 6).toString(), QString("Acme"));
        QCOMPARE(cell(list, "parent", 6).toString(), QString());
    }

    void timesheetAndFileNameTheirLinks()
    {
        db.put("ts", "timesheet", { { "name", "Work" } });
        db.put("f1", "file", { { "name", "plan" } });
        db.put(
            "ada", "person", { { "firstname", "Ada" }, { "surname", "Lovelace" }, { "displayname", "A" } });
        for (int i = 1; i <= 5; ++i) {
            const QByteArray id = "pr" + number(i);
            db.put(id, "project", { { "name", QString("Project %1").arg(i) } });
            // Odd projects are id2 of their link and even ones id1, so the four names in the
            // file's cell appear only if both directions are read. The fifth project turns into
            // "...".
            if (i % 2)
                db.link("lf" + number(i), "f1", "file", id, "project");
            else
                db.link("lf" + number(i), id, "project", "f1", "file");
        }
        db.link("lt1", "ts", "timesheet", "pr01", "project");
        db.link("lt2", "ada", "person", "ts", "timesheet");
        // No document has the id "gone". The link must add neither a name nor an empty line to the
        // person cell, which is compared as a whole.
        db.link("lt3", "ts", "timesheet", "gone", "person");

        DOCUMENTLIST *timesheets = filled("timesheet");
        QVERIFY(timesheets);
        QCOMPARE(cell(timesheets, "ts", 5).toString(), QString("Project 1"));
        QCOMPARE(cell(timesheets, "ts", 4).toString(), QString("Ada Lovelace, A"));

        DOCUMENTLIST *files = filled("file");
        QVERIFY(files);
        QCOMPARE(cell(files, "f1", 2).toString(), QString("Project 1\nProject 2\nProject 3\nProject 4\n..."));
    }

    // Each event id takes five keys. The seven ids are split into e01 to e05 with 25 keys and e06
    // and e07 with 10.
    void eventListInAFormReadsFiveIdsARequest()
    {
        QVariantList filter;
        for (int i = 1; i <= 7; ++i) {
            const QByteArray id = "e" + number(i);
            db.put(id, "event", { { "name", QString("Event %1").arg(i) } });
            filter.append(QString::fromLatin1(id));
        }
        db.put("t1", "task", { { "name", "Task" } });
        db.put("pr", "project", { { "name", "Engine" } });
        db.put(
            "ada", "person", { { "firstname", "Ada" }, { "surname", "Lovelace" }, { "displayname", "A" } });
        db.link("l1", "e01", "event", "t1", "task");
        db.link("l2", "pr", "project", "e07", "event");
        db.link("l3", "e07", "event", "ada", "person");

        StandIn standIn;
        // The route is set after the documents are written and before the adapter exists, so the
        // first load of the list passes through the log.
        db.routeThrough(standIn);
        place = std::make_unique<QWidget>();
        auto *adapter = new DOCUMENTLIST_FORM_ADAPTER(place.get());
        adapter->setDoctype("event");
        adapter->setFilter(filter);
        QVERIFY(fill(adapter->list()));

        const QList<StandIn::Logged> reads = viewRequests(standIn, "events");
        QCOMPARE(reads.size(), 2);
        QCOMPARE(keyCount(reads.at(0)), 25);
        QCOMPARE(keyCount(reads.at(1)), 10);
        // The query arrives percent-encoded and may hold spaces in its JSON, so it is decoded and
        // stripped before the exact keys are compared: each id with 0 to 4.
        const QUrlQuery query(QString::fromLatin1(reads.at(1).rawQuery));
        QCOMPARE(query.queryItemValue("keys", QUrl::FullyDecoded).remove(' '),
            QString("[[\"e06\",0],[\"e06\",1],[\"e06\",2],[\"e06\",3],[\"e06\",4],"
                    "[\"e07\",0],[\"e07\",1],[\"e07\",2],[\"e07\",3],[\"e07\",4]]"));
        // Names are read with one request for each linked doctype, not one for each event. No
        // event here is linked to a company, so that view is not asked at all.
        QCOMPARE(viewRequests(standIn, "tasks-only").size(), 1);
        QCOMPARE(viewRequests(standIn, "projects-only").size(), 1);
        QCOMPARE(viewRequests(standIn, "persons-only").size(), 1);
        QCOMPARE(viewRequests(standIn, "companies-only").size(), 0);

        DOCUMENTLIST *list = adapter->list();
        QCOMPARE(list->listModel()->rowCount(), 7);
        QCOMPARE(cell(list, "e01", 6).toString(), QString("Task"));
        // e07 is id2 in its project link and id1 in its person link, and both names are found.
        QCOMPARE(cell(list, "e07", 4).toString(), QString("Engine"));
        QCOMPARE(cell(list, "e07", 5).toString(), QString("Ada Lovelace, A"));

        // An empty filter asks nothing.
        standIn.clearLog();
        // The same list is loaded again. The log was cleared just before, so the counts below
        // belong to this load alone, and the seven earlier rows must be gone as well.
        adapter->setFilter(QVariantList());
        QVERIFY(fill(list));
        QCOMPARE(viewRequests(standIn, "events").size(), 0);
        for (const QString view : { "tasks-only", "projects-only", "persons-only", "companies-only" })
            QCOMPARE(viewRequests(standIn, view).size(), 0);
        QCOMPARE(list->listModel()->rowCount(), 0);
    }
};

QTEST_MAIN(tst_TypedListLinks)
#include "tst_typedlist_links.moc"
