/*
 * Runs the main windows from construction to deletion. The pages of f_tabwidget and the entries of
 * tabKeys describe the same tabs, so opening, moving and closing a tab changes both. The
 * constructor builds the actions and the layout, slotInit then brings back the saved tabs from the
 * event loop, and closing writes them to the settings again. Calls to the server may run nested
 * event loops in which the user closes the window, so long steps hold a RunningCall, and several
 * methods test a QPointer and the retired or exiting flag before they go on. Reloads and the busy
 * animation reach all windows through s_windows.
 */
#include "app/orvi.h"

#include "app/check_user.h"
#include "app/newversioncheck.h"
#include "dashboard/dashboard.h"
#include "dashboard/reminder.h"
#include "database/busy.h"
#include "database/globals.h"
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/usercache.h"
#include "database/zonescache.h"
#include "document/document.h"
#include "lists/documentlist.h"
#include "lists/documentlist_search.h"
#include "mailclient/mail_widget.h"
#include "phonelink/mobilecomm.h"
#include "projecttree/projecttree.h"
#include "store/document_plugins.h"
#include "store/maintenancedb_test.h"
#include "timetracking/timetracker.h"
#include "ui_orvi.h"
#include "widgets/dialoganswerer.h"
#include "widgets/windowplacement.h"
#include "wizard/initwizard.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QVariantAnimation>

#include <algorithm>

namespace {
// A window enters in its constructor and leaves in its destructor, or already in closeEvent when
// it is retired, so reloads and the busy animation pass retired windows by.
QList<ORVI *> s_windows;
} // namespace

int ORVI::retireDelay = 15000;
// Filled by the first window and shared by the later ones.
QList<QIcon> ORVI::busyIcons;

// Marks a call of a window that may wait for the server.
class RunningCall
{
public:
    // The count goes up for the life of this object, which makes deleteWhenIdle wait. Nested calls
    // add up, so the window counts as idle when the outermost one has ended.
    explicit RunningCall(ORVI *window) : m_window(window) { ++window->runningCalls; }
    ~RunningCall()
    {
        // The window may be gone by the time the call returns; the QPointer is null then and there
        // is no count left to lower.
        if (m_window)
            --m_window->runningCalls;
    }
    // A copy would lower the count a second time without having raised it.
    RunningCall(const RunningCall &) = delete;
    RunningCall &operator=(const RunningCall &) = delete;

private:
    QPointer<ORVI> m_window;
};

ORVI::ORVI() : QMainWindow(nullptr), ui(new Ui::ORVI)
{
    // The order matters from here on: createActions sets busyAction, which the busy animation
    // needs, and names the tool bars, which restoreState needs to find them.
    ui->setupUi(this);
    s_windows.append(this);
    setWindowIcon(QIcon(QStringLiteral(":/orvi-logo.svg")));

    createActions();
    createBusyIndicator();
    Busy::setHandler(&ORVI::setBusy);

    MSettings *settings = MSettings::instance();
    resize(settings->value(QStringLiteral("general/ORVIsize"), QSize(1100, 700)).toSize());
    // The 1 is the layout version and must equal the one given to saveState in writeSettings; with
    // another number Qt refuses the saved layout and changes nothing.
    restoreState(settings->value(QStringLiteral("general/ORVIlayout")).toByteArray(), 1);
    slotPreferencesChanged();
    // A layout saved while the four bars stood in one row hid most of their
    // buttons behind the bars' arrows: it gets the form's rows back.
    const QList<QToolBar *> bars = toolBars();
    const bool allOnTop = std::all_of(
        bars.begin(), bars.end(), [this](QToolBar *bar) { return toolBarArea(bar) == Qt::TopToolBarArea; });
    // A break before either bar means that the rows are already split, so a layout with its own
    // rows is left as it is.
    if (allOnTop && !toolBarBreak(ui->toolbarAdd) && !toolBarBreak(ui->toolbarTools)) {
        insertToolBarBreak(ui->toolbarAdd);
        insertToolBarBreak(ui->toolbarTools);
    }
    keepWindowOnScreen(this);

    // Qt must know these types by name before a queued signal can carry them.
    qRegisterMetaType<MESSAGE>("MESSAGE");
    qRegisterMetaType<MOBILECOMM::Status>("MOBILECOMM::Status");
    if (MOBILECOMM::instance()) {
        // Connected before the present status is read and before connect() is called, so no change
        // in between is missed.
        connect(MOBILECOMM::instance(), &MOBILECOMM::sigStatusChanged, this, &ORVI::slotPhoneStatus);
        slotPhoneStatus(MOBILECOMM::instance()->status());
        MOBILECOMM::instance()->connect();
    }

    connect(ui->f_tabwidget, &QTabWidget::tabCloseRequested, this, &ORVI::slotTabCloseRequest);
    connect(ui->f_tabwidget, &QTabWidget::currentChanged, this, &ORVI::slotCurrentTabChanged);
    connect(ui->f_tabwidget->tabBar(), &QTabBar::tabMoved, this, &ORVI::slotTabMoved);
    if (MAINTENANCEDB_TEST::instance())
        connect(MAINTENANCEDB_TEST::instance(), &MAINTENANCEDB_TEST::sigMaintenanceNeeded, this,
            &ORVI::slotMaintenanceNeeded);

    // Runs from the event loop, so the constructor can return and the caller can show the window
    // before tabs are loaded.
    QTimer::singleShot(100, this, &ORVI::slotInit);
    initialising = false;

    RunningCall call(this);
    REQUEST request;
    request.checkAccess(REQUEST::AccessRead);
}

