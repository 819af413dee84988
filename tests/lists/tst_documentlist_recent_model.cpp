/*
 * Drives the tree model of a contact without a view: a test reloads it with an id, expands rows by
 * calling fetchMore() itself and compares the rows that result. Where the requests matter, the
 * database is routed through a StandIn, whose log is read back with queries() and whose responder
 * can answer or interrupt a request. init() writes new contacts for every test, so a test may
 * rewrite or delete documents. Rows are compared directly after fetchMore() returns, so the model
 * must have finished reading by then.
 */
#include "database/busy.h"
#include "database/request.h"
#include "listfixture.h"
#include "lists/documentlist_recent_model.h"
#include "standin.h"
#include "storefixture.h"
#include "testsupport.h"
#include "treefixture.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace TreeFixture;

// The communication history of a person or company: its top rows, what
// expanding a row reads, and "All communication".
class tst_DocumentListRecentModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        ListDb::initCaches(this);
    }
    // The state is reset before the new database is made. Some tests overwrite "pa" or "m1", so
    // the contacts must be written again each time.
    void init()
    {
        TestSupport::resetState();
        m_db.create(QStringLiteral("recentmodel"));
        writeContacts(m_db);
    }
    // Qt Test calls this after a failed test too. One test installs a handler that writes to a
    // local list; it has to go before drop(), or a request made there could reach a list that no
    // longer exists.
    void cleanup()
    {
        Busy::setHandler(nullptr);
        m_db.drop();
    }

    void personWithTwoCompanies();
    void expandingThePersonGathersUnderAll();
    void expandingAllReadsEveryRow();
    void companyListsItsPersons();
    void contactsThatShowOnlyAll_data();
    void contactsThatShowOnlyAll();
    void emptyNamesGiveABlank();
    void rowsAreReadOnceUntilTheNextReload();
    void refusedOrGoneDocumentsGetNoRows_data();
    void refusedOrGoneDocumentsGetNoRows();
    void reloadWaitsForRunningFetches();
    void rowsAreNeitherDraggedNorEdited();
    void consistentUnderTheModelTester();

private:
    static QModelIndex top(const DOCUMENTLIST_RECENT_model &model, const QByteArray &id);
    static QStringList queries(const StandIn &standIn, const QString &view);

    ListDb m_db;
};

// Looks only among the rows without a parent. A person can also stand below a company, and that
// row is a different index with its own children.
QModelIndex tst_DocumentListRecentModel::top(const DOCUMENTLIST_RECENT_model &model, const QByteArray &id)
{
    return find(model, QModelIndex(), id);
}

// Gives the queries in the order they were logged, percent-decoded, so that key=%22pa%22 reads
// key="pa". Where the order of the requests is not part of the test, the caller sorts.
QStringList tst_DocumentListRecentModel::queries(const StandIn &standIn, const QString &view)
{
    QStringList result;
    for (const StandIn::Logged &entry : standIn.log()) {
        // With "/_view/" in front, the whole view name has to match; a view whose name merely ends
        // in the wanted one is left out.
        if (entry.path.endsWith("/_view/" + view.toUtf8()))
            result.append(QUrlQuery(QString::fromUtf8(entry.rawQuery)).toString(QUrl::FullyDecoded));
    }
    return result;
}

