/*
 * Runs two-way replications against a real server and checks what the user is told when a document
 * deleted in one copy comes back because another copy changed it. A test first creates the
 * competing revisions, either through real edits in two copies or by writing finished histories
 * into the partner. replicateAsUser then runs the watcher under test, and told picks its messages
 * out of the log. A MessageLog has to exist before the replication it observes. CouchDB prefers a
 * live leaf to a deleted one, so the change wins over the deletion.
 */
#include "admin/partner_url.h"
#include "admin/replication_watch.h"
#include "admin/undone_deletions.h"
#include "database/message.h"
#include "database/request.h"
#include "standin.h"
#include "store/ioorvi.h"
#include "storefixture.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QTest>

using TestSupport::MessageLog;

// The leaves of one document, each with its history, newest first ("2-b",
// "1-a"), and its body.
using Leaves = QList<QPair<QStringList, QVariantMap>>;
// QTest stores column values through the meta-type system. The alias also keeps the commas of the
// template arguments out of the macro, which would split them into several parameters.
Q_DECLARE_METATYPE(Leaves)

namespace {

QUrl urlOf(const QString &dbname)
{
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    return PARTNER_URL::url(server.scheme == QLatin1String("https"), server.host, server.port, dbname,
        server.user, server.password);
}

// The form tried first. The same pair of databases can also be written with urlBody, for servers
// that refuse this one.
QVariantMap endpointBody(const QString &from, const QString &to)
{
    return PARTNER_URL::replicationBody(PARTNER_URL::endpoint(urlOf(from)), PARTNER_URL::endpoint(urlOf(to)));
}

QVariantMap urlBody(const QString &from, const QString &to)
{
    return PARTNER_URL::replicationBody(PARTNER_URL::text(urlOf(from)), PARTNER_URL::text(urlOf(to)));
}

// A replication that another copy of the program runs on its own.
bool replicate(const QString &from, const QString &to)
{
    // The empty database name makes "_replicate" a path of the server itself, not of a database.
    QScopedPointer<REQUEST> admin(TestSupport::adminRequest(QString()));
    admin->timeout = 120000;
    QVariantMap answer = admin->post(QByteArrayLiteral("_replicate"), endpointBody(from, to));
    // Only a refusal of the endpoint form leads to a second attempt; any other failure stays in
    // answer and makes the result false.
    if (PARTNER_URL::refusedEndpointForm(answer))
        answer = admin->post(QByteArrayLiteral("_replicate"), urlBody(from, to));
    return answer.value(QStringLiteral("ok")).toBool();
}

// The user's replication from the copy dbname with the partner, there and
// back, as the replication dialog hands it to its watcher; working is the
// port of the working connection (a stand-in), 0 for the server itself.
bool replicateAsUser(const QString &dbname, const QString &partner, int working = 0)
{
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    // Set before the watcher is made, so that it works on dbname. Only this connection goes
    // through the working port; the replication bodies name the real server whatever working is.
    TestSupport::configureWorkingDatabase(
        working ? QStringLiteral("127.0.0.1") : server.host, working ? working : server.port, dbname);
    auto *watch = new REPLICATION_WATCH(nullptr);
    QSignalSpy finished(watch, &REPLICATION_WATCH::replicationFinished);
    // Both lists hold the way out first and the way back second, so a body and its replacement in
    // the other form share an index.
    watch->setReplications({ endpointBody(dbname, partner), endpointBody(partner, dbname) }, urlOf(partner),
        { urlBody(dbname, partner), urlBody(partner, dbname) });
    watch->start();
    // Runs the event loop for up to 120 seconds. True means that the watcher reported its end, not
    // that the replications succeeded; the tests judge that by the documents and messages.
    return finished.wait(120000);
}

QStringList told(const MessageLog &messages)
{
    QStringList texts;
    for (const MESSAGE &message : messages.messages()) {
        // Other messages may be logged during a replication; the title keeps them out of the
        // counts the tests compare.
        if (message.title() == UNDONE_DELETIONS::title())
            texts.append(message.text());
    }
    return texts;
}

// Revisions of one document as replication leaves them.
void writeLeaves(const QString &dbname, const QByteArray &id, const Leaves &leaves)
{
    QScopedPointer<REQUEST> admin(TestSupport::adminRequest(dbname));
    QVariantList docs;
    for (const auto &leaf : leaves) {
        QVariantMap doc = leaf.second;
        const QStringList history = leaf.first;
        // CouchDB wants the history as one start number and bare ids, newest first: "2-b", "1-a"
        // becomes start 2 with ids "b", "a".
        QVariantList ids;
        for (const QString &rev : history)
            ids.append(rev.section(QLatin1Char('-'), 1));
        doc.insert(QStringLiteral("_id"), QString::fromUtf8(id));
        doc.insert(QStringLiteral("_rev"), history.first());
        doc.insert(QStringLiteral("_revisions"),
            QVariantMap {
                { QStringLiteral("start"), history.first().section(QLatin1Char('-'), 0, 0).toInt() },
                { QStringLiteral("ids"), ids } });
        docs.append(doc);
    }
    // With new_edits false the server stores the revisions under the given numbers and accepts
    // branches side by side; an ordinary write would get a new revision or be refused as a
    // conflict.
    admin->post(QByteArrayLiteral("_bulk_docs"),
        QVariantMap { { QStringLiteral("docs"), docs }, { QStringLiteral("new_edits"), false } });
    TestSupport::waitUntilSettled(admin->dbname);
}

} // namespace

