/*
 * Fills a person list from a database made for each test and checks which requests the fill sends,
 * which rows it shows and how it ends. Many tests send the traffic through a StandIn, which logs
 * every request for viewRequests(). Its responder sees a request while the fill is waiting for it:
 * returning false lets the request go on to the server, returning true sends the prepared answer
 * instead. That is also how reload() and stop() are called at an exact point of a fill. Lists live
 * under the widget in place, and cleanup() removes them before the database.
 */
#include "database/globals.h"
#include "database/msettings.h"
#include "database/zonescache.h"
#include "listfixture.h"
#include "lists/documentlist_filler.h"
#include "lists/documentlist_model.h"
#include "standin.h"
#include "testeditor.h"
#include "testpersonlist.h"
#include "testsupport.h"
#include "widgets/mtreeview.h"

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace ListTest;

// Filling a list from the views: the zone test, linked names, the batches
// of filter mode and of the look-ups, fills that never overlap, stopping.
class tst_DocumentListFill : public QObject
{
    Q_OBJECT

    ListDb db;
    // Parent and owner of the list of the running test; resetting it deletes the list, unless the
    // list has already ended by itself.
    std::unique_ptr<QWidget> place;
    // Taken when the test object is built, before a test changes the static page size, so that
    // cleanup() can put it back.
    const int pageRows = DOCUMENTLIST_FILLER::pageRows;

    // Replacing place deletes the list made before, so a pointer from an earlier call must not be
    // used any more. Each parent gets the same object name.
    TestPersonList *makeList()
    {
        place = std::make_unique<QWidget>();
        place->setObjectName("f_persons");
        return new TestPersonList(place.get());
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        ListDb::initCaches(this);
        registerTestPersonList();
        registerTestEditor();
    }

    void init()
    {
        TestSupport::resetState();
        db.create("fill");
    }

    // The page size is static and would otherwise stay at three rows for the tests after one that
    // called putPersonsInPages(). The list goes before the database it reads from.
    void cleanup()
    {
        DOCUMENTLIST_FILLER::pageRows = pageRows;
        place.reset();
        db.drop();
    }

    void showsGrantedRowsWithLinkedNames()
    {
        // One granted zone is enough: p3 shows because of z1 although it also carries z2, while p2
        // has only z2 and stays out.
        db.putPerson("p1", "Ada", "Lovelace", { "z1" });
        db.putPerson("p2", "Bob", "Hidden", { "z2" });
        db.putPerson("p3", "Cyd", "Open", { "z2", "z1" });
        db.put("c1", "company", { { "name", "Acme" } });
        db.put("c2", "company", { { "name", "Beta" } });
        db.link("l1", "p1", "person", "c1", "company");
        // The person may stand on either side of a link: l1 has p1 first, l2 has it second, and
        // both companies must be found.
        db.link("l2", "c2", "company", "p1", "person");
        db.link("l3", "p2", "person", "c1", "company"); // of a refused row: changes nothing
        db.link("l4", "p3", "person", "c2", "company");
        // The link points to a document that does not exist; it adds neither a name nor an empty
        // part to the companies of p3.
        db.link("l5", "p3", "person", "gone", "company");

        TestPersonList *list = makeList();
        QVERIFY(fill(list));
        QVERIFY(list->isLoaded());
        list->treeView()->sortByColumn(TestPersonList::ColumnSurname, Qt::AscendingOrder);
        QCOMPARE(column(list, TestPersonList::ColumnSurname), (QStringList { "Lovelace", "Myself", "Open" }));
        QCOMPARE(column(list, TestPersonList::ColumnFirstname), (QStringList { "Ada", "Me", "Cyd" }));
        // The names of one person are joined with a comma: p1 has Acme from l1 and Beta from l2,
        // p3 only Beta from l4, and the user's own person has no link.
        QCOMPARE(column(list, TestPersonList::ColumnCompanies), (QStringList { "Acme, Beta", "", "Beta" }));
        QCOMPARE(ids(list), (QList<QByteArray> { "p1", "me", "p3" }));
        // The stored type is checked as well, because toByteArray() would turn a QString id into
        // the same bytes and hide the difference.
        QCOMPARE(
            list->treeView()->model()->index(0, 0).data(Qt::UserRole).userType(), int(QMetaType::QByteArray));
        QVERIFY(list->treeView()->isEnabled());
    }

