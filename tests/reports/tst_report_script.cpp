/*
 * Tests REPORT_SCRIPT, the object that report scripts know as orvi: what it reads from the
 * database, which documents and paths it refuses, and how a script engine sees it. Tests that need
 * data store it through m_db, mixing documents without a zone, in the user's zone zA and in the
 * foreign zone zB, and then call the object directly. Where the number or form of requests
 * matters, routeThrough() puts a StandIn in between, whose log is compared afterwards. The last
 * test calls the same object from JavaScript.
 */
#include "database/globals.h"
#include "database/usercache.h"
#include "reportfixture.h"
#include "standin.h"
#include "store/report_script.h"
#include "testsupport.h"

#include <QScriptEngine>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

class tst_ReportScript : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init();
    void cleanup();

    void hashGivesTheShortCode_data();
    void hashGivesTheShortCode();
    void timesheetsPageByKeyAndKeepGrantedOnes_data();
    void timesheetsPageByKeyAndKeepGrantedOnes();
    void timesheetsWithAFailedPageGiveNull();
    void getRefusesPathsOutsideTheDocuments_data();
    void getRefusesPathsOutsideTheDocuments();
    void getAndDocumentDeliverOnlyGrantedDocuments();
    void viewAnswersLoseRefusedRows();
    void linksNameTheOtherSide();
    void idsUserAndJobSignalsReachScripts();

private:
    ReportDb m_db;
};

void tst_ReportScript::init()
{
    TestSupport::resetState();
    m_db.create(QStringLiteral("rscript"));
}

void tst_ReportScript::cleanup()
{
    m_db.drop();
}

void tst_ReportScript::hashGivesTheShortCode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("code");
    // A null string is hashed like any other text and has a code of its own.
    QTest::newRow("empty") << QString() << QStringLiteral("1Z141Z4");
    QTest::newRow("abc") << QStringLiteral("abc") << QStringLiteral("2CE1WF6");
}

void tst_ReportScript::hashGivesTheShortCode()
{
    QFETCH(QString, text);
    QFETCH(QString, code);
    REPORT_SCRIPT script;
    QCOMPARE(script.hash(text), code);
}

void tst_ReportScript::timesheetsPageByKeyAndKeepGrantedOnes_data()
{
    QTest::addColumn<int>("granted");
    QTest::addColumn<int>("refused");
    QTest::addColumn<int>("gets");

    // Pages hold 100 rows, and one that is not full ends the reading. 253 timesheets come as 100,
    // 100 and 53, three requests. Exactly 100 fill the first page, so a second request is needed
    // to learn that nothing follows. With none, the first empty page is enough.
    QTest::newRow("250 granted, 3 refused") << 250 << 3 << 3;
    QTest::newRow("exactly one page") << 100 << 0 << 2;
    QTest::newRow("none") << 0 << 0 << 1;
}

void tst_ReportScript::timesheetsPageByKeyAndKeepGrantedOnes()
{
    QFETCH(int, granted);
    QFETCH(int, refused);
    QFETCH(int, gets);

    // Half the granted ones unzoned, half in the user's zone.
    QVERIFY(m_db.timesheets(granted / 2, QString()));
    // Taking the rest instead of a second half keeps the sum equal to granted for odd numbers too.
    QVERIFY(m_db.timesheets(granted - granted / 2, QStringLiteral("zA")));
    QVERIFY(m_db.timesheets(refused, QStringLiteral("zB")));

    StandIn standIn;
    m_db.routeThrough(standIn);
    REPORT_SCRIPT script;
    const QVariant result = script.timesheets();
    QVERIFY(result.isValid());
    const QStringList ids = result.toStringList();
    QCOMPARE(ids.size(), granted);
    // The set has to be as large as the list: a row delivered both at the end of one page and at
    // the start of the next would make it smaller.
    QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), granted);
    // The ids carry the zone, as in ts-zA-00000, so the prefix gives away a refused timesheet.
    for (const QString &id : ids)
        QVERIFY2(!id.startsWith(QLatin1String("ts-zB")), qPrintable(id));

    QCOMPARE(standIn.count(), gets);
    for (const StandIn::Logged &logged : standIn.log()) {
        QVERIFY(logged.path.endsWith("/_design/lists/_view/timesheets-only"));
        const QUrlQuery query(QString::fromLatin1(logged.rawQuery));
        QCOMPARE(query.queryItemValue(QStringLiteral("limit")), QStringLiteral("100"));
        // Paging goes on from a key, with at most one row skipped. Paging by offset would ask for
        // skip=100 on the second page and fail here. A request without skip counts as 0.
        QVERIFY2(query.queryItemValue(QStringLiteral("skip")).toInt() <= 1, logged.rawQuery.constData());
    }
}

