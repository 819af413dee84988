#include "database/clock.h"
#include "database/request.h"
#include "standin.h"
#include "store/ioorvi.h"
#include "storefixture.h"
#include "testsupport.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTest>

using TestSupport::MessageLog;

// Placing documents in the project tree: link, move and copy.
class tst_ProjectTree : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init()
    {
        TestSupport::resetState();
        m_db.create(QStringLiteral("tree"));
    }
    void cleanup() { m_db.drop(); }

    void linkClimbsToTheNearestHolder_data();
    void linkClimbsToTheNearestHolder();
    void linkToAParentItHasWritesNothing();
    void climbEndsAtRoot_data();
    void climbEndsAtRoot();
    void moveReplacesTheOldParent_data();
    void moveReplacesTheOldParent();
    void failedMoveKeepsTheOldLinks();
    void incompleteCallsChangeNothing();
    void copyGetsANewIdAndOneLink();
    void copyReadsAttachmentsAsJson();
    void refusedCopyGetsNoLink();

private:
    void buildTree();

    StoreDb m_db;
};

// x (project) > c (company) > r (person) > t (task); d: company without parent.
void tst_ProjectTree::buildTree()
{
    m_db.put("x", "project");
    m_db.put("c", "company");
    m_db.put("r", "person");
    m_db.put("t", "task");
    m_db.put("d", "company");
    // The tree uses link ids l1 to l3, so tests that add links to it pick others, such as l8 and
    // l9.
    m_db.link("l1", "x", "project", "c", "company");
    m_db.link("l2", "c", "company", "r", "person");
    m_db.link("l3", "r", "person", "t", "task");
}

// Each row drops a new document on a target and names the parent that must end up in the link. A
// target that cannot hold the doctype passes it up to its own parent: a timesheet dropped on r
// goes past c, the company, to x. Company d has nothing above it, so the file ends at "root",
// which is given the doctype project.
void tst_ProjectTree::linkClimbsToTheNearestHolder_data()
{
    QTest::addColumn<QByteArray>("doctype");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("targetDoctype");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("parentDoctype");

    QTest::newRow("person on a company")
        << QByteArray("person") << QByteArray("c") << QByteArray("company") << "c"
        << "company";
    QTest::newRow("file on a company")
        << QByteArray("file") << QByteArray("c") << QByteArray("company") << "x"
        << "project";
    QTest::newRow("file on a company without project above")
        << QByteArray("file") << QByteArray("d") << QByteArray("company") << "root"
        << "project";
    QTest::newRow("task on a person") << QByteArray("task") << QByteArray("r") << QByteArray("person") << "r"
                                      << "person";
    QTest::newRow("timesheet on a person")
        << QByteArray("timesheet") << QByteArray("r") << QByteArray("person") << "x"
        << "project";
    QTest::newRow("event on a task") << QByteArray("event") << QByteArray("t") << QByteArray("task") << "r"
                                     << "person";
    QTest::newRow("note on a project")
        << QByteArray("note") << QByteArray("x") << QByteArray("project") << "x"
        << "project";
    // "root" is a usable target although buildTree stores no document with that id.
    QTest::newRow("report on root") << QByteArray("report") << QByteArray("root") << QByteArray("project")
                                    << "root"
                                    << "project";
}

