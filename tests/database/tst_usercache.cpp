/*
 * Checks which zones the owner of the program may read, as answered by two caches filled from
 * database views. Each test starts on a new database, writes user and zone documents through the
 * put helpers, reloads the caches and only then asks. The caches are globals made once for the
 * whole run, so they keep what the last reload left in them until a test reloads them. The access
 * answer draws on both: the user cache holds the person's zones, the zones cache tells which zones
 * exist and whether they could be read.
 */
#include "database/globals.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/usercache.h"
#include "database/zonescache.h"
#include "testsupport.h"

#include <QTest>
#include <QThread>

// The zone test and the two caches it reads, over a small database of
// persons, user documents and zones.
class tst_UserCache : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void zoneTest_data();
    void zoneTest();
    void aPersonWithTwoLoginsHoldsTheZonesOfBoth();
    void reloadReplacesNamesAndZones();
    void unreadableZonesRefuseZonedDocuments();
    void zoneLookUp();
    void readersInOtherThreadsDuringReloads();

private:
    void put(const QVariantMap &doc);
    void putUser(const QString &id, const QString &person, const QStringList &zones);
    void putZone(const QString &id);

    // Name of the current test's database: set by init(), dropped by cleanup(), and written back
    // to the settings by the test that points them elsewhere.
    QString m_db;
};

namespace {
// A key given twice keeps its last value, since insert() replaces.
QVariantMap map(std::initializer_list<std::pair<QString, QVariant>> items)
{
    QVariantMap m;
    for (const auto &item : items)
        m.insert(item.first, item.second);
    return m;
}

// Zones are strings in the tests but a QVariantList both in a document and in the call to
// hasZoneAccess(), so they are converted here for both.
QVariantList list(const QStringList &items)
{
    QVariantList l;
    for (const QString &s : items)
        l.append(s);
    return l;
}
} // namespace

void tst_UserCache::initTestCase()
{
    TestSupport::initTestCase();
    // Both caches get the test object as parent and are deleted with it. They are not made again
    // for each test, which is why a test that asks them has to reload them first.
    orvi::zonesCache = new ZONES_CACHE(this);
    orvi::userCache = new USER_CACHE(this);
}

void tst_UserCache::init()
{
    TestSupport::resetState();
    m_db = TestSupport::createWorkingDatabase(QStringLiteral("users"));
    // The two views the caches read, as the design document defines them.
    QVariantMap views;
    // The rows are keyed by the person and not by the login, so a person with two user documents
    // has two rows under one key.
    views.insert(QStringLiteral("users-by-person"),
        map({ { QStringLiteral("map"),
            QStringLiteral("function(doc) { if (doc.doctype == 'user') emit(doc.person, {id: doc._id, "
                           "rev: doc._rev, login: doc.login, zone: doc.zone, person: doc.person}); }") } }));
    // Keyed by the zone's own id, with the fields a look-up needs copied into the value, so no
    // document has to be fetched along with the row.
    views.insert(QStringLiteral("zones-only"),
        map({ { QStringLiteral("map"),
            QStringLiteral("function(doc) { if (doc.doctype == 'zone') emit(doc._id, {_id: doc._id, "
                           "name: doc.name, description: doc.description, color: doc.color}); }") } }));
    put(map(
        { { QStringLiteral("_id"), QStringLiteral("_design/lists") }, { QStringLiteral("views"), views } }));

    // User documents point at this person by its id: "me" here, in the setting below and in the
    // calls of putUser() must stay the same word.
    put(map({ { QStringLiteral("_id"), QStringLiteral("me") },
        { QStringLiteral("doctype"), QStringLiteral("person") },
        { QStringLiteral("firstname"), QStringLiteral("Jana") },
        { QStringLiteral("surname"), QStringLiteral("Nováková") },
        { QStringLiteral("displayname"), QStringLiteral("JN") } }));
    MSettings::instance()->setValue(QStringLiteral("db/owner"), QStringLiteral("me"));
}

void tst_UserCache::cleanup()
{
    TestSupport::dropDatabase(m_db);
}

// A failed check leaves only this helper: the calling test is marked as failed but runs on with
// its next line.
void tst_UserCache::put(const QVariantMap &doc)
{
    // An administrator's request, since the server takes design documents from administrators
    // only. The scoped pointer frees it also when the check below returns early.
    QScopedPointer<REQUEST> request(TestSupport::adminRequest(m_db));
    QVERIFY2(request->put(doc).value(QStringLiteral("ok")).toBool(), request->body.constData());
    // The caches read views: the write is there before they read.
    TestSupport::waitUntilSettled(m_db);
}