void tst_DocumentListRecentModel::personWithTwoCompanies()
{
    StandIn standIn;
    m_db.routeThrough(standIn);
    DOCUMENTLIST_RECENT_model model;
    model.reload("pa");

    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("All communication"));
    // Kind and id belong to the row, not to its first cell: they are asked here at columns 3 and 2
    // and must still answer.
    QCOMPARE(model.rowKind(model.index(0, 3)), QByteArray("all"));
    QVERIFY(model.index(0, 0).data(Qt::DecorationRole).isNull());
    QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("Anna Bell"));
    QCOMPARE(model.rowId(model.index(1, 2)), QByteArray("pa"));
    QCOMPARE(model.rowDoctype(model.index(1, 0)), QByteArray("person"));
    QCOMPARE(model.rowKind(model.index(1, 0)), QByteArray(":/person.svg"));
    // texts() returns the rows sorted, not as they stand: "Acme" comes first here although row 0
    // is "All communication" and row 1 the person.
    QCOMPARE(texts(model, QModelIndex()), (QStringList { "Acme", "All communication", "Anna Bell", "Bolt" }));
    QCOMPARE(model.rowKind(top(model, "cb")), QByteArray(":/company.svg"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Date"));

    // The key goes out as a JSON string; nothing below the top rows is read.
    QCOMPARE(queries(standIn, QStringLiteral("person-company")), QStringList { "key=\"pa\"" });
    QVERIFY(queries(standIn, QStringLiteral("communication")).isEmpty());
    // The expander is promised before anything below is known, so an unread contact must claim
    // children and still be fetchable.
    for (const QByteArray &id : { QByteArray("pa"), QByteArray("ca"), QByteArray("cb") })
        QVERIFY2(model.hasChildren(top(model, id)) && model.canFetchMore(top(model, id)), id.constData());
    // "All" is filled only from what was read below the contacts, so it starts without children.
    QVERIFY(!model.hasChildren(model.index(0, 0)));
}

void tst_DocumentListRecentModel::expandingThePersonGathersUnderAll()
{
    DOCUMENTLIST_RECENT_model model;
    model.reload("pa");
    const QModelIndex anna = top(model, "pa");
    // One fetch fills two places: the rows below the person and, without repeats, those below
    // "All".
    model.fetchMore(anna);

    // n1 has two links to Anna: two rows under her, one under "All".
    QCOMPARE(ids(model, anna), (QStringList { "e1", "m1", "n1", "n1", "n3", "x1" }));
    const QModelIndex all = model.index(0, 0);
    QCOMPARE(ids(model, all), (QStringList { "e1", "m1", "n1", "n3", "x1" }));
    QVERIFY(model.hasChildren(all));
    // "All" stays fetchable although it has rows already; otherwise a view could not make it read
    // the contacts nobody has expanded yet.
    QVERIFY(model.canFetchMore(all));

    const QModelIndex event = find(model, anna, "e1");
    QCOMPARE(model.rowKind(event), QByteArray(":/event.svg"));
    QCOMPARE(model.index(event.row(), 1, anna).data().toDateTime(),
        QDateTime(QDate(2014, 5, 29), QTime(7, 11, 20)));
    QCOMPARE(model.index(event.row(), 4, anna).data().toString(), QStringLiteral("#ff0000"));
    QCOMPARE(model.rowKind(find(model, all, "m1")), QByteArray(":/email.svg"));
    // A note without a usable date must give a value that does not convert, rather than some
    // default date that would sort among the real ones.
    QVERIFY(!model.index(find(model, anna, "m1").row(), 1, anna).data().toDateTime().isValid());

    const QModelIndex loose = find(model, anna, "x1");
    // The kind is a picture path with the type in the middle: "event" gives ":/event.svg", and
    // nothing gives ":/.svg". For such a row the decoration has to be null.
    QCOMPARE(model.rowKind(loose), QByteArray(":/.svg"));
    QVERIFY(loose.data(Qt::DecorationRole).isNull());
    QVERIFY(!find(model, anna, "m1").data(Qt::DecorationRole).isNull());
    for (int column = 0; column < 5; ++column)
        QCOMPARE(model.index(loose.row(), column, anna).data(Qt::ToolTipRole).toString(),
            QStringLiteral("About Loose"));
    QVERIFY(!model.hasChildren(loose));
    QVERIFY(!model.canFetchMore(loose));
}

void tst_DocumentListRecentModel::expandingAllReadsEveryRow()
{
    StandIn standIn;
    m_db.routeThrough(standIn);
    DOCUMENTLIST_RECENT_model model;
    model.reload("pa");
    // The person is read first, so the walk of "All" meets one branch that is done and others that
    // are not. The rows of "pa" must not be added to "All" again.
    model.fetchMore(top(model, "pa"));
    model.fetchMore(model.index(0, 0));

    // Ben's communication joins through Acme; n3 stands under both persons
    // but once under "All"; Acme's own event is nowhere.
    const QModelIndex acme = top(model, "ca");
    // A single fetch of "All" goes down two levels: to the persons of a company, then to the
    // communication of those persons.
    QCOMPARE(ids(model, acme), (QStringList { "pa", "pb" }));
    QCOMPARE(ids(model, find(model, acme, "pb")), (QStringList { "m2", "n3" }));
    QCOMPARE(ids(model, find(model, acme, "pa")), (QStringList { "e1", "m1", "n1", "n1", "n3", "x1" }));
    QCOMPARE(ids(model, top(model, "cb")), (QStringList { "pa", "pc" }));
    QCOMPARE(ids(model, model.index(0, 0)), (QStringList { "e1", "m1", "m2", "n1", "n3", "x1" }));
    // Sorted, because the walk may take the companies in either order. Two entries also prove that
    // neither company was asked for twice.
    QStringList companies = queries(standIn, QStringLiteral("company-person"));
    companies.sort();
    QCOMPARE(companies, (QStringList { "key=\"ca\"", "key=\"cb\"" }));
    // With limit=1 the view returns at most one row, which is enough to tell whether "pb" has any
    // communication at all.
    QVERIFY(queries(standIn, QStringLiteral("communication")).contains("key=\"pb\"&limit=1"));
    QVERIFY(!queries(standIn, QStringLiteral("communication")).contains("key=\"ca\""));

    // Everything is read now: a second expansion of "All" asks nothing.
    standIn.clearLog();
    model.fetchMore(model.index(0, 0));
    QCOMPARE(standIn.count(), 0);
    // Even with nothing left to read "All" reports that it can fetch, so it is fetchMore() that
    // has to notice there is no work.
    QVERIFY(model.canFetchMore(model.index(0, 0)));
}

void tst_DocumentListRecentModel::companyListsItsPersons()
{
    DOCUMENTLIST_RECENT_model model;
    model.reload("cb");
    // A company's top level holds only "All" and the company itself; its persons appear one level
    // down, after the fetch.
    QCOMPARE(texts(model, QModelIndex()), (QStringList { "All communication", "Bolt" }));
    const QModelIndex bolt = model.index(1, 0);
    model.fetchMore(bolt);
    QCOMPARE(texts(model, bolt), (QStringList { "Anna Bell", "Cyril Dee" }));
    // A person without any event or note shows no expander.
    const QModelIndex cyril = find(model, bolt, "pc");
    QVERIFY(!model.hasChildren(cyril));
    QVERIFY(!model.canFetchMore(cyril));
    const QModelIndex anna = find(model, bolt, "pa");
    QVERIFY(model.hasChildren(anna));
    model.fetchMore(anna);
    // Six against five: n1 is linked twice to this person and gives two rows here, but one under
    // "All".
    QCOMPARE(model.rowCount(anna), 6);
    QCOMPARE(model.rowCount(model.index(0, 0)), 5);
}

// Three ways to the same result: the document is missing, has another doctype, or lies in a zone
// the user lacks. The flag makes the test rewrite "pa" for the last one.
void tst_DocumentListRecentModel::contactsThatShowOnlyAll_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<bool>("zoned");
    QTest::newRow("no such document") << QByteArray("nobody") << false;
    QTest::newRow("neither person nor company") << QByteArray("n1") << false;
    QTest::newRow("person the user may not see") << QByteArray("pa") << true;
}

