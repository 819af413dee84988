// The actions, menus and tool bars of the main window, and the slots that
// only open a list or an empty document.

#include "app/orvi.h"

#include "app/about.h"
#include "app/couchdbinfo.h"
#include "database/msettings.h"
#include "document/document.h"
#include "import/bizlist.h"
#include "import/import_data.h"
#include "phonelink/mobilecomm.h"
#include "preferences/preferences.h"
#include "store/document_plugins.h"
#include "timetracking/timetracker_window.h"
#include "ui_orvi.h"
#include "widgets/actions.h"
#include "widgets/dialoganswerer.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTabWidget>
#include <QToolBar>

// The constructor tests these bars for the old one-row layout, and the View menu lists them in
// this order.
QList<QToolBar *> ORVI::toolBars() const
{
    return { ui->toolbar, ui->toolbarLists, ui->toolbarAdd, ui->toolbarTools };
}

// The actions that the tool bars and menus place.
struct ORVI::ActionSet
{
    // The set lives on the stack of createActions and just carries pointers between its steps.
    // What is needed later is kept in a member of the window.
    QAction *newWindow = nullptr;
    QAction *exitAction = nullptr;
    // Also kept as busyAction, whose icon shows that the program is busy.
    QAction *about = nullptr;
    QAction *preferences = nullptr;
    // The lists of the project tree's types, and their "New ..." actions,
    // by doctype.
    QMap<QByteArray, QAction *> lists;
    // Filled for each action that DOCUMENT::newDocumentActions returns, the disabled ones
    // included, so each keeps its place.
    QMap<QByteArray, QAction *> news;
    QAction *projectTree = nullptr;
    QAction *replicate = nullptr;
    QAction *initWizard = nullptr;
    QAction *maintenance = nullptr;
    QAction *dbExport = nullptr;
    // Opens a window of its own, while timetrackerList opens a tab with the timesheets.
    QAction *timetrackerWindow = nullptr;
    QAction *timetrackerList = nullptr;
    QAction *zones = nullptr;
    QAction *users = nullptr;
    QAction *columns = nullptr;
    QAction *conflicts = nullptr;
    QAction *dashboard = nullptr;
    QAction *search = nullptr;
    QAction *dbInfo = nullptr;
    QAction *mail = nullptr;
    QAction *importData = nullptr;
    QAction *bizlist = nullptr;
    // Also kept as phoneAction, so that slotPhoneStatus can change its icon.
    QAction *phone = nullptr;
};

void ORVI::createActions()
{
    // The three create steps must come before the two fill steps, which read the pointers and maps
    // of the set and would find them null or empty.
    ActionSet set;
    createWindowActions(set);
    createDocumentActions(set);
    createToolActions(set);
    fillToolBars(set);
    fillMenus(set);
}

// An action whose window, list or editor does not exist yet stays in its
// place, disabled.
QAction *ORVI::listAction(const char *icon, const QString &text, const QString &toolTip,
    const QByteArray &key, void (ORVI::*slot)())
{
    QAction *action = Actions::make(this, icon, text, toolTip);
    // The registry is asked once, here. A disabled action is not connected either, so enabling it
    // later would not be enough to make it work.
    action->setEnabled(DOCUMENT_PLUGINS::hasList(key));
    if (action->isEnabled())
        connect(action, &QAction::triggered, this, slot);
    return action;
}

void ORVI::createWindowActions(ActionSet &set)
{
    set.newWindow = Actions::make(
        this, ":/newwindow.svg", tr("New window"), tr("Open new window"), &ORVI::slotNewWindow);
    set.exitAction = Actions::make(this, ":/exit.svg", tr("Exit"), tr("Exit Orvi"));
    // The lambda drops the result of slotExit, which matters to closeEvent alone. Once the user
    // agrees, slotExit closes the window itself.
    connect(set.exitAction, &QAction::triggered, this, [this] { slotExit(); });
    set.about = Actions::make(this, ":/orvi-logo-help.svg", tr("About"),
        tr("Show information about this application"), &ORVI::slotAbout);
    // The busy animation runs on the icon of this action, so it shows wherever the action is
    // placed. setBusyStop puts back the same icon as given here; change both together.
    busyAction = set.about;
    set.preferences = Actions::make(this, ":/preferences.svg", tr("Preferences"),
        tr("Show and change preferences and settings"), &ORVI::slotPreferences);
}

