/*
 * Checks how IOORVI::save turns one map into a stored document and the links around it. For
 * doctypes with relations, lists such as persons, tasks and parents, and the pair parentid and
 * parentdoctype, steer the links and are left out of the stored document; other doctypes are
 * written unchanged. A typical test fills the database through m_db, saves, and compares the
 * sorted pairs of m_db.links(), such as "p>q", with the expected ones. A StandIn in front of the
 * database counts requests, refuses some or steps in before one. A save that stored the document
 * but not its links answers with an error and the new revision, which the next save needs.
 */
#include "database/msettings.h"
#include "database/request.h"
#include "doctypes/doctypes.h"
#include "standin.h"
#include "store/ioorvi.h"
#include "storefixture.h"
#include "testsupport.h"

#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using TestSupport::MessageLog;

class tst_Save : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        // Which parents keep a saved document is the types' answer.
        DOCTYPES::registerAll();
    }
    void init()
    {
        TestSupport::resetState();
        m_db.create(QStringLiteral("save"));
    }
    void cleanup() { m_db.drop(); }

    void unchangedLoadedProjectWritesNothing();
    void listDecidesTheRelation_data();
    void listDecidesTheRelation();
    void newDocumentTakesOneIdForItselfAndItsLinks_data();
    void newDocumentTakesOneIdForItselfAndItsLinks();
    void newDocumentsShareOneIdRequest();
    void newDocumentHangsUnderItsParent_data();
    void newDocumentHangsUnderItsParent();
    void repeatedSaveKeepsOneParentLink();
    void rootLinkOnlyForDocumentsWithoutParent_data();
    void rootLinkOnlyForDocumentsWithoutParent();
    void refusedDocumentGetsNoLinks();
    void typedResultAnswersAsTheMap();
    void unreadableLinksAreLeftAsTheyWere_data();
    void unreadableLinksAreLeftAsTheyWere();
    void linkChangedMeanwhileIsLeftAndToldOf();
    void missingNewIdStopsTheSave();
    void rootIsNeverWritten();
    void otherDoctypesAreWrittenAsTheyAre_data();
    void otherDoctypesAreWrittenAsTheyAre();

private:
    StoreDb m_db;
};

static QVariantList idList(const QList<QByteArray> &ids)
{
    QVariantList list;
    for (const QByteArray &id : ids)
        list.append(QVariant(id));
    return list;
}

void tst_Save::unchangedLoadedProjectWritesNothing()
{
    // p is linked in both directions and to several doctypes, so that each kind of link could be
    // lost or doubled by a save that misread it.
    m_db.put("p", "project");
    m_db.link("l0", "root", "project", "p", "project");
    m_db.link("l1", "x", "project", "p", "project");
    m_db.link("l2", "p", "project", "q1", "person");
    m_db.link("l3", "q2", "person", "p", "project");
    m_db.link("l4", "p", "project", "t", "task");
    m_db.link("l5", "p", "project", "c", "project");
    m_db.link("l6", "n", "note", "p", "project");
    const QStringList before = m_db.links();

    StandIn standIn;
    m_db.routeThrough(standIn);
    const QVariantMap loaded = IOORVI::load("p");
    // q2 and n also link to p, but a person or a note is not listed as a parent of a project; root
    // and x are.
    QCOMPARE(loaded.value(QStringLiteral("parents")).toList(), idList({ "root", "x" }));
    // Drops the requests of load(), so that the comparison below sees those of the save alone.
    standIn.clearLog();

    // The document is written even when nothing changed, as the PUT below shows; what must not be
    // sent is a write of links.
    const QVariantMap answer = IOORVI::save(loaded);
    QVERIFY(answer.value(QStringLiteral("ok")).toBool());
    QCOMPARE(m_db.links(), before);
    // The two link views, read together, show every list and the parents.
    QCOMPARE(readsTogether(requestSummary(standIn)),
        (QStringList { "GET view:links-from-me", "GET view:links-to-me", "PUT doc:p" }));
    const QVariantMap stored = m_db.read("p");
    QVERIFY(!stored.contains(QStringLiteral("persons")));
    QVERIFY(!stored.contains(QStringLiteral("parents")));
}

