#include "database/globals.h"
#include "database/msettings.h"
#include "database/usercache.h"
#include "database/zonescache.h"
#include "records/documents_nearby.h"
#include "standin.h"
#include "storefixture.h"
#include "testsupport.h"

#include <QTest>

namespace {

QVariantMap place(double latitude, double longitude, const QStringList &zones = QStringList())
{
    QVariantMap fields { { QStringLiteral("latitude"), latitude },
        { QStringLiteral("longitude"), longitude } };
    // A document in no zone gets no key at all, and such documents are found too.
    if (!zones.isEmpty())
        fields.insert(QStringLiteral("zone"), QVariant(zones));
    return fields;
}

} // namespace

class tst_DocumentsNearby : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void findsWhatLiesWithinTheRadius();
    void radiusBoundsTheResult_data();
    void radiusBoundsTheResult();
    void failedReadGivesNothing();

private:
    StoreDb m_db;
};

void tst_DocumentsNearby::initTestCase()
{
    TestSupport::initTestCase();
    // The caches belong to the test object and so outlast the single tests; init renews their
    // content.
    orvi::zonesCache = new ZONES_CACHE(this);
    orvi::userCache = new USER_CACHE(this);
}

void tst_DocumentsNearby::init()
{
    TestSupport::resetState();
    m_db.create(QStringLiteral("nearby"));
    // The current user sees the zone "mine", not "other".
    m_db.put("me", "person", { { QStringLiteral("firstname"), QStringLiteral("Eva") } });
    m_db.put("mine", "zone", { { QStringLiteral("name"), QStringLiteral("Mine") } });
    m_db.put("other", "zone", { { QStringLiteral("name"), QStringLiteral("Other") } });
    m_db.put("u-me", "user",
        { { QStringLiteral("login"), QStringLiteral("eva") },
            { QStringLiteral("person"), QStringLiteral("me") },
            { QStringLiteral("zone"), QStringList { QStringLiteral("mine") } } });
    MSettings::instance()->setValue(QStringLiteral("db/owner"), QStringLiteral("me"));
    // Has to follow the writes above and the db/owner setting, or the caches would miss them.
    orvi::zonesCache->reload();
    orvi::userCache->reload();

    m_db.put("a-centre", "person", place(50.0755, 14.4378));
    m_db.put("bratislava", "company", place(48.1486, 17.1077, { QStringLiteral("mine") }));
    m_db.put("berlin", "event", place(52.5200, 13.4050));
    m_db.put("paris", "company", place(48.8566, 2.3522));
    // About half a kilometre from the centre, well within 500, so its zone alone keeps it out of
    // the results.
    m_db.put("hidden", "company", place(50.08, 14.44, { QStringLiteral("other") }));
    m_db.put("unplaced", "person", place(45.0, 0.0));
    // Stands at the very centre and is still missing from the results: its doctype is not one the
    // search returns.
    m_db.put("note", "note", place(50.0755, 14.4378));
}

void tst_DocumentsNearby::cleanup()
{
    m_db.drop();
}

void tst_DocumentsNearby::findsWhatLiesWithinTheRadius()
{
    // In the view's order (by id); the centre document itself is found.
    const QList<QByteArray> ids = documentsNearby(50.0755, 14.4378, 500);
    QCOMPARE(ids, (QList<QByteArray> { "a-centre", "berlin", "bratislava" }));
}

void tst_DocumentsNearby::radiusBoundsTheResult_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("radius");
    QTest::addColumn<QList<QByteArray>>("expected");

    // Paris is about 880 km from the centre: outside the 500 of the test above, inside 1000.
    QTest::newRow("Paris reached from far enough")
        << 50.0755 << 14.4378 << 1000.0 << QList<QByteArray> { "a-centre", "berlin", "bratislava", "paris" };
    // A metre: the document at the very centre, whatever the rounding.
    QTest::newRow("a metre: only the centre")
        << 50.0755 << 14.4378 << 0.001 << QList<QByteArray> { "a-centre" };
    QTest::newRow("nothing near 0/0") << 0.0 << 0.0 << 500.0 << QList<QByteArray>();
    QTest::newRow("a metre around a zoned one")
        << 48.1486 << 17.1077 << 0.001 << QList<QByteArray> { "bratislava" };
}

void tst_DocumentsNearby::radiusBoundsTheResult()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(double, radius);
    QFETCH(QList<QByteArray>, expected);
    QCOMPARE(documentsNearby(latitude, longitude, radius), expected);
}

void tst_DocumentsNearby::failedReadGivesNothing()
{
    StandIn standIn;
    standIn.enqueue(StandIn::json(500, R"({"error":"internal","reason":"down"})"));
    TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), standIn.port(), m_db.name);
    TestSupport::MessageLog messages;
    // A failed read looks the same to the caller as an empty neighbourhood. The single request
    // shows that it is not tried again.
    QVERIFY(documentsNearby(50.0755, 14.4378, 500).isEmpty());
    QCOMPARE(standIn.count(), 1);
}

QTEST_MAIN(tst_DocumentsNearby)
#include "tst_documents_nearby.moc"
