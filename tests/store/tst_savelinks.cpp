/*
 * Checks how IOORVI turns a list of wanted ids into link documents, and which ids it announces
 * through updatedId. The usual course is to write starting links into m_db, call saveLinks,
 * saveBackLinks or ensureRootLink, and compare the links that are left. Where the requests
 * themselves matter, a StandIn takes them on their way and its record is compared as well. init
 * and cleanup give each test and each data row a database of its own.
 */
#include "database/globals.h"
#include "database/request.h"
#include "database/updatenotifier.h"
#include "standin.h"
#include "store/ioorvi.h"
#include "storefixture.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QTest>

using TestSupport::MessageLog;

class tst_SaveLinks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init()
    {
        TestSupport::resetState();
        m_db.create(QStringLiteral("links"));
    }
    void cleanup() { m_db.drop(); }

    void equalListChangesNothingButAnnouncesIt();
    void emptyListRemovesBothSidesAndHangsOrphansFromRoot();
    void wantedIdsBecomeLinks_data();
    void wantedIdsBecomeLinks();
    void failedQueryTouchesNoLink();
    void rootLinkOnlyWithoutParent_data();
    void rootLinkOnlyWithoutParent();

private:
    // Wraps the ids as QByteArray variants, whereas the first test hands saveLinks QString
    // variants; both forms have to work.
    static QVariantList idList(const QList<QByteArray> &ids)
    {
        QVariantList list;
        for (const QByteArray &id : ids)
            list.append(QVariant(id));
        return list;
    }
    // The id is the first argument of each recorded signal. Sorting makes the result independent
    // of the order of arrival; an id announced twice stays in twice.
    static QStringList announced(const QSignalSpy &spy)
    {
        QStringList ids;
        for (const QList<QVariant> &call : spy)
            ids.append(QString::fromUtf8(call.first().toByteArray()));
        ids.sort();
        return ids;
    }

    StoreDb m_db;
};

void tst_SaveLinks::equalListChangesNothingButAnnouncesIt()
{
    // The announcements of the fixture's own writes pass first. They may
    // go out while a write waits for the copies of a cluster to settle,
    // which takes longer the busier the cluster is: the spy listens from
    // before the first write, and b comes only with the last one.
    {
        QSignalSpy fixture(orvi::updateNotifier, &UPDATE_NOTIFIER::updatedId);
        m_db.link("l1", "p", "project", "a", "person");
        m_db.link("l2", "b", "person", "p", "project");
        QTRY_VERIFY(announced(fixture).contains(QStringLiteral("b")));
    }
    // Made after the fixture's writes, so its record holds only what saveLinks sends. a is a child
    // of p and b a parent, yet the list b, a counts as equal: one read, no PUT and no DELETE.
    StandIn standIn;
    m_db.routeThrough(standIn);
    QSignalSpy spy(orvi::updateNotifier, &UPDATE_NOTIFIER::updatedId);
    IOORVI::saveLinks("project-person", "project", "person", "p", QVariantList { QStringLiteral("b"), "a" });

    QCOMPARE(requestSummary(standIn), QStringList { "GET view:project-person" });
    QTRY_COMPARE(announced(spy), (QStringList { "a", "b" }));
}

void tst_SaveLinks::emptyListRemovesBothSidesAndHangsOrphansFromRoot()
{
    // Saving no persons removes l1, l2 and l3. q then has no parent and gets root>q, r still has
    // c>r and gets nothing, and root>p stays, being a link between two projects.
    m_db.link("l1", "p", "project", "q", "person");
    m_db.link("l2", "q", "person", "p", "project");
    m_db.link("l3", "p", "project", "r", "person");
    m_db.link("l4", "c", "company", "r", "person");
    m_db.link("l5", "root", "project", "p", "project");

    QSignalSpy spy(orvi::updateNotifier, &UPDATE_NOTIFIER::updatedId);
    IOORVI::saveLinks("project-person", "project", "person", "p", QVariantList());

    QCOMPARE(m_db.links(), (QStringList { "c>r", "root>p", "root>q" }));
    for (const QVariantMap &link : m_db.linkDocuments()) {
        if (link.value(QStringLiteral("id2")).toString() == QLatin1String("q"))
            QCOMPARE(link.value(QStringLiteral("doctype2")).toString(), QStringLiteral("person"));
    }
    QTRY_VERIFY(announced(spy).contains(QStringLiteral("r")));
    QVERIFY(announced(spy).contains(QStringLiteral("q")));
}