// The list of each type of the project tree, the tree itself, and the
// types' "New ..." actions.
void ORVI::createDocumentActions(ActionSet &set)
{
    // Each type is named twice, as the key of the map and as the key given to listAction. They
    // must agree: the first places the action in bars and menus, the second decides whether it is
    // enabled. The slot opens its list by the same key.
    set.lists.insert("person",
        listAction(
            ":/persons.svg", tr("Persons"), tr("Show list of all persons"), "person", &ORVI::slotPersonList));
    set.lists.insert("event",
        listAction(
            ":/events.svg", tr("Events"), tr("Show list of all events"), "event", &ORVI::slotEventList));
    set.lists.insert("company",
        listAction(":/companies.svg", tr("Companies"), tr("Show list of all companies"), "company",
            &ORVI::slotCompanyList));
    set.lists.insert("report",
        listAction(
            ":/reports.svg", tr("Reports"), tr("Show list of all reports"), "report", &ORVI::slotReportList));
    set.projectTree = Actions::make(this, ":/projecttree.svg", tr("Project tree"), tr("Show projects tree"));
    // Calls slotProjectTree directly, so each click opens another tree even when one tab per list
    // is wanted. The place is worked out at the click: with two lists and one search tab open it
    // is 2.
    connect(set.projectTree, &QAction::triggered, this,
        [this] { slotProjectTree(savedPlace(ui->f_tabwidget->count()), QByteArray()); });
    set.lists.insert("project",
        listAction(":/projects.svg", tr("Projects"), tr("Show list of all projects"), "project",
            &ORVI::slotProjectList));
    set.lists.insert("task",
        listAction(":/tasks.svg", tr("Tasks"), tr("Show list of all tasks"), "task", &ORVI::slotTaskList));
    set.lists.insert("file",
        listAction(":/files.svg", tr("Files"), tr("Show list of all files"), "file", &ORVI::slotFileList));
    set.lists.insert("note",
        listAction(":/notes.svg", tr("Notes"), tr("Show list of all notes"), "note", &ORVI::slotNoteList));
    set.lists.insert("timesheet",
        listAction(":/timesheets.svg", tr("Timesheets"), tr("Show list of all timesheets"), "timesheet",
            &ORVI::slotTimesheetList));

    // The doctype travels in the data of each action. The lambda takes a copy of it, since the
    // variable ends with each turn of the loop.
    for (QAction *action : DOCUMENT::newDocumentActions(this)) {
        const QByteArray doctype = action->data().toByteArray();
        action->setEnabled(DOCUMENT_PLUGINS::hasEditor(doctype));
        if (action->isEnabled())
            connect(action, &QAction::triggered, this, [this, doctype] { newDocument(doctype); });
        // Inserted whether enabled or not, so the fill steps find it under its doctype.
        set.news.insert(doctype, action);
    }
}

