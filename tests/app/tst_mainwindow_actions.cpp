/*
 * Checks an ORVI main window from the outside: tests find its tool bars by object name and its
 * actions by text, then compare texts, enabled states and what a trigger opens. What a window may
 * offer depends on the plugins in DOCUMENT_PLUGINS::plugins, so the tests that need special types
 * change that registry first and build the window afterwards. Registry and settings are shared by
 * all tests, which is why init() resets state and registers the types again before each test and
 * data row. cleanup() then removes the windows that are left.
 */
#include "app/about.h"
#include "app/orvi.h"
#include "apptestsupport.h"
#include "database/busy.h"
#include "database/msettings.h"
#include "doctypes/doctypes.h"
#include "store/document_plugin.h"
#include "store/document_plugin_abstract.h"
#include "store/document_plugins.h"
#include "testeditor.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPropertyAnimation>
#include <QTabWidget>
#include <QToolBar>
#include <QtTest>

namespace {

// A type that offers a list, an editor, both or neither, and counts what it
// is asked to make.
class OfferingPlugin : public DOCUMENT_PLUGIN
{
public:
    // The counter is borrowed, not owned, so it has to stay alive for as long as one of the create
    // methods can be called.
    OfferingPlugin(const QByteArray &key, bool list, bool editor, int *made)
        : m_key(key), m_list(list), m_editor(editor), m_made(made)
    {
    }
    QByteArray doctype() override { return m_key; }
    QString title() override { return QStringLiteral("Test ") + QString::fromLatin1(m_key); }
    bool hasList() override { return m_list; }
    bool hasEditor() override { return m_editor; }
    // Counts the call before looking at m_list, so asking a type without a list leaves a trace
    // too, although it gets nullptr.
    DOCUMENTLIST *createList(QWidget *parent, bool chooser) override
    {
        ++*m_made;
        return m_list ? new AppTestList(parent, chooser, m_key) : nullptr;
    }
    // Counted like createList(), into the same counter. One number thus covers both kinds of
    // request.
    DOCUMENT *createDocument(QWidget *parent) override
    {
        ++*m_made;
        return m_editor ? new TestEditor(parent) : nullptr;
    }

private:
    QByteArray m_key;
    bool m_list;
    bool m_editor;
    int *m_made;
};

} // namespace

// The face of the main window: tool bars and menus with their actions in
// order, which actions work while their targets are missing, and the busy
// indicator.
class tst_MainWindowActions : public QObject
{
    Q_OBJECT

    static QStringList texts(const QList<QAction *> &actions)
    {
        // Separators have no text to compare, so they become "-". Comparing the resulting list
        // checks the grouping of a menu along with its order.
        QStringList result;
        for (QAction *action : actions)
            result.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return result;
    }

    // Returns the menu of the first entry with this exact title, or nullptr if the menu bar has no
    // such entry.
    static QMenu *menu(ORVI *window, const QString &title)
    {
        for (QAction *entry : window->menuBar()->actions()) {
            if (entry->text() == title)
                return entry->menu();
        }
        return nullptr;
    }