void tst_DocumentListRecentModel::contactsThatShowOnlyAll()
{
    QFETCH(QByteArray, id);
    QFETCH(bool, zoned);
    if (zoned) {
        QVariantMap anna = person(QStringLiteral("Anna"), QStringLiteral("Bell"));
        anna.insert(QStringLiteral("zone"), QVariantList { QStringLiteral("z2") });
        m_db.put("pa", "person", anna);
    }
    // The log starts before the reload, so a message given while the contact is read would be
    // counted. A contact that cannot be shown must stay silent.
    TestSupport::MessageLog messages;
    DOCUMENTLIST_RECENT_model model;
    model.reload(id);
    QCOMPARE(texts(model, QModelIndex()), QStringList { "All communication" });
    QCOMPARE(messages.count(), 0);
}

void tst_DocumentListRecentModel::emptyNamesGiveABlank()
{
    m_db.put("pz", "person");
    DOCUMENTLIST_RECENT_model model;
    model.reload("pz");
    // First and last name are joined by a space, so two empty names leave just that space.
    QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral(" "));
}

void tst_DocumentListRecentModel::rowsAreReadOnceUntilTheNextReload()
{
    StandIn standIn;
    m_db.routeThrough(standIn);
    DOCUMENTLIST_RECENT_model model;
    model.reload("cb");
    model.fetchMore(model.index(1, 0));
    const QModelIndex cyril = find(model, model.index(1, 0), "pc");
    model.fetchMore(cyril);
    model.fetchMore(find(model, model.index(1, 0), "pa"));

    // The calls below do not ask canFetchMore() first, so fetchMore() itself must turn a second
    // read away. That includes "pc", which has no rows that would show it was read.
    standIn.clearLog();
    model.fetchMore(model.index(1, 0));
    model.fetchMore(cyril);
    model.fetchMore(find(model, model.index(1, 0), "pa"));
    QCOMPARE(standIn.count(), 0);

    // Without an id, a reload changes nothing.
    DOCUMENTLIST_RECENT_model idle;
    idle.reload();
    QCOMPARE(idle.rowCount(), 0);
    QCOMPARE(standIn.count(), 0);

    // Called without an id, reload() repeats the last one, "cb". The two top rows are back and the
    // company counts as unread again.
    model.reload();
    QCOMPARE(model.rowCount(), 2);
    QVERIFY(model.canFetchMore(model.index(1, 0)));
}

