/*
 * Checks what IOORVI::remove leaves in the database: which documents are gone, which links between
 * the rest remain and what the answer map says. The tests work on the database that init()
 * creates, fill it with documents and links through m_db, call the removal and read the result
 * back through m_db. Where the requests matter, a StandIn sits between the code under test and the
 * database to record them or refuse one; in one test it takes the database's place and answers
 * from a queue.
 */
#include "database/msettings.h"
#include "database/request.h"
#include "standin.h"
#include "store/ioorvi.h"
#include "storefixture.h"
#include "testsupport.h"

#include <QTest>

using TestSupport::MessageLog;

class tst_Remove : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init()
    {
        TestSupport::resetState();
        m_db.create(QStringLiteral("remove"));
    }
    void cleanup() { m_db.drop(); }

    void childrenPassToTheFirstProjectParent_data();
    void childrenPassToTheFirstProjectParent();
    void recursiveRemovalKeepsSharedChildren();
    void linkedCycleIsRemovedOnce();
    void refusedDeletionKeepsEverything();
    void unknownIdDeletesNothing();
    void unansweredReadIsAFailure_data();
    void unansweredReadIsAFailure();
    void childThatCannotBeDeletedKeepsTheTree_data();
    void childThatCannotBeDeletedKeepsTheTree();

private:
    QByteArray rev(const QByteArray &id) const
    {
        return m_db.read(id).value(QStringLiteral("_rev")).toByteArray();
    }

    StoreDb m_db;
};

void tst_Remove::childrenPassToTheFirstProjectParent_data()
{
    QTest::addColumn<QString>("parents"); // of the removed document: "linkid:id:doctype ..."
    QTest::addColumn<QString>("heir");

    QTest::newRow("one project") << "l1:p:project"
                                 << "p";
    // A company does not take over the children: with no project among the parents they go to
    // root.
    QTest::newRow("only a company") << "l1:c:company"
                                    << "root";
    // l1 is smaller but belongs to a company, so it is passed over. Of l2 and l3 the smaller is
    // l2, which makes b the heir although a comes first both in this list and in the alphabet.
    QTest::newRow("smallest link id among projects") << "l1:c:company l3:a:project l2:b:project"
                                                     << "b";
    QTest::newRow("under root") << "l1:root:project"
                                << "root";
}

// A task with two events is removed, not recursively.
void tst_Remove::childrenPassToTheFirstProjectParent()
{
    QFETCH(QString, parents);
    QFETCH(QString, heir);

    m_db.put("t", "task");
    m_db.put("e1", "event");
    m_db.put("e2", "event");
    // "l1:c:company" becomes link l1 from c to t. The parents get no documents of their own; the
    // links alone name them.
    for (const QString &parent : parents.split(QLatin1Char(' '))) {
        const QStringList p = parent.split(QLatin1Char(':'));
        m_db.link(p.at(0).toUtf8(), p.at(1).toUtf8(), p.at(2).toUtf8(), "t", "task");
    }
    m_db.link("l8", "t", "task", "e1", "event");
    m_db.link("l9", "t", "task", "e2", "event");

    QCOMPARE(IOORVI::remove("t", rev("t"), false), QVariantMap());

    QVERIFY(!m_db.exists("t"));
    // The whole list is compared, so the links from the old parents to t must be gone too, and
    // each child has exactly one parent left.
    QCOMPARE(m_db.links(), (QStringList { heir + ">e1", heir + ">e2" }));
    for (const QVariantMap &link : m_db.linkDocuments()) {
        // root counts as a project as well, so in the company row the doctype of the old parent
        // must not be carried over.
        QCOMPARE(link.value(QStringLiteral("doctype1")).toString(), QStringLiteral("project"));
        QCOMPARE(link.value(QStringLiteral("doctype2")).toString(), QStringLiteral("event"));
    }
}

void tst_Remove::recursiveRemovalKeepsSharedChildren()
{
    // p > a > b > c; p > s < x; a > t < root; p => d (two links).
    for (const QByteArray id : { "p", "a", "b", "c", "s", "x", "t", "d" })
        m_db.put(id, "project");
    m_db.link("l01", "p", "project", "a", "project");
    m_db.link("l02", "a", "project", "b", "project");
    m_db.link("l03", "b", "project", "c", "note");
    m_db.link("l04", "p", "project", "s", "person");
    m_db.link("l05", "x", "project", "s", "person");
    m_db.link("l06", "a", "project", "t", "task");
    m_db.link("l07", "root", "project", "t", "task");
    m_db.link("l08", "p", "project", "d", "file");
    m_db.link("l09", "p", "project", "d", "file");
    m_db.link("l10", "root", "project", "p", "project");

    // a, b and c go as a chain. s still hangs under x and t under root, so both survive and lose
    // only their links from the removed documents. d has two links, but both come from p, so it is
    // not shared and goes.
    QCOMPARE(IOORVI::remove("p", rev("p"), true), QVariantMap());

    for (const QByteArray gone : { "p", "a", "b", "c", "d" })
        QVERIFY2(!m_db.exists(gone), gone.constData());
    for (const QByteArray kept : { "s", "x", "t" })
        QVERIFY2(m_db.exists(kept), kept.constData());
    QCOMPARE(m_db.links(), (QStringList { "root>t", "x>s" }));
}

