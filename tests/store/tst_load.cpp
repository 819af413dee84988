#include "database/request.h"
#include "standin.h"
#include "store/ioorvi.h"
#include "storefixture.h"
#include "testsupport.h"

#include <QTest>

using TestSupport::MessageLog;

// QtTest calls the private slots itself: initTestCase once, init and cleanup around every data
// row, and a slot ending in _data only to fill the table of the test with the same name. A new
// test therefore needs nothing more than a slot declared here.
class tst_Load : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    // The cache is static and looked up by document id, and the tests reuse ids such as "p", so
    // each test has to start without state from the one before.
    void init()
    {
        TestSupport::resetState();
        m_db.create(QStringLiteral("load"));
    }
    void cleanup() { m_db.drop(); }

    void listsShowALinkFromEitherSide_data();
    void listsShowALinkFromEitherSide();
    void projectLinksHaveADirection();
    void loadAddsTheListsOfItsDoctype_data();
    void loadAddsTheListsOfItsDoctype();
    void cacheServesTheDocumentButNeverTheLists();
    void revisionIsReadPastTheCache();
    void missingDocumentIsReturnedAsTheServerAnswered();
    void failedRelationViewLeavesItsKeyOut();
    void viewGivesRowValuesInLinkOrder();
    void jsonIdIsAOneElementList();

private:
    // Wraps the ids as QByteArray variants, the type that viewGivesRowValuesInLinkOrder demands of
    // the values view returns.
    QVariantList ids(const QList<QByteArray> &list)
    {
        QVariantList result;
        for (const QByteArray &id : list)
            result.append(QVariant(id));
        return result;
    }

    StoreDb m_db;
};

void tst_Load::listsShowALinkFromEitherSide_data()
{
    // Doctypes are spelled as QByteArray in the rows because QtTest stores a bare literal as
    // QString, which would not match a QByteArray column. The key columns are QString, so plain
    // literals fit there.
    QTest::addColumn<QByteArray>("doctypeA");
    QTest::addColumn<QString>("keyOnA");
    QTest::addColumn<QByteArray>("doctypeB");
    QTest::addColumn<QString>("keyOnB");
    QTest::addColumn<bool>("writtenByA");

    QTest::newRow("project-person from the project")
        << QByteArray("project") << "persons" << QByteArray("person") << "projects" << true;
    QTest::newRow("project-person from the person")
        << QByteArray("project") << "persons" << QByteArray("person") << "projects" << false;
    QTest::newRow("note-report from the note")
        << QByteArray("note") << "reports" << QByteArray("report") << "notes" << true;
    QTest::newRow("note-report from the report")
        << QByteArray("note") << "reports" << QByteArray("report") << "notes" << false;
    QTest::newRow("project-report") << QByteArray("project") << "reports" << QByteArray("report")
                                    << "projects" << true;
    QTest::newRow("task-event from the event")
        << QByteArray("task") << "events" << QByteArray("event") << "" << false;
    QTest::newRow("company-person") << QByteArray("company") << "persons" << QByteArray("person") << ""
                                    << true;
    QTest::newRow("timesheet-task from the task")
        << QByteArray("timesheet") << "tasks" << QByteArray("task") << "timesheets" << false;
}

