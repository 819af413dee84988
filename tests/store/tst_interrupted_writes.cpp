#include "database/request.h"
#include "faultproxy.h"
#include "store/dbimport_worker.h"
#include "store/dump_format.h"
#include "store/ioorvi.h"
#include "storefixture.h"
#include "testsupport.h"

#include <QBuffer>
#include <QHash>
#include <QTest>

#include <functional>

using TestSupport::MessageLog;

namespace {

QVariantMap named(const QString &name)
{
    return { { QStringLiteral("name"), name } };
}

} // namespace

// Operations whose writes fail one at a time, each fault at the first, a
// middle and the last write: after the failed attempt the server holds the
// state before or the state after (or the user was told exactly what is
// left), after the retry without the fault it holds the state after, and
// nothing is ever damaged: no link to a missing document, no document of
// the tree without a parent, nothing twice. The transport sends every
// write once.
class tst_InterruptedWrites : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init()
    {
        TestSupport::resetState();
        m_db.create(QStringLiteral("faults"));
        FaultProxy::warmViews(m_db.name);
    }
    void cleanup() { m_db.drop(); }

    void saveOfANewPerson_data();
    void saveOfANewPerson();
    void saveOfANewNoteWithAFile_data();
    void saveOfANewNoteWithAFile();
    void saveOfAChangedPersonWithANewLink_data();
    void saveOfAChangedPersonWithANewLink();
    void deleteOfADocumentWithParentAndChild_data();
    void deleteOfADocumentWithParentAndChild();
    void moveToAnotherParent_data();
    void moveToAnotherParent();
    void dumpImport_data();
    void dumpImport();

private:
    // What the database holds when operation ran on fixture without a
    // fault; one run per kind, in a database of its own.
    QStringList after(const QString &kind, const std::function<void(StoreDb &)> &fixture,
        const std::function<void()> &operation);
    void checkAttempt(const StandIn::Fault fault, const MessageLog &log, bool finished);
    // A save of a new document whose atWrite-th write meets kind, then, when
    // it did not finish, the editor's retry without the fault: the server
    // holds the state before or wanted after the attempt, wanted after the
    // retry, and nothing is damaged. first: the first attempt's answer.
    void saveNewDocumentThenRetry(StandIn::Fault kind, int atWrite,
        const std::function<QVariantMap()> &document, const QStringList &wanted, QVariantMap *first);

    StoreDb m_db;
    FaultProxy m_proxy;
    QHash<QString, QStringList> m_after;
    int m_atWrite = 0;
};

QStringList tst_InterruptedWrites::after(const QString &kind, const std::function<void(StoreDb &)> &fixture,
    const std::function<void()> &operation)
{
    if (!m_after.contains(kind)) {
        StoreDb reference;
        reference.create(QStringLiteral("reference"));
        fixture(reference);
        operation();
        m_after.insert(kind, FaultProxy::state(reference.name));
        reference.drop();
    }
    return m_after.value(kind);
}

// The user is told once, with the server's reason, of an attempt that did
// not finish; of one that finished, nothing.
void tst_InterruptedWrites::checkAttempt(const StandIn::Fault fault, const MessageLog &log, bool finished)
{
    QVERIFY2(
        m_proxy.repeatedWrites().isEmpty(), qPrintable(m_proxy.repeatedWrites().join(QLatin1Char('\n'))));
    QVERIFY(m_proxy.writes() >= m_atWrite); // the fault was met
    if (finished) {
        QCOMPARE(log.count(), 0);
        return;
    }
    QCOMPARE(log.count(), 1);
    const QString reason = FaultProxy::reason(fault);
    if (!reason.isEmpty())
        QVERIFY2(log.allText().contains(reason), qPrintable(log.allText()));
}

static void projectUnderRoot(StoreDb &db)
{
    db.put("root", "project", named(QStringLiteral("root")));
    db.put("alpha", "project", named(QStringLiteral("Alpha")));
    db.link("l1", "root", "project", "alpha", "project");
}

static QVariantMap newPerson()
{
    return { { QStringLiteral("doctype"), QStringLiteral("person") },
        { QStringLiteral("firstname"), QStringLiteral("Ada") },
        { QStringLiteral("surname"), QStringLiteral("Lovelace") },
        { QStringLiteral("phones"),
            QVariantList { QVariantMap { { QStringLiteral("number"), QStringLiteral("+41 44 123 45 67") },
                { QStringLiteral("type"), QStringLiteral("work") } } } },
        { QStringLiteral("emails"),
            QVariantList { QVariantMap { { QStringLiteral("email"), QStringLiteral("ada@example.org") } } } },
        { QStringLiteral("projects"), QVariantList { QVariant(QByteArray("alpha")) } } };
}