ORVI::~ORVI()
{
    // Finds nothing for a retired window, which closeEvent has taken out already. Deleting ui
    // frees the form's struct alone; the widgets are children of the window and go with it.
    s_windows.removeAll(this);
    delete ui;
}

QList<ORVI *> ORVI::windows()
{
    return s_windows;
}

// --- Deferred start and tabs ---

void ORVI::slotInit()
{
    // Every step below may let the user close this window, so self and retired are tested after
    // each one and the rest of the start is dropped.
    QPointer<ORVI> self(this);
    RunningCall call(this);
    restoreTabs();
    if (!self || retired)
        return;
    // Without a saved value the wizard runs. The inner block destroys it before the window is
    // tested and everything is reloaded.
    if (MSettings::instance()->value(QStringLiteral("general/run-init-wizard"), true).toBool()) {
        {
            INITWIZARD wizard(this, Qt::WindowFlags());
            DialogAnswerer::exec(&wizard);
        }
        if (!self || retired)
            return;
        slotReloadAll();
    } else {
        CHECK_USER::checkOwner(this);
    }
    if (!self || retired)
        return;
    offerUnfinishedAtInit();
    if (!self || retired)
        return;
    new NEWVERSIONCHECK(this);
}

void ORVI::slotInitWizard()
{
    if (exiting)
        return;
    // The block ends both the wizard and its RunningCall before the test; slotReloadAll then
    // counts a call of its own.
    QPointer<ORVI> self(this);
    {
        RunningCall call(this);
        INITWIZARD wizard(this, Qt::WindowFlags());
        DialogAnswerer::exec(&wizard);
    }
    if (self && !exiting)
        slotReloadAll();
}

void ORVI::restoreTabs()
{
    QPointer<ORVI> self(this);
    MSettings *settings = MSettings::instance();
    const QVariantList saved = settings->value(QStringLiteral("general/main-window-tabs")).toList();
    // Must come before the loop, which creates the trees under names that depend on their place.
    adoptFirstPlaceTreeSettings(saved);
    for (int i = 0; i < saved.size(); ++i) {
        if (!self || retired)
            return;
        // The index is the place among the saved tabs, which a tree turns into the name of its
        // settings. A key without a plugin opens no tab, and with one tab per list a repeated key
        // shows the first one again.
        newDocumentList(saved.at(i).toByteArray(), i);
    }
    if (!self || retired)
        return;
    if (!saved.isEmpty()) {
        // Set after the loop, since each added tab makes itself the current one. The saved index
        // may be too high when some keys opened no tab, hence the range check.
        const int index = settings->value(QStringLiteral("general/main-window-current-tab"), 0).toInt();
        if (index >= 0 && index < ui->f_tabwidget->count()) {
            // Set by hand as well, because currentChanged is not emitted when the index is already
            // the current one.
            currentTab = index;
            ui->f_tabwidget->setCurrentIndex(index);
        }
        return;
    }
    // Nothing saved: the dashboard (once it exists) and a project tree.
    newDocumentList(QByteArrayLiteral("dashboard"), 0);
    if (!self || retired)
        return;
    // With the dashboard as the one tab before it, savedPlace(1) gives 1 and the tree takes the
    // name "main-window-tab-1".
    slotProjectTree(savedPlace(ui->f_tabwidget->count()), QByteArray());
    if (!self || retired)
        return;
    if (ui->f_tabwidget->count() > 0) {
        currentTab = 0;
        ui->f_tabwidget->setCurrentIndex(0);
    }
}