void tst_ProjectTree::linkClimbsToTheNearestHolder()
{
    QFETCH(QByteArray, doctype);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, targetDoctype);
    QFETCH(QString, parent);
    QFETCH(QString, parentDoctype);

    buildTree();
    m_db.put("n", doctype);
    // The two empty arguments stand where move takes the old parent and its doctype; link works
    // without them.
    IOORVI::link("n", doctype, QByteArray(), QByteArray(), target, targetDoctype);

    QCOMPARE(m_db.parentsOf("n"), QStringList { parent });
    // The tree's own links are in this list as well and are skipped by their id2. The parentsOf
    // check above has already shown that one link leads to n, so the loop does reach its
    // comparisons.
    for (const QVariantMap &link : m_db.linkDocuments()) {
        if (link.value(QStringLiteral("id2")).toString() != QLatin1String("n"))
            continue;
        QCOMPARE(link.value(QStringLiteral("doctype1")).toString(), parentDoctype);
        QCOMPARE(link.value(QStringLiteral("doctype2")).toByteArray(), doctype);
        // The key list is exact and sorted: a field added to the links the store writes has to be
        // added here too.
        QCOMPARE(
            link.keys(), (QStringList { "_id", "_rev", "doctype", "doctype1", "doctype2", "id1", "id2" }));
    }
}

void tst_ProjectTree::linkToAParentItHasWritesNothing()
{
    buildTree();
    // n has no document in this test; a link alone makes it a child of x.
    m_db.link("l9", "x", "project", "n", "note");

    StandIn standIn;
    m_db.routeThrough(standIn);
    // x holds the note already: no climb, one look at its parents.
    IOORVI::link("n", "note", QByteArray(), QByteArray(), "x", "project");
    // One query for the links leading to n answers the question, and the summary leaves no room
    // for a write.
    QCOMPARE(requestSummary(standIn), QStringList { "GET view:links-to-me" });
    QCOMPARE(m_db.parentsOf("n"), QStringList { "x" });
}

// Pins the limit of the climb. With 34 levels the documents above f34 are f33 down to f1 and then
// x, 34 in all, and x is found. One level more puts x in 35th place, out of reach, and the file
// goes to "root".
void tst_ProjectTree::climbEndsAtRoot_data()
{
    QTest::addColumn<int>("levels");
    QTest::addColumn<QString>("parent");

    // x > f1 > ... > f<levels>, dropped on the last file.
    QTest::newRow("project 34 documents above the target") << 34 << "x";
    QTest::newRow("project 35 documents above the target") << 35 << "root";
    QTest::newRow("a document that is its own first parent") << 0 << "root";
}

void tst_ProjectTree::climbEndsAtRoot()
{
    QFETCH(int, levels);
    QFETCH(QString, parent);

    QByteArray target = "f0";
    m_db.put("x", "project");
    // f0 has two parents, itself by l000 and x by l001. The climb follows the first in link order,
    // so it never gets to x, and it must still come to an end.
    if (levels == 0) {
        m_db.link("l000", "f0", "file", "f0", "file");
        m_db.link("l001", "x", "project", "f0", "file");
    }
    QByteArray above = "x";
    QByteArray aboveDoctype = "project";
    // Hangs every file under the one before it and leaves target at the last. With levels 0 the
    // loop does not run and target stays f0.
    for (int i = 1; i <= levels; ++i) {
        target = "f" + QByteArray::number(i);
        m_db.put(target, "file");
        // Starting from 100 keeps the numbers at three digits, l101 to l135, so their order as
        // text is also their order as numbers.
        m_db.link("l" + QByteArray::number(100 + i), above, aboveDoctype, target, "file");
        above = target;
        aboveDoctype = "file";
    }
    IOORVI::link("n", "file", QByteArray(), QByteArray(), target, "file");
    QCOMPARE(m_db.parentsOf("n"), QStringList { parent });
}

// Every row moves n away from "a". The writes column counts new links: none when n is already
// under the target, otherwise one, even when the target is "a" itself. Parents other than "a"
// stay, as the last row shows with c.
void tst_ProjectTree::moveReplacesTheOldParent_data()
{
    QTest::addColumn<QStringList>("before"); // parents of n, one link each ("a" twice)
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("writes");

    QTest::newRow("to another project")
        << QStringList { "a", "a" } << QByteArray("b") << QStringList { "b" } << 1;
    QTest::newRow("back under the old parent")
        << QStringList { "a" } << QByteArray("a") << QStringList { "a" } << 1;
    QTest::newRow("to a parent it has")
        << QStringList { "a", "b" } << QByteArray("b") << QStringList { "b" } << 0;
    QTest::newRow("from a parent it has not")
        << QStringList { "c" } << QByteArray("b") << QStringList { "b", "c" } << 1;
}

