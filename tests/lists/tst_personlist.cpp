#include "doctypes/doctypes.h"
#include "listfixture.h"
#include "lists/documentlist_model.h"
#include "lists/documentlist_person.h"
#include "standin.h"
#include "testsupport.h"
#include "widgets/mtreeview.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace ListTest;

namespace {

// The values are the column numbers of the list's model, so their order has to follow the order of
// its columns.
enum Column { Firstname, Surname, Company, Project, Events, Zones, Color };

} // namespace

// The person list: its cells, the linked names of its companies, projects
// and events (five at most, then "..."), the zone test of rows and of
// linked documents, filter mode and stopping.
class tst_PersonListFill : public QObject
{
    Q_OBJECT

    ListDb db;
    std::unique_ptr<QWidget> place;

    // The widget in place owns the list. A second call in the same test would replace that widget
    // and delete the first list with it.
    DOCUMENTLIST_PERSON *makeList()
    {
        place = std::make_unique<QWidget>();
        return new DOCUMENTLIST_PERSON(place.get(), false);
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
        db.create("persons");
    }

    void cleanup()
    {
        // The widget takes a list that still exists with it, so this comes before the database is
        // dropped.
        place.reset();
        db.drop();
    }

    void showsCellsAndLinksOfEitherDirection()
    {
        db.put("p1", "person",
            { { "firstname", "Ada" }, { "surname", "Lovelace" }, { "zone", QStringList { "z1" } },
                { "color", "#ff0000" } });
        db.put("ca", "company", { { "name", "Alpha Ltd" } });
        // The trailing space is deliberate: the cell must show the name without it.
        db.put("cb", "company", { { "name", "Beta Ltd " } });
        db.put("pr", "project", { { "name", "Engine" } });
        db.link("l1", "p1", "person", "ca", "company");
        // Here the company is the first end of the link and the person the second, the reverse of
        // l1; both must count.
        db.link("l2", "cb", "company", "p1", "person");
        db.link("l3", "pr", "project", "p1", "person");
        db.link("l4", "p1", "person", "pr", "project"); // the same project twice

        DOCUMENTLIST_PERSON *list = makeList();
        QVERIFY(fill(list));
        QCOMPARE(cell(list, "p1", Firstname).toString(), QString("Ada"));
        QCOMPARE(cell(list, "p1", Surname).toString(), QString("Lovelace"));
        QCOMPARE(cell(list, "p1", Company).toString(), QString("Alpha Ltd\nBeta Ltd"));
        // Names are listed by link and not by document, so two links to one project give its name
        // twice.
        QCOMPARE(cell(list, "p1", Project).toString(), QString("Engine\nEngine"));
        QCOMPARE(cell(list, "p1", Events).toString(), QString());
        QCOMPARE(cell(list, "p1", Zones).toList(), QVariantList { "z1" });
        QCOMPARE(cell(list, "p1", Color).toString(), QString("#ff0000"));
        // The person without links.
        QCOMPARE(cell(list, "me", Company).toString(), QString());
        // The test does not write "me"; this person comes with the database set-up and so is
        // listed in other tests as well.
        QCOMPARE(cell(list, "me", Zones).toList(), QVariantList());
        QCOMPARE(list->listModel()->headerData(Events, Qt::Horizontal).toString(), QString("Events"));
    }

