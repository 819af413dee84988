#include "database/textfunctions.h"
#include "projecttree/projecttree_model.h"
#include "reportfixture.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QTest>

// The project tree's custom columns reach the database through orvi as the
// lists' do.
class tst_TreeColumnScripts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init()
    {
        TestSupport::resetState();
        m_db.create(QStringLiteral("rtree"));
    }
    void cleanup() { m_db.drop(); }

    void treeScriptsSeeOrvi();

private:
    ReportDb m_db;
};

void tst_TreeColumnScripts::treeScriptsSeeOrvi()
{
    m_db.put("P", "project", { { QStringLiteral("name"), QStringLiteral("Site") } });
    m_db.put("root", "project", { { QStringLiteral("name"), QStringLiteral("Root") } });
    m_db.link("lr", "root", "project", "P", "project");
    m_db.put("col", "column",
        { { QStringLiteral("name"), QStringLiteral("Code") }, { QStringLiteral("active"), true },
            { QStringLiteral("doctypes"), QStringList { QStringLiteral("tree") } },
            { QStringLiteral("projecttree"),
                QStringLiteral("function(doc){ return orvi.hash(doc._id) + ' ' + orvi.get('me').surname"
                               " + ' ' + orvi.get('_security').error + ' [' + orvi.id() + ']'; }") } });
    TestSupport::MessageLog messages;
    PROJECTTREE_model model;
    QCOMPARE(model.scriptColumnCount(), 1);
    QSignalSpy finished(&model, &PROJECTTREE_model::readingFinished);
    model.reload(QByteArray());
    QVERIFY(finished.wait(10000));
    const int column = model.columnCount() - 1;
    // The tree holds the one project under the root.
    QTRY_COMPARE(model.rowCount(), 1);
    QTRY_COMPARE(model.index(0, column).data().toString(),
        textHash(QStringLiteral("P")) + QStringLiteral(" Me forbidden []"));
    QCOMPARE(messages.count(), 0);
}

QTEST_MAIN(tst_TreeColumnScripts)
#include "tst_tree_column_scripts.moc"