void tst_ProjectTree::moveReplacesTheOldParent()
{
    QFETCH(QStringList, before);
    QFETCH(QByteArray, to);
    QFETCH(QStringList, after);
    QFETCH(int, writes);

    int n = 0;
    for (const QString &parent : before)
        m_db.link("l" + QByteArray::number(++n), parent.toUtf8(), "project", "n", "note");
    // Taken before the move, so that the link ids can be compared afterwards.
    const QList<QVariantMap> old = m_db.linkDocuments();

    StandIn standIn;
    m_db.routeThrough(standIn);
    IOORVI::move("n", "note", "a", "project", to, "project");

    QCOMPARE(m_db.parentsOf("n"), after);
    QCOMPARE(countRequests(standIn, QStringLiteral("PUT")), writes);
    // Every link from "a" is deleted, so the first row needs two deletes and the last, where n is
    // not under "a", none.
    QCOMPARE(countRequests(standIn, QStringLiteral("DELETE")), int(before.count(QStringLiteral("a"))));
    // A written link is confirmed before any old one goes.
    const QStringList summary = requestSummary(standIn);
    // From each DELETE to the end of the log no PUT may follow. Deleting first would leave n
    // without a parent if the write then failed.
    for (int i = 0; i < summary.size(); ++i) {
        if (summary.at(i).startsWith(QLatin1String("DELETE")))
            QVERIFY(!summary.mid(i).join(QLatin1Char(' ')).contains(QLatin1String("PUT")));
    }
    // CouchDB answers a write in batch mode before it is on disk. Such an answer is no ground for
    // deleting the old link, so the PUT must be an ordinary one.
    for (const StandIn::Logged &entry : standIn.log()) {
        if (entry.method == "PUT")
            QVERIFY(!entry.rawQuery.contains("batch"));
    }
    // Moving back under the same parent still replaces the link: one is left, and its id is new.
    if (to == "a") {
        const QList<QVariantMap> now = m_db.linkDocuments();
        QCOMPARE(now.size(), 1);
        QVERIFY(now.first().value(QStringLiteral("_id")) != old.first().value(QStringLiteral("_id")));
    }
}

void tst_ProjectTree::failedMoveKeepsTheOldLinks()
{
    StandIn standIn;
    TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), standIn.port(), m_db.name);
    // The first reply says that n hangs under a by link l1 at revision 1-b, which is what a delete
    // of that link would need. The second supplies the id for the new link, and the write then
    // meets the standing error.
    standIn.enqueue(StandIn::json(200,
        "{\"rows\":[{\"id\":\"l1\",\"key\":\"n\",\"value\":{\"linkid\":\"l1\","
        "\"linkrev\":\"1-b\",\"docid\":\"a\",\"doctype\":\"project\"}}]}"));
    standIn.enqueue(StandIn::json(200, "{\"uuids\":[\"u1\"]}"));
    // The write and every read after it.
    standIn.setStandingAnswer(StandIn::json(500, "{\"error\":\"internal\",\"reason\":\"disk full\"}"));

    MessageLog log;
    IOORVI::move("n", "note", "a", "project", "b", "project");
    QCOMPARE(countRequests(standIn, QStringLiteral("DELETE")), 0);
    // Later reads fail with the same answer, yet the user gets one message, and it carries the
    // server's reason.
    QCOMPARE(log.count(), 1);
    QVERIFY(log.allText().contains(QStringLiteral("disk full")));
}