void tst_Save::listDecidesTheRelation_data()
{
    QTest::addColumn<bool>("withKey");
    QTest::addColumn<QStringList>("links");

    // p>q1 goes and q1, left without a parent, is hung under root. Both links between p and q2 go,
    // whichever way they point, and q2 needs no root link because c still holds it. p>t stays,
    // since the tasks list was not emptied.
    QTest::newRow("empty list removes every link")
        << true << QStringList { "c>q2", "root>p", "root>q1", "p>t" };
    // A map without the key says nothing about persons, so all six links stand.
    QTest::newRow("missing key keeps them")
        << false << QStringList { "c>q2", "p>q1", "p>q2", "p>t", "q2>p", "root>p" };
}

void tst_Save::listDecidesTheRelation()
{
    QFETCH(bool, withKey);
    QFETCH(QStringList, links);

    m_db.put("p", "project");
    m_db.link("l0", "root", "project", "p", "project");
    m_db.link("l1", "p", "project", "q1", "person");
    m_db.link("l2", "q2", "person", "p", "project"); // written from the person's side
    m_db.link("l3", "p", "project", "q2", "person");
    m_db.link("l4", "c", "company", "q2", "person");
    m_db.link("l5", "p", "project", "t", "task");

    QVariantMap project = IOORVI::load("p");
    if (withKey)
        project.insert(QStringLiteral("persons"), QVariantList());
    else
        project.remove(QStringLiteral("persons"));
    QVERIFY(IOORVI::save(project).value(QStringLiteral("ok")).toBool());

    links.sort();
    QCOMPARE(m_db.links(), links);
}

void tst_Save::newDocumentTakesOneIdForItselfAndItsLinks_data()
{
    QTest::addColumn<bool>("emptyId");
    QTest::newRow("no _id") << false;
    // An _id that is there but empty has to be treated as a missing one, not sent as an id.
    QTest::newRow("empty _id") << true;
}

void tst_Save::newDocumentTakesOneIdForItselfAndItsLinks()
{
    QFETCH(bool, emptyId);
    m_db.put("q", "person");
    m_db.put("t", "task");

    QVariantMap project;
    if (emptyId)
        project.insert(QStringLiteral("_id"), QString());
    project.insert(QStringLiteral("doctype"), QStringLiteral("project"));
    project.insert(QStringLiteral("name"), QStringLiteral("New"));
    // One list holds a string and the other a byte array; both forms of an id must lead to a link.
    project.insert(QStringLiteral("persons"), QVariantList { QStringLiteral("q") });
    project.insert(QStringLiteral("tasks"), idList({ "t" }));

    StandIn standIn;
    m_db.routeThrough(standIn);
    const QVariantMap answer = IOORVI::save(project);
    QVERIFY(answer.value(QStringLiteral("ok")).toBool());
    const QByteArray id = answer.value(QStringLiteral("id")).toByteArray();
    QVERIFY(!id.isEmpty());

    // The links name the document's id, so it has to be known before they are written; one id
    // request serves the save as a whole.
    QCOMPARE(countRequests(standIn, QStringLiteral("GET _uuids")), 1);
    QCOMPARE(m_db.read(id).value(QStringLiteral("name")).toString(), QStringLiteral("New"));
    // No parent was given, hence the link from root. q and t have the new document as parent and
    // get no link from root.
    QStringList expected { QString::fromUtf8(id) + ">q", QString::fromUtf8(id) + ">t",
        "root>" + QString::fromUtf8(id) };
    expected.sort();
    QCOMPARE(m_db.links(), expected);
    QVERIFY(!m_db.read(id).contains(QStringLiteral("persons")));
}

