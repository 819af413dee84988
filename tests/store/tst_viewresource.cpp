/*
 * Installs the program's views in a server database, fills it with a small sample and checks what
 * the views return. initTestCase does this once; the tests only read, so they share m_db and
 * depend on the exact ids, fields and links written there. Two tests look at the view texts
 * instead of the database, one at the headers in the resource and one at the syntax of the
 * functions. The others query views and compare keys, values and order, so a change to the sample
 * can upset several of them at once.
 */
#include "database/json.h"
#include "database/request.h"
#include "database/textfunctions.h"
#include "dbcreatefixture.h"
#include "store/db_create.h"
#include "store/db_views.h"
#include "testsupport.h"

#include <QDate>
#include <QFile>
#include <QScriptEngine>
#include <QScriptSyntaxCheckResult>
#include <QTest>

// The design document is the program's whole query interface: every view of
// the resource must load on the server and answer what its readers expect.
class tst_ViewResource : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { delete m_db; }

    void resourceHoldsEveryViewInOrder();
    void everyFunctionCompiles();
    void everyViewAnswers();
    void rowsHaveTheShapesReadersExpect_data();
    void rowsHaveTheShapesReadersExpect();
    void parentCountsAreNumbersOfParentLinks();
    void projectParentsTellTopLevelProjects();
    void exportOrderGroupsByDoctype();
    void projectHashIsTheTextHash();
    void birthdaysAreKeyedInTheCurrentYear();

private:
    void doc(const QString &id, const QString &doctype, QVariantMap fields = QVariantMap());
    void link(const QString &id, const QString &id1, const QString &doctype1, const QString &id2,
        const QString &doctype2);
    QVariantList rows(const QByteArray &view, const QueryItems &query = QueryItems());

    ServerDb *m_db = nullptr;
};

static QVariantMap fields(std::initializer_list<std::pair<QString, QVariant>> list)
{
    QVariantMap map;
    for (const auto &item : list)
        map.insert(item.first, item.second);
    return map;
}

static QueryItems items(std::initializer_list<std::pair<QString, QString>> list)
{
    QueryItems query;
    for (const auto &item : list)
        query.append(qMakePair(item.first, item.second));
    return query;
}

// The map is a copy, so the caller's stays as it was, and _id and doctype replace members of the
// same name. A failed QVERIFY returns from this helper only: initTestCase goes on, but it counts
// as failed and QtTest then runs none of the tests.
void tst_ViewResource::doc(const QString &id, const QString &doctype, QVariantMap map)
{
    map.insert(QStringLiteral("_id"), id);
    map.insert(QStringLiteral("doctype"), doctype);
    QVERIFY(m_db->put(map).value(QStringLiteral("ok")).toBool());
}

// id1 is the parent end and id2 the child end; the expected parent counts rely on this direction.
// A link is an ordinary document of doctype link, so it also turns up in views over all documents,
// such as the export.
void tst_ViewResource::link(const QString &id, const QString &id1, const QString &doctype1,
    const QString &id2, const QString &doctype2)
{
    doc(id, QStringLiteral("link"),
        fields({ { QStringLiteral("id1"), id1 }, { QStringLiteral("doctype1"), doctype1 },
            { QStringLiteral("id2"), id2 }, { QStringLiteral("doctype2"), doctype2 } }));
}

// An answer without rows, such as an error, comes back as an empty list, so callers have to check
// the size or look for a certain row.
QVariantList tst_ViewResource::rows(const QByteArray &view, const QueryItems &query)
{
    return m_db->query(view, query).value(QStringLiteral("rows")).toList();
}

