#include "admin/documentlist_conflict.h"
#include "database/globals.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/usercache.h"
#include "database/zonescache.h"
#include "doctypes/doctypes.h"
#include "laggingcopy.h"
#include "lists/documentlist.h"
#include "lists/documentlist_model.h"
#include "standin.h"
#include "store/document_plugins.h"
#include "store/ioorvi.h"
#include "storefixture.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"
#include "widgets/mtreeview.h"

#include <QAction>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

bool filled(DOCUMENTLIST *list)
{
    QSignalSpy spy(list, &DOCUMENTLIST::sigReloaded);
    list->reload();
    return spy.wait(10000);
}

QModelIndex rowOf(DOCUMENTLIST *list, const QByteArray &id)
{
    QAbstractItemModel *model = list->treeView()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data(Qt::UserRole).toByteArray() == id)
            return model->index(row, 0);
    }
    return QModelIndex();
}

QString zoneName(const QByteArray &id)
{
    return orvi::zonesCache->zone(id).toMap().value(QStringLiteral("name")).toString();
}

} // namespace

// What the user sees right after an action that writes and then reads a
// view shows the action's writes: also when the first answer of the view
// comes from a copy that has not had them yet.
class tst_ReadAfterWrite : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        DOCTYPES::registerAll();
        orvi::zonesCache = &m_zones;
        orvi::userCache = &m_users;
    }
    void init()
    {
        TestSupport::resetState();
        db.create(QStringLiteral("readafterwrite"));
        DialogAnswerer::startAnswering();
    }
    void cleanup()
    {
        DialogAnswerer::stopAnswering();
        m_place.reset();
        db.drop();
    }

    void showsTheNewStateRightAfterTheAction_data();
    void showsTheNewStateRightAfterTheAction();

private:
    DOCUMENTLIST *zoneList()
    {
        m_place = std::make_unique<QWidget>();
        return DOCUMENT_PLUGINS::createList("zone", m_place.get(), false);
    }

    StoreDb db;
    ZONES_CACHE m_zones;
    USER_CACHE m_users;
    std::unique_ptr<QWidget> m_place;
};

void tst_ReadAfterWrite::showsTheNewStateRightAfterTheAction_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("lagging"); // views whose first answer lags
    QTest::addColumn<bool>("lags");

    const QList<QPair<QString, QStringList>> actions {
        { QStringLiteral("zone deleted"), { "zones-only" } },
        { QStringLiteral("zone renamed"), { "zones", "zones-only" } },
        { QStringLiteral("zone added"), { "zones", "zones-only" } },
        { QStringLiteral("person renamed"), { "persons" } },
        { QStringLiteral("conflict resolved"), { "conflicts" } },
        { QStringLiteral("user given a zone"), { "users-by-person" } },
        { QStringLiteral("last parent link removed"), { "links-to-me" } },
    };
    for (const auto &action : actions) {
        QTest::newRow(qPrintable(action.first)) << action.first << action.second << false;
        QTest::newRow(qPrintable(action.first + QStringLiteral(", lagging copy")))
            << action.first << action.second << true;
    }
}

