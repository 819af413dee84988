#include "database/globals.h"
#include "database/request.h"
#include "database/updatenotifier.h"
#include "standin.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QTest>

// The process-wide document cache of the request client, against the real
// server, counting what reaches the wire through a forwarding stand-in.
class tst_DocumentCache : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init();
    void cleanup() { TestSupport::dropDatabase(m_db); }

    void secondPlainReadIsServedFromTheCache();
    void writesEvictWhatTheyTouch_data();
    void writesEvictWhatTheyTouch();
    void readsThatAreNotPlainNeverCache_data();
    void readsThatAreNotPlainNeverCache();
    void errorAnswersAreNotStored();
    void switchingOffEmptiesAndStopsNewObjects();
    void anObjectFromBeforeTheSwitchOffStoresNothing();
    void trimStartsAtCapacity();
    void asynchronousHitEmitsNoSignal();
    void twoWritesAnnounceEachIdOnce();

private:
    // A caching request through the stand-in, with the settings' credentials.
    void aim(REQUEST &request)
    {
        request.hostname = QStringLiteral("127.0.0.1");
        request.port = m_standIn->port();
    }
    void putDoc(const QString &id, const QString &doctype = QStringLiteral("person"))
    {
        QVariantMap doc;
        doc.insert(QStringLiteral("_id"), id);
        doc.insert(QStringLiteral("doctype"), doctype);
        QScopedPointer<REQUEST> writer(TestSupport::adminRequest(m_db));
        QVERIFY(writer->put(doc).value(QStringLiteral("ok")).toBool());
    }
    int gets() const
    {
        int n = 0;
        for (const StandIn::Logged &l : m_standIn->log())
            n += l.method == "GET";
        return n;
    }

    QString m_db;
    QScopedPointer<StandIn> m_standIn;
};

void tst_DocumentCache::init()
{
    TestSupport::resetState();
    m_db = TestSupport::createWorkingDatabase(QStringLiteral("cache"));
    m_standIn.reset(new StandIn);
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    m_standIn->forwardTo(server.host, server.port);
    putDoc(QStringLiteral("p1"));
    putDoc(QStringLiteral("p2"));
}

void tst_DocumentCache::secondPlainReadIsServedFromTheCache()
{
    // The counter is shared by the whole process, so only the difference counts. Of three reads
    // the first goes to the server and two are hits, the last of them by another object, which
    // shows that the table is not kept per object.
    const int hits = REQUEST::cacheHits;
    REQUEST first;
    aim(first);
    QCOMPARE(first.get("p1").value(QStringLiteral("_id")).toString(), QStringLiteral("p1"));
    QCOMPARE(first.get("p1").value(QStringLiteral("_id")).toString(), QStringLiteral("p1"));
    REQUEST other;
    aim(other);
    QCOMPARE(other.get("p1").value(QStringLiteral("_id")).toString(), QStringLiteral("p1"));
    QCOMPARE(gets(), 1);
    QCOMPARE(REQUEST::cacheHits, hits + 2);
}

void tst_DocumentCache::writesEvictWhatTheyTouch_data()
{
    QTest::addColumn<bool>("link");
    QTest::newRow("document") << false;
    QTest::newRow("link document") << true;
}

void tst_DocumentCache::writesEvictWhatTheyTouch()
{
    QFETCH(bool, link);
    REQUEST reader;
    aim(reader);
    reader.get("p1");
    reader.get("p2");
    QCOMPARE(gets(), 2);

    REQUEST writer;
    QVariantMap doc;
    // A link document names two others in id1 and id2, and writing it must evict both: 2 GETs
    // before plus 2 after make 4. Writing p1 itself evicts p1 alone, so p2 still comes from the
    // table and the count stays at 3.
    if (link) {
        doc.insert(QStringLiteral("_id"), QStringLiteral("l1"));
        doc.insert(QStringLiteral("doctype"), QStringLiteral("link"));
        doc.insert(QStringLiteral("id1"), QStringLiteral("p1"));
        doc.insert(QStringLiteral("id2"), QStringLiteral("p2"));
    } else {
        // The whole document is read first because an update has to carry the current revision.
        doc = writer.get("p1");
        doc.insert(QStringLiteral("surname"), QStringLiteral("Smith"));
    }
    QVERIFY(writer.put(doc).value(QStringLiteral("ok")).toBool());

    REQUEST again;
    aim(again);
    again.get("p1");
    QCOMPARE(gets(), 3);
    again.get("p2");
    QCOMPARE(gets(), link ? 4 : 3);
    if (!link)
        QCOMPARE(again.get("p1").value(QStringLiteral("surname")).toString(), QStringLiteral("Smith"));
}

void tst_DocumentCache::readsThatAreNotPlainNeverCache_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<bool>("withQuery");
    QTest::newRow("query items") << QByteArray("p1") << true;
    QTest::newRow("path with slash") << QByteArray("_design/lists") << false;
    QTest::newRow("empty id") << QByteArray() << false;
}