void tst_Save::newDocumentsShareOneIdRequest()
{
    m_db.put("p", "project");
    StandIn standIn;
    m_db.routeThrough(standIn);
    QSet<QByteArray> ids;
    // Three separate saves rather than one batch: ids left over from the first request must be
    // kept for the later calls.
    for (int i = 0; i < 3; ++i) {
        QVariantMap note;
        note.insert(QStringLiteral("doctype"), QStringLiteral("note"));
        note.insert(QStringLiteral("name"), QStringLiteral("Note %1").arg(i));
        note.insert(QStringLiteral("parentid"), QStringLiteral("p"));
        note.insert(QStringLiteral("parentdoctype"), QStringLiteral("project"));
        const QVariantMap answer = IOORVI::save(note);
        QVERIFY(answer.value(QStringLiteral("ok")).toBool());
        ids.insert(answer.value(QStringLiteral("id")).toByteArray());
    }
    // The ids come from one request, and each is used once.
    QCOMPARE(countRequests(standIn, QStringLiteral("GET _uuids")), 1);
    // A set drops duplicates, so an id handed out twice would leave fewer than three.
    QCOMPARE(ids.size(), 3);
    for (const QByteArray &id : qAsConst(ids)) {
        QVERIFY(!id.isEmpty());
        QVERIFY(m_db.read(id).value(QStringLiteral("name")).toString().startsWith(QLatin1String("Note ")));
    }
    QCOMPARE(m_db.links().filter(QRegularExpression(QStringLiteral("^p>"))).size(), 3);
}

void tst_Save::newDocumentHangsUnderItsParent_data()
{
    QTest::addColumn<QByteArray>("doctype");
    QTest::addColumn<QByteArray>("parentId");
    QTest::addColumn<QByteArray>("parentDoctype");
    QTest::addColumn<QString>("parent");

    QTest::newRow("person in a company")
        << QByteArray("person") << QByteArray("c") << QByteArray("company") << "c";
    QTest::newRow("task in a person") << QByteArray("task") << QByteArray("r") << QByteArray("person") << "r";
    // A person does not hold notes, so the save climbs: r's parent is the company c, which does
    // not hold them either, and c's parent is the project x.
    QTest::newRow("note in a person climbs to the project")
        << QByteArray("note") << QByteArray("r") << QByteArray("person") << "x";
    // s leads to d and d has no parent, so the climb ends at root.
    QTest::newRow("note in a person without a project above")
        << QByteArray("note") << QByteArray("s") << QByteArray("person") << "root";
    // u leads to v and v back to u. The climb has to notice the repetition, or it would never end,
    // and falls back to root.
    QTest::newRow("note in a loop of first parents")
        << QByteArray("note") << QByteArray("u") << QByteArray("person") << "root";
    QTest::newRow("event under root")
        << QByteArray("event") << QByteArray("root") << QByteArray("project") << "root";
}

void tst_Save::newDocumentHangsUnderItsParent()
{
    QFETCH(QByteArray, doctype);
    QFETCH(QByteArray, parentId);
    QFETCH(QByteArray, parentDoctype);
    QFETCH(QString, parent);

    // x (project) > c (company) > r (person); d (company, no parent) > s
    // (person); u (person) and v (company) each other's first parent.
    m_db.put("x", "project");
    m_db.put("c", "company");
    m_db.put("r", "person");
    m_db.put("d", "company");
    m_db.put("s", "person");
    m_db.put("u", "person");
    m_db.put("v", "company");
    m_db.link("l1", "x", "project", "c", "company");
    m_db.link("l2", "c", "company", "r", "person");
    m_db.link("l3", "d", "company", "s", "person");
    m_db.link("l4", "v", "company", "u", "person");
    m_db.link("l5", "u", "person", "v", "company");

    QVariantMap doc;
    doc.insert(QStringLiteral("doctype"), QString::fromUtf8(doctype));
    doc.insert(QStringLiteral("parentid"), QString::fromUtf8(parentId));
    doc.insert(QStringLiteral("parentdoctype"), QString::fromUtf8(parentDoctype));
    const QVariantMap answer = IOORVI::save(doc);
    QVERIFY(answer.value(QStringLiteral("ok")).toBool());
    const QByteArray id = answer.value(QStringLiteral("id")).toByteArray();

    // The list is compared whole: one parent, without an additional link from root or from the
    // person the climb started at.
    QCOMPARE(m_db.parentsOf(id), QStringList { parent });
    const QVariantMap stored = m_db.read(id);
    QVERIFY(!stored.contains(QStringLiteral("parentid")));
    QVERIFY(!stored.contains(QStringLiteral("parentdoctype")));
    for (const QVariantMap &link : m_db.linkDocuments()) {
        if (link.value(QStringLiteral("id2")).toByteArray() == id) {
            QCOMPARE(link.value(QStringLiteral("doctype2")).toByteArray(), doctype);
            // The link carries the doctype of the parent it ended at, not the parentdoctype given:
            // for the note in r that is project, though the document said person.
            QCOMPARE(link.value(QStringLiteral("doctype1")).toString(),
                parent == QLatin1String("c")       ? QStringLiteral("company")
                    : parent == QLatin1String("r") ? QStringLiteral("person")
                                                   : QStringLiteral("project"));
        }
    }
}