// Documents deleted in one copy while another changed them, which a
// replication brings back.
class tst_UndoneDeletions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init()
    {
        TestSupport::resetState();
        partner.create(QStringLiteral("partner"));
        b.create(QStringLiteral("copyb"));
        a.create(QStringLiteral("copya"));
    }
    void cleanup()
    {
        a.drop();
        b.drop();
        partner.drop();
    }

    void aDeletionUndoneByAChangeIsToldInBothCopies();
    void onlyADeletionOfWhatTheOtherCopyChangedCounts_data();
    void onlyADeletionOfWhatTheOtherCopyChangedCounts();
    void aRootLinkThatCannotBeWrittenIsTold();

private:
    // In the first test a deletes and b changes, and they meet only through partner. The other
    // tests write the finished branches into partner and replicate with a alone.
    StoreDb a;
    StoreDb partner;
    StoreDb b;
};

void tst_UndoneDeletions::aDeletionUndoneByAChangeIsToldInBothCopies()
{
    a.put("root", "project", { { QStringLiteral("name"), QStringLiteral("Root") } });
    a.put("pr", "project", { { QStringLiteral("name"), QStringLiteral("Pr") } });
    a.link("l-pr", "root", "project", "pr", "project");
    // Kept for the removal below, which has to name the revision it deletes.
    const QByteArray rev = a.put("ann", "person",
        { { QStringLiteral("firstname"), QStringLiteral("Ann") },
            { QStringLiteral("surname"), QStringLiteral("Lee") } });
    a.link("l-ann", "pr", "project", "ann", "person");
    // Gives both copies the same revision of Ann before they part. The deletion and the change are
    // then two branches from one ancestor, not unrelated documents.
    QVERIFY(replicate(a.name, partner.name));
    QVERIFY(replicate(partner.name, b.name));

    // A deletes Ann, with her link; B, offline, changes her.
    TestSupport::configureWorkingDatabase(
        TestSupport::Server::fromEnvironment().host, TestSupport::Server::fromEnvironment().port, a.name);
    QCOMPARE(IOORVI::remove("ann", rev, false, IOORVI::Tell::Caller), QVariantMap());
    // Starting from the stored document keeps its current revision in the map, without which the
    // server would refuse the put.
    QVariantMap changed = b.read("ann");
    changed.insert(QStringLiteral("surname"), QStringLiteral("Lee-Smith"));
    changed.insert(QStringLiteral("mtime"), QStringLiteral("2026-03-04T10:20:00"));
    QScopedPointer<REQUEST> bAdmin(TestSupport::adminRequest(b.name));
    QVERIFY(bAdmin->put(changed).value(QStringLiteral("ok")).toBool());
    QVERIFY(replicate(b.name, partner.name));

    // The order matters: the change already waits at the partner for a, and a's pass takes the
    // deletion there, where b meets it in the second pass. The log is new in each pass, so one
    // message per copy is expected.
    for (StoreDb *copy : { &a, &b }) {
        MessageLog messages;
        QVERIFY(replicateAsUser(copy->name, partner.name));
        const QStringList texts = told(messages);
        QCOMPARE(texts.size(), 1);
        // The new surname shows that the message describes the version that survived, not the one
        // that was deleted.
        QVERIFY2(texts.first().contains(QStringLiteral("Ann Lee-Smith (person)")), qPrintable(texts.first()));
        QVERIFY(texts.first().contains(QStringLiteral("it is now under the top of the project tree")));
        QCOMPARE(copy->read("ann").value(QStringLiteral("surname")).toString(), QStringLiteral("Lee-Smith"));
        // The deletion took the link to "pr"; the replication leaves a place.
        QCOMPARE(copy->parentsOf("ann"), QStringList { QStringLiteral("root") });
    }

    // Once told, never again: neither at the next replication nor when a
    // later change of the document arrives.
    changed = b.read("ann");
    changed.insert(QStringLiteral("surname"), QStringLiteral("Lee-Jones"));
    QVERIFY(bAdmin->put(changed).value(QStringLiteral("ok")).toBool());
    QVERIFY(replicate(b.name, partner.name));
    MessageLog messages;
    QVERIFY(replicateAsUser(a.name, partner.name));
    QCOMPARE(told(messages), QStringList());
    QCOMPARE(a.read("ann").value(QStringLiteral("surname")).toString(), QStringLiteral("Lee-Jones"));
    // How many parents there are is left open; whichever are found must be "root".
    for (const QString &parent : a.parentsOf("ann"))
        QCOMPARE(parent, QStringLiteral("root"));
}

