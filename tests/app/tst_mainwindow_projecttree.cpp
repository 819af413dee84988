#include "app/orvi.h"
#include "database/msettings.h"
#include "doctypes/doctypes.h"
#include "projecttree/projecttree.h"
#include "projecttree/projecttree_model.h"
#include "widgets/dialoganswerer.h"

#include "apptestsupport.h"
#include "storefixture.h"
#include "testsupport.h"

#include <QAction>
#include <QPointer>
#include <QTabWidget>
#include <QtTest>

// Project tree tabs of the main window.
class TestMainWindowProjectTree : public QObject
{
    Q_OBJECT
    StoreDb db;

    static QTabWidget *tabs(ORVI *window)
    {
        return window->findChild<QTabWidget *>(QStringLiteral("f_tabwidget"));
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        DOCTYPES::registerAll();
        AppTest::makeCaches();
    }

    void init()
    {
        TestSupport::resetState();
        db.create(QStringLiteral("wintree"));
        db.put("root", "project", { { "name", "Root" } });
        db.put("p", "project", { { "name", "Plan" } });
        db.link("l1", "root", "project", "p", "project");
        // Nothing to restore, and no first-start tree of its own.
        MSettings::instance()->setValue(
            QStringLiteral("general/main-window-tabs"), QVariantList { QByteArray("none") });
        DialogAnswerer::startAnswering();
    }

    void cleanup()
    {
        AppTest::deleteWindows();
        DialogAnswerer::stopAnswering();
        db.drop();
    }

    void actionOpensATreeTab()
    {
        ORVI window;
        QAction *action = AppTest::action(&window, QStringLiteral("Project tree"));
        QVERIFY(action->isEnabled());
        action->trigger();
        QCOMPARE(tabs(&window)->count(), 1);
        auto *tree = qobject_cast<PROJECTTREE *>(tabs(&window)->widget(0));
        QVERIFY(tree);
        QCOMPARE(tree->name(), QStringLiteral("main-window-tab-0"));
        QVERIFY(tree->isLoaded());
        QCOMPARE(window.tabKeyList(), QList<QByteArray> { "tree" });
        QCOMPARE(tabs(&window)->tabText(0), QStringLiteral("Projects"));
    }

    void openInNewTabShowsTheProject()
    {
        ORVI window;
        AppTest::action(&window, QStringLiteral("Project tree"))->trigger();
        auto *tree = qobject_cast<PROJECTTREE *>(tabs(&window)->widget(0));
        QVERIFY(tree);
        emit tree->sigOpenNewTab("p");
        QCOMPARE(tabs(&window)->count(), 2);
        auto *second = qobject_cast<PROJECTTREE *>(tabs(&window)->widget(1));
        QVERIFY(second);
        QCOMPARE(second->treeModel()->rootId(), QByteArray("p"));
        QCOMPARE(tabs(&window)->tabText(1), QStringLiteral("Plan"));
    }

    void closedTreeTabGoesOnceIdle()
    {
        ORVI window;
        AppTest::action(&window, QStringLiteral("Project tree"))->trigger();
        QPointer<PROJECTTREE> tree = qobject_cast<PROJECTTREE *>(tabs(&window)->widget(0));
        QVERIFY(tree);
        emit tabs(&window)->tabCloseRequested(0);
        QCOMPARE(tabs(&window)->count(), 0);
        QTRY_VERIFY(tree.isNull());
        QCOMPARE(MSettings::instance()
                     ->value(QStringLiteral("main-window-tab-0-projecttree-rootid"))
                     .toByteArray(),
            QByteArray("root"));
    }
};

QTEST_MAIN(TestMainWindowProjectTree)
#include "tst_mainwindow_projecttree.moc"