void tst_ReadAfterWrite::showsTheNewStateRightAfterTheAction()
{
    QFETCH(QString, action);
    QFETCH(QStringList, lagging);
    QFETCH(bool, lags);

    // What was there before.
    db.put("z1", "zone", { { "name", "One" } });
    db.put("z2", "zone", { { "name", "Two" } });
    db.put("me", "person", { { "firstname", "Mia" } });
    db.put("u1", "user", { { "login", "mia" }, { "person", "me" }, { "zone", QVariantList() } });
    db.put("p1", "project", { { "name", "P" } });
    db.put("x", "person", { { "firstname", "X" } });
    db.link("l1", "p1", "project", "x", "person");
    {
        QScopedPointer<REQUEST> admin(TestSupport::adminRequest(db.name));
        QVariantList docs;
        for (const char *rev : { "1-aaa", "1-bbb" })
            docs.append(
                QVariantMap { { "_id", "c1" }, { "_rev", rev }, { "doctype", "note" }, { "name", rev } });
        admin->post(QByteArrayLiteral("_bulk_docs"), { { "docs", docs }, { "new_edits", false } });
    }
    MSettings::instance()->setValue(QStringLiteral("db/owner"), QStringLiteral("me"));

    StandIn standIn;
    db.routeThrough(standIn);
    m_zones.reload();
    m_users.reload();
    QVERIFY(m_zones.zone("z1").isValid());
    QVERIFY(!m_users.zoneIds().contains("z1"));

    DOCUMENTLIST *zones = nullptr;
    DOCUMENTLIST *persons = nullptr;
    std::unique_ptr<DOCUMENTLIST_CONFLICT> conflicts;
    if (action.startsWith(QLatin1String("zone"))) {
        zones = zoneList();
        QVERIFY(filled(zones));
    } else if (action == QLatin1String("person renamed")) {
        m_place = std::make_unique<QWidget>();
        persons = DOCUMENT_PLUGINS::createList("person", m_place.get(), false);
        QVERIFY(filled(persons));
        QCOMPARE(rowOf(persons, "x").data().toString(), QStringLiteral("X"));
    } else if (action == QLatin1String("conflict resolved")) {
        conflicts = std::make_unique<DOCUMENTLIST_CONFLICT>(nullptr);
        QVERIFY(filled(conflicts.get()));
        QVERIFY(rowOf(conflicts.get(), "c1").isValid());
    }

    std::unique_ptr<LaggingCopy> copy;
    if (lags) {
        copy = std::make_unique<LaggingCopy>(db.name);
        if (!copy->isReady())
            QSKIP("the server makes no copy of a database");
        copy->answerFirstReadsAfterAWrite(standIn, lagging);
    }

    if (action == QLatin1String("zone deleted")) {
        zones->treeView()->selectionModel()->select(
            rowOf(zones, "z1"), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        DialogAnswerer::answerYesNo(true);
        QVERIFY(QMetaObject::invokeMethod(zones, "slotDel"));
        QVERIFY(!db.exists("z1"));
        QVERIFY(!m_zones.zone("z1").isValid());
        QCOMPARE(zoneName("z2"), QStringLiteral("Two"));
    } else if (action == QLatin1String("zone renamed") || action == QLatin1String("zone added")) {
        const bool renamed = action == QLatin1String("zone renamed");
        QVariantMap zone = renamed ? db.read("z1") : QVariantMap { { "_id", "z9" }, { "doctype", "zone" } };
        zone.insert("name", QStringLiteral("Uno"));
        const QVariantMap saved = IOORVI::save(zone, IOORVI::Tell::Caller);
        QVERIFY(saved.value("ok").toBool());
        QSignalSpy reloaded(zones, &DOCUMENTLIST::sigReloaded);
        zones->slotDocumentSaved(saved.value("id").toByteArray(), saved.value("rev").toByteArray());
        QVERIFY(reloaded.wait(10000));
        const QByteArray id = renamed ? "z1" : "z9";
        QCOMPARE(rowOf(zones, id).data().toString(), QStringLiteral("Uno"));
        QCOMPARE(zoneName(id), QStringLiteral("Uno"));
    } else if (action == QLatin1String("person renamed")) {
        // The editor window that the list opened tells it of the save.
        QVariantMap person = IOORVI::load("x");
        person.insert("firstname", QStringLiteral("Xena"));
        const QVariantMap saved = IOORVI::save(person, IOORVI::Tell::Caller);
        QVERIFY(saved.value("ok").toBool());
        QSignalSpy reloaded(persons, &DOCUMENTLIST::sigReloaded);
        persons->slotDocumentSaved("x", saved.value("rev").toByteArray());
        QVERIFY(reloaded.wait(10000));
        QCOMPARE(rowOf(persons, "x").data().toString(), QStringLiteral("Xena"));
    } else if (action == QLatin1String("conflict resolved")) {
        QAbstractItemModel *model = conflicts->treeView()->model();
        const QModelIndex document = rowOf(conflicts.get(), "c1");
        QModelIndex chosen;
        for (int r = 0; r < model->rowCount(document); ++r) {
            const QModelIndex row = model->index(r, 0, document);
            if (row.data(DOCUMENTLIST_CONFLICT::RevisionRole).toByteArray() == "1-aaa")
                chosen = row;
        }
        QVERIFY(chosen.isValid());
        conflicts->treeView()->selectionModel()->setCurrentIndex(
            chosen, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QSignalSpy reloaded(conflicts.get(), &DOCUMENTLIST::sigReloaded);
        conflicts->winnerAction()->trigger();
        QVERIFY(reloaded.count() > 0 || reloaded.wait(10000));
        QVERIFY(!rowOf(conflicts.get(), "c1").isValid());
    } else if (action == QLatin1String("user given a zone")) {
        QVariantMap user = db.read("u1");
        user.insert("zone", QVariantList { "z1" });
        QVERIFY(IOORVI::save(user, IOORVI::Tell::Caller).value("ok").toBool());
        QVERIFY(m_users.zoneIds().contains("z1"));
    } else if (action == QLatin1String("last parent link removed")) {
        IOORVI::saveLinks("project-person", "project", "person", "p1", QVariantList());
        QCOMPARE(db.parentsOf("x"), QStringList { QStringLiteral("root") });
    }

    // The lagging copy did answer: the new state shows in spite of it.
    if (copy)
        QCOMPARE(copy->served(), lagging.size());
}

QTEST_MAIN(tst_ReadAfterWrite)
#include "tst_read_after_write.moc"