// The rows differ in which revision was deleted. 2-d deletes 1-a, which the live branch 2-b also
// grew from, so it is told. 3-x deletes 2-l, which the live history 3-w, 2-c, 1-a does not
// contain, so it is not.
void tst_UndoneDeletions::onlyADeletionOfWhatTheOtherCopyChangedCounts_data()
{
    QTest::addColumn<Leaves>("leaves");
    QTest::addColumn<bool>("isTold");

    const QVariantMap note { { QStringLiteral("doctype"), QStringLiteral("note") },
        { QStringLiteral("name"), QStringLiteral("Memo") } };
    const QVariantMap gone { { QStringLiteral("_deleted"), true } };
    QTest::newRow("deleted while changed elsewhere")
        << Leaves { { { "2-b", "1-a" }, note }, { { "2-d", "1-a" }, gone } } << true;
    // The deletion still sits on the shared 1-a; a longer live branch changes nothing.
    QTest::newRow("deleted while changed twice elsewhere")
        << Leaves { { { "3-c", "2-b", "1-a" }, note }, { { "2-d", "1-a" }, gone } } << true;
    // Choosing a conflict's winner deletes the other live branch.
    QTest::newRow("branch that lost a conflict")
        << Leaves { { { "3-w", "2-c", "1-a" }, note }, { { "3-x", "2-l", "1-a" }, gone } } << false;
    // No live leaf is left, so nothing came back and there is nothing to tell.
    QTest::newRow("deletion that stands")
        << Leaves { { { "2-b", "1-a" }, gone }, { { "3-d", "2-c", "1-a" }, gone } } << false;
    // The histories are those of the first row; only the doctype makes the difference.
    QTest::newRow("a link") << Leaves {
        { { "2-b", "1-a" },
            QVariantMap { { QStringLiteral("doctype"), QStringLiteral("link") },
                { QStringLiteral("id1"), QStringLiteral("root") },
                { QStringLiteral("id2"), QStringLiteral("x") } } },
        { { "2-d", "1-a" }, gone }
    } << false;
}

void tst_UndoneDeletions::onlyADeletionOfWhatTheOtherCopyChangedCounts()
{
    QFETCH(Leaves, leaves);
    QFETCH(bool, isTold);
    // Copy a has not held "x" before, so both branches reach it in the same replication.
    writeLeaves(partner.name, "x", leaves);

    MessageLog messages;
    QVERIFY(replicateAsUser(a.name, partner.name));
    const QStringList texts = told(messages);
    QCOMPARE(texts.size(), isTold ? 1 : 0);
    if (isTold) {
        QVERIFY2(texts.first().contains(QStringLiteral("Memo (note)")), qPrintable(texts.first()));
        QCOMPARE(a.parentsOf("x"), QStringList { QStringLiteral("root") });
    }
}

// The link under "root" meets a refusal: the user is told the document is
// back and why it has no place yet.
void tst_UndoneDeletions::aRootLinkThatCannotBeWrittenIsTold()
{
    writeLeaves(partner.name, "x",
        { { { "2-b", "1-a" },
              { { QStringLiteral("doctype"), QStringLiteral("note") },
                  { QStringLiteral("name"), QStringLiteral("Memo") } } },
            { { "2-d", "1-a" }, { { QStringLiteral("_deleted"), true } } } });
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    StandIn working;
    working.forwardTo(server.host, server.port);
    // Refuses document writes on the working connection only. False hands a request on to the real
    // server, so reads, POSTs and writes of "_local" documents, which CouchDB does not replicate,
    // still work.
    working.setResponder([](const StandIn::Logged &request, StandIn::Answer *answer) {
        if (request.method != "PUT" || request.path.contains("_local"))
            return false;
        *answer = StandIn::json(500, R"({"error":"unknown_error","reason":"disk full"})");
        return true;
    });

    MessageLog messages;
    // The servers exchange the documents directly, so "x" arrives although the PUT for its link
    // fails.
    QVERIFY(replicateAsUser(a.name, partner.name, working.port()));
    const QStringList texts = told(messages);
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts.first().contains(QStringLiteral("could not be put under the top of the project tree")),
        qPrintable(texts.first()));
    // The server's own reason has to reach the user.
    QVERIFY(texts.first().contains(QStringLiteral("disk full")));
    QCOMPARE(a.parentsOf("x"), QStringList());
}

QTEST_GUILESS_MAIN(tst_UndoneDeletions)
#include "tst_undone_deletions.moc"