void tst_ViewResource::initTestCase()
{
    TestSupport::initTestCase();
    m_db = new ServerDb(QStringLiteral("views"));
    m_db->createEmpty();
    DB_CREATE creator;
    m_db->recreate(creator);
    // Counts the views that reached the database. The tests of the resource, of the syntax and of
    // the answers expect the same 97, so a new view means raising the number there too.
    QCOMPARE(m_db->design().value(QStringLiteral("views")).toMap().size(), 97);

    const QVariantList zone { QStringLiteral("z1") };
    doc(QStringLiteral("root"), QStringLiteral("project"),
        fields({ { QStringLiteral("name"), QStringLiteral("Root") } }));
    // everyViewAnswers wants rows from every view but conflicts, so the sample must offer each of
    // them something to emit. Dropping a member such as custom or color can leave a view empty.
    doc(QStringLiteral("p1"), QStringLiteral("project"),
        fields({ { QStringLiteral("name"), QStringLiteral("Alpha") },
            { QStringLiteral("enddate"), QStringLiteral("2014-05-29") },
            { QStringLiteral("color"), QStringLiteral("#ff0000") }, { QStringLiteral("zone"), zone },
            { QStringLiteral("custom"),
                QVariantList { fields({ { QStringLiteral("global"), true }, { QStringLiteral("type"), 1 },
                    { QStringLiteral("description"), QStringLiteral("Budget") } }) } } }));
    doc(QStringLiteral("p2"), QStringLiteral("project"),
        fields({ { QStringLiteral("name"), QStringLiteral("Beta") } }));
    // The capitals in the mail address and the plus and blanks in the phone number are input for
    // the mail-contacts and phone-id rows, whose keys must come out without them.
    doc(QStringLiteral("q1"), QStringLiteral("person"),
        fields({ { QStringLiteral("firstname"), QStringLiteral("Anna") },
            { QStringLiteral("surname"), QStringLiteral("Smith") },
            { QStringLiteral("birthday"), QStringLiteral("1980-05-29") },
            { QStringLiteral("email"),
                QVariantList {
                    fields({ { QStringLiteral("email"), QStringLiteral("Anna@Example.org") } }) } },
            { QStringLiteral("phone"),
                QVariantList { fields({ { QStringLiteral("phone"), QStringLiteral("+420 123 456") } }) } },
            { QStringLiteral("latitude"), 50.1 }, { QStringLiteral("longitude"), 14.4 } }));
    doc(QStringLiteral("q2"), QStringLiteral("person"),
        fields({ { QStringLiteral("surname"), QStringLiteral("Jones") } }));
    doc(QStringLiteral("c1"), QStringLiteral("company"),
        fields({ { QStringLiteral("name"), QStringLiteral("Acme") } }));
    // t1 has an end date and is looked up under it in task-by-enddate; t2 has none and is looked
    // up under null in task-by-nulldate.
    doc(QStringLiteral("t1"), QStringLiteral("task"),
        fields({ { QStringLiteral("name"), QStringLiteral("Write") },
            { QStringLiteral("enddate"), QStringLiteral("2014-05-29T12:00:00") },
            { QStringLiteral("status"), QStringLiteral("started") } }));
    doc(QStringLiteral("t2"), QStringLiteral("task"),
        fields({ { QStringLiteral("name"), QStringLiteral("Later") } }));
    // The repeating map of e1 is empty, yet its alarm must bring it into events-by-repeating under
    // true. e2 has no datetime and belongs under null in events-by-nulldate.
    doc(QStringLiteral("e1"), QStringLiteral("event"),
        fields({ { QStringLiteral("name"), QStringLiteral("Meet") },
            { QStringLiteral("datetime"), QStringLiteral("2014-05-29T10:00:00") },
            { QStringLiteral("alarm"), true }, { QStringLiteral("repeating"), QVariantMap() } }));
    doc(QStringLiteral("e2"), QStringLiteral("event"),
        fields({ { QStringLiteral("name"), QStringLiteral("Someday") } }));
    // The note has no date member: the notes view has to return its datetime as date.
    doc(QStringLiteral("n1"), QStringLiteral("note"),
        fields({ { QStringLiteral("name"), QStringLiteral("Memo") },
            { QStringLiteral("datetime"), QStringLiteral("2014-05-29T09:00:00") },
            { QStringLiteral("dashboard"), true }, { QStringLiteral("icon"), QStringLiteral("phone") } }));
    doc(QStringLiteral("f1"), QStringLiteral("file"),
        fields({ { QStringLiteral("name"), QStringLiteral("Plan") } }));
    doc(QStringLiteral("r1"), QStringLiteral("report"),
        fields({ { QStringLiteral("name"), QStringLiteral("Sums") } }));
    doc(QStringLiteral("s1"), QStringLiteral("timesheet"),
        fields(
            { { QStringLiteral("name"), QStringLiteral("Hours") }, { QStringLiteral("trackable"), true } }));
    doc(QStringLiteral("z1"), QStringLiteral("zone"),
        fields({ { QStringLiteral("name"), QStringLiteral("Sales") },
            { QStringLiteral("color"), QStringLiteral("#00ff00") } }));
    doc(QStringLiteral("u1"), QStringLiteral("user"),
        fields({ { QStringLiteral("login"), QStringLiteral("anna") },
            { QStringLiteral("person"), QStringLiteral("q1") }, { QStringLiteral("zone"), zone } }));
    // The columns view must return the scripts as booleans: true for projecttree, which has a
    // text, and false for documentlist, which has none.
    doc(QStringLiteral("col1"), QStringLiteral("column"),
        fields({ { QStringLiteral("name"), QStringLiteral("Extra") },
            { QStringLiteral("projecttree"), QStringLiteral("value = 1;") },
            { QStringLiteral("documentlist"), QString() }, { QStringLiteral("active"), true } }));
    doc(QStringLiteral("ps1"), QStringLiteral("project-status"),
        fields({ { QStringLiteral("order"), QStringLiteral("1") },
            { QStringLiteral("description"), QStringLiteral("Open") } }));
    // Written with put because doc would add a doctype. As the one sample document without a
    // doctype, it must appear in no-doctype and stay out of the export.
    QVariantMap version = fields({ { QStringLiteral("_id"), QStringLiteral("dbversion") } });
    QVERIFY(m_db->put(version).value(QStringLiteral("ok")).toBool());

    // These six links fix the parent counts: p1 has root, p2 has root and p1, q1 has p1 and c1.
    // The expected rows of person-company and communication come from l3 and l4.
    link(QStringLiteral("l1"), QStringLiteral("root"), QStringLiteral("project"), QStringLiteral("p1"),
        QStringLiteral("project"));
    link(QStringLiteral("l2"), QStringLiteral("p1"), QStringLiteral("project"), QStringLiteral("q1"),
        QStringLiteral("person"));
    link(QStringLiteral("l3"), QStringLiteral("c1"), QStringLiteral("company"), QStringLiteral("q1"),
        QStringLiteral("person"));
    link(QStringLiteral("l4"), QStringLiteral("q1"), QStringLiteral("person"), QStringLiteral("e1"),
        QStringLiteral("event"));
    link(QStringLiteral("l5"), QStringLiteral("p1"), QStringLiteral("project"), QStringLiteral("p2"),
        QStringLiteral("project"));
    link(QStringLiteral("l6"), QStringLiteral("root"), QStringLiteral("project"), QStringLiteral("p2"),
        QStringLiteral("project"));
    // One link for each pair of doctypes that a relation view covers.
    const QList<QStringList> pairs { { "c1", "company", "e1", "event" }, { "c1", "company", "n1", "note" },
        { "p1", "project", "c1", "company" }, { "p1", "project", "e1", "event" },
        { "p1", "project", "f1", "file" }, { "p1", "project", "n1", "note" },
        { "p1", "project", "r1", "report" }, { "p1", "project", "t2", "task" },
        { "p1", "project", "s1", "timesheet" }, { "n1", "note", "q2", "person" },
        { "n1", "note", "r1", "report" }, { "t1", "task", "q2", "person" },
        { "s1", "timesheet", "q2", "person" }, { "t1", "task", "e1", "event" },
        { "t1", "task", "s1", "timesheet" } };
    // The ids run from k00 to k14 and sort before l1, which leaves l6 the last link. No pair ends
    // in root, p1, p2, q1 or t1, so the parent counts tested below stay as the links above made
    // them.
    for (int i = 0; i < pairs.size(); ++i) {
        const QStringList &p = pairs.at(i);
        link(QStringLiteral("k%1").arg(i, 2, 10, QLatin1Char('0')), p.at(0), p.at(1), p.at(2), p.at(3));
    }
}

