/*
 * Checks that the tabs of the main window and its list of keys stay in step while tabs are opened,
 * restored, moved, closed, saved and reloaded. Most cases put keys into the settings, build a
 * window and compare tabKeyList() with the tab widget. Settings have to be in place before the
 * window exists, because its deferred start reads them later from the event loop. A case either
 * waits for that start with startedWindow() or makes it harmless by turning the owner check off.
 */
#include "app/orvi.h"
#include "apptestsupport.h"
#include "dashboard/dashboard.h"
#include "database/msettings.h"
#include "doctypes/doctypes.h"
#include "standin.h"
#include "storefixture.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

// The window's deferred start restores a saved key that opens nothing, so
// that no tab of its own joins the ones a case opens, however late it runs.
static void startWithoutTabs()
{
    MSettings::instance()->setValue(
        QStringLiteral("general/main-window-tabs"), QVariantList { QByteArray("none") });
    // An index of -1 names no tab, so a late start does not change which tab a case has made
    // current.
    MSettings::instance()->setValue(QStringLiteral("general/main-window-current-tab"), -1);
}

// A widget that reports the project it shows, as a project tree does.
class ProjectShower : public QWidget
{
    Q_OBJECT
signals:
    // projectTabTitle connects this signal by its text, so a change of name or argument types
    // shows up at run time and not when compiling.
    void projectChanged(const QByteArray &id, const QString &name);
};

// The tabs of the main window: opened by key, restored, moved, closed,
// saved, and reloaded with everything.
class tst_MainWindowTabs : public QObject
{
    Q_OBJECT

    StoreDb db;

    static QTabWidget *tabs(ORVI *window)
    {
        return window->findChild<QTabWidget *>(QStringLiteral("f_tabwidget"));
    }

    static AppTestList *listAt(ORVI *window, int index)
    {
        // Gives null for an index without a tab and for a tab that holds another kind of widget.
        return qobject_cast<AppTestList *>(tabs(window)->widget(index));
    }

    static QList<AppTestList *> lists(ORVI *window)
    {
        // Entry i belongs to tab i. A tab that is no AppTestList stays in the result as null, so
        // positions and count still match the tab widget.
        QList<AppTestList *> found;
        for (int i = 0; i < tabs(window)->count(); ++i)
            found.append(listAt(window, i));
        return found;
    }

    static void saveTabs(const QList<QByteArray> &keys)
    {
        // Without keys an empty list is written, which the window treats as nothing saved: it then
        // opens the dashboard and the tree.
        QVariantList saved;
        for (const QByteArray &key : keys)
            saved.append(key);
        MSettings::instance()->setValue(QStringLiteral("general/main-window-tabs"), saved);
    }

    static QList<QByteArray> savedTabs()
    {
        QList<QByteArray> keys;
        for (const QVariant &key :
            MSettings::instance()->value(QStringLiteral("general/main-window-tabs")).toList())
            keys.append(key.toByteArray());
        return keys;
    }

    // A window whose deferred start has run to its end.
    static ORVI *startedWindow()
    {
        // The owner dialog marks the end of the start, so general/check_user must not be turned
        // off for this. When the 30 seconds run out there is just a warning and the window is
        // returned all the same; a case that depends on the start has to check for itself. The
        // caller gets the pointer, and cleanup calls AppTest::deleteWindows().
        auto *window = new ORVI;
        if (!QTest::qWaitFor(AppTest::ownerDialogAsked, 30000))
            qWarning("the deferred start did not end");
        return window;
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        DOCTYPES::registerAll();
        AppTest::registerDoctype("t");
        AppTest::registerDoctype("u");
        AppTest::registerDoctype("search");
        AppTest::makeCaches();
    }

    void init()
    {
        TestSupport::resetState();
        db.create(QStringLiteral("tabs"));
        // Not a first start: the deferred start ends in the owner check.
        MSettings::instance()->setValue(QStringLiteral("general/run-init-wizard"), false);
        // The default for cases that save no tabs of their own: a key that opens nothing, where an
        // empty list would bring up the first-start tabs.
        saveTabs({ "none" });
        DialogAnswerer::startAnswering();
    }

    void cleanup()
    {
        AppTest::deleteWindows();
        DialogAnswerer::stopAnswering();
        db.drop();
    }