// keyOnB empty: B's doctype has no list of A's doctype.
void tst_Load::listsShowALinkFromEitherSide()
{
    QFETCH(QByteArray, doctypeA);
    QFETCH(QString, keyOnA);
    QFETCH(QByteArray, doctypeB);
    QFETCH(QString, keyOnB);
    QFETCH(bool, writtenByA);

    // Both documents exist before the link, and the side that writes it is the one named first.
    // With writtenByA false the same pair is linked as b to a, yet the same two lists must show
    // it.
    m_db.put("a", doctypeA);
    m_db.put("b", doctypeB);
    if (writtenByA)
        m_db.link("l1", "a", doctypeA, "b", doctypeB);
    else
        m_db.link("l1", "b", doctypeB, "a", doctypeA);

    const QVariantMap a = IOORVI::load("a");
    QCOMPARE(a.value(keyOnA).toList(), ids({ "b" }));
    const QVariantMap b = IOORVI::load("b");
    if (!keyOnB.isEmpty())
        QCOMPARE(b.value(keyOnB).toList(), ids({ "a" }));
    // The link shows in no other list of either side.
    for (const QString &key : a.keys()) {
        // The type test passes over strings such as _id and doctype. For a project linked to a
        // person, "persons" holds b and the other nine lists must be present but empty.
        if (key != keyOnA && a.value(key).userType() == QMetaType::QVariantList)
            QCOMPARE(a.value(key).toList(), QVariantList());
    }
    // With an empty keyOnB no key is left out, so every list of B has to be empty.
    for (const QString &key : b.keys()) {
        if (key != keyOnB && b.value(key).userType() == QMetaType::QVariantList)
            QCOMPARE(b.value(key).toList(), QVariantList());
    }
}

// Both ends have the same doctype, so only the position in the link tells them apart: the first
// document lists the second under "projects", and the second lists the first under "parents".
void tst_Load::projectLinksHaveADirection()
{
    m_db.put("a", "project");
    m_db.put("b", "project");
    m_db.link("l1", "a", "project", "b", "project");

    const QVariantMap a = IOORVI::load("a");
    QCOMPARE(a.value(QStringLiteral("projects")).toList(), ids({ "b" }));
    QCOMPARE(a.value(QStringLiteral("parents")).toList(), QVariantList());
    const QVariantMap b = IOORVI::load("b");
    QCOMPARE(b.value(QStringLiteral("parents")).toList(), ids({ "a" }));
    QCOMPARE(b.value(QStringLiteral("projects")).toList(), QVariantList());
}

// Keys stand in alphabetical order because the test collects them from a QVariantMap, which
// iterates in key order. A new list must be put in its sorted place or the comparison fails. The
// rows with an empty list are doctypes for which load runs no view at all.
void tst_Load::loadAddsTheListsOfItsDoctype_data()
{
    QTest::addColumn<QByteArray>("doctype");
    QTest::addColumn<QStringList>("keys");

    QTest::newRow("project") << QByteArray("project")
                             << QStringList { "companies", "events", "files", "notes", "parents", "persons",
                                    "projects", "reports", "tasks", "timesheets" };
    QTest::newRow("person") << QByteArray("person")
                            << QStringList { "events", "notes", "projects", "tasks", "timesheets" };
    QTest::newRow("task") << QByteArray("task")
                          << QStringList { "events", "persons", "projects", "timesheets" };
    QTest::newRow("company") << QByteArray("company")
                             << QStringList { "events", "notes", "persons", "projects" };
    QTest::newRow("note") << QByteArray("note")
                          << QStringList { "companies", "persons", "projects", "reports" };
    QTest::newRow("timesheet") << QByteArray("timesheet") << QStringList { "persons", "projects", "tasks" };
    QTest::newRow("event") << QByteArray("event") << QStringList { "persons", "projects" };
    QTest::newRow("report") << QByteArray("report") << QStringList { "notes", "projects" };
    QTest::newRow("file") << QByteArray("file") << QStringList { "projects" };
    QTest::newRow("zone") << QByteArray("zone") << QStringList();
    QTest::newRow("user") << QByteArray("user") << QStringList();
    QTest::newRow("column") << QByteArray("column") << QStringList();
    QTest::newRow("project-status") << QByteArray("project-status") << QStringList();
    QTest::newRow("link") << QByteArray("link") << QStringList();
}