    void namesFiveEventsAtMost_data()
    {
        QTest::addColumn<int>("events");
        // A positive number n puts event n into zone z2, which the user lacks; a negative one
        // leaves event n unwritten, so its link leads nowhere.
        QTest::addColumn<QList<int>>("refused"); // of the events, in link order
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("five") << 5 << QList<int> {} << QStringList { "E1", "E2", "E3", "E4", "E5" };
        // The sixth link turns into the dots, and a seventh adds nothing more.
        QTest::newRow("six") << 6 << QList<int> {} << QStringList { "E1", "E2", "E3", "E4", "E5", "..." };
        QTest::newRow("seven") << 7 << QList<int> {} << QStringList { "E1", "E2", "E3", "E4", "E5", "..." };
        // A refused or missing event counts among the five but adds no line.
        QTest::newRow("six, one refused")
            << 6 << QList<int> { 2 } << QStringList { "E1", "E3", "E4", "E5", "..." };
        // Five links do not go over the limit, so there are no dots although only four names show.
        QTest::newRow("five, one missing")
            << 5 << QList<int> { -5 } << QStringList { "E1", "E2", "E3", "E4" };
    }
    void namesFiveEventsAtMost()
    {
        QFETCH(int, events);
        QFETCH(QList<int>, refused);
        QFETCH(QStringList, lines);
        db.putPerson("p1", "Ada", "Lovelace");
        for (int i = 1; i <= events; ++i) {
            const QByteArray id = "e" + QByteArray::number(i);
            // With -5 in the list, event 5 is skipped here but still linked below.
            if (!refused.contains(-i)) {
                QVariantMap fields { { "name", QString("E%1").arg(i) } };
                if (refused.contains(i))
                    fields.insert("zone", QStringList { "z2" });
                db.put(id, "event", fields);
            }
            // The link ids l1, l2 and so on rise with the events, which gives the order that the
            // expected lines rely on.
            db.link("l" + QByteArray::number(i), "p1", "person", id, "event");
        }
        DOCUMENTLIST_PERSON *list = makeList();
        QVERIFY(fill(list));
        QCOMPARE(cell(list, "p1", Events).toString().split('\n'), lines);
    }

    void refusedPersonsAndCompaniesAddNothing()
    {
        db.putPerson("p1", "Ada", "Lovelace", { "z1" });
        db.putPerson("p2", "Bob", "Hidden", { "z2" });
        db.putPerson("p3", "Cyd", "Open");
        db.put("ca", "company", { { "name", "Alpha Ltd" } });
        db.put("cz", "company", { { "name", "Zeta Ltd" }, { "zone", QStringList { "z2" } } });
        db.put("e1", "event", { { "name", "Meeting" } });
        db.link("l1", "p1", "person", "cz", "company");
        db.link("l2", "p1", "person", "ca", "company");
        db.link("l3", "p2", "person", "ca", "company");
        db.link("l4", "e1", "event", "p2", "person");
        // The company "gone" does not exist; the person must still be listed, with an empty cell.
        db.link("l5", "p3", "person", "gone", "company");

        DOCUMENTLIST_PERSON *list = makeList();
        QVERIFY(fill(list));
        // Sorting fixes the row order for the comparisons: p2, surname Hidden, would come first if
        // it were shown.
        list->treeView()->sortByColumn(Surname, Qt::AscendingOrder);
        QCOMPARE(ids(list), (QList<QByteArray> { "p1", "me", "p3" }));
        QCOMPARE(column(list, Company), (QStringList { "Alpha Ltd", "", "" }));
        // The meeting is linked only to the hidden p2, so it must appear in no row.
        QCOMPARE(column(list, Events), (QStringList { "", "", "" }));
    }

    void filteredListAsksForTheKindsItShows()
    {
        db.putPerson("p1", "Ada", "Lovelace");
        db.put("ca", "company", { { "name", "Alpha Ltd" } });
        db.put("t1", "task", { { "name", "Task" } });
        db.link("l1", "p1", "person", "ca", "company");
        // The list has no column for tasks, so this link must not be asked for.
        db.link("l2", "t1", "task", "p1", "person");

        StandIn standIn;
        db.routeThrough(standIn);
        DOCUMENTLIST_PERSON *list = makeList();
        list->setFilter({ "p1", "nobody" });
        QVERIFY(fill(list));
        const QList<StandIn::Logged> reads = viewRequests(standIn, "persons");
        QCOMPARE(reads.size(), 1);
        // Two persons times four kinds, numbered 0 to 3, make eight keys in a single request. The
        // two checks below confirm that 3 is asked for and 4 is not.
        QCOMPARE(keyCount(reads.first()), 8);
        QVERIFY(QUrl::fromPercentEncoding(reads.first().rawQuery).contains("[\"p1\",3]"));
        QVERIFY(!QUrl::fromPercentEncoding(reads.first().rawQuery).contains("[\"p1\",4]"));
        // An id in the filter without a document behind it adds no row.
        QCOMPARE(ids(list), (QList<QByteArray> { "p1" }));
        QCOMPARE(cell(list, "p1", Company).toString(), QString("Alpha Ltd"));
        QCOMPARE(viewRequests(standIn, "companies-only").size(), 1);
        // Nothing links p1 to an event or a project, so those views are not asked at all.
        QCOMPARE(viewRequests(standIn, "events-only").size(), 0);
        QCOMPARE(viewRequests(standIn, "projects-only").size(), 0);
    }