void ORVI::createToolActions(ActionSet &set)
{
    set.replicate = Actions::make(this, ":/replikace.svg", tr("Replicate database"),
        tr("Replicate database to/from other computer"), &ORVI::slotReplicate);
    set.initWizard = Actions::make(
        this, ":/orvi-logo.svg", tr("Initial setup wizard"), QString(), &ORVI::slotInitWizard);
    set.maintenance = Actions::make(this, ":/orvi-logo.svg", tr("Maintenance database"),
        tr("Removes duplicates and old versions of your documents"), &ORVI::slotMaintenancedb);
    set.dbExport = Actions::make(
        this, ":/file.svg", tr("Database export"), tr("Exports database to file"), &ORVI::slotDbExport);
    set.timetrackerWindow
        = Actions::make(this, ":/timetracker.svg", tr("Timetracker"), tr("Show window with timetracker"));
    // The shortcut belongs to this action and not to the one for the timetracker list, which has
    // the same text.
    set.timetrackerWindow->setShortcut(QKeySequence(Qt::Key_F6));
    connect(set.timetrackerWindow, &QAction::triggered, this, [] { TIMETRACKER_window::showWindow(); });
    set.timetrackerList = listAction(":/timetracker.svg", tr("Timetracker"),
        tr("Show list of timesheets in timetracker"), "timetracker", &ORVI::slotTimetrackerList);
    // This action and the next three are kept outside set.lists, so fillToolBars does not meet
    // them; the File menu places them by name.
    set.zones = listAction(":/zones.svg", tr("Security Zones"), QString(), "zone", &ORVI::slotZoneList);
    set.users = listAction(":/persons.svg", tr("Users"), QString(), "user", &ORVI::slotUserList);
    set.columns
        = listAction(":/columns.svg", tr("Custom columns"), QString(), "column", &ORVI::slotColumnList);
    set.conflicts
        = listAction(":/conflicts.svg", tr("Conflicts"), QString(), "conflict", &ORVI::slotConflictList);
    // Made without listAction, because newDocumentList opens the dashboard itself before it asks
    // the registry. The action is therefore not disabled for want of a plugin; the same holds for
    // the emails below.
    set.dashboard
        = Actions::make(this, ":/dashboard.svg", tr("Dashboard"), tr("Open dasboard"), &ORVI::slotDashboard);
    // The key tested here is the one that slotSearch creates its list with.
    set.search = listAction(":/search.svg", tr("Search"), tr("Search database"), "search", &ORVI::slotSearch);
    set.dbInfo = Actions::make(this, ":/info.svg", tr("DB info"),
        tr("Show information about database and network"), &ORVI::slotCouchdbinfo);
    set.mail = Actions::make(this, ":/email.svg", tr("Mail"), tr("Show your emails"));
    connect(set.mail, &QAction::triggered, this, [this] { newDocumentList(QByteArrayLiteral("mail"), 0); });
    set.importData = Actions::make(
        this, ":/import.svg", tr("Import data"), tr("Import data to Orvi"), &ORVI::slotImportData);
    set.bizlist = Actions::make(
        this, ":/import.svg", tr("Bizlist"), tr("Import data from Bizlist"), &ORVI::slotBizlist);
    // Starts with the icon for no connection. When there is a MOBILECOMM, the constructor sets the
    // icon for its present status once all actions exist.
    set.phone = Actions::make(this, ":/phone-disconnected.svg", tr("Connect phone"),
        tr("Connects your phone with Orvi"), &ORVI::slotPhone);
    phoneAction = set.phone;
}

void ORVI::fillToolBars(const ActionSet &set)
{
    // The saved window layout names the tool bars.
    ui->toolbar->setObjectName(QStringLiteral("toolbar-orvi-window"));
    // A bar whose name changes is no longer found in a saved layout and loses its stored place.
    // The names are set in time because the constructor calls createActions before restoreState.
    ui->toolbarTools->setObjectName(QStringLiteral("toolbar-orvi-tools"));
    ui->toolbarLists->setObjectName(QStringLiteral("toolbar-orvi-lists"));
    ui->toolbarAdd->setObjectName(QStringLiteral("toolbar-orvi-add"));
    ui->toolbar->addActions({ set.exitAction, set.newWindow, set.preferences, set.about });
    ui->toolbarTools->addActions({ set.dashboard, set.search, set.projectTree, set.mail, set.timetrackerList,
        set.phone, set.replicate });
    // The registry sets the order of both bars. A doctype without a list action or a "New ..."
    // action gives a null pointer from value() and leaves no gap.
    for (const QByteArray &doctype : DOCUMENT_PLUGINS::projectTreeDoctypes()) {
        if (QAction *list = set.lists.value(doctype))
            ui->toolbarLists->addAction(list);
        if (QAction *add = set.news.value(doctype))
            ui->toolbarAdd->addAction(add);
    }
}