// Reads only the header lines, each made of the word lists, a view name and the kind of function.
// Of the order, the first and the last view are pinned; those between are counted.
void tst_ViewResource::resourceHoldsEveryViewInOrder()
{
    QFile file(DB_VIEWS::resourcePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList maps;
    int reduces = 0;
    bool first = true;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        // readLine keeps the line end, so the newline belongs to the expected text.
        if (first)
            QCOMPARE(line, QByteArray("// lists persons-only map\n"));
        first = false;
        // Any line beginning with two slashes is taken for a header, so a comment at the very
        // start of a line inside a function would be held to the three words below. An indented
        // one is passed over.
        if (!line.startsWith("//"))
            continue;
        const QStringList words = QString::fromLatin1(line.mid(2)).simplified().split(QLatin1Char(' '));
        QCOMPARE(words.size(), 3);
        QCOMPARE(words.at(0), QStringLiteral("lists"));
        if (words.at(2) == QLatin1String("map"))
            maps.append(words.at(1));
        else
            ++reduces;
    }
    QCOMPARE(maps.size(), 97);
    // The set drops repeated names, so the same count here means that no view is listed twice.
    QCOMPARE(QSet<QString>(maps.begin(), maps.end()).size(), 97);
    QCOMPARE(reduces, 11);
    QCOMPARE(maps.last(), QStringLiteral("hash-project"));
}