    // Looks in one named bar only, because a text alone does not identify an action: two different
    // actions are called "Timetracker". The bar has to exist, since the result of findChild() is
    // used directly; an unknown text gives nullptr.
    static QAction *toolAction(ORVI *window, const QString &bar, const QString &text)
    {
        for (QAction *action : window->findChild<QToolBar *>(bar)->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        AppTest::makeCaches();
    }

    // QtTest runs this before every test function and again before every data row, so no row sees
    // plugins or settings changed by the row before it.
    void init()
    {
        TestSupport::resetState();
        DOCTYPES::registerAll();
        // The owner check stays off so that its dialog does not mix with what a test looks at.
        // preferencesSetTheToolBarLook() turns it on for itself.
        MSettings::instance()->setValue(QStringLiteral("general/check_user"), false);
        // Several tests compare the complete tab list, such as no tab at all or just "person", so
        // the windows must not start with tabs from saved settings.
        MSettings::instance()->setValue(
            QStringLiteral("general/main-window-tabs"), QVariantList { QByteArray("none") });
        DialogAnswerer::startAnswering();
    }

    // The windows go first, while dialogs are still being answered; the answerer stops only when
    // no window is left to ask.
    void cleanup()
    {
        AppTest::deleteWindows();
        DialogAnswerer::stopAnswering();
    }

    void toolBarsHoldTheirActions_data()
    {
        // The name column holds the object name that findChild() searches for, and the other tests
        // use the same names. Renaming a bar means changing them all.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("actions");
        // Plain literals are enough here because QtTest stores them as QString, which is the type
        // of the columns.
        QTest::newRow("window") << "toolbar-orvi-window"
                                << "Main window toolbar"
                                << QStringList { "Exit", "New window", "Preferences", "About" };
        QTest::newRow("tools") << "toolbar-orvi-tools"
                               << "Orvi tools toolbar"
                               << QStringList { "Dashboard", "Search", "Project tree", "Mail", "Timetracker",
                                      "Connect phone", "Replicate database" };
        QTest::newRow("lists") << "toolbar-orvi-lists"
                               << "Lists toolbar"
                               << QStringList { "Projects", "Companies", "Persons", "Events", "Tasks",
                                      "Files", "Notes", "Timesheets", "Reports" };
        QTest::newRow("add") << "toolbar-orvi-add"
                             << "Add items toolbar"
                             << QStringList { "New project", "New company", "New person", "New event",
                                    "New task", "New file", "New note", "New timesheet", "New report" };
    }

    void toolBarsHoldTheirActions()
    {
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(QStringList, actions);
        ORVI window;
        auto *bar = window.findChild<QToolBar *>(name);
        QVERIFY(bar);
        QCOMPARE(bar->windowTitle(), title);
        // Compares whole lists, so a missing, an additional or a moved action fails the row.
        QCOMPARE(texts(bar->actions()), actions);
        QCOMPARE(window.toolBarArea(bar), Qt::TopToolBarArea);
    }

    void menusHoldTheirActions_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("actions");
        // Each "-" stands for a separator, as texts() writes it. The position of "Timetracker" as
        // the second entry also matters to oneActionStandsEverywhere(), which fetches it by index.
        QTest::newRow("File") << "File"
                              << QStringList { "New window", "Timetracker", "Import data", "Bizlist",
                                     "Connect phone", "-", "Initial setup wizard", "Preferences",
                                     "Security Zones", "Users", "Custom columns", "-", "Replicate database",
                                     "Maintenance database", "Database export", "Conflicts", "DB info", "-",
                                     "Exit" };
        QTest::newRow("Data") << "Data"
                              << QStringList { "Search", "-", "Persons", "Events", "Companies",
                                     "Project tree", "Projects", "Tasks", "Files", "Notes", "Timesheets",
                                     "Timetracker", "Reports", "-", "New person", "New event", "New company",
                                     "New project", "New task", "New file", "New note", "New timesheet",
                                     "New report", "-", "Replicate database", "Dashboard", "Mail" };
        // These entries have to match the window titles of the four bars, as listed in
        // toolBarsHoldTheirActions_data().
        QTest::newRow("View") << "View"
                              << QStringList { "Main window toolbar", "Lists toolbar", "Add items toolbar",
                                     "Orvi tools toolbar" };
        QTest::newRow("Help") << "Help" << QStringList { "DB info", "About" };
    }

    void menusHoldTheirActions()
    {
        QFETCH(QString, title);
        QFETCH(QStringList, actions);
        ORVI window;
        // The order of the menus themselves is checked again in each row, before the row's own
        // menu is searched.
        QCOMPARE(texts(window.menuBar()->actions()), (QStringList { "File", "Data", "View", "Help" }));
        QMenu *found = menu(&window, title);
        QVERIFY(found);
        QCOMPARE(texts(found->actions()), actions);
    }