void tst_Save::repeatedSaveKeepsOneParentLink()
{
    m_db.put("x", "project");
    QVariantMap note;
    note.insert(QStringLiteral("doctype"), QStringLiteral("note"));
    note.insert(QStringLiteral("parentid"), QStringLiteral("x"));
    note.insert(QStringLiteral("parentdoctype"), QStringLiteral("project"));
    // Without an _id the first save creates the note; the second carries the id and revision from
    // this answer and is an update that still names the parent.
    const QVariantMap first = IOORVI::save(note);
    const QByteArray id = first.value(QStringLiteral("id")).toByteArray();
    note.insert(QStringLiteral("_id"), QString::fromUtf8(id));
    note.insert(QStringLiteral("_rev"), first.value(QStringLiteral("rev")));
    QVERIFY(IOORVI::save(note).value(QStringLiteral("ok")).toBool());
    // Asked for the same parent twice, the save must find the link that is there instead of adding
    // a second.
    QCOMPARE(m_db.parentsOf(id), QStringList { "x" });
}

void tst_Save::rootLinkOnlyForDocumentsWithoutParent_data()
{
    QTest::addColumn<QByteArray>("doctype");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("other");
    QTest::addColumn<QStringList>("parents");

    // A person is a child of the company, so the list gives the company no parent and root steps
    // in.
    QTest::newRow("company with persons")
        << QByteArray("company") << "persons" << QByteArray("q") << QStringList { "root" };
    // Here the listed project is the parent: the link runs from x to the document, and a link from
    // root would be one too many.
    QTest::newRow("person with projects")
        << QByteArray("person") << "projects" << QByteArray("x") << QStringList { "x" };
}

void tst_Save::rootLinkOnlyForDocumentsWithoutParent()
{
    QFETCH(QByteArray, doctype);
    QFETCH(QString, key);
    QFETCH(QByteArray, other);
    QFETCH(QStringList, parents);

    QVariantMap doc;
    doc.insert(QStringLiteral("_id"), QStringLiteral("d"));
    doc.insert(QStringLiteral("doctype"), QString::fromUtf8(doctype));
    doc.insert(key, idList({ other }));
    QVERIFY(IOORVI::save(doc).value(QStringLiteral("ok")).toBool());
    QCOMPARE(m_db.parentsOf("d"), parents);
}

void tst_Save::refusedDocumentGetsNoLinks()
{
    m_db.put("p", "project");
    // Keeps the revision from before the second put(), which makes the save below a conflict.
    QVariantMap stale = IOORVI::load("p");
    m_db.put("p", "project",
        { { QStringLiteral("name"), QStringLiteral("Theirs") } }); // someone else saved it since
    // Both lists ask for changes to links, so a save that went on after the refusal would leave
    // links in the database, which starts without any.
    stale.insert(QStringLiteral("persons"), idList({ "q" }));
    stale.insert(QStringLiteral("parents"), QVariantList());

    MessageLog log;
    const QVariantMap answer = IOORVI::save(stale);
    QCOMPARE(answer.value(QStringLiteral("error")).toString(), QStringLiteral("conflict"));
    QVERIFY(answer.value(QStringLiteral("changed_elsewhere")).toBool());
    QCOMPARE(m_db.links(), QStringList());
    QCOMPARE(log.titles(), QStringList { QStringLiteral("Document changed elsewhere") });
}