// The person and its link under the project: one write.
void tst_InterruptedWrites::saveOfANewPerson_data()
{
    FaultProxy::addColumns();
    FaultProxy::addRows(1);
}

void tst_InterruptedWrites::saveOfANewPerson()
{
    QFETCH(int, fault);
    QFETCH(int, atWrite);
    const auto kind = StandIn::Fault(fault);
    const QStringList wanted
        = after(QStringLiteral("person"), projectUnderRoot, [] { IOORVI::save(newPerson()); });
    projectUnderRoot(m_db);
    QVariantMap answer;
    saveNewDocumentThenRetry(kind, atWrite, newPerson, wanted, &answer);
}

void tst_InterruptedWrites::saveNewDocumentThenRetry(StandIn::Fault kind, int atWrite,
    const std::function<QVariantMap()> &document, const QStringList &wanted, QVariantMap *first)
{
    const QStringList before = FaultProxy::state(m_db.name);
    m_proxy.route(m_db.name);
    m_proxy.arm(kind, atWrite);
    m_atWrite = atWrite;
    QVariantMap answer;
    {
        MessageLog log;
        answer = IOORVI::save(document());
        checkAttempt(kind, log, answer.value(QStringLiteral("ok")).toBool());
    }
    *first = answer;
    const QStringList now = FaultProxy::state(m_db.name);
    QVERIFY2(now == before || now == wanted, qPrintable(now.join(QLatin1Char('\n'))));
    QCOMPARE(FaultProxy::damage(m_db.name), QStringList());
    // The id is chosen at the first attempt, written or not.
    QVERIFY(!answer.value(QStringLiteral("id")).toString().isEmpty());

    if (!answer.value(QStringLiteral("ok")).toBool()) {
        // Save again, as the editor does: the same id, and the revision
        // when the document itself is stored.
        m_proxy.disarm();
        QVariantMap again = document();
        again.insert(QStringLiteral("_id"), answer.value(QStringLiteral("id")));
        if (answer.contains(QStringLiteral("rev")))
            again.insert(QStringLiteral("_rev"), answer.value(QStringLiteral("rev")));
        MessageLog log;
        const QVariantMap retried = IOORVI::save(again, IOORVI::Tell::User, answer);
        QVERIFY2(retried.value(QStringLiteral("ok")).toBool(), qPrintable(log.allText()));
        QCOMPARE(retried.value(QStringLiteral("id")), answer.value(QStringLiteral("id")));
        QCOMPARE(log.count(), 0);
        QVERIFY(m_proxy.repeatedWrites().isEmpty());
    }
    QCOMPARE(FaultProxy::state(m_db.name), wanted);
    QCOMPARE(FaultProxy::damage(m_db.name), QStringList());
}

// A file added in the editor: the note and its file go in one write, the
// link under the root in the next. Whatever the fault, the note is never
// stored without its file, and the retry stores the file's bytes.
static QByteArray fileBytes()
{
    QByteArray bytes("\x89PNG\r\n--\0", 9);
    return bytes.repeated(1000);
}

static QVariantMap newNoteWithFile()
{
    return { { QStringLiteral("doctype"), QStringLiteral("note") },
        { QStringLiteral("name"), QStringLiteral("Scan") },
        { QStringLiteral("_attachments"),
            QVariantMap { { QStringLiteral("scan.png"),
                QVariantMap { { QStringLiteral("content_type"), QStringLiteral("image/png") },
                    { QStringLiteral("follows"), true }, { QStringLiteral("data"), fileBytes() } } } } } };
}

void tst_InterruptedWrites::saveOfANewNoteWithAFile_data()
{
    FaultProxy::addColumns();
    FaultProxy::addRows(2);
}

void tst_InterruptedWrites::saveOfANewNoteWithAFile()
{
    QFETCH(int, fault);
    QFETCH(int, atWrite);
    const auto kind = StandIn::Fault(fault);
    const QStringList wanted
        = after(QStringLiteral("note with file"), projectUnderRoot, [] { IOORVI::save(newNoteWithFile()); });
    QVERIFY2(wanted.join(QLatin1Char('\n')).contains(QLatin1String("\"_attachments\":[\"scan.png\"]")),
        qPrintable(wanted.join(QLatin1Char('\n'))));
    projectUnderRoot(m_db);
    QVariantMap answer;
    saveNewDocumentThenRetry(kind, atWrite, newNoteWithFile, wanted, &answer);
    if (QTest::currentTestFailed())
        return;
    QScopedPointer<REQUEST> reader(TestSupport::adminRequest(m_db.name));
    QCOMPARE(reader->getRaw(answer.value(QStringLiteral("id")).toByteArray(), QStringLiteral("scan.png")),
        fileBytes());
}