// The id serves as document id and as login name; the link to the person is a field of its own, so
// several ids can share one person.
void tst_UserCache::putUser(const QString &id, const QString &person, const QStringList &zones)
{
    put(map({ { QStringLiteral("_id"), id }, { QStringLiteral("doctype"), QStringLiteral("user") },
        { QStringLiteral("login"), id }, { QStringLiteral("person"), person },
        { QStringLiteral("zone"), list(zones) } }));
}

void tst_UserCache::putZone(const QString &id)
{
    put(map({ { QStringLiteral("_id"), id }, { QStringLiteral("doctype"), QStringLiteral("zone") },
        { QStringLiteral("name"), QStringLiteral("Zone ") + id },
        { QStringLiteral("color"), QStringLiteral("#ff0000") } }));
}

// Access needs one zone in common, not all: with user zones a and b, a document in c and b is
// granted through b, and a document in c alone is refused. Two cases are granted without any
// common zone: a document that names none, and a database that holds no zone at all. A document
// naming only a deleted zone is refused as long as other zones exist.
void tst_UserCache::zoneTest_data()
{
    QTest::addColumn<QStringList>("zonesInDatabase");
    QTest::addColumn<QStringList>("userZones"); // empty: the user has no user document
    QTest::addColumn<QStringList>("documentZones");
    QTest::addColumn<bool>("granted");
    QTest::newRow("document without zones, user without login")
        << QStringList { "a" } << QStringList() << QStringList() << true;
    QTest::newRow("no zone exists at all") << QStringList() << QStringList() << QStringList { "a" } << true;
    QTest::newRow("one shared zone") << QStringList { "a", "b", "c" } << QStringList { "a", "b" }
                                     << QStringList { "c", "b" } << true;
    QTest::newRow("no shared zone") << QStringList { "a", "b", "c" } << QStringList { "a", "b" }
                                    << QStringList { "c" } << false;
    QTest::newRow("zone that was deleted")
        << QStringList { "a" } << QStringList { "a" } << QStringList { "gone" } << false;
    QTest::newRow("zones exist, user has none")
        << QStringList { "a" } << QStringList() << QStringList { "a" } << false;
}

void tst_UserCache::zoneTest()
{
    QFETCH(QStringList, zonesInDatabase);
    QFETCH(QStringList, userZones);
    QFETCH(QStringList, documentZones);
    QFETCH(bool, granted);
    for (const QString &zone : zonesInDatabase)
        putZone(zone);
    // An empty list writes no user document at all, which is a different case from a user document
    // with an empty zone list.
    if (!userZones.isEmpty())
        putUser(QStringLiteral("u-me"), QStringLiteral("me"), userZones);
    orvi::zonesCache->reload();
    orvi::userCache->reload();
    QCOMPARE(orvi::userCache->hasZoneAccess(list(documentZones)), granted);
}

void tst_UserCache::aPersonWithTwoLoginsHoldsTheZonesOfBoth()
{
    putZone(QStringLiteral("a"));
    putZone(QStringLiteral("b"));
    putZone(QStringLiteral("c"));
    // Two logins of "me" and one of another person: the owner gets the union of a and b, while c
    // exists but belongs to the other login only.
    putUser(QStringLiteral("u1"), QStringLiteral("me"), { QStringLiteral("a") });
    putUser(QStringLiteral("u2"), QStringLiteral("me"), { QStringLiteral("b") });
    putUser(QStringLiteral("u3"), QStringLiteral("someone-else"), { QStringLiteral("c") });
    orvi::zonesCache->reload();
    orvi::userCache->reload();
    // The parentheses keep the macro from splitting its arguments at the comma inside the braces.
    QCOMPARE(orvi::userCache->zoneIds(), (QSet<QByteArray> { "a", "b" }));
    QVERIFY(orvi::userCache->hasZoneAccess(list({ QStringLiteral("b") })));
    QVERIFY(!orvi::userCache->hasZoneAccess(list({ QStringLiteral("c") })));
    QCOMPARE(orvi::userCache->zones().size(), 2);
}