void ORVI::newDocumentList(const QByteArray &key, int tabposition)
{
    if (key.isEmpty())
        return;
    MSettings *settings = MSettings::instance();
    if (settings->value(QStringLiteral("general/only-one-tab-with-list"), true).toBool()) {
        // An empty key was turned away above, so a search tab can never match here.
        const int index = tabKeys.indexOf(key);
        if (index >= 0) {
            ui->f_tabwidget->setCurrentIndex(index);
            return;
        }
    }
    if (key == "tree") {
        slotProjectTree(tabposition, QByteArray());
        return;
    }
    if (key == "dashboard") {
        addTab(new DASHBOARD(this), QIcon(QStringLiteral(":/dashboard.svg")), tr("Dashboard"), key);
        return;
    }
    if (key == "mail") {
        addTab(new MAIL_widget(this), QIcon(QStringLiteral(":/email.svg")), tr("Emails"), key);
        return;
    }
    // Reached by a key from the settings as well as by a menu action, so a key that is not
    // registered is passed over quietly.
    if (!DOCUMENT_PLUGINS::contains(key))
        return;
    DOCUMENTLIST *list = DOCUMENT_PLUGINS::createList(key, this, false);
    if (!list)
        return;
    // The tab is added first, so the user sees the list while reload() fills it.
    addTab(list, DOCUMENT_PLUGINS::listIcon(key), DOCUMENT_PLUGINS::title(key), key);
    RunningCall call(this);
    list->reload();
}

void ORVI::addTab(QWidget *widget, const QIcon &icon, const QString &title, const QByteArray &key)
{
    // The key goes in before the page, because adding the first page already emits currentChanged.
    // Both are appended at the end, which keeps their indexes equal.
    tabKeys.append(key);
    const int index = ui->f_tabwidget->addTab(widget, icon, title);
    ui->f_tabwidget->setCurrentIndex(index);
}

namespace {

QString treeName(int place)
{
    return QStringLiteral("main-window-tab-%1").arg(place);
}

} // namespace

// tabposition: the place among the saved tabs whose settings the tree
// takes; its saved state goes under the place it then has.
void ORVI::slotProjectTree(int tabposition, const QByteArray &id)
{
    // The signals are connected before the first reload, so a projectChanged sent during it
    // already sets the title of the tab. This method does not look at the setting for one tab per
    // list; newDocumentList does that before it calls.
    auto *tree = new PROJECTTREE(this, treeName(tabposition));
    addTab(tree, QIcon(QStringLiteral(":/projecttree.svg")), tr("Project tree"), QByteArrayLiteral("tree"));
    connect(tree, &PROJECTTREE::projectChanged, this, &ORVI::slotProjectChanged);
    connect(tree, &PROJECTTREE::sigOpenNewTab, this, &ORVI::slotOpenNewProject);
    connect(tree, &PROJECTTREE::documentsImported, this, &ORVI::reloadTabsOfEveryWindow);
    RunningCall call(this);
    if (!id.isEmpty())
        tree->reload(id);
    else
        tree->reload();
}

void ORVI::slotOpenNewProject(const QByteArray &id)
{
    // The new tree comes last, so its place is the number of tabs that will be saved before it.
    slotProjectTree(savedPlace(ui->f_tabwidget->count()), id);
}

int ORVI::savedPlace(int index) const
{
    int place = 0;
    // With the keys "person", empty, "tree", index 2 gives 1: "person" counts and the search tab
    // does not. Index 3 gives 2.
    for (int i = 0; i < index && i < tabKeys.size(); ++i) {
        if (!tabKeys.at(i).isEmpty())
            ++place;
    }
    return place;
}

void ORVI::adoptFirstPlaceTreeSettings(const QVariantList &saved)
{
    // Nothing to move when the first saved tab is itself a tree, since the settings under place 0
    // are then its own.
    if (saved.isEmpty() || saved.first().toByteArray() == "tree" || !PROJECTTREE::hasSettings(treeName(0)))
        return;
    // For "person", "tree" the settings move from "main-window-tab-0" to "main-window-tab-1",
    // unless that name has some already. The first tree found ends the search, as there is one set
    // of settings to give away.
    for (int i = 1; i < saved.size(); ++i) {
        if (saved.at(i).toByteArray() != "tree")
            continue;
        if (!PROJECTTREE::hasSettings(treeName(i)))
            PROJECTTREE::moveSettings(treeName(0), treeName(i));
        return;
    }
}