static void personUnderRoot(StoreDb &db)
{
    projectUnderRoot(db);
    db.put("ada", "person",
        { { QStringLiteral("firstname"), QStringLiteral("Ada") },
            { QStringLiteral("surname"), QStringLiteral("Lovelace") } });
    db.link("l2", "root", "project", "ada", "person");
}

// Ada, loaded, gets an e-mail address and the project Alpha.
static QVariantMap changedPerson()
{
    QVariantMap person = IOORVI::load("ada");
    person.insert(QStringLiteral("emails"),
        QVariantList { QVariantMap { { QStringLiteral("email"), QStringLiteral("ada@example.org") } } });
    QVariantList projects = person.value(QStringLiteral("projects")).toList();
    projects.append(QVariant(QByteArray("alpha")));
    person.insert(QStringLiteral("projects"), projects);
    return person;
}

// The person, then its link under Alpha. A save that stored the person but
// not the link says so, naming Alpha; the next one writes only the link.
void tst_InterruptedWrites::saveOfAChangedPersonWithANewLink_data()
{
    FaultProxy::addColumns();
    FaultProxy::addRows(2);
}

void tst_InterruptedWrites::saveOfAChangedPersonWithANewLink()
{
    QFETCH(int, fault);
    QFETCH(int, atWrite);
    const auto kind = StandIn::Fault(fault);
    const QStringList wanted
        = after(QStringLiteral("changed person"), personUnderRoot, [] { IOORVI::save(changedPerson()); });
    personUnderRoot(m_db);
    const QStringList before = FaultProxy::state(m_db.name);

    m_proxy.route(m_db.name);
    const QVariantMap person = changedPerson();
    m_proxy.arm(kind, atWrite);
    m_atWrite = atWrite;
    QVariantMap answer;
    {
        MessageLog log;
        answer = IOORVI::save(person);
        checkAttempt(kind, log, answer.value(QStringLiteral("ok")).toBool());
        if (answer.value(QStringLiteral("error")) == QLatin1String("links_missing"))
            QVERIFY2(log.allText().contains(QLatin1String("\"Alpha\"")), qPrintable(log.allText()));
    }
    const QStringList now = FaultProxy::state(m_db.name);
    if (answer.contains(QStringLiteral("rev")) && !answer.value(QStringLiteral("ok")).toBool()) {
        // Stored without the link: exactly that is missing.
        QCOMPARE(answer.value(QStringLiteral("error")).toString(), QStringLiteral("links_missing"));
        QStringList missing = wanted;
        missing.removeOne(QStringLiteral("link Alpha > Ada Lovelace"));
        QCOMPARE(now, missing);
    } else {
        QVERIFY2(now == before || now == wanted, qPrintable(now.join(QLatin1Char('\n'))));
    }
    QCOMPARE(FaultProxy::damage(m_db.name), QStringList());

    if (!answer.value(QStringLiteral("ok")).toBool()) {
        m_proxy.disarm();
        QVariantMap again = person;
        if (answer.contains(QStringLiteral("rev")))
            again.insert(QStringLiteral("_rev"), answer.value(QStringLiteral("rev")));
        MessageLog log;
        QVERIFY2(IOORVI::save(again, IOORVI::Tell::User, answer).value(QStringLiteral("ok")).toBool(),
            qPrintable(log.allText()));
        QCOMPARE(log.count(), 0);
        QVERIFY(m_proxy.repeatedWrites().isEmpty());
        int personWrites = 0;
        for (const StandIn::Logged &logged : m_proxy.standIn().log())
            personWrites += logged.method == "PUT" && logged.path.endsWith("/ada") ? 1 : 0;
        QCOMPARE(personWrites, answer.contains(QStringLiteral("rev")) ? 0 : 1);
    }
    QCOMPARE(FaultProxy::state(m_db.name), wanted);
    QCOMPARE(FaultProxy::damage(m_db.name), QStringList());
}

// root > Alpha > Task; Alpha goes alone, so the task moves to the root
// first: the root link of the task, the link Alpha > Task, the link
// root > Alpha and Alpha itself.
static void taskUnderProject(StoreDb &db)
{
    projectUnderRoot(db);
    db.put("task", "task", named(QStringLiteral("Task")));
    db.link("l2", "alpha", "project", "task", "task");
}