// The first change is made before the reload. The other three come after it, when the person
// already has a row and only its expansion meets the refusal.
void tst_DocumentListRecentModel::refusedOrGoneDocumentsGetNoRows_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("note in a foreign zone") << "zone note";
    QTest::newRow("person's zone changed after listing") << "zone person";
    QTest::newRow("person deleted after listing") << "delete person";
    QTest::newRow("server refuses the person") << "refuse person";
}

void tst_DocumentListRecentModel::refusedOrGoneDocumentsGetNoRows()
{
    // A document that reads back without "doctype" (gone, refused) has no
    // zones to test: it counts as refused, as a foreign zone does.
    QFETCH(QString, change);
    StandIn standIn;
    m_db.routeThrough(standIn);
    if (change == QLatin1String("zone note")) {
        QVariantMap offer = note(QStringLiteral("Offer"), QStringLiteral("email"));
        offer.insert(QStringLiteral("zone"), QVariantList { QStringLiteral("z2") });
        m_db.put("m1", "note", offer);
    }
    DOCUMENTLIST_RECENT_model model;
    model.reload("pa");
    const QModelIndex anna = top(model, "pa");
    QVERIFY(anna.isValid());

    if (change == QLatin1String("zone person")) {
        // Inside this block the name stands for the document and hides the model index declared
        // above.
        QVariantMap anna = person(QStringLiteral("Anna"), QStringLiteral("Bell"));
        anna.insert(QStringLiteral("zone"), QVariantList { QStringLiteral("z2") });
        m_db.put("pa", "person", anna);
        // Switching the cache off and on makes the next read of "pa" go to the server; the copy
        // read during the reload would still show the old zone.
        REQUEST::setCacheOn(false);
        REQUEST::setCacheOn(true);
    } else if (change == QLatin1String("delete person")) {
        QScopedPointer<REQUEST> admin(TestSupport::adminRequest(m_db.name));
        // CouchDB deletes a document only when its current revision is given, so that is read just
        // before.
        admin->remove("pa", m_db.read("pa").value(QStringLiteral("_rev")).toByteArray());
        REQUEST::setCacheOn(false);
        REQUEST::setCacheOn(true);
    } else if (change == QLatin1String("refuse person")) {
        REQUEST::setCacheOn(false);
        REQUEST::setCacheOn(true);
        // Only the document's own path is refused. Returning false lets other requests, such as
        // those to the views, take their normal way.
        standIn.setResponder([this](const StandIn::Logged &request, StandIn::Answer *answer) {
            if (request.path != "/" + m_db.name.toUtf8() + "/pa")
                return false;
            *answer = StandIn::json(403, R"({"error":"forbidden","reason":"not for you"})");
            return true;
        });
    }
    model.fetchMore(anna);
    if (change == QLatin1String("zone note")) {
        // One refused note costs only its own row; the rest of the person's rows still arrive.
        QCOMPARE(ids(model, anna), (QStringList { "e1", "n1", "n1", "n3", "x1" }));
    } else {
        QCOMPARE(model.rowCount(anna), 0);
        QVERIFY(!model.hasChildren(anna));
        QVERIFY(!model.canFetchMore(anna));
        // The person's document decides first: when it is refused, its communication is not even
        // asked for.
        QVERIFY(queries(standIn, QStringLiteral("communication")).isEmpty());
    }
    QVERIFY(!find(model, model.index(0, 0), "gone").isValid());
    // Giving up early must still end the busy state, or a later reload would be ignored.
    QVERIFY(!model.isBusy());
}

