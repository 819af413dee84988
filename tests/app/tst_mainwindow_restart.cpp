/*
 * Builds a small project tree, lets the main window open it on a first start, changes the expanded
 * rows, the splitter and the current tab, and exits. It then runs the same case in a child process
 * on the settings left behind. readsSettingsOfParent() tells the two apart: the parent sets up,
 * changes and saves, while the child compares and returns. The database has to outlive the child,
 * so the parent alone creates and drops it.
 */
#include "app/orvi.h"
#include "database/msettings.h"
#include "doctypes/doctypes.h"
#include "projecttree/projecttree.h"
#include "projecttree/projecttree_model.h"
#include "projecttree/projecttree_model_proxy.h"
#include "projecttree/projecttree_treeview.h"
#include "widgets/dialoganswerer.h"

#include "apptestsupport.h"
#include "storefixture.h"
#include "testsupport.h"
#include "treetestsupport.h"

#include <QSplitter>
#include <QTabWidget>
#include <QtTest>

// The project tree of the main window as the next start of the program
// finds it: this process leaves it and ends the program, a new process
// reads the settings it left and starts the window again.
class TestMainWindowRestart : public QObject
{
    Q_OBJECT
    StoreDb db;

    static QTabWidget *tabs(ORVI *window)
    {
        return window->findChild<QTabWidget *>(QStringLiteral("f_tabwidget"));
    }

    static QSplitter *panes(PROJECTTREE *tree)
    {
        return tree->findChild<QSplitter *>(QStringLiteral("f_splitter"));
    }

    static PROJECTTREE_treeview *view(PROJECTTREE *tree) { return tree->findChild<PROJECTTREE_treeview *>(); }

    // Each id is searched below the row found for the one before it, so { "P", "Q" } means Q under
    // P. An index from here should not be kept across changes of the model.
    static QModelIndex row(PROJECTTREE *tree, const QList<QByteArray> &path)
    {
        QModelIndex index;
        for (const QByteArray &id : path)
            index = TreeTest::find(*tree->proxyModel(), id, index);
        return index;
    }

    // Whether the tree has read everything it was asked for.
    static bool idle(PROJECTTREE *tree)
    {
        return tree->isLoaded() && !tree->treeModel()->isBusy() && !tree->treeModel()->isReading();
    }

    // Expands a row as the user does and waits for its children.
    static bool expand(PROJECTTREE *tree, const QList<QByteArray> &path)
    {
        // Q can be found only once P has been expanded and its children read, so callers go from
        // the top down. A missing row gives false without waiting.
        const QModelIndex index = row(tree, path);
        if (!index.isValid())
            return false;
        view(tree)->expand(index);
        return QTest::qWaitFor([tree] { return idle(tree); }, 20000) && view(tree)->isExpanded(index);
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
        DialogAnswerer::startAnswering();
        // The child stops here: a reset would wipe the settings it is meant to read, and the
        // documents are already there.
        if (TestSupport::readsSettingsOfParent())
            return;
        TestSupport::resetState();
        // root > P > Q > N, root > R; nothing saved of the window's tabs.
        db.create(QStringLiteral("restart"));
        // No link is needed beyond the two branches: P and Q give two levels to expand, and R
        // stays closed as the counterpart.
        db.put("root", "project", { { "name", "Root" } });
        db.put("P", "project", { { "name", "Plan" } });
        db.put("Q", "project", { { "name", "Quest" } });
        db.put("N", "note", { { "name", "Needle" } });
        db.put("R", "project", { { "name", "Rest" } });
        db.link("l1", "root", "project", "P", "project");
        db.link("l2", "root", "project", "R", "project");
        db.link("l3", "P", "project", "Q", "project");
        db.link("l4", "Q", "project", "N", "note");
        MSettings::instance()->setValue(QStringLiteral("general/run-init-wizard"), false);
    }

    void cleanup()
    {
        AppTest::deleteWindows();
        DialogAnswerer::stopAnswering();
        // Dropping the database in the child would take it from the parent, which is still waiting
        // inside its case.
        if (!TestSupport::readsSettingsOfParent())
            db.drop();
    }

    void treeComesBackAsItWasLeft_data()
    {
        QTest::addColumn<bool>("treeCurrent");
        QTest::newRow("the tree current at the end") << true;
        QTest::newRow("the dashboard current at the end") << false;
    }

    void treeComesBackAsItWasLeft()
    {
        QFETCH(bool, treeCurrent);
        // The parent gets these tabs because none were saved, the child because the parent saved
        // them.
        const QList<QByteArray> firstStart { "dashboard", "tree" };
        auto *window = new ORVI;
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE_WITH_TIMEOUT(window->tabKeyList(), firstStart, 30000);
        // The saved current tab is applied during the deferred start, so indexes are meaningful
        // only after its last step, the owner check.
        QVERIFY(QTest::qWaitFor(AppTest::ownerDialogAsked, 30000));
        auto *tree = qobject_cast<PROJECTTREE *>(tabs(window)->widget(1));
        QVERIFY(tree);
        MSettings *settings = MSettings::instance();
        const QString widthKey = QStringLiteral("test/preview-width");

        // From here on the child only compares. Its return keeps it from reaching the code that
        // would start another child.
        if (TestSupport::readsSettingsOfParent()) {
            QCOMPARE(tabs(window)->currentIndex(), treeCurrent ? 1 : 0);
            tabs(window)->setCurrentIndex(1);
            QVERIFY(QTest::qWaitFor([tree] { return idle(tree); }, 20000));
            QTRY_VERIFY(view(tree)->isExpanded(row(tree, { "P" })));
            QTRY_VERIFY(view(tree)->isExpanded(row(tree, { "P", "Q" })));
            QVERIFY(!view(tree)->isExpanded(row(tree, { "R" })));
            QTRY_COMPARE(panes(tree)->sizes().value(0), settings->value(widthKey).toInt());
            return;
        }

        tabs(window)->setCurrentIndex(1);
        QVERIFY(QTest::qWaitFor([tree] { return idle(tree); }, 20000));
        QVERIFY(expand(tree, { "P" }));
        QVERIFY(expand(tree, { "P", "Q" }));
        QSplitter *splitter = panes(tree);
        QTRY_VERIFY(splitter->isVisible() && splitter->sizes().value(1) > 0);
        // The added 60 sets the width apart from the default: 250 would become 310, and a child
        // that ignored the saved width would show 250.
        const int wider = splitter->sizes().value(0) + 60;
        TreeTest::dragSplitter(splitter, wider);
        QCOMPARE(splitter->sizes().value(0), wider);
        if (!treeCurrent)
            tabs(window)->setCurrentIndex(0);
        QVERIFY(AppTest::exitThrough(window));

        // Stored under a key of the test's own and after the exit, to tell the child which width
        // to expect. The sync that follows writes it out before the child reads.
        settings->setValue(widthKey, wider);
        settings->sync();
        QByteArray output;
        const int result = TestSupport::runChildOnSettings(
            QStringLiteral("treeComesBackAsItWasLeft:") + QString::fromLatin1(QTest::currentDataTag()),
            &output);
        // On a failure the output of the child becomes the message, since its own checks are not
        // reported here.
        QVERIFY2(result == 0, output.constData());
        QVERIFY2(
            output.contains("PASS   : TestMainWindowRestart::treeComesBackAsItWasLeft("), output.constData());
    }
};

QTEST_MAIN(TestMainWindowRestart)
#include "tst_mainwindow_restart.moc"