void ORVI::slotSearch()
{
    // Does not go through newDocumentList, so each call opens another search tab.
    DOCUMENTLIST *list = DOCUMENT_PLUGINS::createList(QByteArrayLiteral("search"), this, false);
    if (!list)
        return;
    // A search tab keeps an empty key: it is neither saved nor matched, and
    // the keys stay in step with the tabs.
    addTab(list, QIcon(QStringLiteral(":/search.svg")), tr("Search"), QByteArray());
    if (auto *search = qobject_cast<DOCUMENTLIST_SEARCH *>(list))
        search->slotSearchDialog();
}

void ORVI::slotCurrentTabChanged(int index)
{
    // The index is -1 once the last tab has gone; newDocument then finds no tree, and
    // writeSettings counts no tab before it.
    currentTab = index;
}

void ORVI::slotTabMoved(int from, int to)
{
    // The tab bar has moved the page already and the keys follow: moving 0 to 2 turns a, b, c into
    // b, c, a.
    if (from >= 0 && from < tabKeys.size() && to >= 0 && to < tabKeys.size())
        tabKeys.move(from, to);
}

void ORVI::slotTabCloseRequest(int index)
{
    // The key goes first, because removeTab may emit currentChanged while it runs, and the keys
    // should fit the tabs by then.
    if (index >= 0 && index < tabKeys.size())
        tabKeys.removeAt(index);
    QWidget *widget = ui->f_tabwidget->widget(index);
    // removeTab does not delete the page. Lists and trees are hidden and told to stop, as a fill
    // may still be running in them; other pages are deleted from the event loop.
    ui->f_tabwidget->removeTab(index);
    if (!widget)
        return;
    if (auto *list = qobject_cast<DOCUMENTLIST *>(widget)) {
        list->hide();
        list->stop();
        return;
    }
    if (auto *tree = qobject_cast<PROJECTTREE *>(widget)) {
        tree->hide();
        tree->setParent(nullptr);
        tree->stop();
        return;
    }
    widget->deleteLater();
}

void ORVI::slotProjectChanged(const QByteArray &id, const QString &name)
{
    auto *widget = qobject_cast<QWidget *>(sender());
    // The tab is looked up through the sender because tabs can be moved. A tree whose tab is
    // closed gives -1 and changes no title.
    const int index = widget ? ui->f_tabwidget->indexOf(widget) : -1;
    if (index < 0)
        return;
    // The top of the tree is "root"; a tree that shows no project yet says
    // nothing else either.
    const bool top = id.isEmpty() || id == "root";
    ui->f_tabwidget->setTabText(index, top ? tr("Project tree") : name);
}

void ORVI::newDocument(const QByteArray &doctype)
{
    // No parent: an editor outlives the window it was opened from, so a
    // retired window never takes unsaved edits with it.
    DOCUMENT *window = DOCUMENT::create(nullptr, doctype);
    if (!window)
        return;
    RunningCall call(this);
    window->show();
    // Empty ids load a new document. The parent is set after that, from whichever tab is current
    // once the load has returned.
    window->slotLoad(QByteArray(), QByteArray());
    if (auto *tree = qobject_cast<PROJECTTREE *>(ui->f_tabwidget->widget(currentTab))) {
        const QVariantMap target = tree->linkTarget();
        window->setParentId(target.value(QStringLiteral("id")).toByteArray(),
            target.value(QStringLiteral("doctype")).toByteArray());
        // Queued, so the tree reacts from the event loop and not inside the save of the editor.
        connect(
            window, &DOCUMENT::documentSaved, tree, &PROJECTTREE::slotDocumentSaved, Qt::QueuedConnection);
    }
}

// --- Reload of everything ---

void ORVI::slotPhoneStatus(int status)
{
    if (!phoneAction)
        return;
    const bool connected = status != MOBILECOMM::Disconnected;
    phoneAction->setIcon(QIcon(
        connected ? QStringLiteral(":/phone-connected.svg") : QStringLiteral(":/phone-disconnected.svg")));
}

