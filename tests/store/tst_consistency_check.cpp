#include "database/msettings.h"
#include "database/request.h"
#include "standin.h"
#include "store/maintenancedb_test.h"
#include "storefixture.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// A root project and notes n0..; every third note has no parent when
// orphans is set; links carry ids "l<i>".
void fill(StoreDb &db, int notes, bool orphans)
{
    db.put("root", "project", { { "description", "Root" } });
    for (int i = 0; i < notes; ++i) {
        const QByteArray id = "n" + QByteArray::number(i);
        db.put(id, "note");
        if (!orphans || i % 3 != 0)
            db.link("l" + QByteArray::number(i), "root", "project", id, "note");
    }
}

int skips(const StandIn &standIn)
{
    int count = 0;
    for (const StandIn::Logged &request : standIn.log())
        count += request.rawQuery.contains("skip");
    return count;
}

// Requests of the check, past the probes of the test.
int checkRequests(const StandIn &standIn)
{
    int count = 0;
    for (const StandIn::Logged &request : standIn.log())
        count += !request.path.endsWith("/probe");
    return count;
}

// One round trip through the stand-in: whatever the check sent before has
// arrived there when it returns.
void probe(const StoreDb &db)
{
    REQUEST request;
    request.silent = true;
    request.get("probe");
    Q_UNUSED(db)
}

} // namespace

// The background consistency check of the working database.
class tst_ConsistencyCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init()
    {
        TestSupport::resetState();
        db.create(QStringLiteral("check"));
    }
    void cleanup() { db.drop(); }

    void asksForMaintenanceOncePerFaultyPass_data()
    {
        QTest::addColumn<bool>("orphans");
        QTest::addColumn<int>("asked");
        QTest::newRow("a third without parent") << true << 1;
        QTest::newRow("healthy") << false << 0;
    }

    void asksForMaintenanceOncePerFaultyPass()
    {
        QFETCH(bool, orphans);
        QFETCH(int, asked);
        fill(db, 30, orphans);
        StandIn standIn;
        db.routeThrough(standIn);

        MAINTENANCEDB_TEST check(nullptr);
        check.sampleTimer->setInterval(0);
        check.pageSize = 7;
        check.seed(1);
        QSignalSpy needed(&check, &MAINTENANCEDB_TEST::sigMaintenanceNeeded);
        for (int pass = 1; pass <= 2; ++pass) {
            check.reload();
            QTRY_VERIFY_WITH_TIMEOUT(check.passTimer->isActive(), 60000);
            QCOMPARE(needed.count(), asked * pass);
            QVERIFY(check.goodCount + check.badCount >= 300);
            QVERIFY(check.goodCount + check.badCount <= 302);
        }
        QCOMPARE(skips(standIn), 0);
    }

    // Requests that fail count neither way: a server gone for a while never
    // asks for maintenance.
    void anUnreachableServerCountsNothing()
    {
        fill(db, 30, false);
        StandIn standIn;
        db.routeThrough(standIn);
        bool down = false;
        int failed = 0;
        // What the check had counted when the server answered again: read
        // there, since the samples after it count at once.
        const MAINTENANCEDB_TEST *watched = nullptr;
        int countedWhenBack = -1;
        standIn.setResponder([&](const StandIn::Logged &request, StandIn::Answer *answer) {
            if (request.path.endsWith("_view/all-links"))
                down = true;
            if (down && failed >= 60 && countedWhenBack < 0 && watched)
                countedWhenBack = watched->goodCount + watched->badCount;
            if (!down || failed >= 60)
                return false;
            ++failed;
            answer->raw = "not HTTP";
            return true;
        });

        MAINTENANCEDB_TEST check(nullptr);
        watched = &check;
        check.sampleTimer->setInterval(0);
        QSignalSpy needed(&check, &MAINTENANCEDB_TEST::sigMaintenanceNeeded);
        check.reload();
        QTRY_VERIFY_WITH_TIMEOUT(failed >= 60, 30000);
        QTRY_VERIFY(countedWhenBack >= 0);
        QCOMPARE(countedWhenBack, 0);
        QTRY_VERIFY_WITH_TIMEOUT(check.passTimer->isActive(), 60000);
        QCOMPARE(needed.count(), 0);
    }

    void staysQuietWhenSwitchedOff_data()
    {
        QTest::addColumn<bool>("setting");
        QTest::newRow("setting off") << false;
        QTest::newRow("disabled during a pass") << true;
    }

    void staysQuietWhenSwitchedOff()
    {
        QFETCH(bool, setting);
        fill(db, 30, true);
        StandIn standIn;
        db.routeThrough(standIn);
        MSettings::instance()->setValue(QStringLiteral("general/make-consistency-check"), setting);

        MAINTENANCEDB_TEST check(nullptr);
        check.sampleTimer->setInterval(0);
        QSignalSpy needed(&check, &MAINTENANCEDB_TEST::sigMaintenanceNeeded);
        check.reload();
        int allowed = 0;
        if (setting) {
            QTRY_VERIFY(check.goodCount + check.badCount > 5);
            check.setDisabled();
            // The answer in flight may still come; nothing follows it.
            allowed = checkRequests(standIn) + 1;
        }
        for (int i = 0; i < 3; ++i)
            probe(db);
        QVERIFY(checkRequests(standIn) <= allowed);
        const int counted = check.goodCount + check.badCount;
        for (int i = 0; i < 3; ++i)
            probe(db);
        QVERIFY(checkRequests(standIn) <= allowed);
        QCOMPARE(check.goodCount + check.badCount, counted);
        QCOMPARE(needed.count(), 0);
        QVERIFY(!check.sampleTimer->isActive());
    }

private:
    StoreDb db;
};

QTEST_GUILESS_MAIN(tst_ConsistencyCheck)
#include "tst_consistency_check.moc"