void tst_Load::loadAddsTheListsOfItsDoctype()
{
    QFETCH(QByteArray, doctype);
    QFETCH(QStringList, keys);

    QVariantMap fields;
    fields.insert(QStringLiteral("name"), QStringLiteral("N"));
    fields.insert(QStringLiteral("zone"), QVariantList { QStringLiteral("z1") });
    m_db.put("d", doctype, fields);
    const QVariantMap stored = m_db.read("d");

    StandIn standIn;
    m_db.routeThrough(standIn);
    const QVariantMap loaded = IOORVI::load("d");

    // What load added is the difference between the loaded and the stored keys; the stored fields
    // themselves must come back unchanged.
    QStringList added;
    for (const QString &key : loaded.keys()) {
        if (!stored.contains(key))
            added.append(key);
    }
    QCOMPARE(added, keys);
    for (const QString &key : stored.keys())
        QCOMPARE(loaded.value(key), stored.value(key));
    // One read of the document, one query per list.
    QCOMPARE(countRequests(standIn, QStringLiteral("GET doc:d")), 1);
    QCOMPARE(countRequests(standIn, QStringLiteral("GET view:")), keys.size());
    // The total rules out requests of any other kind: a project costs 1 + 10 = 11, a zone only 1.
    QCOMPARE(standIn.count(), 1 + keys.size());
}

// Loads the same project twice. The document is fetched once, but a project has ten lists and each
// load queries them all, which makes 20 view requests.
void tst_Load::cacheServesTheDocumentButNeverTheLists()
{
    m_db.put("p", "project");
    m_db.put("q", "person");
    m_db.link("l1", "p", "project", "q", "person");

    StandIn standIn;
    m_db.routeThrough(standIn);
    const QVariantMap first = IOORVI::load("p");
    // Written past the store's notion of touched documents, so that the
    // cached copy of "p" stays.
    QScopedPointer<REQUEST> writer(TestSupport::adminRequest(m_db.name));
    // "r" has no document of its own. It still shows up in "persons", since the lists are built
    // from link documents and not from the documents they name.
    writer->putRaw(
        "l2", R"({"doctype":"link","id1":"p","doctype1":"project","id2":"r","doctype2":"person"})");
    // Another program's write shows in the lists once a cluster's copies
    // agree on it.
    QVERIFY(TestSupport::waitUntilSettled(m_db.name));
    const QVariantMap second = IOORVI::load("p");

    QCOMPARE(countRequests(standIn, QStringLiteral("GET doc:p")), 1);
    QCOMPARE(countRequests(standIn, QStringLiteral("GET view:")), 20);
    QCOMPARE(first.value(QStringLiteral("persons")).toList(), ids({ "q" }));
    QCOMPARE(second.value(QStringLiteral("persons")).toList(), ids({ "q", "r" }));
    // The cached copy carries no lists.
    QVERIFY(!REQUEST::documentCache.value("p").contains(QStringLiteral("persons")));
}

// Reads an old revision by its number, first with nothing cached and then with the current
// revision cached. The cache must neither answer such a read nor take in its result, or a later
// plain load would return outdated fields.
void tst_Load::revisionIsReadPastTheCache()
{
    QVariantMap fields;
    fields.insert(QStringLiteral("name"), QStringLiteral("old"));
    const QByteArray oldRev = m_db.put("p", "project", fields);
    fields.insert(QStringLiteral("name"), QStringLiteral("new"));
    m_db.put("p", "project", fields);
    m_db.link("l1", "p", "project", "q", "person");

    // The link was written after both revisions, yet it is listed: the fields come from the
    // revision asked for, the lists from the links as they are now.
    const QVariantMap old = IOORVI::load("p", oldRev);
    QCOMPARE(old.value(QStringLiteral("name")).toString(), QStringLiteral("old"));
    QCOMPARE(old.value(QStringLiteral("persons")).toList(), ids({ "q" }));
    QVERIFY(!REQUEST::documentCache.contains("p"));

    IOORVI::load("p"); // now cached in its current revision
    const QVariantMap again = IOORVI::load("p", oldRev);
    QCOMPARE(again.value(QStringLiteral("name")).toString(), QStringLiteral("old"));
    // The cached copy is still the current revision, although the old one was read after it.
    QCOMPARE(
        REQUEST::documentCache.value("p").value(QStringLiteral("name")).toString(), QStringLiteral("new"));
}

