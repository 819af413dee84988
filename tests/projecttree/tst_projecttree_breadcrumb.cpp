/*
 * Checks the row of buttons that leads from the top of the project tree down to its current root,
 * and the list of projects offered beside a project. Each test writes projects and links into a
 * fresh database, then hands an id to a PROJECTTREE_breadcrumb and compares what it shows or
 * returns. init() and cleanup() run around each test and each data row, so no project is carried
 * over from one to the next.
 */
#include "database/message.h"
#include "listfixture.h"
#include "projecttree/projecttree_breadcrumb.h"
#include "testsupport.h"
#include "treetestsupport.h"

#include <QLayout>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

// The path of the tree's root among the projects, and the menus beside it.
class tst_ProjectTreeBreadcrumb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TreeTest::initTestCase(this); }
    void init()
    {
        TestSupport::resetState();
        m_db.create(QStringLiteral("ptcrumb"));
    }
    void cleanup() { m_db.drop(); }

    void buttonsRunFromTheTopToTheRoot_data();
    void buttonsRunFromTheTopToTheRoot();
    void aLoopIsReportedOnce();
    void aLongChainStopsAfterTwelveParents();
    void clickingAButtonAsksForItsProject();
    void neighbourMenuListsGrantedProjectsOnly();

private:
    // "top" for the icon button, "->" for an arrow, else the button's text.
    static QStringList buttons(PROJECTTREE_breadcrumb &crumb);
    void project(const QByteArray &id, const QByteArray &parent, const QStringList &zones = {});

    ListDb m_db;
};

// Goes through the layout and not the child widgets, since the layout gives the order from left to
// right and leaves out buttons that are no longer placed in it.
QStringList tst_ProjectTreeBreadcrumb::buttons(PROJECTTREE_breadcrumb &crumb)
{
    QStringList result;
    QLayout *layout = crumb.buttonBox()->layout();
    for (int i = 0; i < layout->count(); ++i) {
        auto *button = qobject_cast<QToolButton *>(layout->itemAt(i)->widget());
        if (!button)
            continue;
        // The arrow is tested first, and an icon counts as "top" only without text. A button with
        // neither arrow, icon nor text gives an empty string, which is how a refused project
        // appears in the expected lists.
        if (button->arrowType() == Qt::RightArrow)
            result.append("->");
        else if (!button->icon().isNull() && button->text().isEmpty())
            result.append("top");
        else
            result.append(button->text());
    }
    return result;
}

// The name is the same as the id, so button texts can be compared with ids. With an empty parent
// no link is written and the project stands at the top. Zones are stored only when given; the
// tests use "z2" for a project that must be refused.
void tst_ProjectTreeBreadcrumb::project(
    const QByteArray &id, const QByteArray &parent, const QStringList &zones)
{
    QVariantMap fields { { "name", QString::fromLatin1(id) } };
    if (!zones.isEmpty())
        fields.insert("zone", zones);
    m_db.put(id, "project", fields);
    if (!parent.isEmpty())
        TreeTest::link(m_db, parent, "project", id, "project");
}

void tst_ProjectTreeBreadcrumb::buttonsRunFromTheTopToTheRoot_data()
{
    QTest::addColumn<QByteArray>("root");
    QTest::addColumn<QStringList>("expected");
    // The top button already stands for the root project, so its name "Root" does not follow as a
    // button of its own.
    QTest::newRow("the whole tree") << QByteArray("root") << QStringList { "top" };
    QTest::newRow("a top project") << QByteArray("P1") << QStringList { "top", "->", "P1" };
    QTest::newRow("three levels down")
        << QByteArray("P3") << QStringList { "top", "->", "P1", "->", "P2", "->", "P3" };
    // S keeps its place in the path below P1, arrow included; only its text is left blank.
    QTest::newRow("a refused project shows no name")
        << QByteArray("S") << QStringList { "top", "->", "P1", "->", "" };
    // An empty id leaves the bar without buttons, not even the top one.
    QTest::newRow("no root") << QByteArray() << QStringList {};
}

void tst_ProjectTreeBreadcrumb::buttonsRunFromTheTopToTheRoot()
{
    QFETCH(QByteArray, root);
    QFETCH(QStringList, expected);
    // Every data row uses the same tree: P1 under root, P2 and S under P1, and P3 under P2.
    m_db.put("root", "project", { { "name", "Root" } });
    project("P1", "root");
    project("P2", "P1");
    project("P3", "P2");
    project("S", "P1", { "z2" });
    PROJECTTREE_breadcrumb crumb;
    crumb.slotRootChanged(root);
    QCOMPARE(buttons(crumb), expected);
}

