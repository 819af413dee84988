/*
 * Checks the project tree as a tab of the main window: the place it gets among the saved tabs, the
 * state it keeps there, and what happens when it is moved, closed, imported into or restarted. The
 * place gives the tree its name, such as main-window-tab-1, and that name begins the keys of its
 * settings. Rows are looked up by document id, and the cases wait for idle() where they depend on
 * rows that are still being read. The restart case runs in this process first and then in a child,
 * for which init and cleanup leave settings and database alone.
 */
#include "app/orvi.h"
#include "apptestsupport.h"
#include "database/msettings.h"
#include "doctypes/doctypes.h"
#include "import/import_data.h"
#include "lists/documentlist.h"
#include "projecttree/projecttree.h"
#include "projecttree/projecttree_model.h"
#include "projecttree/projecttree_model_proxy.h"
#include "projecttree/projecttree_treeview.h"
#include "storefixture.h"
#include "testsupport.h"
#include "treetestsupport.h"
#include "widgets/dialoganswerer.h"
#include "widgets/mtreeview.h"

#include <QAction>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

// Project tree tabs of the main window.
class tst_MainWindowProjectTree : public QObject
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

    // Goes down one level for each id, searching below the index found before: { "p", "q" } finds
    // p at the top and then q under p. An empty path gives the invalid index, which is the top
    // itself. The result is a plain QModelIndex, so look it up again once the model has changed.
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
        // isLoaded() holds as soon as the tab has opened, as actionOpensATreeTab checks, so the
        // model is asked as well whether it is still at work.
        return tree->isLoaded() && !tree->treeModel()->isBusy() && !tree->treeModel()->isReading();
    }

    // Expands a row as the user does and waits for its children.
    static bool expand(PROJECTTREE *tree, const QList<QByteArray> &path)
    {
        // The row must already be in the model: for { "p", "q" } p has to be expanded first,
        // because q comes in with the children of p. A row that is not found gives false at once,
        // without the wait.
        const QModelIndex index = row(tree, path);
        if (!index.isValid())
            return false;
        view(tree)->expand(index);
        // The expansion is looked at after the reads have ended, so a row that closed while its
        // children came in counts as a failure.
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
        // Comes before the early return because the child process has dialogs to answer too.
        DialogAnswerer::startAnswering();
        // A new process of the program reads what the last one left.
        if (TestSupport::readsSettingsOfParent())
            return;
        TestSupport::resetState();
        db.create(QStringLiteral("wintree"));
        db.put("root", "project", { { "name", "Root" } });
        db.put("p", "project", { { "name", "Plan" } });
        // The parent comes before the child in a link: root holds p.
        db.link("l1", "root", "project", "p", "project");
        // Nothing to restore, and no first-start tree of its own.
        MSettings::instance()->setValue(
            QStringLiteral("general/main-window-tabs"), QVariantList { QByteArray("none") });
    }

    void cleanup()
    {
        AppTest::deleteWindows();
        DialogAnswerer::stopAnswering();
        // The child works on the database of the parent process, which still has its own cleanup
        // to run and drops it there.
        if (!TestSupport::readsSettingsOfParent())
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
        QCOMPARE(tabs(&window)->tabText(0), QStringLiteral("Project tree"));
        // The list of projects is a tab of another name.
        AppTest::action(&window, QStringLiteral("Projects"))->trigger();
        QCOMPARE(tabs(&window)->tabText(1), QStringLiteral("Projects"));
    }

    // A tree takes the settings of the place it gets among the saved tabs.
    void treeOpensAtItsPlace_data()
    {
        QTest::addColumn<QList<QByteArray>>("before"); // keys of the tabs before it
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("next"); // of a project opened from it in a new tab
        QTest::newRow("first tab") << QList<QByteArray>() << "main-window-tab-0"
                                   << "main-window-tab-1";
        QTest::newRow("after a list") << QList<QByteArray> { "person" } << "main-window-tab-1"
                                      << "main-window-tab-2";
        // The search has an empty key and takes up no saved place. With a list and a search before
        // it the tree stands at index 2 on screen but second among the saved tabs, hence
        // main-window-tab-1, and the tree opened from it gets main-window-tab-2.
        QTest::newRow("after a search, which is not saved")
            << QList<QByteArray> { "person", QByteArray() } << "main-window-tab-1"
            << "main-window-tab-2";
    }

    void treeOpensAtItsPlace()
    {
        QFETCH(QList<QByteArray>, before);
        QFETCH(QString, name);
        QFETCH(QString, next);
        ORVI window;
        for (const QByteArray &key : before)
            window.addTab(new QWidget, QIcon(), QString::fromLatin1(key), key);
        AppTest::action(&window, QStringLiteral("Project tree"))->trigger();
        auto *tree = qobject_cast<PROJECTTREE *>(tabs(&window)->widget(before.size()));
        QVERIFY(tree);
        QCOMPARE(tree->name(), name);
        // Emitted here in place of a user's request. The new tab has to exist when the emit
        // returns, directly behind the first tree.
        emit tree->sigOpenNewTab("p");
        auto *second = qobject_cast<PROJECTTREE *>(tabs(&window)->widget(before.size() + 1));
        QVERIFY(second);
        QCOMPARE(second->name(), next);
    }

    void movedTreeKeepsItsStateUnderItsNewPlace()
    {
        auto *window = new ORVI;
        window->addTab(new QWidget, QIcon(), QStringLiteral("Persons"), "person");
        AppTest::action(window, QStringLiteral("Project tree"))->trigger();
        auto *tree = qobject_cast<PROJECTTREE *>(tabs(window)->widget(1));
        QVERIFY(tree);
        // A root other than the top is needed here: an untouched tree saves "root", which would
        // not show whose state was written.
        tree->reload(QByteArray("p"));
        QTRY_COMPARE(tree->treeModel()->rootId(), QByteArray("p"));
        tabs(window)->tabBar()->moveTab(1, 0);
        QCOMPARE(window->tabKeyList(), (QList<QByteArray> { "tree", "person" }));
        QVERIFY(AppTest::exitThrough(window));
        MSettings *settings = MSettings::instance();
        QCOMPARE(settings->value(QStringLiteral("general/main-window-tabs")).toList(),
            (QVariantList { QByteArray("tree"), QByteArray("person") }));
        // The tree was opened at index 1 and so began as main-window-tab-1. After the move from 1
        // to 0 its root has to be saved under main-window-tab-0, or the next start would look for
        // it in the wrong place.
        QCOMPARE(settings->value(QStringLiteral("main-window-tab-0-projecttree-rootid")).toByteArray(),
            QByteArray("p"));
    }

    // An older version kept the tree of the first start, the second tab,
    // under the first place.
    void treeFindsTheStateAnOlderVersionKeptAtTheFirstPlace_data()
    {
        QTest::addColumn<QVariant>("ownPlace"); // root kept under the tree's own place
        QTest::addColumn<QByteArray>("root");
        // An invalid QVariant means that nothing is written for the tree's own place.
        QTest::newRow("kept at the first place only") << QVariant() << QByteArray("p");
        QTest::newRow("kept at its own place too") << QVariant(QByteArray("root")) << QByteArray("root");
    }

    void treeFindsTheStateAnOlderVersionKeptAtTheFirstPlace()
    {
        QFETCH(QVariant, ownPlace);
        QFETCH(QByteArray, root);
        MSettings *settings = MSettings::instance();
        settings->setValue(QStringLiteral("general/main-window-tabs"),
            QVariantList { QByteArray("person"), QByteArray("tree") });
        // Place 0 belongs to the person list here, so the tree at place 1 finds this state only by
        // looking beyond its own keys.
        settings->setValue(QStringLiteral("main-window-tab-0-projecttree-rootid"), QByteArray("p"));
        settings->setValue(
            QStringLiteral("main-window-tab-0-projecttree-expanded"), QVariantList { QByteArray("p") });
        if (ownPlace.isValid())
            settings->setValue(QStringLiteral("main-window-tab-1-projecttree-rootid"), ownPlace);
        ORVI window;
        // The saved tabs are restored by the deferred start, after the constructor has returned,
        // so the keys have to be waited for.
        QTRY_COMPARE_WITH_TIMEOUT(window.tabKeyList(), (QList<QByteArray> { "person", "tree" }), 20000);
        auto *tree = qobject_cast<PROJECTTREE *>(tabs(&window)->widget(1));
        QVERIFY(tree);
        QCOMPARE(tree->name(), QStringLiteral("main-window-tab-1"));
        QTRY_COMPARE(tree->treeModel()->rootId(), root);
        // What was adopted is no longer there for a tree that comes to the
        // first place later.
        QCOMPARE(tree->expandedIds().contains("p"), !ownPlace.isValid());
        // Both checks turn on ownPlace. Without a value there, p is adopted as root and as
        // expanded, and the key of the first place is gone. With "root" there, nothing is adopted:
        // p is not expanded and the key of the first place remains.
        QCOMPARE(
            settings->contains(QStringLiteral("main-window-tab-0-projecttree-rootid")), ownPlace.isValid());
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
        // A tree that shows a single project carries the name of that project in its tab, here the
        // name init gave to p.
        QCOMPARE(tabs(&window)->tabText(1), QStringLiteral("Plan"));
    }

    void closedTreeTabGoesOnceIdle()
    {
        ORVI window;
        AppTest::action(&window, QStringLiteral("Project tree"))->trigger();
        // QPointer turns null when the object is destroyed, which makes the end of the tree
        // visible without touching a dead pointer.
        QPointer<PROJECTTREE> tree = qobject_cast<PROJECTTREE *>(tabs(&window)->widget(0));
        QVERIFY(tree);
        emit tabs(&window)->tabCloseRequested(0);
        QCOMPARE(tabs(&window)->count(), 0);
        // The tab is gone at once, but the tree itself may live on until its reads have ended, so
        // this has to wait.
        QTRY_VERIFY(tree.isNull());
        // Closing a tab keeps its state too: the tree showed the top, so "root" is saved under the
        // place it had.
        QCOMPARE(MSettings::instance()
                     ->value(QStringLiteral("main-window-tab-0-projecttree-rootid"))
                     .toByteArray(),
            QByteArray("root"));
    }

    // The acceptance of a restart: what this process leaves, with the
    // program ended through Exit, a new process finds.
    void treeComesBackAsItWasLeft_data()
    {
        // The tags do more than label the report: the parent passes the tag of the current row to
        // the child, which then runs that row alone.
        QTest::addColumn<bool>("treeCurrent");
        QTest::newRow("the tree current at the end") << true;
        QTest::newRow("the dashboard current at the end") << false;
    }

    // Persons imported from the tree show in the tree and in the person
    // list without a reload by the user.
    void importFromTheTreeShowsEverywhere()
    {
        // Not a first start. The window's deferred start makes the saved
        // current tab current, so it has to end before the user opens tabs:
        // run later, in the events the new list lets through, it would take
        // the persons list out of view again.
        MSettings::instance()->setValue(QStringLiteral("general/run-init-wizard"), false);
        ORVI window;
        // The owner check is the last step of the deferred start, so once its dialog has been
        // asked nothing of the start can run into the steps below.
        QVERIFY(QTest::qWaitFor(AppTest::ownerDialogAsked, 30000));
        AppTest::action(&window, QStringLiteral("Project tree"))->trigger();
        auto *tree = qobject_cast<PROJECTTREE *>(tabs(&window)->widget(0));
        QVERIFY(tree);
        QVERIFY(QTest::qWaitFor([tree] { return idle(tree); }, 20000));
        AppTest::action(&window, QStringLiteral("Persons"))->trigger();
        auto *persons = qobject_cast<DOCUMENTLIST *>(tabs(&window)->currentWidget());
        QVERIFY(persons);
        QVERIFY(QTest::qWaitFor([persons] { return persons->isLoaded() && !persons->isFilling(); }, 20000));
        // Looks for a first column that reads exactly "Ann", the given name on the card. The model
        // is fetched from the view on each call, so the answer follows what the view shows at that
        // moment.
        const auto listed = [persons] {
            QAbstractItemModel *rows = persons->treeView()->model();
            for (int row = 0; row < rows->rowCount(); ++row) {
                if (rows->index(row, 0).data().toString() == QLatin1String("Ann"))
                    return true;
            }
            return false;
        };
        // The name must be missing beforehand, or finding it later would prove nothing about the
        // import.
        QVERIFY(!listed());

        tabs(&window)->setCurrentWidget(tree);
        // The row chosen here is the target of the import: the person is looked for beneath p at
        // the end.
        view(tree)->setCurrentIndex(row(tree, { "p" }));
        QVERIFY(QMetaObject::invokeMethod(tree, "slotImport"));
        auto *dialog = tree->findChild<IMPORT_DATA *>();
        QVERIFY(dialog);
        QTemporaryDir folder;
        QFile card(folder.filePath(QStringLiteral("one.vcf")));
        QVERIFY(card.open(QIODevice::WriteOnly));
        card.write("BEGIN:VCARD\nN:One;Ann\nEND:VCARD\n");
        card.close();
        dialog->findChild<QLineEdit *>(QStringLiteral("f_file"))->setText(card.fileName());
        dialog->findChild<QPushButton *>(QStringLiteral("f_import"))->click();

        QTRY_VERIFY_WITH_TIMEOUT(listed(), 30000);
        // init gives p no children, so hasChildren() turning true shows that the tree has taken
        // notice of the import.
        QTRY_VERIFY(idle(tree) && tree->proxyModel()->hasChildren(row(tree, { "p" })));
        QVERIFY(expand(tree, { "p" }));
        // The imported person is the sole child of p and therefore stands in row 0. The index is
        // taken after expand() has left the tree idle.
        const QModelIndex imported = tree->proxyModel()->index(0, 0, row(tree, { "p" }));
        QTRY_VERIFY(imported.data().toString().contains(QLatin1String("Ann")));
    }

    // Runs in two processes. The parent makes a first start, expands p and q, moves the splitter,
    // exits and starts a child on the same settings. The child goes through the same opening
    // steps, compares what it finds and returns early, before it could change the state or start a
    // child of its own.
    void treeComesBackAsItWasLeft()
    {
        QFETCH(bool, treeCurrent);
        MSettings *settings = MSettings::instance();
        const QString widthKey = QStringLiteral("test/preview-width");
        if (!TestSupport::readsSettingsOfParent()) {
            // A first start, over root > p > q > n and root > r.
            settings->remove(QStringLiteral("general/main-window-tabs"));
            settings->setValue(QStringLiteral("general/run-init-wizard"), false);
            db.put("q", "project", { { "name", "Quest" } });
            db.put("n", "note", { { "name", "Needle" } });
            db.put("r", "project", { { "name", "Rest" } });
            db.link("l2", "root", "project", "r", "project");
            db.link("l3", "p", "project", "q", "project");
            db.link("l4", "q", "project", "n", "note");
        }
        // Both processes expect the same tabs, for different reasons: the parent because nothing
        // was saved, the child because the parent saved these two.
        const QList<QByteArray> firstStart { "dashboard", "tree" };
        auto *window = new ORVI;
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE_WITH_TIMEOUT(window->tabKeyList(), firstStart, 30000);
        // The deferred start sets the current tab from the settings, so the index is neither read
        // nor changed before it has ended.
        QVERIFY(QTest::qWaitFor(AppTest::ownerDialogAsked, 30000));
        auto *tree = qobject_cast<PROJECTTREE *>(tabs(window)->widget(1));
        QVERIFY(tree);

        if (TestSupport::readsSettingsOfParent()) {
            QCOMPARE(tabs(window)->currentIndex(), treeCurrent ? 1 : 0);
            // In the dashboard row the tree is still hidden. It is brought to the front before its
            // rows and its splitter are examined.
            tabs(window)->setCurrentIndex(1);
            QVERIFY(QTest::qWaitFor([tree] { return idle(tree); }, 20000));
            QTRY_VERIFY(view(tree)->isExpanded(row(tree, { "p" })));
            QTRY_VERIFY(view(tree)->isExpanded(row(tree, { "p", "q" })));
            // The parent left r closed, so a restore that opened all rows would fail here.
            QVERIFY(!view(tree)->isExpanded(row(tree, { "r" })));
            // The expected width comes from a key that the test itself wrote in the parent,
            // independent of how the program stores its splitter.
            QTRY_COMPARE(panes(tree)->sizes().value(0), settings->value(widthKey).toInt());
            return;
        }

        tabs(window)->setCurrentIndex(1);
        QVERIFY(QTest::qWaitFor([tree] { return idle(tree); }, 20000));
        QVERIFY(expand(tree, { "p" }));
        QVERIFY(expand(tree, { "p", "q" }));
        QSplitter *splitter = panes(tree);
        // The second pane needs a width before the handle can move into it; until the layout is
        // done its size may still be 0.
        QTRY_VERIFY(splitter->isVisible() && splitter->sizes().value(1) > 0);
        // A first pane of 300, for example, goes to 360. The child then cannot pass with the width
        // the tree opens with by default.
        const int wider = splitter->sizes().value(0) + 60;
        TreeTest::dragSplitter(splitter, wider);
        // Minimum sizes can stop a handle short of its goal, so the width is confirmed before it
        // becomes the expected value.
        QCOMPARE(splitter->sizes().value(0), wider);
        // Done last, so that the exit saves index 0 as current while the expanded rows and the
        // width stay with the tree behind it.
        if (!treeCurrent)
            tabs(window)->setCurrentIndex(0);
        QVERIFY(AppTest::exitThrough(window));

        settings->setValue(widthKey, wider);
        // Another process sees just what has been written out, so this has to come before the
        // child starts.
        settings->sync();
        QByteArray output;
        const int result = TestSupport::runChildOnSettings(
            QStringLiteral("treeComesBackAsItWasLeft:") + QString::fromLatin1(QTest::currentDataTag()),
            &output);
        QVERIFY2(result == 0, output.constData());
        // An exit code of 0 would also come from a run that skipped the case, so the PASS line is
        // required too. The text ends at the bracket because QtTest puts the tag of the row after
        // it.
        QVERIFY2(output.contains("PASS   : tst_MainWindowProjectTree::treeComesBackAsItWasLeft("),
            output.constData());
    }
};

QTEST_MAIN(tst_MainWindowProjectTree)
#include "tst_mainwindow_projecttree.moc"