// Each call lacks one argument it needs: link the target's doctype, move the target's id, copy the
// id of the document. All three must return before their first request, so that nothing is half
// done.
void tst_ProjectTree::incompleteCallsChangeNothing()
{
    m_db.link("l1", "a", "project", "n", "note");
    StandIn standIn;
    m_db.routeThrough(standIn);
    IOORVI::link("n", "note", "a", "project", "b", QByteArray());
    IOORVI::move("n", "note", "a", "project", QByteArray(), "project");
    IOORVI::copy(QByteArray(), "note", "a", "project", "b", "project");
    QCOMPARE(standIn.count(), 0);
    QCOMPARE(m_db.parentsOf("n"), QStringList { "a" });
}

void tst_ProjectTree::copyGetsANewIdAndOneLink()
{
    buildTree();
    QVariantMap fields;
    fields.insert(QStringLiteral("name"), QStringLiteral("Minutes"));
    fields.insert(QStringLiteral("zone"), QVariantList { QStringLiteral("z1") });
    fields.insert(QStringLiteral("creator"), QStringLiteral("r"));
    fields.insert(QStringLiteral("ctime"), QStringLiteral("2014-05-29T07:11:20"));
    QVariantMap attachment;
    attachment.insert(QStringLiteral("content_type"), QStringLiteral("text/plain"));
    attachment.insert(QStringLiteral("data"), QStringLiteral("aGVsbG8=")); // "hello"
    QVariantMap attachments;
    attachments.insert(QStringLiteral("a.txt"), attachment);
    fields.insert(QStringLiteral("_attachments"), attachments);
    const QByteArray sourceRev = m_db.put("s", "note", fields);
    // Gives the source a parent and a child, neither of which may pass to the copy.
    m_db.link("l8", "d", "company", "s", "note");
    m_db.link("l9", "s", "note", "q", "person");
    const QStringList linksBefore = m_db.links();

    // A fixed time makes ctime and mtime exact. The clock is reset before the first check because
    // a failing QCOMPARE returns from the test at once.
    Clock::setNow(QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7)));
    IOORVI::copy("s", "note", "d", "company", "r", "person");
    Clock::reset();

    // Subtracting the earlier links one by one leaves the new ones. Exactly one may remain, of the
    // form "r>" and the child's id, so mid(2) yields the id of the copy.
    QStringList added = m_db.links();
    for (const QString &link : linksBefore)
        added.removeOne(link);
    QCOMPARE(added.size(), 1);
    QVERIFY(added.first().startsWith(QLatin1String("r>")));
    const QByteArray copyId = added.first().mid(2).toUtf8();
    QVERIFY(copyId != "s");

    const QVariantMap copy = m_db.read(copyId);
    QCOMPARE(copy.value(QStringLiteral("doctype")).toString(), QStringLiteral("note"));
    // Ordinary fields are taken over, the creator included, while ctime is set anew. The revision
    // starts with "1-", which shows a new document and not a further revision of the source.
    for (const char *key : { "name", "zone", "creator" })
        QCOMPARE(copy.value(QString::fromLatin1(key)), fields.value(QString::fromLatin1(key)));
    QVERIFY(copy.value(QStringLiteral("_rev")).toString().startsWith(QLatin1String("1-")));
    QCOMPARE(copy.value(QStringLiteral("ctime")).toString(), QStringLiteral("2021-03-04T05:06:07"));
    QCOMPARE(copy.value(QStringLiteral("mtime")).toString(), QStringLiteral("2021-03-04T05:06:07"));
    QScopedPointer<REQUEST> reader(TestSupport::adminRequest(m_db.name));
    // Fetching the attachment itself proves that its content was copied, not just its description.
    QCOMPARE(reader->getRaw(copyId, QStringLiteral("a.txt")), QByteArray("hello"));

    // The source keeps its fields and links.
    QCOMPARE(m_db.read("s").value(QStringLiteral("_rev")).toByteArray(), sourceRev);
    QCOMPARE(m_db.parentsOf("s"), QStringList { "d" });
}