static QByteArray revisionOf(const QString &dbname, const QByteArray &id)
{
    QScopedPointer<REQUEST> request(TestSupport::adminRequest(dbname));
    request->caching = false;
    return request->get(id).value(QStringLiteral("_rev")).toByteArray();
}

// Alone, or recursive: then the task goes with Alpha (the two links, the
// task, Alpha).
void tst_InterruptedWrites::deleteOfADocumentWithParentAndChild_data()
{
    FaultProxy::addColumns();
    FaultProxy::addRows(4);
    FaultProxy::addRows(4, QStringLiteral("recursive, "));
}

void tst_InterruptedWrites::deleteOfADocumentWithParentAndChild()
{
    QFETCH(int, fault);
    QFETCH(int, atWrite);
    const auto kind = StandIn::Fault(fault);
    const bool recursive
        = QString::fromLatin1(QTest::currentDataTag()).startsWith(QLatin1String("recursive"));
    const QStringList wanted
        = after(recursive ? QStringLiteral("recursive delete") : QStringLiteral("delete"), taskUnderProject,
            [recursive] {
                const QByteArray rev = IOORVI::load("alpha").value(QStringLiteral("_rev")).toByteArray();
                IOORVI::remove("alpha", rev, recursive);
            });
    taskUnderProject(m_db);
    const QStringList before = FaultProxy::state(m_db.name);
    const QByteArray rev = revisionOf(m_db.name, "alpha");

    m_proxy.route(m_db.name);
    m_proxy.arm(kind, atWrite);
    m_atWrite = atWrite;
    QVariantMap answer;
    {
        MessageLog log;
        answer = IOORVI::remove("alpha", rev, recursive);
        checkAttempt(kind, log, answer.isEmpty());
        // A task deleted before Alpha refused to go is named.
        if (!answer.isEmpty() && recursive && revisionOf(m_db.name, "task").isEmpty())
            QVERIFY2(log.allText().contains(QLatin1String("these were deleted: \"Task\"")),
                qPrintable(log.allText()));
    }
    const QStringList now = FaultProxy::state(m_db.name);
    // No answer is never success: empty only when Alpha is gone.
    if (answer.isEmpty())
        QCOMPARE(now, wanted);
    else
        QVERIFY(now.contains(QStringLiteral("link root > Alpha")));
    if (!recursive)
        QCOMPARE(now, answer.isEmpty() ? wanted : before);
    QCOMPARE(FaultProxy::damage(m_db.name), QStringList());

    if (!answer.isEmpty()) {
        m_proxy.disarm();
        MessageLog log;
        QCOMPARE(IOORVI::remove("alpha", revisionOf(m_db.name, "alpha"), recursive), QVariantMap());
        QCOMPARE(log.count(), 0);
        QVERIFY(m_proxy.repeatedWrites().isEmpty());
    }
    QCOMPARE(FaultProxy::state(m_db.name), wanted);
    QCOMPARE(FaultProxy::damage(m_db.name), QStringList());
}

// root > Alpha > Sub and root > Beta; Sub moves to Beta: the link
// Beta > Sub, then the link Alpha > Sub goes.
static void twoProjects(StoreDb &db)
{
    projectUnderRoot(db);
    db.put("beta", "project", named(QStringLiteral("Beta")));
    db.put("sub", "project", named(QStringLiteral("Sub")));
    db.link("l2", "root", "project", "beta", "project");
    db.link("l3", "alpha", "project", "sub", "project");
}

void tst_InterruptedWrites::moveToAnotherParent_data()
{
    FaultProxy::addColumns();
    FaultProxy::addRows(2);
}

void tst_InterruptedWrites::moveToAnotherParent()
{
    QFETCH(int, fault);
    QFETCH(int, atWrite);
    const auto kind = StandIn::Fault(fault);
    const auto move = [] { return IOORVI::move("sub", "project", "alpha", "project", "beta", "project"); };
    const QStringList wanted = after(QStringLiteral("move"), twoProjects, move);
    twoProjects(m_db);
    const QStringList before = FaultProxy::state(m_db.name);

    m_proxy.route(m_db.name);
    m_proxy.arm(kind, atWrite);
    m_atWrite = atWrite;
    IOORVI::Placed placed;
    {
        MessageLog log;
        placed = move();
        checkAttempt(kind, log, placed.ok);
    }
    // Never under both parents, never under none.
    QCOMPARE(FaultProxy::state(m_db.name), placed.ok ? wanted : before);
    QCOMPARE(FaultProxy::damage(m_db.name), QStringList());

    if (!placed.ok) {
        QVERIFY(!placed.reason.isEmpty());
        m_proxy.disarm();
        MessageLog log;
        QVERIFY(move().ok);
        QCOMPARE(log.count(), 0);
    }
    QCOMPARE(FaultProxy::state(m_db.name), wanted);
}