void tst_ReportScript::timesheetsWithAFailedPageGiveNull()
{
    // 150 timesheets need a second page, the one that is made to fail.
    QVERIFY(m_db.timesheets(150, QString()));
    StandIn standIn;
    m_db.routeThrough(standIn);
    int views = 0;
    standIn.setResponder([&views](const StandIn::Logged &request, StandIn::Answer *answer) {
        // views grows only for requests to the view, because the path is tested first. Returning
        // false leaves the request to its normal route; only the second view request gets the 500.
        if (!request.path.contains("timesheets-only") || ++views != 2)
            return false;
        *answer = StandIn::json(500, "{\"error\":\"unknown_error\",\"reason\":\"down\"}");
        return true;
    });
    TestSupport::MessageLog messages;
    REPORT_SCRIPT script;
    // The 100 rows of the good first page must not come back as if they were the whole list.
    QVERIFY(script.timesheets().isNull());
    // Two requests exactly: the failed page is neither asked for again nor passed over for a
    // third.
    QCOMPARE(views, 2);
    QCOMPARE(messages.count(), 0);
}

void tst_ReportScript::getRefusesPathsOutsideTheDocuments_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("security") << QStringLiteral("_security");
    QTest::newRow("all docs") << QStringLiteral("_all_docs");
    QTest::newRow("out of the views") << QStringLiteral("_design/lists/../../_users");
    QTest::newRow("view name steps up") << QStringLiteral("_design/lists/_view/../../../_users");
    // The design document itself is refused, although a view below it can be read, as
    // viewAnswersLoseRefusedRows() does.
    QTest::newRow("design document") << QStringLiteral("_design/lists");
    QTest::newRow("dot dot") << QStringLiteral("..");
    QTest::newRow("attachment steps up") << QStringLiteral("me/../../_users");
    // The document "me" can be read by scripts; it is the empty name after the slash that gets
    // this path refused.
    QTest::newRow("empty attachment") << QStringLiteral("me/");
    QTest::newRow("changes") << QStringLiteral("_changes");
}

void tst_ReportScript::getRefusesPathsOutsideTheDocuments()
{
    QFETCH(QString, path);
    StandIn standIn;
    m_db.routeThrough(standIn);
    REPORT_SCRIPT script;
    QCOMPARE(script.get(path).toMap(), REPORT_SCRIPT::forbidden());
    QCOMPARE(script.document(path).toMap(), REPORT_SCRIPT::forbidden());
    // Both calls must refuse by the path alone, before any request goes out.
    QCOMPARE(standIn.count(), 0);
}

void tst_ReportScript::getAndDocumentDeliverOnlyGrantedDocuments()
{
    // A document without a zone is open to the user, one in zA is granted and one in zB refused.
    m_db.put("open", "project", { { QStringLiteral("name"), QStringLiteral("Open") } });
    m_db.put("mine", "project",
        { { QStringLiteral("name"), QStringLiteral("Mine") },
            { QStringLiteral("zone"), QVariantList { QStringLiteral("zA") } } });
    m_db.put("theirs", "project",
        { { QStringLiteral("name"), QStringLiteral("Theirs") },
            { QStringLiteral("zone"), QVariantList { QStringLiteral("zB") } } });
    REPORT_SCRIPT script;
    for (const char *id : { "open", "mine" }) {
        QCOMPARE(script.get(QString::fromLatin1(id)).toMap().value(QStringLiteral("_id")).toString(),
            QString::fromLatin1(id));
        QCOMPARE(script.document(QString::fromLatin1(id)).toMap().value(QStringLiteral("_id")).toString(),
            QString::fromLatin1(id));
    }
    QCOMPARE(script.get(QStringLiteral("theirs")).toMap(), REPORT_SCRIPT::forbidden());
    QCOMPARE(script.document(QStringLiteral("theirs")).toMap(), REPORT_SCRIPT::forbidden());

    // The database itself, and a missing document as the server answers it.
    QCOMPARE(script.get(QString()).toMap().value(QStringLiteral("db_name")).toString(), m_db.name);
    TestSupport::MessageLog messages;
    // A missing document keeps the server's not_found answer, so a script can tell it from a
    // refusal.
    QCOMPARE(script.get(QStringLiteral("nothing")).toMap().value(QStringLiteral("error")).toString(),
        QStringLiteral("not_found"));
}