// Apache CouchDB answers a read with attachments=true as multipart/related
// unless the client accepts JSON; the stand-in answers as it does.
void tst_ProjectTree::copyReadsAttachmentsAsJson()
{
    buildTree();
    QVariantMap attachment;
    attachment.insert(QStringLiteral("content_type"), QStringLiteral("text/plain"));
    attachment.insert(QStringLiteral("data"), QStringLiteral("aGVsbG8=")); // "hello"
    QVariantMap fields;
    fields.insert(QStringLiteral("_attachments"), QVariantMap { { QStringLiteral("a.txt"), attachment } });
    m_db.put("s", "note", fields);

    StandIn standIn;
    m_db.routeThrough(standIn);
    // Answers only a read with attachments that does not ask for JSON. For anything else it
    // returns false, and the request takes its normal way to the database.
    standIn.setResponder([](const StandIn::Logged &request, StandIn::Answer *answer) {
        if (!request.rawQuery.contains("attachments=true") || request.header("Accept") == "application/json")
            return false;
        answer->status = 200;
        answer->headers.append(
            qMakePair(QByteArray("Content-Type"), QByteArray("multipart/related; boundary=\"b1\"")));
        // In this form the JSON says only that the attachment follows, and its bytes come in a
        // later part. A reader expecting one JSON document would get neither the fields nor the
        // content.
        answer->body = "--b1\r\nContent-Type: application/json\r\n\r\n{\"_id\":\"s\",\"doctype\":\"note\","
                       "\"_attachments\":{\"a.txt\":{\"follows\":true}}}\r\n--b1\r\n\r\nhello\r\n--b1--";
        return true;
    });
    MessageLog log;
    // The old parent may be empty for a copy, unlike the document id.
    IOORVI::copy("s", "note", QByteArray(), QByteArray(), "r", "person");

    QCOMPARE(log.count(), 0);
    // r already has the task as a child, so the copy is found as the one that is not "r>t".
    const QStringList children = m_db.links().filter(QRegularExpression(QStringLiteral("^r>")));
    QCOMPARE(children.size(), 2); // the task and the copy
    QByteArray copyId;
    for (const QString &child : children) {
        if (child != QLatin1String("r>t"))
            copyId = child.mid(2).toUtf8();
    }
    QScopedPointer<REQUEST> reader(TestSupport::adminRequest(m_db.name));
    QCOMPARE(reader->getRaw(copyId, QStringLiteral("a.txt")), QByteArray("hello"));
}

void tst_ProjectTree::refusedCopyGetsNoLink()
{
    StandIn standIn;
    TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), standIn.port(), m_db.name);
    // The replies follow the steps of a copy: read the source, fetch ids, write. Two ids are on
    // offer, but only u1 may be used, since an id spent on a link would mean the copy was linked
    // without existing.
    standIn.enqueue(StandIn::json(200, "{\"_id\":\"s\",\"_rev\":\"1-a\",\"doctype\":\"note\"}"));
    standIn.enqueue(StandIn::json(200, "{\"uuids\":[\"u1\",\"u2\"]}"));
    // The write and the read after it.
    standIn.setStandingAnswer(StandIn::json(403, "{\"error\":\"forbidden\",\"reason\":\"no right\"}"));

    MessageLog log;
    IOORVI::copy("s", "note", QByteArray(), QByteArray(), "x", "project");
    // The refused copy is read back, to learn it is not there; no link goes.
    QCOMPARE(
        requestSummary(standIn), (QStringList { "GET doc:s", "GET _uuids", "PUT doc:u1", "GET doc:u1" }));
    // The summary does not show the query string, so the log is checked for it: without
    // attachments=true the source would come with mere descriptions of its attachments.
    QVERIFY(standIn.log().first().rawQuery.contains("attachments=true"));
}

QTEST_GUILESS_MAIN(tst_ProjectTree)
#include "tst_projecttree.moc"