void tst_UserCache::reloadReplacesNamesAndZones()
{
    putZone(QStringLiteral("a"));
    putUser(QStringLiteral("u1"), QStringLiteral("me"), { QStringLiteral("a") });
    orvi::zonesCache->reload();
    orvi::userCache->reload();
    QCOMPARE(orvi::userCache->owner, QByteArray("me"));
    QCOMPARE(orvi::userCache->firstname, QStringLiteral("Jana"));
    QCOMPARE(orvi::userCache->surname, QStringLiteral("Nováková"));
    QCOMPARE(orvi::userCache->displayname, QStringLiteral("JN"));
    QVERIFY(orvi::userCache->hasZoneAccess(list({ QStringLiteral("a") })));

    REQUEST request;
    // The document is read first and changed in place so that it carries its current revision; the
    // server refuses an update without it.
    QVariantMap person = request.get("me");
    person.remove(QStringLiteral("surname"));
    request.put(person);
    QVariantMap user = request.get("u1");
    user.insert(QStringLiteral("zone"), QVariantList());
    request.put(user);
    // These writes went past put(), so the wait that put() does has to be done here before the
    // view is read.
    TestSupport::waitUntilSettled(m_db);

    // Only the user cache is reloaded. Zone a is still known to the zones cache, so the refusal
    // below comes from the user having lost the zone, not from a change among the zones.
    orvi::userCache->reload();
    QCOMPARE(orvi::userCache->surname, QString());
    QVERIFY(orvi::userCache->zoneIds().isEmpty());
    QVERIFY(!orvi::userCache->hasZoneAccess(list({ QStringLiteral("a") })));
}

void tst_UserCache::unreadableZonesRefuseZonedDocuments()
{
    putZone(QStringLiteral("a"));
    putUser(QStringLiteral("u1"), QStringLiteral("me"), { QStringLiteral("a") });
    orvi::zonesCache->reload();
    orvi::userCache->reload();
    // Granted first, so that the refusal further down can only come from the failed reload.
    QVERIFY(orvi::userCache->hasZoneAccess(list({ QStringLiteral("a") })));

    // The view cannot be read: zoned documents are refused until a reload
    // succeeds, documents without zones stay visible.
    MSettings::instance()->setValue(QStringLiteral("db/dbname"), QStringLiteral("no-such-database"));
    // A failed read must not pass for a database without zones, because that case grants
    // everything. The zones read earlier are dropped too: zone a can no longer be looked up.
    orvi::zonesCache->reload();
    QVERIFY(!orvi::zonesCache->isLoaded());
    QVERIFY(!orvi::zonesCache->zone("a").isValid());
    QVERIFY(!orvi::userCache->hasZoneAccess(list({ QStringLiteral("a") })));
    QVERIFY(orvi::userCache->hasZoneAccess(QVariantList()));

    // Reloading the zones cache alone brings the access back, as the user cache kept its zones all
    // along.
    MSettings::instance()->setValue(QStringLiteral("db/dbname"), m_db);
    orvi::zonesCache->reload();
    QVERIFY(orvi::userCache->hasZoneAccess(list({ QStringLiteral("a") })));
}

void tst_UserCache::zoneLookUp()
{
    putZone(QStringLiteral("a"));
    orvi::zonesCache->reload();
    // An unknown id gives an invalid QVariant, not an empty map, so callers can tell the two
    // apart.
    const QVariantMap zone = orvi::zonesCache->zone("a").toMap();
    QCOMPARE(zone.value(QStringLiteral("name")).toString(), QStringLiteral("Zone a"));
    QCOMPARE(zone.value(QStringLiteral("color")).toString(), QStringLiteral("#ff0000"));
    QVERIFY(!orvi::zonesCache->zone("not-a-zone").isValid());
    QCOMPARE(orvi::zonesCache->byId().size(), 1);
}

void tst_UserCache::readersInOtherThreadsDuringReloads()
{
    putZone(QStringLiteral("a"));
    putUser(QStringLiteral("u1"), QStringLiteral("me"), { QStringLiteral("a") });
    orvi::zonesCache->reload();
    orvi::userCache->reload();

    // Relaxed access is enough: the flag and the counter guard no other data, and the counter is
    // read only after wait() has joined the thread.
    QAtomicInt stop;
    QAtomicInt refused;
    QScopedPointer<QThread> reader(QThread::create([&] {
        const QVariantList zoned = list({ QStringLiteral("a") });
        while (!stop.loadRelaxed()) {
            if (!orvi::userCache->hasZoneAccess(zoned))
                refused.fetchAndAddRelaxed(1);
        }
    }));
    reader->start();
    // No document changes during the loop, so the right answer is "granted" before, during and
    // after each reload; a single refusal means a state in between was seen. No check may stand
    // between start() and wait(): a failing one would return while the reader still uses these
    // locals.
    for (int i = 0; i < 20; ++i) {
        orvi::zonesCache->reload();
        orvi::userCache->reload();
    }
    stop.storeRelaxed(1);
    reader->wait();
    // A reload swaps in a complete copy: a reader never sees it half-built.
    QCOMPARE(refused.loadRelaxed(), 0);
}

QTEST_MAIN(tst_UserCache)
#include "tst_usercache.moc"