    // The "New ..." actions as the types give them, the same in the tool
    // bar and the Data menu.
    void newActionsCarryTheTypesTips()
    {
        ORVI window;
        const QList<QAction *> adds
            = window.findChild<QToolBar *>(QStringLiteral("toolbar-orvi-add"))->actions();
        // Without this count an empty bar would pass, as the loop below would have nothing to
        // check.
        QCOMPARE(adds.size(), 9);
        const QList<QAction *> data = menu(&window, QStringLiteral("Data"))->actions();
        for (QAction *add : adds) {
            // Cuts off the four characters of "New ". "New project" leaves "project", and the
            // expected tip is "Add new project to database".
            const QString noun = add->text().mid(4);
            QCOMPARE(add->toolTip(), "Add new " + noun + " to database");
            QVERIFY(!add->icon().isNull());
            QVERIFY(add->isEnabled());
            // contains() compares pointers, so an equal-looking second action in the menu would
            // not do: it has to be the same object.
            QVERIFY(data.contains(add));
        }
    }

    void oneActionStandsEverywhere()
    {
        ORVI window;
        // Takes the pointer from the tool bar and looks for that very object in both menus. Its
        // enabled state, icon and text can then never differ between the places.
        QAction *inBar
            = toolAction(&window, QStringLiteral("toolbar-orvi-tools"), QStringLiteral("Replicate database"));
        QVERIFY(inBar);
        QVERIFY(menu(&window, QStringLiteral("File"))->actions().contains(inBar));
        QVERIFY(menu(&window, QStringLiteral("Data"))->actions().contains(inBar));
        const QList<QAction *> file = menu(&window, QStringLiteral("File"))->actions();
        // Fetched by position, as the second entry of the File menu. An entry put in before it has
        // to be followed here.
        QAction *trackerWindow = file.at(1);
        QCOMPARE(trackerWindow->shortcut(), QKeySequence(Qt::Key_F6));
        QAction *trackerList
            = toolAction(&window, QStringLiteral("toolbar-orvi-tools"), QStringLiteral("Timetracker"));
        // Both actions read "Timetracker" but are separate objects: the one in the File menu is
        // for the window, the one in the tool bar is for the list. Their tips tell them apart.
        QVERIFY(trackerList != trackerWindow);
        QCOMPARE(trackerList->toolTip(), QStringLiteral("Show list of timesheets in timetracker"));
        QCOMPARE(trackerWindow->toolTip(), QStringLiteral("Show window with timetracker"));
    }