// The test server skips a function that does not compile and answers its
// view with no rows, so the texts are checked here as the server's ES5
// engine would read them.
void tst_ViewResource::everyFunctionCompiles()
{
    const QVariantMap views = DB_VIEWS::views();
    QCOMPARE(views.size(), 97);
    for (auto it = views.constBegin(); it != views.constEnd(); ++it) {
        const QVariantMap functions = it.value().toMap();
        for (auto f = functions.constBegin(); f != functions.constEnd(); ++f) {
            const QString text = f.value().toString();
            // A reduce that begins with an underscore names a function built into the server and
            // is not JavaScript.
            if (f.key() == QLatin1String("reduce") && text.trimmed().startsWith(QLatin1Char('_')))
                continue;
            // The parentheses make the text an expression, since a function without a name is a
            // syntax error as a statement. checkSyntax only parses; errors that show when a
            // function runs are left to everyViewAnswers.
            const QScriptSyntaxCheckResult check
                = QScriptEngine::checkSyntax(QLatin1Char('(') + text + QLatin1Char(')'));
            QVERIFY2(check.state() == QScriptSyntaxCheckResult::Valid,
                qPrintable(
                    it.key() + QLatin1Char(' ') + f.key() + QStringLiteral(": ") + check.errorMessage()));
        }
    }
}

// Every view answers, and every view but "conflicts" (no document of the
// sample is in conflict) finds rows in the sample: a function that throws
// for every document would give none.
void tst_ViewResource::everyViewAnswers()
{
    QStringList empty;
    const QVariantMap views = m_db->design().value(QStringLiteral("views")).toMap();
    QCOMPARE(views.size(), 97);
    for (auto it = views.constBegin(); it != views.constEnd(); ++it) {
        const QByteArray name = it.key().toUtf8();
        const bool reduces = it.value().toMap().contains(QStringLiteral("reduce"));
        // With reduce=false a view returns the rows of its map function, which is what the check
        // for empty views needs; otherwise they would come back reduced.
        const QVariantMap plain = m_db->query(
            name, reduces ? items({ { QStringLiteral("reduce"), QStringLiteral("false") } }) : QueryItems());
        QVERIFY2(plain.contains(QStringLiteral("rows")) && !plain.contains(QStringLiteral("error")),
            name.constData());
        if (plain.value(QStringLiteral("rows")).toList().isEmpty())
            empty.append(it.key());
        // group=true makes the server reduce the rows of each key, so an error in the reduce
        // function shows here. The number of grouped rows is not checked.
        if (reduces) {
            const QVariantMap grouped
                = m_db->query(name, items({ { QStringLiteral("group"), QStringLiteral("true") } }));
            QVERIFY2(grouped.contains(QStringLiteral("rows")) && !grouped.contains(QStringLiteral("error")),
                name.constData());
        }
    }
    // Empty views are gathered over the whole loop, so this one comparison fails both when another
    // view is empty and when conflicts has rows.
    QCOMPARE(empty, QStringList { QStringLiteral("conflicts") });
}