void tst_Remove::linkedCycleIsRemovedOnce()
{
    m_db.put("a", "project");
    m_db.put("b", "project");
    m_db.link("l1", "a", "project", "b", "project");
    m_db.link("l2", "b", "project", "a", "project");

    StandIn standIn;
    m_db.routeThrough(standIn);
    // The walk from b reaches a and from there b again. Each has the other as its only parent, so
    // a parent that is itself being removed must not count as one that keeps the child.
    IOORVI::remove("b", rev("b"), true);

    QVERIFY(!m_db.exists("a"));
    QVERIFY(!m_db.exists("b"));
    QCOMPARE(m_db.links(), QStringList());
    // The documents would be gone after a repeated DELETE as well; the count in the request log
    // shows that each was sent once.
    QCOMPARE(countRequests(standIn, QStringLiteral("DELETE doc:a")), 1);
    QCOMPARE(countRequests(standIn, QStringLiteral("DELETE doc:b")), 1);
}

void tst_Remove::refusedDeletionKeepsEverything()
{
    m_db.put("p", "project");
    const QByteArray stale = m_db.put("t", "task");
    m_db.put("t", "task"); // changed since the caller read it
    m_db.link("l1", "p", "project", "t", "task");
    m_db.link("l2", "t", "task", "e", "event");
    const QStringList before = m_db.links();

    StandIn standIn;
    m_db.routeThrough(standIn);
    MessageLog log;
    const QVariantMap answer = IOORVI::remove("t", stale, true);

    QCOMPARE(answer.value(QStringLiteral("error")).toString(), QStringLiteral("conflict"));
    QVERIFY(m_db.exists("t"));
    QCOMPARE(m_db.links(), before);
    // The stale revision is seen before anything is written.
    QCOMPARE(requestSummary(standIn), QStringList { "GET doc:t" });
    QCOMPARE(log.count(), 1);
}

void tst_Remove::unknownIdDeletesNothing()
{
    // ghost is an end of both links but was never stored, so a removal that started with the links
    // would do damage before it found out that the document is missing.
    m_db.link("l1", "ghost", "project", "e", "event");
    m_db.link("l2", "p", "project", "ghost", "project");

    MessageLog log;
    const QVariantMap answer = IOORVI::remove("ghost", "1-abc", false);
    QCOMPARE(answer.value(QStringLiteral("error")).toString(), QStringLiteral("not_found"));
    QCOMPARE(m_db.links(), (QStringList { "ghost>e", "p>ghost" }));
}

void tst_Remove::unansweredReadIsAFailure_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("error");
    QTest::newRow("no answer") << QByteArray("t") << false << "no_answer";
    QTest::newRow("no doctype") << QByteArray("t") << true << "no_doctype";
    QTest::newRow("empty id") << QByteArray() << true << "bad_request";
}

// Whenever nothing was deleted the answer says so: callers take the empty
// map for a deletion that happened.
void tst_Remove::unansweredReadIsAFailure()
{
    QFETCH(QByteArray, id);
    QFETCH(bool, answered);
    QFETCH(QString, error);
    StandIn standIn;
    TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), standIn.port(), m_db.name);
    // A short limit keeps the row that gets no answer from holding up the run.
    MSettings::instance()->setValue(QStringLiteral("general/db-timeout"), 1);
    // Id and revision fit the call below, so in the "no doctype" row the missing doctype is the
    // one thing left to refuse.
    StandIn::Answer answer = StandIn::json(200, "{\"_id\":\"t\",\"_rev\":\"1-a\"}");
    answer.neverAnswer = !answered;
    standIn.enqueue(answer);

    MessageLog log;
    const QVariantMap result = IOORVI::remove(id, "1-a", true);
    QCOMPARE(result.value(QStringLiteral("error")).toString(), error);
    for (const StandIn::Logged &logged : standIn.log())
        QCOMPARE(logged.method, QByteArray("GET"));
}

// A child that may not be deleted stops the removal before the document
// goes: the links come back, so nothing is left without a parent and no
// link points at a deleted document.
void tst_Remove::childThatCannotBeDeletedKeepsTheTree_data()
{
    QTest::addColumn<bool>("recursive");
    QTest::newRow("recursive") << true;
    QTest::newRow("not recursive, the link of the child refused") << false;
}

void tst_Remove::childThatCannotBeDeletedKeepsTheTree()
{
    QFETCH(bool, recursive);
    m_db.put("root", "project");
    m_db.put("p", "project");
    m_db.put("c", "note");
    m_db.link("l1", "root", "project", "p", "project");
    m_db.link("l2", "p", "project", "c", "note");
    const QStringList before = m_db.links();

    StandIn standIn;
    m_db.routeThrough(standIn);
    // Recursive: the child itself is refused; not recursive: the link
    // that ties it to the removed project.
    const QByteArray refused = "/" + m_db.name.toLatin1() + (recursive ? "/c" : "/l2");
    // Returning false leaves the request to the database; only the one DELETE whose path matches
    // exactly is answered here with 403.
    standIn.setResponder([refused](const StandIn::Logged &request, StandIn::Answer *answer) {
        if (request.method != "DELETE" || request.path != refused)
            return false;
        *answer = StandIn::json(403, R"({"error":"forbidden","reason":"no right"})");
        return true;
    });
    MessageLog log;
    const QVariantMap answer = IOORVI::remove("p", rev("p"), recursive);

    QCOMPARE(answer.value(QStringLiteral("error")).toString(), QStringLiteral("forbidden"));
    QVERIFY(m_db.exists("p"));
    QVERIFY(m_db.exists("c"));
    // links() gives pairs such as "p>c", without link ids or revisions, so a link that was deleted
    // and written again compares equal.
    QCOMPARE(m_db.links(), before);
    QCOMPARE(log.count(), 1);
    QVERIFY(log.allText().contains(QStringLiteral("no right")));
}

QTEST_GUILESS_MAIN(tst_Remove)
#include "tst_remove.moc"