    void actionsWaitForTheirTargets()
    {
        // Nothing registered for persons, no editor for reports: their
        // actions stay put, disabled.
        {
            // take() removes the entry and hands over the pointer, so the plugin has to be deleted
            // here. This comes before the window is built because the actions are tested right
            // after construction.
            delete DOCUMENT_PLUGINS::plugins.take("person");
            // Registered without the second argument, the type has a list but no editor. Passing
            // true, as for "note" further down, adds the editor.
            AppTest::registerDoctype("report");
            ORVI window;
            QAction *persons
                = toolAction(&window, QStringLiteral("toolbar-orvi-lists"), QStringLiteral("Persons"));
            QAction *newNote
                = toolAction(&window, QStringLiteral("toolbar-orvi-add"), QStringLiteral("New report"));
            QVERIFY(!persons->isEnabled());
            QVERIFY(!newNote->isEnabled());
            // Actions that do not depend on a document type must stay usable even when a type is
            // missing.
            QVERIFY(AppTest::action(&window, QStringLiteral("Preferences"))->isEnabled());
            QVERIFY(AppTest::action(&window, QStringLiteral("New window"))->isEnabled());
            QVERIFY(AppTest::action(&window, QStringLiteral("Exit"))->isEnabled());
            // A trigger from code must not get past the disabled state either, so the tab count
            // has to remain zero.
            persons->trigger();
            QCOMPARE(window.findChild<QTabWidget *>()->count(), 0);
        }

        // The first window ended with its block. The registry is changed again before a second
        // window is built, which has to show the new state.
        AppTest::registerDoctype("person");
        AppTest::registerDoctype("note", true);
        ORVI window;
        QAction *persons
            = toolAction(&window, QStringLiteral("toolbar-orvi-lists"), QStringLiteral("Persons"));
        QAction *newNote
            = toolAction(&window, QStringLiteral("toolbar-orvi-add"), QStringLiteral("New note"));
        QAction *notes = toolAction(&window, QStringLiteral("toolbar-orvi-lists"), QStringLiteral("Notes"));
        QVERIFY(persons->isEnabled());
        QVERIFY(newNote->isEnabled());
        QVERIFY(notes->isEnabled());
        // "person" was registered without an editor, so its list action is enabled while its add
        // action is not. The two are decided separately.
        QVERIFY(!toolAction(&window, QStringLiteral("toolbar-orvi-add"), QStringLiteral("New person"))
                     ->isEnabled());

        persons->trigger();
        QCOMPARE(window.tabKeyList(), QList<QByteArray> { "person" });
        QCOMPARE(window.findChild<QTabWidget *>()->tabText(0), QStringLiteral("Test person"));
        // Taken before the trigger, so that the later comparison proves a new top-level widget and
        // not one that was already there.
        const int before = QApplication::topLevelWidgets().size();
        newNote->trigger();
        QWidget *editor = nullptr;
        // The editor has no parent, so findChild() on the window would not reach it; it has to be
        // searched among the application's top-level widgets.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<TestEditor *>(widget))
                editor = widget;
        }
        QVERIFY(QApplication::topLevelWidgets().size() > before);
        QVERIFY(editor);
        QVERIFY(editor->isVisible());
        QVERIFY(!editor->parent());
        // Without a parent nothing else deletes the editor, and it would still be found by the
        // next test that searches the top-level widgets.
        delete editor;
    }

    // Each type's list and add actions follow what its plugin says it
    // offers; the window makes nothing to find out, and an enabled action
    // opens what it names.
    void actionsFollowWhatTheTypesOffer_data()
    {
        // The list and editor columns serve twice: they configure the plugin and are also the
        // expected enabled states of the two actions.
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("listText");
        QTest::addColumn<QString>("addText");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("list");
        QTest::addColumn<bool>("editor");
        // The key needs an explicit QByteArray, because a plain literal would be stored as QString
        // and not match the column type.
        QTest::newRow("person: list and editor") << QByteArray("person") << "Persons"
                                                 << "New person" << true << true << true;
        QTest::newRow("event: list only") << QByteArray("event") << "Events"
                                          << "New event" << true << true << false;
        QTest::newRow("company: editor only") << QByteArray("company") << "Companies"
                                              << "New company" << true << false << true;
        QTest::newRow("report: neither") << QByteArray("report") << "Reports"
                                         << "New report" << true << false << false;
        QTest::newRow("project: list and editor") << QByteArray("project") << "Projects"
                                                  << "New project" << true << true << true;
        QTest::newRow("task: list only") << QByteArray("task") << "Tasks"
                                         << "New task" << true << true << false;
        QTest::newRow("file: editor only") << QByteArray("file") << "Files"
                                           << "New file" << true << false << true;
        QTest::newRow("note: neither") << QByteArray("note") << "Notes"
                                       << "New note" << true << false << false;
        // Without a plugin both actions have to be disabled, so list and editor are false here
        // although no plugin is there to report them.
        QTest::newRow("timesheet: not registered") << QByteArray("timesheet") << "Timesheets"
                                                   << "New timesheet" << false << false << false;
    }

    void actionsFollowWhatTheTypesOffer()
    {
        QFETCH(QByteArray, key);
        QFETCH(QString, listText);
        QFETCH(QString, addText);
        QFETCH(bool, registered);
        QFETCH(bool, list);
        QFETCH(bool, editor);
        int made = 0;
        // The type registered by init() has to go in every row: inserting over it would lose the
        // old pointer, and the unregistered row needs the key absent.
        delete DOCUMENT_PLUGINS::plugins.take(key);
        if (registered)
            DOCUMENT_PLUGINS::plugins.insert(key, new OfferingPlugin(key, list, editor, &made));

        ORVI window;
        // Checked directly after construction: the window may ask hasList() and hasEditor(), but
        // must not create a list or an editor to find out.
        QCOMPARE(made, 0);
        QAction *listAction = toolAction(&window, QStringLiteral("toolbar-orvi-lists"), listText);
        QAction *addAction = toolAction(&window, QStringLiteral("toolbar-orvi-add"), addText);
        QVERIFY(listAction);
        QVERIFY(addAction);
        QCOMPARE(listAction->isEnabled(), list);
        QCOMPARE(addAction->isEnabled(), editor);

        // Both actions are triggered even when disabled. In that case no tab may appear and,
        // further down, no editor either.
        listAction->trigger();
        QCOMPARE(window.tabKeyList(), list ? QList<QByteArray> { key } : QList<QByteArray>());
        addAction->trigger();
        TestEditor *opened = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *candidate = qobject_cast<TestEditor *>(widget))
                opened = candidate;
        }
        QCOMPARE(opened != nullptr, editor);
        // The editor belongs to nobody else. In rows without one this deletes a null pointer,
        // which does nothing.
        delete opened;
        // One creation for each thing offered: "person" gives 1 + 1 = 2, "event" 1 + 0 = 1 and
        // "report" 0. A create call from a disabled action would be counted as well and exceed the
        // sum.
        QCOMPARE(made, int(list) + int(editor));
    }

    void shellDialogsOpenFromTheirActions()
    {
        ORVI window;
        QVERIFY(AppTest::action(&window, QStringLiteral("DB info"))->isEnabled());
        QAction *about = AppTest::action(&window, QStringLiteral("About"));
        QVERIFY(about->isEnabled());
        about->trigger();
        // A second trigger while the first box is open has to give another box. This works only
        // because the boxes are not modal and trigger() returns at once.
        about->trigger();
        const QList<ABOUT *> boxes = window.findChildren<ABOUT *>();
        QCOMPARE(boxes.size(), 2);
        QVERIFY(boxes.first()->isVisible());
        QVERIFY(!boxes.first()->isModal());
        boxes.first()->close();
        // Closing has to remove the box from the window's children, not just hide it. That may
        // need the event loop, so the check is repeated until it holds or times out.
        QTRY_COMPARE(window.findChildren<ABOUT *>().size(), 1);
    }

    void newWindowJoinsTheList()
    {
        // Created on the heap and left to cleanup(), like the second window, to which the test
        // never gets an owning pointer.
        auto *first = new ORVI;
        AppTest::action(first, QStringLiteral("New window"))->trigger();
        QCOMPARE(ORVI::windows().size(), 2);
        // The list keeps the order of creation, so the window made by the action comes last.
        QCOMPARE(ORVI::windows().first(), first);
        QVERIFY(ORVI::windows().last()->isVisible());
    }

    void busyIconRunsUntilHalfASecondAfterTheLastFalse()
    {
        ORVI first;
        ORVI second;
        // One animation from each window, because a single Busy::set() has to drive the indicator
        // in all of them.
        QList<QPropertyAnimation *> animations { first.findChild<QPropertyAnimation *>(),
            second.findChild<QPropertyAnimation *>() };
        QAction *about = AppTest::action(&first, QStringLiteral("About"));
        Busy::set(true);
        for (QPropertyAnimation *animation : animations)
            QCOMPARE(animation->state(), QAbstractAnimation::Running);
        // A burst keeps it running; the end comes only after the last false.
        Busy::set(false);
        Busy::set(true);
        Busy::set(false);
        // No events are processed between the last false and this check, so an indicator that
        // stopped at once would fail here.
        for (QPropertyAnimation *animation : animations)
            QCOMPARE(animation->state(), QAbstractAnimation::Running);
        // Waits for the stop without measuring the delay; the test fails only if the animation is
        // still running when the macro's timeout ends.
        QTRY_COMPARE(animations.at(0)->state(), QAbstractAnimation::Stopped);
        QTRY_COMPARE(animations.at(1)->state(), QAbstractAnimation::Stopped);
        // Once stopped, the About action has to show its own icon again. QIcon has no comparison
        // operator, so both are rendered at 16 pixels and compared as images.
        QCOMPARE(about->icon().pixmap(16).toImage(),
            QIcon(QStringLiteral(":/orvi-logo-help.svg")).pixmap(16).toImage());
    }

    void preferencesSetTheToolBarLook()
    {
        // Stored before the window exists, so the first loop tests what construction reads; the
        // later change tests the slot.
        MSettings::instance()->setValue(QStringLiteral("general/iconsize"), 20);
        MSettings::instance()->setValue(QStringLiteral("general/toolbarstyle"), int(Qt::ToolButtonTextOnly));
        ORVI window;
        for (QToolBar *bar : window.findChildren<QToolBar *>()) {
            QCOMPARE(bar->iconSize(), QSize(20, 20));
            QCOMPARE(bar->toolButtonStyle(), Qt::ToolButtonTextOnly);
        }
        MSettings::instance()->setValue(QStringLiteral("general/iconsize"), 48);
        MSettings::instance()->setValue(QStringLiteral("general/check_user"), true);
        // Called by name through the meta-object. Renaming the slot still compiles, but then
        // invokeMethod() returns false and the test fails here.
        QVERIFY(QMetaObject::invokeMethod(&window, "slotPreferencesChanged"));
        for (QToolBar *bar : window.findChildren<QToolBar *>())
            QCOMPARE(bar->iconSize(), QSize(48, 48));
        // A change of preferences runs the owner check as well.
        QVERIFY(AppTest::ownerDialogAsked());
    }

    // At the default look (text under 32-pixel icons) each row of tool bars
    // needs no more than 1280 pixels, so no button hides behind a bar's
    // extension arrow, and the window's least height leaves room for a title
    // bar and a panel on a screen 800 high. A layout saved while all bars
    // stood in one row gets the rows back.
    void toolBarsFitARowOf1280_data()
    {
        QTest::addColumn<bool>("oneRowSaved");
        QTest::newRow("fresh") << false;
        QTest::newRow("one row saved") << true;
    }

    void toolBarsFitARowOf1280()
    {
        QFETCH(bool, oneRowSaved);
        if (oneRowSaved) {
            // This window lives only in this block. It removes every break, saves the resulting
            // single row and is gone before the window under test reads the setting.
            ORVI earlier;
            for (QToolBar *bar : earlier.findChildren<QToolBar *>())
                earlier.removeToolBarBreak(bar);
            // The number passed to saveState() is a version, and restoreState() accepts only a
            // layout saved with the same one. A different number would leave this row testing
            // nothing.
            MSettings::instance()->setValue(QStringLiteral("general/ORVIlayout"), earlier.saveState(1));
        }
        ORVI window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // One sum of widths for each row of bars, starting with an empty first row.
        QList<int> rows { 0 };
        // Listed in their order on screen. A break belongs to the bar that follows it, so in
        // another order the widths would be added to the wrong rows.
        for (const char *name :
            { "toolbar-orvi-window", "toolbar-orvi-lists", "toolbar-orvi-add", "toolbar-orvi-tools" }) {
            auto *bar = window.findChild<QToolBar *>(QString::fromLatin1(name));
            QVERIFY(bar);
            QCOMPARE(window.toolBarArea(bar), Qt::TopToolBarArea);
            if (window.toolBarBreak(bar))
                rows.append(0);
            // Adds the width the bar would like, not the one it got: a squeezed bar would look
            // narrow enough while hiding buttons. Two breaks among the four bars give the three
            // rows expected below.
            rows.last() += bar->sizeHint().width();
        }
        QCOMPARE(rows.size(), 3);
        // The limit of 1260 keeps 20 pixels in reserve below 1280. On failure the message shows
        // the measured width.
        for (int width : qAsConst(rows))
            QVERIFY2(width <= 1260, qPrintable(QString::number(width)));
        // A least height of 700 leaves 100 pixels of an 800 pixel screen for the title bar and
        // panel.
        QVERIFY2(window.minimumSizeHint().height() <= 700,
            qPrintable(QString::number(window.minimumSizeHint().height())));
    }
};

// Supplies main() with a QApplication, which widgets need. The moc file is included because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(tst_MainWindowActions)
#include "tst_mainwindow_actions.moc"