// The server's error object comes back as the result. It carries no doctype, so no lists are
// added, and callers can recognise the case by the "error" key. A message is logged as well.
void tst_Load::missingDocumentIsReturnedAsTheServerAnswered()
{
    MessageLog log;
    const QVariantMap answer = IOORVI::load("nothing-here");
    QCOMPARE(answer.value(QStringLiteral("error")).toString(), QStringLiteral("not_found"));
    QVERIFY(!answer.contains(QStringLiteral("persons")));
    QVERIFY(!answer.contains(QStringLiteral("doctype")));
    QVERIFY(log.count() > 0);
}

void tst_Load::failedRelationViewLeavesItsKeyOut()
{
    StandIn standIn;
    TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), standIn.port(), m_db.name);
    // A person holding a stale "notes" of its own; the third query (its
    // projects) and the fifth (its notes) fail.
    standIn.enqueue(StandIn::json(200, R"({"_id":"q","_rev":"1-a","doctype":"person","notes":["stale"]})"));
    // The second reply puts e1 in "events", the fourth leaves "tasks" empty, and the fifth puts t1
    // in "timesheets".
    standIn.enqueue(StandIn::json(200, R"({"rows":[{"id":"l1","key":"q","value":"e1"}]})"));
    standIn.enqueue(StandIn::json(500, R"({"error":"internal","reason":"view crashed"})"));
    standIn.enqueue(StandIn::json(200, R"({"rows":[]})"));
    standIn.enqueue(StandIn::json(200, R"({"rows":[{"id":"l2","key":"q","value":"t1"}]})"));
    standIn.enqueue(StandIn::json(500, R"({"error":"internal","reason":"view crashed"})"));

    MessageLog log;
    const QVariantMap person = IOORVI::load("q");
    // One document and five lists make six requests: a failing view neither stops the ones after
    // it nor is asked again.
    QCOMPARE(standIn.count(), 6);
    QCOMPARE(person.value(QStringLiteral("events")).toList(), ids({ "e1" }));
    QVERIFY(!person.contains(QStringLiteral("projects")));
    QCOMPARE(person.value(QStringLiteral("tasks")).toList(), QVariantList());
    QCOMPARE(person.value(QStringLiteral("timesheets")).toList(), ids({ "t1" }));
    // The stored "notes" must go too, or the stale value would pass for a fresh answer. A missing
    // key means the list is unknown, an empty list means there are no links.
    QVERIFY(!person.contains(QStringLiteral("notes")));
    QVERIFY(log.count() >= 2);
}

// The links are written as l3, l1, l2 but come back as a, b, c, because CouchDB sorts rows with
// equal keys by document id. l2 runs from the person to the project and is found all the same.
void tst_Load::viewGivesRowValuesInLinkOrder()
{
    m_db.put("p", "project");
    m_db.link("l3", "p", "project", "c", "person");
    m_db.link("l1", "p", "project", "a", "person");
    m_db.link("l2", "b", "person", "p", "project");

    const QVariantList persons = IOORVI::view("project-person", "p");
    QCOMPARE(persons, ids({ "a", "b", "c" }));
    for (const QVariant &id : persons)
        QCOMPARE(id.userType(), int(QMetaType::QByteArray));
    // An id without links gives an empty list, not an error.
    QCOMPARE(IOORVI::view("project-person", "nobody"), QVariantList());
    // Map values give nothing, one entry per row.
    QCOMPARE(IOORVI::view("links-to-me", "p"), ids({ QByteArray() }));
}

// The id becomes the only string in a JSON array. A quote inside it is escaped, so a"b cannot end
// the string early.
void tst_Load::jsonIdIsAOneElementList()
{
    QCOMPARE(IOORVI::jsonId("abc"), QByteArray("[\"abc\"]"));
    QCOMPARE(IOORVI::jsonId("a\"b"), QByteArray("[\"a\\\"b\"]"));
}

// The main function made here uses QCoreApplication, so no display is needed. The moc output is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_Load)
#include "tst_load.moc"