void tst_DocumentListRecentModel::reloadWaitsForRunningFetches()
{
    StandIn standIn;
    m_db.routeThrough(standIn);
    DOCUMENTLIST_RECENT_model model;
    QList<bool> indicator;
    Busy::setHandler([&](bool on) { indicator.append(on); });
    model.reload("pa");
    QCOMPARE(indicator, (QList<bool> { true, false }));
    model.fetchMore(top(model, "pa"));
    // The indicator is emptied and the spy set up only now, so both count nothing but the walk of
    // "All".
    indicator.clear();
    QSignalSpy refresh(&model, &DOCUMENTLIST_RECENT_model::refreshEnabled);

    // The walk of "All" runs fetches inside fetches; a reload asked for in
    // the middle of it (F5, a saved window) does nothing.
    int rowsAfterReload = -1;
    bool busyMeanwhile = false;
    standIn.setResponder([&](const StandIn::Logged &request, StandIn::Answer *) {
        if (request.path.endsWith("/company-person") && rowsAfterReload < 0) {
            busyMeanwhile = model.isBusy();
            // This runs while fetchMore() is still waiting for the answer, so the reload comes
            // from inside the model's own call. Clearing the tree here would pull the rows from
            // under the walk.
            model.reload();
            rowsAfterReload = model.rowCount();
        }
        return false;
    });
    model.fetchMore(model.index(0, 0));
    QVERIFY(busyMeanwhile);
    QCOMPARE(rowsAfterReload, 4);
    QCOMPARE(ids(model, model.index(0, 0)), (QStringList { "e1", "m1", "m2", "n1", "n3", "x1" }));
    // However many fetches are nested, the indicator goes on once and off once.
    QCOMPARE(indicator, (QList<bool> { true, false }));
    // The same holds for the signal: refresh is disabled at the start of the outermost fetch and
    // enabled at its end.
    QCOMPARE(refresh.count(), 2);
    QCOMPARE(refresh.first().at(0).toBool(), false);
    QCOMPARE(refresh.last().at(0).toBool(), true);
    QVERIFY(!model.isBusy());
}

void tst_DocumentListRecentModel::rowsAreNeitherDraggedNorEdited()
{
    DOCUMENTLIST_RECENT_model model;
    model.reload("pa");
    model.fetchMore(top(model, "pa"));
    const QModelIndex offer = find(model, top(model, "pa"), "m1");
    QCOMPARE(model.rowDoctype(offer), QByteArray("note"));
    QCOMPARE(model.rowRevision(offer), QByteArray());
    // Without a mime type there is nothing to drag the rows as, in line with the missing drag and
    // drop flags.
    QVERIFY(model.mimeType().isEmpty());
    const Qt::ItemFlags flags = model.flags(offer);
    QVERIFY(flags & Qt::ItemIsEnabled);
    QVERIFY(!(flags & (Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled | Qt::ItemIsEditable)));
    // An invalid index has no row behind it; flags and id must come back empty instead of being
    // looked up.
    QCOMPARE(model.flags(QModelIndex()), Qt::ItemFlags());
    QCOMPARE(model.rowId(QModelIndex()), QByteArray());
}

void tst_DocumentListRecentModel::consistentUnderTheModelTester()
{
    DOCUMENTLIST_RECENT_model model;
    // Attached while the model is still empty, so that it sees the first reload, the inserts under
    // two parents and the change to another contact. What it finds is reported as a test failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.reload("pa");
    model.fetchMore(top(model, "pa"));
    model.fetchMore(model.index(0, 0));
    QCOMPARE(ids(model, model.index(0, 0)), (QStringList { "e1", "m1", "m2", "n1", "n3", "x1" }));
    model.reload("cb");
    QCOMPARE(model.rowCount(), 2);
    QVERIFY(!model.isBusy());
}

QTEST_MAIN(tst_DocumentListRecentModel)
#include "tst_documentlist_recent_model.moc"
