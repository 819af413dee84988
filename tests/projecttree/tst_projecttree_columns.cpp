/*
 * Checks the columns that a project tree model adds after its 11 fixed ones; those are numbered 0
 * to 10, so the first added column is 11. init() links two notes, n1 and n2, under a root project,
 * and the tests add column documents or notes with custom fields. These are written before the
 * model is constructed, because the column count and the headers are settled then. The cells are
 * compared after a reload, which reads the rows.
 */
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "listfixture.h"
#include "projecttree/projecttree_model.h"
#include "testsupport.h"
#include "treetestsupport.h"

#include <QTest>

// The columns after the fixed ones: global custom fields and tree scripts.
class tst_ProjectTreeColumns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TreeTest::initTestCase(this); }
    void init()
    {
        TestSupport::resetState();
        m_db.create(QStringLiteral("ptcolumns"));
        m_db.put("root", "project", { { "name", "Root" } });
        m_db.put("n1", "note", { { "name", "First" } });
        m_db.put("n2", "note", { { "name", "Second" } });
        TreeTest::link(m_db, "root", "project", "n1", "note");
        TreeTest::link(m_db, "root", "project", "n2", "note");
    }
    void cleanup() { m_db.drop(); }

    void withoutFieldsAndColumnsNothingIsAdded();
    void scriptColumnsFillTheirCells_data();
    void scriptColumnsFillTheirCells();
    void globalFieldsGetAColumnEach();
    void aScriptChangedToEmptyIsSkipped();

private:
    void column(const QByteArray &id, const QString &name, const QString &script, bool active = true);
    static QString cell(const PROJECTTREE_model &model, const QByteArray &id, int column);

    ListDb m_db;
};

// The script for the tree goes into the "projecttree" field. The column's name becomes its header,
// and one written with active as false adds no column.
void tst_ProjectTreeColumns::column(
    const QByteArray &id, const QString &name, const QString &script, bool active)
{
    m_db.put(id, "column",
        { { "name", name }, { "active", active }, { "projecttree", script }, { "documentlist", "" } });
}

// Searches the top rows only. An id that is not found gives an invalid index, and its cell reads
// as an empty string just like an empty cell does.
QString tst_ProjectTreeColumns::cell(const PROJECTTREE_model &model, const QByteArray &id, int column)
{
    const QModelIndex row = TreeTest::find(model, id);
    return row.sibling(row.row(), column).data().toString();
}

// An inactive column document neither adds to the 11 fixed columns nor makes the model set up a
// script engine.
void tst_ProjectTreeColumns::withoutFieldsAndColumnsNothingIsAdded()
{
    column("inactive", "Off", "function(d){return 1}", false);
    PROJECTTREE_model model;
    QVERIFY(TreeTest::reload(&model));
    QCOMPARE(model.columnCount(), 11);
    QVERIFY(!model.hasScriptEngine());
}

void tst_ProjectTreeColumns::scriptColumnsFillTheirCells_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("cells"); // of n1, n2
    // The number of messages for the whole reading, not for each row: a script that fails on both
    // notes is still expected to be reported once.
    QTest::addColumn<int>("messages");
    QTest::newRow("the name") << "function(d){return d.name}" << QStringList { "First", "Second" } << 0;
    // "First" has 5 letters and "Second" has 6, so the cells hold 10 and 12 as text.
    QTest::newRow("a number") << "function(d){return d.name.length * 2}" << QStringList { "10", "12" } << 0;
    QTest::newRow("a document property")
        << "function(d){return d.doctype + '/' + d._id}" << QStringList { "note/n1", "note/n2" } << 0;
    QTest::newRow("a throw, told once") << "function(d){\n\nthrow 'no'}" << QStringList { "", "" } << 1;
    QTest::newRow("an endless loop, stopped") << "function(){while(true){}}" << QStringList { "", "" } << 1;
    // The function itself returns at once. The loop starts only when the result is turned into
    // text, so the time limit has to cover that conversion too.
    QTest::newRow("a result whose text never ends, stopped")
        << "function(){return {toString: function(){while(true){}}}}" << QStringList { "", "" } << 1;
    // Here the endless conversion is met while the failure is being reported, so the limit has to
    // hold on that path as well.
    QTest::newRow("a thrown value whose text never ends, stopped")
        << "function(){throw {toString: function(){while(true){}}}}" << QStringList { "", "" } << 1;
    QTest::newRow("an object with its own text")
        << "function(d){return {toString: function(){return 'T ' + d._id}}}" << QStringList { "T n1", "T n2" }
        << 0;
    // A lone brace is a syntax error, so there is no function to call for either note.
    QTest::newRow("no function") << "{" << QStringList { "", "" } << 1;
}