// The editor and the time tracker decide on the typed result, scripts and
// the other callers on the map: both say the same, and the map handed back
// as the earlier attempt reads as the result it came from.
void tst_Save::typedResultAnswersAsTheMap()
{
    m_db.put("p", "project");
    QVariantMap stale = IOORVI::load("p");
    m_db.put("p", "project", { { QStringLiteral("name"), QStringLiteral("Theirs") } });
    stale.insert(QStringLiteral("name"), QStringLiteral("Mine"));

    MessageLog log;
    // Tell::Caller leaves the telling to the caller: no message appears, and the title comes back
    // in the result.
    const IOORVI::Saved refused = IOORVI::saveDocument(stale, IOORVI::Tell::Caller);
    QCOMPARE(log.count(), 0);
    QVERIFY(!refused.ok);
    QCOMPARE(refused.error, QStringLiteral("conflict"));
    QVERIFY(refused.changedElsewhere);
    // The id is known even though the save failed, while rev stays empty because nothing was
    // written.
    QCOMPARE(refused.id, QByteArray("p"));
    QVERIFY(refused.rev.isEmpty());
    QCOMPARE(refused.title, QStringLiteral("Document changed elsewhere"));
    QCOMPARE(refused.document.value(QStringLiteral("name")).toString(), QStringLiteral("Mine"));
    // The relation lists are links, not fields of the document sent.
    QVERIFY(!refused.document.contains(QStringLiteral("parents")));

    const QVariantMap answer = refused.answer();
    QCOMPARE(answer.value(QStringLiteral("error")).toString(), QStringLiteral("conflict"));
    QVERIFY(answer.value(QStringLiteral("changed_elsewhere")).toBool());
    QVERIFY(!answer.contains(QStringLiteral("rev")));
    QCOMPARE(answer.value(QStringLiteral("document")).toMap(), refused.document);
    QCOMPARE(IOORVI::Saved::fromAnswer(answer).answer(), answer);

    // A new load brings the current revision, so the same change is accepted this time.
    QVariantMap fresh = IOORVI::load("p");
    fresh.insert(QStringLiteral("name"), QStringLiteral("Mine"));
    const IOORVI::Saved saved = IOORVI::saveDocument(fresh, IOORVI::Tell::Caller, refused);
    QVERIFY(saved.ok);
    QVERIFY(saved.error.isEmpty());
    QCOMPARE(saved.rev, m_db.read("p").value(QStringLiteral("_rev")).toByteArray());
    // Compared as a whole map: a success holds these three keys and no title, error or document.
    QCOMPARE(saved.answer(),
        (QVariantMap { { QStringLiteral("ok"), true }, { QStringLiteral("id"), QStringLiteral("p") },
            { QStringLiteral("rev"), QString::fromUtf8(saved.rev) } }));
    QCOMPARE(IOORVI::Saved::fromAnswer(saved.answer()).rev, saved.rev);
}

// The links are read before any of them is written: a view that cannot be
// read leaves every link as it was, and says so. A new document is not
// written either. A stored one is, since its write goes beside the reads
// without waiting for them: it stands as saved, and the next save writes
// its links.
void tst_Save::unreadableLinksAreLeftAsTheyWere_data()
{
    QTest::addColumn<QByteArray>("view");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("reason");
    QTest::newRow("stored, the children refused")
        << QByteArray("links-from-me") << true << true << QStringLiteral("view crashed");
    QTest::newRow("stored, the parents refused")
        << QByteArray("links-to-me") << true << true << QStringLiteral("view crashed");
    // No reply body arrives here, so the message can only name the network error of the timeout.
    QTest::newRow("stored, the children unanswered")
        << QByteArray("links-from-me") << false << true << REQUEST::errorName(QNetworkReply::TimeoutError);
    QTest::newRow("new, the children refused")
        << QByteArray("links-from-me") << true << false << QStringLiteral("view crashed");
    QTest::newRow("new, the parents refused")
        << QByteArray("links-to-me") << true << false << QStringLiteral("view crashed");
}