    void restoresEachSavedKeyOnce_data()
    {
        QTest::addColumn<QList<QByteArray>>("saved");
        QTest::addColumn<QList<QByteArray>>("expected");
        QTest::addColumn<bool>("slowServer");
        // The first appearance of a key decides its place: t, u, t, u comes back as t, u. The key
        // "bogus" is not registered, opens nothing and is gone from the saved tabs after the exit
        // as well.
        const QList<QByteArray> repeated { "t", "bogus", "t" };
        const QList<QByteArray> two { "t", "u", "t", "u" };
        QTest::newRow("a key twice and an unknown key") << repeated << QList<QByteArray> { "t" } << false;
        QTest::newRow("two keys twice") << two << QList<QByteArray> { "t", "u" } << false;
        QTest::newRow("every answer 300 ms late") << two << QList<QByteArray> { "t", "u" } << true;
    }

    void restoresEachSavedKeyOnce()
    {
        QFETCH(QList<QByteArray>, saved);
        QFETCH(QList<QByteArray>, expected);
        QFETCH(bool, slowServer);

        // The stand-in passes every request on to the server and holds each
        // answer back 300 ms, so that the restore runs in nested loops.
        StandIn standIn;
        // The responder holds this and server by reference, so they are locals of the case and not
        // of the if block, where they would be gone before the window sends its requests.
        QNetworkAccessManager forwarder;
        const TestSupport::Server server = TestSupport::Server::fromEnvironment();
        if (slowServer) {
            standIn.setResponder([&](const StandIn::Logged &request, StandIn::Answer *answer) {
                QNetworkRequest forward(QUrl::fromEncoded("http://" + server.host.toLatin1() + ':'
                    + QByteArray::number(server.port) + request.target()));
                // The credentials are the one header carried over. Method, body and the target
                // with its query go along unchanged.
                const QByteArray auth = request.header("Authorization");
                if (!auth.isEmpty())
                    forward.setRawHeader("Authorization", auth);
                QNetworkReply *reply = forwarder.sendCustomRequest(forward, request.method, request.body);
                // The answer has to be filled in before the responder returns, so the reply is
                // waited for in a loop of its own.
                QEventLoop loop;
                connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
                loop.exec();
                // A forward that got no HTTP answer has no such attribute, and the status becomes
                // 0.
                answer->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                answer->body = reply->readAll();
                answer->delayMs = 300;
                reply->deleteLater();
                return true;
            });
            TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), standIn.port(), db.name);
        }
        saveTabs(saved);

        ORVI *window = startedWindow();
        // startedWindow() only warns after a timeout; here an unfinished start has to fail the
        // case, because the keys would be compared too early.
        QVERIFY(AppTest::ownerDialogAsked());
        QCOMPARE(window->tabKeyList(), expected);
        QCOMPARE(tabs(window)->count(), expected.size());
        for (AppTestList *list : lists(window)) {
            QVERIFY(list);
            QTRY_COMPARE_WITH_TIMEOUT(list->fills, 1, 20000);
        }

        QVERIFY(AppTest::exitThrough(window));
        // The exit writes back what was open, so the repeated and unknown keys do not return at
        // the next start.
        QCOMPARE(savedTabs(), expected);
    }

    void movedTabKeepsItsKey()
    {
        MSettings::instance()->setValue(QStringLiteral("general/check_user"), false);
        startWithoutTabs();
        ORVI window;
        window.newDocumentList("t");
        window.newDocumentList("u");
        // The tabs t, u become u, t. The tab bar moves them by itself, and the key list of the
        // window has to follow.
        tabs(&window)->tabBar()->moveTab(0, 1);
        QCOMPARE(window.tabKeyList(), (QList<QByteArray> { "u", "t" }));

        // Switching to an open list finds it where it is now.
        tabs(&window)->setCurrentIndex(0);
        // With one tab per list, which is the default, this selects the open tab. Keys left in the
        // old order would lead to index 0, which is u.
        window.newDocumentList("t");
        QCOMPARE(tabs(&window)->currentIndex(), 1);
        QCOMPARE(listAt(&window, 1)->key(), QByteArray("t"));

        // Closing the first tab takes its own key with it.
        emit tabs(&window)->tabCloseRequested(0);
        QCOMPARE(window.tabKeyList(), QList<QByteArray> { "t" });
        QCOMPARE(listAt(&window, 0)->key(), QByteArray("t"));
        // The key of u left with its tab, so this opens a new list at the end instead of switching
        // to one that is gone.
        window.newDocumentList("u");
        QCOMPARE(window.tabKeyList(), (QList<QByteArray> { "t", "u" }));
        QCOMPARE(listAt(&window, 1)->key(), QByteArray("u"));
    }

    void closingTabFreesItsList_data()
    {
        QTest::addColumn<bool>("idle");
        QTest::newRow("list idle") << true;
        QTest::newRow("list filling") << false;
    }

    void closingTabFreesItsList()
    {
        QFETCH(bool, idle);
        MSettings::instance()->setValue(QStringLiteral("general/check_user"), false);
        startWithoutTabs();
        ORVI window;
        window.newDocumentList("t");
        QPointer<AppTestList> list = listAt(&window, 0);
        QVERIFY(list);
        // In the second row the list has to be caught in the middle of its filling, so its state
        // is checked right after opening, without letting events run in between.
        if (idle)
            QTRY_VERIFY(list->fills == 1 && !list->isFilling());
        else
            QVERIFY(list->isFilling());

        emit tabs(&window)->tabCloseRequested(0);
        QCOMPARE(tabs(&window)->count(), 0);
        QVERIFY(window.tabKeyList().isEmpty());
        // The tab goes at once, the list possibly later, as a running fill may have to end first.
        QTRY_VERIFY(list.isNull());
    }

    void searchTabKeepsAnEmptyKey()
    {
        ORVI *window = startedWindow();
        window->newDocumentList("t");
        QVERIFY(QMetaObject::invokeMethod(window, "slotSearch"));
        // The second search opens a tab of its own: an empty key does not count as already open,
        // even with one tab per list.
        QVERIFY(QMetaObject::invokeMethod(window, "slotSearch"));
        window->newDocumentList("u");
        QCOMPARE(window->tabKeyList(), (QList<QByteArray> { "t", "", "", "u" }));
        QCOMPARE(tabs(window)->tabText(1), QStringLiteral("Search"));

        // The key list stays in step with the tabs.
        window->newDocumentList("u");
        QCOMPARE(tabs(window)->currentIndex(), 3);
        emit tabs(window)->tabCloseRequested(1);
        // The tabs were t, search, search, u with u at 3. With one search closed u is at 2; a key
        // list that had kept the closed entry would still point to 3.
        window->newDocumentList("u");
        QCOMPARE(tabs(window)->currentIndex(), 2);
        QCOMPARE(listAt(window, 2)->key(), QByteArray("u"));

        QVERIFY(AppTest::exitThrough(window));
        // The empty key of the search that is still open is left out, so just the two lists come
        // back.
        QCOMPARE(savedTabs(), (QList<QByteArray> { "t", "u" }));
    }

    void oneTabPerListWhenSet_data()
    {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<int>("tabsAfterTwo");
        // An invalid QVariant leaves the setting unwritten, so this row shows that the default
        // equals "on".
        QTest::newRow("default") << QVariant() << 1;
        QTest::newRow("on") << QVariant(true) << 1;
        QTest::newRow("off") << QVariant(false) << 2;
    }

    void oneTabPerListWhenSet()
    {
        QFETCH(QVariant, setting);
        QFETCH(int, tabsAfterTwo);
        MSettings::instance()->setValue(QStringLiteral("general/check_user"), false);
        if (setting.isValid())
            MSettings::instance()->setValue(QStringLiteral("general/only-one-tab-with-list"), setting);
        startWithoutTabs();
        ORVI window;
        window.newDocumentList("t");
        window.newDocumentList("u");
        window.newDocumentList("t");
        // The number stands for the tabs of t after it was opened twice; the tab of u adds one.
        // With the setting on there are t, u and the third call returns to index 0. With it off
        // there are t, u, t and the new tab at index 2 is current.
        QCOMPARE(tabs(&window)->count(), tabsAfterTwo + 1);
        QCOMPARE(tabs(&window)->currentIndex(), tabsAfterTwo == 1 ? 0 : 2);
        QCOMPARE(tabs(&window)->tabText(0), QStringLiteral("Test t"));
    }

    void projectTabTitle_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("a project") << QByteArray("p1") << "Alpha"
                                   << "Alpha";
        // The top and a missing id both arrive without a name and fall back to the general title,
        // so a tab is not left blank.
        QTest::newRow("the top") << QByteArray("root") << ""
                                 << "Project tree";
        QTest::newRow("no project") << QByteArray() << ""
                                    << "Project tree";
    }

    void projectTabTitle()
    {
        QFETCH(QByteArray, id);
        QFETCH(QString, name);
        QFETCH(QString, title);
        MSettings::instance()->setValue(QStringLiteral("general/check_user"), false);
        startWithoutTabs();
        ORVI window;
        auto *shower = new ProjectShower;
        // The title differs from the expected ones, so a slot that changed nothing would fail in
        // each row.
        window.addTab(shower, QIcon(), QStringLiteral("Earlier"), "tree");
        QVERIFY(connect(shower, SIGNAL(projectChanged(QByteArray, QString)), &window,
            SLOT(slotProjectChanged(QByteArray, QString))));
        emit shower->projectChanged(id, name);
        QCOMPARE(tabs(&window)->tabText(0), title);
    }

    void dashboardOpensWhenNothingWasSaved_data()
    {
        QTest::addColumn<QList<QByteArray>>("saved");
        QTest::addColumn<QList<QByteArray>>("expected");
        // The tree comes along only when nothing was saved. A saved dashboard returns at its own
        // place, with no tree added.
        QTest::newRow("nothing saved") << QList<QByteArray>() << QList<QByteArray> { "dashboard", "tree" };
        QTest::newRow("saved beside a list")
            << QList<QByteArray> { "t", "dashboard" } << QList<QByteArray> { "t", "dashboard" };
    }

    void dashboardOpensWhenNothingWasSaved()
    {
        QFETCH(QList<QByteArray>, saved);
        QFETCH(QList<QByteArray>, expected);
        MSettings::instance()->setValue(QStringLiteral("general/check_user"), false);
        saveTabs(saved);
        ORVI window;
        QTRY_COMPARE_WITH_TIMEOUT(window.tabKeyList(), expected, 20000);
        const int index = expected.indexOf("dashboard");
        QVERIFY(qobject_cast<DASHBOARD *>(tabs(&window)->widget(index)));
        QCOMPARE(tabs(&window)->tabText(index), QStringLiteral("Dashboard"));
        // The dashboard is already open, so asking for it by key must not add a second tab.
        window.newDocumentList("dashboard");
        QCOMPARE(window.tabKeyList(), expected);
    }

    void reloadOfEverythingReloadsEachTabOnce()
    {
        StandIn standIn;
        db.routeThrough(standIn);
        MSettings::instance()->setValue(QStringLiteral("general/check_user"), false);
        saveTabs({ "t", "u" });
        // Three windows with two lists each make six lists that one reload has to reach.
        QList<ORVI *> windows { new ORVI, new ORVI, new ORVI };
        QList<AppTestList *> all;
        for (ORVI *window : windows) {
            QTRY_COMPARE_WITH_TIMEOUT(tabs(window)->count(), 2, 20000);
            all += lists(window);
        }
        // The first fills have to be over before the reload, or the counts could not tell a second
        // fill from a late first one.
        for (AppTestList *list : all)
            QTRY_VERIFY(list->fills == 1 && !list->isFilling());
        standIn.clearLog();

        // Called on the middle window, so the reload has to reach the windows built before and
        // after it.
        QVERIFY(QMetaObject::invokeMethod(windows.at(1), "slotReloadAll"));
        for (AppTestList *list : all)
            QTRY_VERIFY(list->fills == 2 && !list->isFilling());
        // The caches are shared, so they are read once for the three windows and not once for
        // each.
        QCOMPARE(countRequests(standIn, QStringLiteral("GET view:zones-only")), 1);
        // A second look after the waits: a list checked early could have been filled a third time
        // while the others were still being waited for.
        for (AppTestList *list : all)
            QCOMPARE(list->fills, 2);
    }
};

QTEST_MAIN(tst_MainWindowTabs)
#include "tst_mainwindow_tabs.moc"
