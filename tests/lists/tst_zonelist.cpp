/*
 * Checks the zone list against a test database that is created before each test and dropped after
 * it. A test makes the list through the plugin factory, fills it, and compares its rows with the
 * zone cache and the database. Deleting is started by invoking slotDel, while DialogAnswerer
 * replies to the question in the user's place. Where requests matter, a StandIn is put in the way
 * of the database, either to count them or to answer one itself.
 */
#include "database/globals.h"
#include "database/zonescache.h"
#include "doctypes/doctypes.h"
#include "listfixture.h"
#include "lists/documentlist.h"
#include "lists/documentlist_model.h"
#include "standin.h"
#include "store/document_plugins.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"
#include "widgets/mtreeview.h"

#include <QIcon>
#include <QScrollArea>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace ListTest;

// The zone list: every zone with its icon, no preview, the zone cache
// refreshed by every read, and deleting with a question.
class tst_ZoneList : public QObject
{
    Q_OBJECT

    ListDb db;
    std::unique_ptr<QWidget> place;

    DOCUMENTLIST *makeList()
    {
        // Replacing the widget destroys the one before it, so a list from an earlier call in the
        // same test must not be used any more.
        place = std::make_unique<QWidget>();
        return DOCUMENT_PLUGINS::createList("zone", place.get(), false);
    }

    static QList<QByteArray> cachedZones()
    {
        // Sorted so that comparisons do not depend on the order in which keys() returns the ids.
        QList<QByteArray> keys = orvi::zonesCache->byId().keys();
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    static void select(DOCUMENTLIST *list, const QList<QByteArray> &wanted)
    {
        // The selection model takes indexes of the view's own model only, so rows are looked up
        // there and not in listModel(). Select without Clear adds each match to the selection; an
        // id that is not listed is passed over silently.
        QAbstractItemModel *proxy = list->treeView()->model();
        for (int row = 0; row < proxy->rowCount(); ++row) {
            if (wanted.contains(proxy->index(row, 0).data(Qt::UserRole).toByteArray()))
                list->treeView()->selectionModel()->select(
                    proxy->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    static QList<QByteArray> sortedIds(DOCUMENTLIST *list)
    {
        QList<QByteArray> result = ids(list);
        std::sort(result.begin(), result.end());
        return result;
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
        db.create("zones");
        DialogAnswerer::startAnswering();
    }

    void cleanup()
    {
        // The list's widget goes before the database is dropped, so no list outlives the data it
        // shows.
        DialogAnswerer::stopAnswering();
        place.reset();
        db.drop();
    }

    void listsEveryZoneAndRefreshesTheCache()
    {
        db.put(
            "z3", "zone", { { "name", "Three" }, { "description", "<b>third</b>" }, { "color", "#0000ff" } });
        // z3 is already in the database but not yet in the cache, so its appearance further down
        // can only come from filling the list.
        QCOMPARE(cachedZones(), (QList<QByteArray> { "z1", "z2" }));
        DOCUMENTLIST *list = makeList();
        QVERIFY(fill(list));
        // The user holds z1 only; every zone is listed all the same.
        QCOMPARE(sortedIds(list), (QList<QByteArray> { "z1", "z2", "z3" }));
        QCOMPARE(cachedZones(), (QList<QByteArray> { "z1", "z2", "z3" }));
        DOCUMENTLIST_MODEL *model = list->listModel();
        // If z3 is missing, value(0) gives an invalid index, and the comparisons below fail
        // instead of crashing.
        const QModelIndex three = model->match(model->index(0, 0), Qt::UserRole, QByteArray("z3")).value(0);
        QCOMPARE(three.data().toString(), QString("Three"));
        QVERIFY(!three.data(Qt::DecorationRole).value<QIcon>().isNull());
        QCOMPARE(three.siblingAtColumn(2).data().toString(), QString("#0000ff"));
        QCOMPARE(three.siblingAtColumn(1).data().toString(), QString("<b>third</b>"));

        QVERIFY(!list->previewWidget());
        // The list is never shown here, so isVisible() would be false in any case; isHidden()
        // tells that the area was hidden explicitly.
        QVERIFY(list->findChild<QScrollArea *>("f_scrollArea")->isHidden());
    }

    void deletesOnlyWhatTheServerRemoved()
    {
        db.put("z3", "zone", { { "name", "Three" } });
        StandIn standIn;
        db.routeThrough(standIn);
        DOCUMENTLIST *list = makeList();
        QVERIFY(fill(list));
        // Only the DELETE of z2 is answered here, with a conflict, and never reaches the database.
        // Returning false lets other requests through, so z1 is really deleted.
        standIn.setResponder([](const StandIn::Logged &request, StandIn::Answer *answer) {
            if (request.method != "DELETE" || !request.path.endsWith("/z2"))
                return false;
            *answer = StandIn::json(409, "{\"error\":\"conflict\",\"reason\":\"Document update conflict.\"}");
            return true;
        });
        select(list, { "z1", "z2" });
        DialogAnswerer::answerYesNo(true);
        TestSupport::MessageLog log;
        QVERIFY(QMetaObject::invokeMethod(list, "slotDel"));

        QCOMPARE(DialogAnswerer::questions().size(), 1);
        QCOMPARE(DialogAnswerer::questions().first().title, QString("Question"));
        QCOMPARE(sortedIds(list), (QList<QByteArray> { "z2", "z3" }));
        QVERIFY(!db.exists("z1"));
        QVERIFY(db.exists("z2"));
        QVERIFY(log.allText().contains("Two"));
        QCOMPARE(cachedZones(), (QList<QByteArray> { "z2", "z3" }));
    }

    void answeringNoSendsNothing()
    {
        StandIn standIn;
        db.routeThrough(standIn);
        DOCUMENTLIST *list = makeList();
        QVERIFY(fill(list));
        select(list, { "z1" });
        // Forgets the requests made by filling the list, so that the count below covers slotDel
        // alone.
        standIn.clearLog();
        DialogAnswerer::answerYesNo(false);
        QVERIFY(QMetaObject::invokeMethod(list, "slotDel"));
        QCOMPARE(DialogAnswerer::questions().size(), 1);
        QCOMPARE(standIn.count(), 0);
        QCOMPARE(sortedIds(list), (QList<QByteArray> { "z1", "z2" }));

        // Nothing selected: not even the question.
        list->treeView()->clearSelection();
        QVERIFY(QMetaObject::invokeMethod(list, "slotDel"));
        // Still the one question from the first attempt.
        QCOMPARE(DialogAnswerer::questions().size(), 1);
        QCOMPARE(standIn.count(), 0);
    }
};

QTEST_MAIN(tst_ZoneList)
#include "tst_zonelist.moc"