void tst_Save::unreadableLinksAreLeftAsTheyWere()
{
    QFETCH(QByteArray, view);
    QFETCH(bool, answered);
    QFETCH(bool, stored);
    QFETCH(QString, reason);
    m_db.put("p", "project", { { QStringLiteral("name"), QStringLiteral("Before") } });
    m_db.link("l1", "root", "project", "p", "project");
    m_db.link("l2", "p", "project", "q", "person");
    const QStringList links = m_db.links();
    // A new document whose id the caller gave has links to read.
    QVariantMap project = stored ? IOORVI::load("p")
                                 : QVariantMap { { QStringLiteral("_id"), QStringLiteral("n") },
                                       { QStringLiteral("doctype"), QStringLiteral("project") } };
    project.insert(QStringLiteral("name"), QStringLiteral("After"));
    // For the stored project this replaces q by r: one link to write and one to remove.
    project.insert(QStringLiteral("persons"), idList({ "r" }));
    if (!answered)
        MSettings::instance()->setValue(QStringLiteral("general/db-timeout"), 2);

    StandIn standIn;
    m_db.routeThrough(standIn);
    bool failing = true;
    // failing is taken by reference so that the test can switch the fault off later; view and
    // answered are copies. Returning false passes the request on to the database.
    standIn.setResponder([view, answered, &failing](const StandIn::Logged &request, StandIn::Answer *answer) {
        if (!failing || !request.path.endsWith("/_view/" + view))
            return false;
        *answer = StandIn::json(500, "{\"error\":\"internal\",\"reason\":\"view crashed\"}");
        answer->neverAnswer = !answered;
        return true;
    });
    MessageLog log;
    const QVariantMap answer = IOORVI::save(project);
    QVERIFY(!answer.value(QStringLiteral("ok")).toBool());
    QCOMPARE(m_db.links(), links);
    QCOMPARE(log.count(), 1);
    QVERIFY2(log.allText().contains(reason), qPrintable(log.allText()));
    QCOMPARE(countRequests(standIn, QStringLiteral("POST doc:")), 0);
    if (!stored) {
        QVERIFY(!answer.contains(QStringLiteral("rev")));
        QCOMPARE(countRequests(standIn, QStringLiteral("PUT")), 0);
        QVERIFY(!m_db.exists("n"));
        return;
    }
    QCOMPARE(answer.value(QStringLiteral("error")).toString(), QStringLiteral("links_missing"));
    // The project was stored, so the map still in hand has an old revision; without the one from
    // the answer the next save would be a conflict.
    QCOMPARE(answer.value(QStringLiteral("rev")), m_db.read("p").value(QStringLiteral("_rev")));
    QCOMPARE(m_db.read("p").value(QStringLiteral("name")).toString(), QStringLiteral("After"));

    failing = false;
    project.insert(QStringLiteral("_rev"), answer.value(QStringLiteral("rev")));
    QVERIFY(IOORVI::save(project, IOORVI::Tell::User, answer).value(QStringLiteral("ok")).toBool());
    // The second save does what the first left undone: p>r is added, p>q goes, and q gets a link
    // from root because no other parent holds it.
    QCOMPARE(m_db.links(), (QStringList { "p>r", "root>p", "root>q" }));
    QCOMPARE(log.count(), 1);
}

// A link that somebody else writes between the save's read and its own
// write is left as it is and named; the next save removes it.
void tst_Save::linkChangedMeanwhileIsLeftAndToldOf()
{
    m_db.put("p", "project", { { QStringLiteral("name"), QStringLiteral("Site") } });
    m_db.put("q", "person", { { QStringLiteral("firstname"), QStringLiteral("Quinn") } });
    m_db.link("l1", "root", "project", "p", "project");
    m_db.link("l2", "p", "project", "q", "person");
    // q already hangs under root, so its removal from p needs no new link from there.
    m_db.link("l3", "root", "project", "q", "person");
    QVariantMap project = IOORVI::load("p");
    project.insert(QStringLiteral("persons"), QVariantList());

    StandIn standIn;
    m_db.routeThrough(standIn);
    bool changed = false;
    standIn.setResponder([this, &changed](const StandIn::Logged &request, StandIn::Answer *) {
        // Just before the links' write, after the read.
        if (!changed && request.method == "POST" && request.path.endsWith("/_bulk_docs")) {
            // The flag limits the interference to the first write of links, so the save repeated
            // at the end runs undisturbed. l2 gets a new revision after save() has read the old
            // one, and the server refuses to delete it with the old one.
            changed = true;
            m_db.link("l2", "p", "project", "q", "person"); // a new revision
        }
        // The request still goes to the database, which makes the conflict a real one.
        return false;
    });
    const QVariantMap answer = IOORVI::save(project, IOORVI::Tell::Caller);
    QVERIFY(changed);
    QCOMPARE(answer.value(QStringLiteral("error")).toString(), QStringLiteral("links_missing"));
    // The message must name the person by the firstname stored above and not by its id.
    QVERIFY2(answer.value(QStringLiteral("message"))
                 .toString()
                 .contains(QLatin1String("\"Quinn\" was not removed")),
        qPrintable(answer.value(QStringLiteral("message")).toString()));
    QCOMPARE(m_db.links(), (QStringList { "p>q", "root>p", "root>q" }));

    project.insert(QStringLiteral("_rev"), answer.value(QStringLiteral("rev")));
    QVERIFY(IOORVI::save(project, IOORVI::Tell::Caller, answer).value(QStringLiteral("ok")).toBool());
    QCOMPARE(m_db.links(), (QStringList { "root>p", "root>q" }));
}