void ORVI::slotReloadAll()
{
    if (exiting)
        return;
    // The reloads below may outlast this window, so the tabs, which come last and follow the
    // refreshed caches, are reloaded only if it still exists.
    QPointer<ORVI> self(this);
    RunningCall call(this);
    // The caches are read first, which on a new database takes seconds:
    // meanwhile the dashboards say that they are not filled yet.
    for (ORVI *window : qAsConst(s_windows)) {
        for (int i = 0; i < window->ui->f_tabwidget->count(); ++i) {
            if (auto *dashboard = qobject_cast<DASHBOARD *>(window->ui->f_tabwidget->widget(i)))
                dashboard->markStale();
        }
    }
    {
        REQUEST request;
        request.checkAccess(REQUEST::AccessRead);
    }
    if (orvi::zonesCache)
        orvi::zonesCache->reload();
    if (orvi::userCache)
        orvi::userCache->reload();
    if (REMINDER *reminder = REMINDER::instance())
        reminder->reload();
    if (TIMETRACKER::instance())
        TIMETRACKER::instance()->reload();
    if (MOBILECOMM::instance())
        MOBILECOMM::instance()->reload();
    if (MAINTENANCEDB_TEST::instance())
        MAINTENANCEDB_TEST::instance()->reload();
    if (self)
        reloadTabsOfEveryWindow();
}

void ORVI::reloadTabsOfEveryWindow()
{
    QPointer<ORVI> self(this);
    // A copy, since a reload can let windows open or close and so change s_windows during the
    // loop. Each pointer is tested when its turn comes.
    QList<QPointer<ORVI>> others;
    for (ORVI *window : qAsConst(s_windows)) {
        if (window != this)
            others.append(window);
    }
    for (const QPointer<ORVI> &window : qAsConst(others)) {
        if (window && !window->exiting && !window->retired)
            window->reloadTabs();
    }
    if (self && !exiting)
        reloadTabs();
}

void ORVI::reloadTabs()
{
    RunningCall call(this);
    // Copied for the same reason: a tab closed during a reload leaves a null pointer here, which
    // all three casts below turn away. An email tab matches none of them and is left alone.
    QList<QPointer<QWidget>> widgets;
    for (int i = 0; i < ui->f_tabwidget->count(); ++i)
        widgets.append(ui->f_tabwidget->widget(i));
    for (const QPointer<QWidget> &widget : qAsConst(widgets)) {
        if (auto *list = qobject_cast<DOCUMENTLIST *>(widget.data()))
            list->reload();
        else if (auto *tree = qobject_cast<PROJECTTREE *>(widget.data()))
            tree->reload();
        else if (auto *dashboard = qobject_cast<DASHBOARD *>(widget.data()))
            dashboard->reload();
    }
}

// --- Busy indicator ---

void ORVI::createBusyIndicator()
{
    if (busyIcons.isEmpty()) {
        for (int i = 1; i <= 8; ++i)
            busyIcons.append(QIcon(QStringLiteral(":/busy%1.svg").arg(i)));
    }
    // Qt cannot blend two icons, so this function picks one from busyIcons. The start and end
    // values below give the animation its type; the function ignores them.
    qRegisterAnimationInterpolator<QIcon>(&ORVI::busyIconInterpolator);
    // Eight icons in 1000 ms make 125 ms for each, repeated without end until setBusyStop.
    busyAnimation = new QPropertyAnimation(busyAction, "icon", this);
    busyAnimation->setDuration(1000);
    busyAnimation->setStartValue(QIcon(QStringLiteral(":/busy1.svg")));
    busyAnimation->setEndValue(QIcon(QStringLiteral(":/orvi-logo.svg")));
    busyAnimation->setLoopCount(-1);

    busyStopTimer = new QTimer(this);
    busyStopTimer->setInterval(500);
    busyStopTimer->setSingleShot(true);
    connect(busyStopTimer, &QTimer::timeout, this, &ORVI::setBusyStop);
}

QVariant ORVI::busyIconInterpolator(const QIcon &, const QIcon &, qreal progress)
{
    if (busyIcons.isEmpty())
        return QVariant::fromValue(QIcon());
    int k = 0;
    // A progress of 0.5 gives icon 4 and 0.99 gives 7; 1.0 would give 8, past the last icon, and
    // is cut to 7.
    if (progress >= 0.0 && progress <= 1.0)
        k = qMin(int(progress * 8), 7);
    return QVariant::fromValue(busyIcons.value(k));
}

void ORVI::setBusy(bool busy)
{
    for (ORVI *window : qAsConst(s_windows)) {
        // A window is in s_windows before createBusyIndicator has run, so a call during its
        // construction can find these still null.
        if (!window->busyAnimation || !window->busyStopTimer)
            continue;
        if (busy) {
            // Cancels a stop that is pending, so a gap of less than 500 ms between two calls does
            // not break the animation.
            window->busyStopTimer->stop();
            if (window->busyAnimation->state() != QAbstractAnimation::Running)
                window->busyAnimation->start();
        } else {
            window->busyStopTimer->start();
        }
    }
}