void ORVI::fillMenus(const ActionSet &set)
{
    // The window is the parent of the menus because the menu bar does not take ownership of a menu
    // added to it.
    QMenu *fileMenu = new QMenu(tr("File"), this);
    QMenu *dataMenu = new QMenu(tr("Data"), this);
    QMenu *viewMenu = new QMenu(tr("View"), this);
    QMenu *helpMenu = new QMenu(tr("Help"), this);
    // These are the same action objects as in the tool bars, so a new icon or state shows in both
    // places: slotPhoneStatus changes the phone entry here as well.
    fileMenu->addActions({ set.newWindow, set.timetrackerWindow, set.importData, set.bizlist, set.phone });
    fileMenu->addSeparator();
    fileMenu->addActions({ set.initWizard, set.preferences, set.zones, set.users, set.columns });
    fileMenu->addSeparator();
    fileMenu->addActions({ set.replicate, set.maintenance, set.dbExport, set.conflicts, set.dbInfo });
    fileMenu->addSeparator();
    fileMenu->addAction(set.exitAction);

    // The Data menu has the contacts first; its "New ..." actions follow
    // the order of its lists.
    const QList<QAction *> dataLists { set.lists.value("person"), set.lists.value("event"),
        set.lists.value("company"), set.projectTree, set.lists.value("project"), set.lists.value("task"),
        set.lists.value("file"), set.lists.value("note"), set.lists.value("timesheet"), set.timetrackerList,
        set.lists.value("report") };
    dataMenu->addAction(set.search);
    dataMenu->addSeparator();
    dataMenu->addActions(dataLists);
    dataMenu->addSeparator();
    for (QAction *list : dataLists) {
        // Finds the doctype from the action, then the "New ..." action from the doctype: the list
        // of persons gives "person" and so its action. The project tree and the timetracker list
        // are not in set.lists, so key() returns an empty key, no action is found and they are
        // passed over.
        if (QAction *add = set.news.value(set.lists.key(list)))
            dataMenu->addAction(add);
    }
    dataMenu->addSeparator();
    dataMenu->addActions({ set.replicate, set.dashboard, set.mail });

    // Qt keeps the check mark of these actions in step with whether the bar is shown.
    for (QToolBar *bar : toolBars())
        viewMenu->addAction(bar->toggleViewAction());

    helpMenu->addActions({ set.dbInfo, set.about });

    ui->menubar->addMenu(fileMenu);
    ui->menubar->addMenu(dataMenu);
    ui->menubar->addMenu(viewMenu);
    ui->menubar->addMenu(helpMenu);
}

void ORVI::slotNewWindow()
{
    // Has no parent, so it does not depend on this window: it enters the list of windows itself
    // and is deleted through its own closeEvent. It restores the tabs that were last written to
    // the settings, not those now open here.
    auto *window = new ORVI;
    window->show();
}

void ORVI::slotAbout()
{
    auto *about = new ABOUT(this);
    // show() returns at once, so nothing here could delete the dialog afterwards; it deletes
    // itself when it is closed.
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->show();
}

void ORVI::slotPreferences()
{
    // The QPointer becomes null if the dialog is deleted while exec runs. Without it, the call to
    // deleteLater below could use a dead object.
    QPointer<PREFERENCES> dialog = new PREFERENCES(this);
    connect(dialog, &PREFERENCES::preferencesChanged, this, &ORVI::slotPreferencesChanged);
    DialogAnswerer::exec(dialog);
    // OK deletes the dialog itself.
    if (dialog)
        dialog->deleteLater();
}

