/*
 * Checks the tree view's drag picture and drop menu and the sort order of the proxy directly,
 * without a PROJECTTREE tab around them. Tests with rows write notes and their links to "root"
 * into the empty database made by init(), connect the model to the proxy and reload before they
 * look. The drop menu test needs no rows: a timer plays the user while the view waits for a
 * choice.
 */
#include "listfixture.h"
#include "projecttree/projecttree_model.h"
#include "projecttree/projecttree_model_proxy.h"
#include "projecttree/projecttree_treeview.h"
#include "testsupport.h"
#include "treetestsupport.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

// The tree view's own drag picture and drop menu, and the proxy's order.
class tst_ProjectTreeTreeview : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TreeTest::initTestCase(this); }
    void init()
    {
        TestSupport::resetState();
        m_db.create(QStringLiteral("ptview"));
    }
    void cleanup() { m_db.drop(); }

    void dragPictureGrowsWithTheRows_data();
    void dragPictureGrowsWithTheRows();
    void dropMenuOffersThePossibleActions_data();
    void dropMenuOffersThePossibleActions();
    void namesSortByTheLocale();

private:
    ListDb m_db;
};

void tst_ProjectTreeTreeview::dragPictureGrowsWithTheRows_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("height");
    // The heights fit 16 pixels a line plus 10: one row gives 26 and ten give 170. Twelve rows
    // give 186, which is eleven lines and not the 202 of twelve, so beyond ten the picture no
    // longer gets a line for each row.
    QTest::newRow("one") << 1 << 26;
    QTest::newRow("ten") << 10 << 170;
    QTest::newRow("twelve") << 12 << 186;
}

void tst_ProjectTreeTreeview::dragPictureGrowsWithTheRows()
{
    QFETCH(int, rows);
    QFETCH(int, height);
    QVariantList docs;
    // Each row takes two documents, the note and its link: n0 comes with the link ln0. All of them
    // are written in one bulk call.
    for (int i = 0; i < rows; ++i) {
        const QString id = QStringLiteral("n%1").arg(i);
        docs.append(QVariantMap { { "_id", id }, { "doctype", "note" }, { "name", id } });
        docs.append(QVariantMap { { "_id", "l" + id }, { "doctype", "link" }, { "id1", "root" },
            { "doctype1", "project" }, { "id2", id }, { "doctype2", "note" } });
    }
    m_db.bulk(docs);
    PROJECTTREE_model model;
    PROJECTTREE_model_proxy proxy;
    proxy.setTreeModel(&model);
    PROJECTTREE_treeview view;
    // In single selection mode selectAll() would do nothing, and the picture is made from the
    // selected rows.
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setModel(&proxy);
    QVERIFY(TreeTest::reload(&model));
    view.selectAll();
    const QPixmap picture = view.dragPixmap();
    QCOMPARE(picture.width(), 200);
    QCOMPARE(picture.height(), height);
}

void tst_ProjectTreeTreeview::dropMenuOffersThePossibleActions_data()
{
    QTest::addColumn<int>("possible");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("choice"); // entry to trigger, -1 for none
    QTest::addColumn<int>("action");
    QTest::newRow("copy only") << int(Qt::CopyAction) << QStringList { "Create new document" } << 0
                               << int(Qt::CopyAction);
    QTest::newRow("move and copy") << int(Qt::MoveAction | Qt::CopyAction)
                                   << QStringList { "Move", "Create new document" } << 0
                                   << int(Qt::MoveAction);
    // Entry 1 is "Copy link" and stands for LinkAction, while "Create new document" stands for
    // CopyAction.
    QTest::newRow("all three, link chosen")
        << int(Qt::MoveAction | Qt::CopyAction | Qt::LinkAction)
        << QStringList { "Move", "Copy link", "Create new document" } << 1 << int(Qt::LinkAction);
    QTest::newRow("dismissed") << int(Qt::MoveAction) << QStringList { "Move" } << -1
                               << int(Qt::IgnoreAction);
}

void tst_ProjectTreeTreeview::dropMenuOffersThePossibleActions()
{
    QFETCH(int, possible);
    QFETCH(QStringList, entries);
    QFETCH(int, choice);
    QFETCH(int, action);
    PROJECTTREE_treeview view;
    view.show();
    QStringList seen;
    QString title;
    // The menu has its own event loop inside chooseDropAction(), so the timer must be set before
    // that call and fires while the menu is open. Without a popup, title and entries stay empty
    // and the comparisons below fail.
    QTimer::singleShot(0, this, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        title = menu->title();
        for (QAction *entry : menu->actions())
            seen.append(entry->text());
        if (choice >= 0) {
            menu->setActiveAction(menu->actions().at(choice));
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            QTest::keyClick(menu, Qt::Key_Escape);
        }
    });
    const Qt::DropAction chosen = view.chooseDropAction(Qt::DropActions(possible), QPoint(10, 10));
    QCOMPARE(title, QStringLiteral("Drop action"));
    QCOMPARE(seen, entries);
    QCOMPARE(int(chosen), action);
}

void tst_ProjectTreeTreeview::namesSortByTheLocale()
{
    for (const char *name : { "Zeta", "Émile", "Eva", "alpha" }) {
        // The hex digits of the name's bytes give a plain ASCII id even for a name with an accent.
        const QByteArray id = QByteArray(name).toHex();
        m_db.put(id, "note", { { "name", QString::fromUtf8(name) } });
        TreeTest::link(m_db, "root", "project", id, "note");
    }
    // French is the default only while the model and the proxy are built. It is set back to C
    // before the rows are read and sorted, so the expected order shows that the locale is taken at
    // construction.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    PROJECTTREE_model model;
    PROJECTTREE_model_proxy proxy;
    QLocale::setDefault(QLocale::c());
    proxy.setTreeModel(&model);
    QVERIFY(TreeTest::reload(&model));
    proxy.sort(0);
    QStringList names;
    for (int r = 0; r < proxy.rowCount(); ++r)
        names.append(proxy.index(r, 0).data().toString());
    // Not the order of the code points, which puts É after Z and a after Z.
    QCOMPARE(names, (QStringList { "alpha", "Émile", "Eva", "Zeta" }));
}

QTEST_MAIN(tst_ProjectTreeTreeview)
#include "tst_projecttree_treeview.moc"