void tst_ProjectTreeColumns::scriptColumnsFillTheirCells()
{
    QFETCH(QString, script);
    QFETCH(QStringList, cells);
    QFETCH(int, messages);
    // A low limit keeps the data rows with endless loops short.
    MSettings::instance()->setValue("general/script-timeout", 200);
    column("c1", "Scripted", script);
    // The log is opened before the model is constructed, so a message about a script is counted
    // even if it comes before the reload.
    TestSupport::MessageLog log;
    PROJECTTREE_model model;
    // The column and its header are there for every data row, also when the script cannot be used;
    // only the cells stay empty.
    QCOMPARE(model.columnCount(), 12);
    QCOMPARE(model.headerData(11, Qt::Horizontal).toString(), QStringLiteral("Scripted"));
    QVERIFY(TreeTest::reload(&model));
    // The tree fills whatever the script does.
    QCOMPARE(TreeTest::ids(model), (QStringList { "n1", "n2" }));
    QCOMPARE(cell(model, "n1", 0), QStringLiteral("First"));
    // The rows were found just before, so an empty text here means an empty cell and not a missing
    // note.
    QCOMPARE(QStringList({ cell(model, "n1", 11), cell(model, "n2", 11) }), cells);
    QVERIFY2(log.count() == messages, qPrintable(log.titles().join(" / ") + " :: " + log.allText()));
}

// Only the first of the two custom fields is marked global, so the count grows by one, from 11 to
// 12. Its description becomes the header and its value the cell of n3, while n1 has no such field
// and keeps an empty cell.
void tst_ProjectTreeColumns::globalFieldsGetAColumnEach()
{
    const QVariantList custom { QVariantMap { { "type", "text" }, { "description", "Size" },
                                    { "value", "XL" }, { "global", true } },
        QVariantMap { { "type", "text" }, { "description", "Local" }, { "value", "no" } } };
    m_db.put("n3", "note", { { "name", "Third" }, { "custom", custom } });
    TreeTest::link(m_db, "root", "project", "n3", "note");
    PROJECTTREE_model model;
    QCOMPARE(model.columnCount(), 12);
    QCOMPARE(model.headerData(11, Qt::Horizontal).toString(), QStringLiteral("Size"));
    QVERIFY(TreeTest::reload(&model));
    QCOMPARE(cell(model, "n3", 11), QStringLiteral("XL"));
    QCOMPARE(cell(model, "n1", 11), QString());
}

// The column stays in place when its script is emptied after the model was constructed. The next
// reload takes up the changed script, leaves the cells empty and reports nothing.
void tst_ProjectTreeColumns::aScriptChangedToEmptyIsSkipped()
{
    column("c1", "Scripted", "function(d){return d.name}");
    PROJECTTREE_model model;
    QVERIFY(TreeTest::reload(&model));
    QCOMPARE(cell(model, "n1", 11), QStringLiteral("First"));

    // The whole document is read and put back with one field changed, since the database accepts
    // an update only with the current revision in it.
    QVariantMap doc = m_db.read("c1");
    doc.insert("projecttree", "");
    QScopedPointer<REQUEST> admin(TestSupport::adminRequest(m_db.name));
    admin->put(doc);
    // Without this the reload could take the column document from the cache and run the old script
    // again.
    REQUEST::documentCache.clear();
    TestSupport::MessageLog log;
    QVERIFY(TreeTest::reload(&model));
    QCOMPARE(model.columnCount(), 12);
    QCOMPARE(cell(model, "n1", 11), QString());
    QCOMPARE(log.count(), 0);
}

QTEST_MAIN(tst_ProjectTreeColumns)
#include "tst_projecttree_columns.moc"