// A and B are each the parent of the other. The way up from A reaches B and then A again, and the
// message lists the ids in that order. The buttons run the other way, from the top down, and show
// each project once: B, then A.
void tst_ProjectTreeBreadcrumb::aLoopIsReportedOnce()
{
    project("A", "B");
    project("B", "A");
    TestSupport::MessageLog log;
    PROJECTTREE_breadcrumb crumb;
    crumb.slotRootChanged("A");
    QCOMPARE(log.titles(), QStringList { "Error: loop in project tree detected" });
    QVERIFY(log.messages().first().text().endsWith("\nA\nB\nA"));
    QCOMPARE(buttons(crumb), (QStringList { "top", "->", "B", "->", "A" }));
}

void tst_ProjectTreeBreadcrumb::aLongChainStopsAfterTwelveParents()
{
    QByteArray parent;
    // The parent is empty in the first pass, so c0 gets no link. Each later project hangs under
    // the one before it, which gives c19 a chain of 19 parents.
    for (int i = 0; i < 20; ++i) {
        const QByteArray id = "c" + QByteArray::number(i);
        project(id, parent);
        parent = id;
    }
    PROJECTTREE_breadcrumb crumb;
    const PROJECTTREE_breadcrumb::Path path = crumb.parentPath("c19");
    // The path starts with the project itself and goes upwards. One project and twelve parents
    // make 13 entries, and the twelfth parent of c19 is c7.
    QCOMPARE(path.size(), 13);
    QCOMPARE(path.first().first, QByteArray("c19"));
    QCOMPARE(path.last().first, QByteArray("c7"));
}

void tst_ProjectTreeBreadcrumb::clickingAButtonAsksForItsProject()
{
    m_db.put("root", "project", { { "name", "Root" } });
    project("P1", "root");
    project("P2", "P1");
    PROJECTTREE_breadcrumb crumb;
    // The spy listens before the root is set, so the later count of one also shows that
    // slotRootChanged() does not itself emit rootIdChange.
    QSignalSpy asked(&crumb, &PROJECTTREE_breadcrumb::rootIdChange);
    crumb.slotRootChanged("P2");
    QToolButton *middle = nullptr;
    for (QToolButton *button : crumb.buttonBox()->findChildren<QToolButton *>()) {
        if (button->text() == "P1")
            middle = button;
    }
    QVERIFY(middle);
    // The rebuild that the click leads to must not pull the button away
    // under its own click.
    connect(&crumb, &PROJECTTREE_breadcrumb::rootIdChange, &crumb, &PROJECTTREE_breadcrumb::slotRootChanged);
    middle->click();
    QCOMPARE(asked.count(), 1);
    QCOMPARE(asked.at(0).at(0).toByteArray(), QByteArray("P1"));
    // The new buttons may be built only after the click has returned, so the comparison is tried
    // again until it holds.
    QTRY_COMPARE(buttons(crumb), (QStringList { "top", "->", "P1" }));
}

// P1 is listed among its own neighbours. S shares the parent but is refused by its zone, and n is
// linked under root too but is a note.
void tst_ProjectTreeBreadcrumb::neighbourMenuListsGrantedProjectsOnly()
{
    m_db.put("root", "project", { { "name", "Root" } });
    project("P1", "root");
    project("P2", "root");
    project("S", "root", { "z2" });
    m_db.put("n", "note", { { "name", "Note" } });
    TreeTest::link(m_db, "root", "project", "n", "note");
    PROJECTTREE_breadcrumb crumb;
    QStringList names;
    for (const auto &entry : crumb.neighbourProjects("P1"))
        names.append(entry.second);
    names.sort();
    QCOMPARE(names, (QStringList { "P1", "P2" }));

    // Projects without a project parent: the top ones, "root" among them.
    names.clear();
    // Here the ids are collected, not the names. P1, P2 and S have root as their parent and so do
    // not count as top projects.
    for (const auto &entry : crumb.neighbourProjects("root"))
        names.append(entry.first);
    names.sort();
    QCOMPARE(names, (QStringList { "root" }));
}

QTEST_MAIN(tst_ProjectTreeBreadcrumb)
#include "tst_projecttree_breadcrumb.moc"