    void stopWhileTheViewIsHeld()
    {
        db.putPerson("p1", "Ada", "Lovelace");
        StandIn standIn;
        db.routeThrough(standIn);
        // The stopped list deletes itself, and the QPointer turns null when it does; a plain
        // pointer could not tell.
        QPointer<DOCUMENTLIST_PERSON> list = makeList();
        standIn.setResponder([&](const StandIn::Logged &request, StandIn::Answer *answer) {
            if (!QUrl::fromPercentEncoding(request.path).endsWith("/_view/persons"))
                return false;
            // Stopped while the answer is on its way.
            QTimer::singleShot(0, list.data(), &DOCUMENTLIST::stop);
            *answer = StandIn::json(200, "{\"rows\":[{\"id\":\"p1\",\"key\":[\"p1\",0],\"value\":{}}]}");
            // The delay keeps the answer back for 300 ms, long enough for the zero timer to call
            // stop() first.
            answer->delayMs = 300;
            return true;
        });
        QSignalSpy reloaded(list.data(), &DOCUMENTLIST::sigReloaded);
        list->reload();
        QTRY_VERIFY_WITH_TIMEOUT(!list, 20000);
        // A stopped list still reports its end once, so whoever waits for the signal is not left
        // hanging.
        QCOMPARE(reloaded.count(), 1);
        QCOMPARE(viewRequests(standIn, "persons").size(), 1);
        QCOMPARE(viewRequests(standIn, "companies-only").size(), 0);
    }

    void reloadWhileTheViewIsHeldListsEachOnce()
    {
        db.putPerson("p1", "Ada", "Lovelace");
        StandIn standIn;
        db.routeThrough(standIn);
        DOCUMENTLIST_PERSON *list = makeList();
        bool first = true;
        standIn.setResponder([&](const StandIn::Logged &request, StandIn::Answer *answer) {
            if (!first || !QUrl::fromPercentEncoding(request.path).endsWith("/_view/persons"))
                return false;
            // Only the first request is held and answered here; the one from the second reload
            // goes on to the server.
            first = false;
            QTimer::singleShot(0, list, &DOCUMENTLIST::reload);
            *answer = StandIn::json(200,
                "{\"rows\":[{\"id\":\"p1\",\"key\":[\"p1\",0],\"value\":{}},"
                "{\"id\":\"me\",\"key\":[\"me\",0],\"value\":{}}]}");
            answer->delayMs = 300;
            return true;
        });
        QSignalSpy reloaded(list, &DOCUMENTLIST::sigReloaded);
        list->reload();
        // Both reloads end with their own signal, so the check waits for two.
        QTRY_COMPARE_WITH_TIMEOUT(reloaded.count(), 2, 20000);
        QCOMPARE(viewRequests(standIn, "persons").size(), 2);
        list->treeView()->sortByColumn(Surname, Qt::AscendingOrder);
        // Both answers name p1 and me, so rows kept from the first read would show up here as
        // doubles.
        QCOMPARE(ids(list), (QList<QByteArray> { "p1", "me" }));
    }
};

QTEST_MAIN(tst_PersonListFill)
#include "tst_personlist.moc"