void tst_Save::missingNewIdStopsTheSave()
{
    StandIn standIn;
    TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), standIn.port(), m_db.name);
    // A well-formed answer without an id: the request succeeds, but there is nothing to store the
    // note under.
    standIn.enqueue(StandIn::json(200, "{\"uuids\":[]}"));

    QVariantMap doc;
    doc.insert(QStringLiteral("doctype"), QStringLiteral("note"));
    doc.insert(QStringLiteral("parentid"), QStringLiteral("x"));
    doc.insert(QStringLiteral("parentdoctype"), QStringLiteral("project"));
    const QVariantMap answer = IOORVI::save(doc);
    QVERIFY(answer.contains(QStringLiteral("error")));
    QVERIFY(!answer.value(QStringLiteral("ok")).toBool());
    // No document and no link may be sent with an empty id, so the log ends after the id request.
    QCOMPARE(requestSummary(standIn), QStringList { "GET _uuids" });
}

void tst_Save::rootIsNeverWritten()
{
    const QByteArray rev = m_db.put("root", "project");
    QVariantMap root = IOORVI::load("root");
    // A real change, so that an unchanged revision at the end means that no write took place and
    // not that there was nothing to write.
    root.insert(QStringLiteral("name"), QStringLiteral("Renamed"));
    QVERIFY(IOORVI::save(root).contains(QStringLiteral("error")));
    // Called for root itself, this must not make the link root>root.
    IOORVI::ensureRootLink("root", "project");
    QCOMPARE(m_db.read("root").value(QStringLiteral("_rev")).toByteArray(), rev);
    QCOMPARE(m_db.links(), QStringList());
}

void tst_Save::otherDoctypesAreWrittenAsTheyAre_data()
{
    QTest::addColumn<QByteArray>("doctype");
    QTest::newRow("zone") << QByteArray("zone");
    QTest::newRow("user") << QByteArray("user");
    QTest::newRow("column") << QByteArray("column");
    QTest::newRow("project-status") << QByteArray("project-status");
}

void tst_Save::otherDoctypesAreWrittenAsTheyAre()
{
    QFETCH(QByteArray, doctype);

    QVariantMap doc;
    doc.insert(QStringLiteral("_id"), QStringLiteral("d"));
    doc.insert(QStringLiteral("doctype"), QString::fromUtf8(doctype));
    // For a note these keys would lead to links; for the doctypes in the rows they are plain
    // fields and must be stored with the rest.
    doc.insert(QStringLiteral("parentid"), QStringLiteral("x"));
    doc.insert(QStringLiteral("parentdoctype"), QStringLiteral("project"));
    doc.insert(QStringLiteral("persons"), QVariantList { QStringLiteral("q") });

    StandIn standIn;
    m_db.routeThrough(standIn);
    QVERIFY(IOORVI::save(doc).value(QStringLiteral("ok")).toBool());
    // One PUT and nothing else: the link views are not read, and no link is written for the parent
    // or the person.
    QCOMPARE(requestSummary(standIn), QStringList { "PUT doc:d" });
    // The server adds _rev; apart from that the stored document must equal the one passed in.
    QVariantMap stored = m_db.read("d");
    stored.remove(QStringLiteral("_rev"));
    QCOMPARE(stored, doc);
}

// The moc output below has to be included after the class, because a class with Q_OBJECT is
// declared in a .cpp file here and not in a header.
QTEST_GUILESS_MAIN(tst_Save)
#include "tst_save.moc"