    // A list opens sorted ascending by its first column, in the order of
    // the user's locale.
    void firstShowIsInTheLocalesAscendingOrder_data() { addCollationRows(); }

    void firstShowIsInTheLocalesAscendingOrder()
    {
        QFETCH(QString, locale);
        QFETCH(QStringList, names);
        QFETCH(QStringList, order);
        const DefaultLocale defaultLocale(locale);
        // The names get the ids p0, p1 and so on in the order of the data row, which need not be
        // the order expected on screen.
        for (int i = 0; i < names.size(); ++i)
            db.putPerson("p" + QByteArray::number(i), QString(), names.at(i));

        TestPersonList *list = makeList();
        QVERIFY(fill(list));
        QStringList shown = column(list, TestPersonList::ColumnSurname);
        // The user's own person is always in an unfiltered list but not in the expected order of
        // the data row, so it is taken out before comparing.
        shown.removeOne("Myself");
        QCOMPARE(shown, order);
        QCOMPARE(list->treeView()->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    }

    void rememberedOrderWins()
    {
        for (const char *name : { "Beta", "Alpha", "Gamma" })
            db.putPerson(QByteArray(name).toLower(), QString(), name);
        TestPersonList *first = makeList();
        QVERIFY(fill(first));
        // Two sorts follow each other so that the test can tell the last order from an earlier
        // one; only the second, by surname descending, may come back.
        first->treeView()->sortByColumn(TestPersonList::ColumnFirstname, Qt::AscendingOrder);
        first->treeView()->sortByColumn(TestPersonList::ColumnSurname, Qt::DescendingOrder);
        // The first list is destroyed here, so the second can know the order only from what was
        // kept outside the widget.
        place.reset();

        TestPersonList *list = makeList();
        QVERIFY(fill(list));
        QCOMPARE(column(list, TestPersonList::ColumnSurname),
            (QStringList { "Myself", "Gamma", "Beta", "Alpha" }));
    }

    void lookupsAskForEachLinkedIdOnceInHundreds()
    {
        QVariantList docs;
        for (int i = 0; i < 250; ++i) {
            // Numbers are padded to three digits, c000 to c249, so that the ids have one length
            // and sort like their numbers.
            const QString company = QString("c%1").arg(i, 3, 10, QChar('0'));
            docs.append(QVariantMap { { "_id", company }, { "doctype", "company" }, { "name", company } });
            // Two persons share every company.
            for (const QString person : { "pa", "pb" }) {
                docs.append(
                    QVariantMap { { "_id", person + company }, { "doctype", "link" }, { "id1", person },
                        { "doctype1", "person" }, { "id2", company }, { "doctype2", "company" } });
            }
        }
        // One bulk write stores all 750 documents: 250 companies and two links for each of them.
        db.bulk(docs);
        db.putPerson("pa", "A", "Alpha");
        db.putPerson("pb", "B", "Beta");

        StandIn standIn;
        db.routeThrough(standIn);
        TestPersonList *list = makeList();
        QVERIFY(fill(list));

        const QList<StandIn::Logged> lookups = viewRequests(standIn, "companies-only");
        QList<int> sizes;
        for (const StandIn::Logged &request : lookups)
            sizes.append(keyCount(request));
        // The batches travel together, so they may arrive in any order.
        std::sort(sizes.begin(), sizes.end());
        // 500 links name only 250 different companies. Each id is asked for once, in groups of at
        // most 100, which gives two full requests and one of 50; asking per link would have given
        // five.
        QCOMPARE(sizes, (QList<int> { 50, 100, 100 }));
        // At the default page size one request reads the whole view, and it names no keys, unlike
        // those of filter mode.
        QCOMPARE(viewRequests(standIn, "persons").size(), 1);
        QCOMPARE(keyCount(viewRequests(standIn, "persons").first()), -1);
        QAbstractItemModel *proxy = list->treeView()->model();
        QCOMPARE(proxy->rowCount(), 3);
        for (int row = 0; row < proxy->rowCount(); ++row) {
            const int expected = proxy->index(row, 0).data(Qt::UserRole).toByteArray() == "me" ? 0 : 250;
            const QString names = proxy->index(row, TestPersonList::ColumnCompanies).data().toString();
            // Splitting an empty string gives a list with one empty part, so a person without
            // companies has to be counted as 0 separately.
            QCOMPARE(names.isEmpty() ? 0 : names.split(", ").size(), expected);
        }
    }

    void filterModeAsksFiveIdsARequest_data()
    {
        QTest::addColumn<int>("ids");
        QTest::addColumn<QList<int>>("keys");
        // Every id is asked for with three keys, so five ids make 15. Twelve ids go as 5, 5 and 2,
        // hence 15, 15 and 6; an empty filter sends no request at all.
        QTest::newRow("twelve") << 12 << QList<int> { 15, 15, 6 };
        QTest::newRow("five") << 5 << QList<int> { 15 };
        QTest::newRow("none") << 0 << QList<int> {};
    }
    void filterModeAsksFiveIdsARequest()
    {
        QFETCH(int, ids);
        QFETCH(QList<int>, keys);
        // Only the even ids exist; the others are gone and show nothing.
        QVariantList filter;
        QList<QByteArray> existing;
        for (int i = 0; i < ids; ++i) {
            const QByteArray id = "p" + QByteArray::number(i);
            filter.append(QString::fromLatin1(id));
            if (i % 2 == 0) {
                db.putPerson(id, "F", "P" + QString::number(i));
                existing.append(id);
            }
        }
        // This person is in the database but not in the filter, so it must not show; the user's
        // own person must not show here either.
        db.putPerson("other", "Not", "Inthefilter");

        StandIn standIn;
        db.routeThrough(standIn);
        TestPersonList *list = makeList();
        list->setFilter(filter);
        QVERIFY(fill(list));

        QList<int> sizes;
        for (const StandIn::Logged &request : viewRequests(standIn, "persons"))
            sizes.append(keyCount(request));
        // The sizes are compared without sorting: unlike the look-ups, these batches must arrive
        // in order, with the short one last.
        QCOMPARE(sizes, keys);
        // The local number named ids hides the function, so it needs its namespace here.
        QList<QByteArray> shown = ListTest::ids(list);
        std::sort(shown.begin(), shown.end());
        std::sort(existing.begin(), existing.end());
        QCOMPARE(shown, existing);
        // The filter keeps the ids whose documents are gone: with twelve ids, six rows show but
        // the filter still has twelve entries.
        QCOMPARE(list->filter().size(), ids);
    }

    void reloadsDuringAFillAddOneFill()
    {
        db.putPerson("p1", "Ada", "Lovelace");
        db.putPerson("p2", "Cyd", "Open");
        StandIn standIn;
        db.routeThrough(standIn);
        TestPersonList *list = makeList();
        int reloadsAsked = 0;
        standIn.setResponder([&](const StandIn::Logged &request, StandIn::Answer *) {
            // Both reloads come while the first fill waits for this very request. The test on
            // reloadsAsked keeps the second fill, which asks for the same view, from starting
            // another round.
            if (request.path.endsWith("/persons") && reloadsAsked == 0) {
                reloadsAsked = 2;
                list->reload();
                list->reload();
            }
            return false;
        });
        QSignalSpy reloaded(list, &DOCUMENTLIST::sigReloaded);
        list->reload();
        // Two signals are due: one for the fill that was running and one for the single fill that
        // serves both reloads.
        QTRY_COMPARE_WITH_TIMEOUT(reloaded.count(), 2, 30000);
        QCOMPARE(reloadsAsked, 2);
        QCOMPARE(list->fillsStarted, 2);
        QCOMPARE(viewRequests(standIn, "persons").size(), 2);
        QList<QByteArray> shown = ids(list);
        std::sort(shown.begin(), shown.end());
        QCOMPARE(shown, (QList<QByteArray> { "me", "p1", "p2" }));
        // Nothing else follows.
        QCoreApplication::processEvents();
        QCOMPARE(list->fillsStarted, 2);
        QCOMPARE(reloaded.count(), 2);
    }

    // While the set-up reads the custom columns: a reload waits for it and
    // fills once; a stop ends the list when the set-up is over, also one
    // that follows a reload, and no fill starts.
    void whatComesDuringTheSetUp_data()
    {
        QTest::addColumn<bool>("reload");
        QTest::addColumn<bool>("stop");
        QTest::newRow("reload") << true << false;
        QTest::newRow("stop") << false << true;
        QTest::newRow("reload, then stop") << true << true;
    }

    void whatComesDuringTheSetUp()
    {
        QFETCH(bool, reload);
        QFETCH(bool, stop);
        db.putPerson("p1", "Ada", "Lovelace");
        StandIn standIn;
        db.routeThrough(standIn);
        // The set-up begins without a call from the test, so the responder is set right after the
        // list is made.
        QPointer<TestPersonList> list = makeList();
        bool asked = false;
        standIn.setResponder([&](const StandIn::Logged &request, StandIn::Answer *) {
            // The responder may also run when the list has already gone; the QPointer is null
            // then.
            if (!asked && request.path.endsWith("/columns") && list) {
                asked = true;
                if (reload)
                    list->reload();
                if (stop)
                    list->stop();
            }
            return false;
        });
        QSignalSpy reloaded(list.data(), &DOCUMENTLIST::sigReloaded);
        QTRY_VERIFY_WITH_TIMEOUT(asked, 30000);
        if (stop) {
            // A stopped list deletes itself although place is its parent, which turns the QPointer
            // null.
            QTRY_VERIFY_WITH_TIMEOUT(!list, 30000);
            // The list ends without sigReloaded, because that signal belongs to a fill and none
            // was started.
            QCOMPARE(reloaded.count(), 0);
            QCOMPARE(viewRequests(standIn, "persons").size(), 0);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(reloaded.count(), 1, 30000);
        QCOMPARE(list->fillsStarted, 1);
        QList<QByteArray> shown = ids(list);
        std::sort(shown.begin(), shown.end());
        QCOMPARE(shown, (QList<QByteArray> { "me", "p1" }));
        QCoreApplication::processEvents();
        QCOMPARE(list->fillsStarted, 1);
        QVERIFY(list);
    }

    void reloadKeepsTheFind()
    {
        db.putPerson("p1", "Ada", "Smith");
        db.putPerson("p2", "Cyd", "Open");
        TestPersonList *list = makeList();
        QVERIFY(fill(list));
        // The text matches only "Smith", so the rows of "Open" and "Myself" must be hidden.
        list->findChild<QLineEdit *>("f_findtext")->setText("smi");
        auto hidden = [list] {
            QStringList rows;
            // The find hides rows in the view and leaves them in the model, so all rows are still
            // counted here and each is asked whether it is hidden.
            for (int row = 0; row < list->treeView()->model()->rowCount(); ++row) {
                if (list->treeView()->isRowHidden(row, QModelIndex()))
                    rows.append(list->treeView()->model()->index(row, 0).data().toString());
            }
            std::sort(rows.begin(), rows.end());
            return rows;
        };
        QTRY_COMPARE(hidden(), (QStringList { "Myself", "Open" }));
        QVERIFY(fill(list));
        // There is no waiting this time: the reloaded rows must already be hidden when the fill is
        // over.
        QCOMPARE(hidden(), (QStringList { "Myself", "Open" }));
    }

    void stoppedListEndsBeforeItsNextRowAndGoes()
    {
        db.putPerson("p1", "Ada", "Lovelace");
        db.put("c1", "company", { { "name", "Acme" } });
        db.link("l1", "p1", "person", "c1", "company");
        StandIn standIn;
        db.routeThrough(standIn);
        QPointer<TestPersonList> list = makeList();
        // The stop comes while the fill waits for its look-up, after the
        // view was read: the rows made meanwhile are not kept.
        standIn.setResponder([&](const StandIn::Logged &request, StandIn::Answer *) {
            if (request.path.endsWith("/companies-only") && list)
                list->stop();
            return false;
        });
        // Starts at -1 so that a signal that never came differs from a list that ended with 0
        // rows.
        int rowsWhenEnded = -1;
        // A fill that is stopped halfway still ends with sigReloaded, and the list is still there
        // at that moment, so its model can be read.
        connect(list.data(), &DOCUMENTLIST::sigReloaded, this,
            [&] { rowsWhenEnded = list->listModel()->rowCount(); });
        list->reload();
        QTRY_VERIFY_WITH_TIMEOUT(!list, 30000);
        QCOMPARE(rowsWhenEnded, 0);
    }

    void stoppedIdleListStaysAndEditorsOutliveIt()
    {
        db.put("n1", "note", { { "name", "First" } });
        db.put("n2", "note", { { "name", "Second" } });
        QPointer<TestPersonList> list = makeList();
        QVERIFY(fill(list));
        list->slotEdit(QByteArray("n1"));
        list->slotEdit(QByteArray("n2"));
        const QList<TestEditor *> editors = [] {
            QList<TestEditor *> found;
            // The editors are windows of their own and not children of the list, so they are
            // looked for among the top-level widgets.
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *editor = qobject_cast<TestEditor *>(widget))
                    found.append(editor);
            }
            return found;
        }();
        QCOMPARE(editors.size(), 2);
        QPointer<TestEditor> first = editors.at(0);
        QPointer<TestEditor> second = editors.at(1);
        // Both editors must have loaded their documents before one of them can save.
        QTRY_VERIFY(!first->id.isEmpty() && !second->id.isEmpty());

        list->stop();
        QCoreApplication::processEvents();
        QVERIFY(list); // idle: stays until a fill ends

        // The save reloads the stopped list, which then goes; the windows stay.
        QSignalSpy saved(first.data(), &DOCUMENT::documentSaved);
        // The stop alone did not remove the idle list. The save makes it reload, and the end of
        // that fill is where it goes.
        first->actionSave->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!list, 30000);
        QVERIFY(first);
        QVERIFY(second);
        QVERIFY(second->isVisible());
        // Nothing else removes these windows; left open, they would last into the tests that
        // follow.
        delete first.data();
        delete second.data();
    }

    // Rows: the person of the user and seven persons, each with a company
    // linked from either side, the first with two; pages of three rows cut
    // between the rows of one person and of one key.
    void putPersonsInPages()
    {
        db.put("c1", "company", { { "name", "Acme" } });
        db.put("c2", "company", { { "name", "Beta" } });
        // Two rows of one key, the first ending a page.
        db.link("lp1b", "p1", "person", "c2", "company");
        for (int i = 1; i <= 7; ++i) {
            const QByteArray id = "p" + QByteArray::number(i);
            db.putPerson(id, "First", QString("Surname %1").arg(i));
            // Odd persons stand first in their link and even ones second, so both directions occur
            // on several pages. With lp1b there are eight links, and with the user's own person
            // eight rows to show.
            if (i % 2)
                db.link("l" + id, id, "person", "c1", "company");
            else
                db.link("l" + id, "c1", "company", id, "person");
        }
        // Holds for every list from here on, including one that already exists, until cleanup()
        // restores it.
        DOCUMENTLIST_FILLER::pageRows = 3;
    }

    void readsTheViewInPages()
    {
        putPersonsInPages();
        StandIn standIn;
        db.routeThrough(standIn);
        TestSupport::MessageLog messages;
        TestPersonList *list = makeList();
        QVERIFY(fill(list));

        // More than two requests show that the view really was read in pages; otherwise the checks
        // below would prove nothing about page borders.
        QVERIFY(viewRequests(standIn, "persons").size() > 2);
        QList<QByteArray> shown = ids(list);
        std::sort(shown.begin(), shown.end());
        QCOMPARE(shown, (QList<QByteArray> { "me", "p1", "p2", "p3", "p4", "p5", "p6", "p7" }));
        list->treeView()->sortByColumn(TestPersonList::ColumnSurname, Qt::AscendingOrder);
        // Sorted by surname, "Myself" comes first and has no company. p1 must have both names even
        // when a page ends between its rows, and no other person may gain or lose one at a border.
        QCOMPARE(column(list, TestPersonList::ColumnCompanies),
            (QStringList { "", "Acme, Beta", "Acme", "Acme", "Acme", "Acme", "Acme", "Acme" }));
        QCOMPARE(messages.count(), 0);
    }

    // Each page shows as it arrives: the first page's rows are in the list
    // when the third is asked for. The later pages come in unsorted and the
    // whole is sorted once at the end.
    void showsEachPageAsItArrives()
    {
        TestPersonList *list = makeList();
        // This fill finds none of the persons yet and leaves a single row, the user's own; that is
        // the 1 expected at the first request below.
        QVERIFY(fill(list));
        putPersonsInPages();
        StandIn standIn;
        db.routeThrough(standIn);
        QList<int> rowsWhenAsked;
        standIn.setResponder([&](const StandIn::Logged &request, StandIn::Answer *) {
            if (request.path.endsWith("/persons"))
                rowsWhenAsked.append(list->listModel()->rowCount());
            return false;
        });
        // Sorting the view's model emits layoutChanged, so a sort after every page would be
        // counted several times.
        QSignalSpy sorted(list->treeView()->model(), &QAbstractItemModel::layoutChanged);
        QVERIFY(fill(list));

        // The user's own row of the last fill stays until the first page
        // replaces it.
        QVERIFY(rowsWhenAsked.size() > 4);
        QCOMPARE(rowsWhenAsked.first(), 1);
        QVERIFY(rowsWhenAsked.at(3) > 1);
        // The complete list has eight rows; at the last request at least one must still be to
        // come, or the pages would not have been shown one by one.
        QVERIFY(rowsWhenAsked.last() < 8);
        QCOMPARE(sorted.count(), 1);
        // No sort is called in this test, so this order comes from the fill itself.
        QCOMPARE(column(list, TestPersonList::ColumnSurname),
            (QStringList { "Myself", "Surname 1", "Surname 2", "Surname 3", "Surname 4", "Surname 5",
                "Surname 6", "Surname 7" }));
        QCOMPARE(column(list, TestPersonList::ColumnCompanies),
            (QStringList { "", "Acme, Beta", "Acme", "Acme", "Acme", "Acme", "Acme", "Acme" }));
    }

    // A reload keeps the selected rows and the current row on their
    // documents, also on those of a later page, when new rows come before
    // them.
    void selectionAndCurrentRowStayOnTheirDocuments()
    {
        putPersonsInPages();
        TestPersonList *list = makeList();
        QVERIFY(fill(list));
        QAbstractItemModel *shown = list->treeView()->model();
        QItemSelectionModel *selection = list->treeView()->selectionModel();
        // Looks the row up anew at every call, because a document's row changes with the fill; an
        // id that is not shown gives an invalid index.
        auto rowOf = [shown](const QByteArray &id) {
            for (int row = 0; row < shown->rowCount(); ++row) {
                if (shown->index(row, 0).data(Qt::UserRole).toByteArray() == id)
                    return shown->index(row, 0);
            }
            return QModelIndex();
        };
        selection->select(rowOf("p2"), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        selection->select(rowOf("p6"), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // NoUpdate moves the current row only, so p2 and p6 both stay selected.
        selection->setCurrentIndex(rowOf("p6"), QItemSelectionModel::NoUpdate);
        // Both the ids and the surnames sort before those of the other persons, so the new rows
        // push every old one down.
        db.putPerson("a0", "New", "Aaron");
        db.putPerson("a1", "New", "Abel");

        QVERIFY(fill(list));
        QCOMPARE(shown->rowCount(), 10);
        // Row 0 is Aaron, 1 Abel, 2 Myself and 3 "Surname 1", which puts p6 at row 8; before the
        // reload it was at row 6. A selection kept by row number would now mark other persons.
        QVERIFY(rowOf("p6").row() > 2);
        QVariantList selected = list->selectedIds();
        std::sort(selected.begin(), selected.end(),
            [](const QVariant &a, const QVariant &b) { return a.toByteArray() < b.toByteArray(); });
        // The ids come back as QByteArray variants, so the expected list is built from the same
        // type.
        QCOMPARE(selected, (QVariantList { QByteArray("p2"), QByteArray("p6") }));
        QCOMPARE(list->currentId().toByteArray(), QByteArray("p6"));
    }

    // A page that fails is told once, in the list's words, and the list
    // keeps the rows read before it; a first page that fails on a reload
    // leaves the rows of the fill before.
    void failedPageIsToldAndKeepsTheRowsBefore_data()
    {
        // The number of the request for the persons view, counted from 1, that gets the fault.
        QTest::addColumn<int>("failing");
        QTest::addColumn<QString>("fault");
        QTest::newRow("second page refused") << 2 << "status";
        QTest::newRow("second page unreadable") << 2 << "unreadable";
        QTest::newRow("third page cut off") << 3 << "cut";
        QTest::newRow("fourth page never answered") << 4 << "silence";
        QTest::newRow("first page of a reload refused") << 1 << "status";
    }

    void failedPageIsToldAndKeepsTheRowsBefore()
    {
        QFETCH(int, failing);
        QFETCH(QString, fault);
        putPersonsInPages();
        // A request that is never answered can end only by its timeout, so that is shortened
        // before the list is made.
        if (fault == "silence")
            MSettings::instance()->setValue("general/db-timeout", 3);
        StandIn standIn;
        db.routeThrough(standIn);
        TestPersonList *list = makeList();
        // This case needs rows from an earlier fill. It runs before the responder is set, so its
        // pages are not counted.
        if (failing == 1)
            QVERIFY(fill(list));
        int pages = 0;
        standIn.setResponder([&](const StandIn::Logged &request, StandIn::Answer *answer) {
            // The count rises only for requests of the persons view, because the first test ends
            // the condition for all others.
            if (!request.path.endsWith("/persons") || ++pages != failing)
                return false;
            if (fault == "status") {
                *answer = StandIn::json(500, "{\"error\":\"internal\",\"reason\":\"broken\"}");
            } else if (fault == "unreadable") {
                *answer = StandIn::json(200, "{\"rows\":[{\"id\":");
            } else {
                *answer = StandIn::json(200, "{\"total_rows\":16,\"offset\":0,\"rows\":[]}");
                // Both remaining faults use a readable body; the flags decide whether the answer
                // breaks off midway or is never sent.
                answer->closeMidway = fault == "cut";
                answer->neverAnswer = fault == "silence";
            }
            return true;
        });
        TestSupport::MessageLog messages;
        // fill() reports that the fill came to its end, not that every page was read, so it
        // succeeds here too.
        QVERIFY(fill(list));
        // No page is asked for after the one that failed.
        QCOMPARE(pages, failing);
        QCOMPARE(messages.titles(), QStringList { "The list is incomplete" });
        const int rows = list->treeView()->model()->rowCount();
        // A first page that fails must not clear the list: the user's own row and the seven
        // persons of the earlier fill remain. With a later page, some rows are there but not all
        // eight.
        if (failing == 1)
            QCOMPARE(rows, 8);
        else
            QVERIFY(rows > 0 && rows < 8);
        // The search must be usable again after the failure; it may be enabled only after the fill
        // has ended, hence the waiting.
        QTRY_VERIFY(list->findChild<QWidget *>("f_search_widget")->isEnabled());
    }

    // Zones that could not be read refuse every zoned row; a fill reads
    // them again first instead of showing the unzoned few.
    void zonesThatFailedAreReadAgainBeforeTheFill()
    {
        db.putPerson("p1", "Ada", "Lovelace", { "z1" });
        StandIn standIn;
        db.routeThrough(standIn);
        bool refuse = true;
        standIn.setResponder([&refuse](const StandIn::Logged &request, StandIn::Answer *answer) {
            if (!refuse || !request.path.endsWith("/zones-only"))
                return false;
            *answer = StandIn::json(500, "{\"error\":\"timeout\",\"reason\":\"not in time\"}");
            return true;
        });
        {
            // This log lives only for the failed read of the zones, and the single message is the
            // proof that it failed.
            TestSupport::MessageLog told;
            orvi::zonesCache->reload();
            QCOMPARE(told.count(), 1);
        }
        QVERIFY(!orvi::zonesCache->isLoaded());
        // The responder holds this variable by reference, so from here on the request for the
        // zones reaches the server.
        refuse = false;
        TestPersonList *list = makeList();
        QVERIFY(fill(list));
        QList<QByteArray> shown = ids(list);
        std::sort(shown.begin(), shown.end());
        // p1 has a zone and can show only if the zones were read before the rows were tested.
        QCOMPARE(shown, (QList<QByteArray> { "me", "p1" }));
        QVERIFY(orvi::zonesCache->isLoaded());
    }

    void failedReadEndsTheFillEmpty()
    {
        StandIn standIn;
        db.routeThrough(standIn);
        standIn.setResponder([](const StandIn::Logged &request, StandIn::Answer *answer) {
            if (!request.path.endsWith("/persons"))
                return false;
            *answer = StandIn::json(500, "{\"error\":\"internal\",\"reason\":\"broken\"}");
            return true;
        });
        TestSupport::MessageLog messages;
        TestPersonList *list = makeList();
        QVERIFY(fill(list));
        // No earlier fill left rows to keep, so the list stays empty, without even the user's own
        // person.
        QCOMPARE(list->treeView()->model()->rowCount(), 0);
        QTRY_VERIFY(list->findChild<QWidget *>("f_search_widget")->isEnabled());
        QVERIFY(messages.count() >= 1);
    }
};

// The class with Q_OBJECT is declared in this source file, so its moc output is included at the
// end.
QTEST_MAIN(tst_DocumentListFill)
#include "tst_documentlist_fill.moc"
