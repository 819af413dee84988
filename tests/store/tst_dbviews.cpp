/*
 * Checks how view definitions are parsed from text, that the store's views are defined, and what
 * some of them answer on a live server. A data table pairs block texts with the maps expected from
 * the parser. The built-in definitions are then checked by name, with names partly gathered from
 * the relation lists, and last a temporary database is filled with links and its views are
 * queried.
 */
#include "database/request.h"
#include "store/db_views.h"
#include "store/relationlists.h"
#include "storefixture.h"
#include "testsupport.h"

#include <QTest>

class tst_DbViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }

    void blocksBecomeViews_data();
    void blocksBecomeViews();
    void resourceDefinesEveryViewTheStoreQueries();
    void linkViewsAnswerOnTheServer();
};

// A null reduce leaves the key out, while an empty one that is not null would insert it. The
// comparison of maps tells the two apart, so a view with a map alone must have no "reduce" member.
static QVariantMap entry(const QString &map, const QString &reduce = QString())
{
    QVariantMap result;
    result.insert(QStringLiteral("map"), map);
    if (!reduce.isNull())
        result.insert(QStringLiteral("reduce"), reduce);
    return result;
}

void tst_DbViews::blocksBecomeViews_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QVariantMap>("views");

    QVariantMap both;
    both.insert(QStringLiteral("a"), entry(QStringLiteral("M\n"), QStringLiteral("R\n")));
    // The reduce block stands first here, so neither block may overwrite the other: both end up
    // under "a".
    QTest::newRow("map and reduce merge") << QByteArray("// lists a reduce\nR\n// lists a map\nM\n") << both;

    QVariantMap kept;
    // Blank lines before the next header belong to the block above, and a last line without a line
    // break gets none added.
    kept.insert(QStringLiteral("a"), entry(QStringLiteral("x\n\n  y\t\n\n")));
    kept.insert(QStringLiteral("b"), entry(QStringLiteral("z")));
    QTest::newRow("lines kept byte for byte")
        << QByteArray("// lists a map\nx\n\n  y\t\n\n// lists b map\nz") << kept;

    // The next four rows share this result: whatever else their text holds, just "b" with "y\n"
    // may remain.
    QVariantMap one;
    one.insert(QStringLiteral("b"), entry(QStringLiteral("y\n")));
    QTest::newRow("lines before the first header") << QByteArray("preamble\n\n// lists b map\ny\n") << one;
    QTest::newRow("another design") << QByteArray("// other a map\nx\n// lists b map\ny\n") << one;
    QTest::newRow("blanks around the words") << QByteArray("//   lists   b  map  \ny\n") << one;
    QTest::newRow("a later block replaces") << QByteArray("// lists b map\nold\n// lists b map\ny\n") << one;
    QTest::newRow("empty") << QByteArray() << QVariantMap();
}

void tst_DbViews::blocksBecomeViews()
{
    QFETCH(QByteArray, text);
    QFETCH(QVariantMap, views);
    QCOMPARE(DB_VIEWS::views(text, "lists"), views);
}

void tst_DbViews::resourceDefinesEveryViewTheStoreQueries()
{
    const QVariantMap views = DB_VIEWS::views();
    QStringList needed { "links-to-me", "links-from-me", "links-to-me-simple", "links-duplicates",
        "users-by-login", "person-company" };
    for (const char *doctype :
        { "project", "task", "company", "person", "timesheet", "file", "event", "note", "report" }) {
        // Names that several lists share are appended more than once, which just repeats the
        // check.
        for (const RELATION_LISTS::Entry &list : RELATION_LISTS::of(QString::fromLatin1(doctype)))
            needed.append(QString::fromLatin1(list.view));
    }
    for (const QString &name : qAsConst(needed)) {
        // A view that is not defined gives an empty map and so an empty string, which fails the
        // check below and prints the name.
        const QVariantMap view = views.value(name).toMap();
        QVERIFY2(view.value(QStringLiteral("map")).toString().startsWith(QLatin1String("function")),
            qPrintable(name));
    }
    QVERIFY(views.value(QStringLiteral("links-duplicates")).toMap().contains(QStringLiteral("reduce")));
}

void tst_DbViews::linkViewsAnswerOnTheServer()
{
    StoreDb db;
    db.create(QStringLiteral("views"));
    db.link("l1", "p", "project", "q", "person");
    db.link("l2", "q", "person", "p", "project");

    TestSupport::waitUntilSettled(db.name);
    QScopedPointer<REQUEST> request(TestSupport::adminRequest(db.name));
    QueryItems key;
    // The server expects the key as JSON, so the quotes are part of the value. Of the two links
    // only l1 has q as its second end, hence one row.
    key.append(qMakePair(QStringLiteral("key"), QStringLiteral("\"q\"")));
    const QVariantList toQ
        = request->get("_design/lists/_view/links-to-me", key).value(QStringLiteral("rows")).toList();
    QCOMPARE(toQ.size(), 1);
    QVariantMap value;
    value.insert(QStringLiteral("linkid"), QStringLiteral("l1"));
    value.insert(QStringLiteral("linkrev"), db.read("l1").value(QStringLiteral("_rev")));
    value.insert(QStringLiteral("docid"), QStringLiteral("p"));
    value.insert(QStringLiteral("doctype"), QStringLiteral("project"));
    QCOMPARE(toQ.first().toMap().value(QStringLiteral("value")).toMap(), value);
    QCOMPARE(toQ.first().toMap().value(QStringLiteral("id")).toString(), QStringLiteral("l1"));

    // A second link from p to q makes the pair count 2, while q to p stays at 1. Group level 2
    // merges rows by the first two key elements, and rows come sorted by key, so p, q is first.
    db.link("l3", "p", "project", "q", "person");
    TestSupport::waitUntilSettled(db.name);
    QueryItems grouped;
    grouped.append(qMakePair(QStringLiteral("reduce"), QStringLiteral("true")));
    grouped.append(qMakePair(QStringLiteral("group_level"), QStringLiteral("2")));
    const QVariantList pairs = request->get("_design/lists/_view/links-duplicates", grouped)
                                   .value(QStringLiteral("rows"))
                                   .toList();
    QCOMPARE(pairs.size(), 2);
    QCOMPARE(pairs.at(0).toMap().value(QStringLiteral("key")).toList(), (QVariantList { "p", "q" }));
    QCOMPARE(pairs.at(0).toMap().value(QStringLiteral("value")).toInt(), 2);
    QCOMPARE(pairs.at(1).toMap().value(QStringLiteral("value")).toInt(), 1);
    db.drop();
}

QTEST_GUILESS_MAIN(tst_DbViews)
#include "tst_dbviews.moc"