void tst_SaveLinks::wantedIdsBecomeLinks_data()
{
    // puts counts the new links. With p>k in place, the list k, n1, n2 takes two PUTs; a repeated
    // n1 takes one, and p itself or an empty id none.
    QTest::addColumn<bool>("back");
    QTest::addColumn<QVariantList>("wanted");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<int>("puts");

    QTest::newRow("children, kept and new")
        << false << idList({ "k", "n1", "n2" }) << QStringList { "p>k", "p>n1", "p>n2" } << 2;
    QTest::newRow("child listed twice")
        << false << idList({ "k", "n1", "n1" }) << QStringList { "p>k", "p>n1" } << 1;
    QTest::newRow("itself among its children") << false << idList({ "k", "p" }) << QStringList { "p>k" } << 0;
    QTest::newRow("an empty id") << false << idList({ "k", "" }) << QStringList { "p>k" } << 0;
    QTest::newRow("parents, kept and new")
        << true << idList({ "k", "n1" }) << QStringList { "n1>p", "p>k" } << 1;
    QTest::newRow("itself among its parents") << true << idList({ "k", "p" }) << QStringList { "p>k" } << 0;
}

// The project p starts with one child project k; "back" saves p's parents.
void tst_SaveLinks::wantedIdsBecomeLinks()
{
    QFETCH(bool, back);
    QFETCH(QVariantList, wanted);
    QFETCH(QStringList, links);
    QFETCH(int, puts);

    m_db.link("l1", "p", "project", "k", "project");
    StandIn standIn;
    m_db.routeThrough(standIn);
    QSignalSpy spy(orvi::updateNotifier, &UPDATE_NOTIFIER::updatedId);
    if (back) {
        // k is a child of p, listed as a parent: the rows of "project-parent"
        // for p do not hold it, so a new link k > p is wanted.
        wanted.removeAll(QVariant(QByteArray("k")));
        // The list holds the first ends here and p is the second, so the arguments swap places.
        // With k taken out, the row k, n1 leaves one link to write and the row k, p none.
        IOORVI::saveBackLinks("project-parent", "project", "project", wanted, "p");
    } else {
        IOORVI::saveLinks("project-project", "project", "project", "p", wanted);
    }
    QCOMPARE(m_db.links(), links);
    QCOMPARE(countRequests(standIn, QStringLiteral("PUT")), puts);
    QCOMPARE(countRequests(standIn, QStringLiteral("DELETE")), 0);
    for (const QVariantMap &link : m_db.linkDocuments()) {
        QCOMPARE(link.value(QStringLiteral("doctype1")).toString(), QStringLiteral("project"));
        QCOMPARE(link.value(QStringLiteral("doctype2")).toString(), QStringLiteral("project"));
    }
    if (wanted.contains(QVariant(QByteArray("p"))))
        QTRY_VERIFY(announced(spy).contains(QStringLiteral("p")));
}

void tst_SaveLinks::failedQueryTouchesNoLink()
{
    StandIn standIn;
    TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), standIn.port(), m_db.name);
    // Both queries.
    standIn.setStandingAnswer(StandIn::json(500, "{\"error\":\"internal\",\"reason\":\"view crashed\"}"));

    MessageLog log;
    // A failed query must not pass for one without rows, or a and x would look new and be written.
    // The exact record of two GETs rules out a PUT or DELETE.
    IOORVI::saveLinks("project-person", "project", "person", "p", idList({ "a" }));
    IOORVI::saveBackLinks("task-project", "project", "task", idList({ "x" }), "t");
    QCOMPARE(requestSummary(standIn), (QStringList { "GET view:project-person", "GET view:task-project" }));
}

void tst_SaveLinks::rootLinkOnlyWithoutParent_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QStringList>("parents");

    // These are the parents expected after the call. top already hangs from root by l2 and must
    // not get a second link, and root must not be linked to itself.
    QTest::newRow("no parent") << QByteArray("orphan") << QStringList { "root" };
    QTest::newRow("a parent") << QByteArray("held") << QStringList { "p" };
    QTest::newRow("only under root") << QByteArray("top") << QStringList { "root" };
    QTest::newRow("root itself") << QByteArray("root") << QStringList();
}

void tst_SaveLinks::rootLinkOnlyWithoutParent()
{
    QFETCH(QByteArray, id);
    QFETCH(QStringList, parents);

    m_db.link("l1", "p", "project", "held", "note");
    m_db.link("l2", "root", "project", "top", "note");
    IOORVI::ensureRootLink(id, "note");
    QCOMPARE(m_db.parentsOf(id), parents);
    // l1 and l2 exist in every row, so the loop has links to look at; a new root link must carry
    // the same two doctypes.
    for (const QVariantMap &link : m_db.linkDocuments()) {
        QCOMPARE(link.value(QStringLiteral("doctype1")).toString(), QStringLiteral("project"));
        QCOMPARE(link.value(QStringLiteral("doctype2")).toString(), QStringLiteral("note"));
    }
}

QTEST_GUILESS_MAIN(tst_SaveLinks)
#include "tst_savelinks.moc"