void tst_ViewResource::rowsHaveTheShapesReadersExpect_data()
{
    // key is JSON text sent as the key parameter, so a string keeps its quotes: "q1" for a plain
    // id, ["q1",0] for a compound key. json is the value expected in the one row found.
    QTest::addColumn<QByteArray>("view");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("json");

    // In these compound keys 0 selects the row of the document itself and the other numbers rows
    // of linked documents: for q1, 3 gives the project p1 from l2 and 1 the event e1 from l4.
    QTest::newRow("persons main row") << QByteArray("persons") << QStringLiteral(R"(["q1",0])")
                                      << QStringLiteral(R"({"firstname":"Anna","surname":"Smith"})");
    QTest::newRow("persons project row")
        << QByteArray("persons") << QStringLiteral(R"(["q1",3])") << QStringLiteral(R"({"id":"p1"})");
    QTest::newRow("persons event row")
        << QByteArray("persons") << QStringLiteral(R"(["q1",1])") << QStringLiteral(R"({"id":"e1"})");
    // p1 is also linked to its parent root by l1, but this key must give the child p2 alone, as
    // exactly one row is accepted.
    QTest::newRow("projects child row")
        << QByteArray("projects") << QStringLiteral(R"(["p1",3])") << QStringLiteral(R"({"id":"p2"})");
    QTest::newRow("users-by-person") << QByteArray("users-by-person") << QStringLiteral(R"("q1")")
                                     << QStringLiteral(
                                            R"({"id":"u1","login":"anna","person":"q1","zone":["z1"]})");
    QTest::newRow("zones-only") << QByteArray("zones-only") << QStringLiteral(R"("z1")")
                                << QStringLiteral(R"({"_id":"z1","name":"Sales","color":"#00ff00"})");
    QTest::newRow("columns booleans")
        << QByteArray("columns") << QStringLiteral(R"(["col1",0])")
        << QStringLiteral(R"({"projecttree":true,"documentlist":false,"active":true})");
    QTest::newRow("notes date from datetime")
        << QByteArray("notes") << QStringLiteral(R"(["n1",0])")
        << QStringLiteral(R"({"date":"2014-05-29T09:00:00","icon":"phone"})");
    // Only the key is in lower case; the value keeps the address as the document has it.
    QTest::newRow("mail-contacts lower case")
        << QByteArray("mail-contacts") << QStringLiteral(R"("anna@example.org")")
        << QStringLiteral(R"({"mail":"Anna@Example.org","name":"Anna Smith","id":"q1","doctype":"person"})");
    QTest::newRow("phone-id without blanks and plus")
        << QByteArray("phone-id") << QStringLiteral(R"("420123456")") << QStringLiteral(R"("q1")");
    QTest::newRow("communication") << QByteArray("communication") << QStringLiteral(R"("q1")")
                                   << QStringLiteral(R"("e1")");
    QTest::newRow("person-company") << QByteArray("person-company") << QStringLiteral(R"("q1")")
                                    << QStringLiteral(R"("c1")");
    QTest::newRow("projecttree person name") << QByteArray("projecttree") << QStringLiteral(R"("q1")")
                                             << QStringLiteral(R"({"name":"Anna Smith","doctype":"person"})");
    QTest::newRow("events-by-alarm") << QByteArray("events-by-alarm")
                                     << QStringLiteral(R"("2014-05-29T10:00:00")")
                                     << QStringLiteral(R"({"_id":"e1"})");
    QTest::newRow("events-by-repeating by alarm")
        << QByteArray("events-by-repeating") << QStringLiteral("true") << QStringLiteral(R"({"_id":"e1"})");
    // null is a key like any other here: it selects the rows whose key is null and does not mean
    // that the key is left out.
    QTest::newRow("events-by-nulldate")
        << QByteArray("events-by-nulldate") << QStringLiteral("null") << QStringLiteral(R"({"_id":"e2"})");
    QTest::newRow("task-by-enddate") << QByteArray("task-by-enddate")
                                     << QStringLiteral(R"("2014-05-29T12:00:00")")
                                     << QStringLiteral(R"({"_id":"t1"})");
    QTest::newRow("task-by-nulldate")
        << QByteArray("task-by-nulldate") << QStringLiteral("null") << QStringLiteral(R"({"_id":"t2"})");
    QTest::newRow("notes-dashboard") << QByteArray("notes-dashboard") << QStringLiteral(R"(["n1",0])")
                                     << QStringLiteral(R"({"_id":"n1"})");
    QTest::newRow("all-documents") << QByteArray("all-documents") << QStringLiteral(R"("r1")")
                                   << QStringLiteral(R"({"doctype":"report"})");
    QTest::newRow("all-links") << QByteArray("all-links") << QStringLiteral(R"("l2")")
                               << QStringLiteral(R"({"id1":"p1","id2":"q1"})");
    QTest::newRow("all-positions") << QByteArray("all-positions") << QStringLiteral(R"("q1")")
                                   << QStringLiteral(R"({"latitude":50.1,"longitude":14.4})");
    QTest::newRow("no-doctype") << QByteArray("no-doctype") << QStringLiteral(R"("dbversion")")
                                << QStringLiteral("null");
    QTest::newRow("timesheets-trackable")
        << QByteArray("timesheets-trackable") << QStringLiteral(R"(["s1",0])")
        << QStringLiteral(R"({"name":"Hours","trackable":true})");
    QTest::newRow("project-status") << QByteArray("project-status") << QStringLiteral(R"("1")")
                                    << QStringLiteral(R"({"description":"Open"})");
}

// The row of key must hold every member of the expected value (a map) or be
// equal to it (anything else).
void tst_ViewResource::rowsHaveTheShapesReadersExpect()
{
    QFETCH(QByteArray, view);
    QFETCH(QString, key);
    QFETCH(QString, json);
    const QVariantList found = rows(view, items({ { QStringLiteral("key"), key } }));
    // A key emitted twice fails here just as a missing one does.
    QCOMPARE(found.size(), 1);
    const QVariant value = found.at(0).toMap().value(QStringLiteral("value"));
    const QVariant expected = Json::parse(json.toUtf8());
    // Members of the row beyond the expected ones go unchecked, so a view may return more: the
    // first persons row is compared by firstname and surname only.
    if (expected.type() == QVariant::Map) {
        const QVariantMap wanted = expected.toMap();
        for (auto it = wanted.constBegin(); it != wanted.constEnd(); ++it)
            QCOMPARE(value.toMap().value(it.key()), it.value());
    } else {
        QCOMPARE(value, expected);
    }
}

void tst_ViewResource::parentCountsAreNumbersOfParentLinks()
{
    // The keys are plain strings, so group_level=1 gives one row for each document, with the
    // reduced count as its value.
    const QVariantList grouped = rows("projecttree-parents",
        items({ { QStringLiteral("reduce"), QStringLiteral("true") },
            { QStringLiteral("group_level"), QStringLiteral("1") } }));
    QHash<QString, int> parents;
    for (const QVariant &row : grouped)
        parents.insert(row.toMap().value(QStringLiteral("key")).toString(),
            row.toMap().value(QStringLiteral("value")).toInt());
    // The default of -1 tells a missing row from a count of 0: root and t1 must have a row
    // although no link leads to them. p2 gets its 2 from l5 and l6.
    QCOMPARE(parents.value(QStringLiteral("root"), -1), 0);
    QCOMPARE(parents.value(QStringLiteral("p1"), -1), 1);
    QCOMPARE(parents.value(QStringLiteral("p2"), -1), 2);
    QCOMPARE(parents.value(QStringLiteral("q1"), -1), 2);
    QCOMPARE(parents.value(QStringLiteral("t1"), -1), 0);
    // u1 has no parent either, but unlike t1 it must have no row at all.
    QVERIFY(!parents.contains(QStringLiteral("u1")));
}

void tst_ViewResource::projectParentsTellTopLevelProjects()
{
    // The key is a list that starts with the project's id, and group_level=1 joins its rows into
    // one. A value of 0 or false means no parent project; p1 has one by l1 and p2 by l5 and l6,
    // which leaves root.
    const QVariantList grouped = rows("projecttree-project-parents",
        items({ { QStringLiteral("group_level"), QStringLiteral("1") },
            { QStringLiteral("reduce"), QStringLiteral("true") } }));
    QStringList topLevel;
    for (const QVariant &row : grouped) {
        if (!row.toMap().value(QStringLiteral("value")).toBool())
            topLevel.append(row.toMap().value(QStringLiteral("key")).toList().value(0).toString());
    }
    QCOMPARE(topLevel, QStringList { QStringLiteral("root") });
}

void tst_ViewResource::exportOrderGroupsByDoctype()
{
    QStringList order;
    // A key holds a group number, the id and a text that must not be empty. The first two become
    // entries such as 1:p1, kept in the order of the answer; within group 1 p1 comes before p2 and
    // root.
    for (const QVariant &row : rows("all-documents-export")) {
        const QVariantList key = row.toMap().value(QStringLiteral("key")).toList();
        QCOMPARE(key.size(), 3);
        QVERIFY(!key.at(2).toString().isEmpty());
        order.append(QString::number(key.at(0).toInt()) + QLatin1Char(':') + key.at(1).toString());
    }
    QCOMPARE(order.first(), QStringLiteral("1:p1"));
    // indexOf gives -1 for a missing entry, which is never greater than another index, so the
    // entry on the left of each comparison has to exist as well as come later.
    QVERIFY(order.indexOf(QStringLiteral("2:c1")) > order.indexOf(QStringLiteral("1:root")));
    QVERIFY(order.indexOf(QStringLiteral("3:q1")) > order.indexOf(QStringLiteral("2:c1")));
    QVERIFY(order.indexOf(QStringLiteral("4:u1")) > order.indexOf(QStringLiteral("3:q1")));
    // Links carry the number 99 and close the export; l6 has the highest id among them, after k14
    // and l5.
    QCOMPARE(order.last(), QStringLiteral("99:l6"));
    QVERIFY(!order.join(QLatin1Char(' ')).contains(QLatin1String("dbversion")));
}

void tst_ViewResource::projectHashIsTheTextHash()
{
    const QVariantList found = rows("hash-project");
    QCOMPARE(found.size(), 3);
    for (const QVariant &row : found) {
        const QString id = row.toMap().value(QStringLiteral("value")).toString();
        // The view works out its key on the server and textHash does so in C++. Both must give the
        // same text for an id, so a change to one has to be made in the other.
        QCOMPARE(row.toMap().value(QStringLiteral("key")).toString(), textHash(id));
    }
}

void tst_ViewResource::birthdaysAreKeyedInTheCurrentYear()
{
    // In 2024, for example, the birthday 1980-05-29 of q1 must be found between 2024-05-29 and
    // 2024-05-30. A key with the year of birth would fall outside that range.
    const QString day = QString::number(QDate::currentDate().year()) + QStringLiteral("-05-29");
    const QVariantList found = rows("person-by-birthday",
        items({ { QStringLiteral("startkey"), REQUEST::json(QDate::fromString(day, Qt::ISODate)) },
            { QStringLiteral("endkey"), REQUEST::json(QDate::fromString(day, Qt::ISODate).addDays(1)) } }));
    QCOMPARE(found.size(), 1);
    QCOMPARE(
        found.at(0).toMap().value(QStringLiteral("value")).toMap().value(QStringLiteral("_id")).toString(),
        QStringLiteral("q1"));
}

QTEST_GUILESS_MAIN(tst_ViewResource)
#include "tst_viewresource.moc"