void ORVI::slotPhone()
{
    // A paired phone is asked to connect; without one the user pairs it
    // first.
    if (!MSettings::instance()->value(QStringLiteral("phone/imei")).toString().isEmpty()) {
        // A paired phone ends the method here, even when there is no MOBILECOMM to ask, so the
        // preferences do not open.
        if (MOBILECOMM::instance())
            MOBILECOMM::instance()->connect();
        return;
    }
    QPointer<PREFERENCES> dialog = new PREFERENCES(this);
    connect(dialog, &PREFERENCES::preferencesChanged, this, &ORVI::slotPreferencesChanged);
    // The page is found by the object names of the preferences form, so renaming them there must
    // be followed here. If no tab widget has that name, the dialog opens on its usual page.
    if (auto *tabs = dialog->findChild<QTabWidget *>(QStringLiteral("f_tabwidget")))
        tabs->setCurrentWidget(dialog->findChild<QWidget *>(QStringLiteral("f_tab_phone")));
    DialogAnswerer::exec(dialog);
    // Null after OK, as in slotPreferences; a cancelled dialog is still there and is deleted from
    // the event loop.
    if (dialog)
        dialog->deleteLater();
}

void ORVI::slotCouchdbinfo()
{
    auto *info = new COUCHDBINFO(this);
    info->show();
}

void ORVI::slotImportData()
{
    // The dialog is not waited for, as show() returns at once. The reload therefore hangs on the
    // imported signal and covers the tabs of the other windows too.
    auto *import = new IMPORT_DATA(this);
    // The new persons show in the lists, the tree and the birthdays.
    connect(import, &IMPORT_DATA::imported, this, &ORVI::reloadTabsOfEveryWindow);
    import->show();
}

void ORVI::slotBizlist()
{
    auto *bizlist = new BIZLIST(this);
    bizlist->show();
}

void ORVI::slotPersonList()
{
    // The key must be the one createDocumentActions gave to listAction, otherwise an enabled
    // action could open nothing. The 0 has no effect here: newDocumentList passes the position on
    // for a tree alone. Both hold for the list slots below.
    newDocumentList(QByteArrayLiteral("person"), 0);
}
void ORVI::slotEventList()
{
    newDocumentList(QByteArrayLiteral("event"), 0);
}
void ORVI::slotCompanyList()
{
    newDocumentList(QByteArrayLiteral("company"), 0);
}
void ORVI::slotReportList()
{
    newDocumentList(QByteArrayLiteral("report"), 0);
}
void ORVI::slotProjectList()
{
    newDocumentList(QByteArrayLiteral("project"), 0);
}
void ORVI::slotTaskList()
{
    newDocumentList(QByteArrayLiteral("task"), 0);
}
void ORVI::slotFileList()
{
    newDocumentList(QByteArrayLiteral("file"), 0);
}
void ORVI::slotNoteList()
{
    newDocumentList(QByteArrayLiteral("note"), 0);
}
void ORVI::slotTimesheetList()
{
    newDocumentList(QByteArrayLiteral("timesheet"), 0);
}
void ORVI::slotTimetrackerList()
{
    // Not the same key as "timesheet" above: the two lists are registered apart, and each can have
    // its own tab.
    newDocumentList(QByteArrayLiteral("timetracker"), 0);
}
void ORVI::slotZoneList()
{
    newDocumentList(QByteArrayLiteral("zone"), 0);
}
void ORVI::slotUserList()
{
    newDocumentList(QByteArrayLiteral("user"), 0);
}
void ORVI::slotColumnList()
{
    newDocumentList(QByteArrayLiteral("column"), 0);
}
void ORVI::slotConflictList()
{
    // Like the other lists, it shows the open tab again instead of adding one while one tab per
    // list is wanted, which is the default.
    newDocumentList(QByteArrayLiteral("conflict"), 0);
}

void ORVI::slotDashboard()
{
    // If a dashboard is open and one tab per list is wanted, it is brought to the front; otherwise
    // a new one is made for this window.
    newDocumentList(QByteArrayLiteral("dashboard"));
}