void ORVI::setBusyStop()
{
    // Stopping leaves the last frame on the action, so the icon that the About action was made
    // with is put back.
    busyAnimation->stop();
    busyAction->setIcon(QIcon(QStringLiteral(":/orvi-logo-help.svg")));
}

// --- Closing, exiting, retiring ---

bool ORVI::slotExit()
{
    if (!DialogAnswerer::question(this, tr("Question"), tr("Do you really want to exit Orvi?"))) {
        exiting = false;
        return false;
    }
    // Set before close(), so closeEvent does not ask a second time.
    exiting = true;
    close();
    return true;
}

// The program closes a window only through the Exit action, which marks it
// exiting first; every other close is the user's.
void ORVI::closeEvent(QCloseEvent *event)
{
    if (!exiting) {
        // The Exit action skips this branch, so it ends the program even while other windows are
        // open.
        if (s_windows.size() > 1) {
            // Taken out at once, so that the next window closed is counted correctly: with two
            // windows, the second one finds a size of 1 and asks. The event is ignored because
            // retire() hides and later deletes the window itself.
            s_windows.removeAll(this);
            retire();
            event->ignore();
            return;
        }
        if (!slotExit()) {
            event->ignore();
            return;
        }
    }
    writeSettings();
    deleteLater();
    QCoreApplication::quit();
}

void ORVI::retire()
{
    // Set first, so that a start or a tab restore still waiting in a nested loop gives up when it
    // returns. The settings are written before detachTabs, which takes away the trees they are
    // read from.
    retired = true;
    writeSettings();
    detachTabs(this);
    hide();
    QTimer::singleShot(retireDelay, this, &ORVI::deleteWhenIdle);
}

void ORVI::deleteWhenIdle()
{
    // A call of this window still waits for the server: its frames must not
    // lose the window under them.
    if (runningCalls > 0) {
        // Asks again every second until the last RunningCall has ended.
        QTimer::singleShot(1000, this, &ORVI::deleteWhenIdle);
        return;
    }
    deleteLater();
}

// The window and what it holds fall silent; its lists leave it, hidden, and
// end themselves once their running fill is over. A list keeps its own
// signals: its fill ends through them.
void ORVI::detachTabs(QObject *object)
{
    object->blockSignals(true);
    // A copy of the list, because setParent(nullptr) removes the child from the original during
    // the loop.
    const QObjectList children = object->children();
    for (QObject *child : children) {
        if (auto *list = qobject_cast<DOCUMENTLIST *>(child)) {
            list->hide();
            list->setParent(nullptr);
            list->stop();
            continue;
        }
        if (auto *tree = qobject_cast<PROJECTTREE *>(child)) {
            tree->hide();
            tree->setParent(nullptr);
            tree->stop();
            continue;
        }
        detachTabs(child);
    }
}

void ORVI::writeSettings()
{
    MSettings *settings = MSettings::instance();
    settings->setValue(QStringLiteral("general/ORVIsize"), size());
    settings->setValue(QStringLiteral("general/ORVIlayout"), saveState(1));
    QVariantList keys;
    int current = 0;
    for (int i = 0; i < tabKeys.size(); ++i) {
        if (tabKeys.at(i).isEmpty())
            continue;
        // Counts the saved tabs before the current one. With "person", empty, "tree", "task" and
        // the third tab current, the result is 1, the place of "tree" once the search tab is left
        // out.
        if (i < currentTab)
            ++current;
        // A tree keeps its state under the place the next start gives it,
        // written while it is still on the screen.
        if (auto *tree = qobject_cast<PROJECTTREE *>(ui->f_tabwidget->widget(i))) {
            // keys does not hold this tree yet, so its size is exactly the place the tree will
            // have.
            tree->setName(treeName(keys.size()));
            tree->saveSettings();
        }
        keys.append(tabKeys.at(i));
    }
    settings->setValue(QStringLiteral("general/main-window-tabs"), keys);
    // A search tab at the end can push the count one too far: "person", empty with the second tab
    // current gives 1, cut to 0. Without any saved tab, qMax keeps the result at 0 instead of -1.
    settings->setValue(
        QStringLiteral("general/main-window-current-tab"), qMin(current, qMax(0, keys.size() - 1)));
    settings->sync();
}