void tst_DocumentCache::readsThatAreNotPlainNeverCache()
{
    QFETCH(QByteArray, id);
    QFETCH(bool, withQuery);
    REQUEST warm;
    aim(warm);
    warm.get("p1"); // the table now holds p1
    // Drops the warming GET from the count, which leaves the read under test and the two plain
    // ones after it: 3.
    m_standIn->clearLog();

    REQUEST request;
    aim(request);
    request.silent = true;
    QueryItems query;
    if (withQuery)
        query.append(qMakePair(QStringLiteral("revs"), QStringLiteral("true")));
    request.get(id, query);
    // That one read has switched caching off for the object, which is why the next two reads go
    // out although p1 is in the table.
    QVERIFY(!request.caching);
    // Later plain reads of the same object go to the server too.
    request.get("p1");
    request.get("p1");
    QCOMPARE(gets(), 3);
}

void tst_DocumentCache::errorAnswersAreNotStored()
{
    REQUEST request;
    aim(request);
    request.silent = true;
    QVERIFY(request.get("missing").contains(QStringLiteral("error")));
    QVERIFY(request.get("missing").contains(QStringLiteral("error")));
    QCOMPARE(gets(), 2);
}

void tst_DocumentCache::switchingOffEmptiesAndStopsNewObjects()
{
    REQUEST warm;
    aim(warm);
    warm.get("p1");
    QVERIFY(REQUEST::documentCache.contains("p1"));

    REQUEST::setCacheOn(false);
    QVERIFY(REQUEST::documentCache.isEmpty());
    // Caching is settled when the object is made: this one is born with the switch off and neither
    // reads nor fills the table once it is on again. Its 2 GETs add to the warming one.
    REQUEST between;
    aim(between);
    QVERIFY(!between.caching);
    REQUEST::setCacheOn(true);
    between.get("p1");
    between.get("p1");
    QCOMPARE(gets(), 3);
    QVERIFY(!REQUEST::documentCache.contains("p1"));

    REQUEST after;
    aim(after);
    QVERIFY(after.caching);
    after.get("p1");
    after.get("p1");
    QCOMPARE(gets(), 4);
}

void tst_DocumentCache::anObjectFromBeforeTheSwitchOffStoresNothing()
{
    // Replication switches the cache off while it works; an object that
    // was made earlier must not fill the table with documents it changes.
    REQUEST early;
    aim(early);
    QVERIFY(early.caching);
    REQUEST::setCacheOn(false);
    // The object was made with caching on, so that flag alone cannot keep p1 out of the table; the
    // shared switch has to count as well.
    early.get("p1");
    QVERIFY(REQUEST::documentCache.isEmpty());
    REQUEST::setCacheOn(true);
}

void tst_DocumentCache::trimStartsAtCapacity()
{
    // Off and on again empties the table, so the entries below are counted from zero.
    REQUEST::setCacheOn(false);
    REQUEST::setCacheOn(true);
    QVariantMap doc;
    for (int i = 0; i < REQUEST::cacheCapacity - 1; ++i)
        REQUEST::documentCache.insert(QByteArray::number(i), doc);
    {
        // Making a request is what trims; one entry short of capacity nothing may go.
        REQUEST below;
        QCOMPARE(REQUEST::documentCache.size(), REQUEST::cacheCapacity - 1);
    }
    REQUEST::documentCache.insert("one-more", doc);
    {
        REQUEST at;
        const int size = REQUEST::documentCache.size();
        QVERIFY(size < REQUEST::cacheCapacity);
        // At most a fiftieth may be dropped at once: with a capacity of 1000, say, the size must
        // end between 980 and 999.
        QVERIFY(size >= REQUEST::cacheCapacity - REQUEST::cacheCapacity / 50);
    }
    REQUEST::setCacheOn(false);
    REQUEST::setCacheOn(true);
}

void tst_DocumentCache::asynchronousHitEmitsNoSignal()
{
    REQUEST warm;
    aim(warm);
    warm.get("p1");

    // The parent frees the object should a failed check return before the delete below.
    auto *async = new REQUEST(this);
    aim(*async);
    async->synchronous = false;
    QSignalSpy spy(async, &REQUEST::data);
    // Even with synchronous off, a hit is handed over as the return value.
    QCOMPARE(async->get("p1").value(QStringLiteral("_id")).toString(), QStringLiteral("p1"));
    // Fixed wait: no data signal comes for an answer taken from the cache.
    QVERIFY(!spy.wait(300));
    QCOMPARE(gets(), 1);
    delete async;
}

void tst_DocumentCache::twoWritesAnnounceEachIdOnce()
{
    QSignalSpy announced(orvi::updateNotifier, &UPDATE_NOTIFIER::sigUpdateId);
    REQUEST writer;
    QVariantMap a = writer.get("p1");
    QVariantMap b = writer.get("p2");
    a.insert(QStringLiteral("x"), 1);
    b.insert(QStringLiteral("x"), 2);
    writer.put(a);
    writer.put(b);
    // Announcements may come after put() returns, so this runs the event loop until two are in or
    // the time is up.
    QTRY_COMPARE(announced.count(), 2);
    QCOMPARE(announced.at(0).first().toByteArray(), QByteArray("p1"));
    QCOMPARE(announced.at(1).first().toByteArray(), QByteArray("p2"));
    QVERIFY(writer.touchedIds.isEmpty());
}

QTEST_MAIN(tst_DocumentCache)
#include "tst_documentcache.moc"