// 250 projects hanging from the dump's root: 500 lines, written as one
// batch of documents and one of links.
static QByteArray projectDump()
{
    QByteArray dump;
    for (int i = 0; i < 250; ++i) {
        QVariantMap doc { { QStringLiteral("_id"), QStringLiteral("p%1").arg(i) },
            { QStringLiteral("_rev"), QStringLiteral("1-a") },
            { QStringLiteral("doctype"), QStringLiteral("project") },
            { QStringLiteral("name"), QStringLiteral("Imported %1").arg(i) } };
        dump += DUMP_FORMAT::serialize(doc) + '\n';
    }
    for (int i = 0; i < 250; ++i) {
        QVariantMap link { { QStringLiteral("_id"), QStringLiteral("l%1").arg(i) },
            { QStringLiteral("_rev"), QStringLiteral("1-b") },
            { QStringLiteral("doctype"), QStringLiteral("link") },
            { QStringLiteral("id1"), QStringLiteral("root") },
            { QStringLiteral("doctype1"), QStringLiteral("project") },
            { QStringLiteral("id2"), QStringLiteral("p%1").arg(i) },
            { QStringLiteral("doctype2"), QStringLiteral("project") } };
        dump += DUMP_FORMAT::serialize(link) + '\n';
    }
    return dump;
}

static void importUnderAlpha(DBIMPORT_worker &worker)
{
    QByteArray dump = projectDump();
    QBuffer device(&dump);
    device.open(QIODevice::ReadOnly);
    worker.newIds = true;
    worker.setParentId("alpha");
    worker.import(&device);
}

void tst_InterruptedWrites::dumpImport_data()
{
    FaultProxy::addColumns();
    FaultProxy::addRows(2);
}

void tst_InterruptedWrites::dumpImport()
{
    QFETCH(int, fault);
    QFETCH(int, atWrite);
    const auto kind = StandIn::Fault(fault);
    const QStringList wanted = after(QStringLiteral("dump"), projectUnderRoot, [] {
        DBIMPORT_worker worker;
        importUnderAlpha(worker);
    });
    projectUnderRoot(m_db);
    const QStringList before = FaultProxy::state(m_db.name);

    m_proxy.route(m_db.name);
    m_proxy.arm(kind, atWrite);
    m_atWrite = atWrite;
    {
        DBIMPORT_worker worker;
        importUnderAlpha(worker);
        QVERIFY(m_proxy.repeatedWrites().isEmpty());
        QVERIFY(m_proxy.writes() >= atWrite);
        // What the report counts is what the server holds.
        const QStringList now = FaultProxy::state(m_db.name);
        QCOMPARE(worker.writtenDocuments() + worker.writtenLinks(), now.size() - before.size());
        QCOMPARE(worker.failed(), 500 - (now.size() - before.size()));
        QCOMPARE(worker.foundThere(), 0);
        if (atWrite == 1 && FaultProxy::applied(kind))
            QCOMPARE(worker.writtenDocuments(), 250);
        // Documents written without their links are named as outside the
        // tree, each of them.
        QStringList orphans;
        for (const QString &line : FaultProxy::damage(m_db.name)) {
            QVERIFY2(line.endsWith(QLatin1String(" has no parent")), qPrintable(line));
            orphans.append(line);
        }
        QCOMPARE(worker.outsideTree().size(), orphans.size());
    }

    // The same dump again, without the fault: what is missing is written,
    // nothing twice.
    m_proxy.disarm();
    DBIMPORT_worker again;
    importUnderAlpha(again);
    QCOMPARE(again.failed(), 0);
    QCOMPARE(again.outsideTree(), QStringList());
    QCOMPARE(FaultProxy::state(m_db.name), wanted);
    QCOMPARE(FaultProxy::damage(m_db.name), QStringList());
    QCOMPARE(again.writtenDocuments() + again.writtenLinks() + again.foundThere(), 500);
}

QTEST_GUILESS_MAIN(tst_InterruptedWrites)
#include "tst_interrupted_writes.moc"