void tst_ReportScript::viewAnswersLoseRefusedRows()
{
    // Six rows are stored and three must remain: two from zA and the one without a zone.
    QVERIFY(m_db.timesheets(2, QStringLiteral("zA")));
    QVERIFY(m_db.timesheets(3, QStringLiteral("zB")));
    QVERIFY(m_db.timesheets(1, QString()));
    REPORT_SCRIPT script;
    const QVariantList rows = script.get(QStringLiteral("_design/lists/_view/timesheets-only"))
                                  .toMap()
                                  .value(QStringLiteral("rows"))
                                  .toList();
    QStringList ids;
    for (const QVariant &row : rows)
        ids << row.toMap().value(QStringLiteral("id")).toString();
    // Sorted because the order of the view's rows is not part of this test. "ts--00000" comes
    // first, as "-" sorts before "z".
    ids.sort();
    QCOMPARE(ids,
        (QStringList {
            QStringLiteral("ts--00000"), QStringLiteral("ts-zA-00000"), QStringLiteral("ts-zA-00001") }));
}

void tst_ReportScript::linksNameTheOtherSide()
{
    m_db.put("P", "project");
    m_db.put("T", "task");
    // A single link with P on one side and T on the other: asked from T it must name P, and asked
    // from P it must name T.
    m_db.link("l1", "P", "project", "T", "task");
    REPORT_SCRIPT script;
    const QVariantList above
        = script.linksToMe(QStringLiteral("T")).toMap().value(QStringLiteral("rows")).toList();
    QCOMPARE(above.size(), 1);
    QCOMPARE(above.first()
                 .toMap()
                 .value(QStringLiteral("value"))
                 .toMap()
                 .value(QStringLiteral("docid"))
                 .toString(),
        QStringLiteral("P"));
    const QVariantList below
        = script.linksFromMe(QStringLiteral("P")).toMap().value(QStringLiteral("rows")).toList();
    QCOMPARE(below.size(), 1);
    QCOMPARE(below.first()
                 .toMap()
                 .value(QStringLiteral("value"))
                 .toMap()
                 .value(QStringLiteral("docid"))
                 .toString(),
        QStringLiteral("T"));
    // P stands only on the upper side of the link, so looking upwards from it finds nothing.
    QVERIFY(script.linksToMe(QStringLiteral("P")).toMap().value(QStringLiteral("rows")).toList().isEmpty());
}

void tst_ReportScript::idsUserAndJobSignalsReachScripts()
{
    REPORT_SCRIPT script;
    script.setId(QStringLiteral("R1"));
    script.setContactId(QStringLiteral("C1"));
    QSignalSpy begun(&script, &REPORT_SCRIPT::jobBegin);
    QSignalSpy ended(&script, &REPORT_SCRIPT::jobEnd);
    QScriptEngine engine;
    // newQObject() leaves ownership with C++ by default, so the engine does not delete the object,
    // which lives on the stack. The engine is declared later and is therefore destroyed first.
    engine.globalObject().setProperty(QStringLiteral("orvi"), engine.newQObject(&script));
    // Joining the results gives one string to compare, in the order of the calls. If one of them
    // throws, the value is the error instead, and its text shows up in the failed comparison.
    const QScriptValue value = engine.evaluate(QStringLiteral(
        "orvi.end(); orvi.begin(); [orvi.id(), orvi.contactId(), orvi.userid(), orvi.hash('abc'),"
        " orvi.document('me').surname, String(orvi.get('_security').error)].join('|')"));
    QCOMPARE(value.toString(), QStringLiteral("R1|C1|me|2CE1WF6|Me|forbidden"));
    // One call each of begin() and end() in the script must emit its signal exactly once.
    QCOMPARE(begun.count(), 1);
    QCOMPARE(ended.count(), 1);
    // Program code sets the two ids; scripts cannot.
    QVERIFY(engine.evaluate(QStringLiteral("typeof orvi.setId")).toString() == QLatin1String("undefined"));
}

QTEST_MAIN(tst_ReportScript)
#include "tst_report_script.moc"
