// The actions, menus and tool bars of the main window, and the slots that
// only open a list or an empty document.

#include "app/orvi.h"

#include "app/about.h"
#include "app/couchdbinfo.h"
#include "database/msettings.h"
#include "import/bizlist.h"
#include "import/import_data.h"
#include "phonelink/mobilecomm.h"
#include "preferences/preferences.h"
#include "store/document_plugins.h"
#include "timetracking/timetracker_window.h"
#include "ui_orvi.h"
#include "widgets/dialoganswerer.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTabWidget>
#include <QToolBar>

QList<QToolBar *> ORVI::toolBars() const
{
    return { ui->toolbar, ui->toolbarLists, ui->toolbarAdd, ui->toolbarTools };
}

void ORVI::createActions()
{
    // An action whose window, list or editor does not exist yet stays in
    // its place, disabled.
    const auto make = [this](const char *icon, const QString &text, const QString &toolTip) {
        auto *action = new QAction(QIcon(QString::fromLatin1(icon)), text, this);
        if (!toolTip.isEmpty())
            action->setToolTip(toolTip);
        action->setEnabled(false);
        return action;
    };
    const auto run = [this](QAction *action, void (ORVI::*slot)()) {
        connect(action, &QAction::triggered, this, slot);
        action->setEnabled(true);
    };
    const auto list = [this, &make](const char *icon, const QString &text, const QString &toolTip,
                          const char *key, void (ORVI::*slot)()) {
        QAction *action = make(icon, text, toolTip);
        if (DOCUMENT_PLUGINS::hasList(QByteArray(key))) {
            connect(action, &QAction::triggered, this, slot);
            action->setEnabled(true);
        }
        return action;
    };
    const auto add = [this, &make](const char *icon, const QString &text, const QString &toolTip,
                         const char *doctype, void (ORVI::*slot)()) {
        QAction *action = make(icon, text, toolTip);
        if (DOCUMENT_PLUGINS::hasEditor(QByteArray(doctype))) {
            connect(action, &QAction::triggered, this, slot);
            action->setEnabled(true);
        }
        return action;
    };

    QAction *newWindow = make(":/newwindow.svg", tr("New window"), tr("Open new window"));
    run(newWindow, &ORVI::slotNewWindow);
    QAction *exitAction = make(":/exit.svg", tr("Exit"), tr("Exit Orvi"));
    connect(exitAction, &QAction::triggered, this, [this] { slotExit(); });
    exitAction->setEnabled(true);
    QAction *about = make(":/orvi-logo-help.svg", tr("About"), tr("Show information about this application"));
    run(about, &ORVI::slotAbout);
    busyAction = about;
    QAction *preferences
        = make(":/preferences.svg", tr("Preferences"), tr("Show and change preferences and settings"));
    run(preferences, &ORVI::slotPreferences);
    QAction *persons = list(
        ":/persons.svg", tr("Persons"), tr("Show list of all persons"), "person", &ORVI::slotPersonList);
    QAction *personAdd = add(":/person-add.svg", tr("New person"), tr("Add new person to database"), "person",
        &ORVI::slotPersonAdd);
    QAction *events
        = list(":/events.svg", tr("Events"), tr("Show list of all events"), "event", &ORVI::slotEventList);
    QAction *eventAdd = add(
        ":/event-add.svg", tr("New event"), tr("Add new event to database"), "event", &ORVI::slotEventAdd);
    QAction *companies = list(":/companies.svg", tr("Companies"), tr("Show list of all companies"), "company",
        &ORVI::slotCompanyList);
    QAction *companyAdd = add(":/company-add.svg", tr("New company"), tr("Add new company to database"),
        "company", &ORVI::slotCompanyAdd);
    QAction *reports = list(
        ":/reports.svg", tr("Reports"), tr("Show list of all reports"), "report", &ORVI::slotReportList);
    QAction *reportAdd = add(":/report-add.svg", tr("New report"), tr("Add new report to database"), "report",
        &ORVI::slotReportAdd);
    QAction *projectTree = make(":/projecttree.svg", tr("Project tree"), tr("Show projects tree"));
    connect(projectTree, &QAction::triggered, this,
        [this] { slotProjectTree(savedPlace(ui->f_tabwidget->count()), QByteArray()); });
    projectTree->setEnabled(true);
    QAction *projects = list(
        ":/projects.svg", tr("Projects"), tr("Show list of all projects"), "project", &ORVI::slotProjectList);
    QAction *projectAdd = add(":/project-add.svg", tr("New project"), tr("Add new project to database"),
        "project", &ORVI::slotProjectAdd);
    QAction *tasks
        = list(":/tasks.svg", tr("Tasks"), tr("Show list of all tasks"), "task", &ORVI::slotTaskList);
    QAction *taskAdd
        = add(":/task-add.svg", tr("New task"), tr("Add new task to database"), "task", &ORVI::slotTaskAdd);
    QAction *files
        = list(":/files.svg", tr("Files"), tr("Show list of all files"), "file", &ORVI::slotFileList);
    QAction *fileAdd
        = add(":/file-add.svg", tr("New file"), tr("Add new file to database"), "file", &ORVI::slotFileAdd);
    QAction *notes
        = list(":/notes.svg", tr("Notes"), tr("Show list of all notes"), "note", &ORVI::slotNoteList);
    QAction *noteAdd
        = add(":/note-add.svg", tr("New note"), tr("Add new note to database"), "note", &ORVI::slotNoteAdd);
    QAction *timesheets = list(":/timesheets.svg", tr("Timesheets"), tr("Show list of all timesheets"),
        "timesheet", &ORVI::slotTimesheetList);
    QAction *timesheetAdd = add(":/timesheet-add.svg", tr("New timesheet"),
        tr("Add new timesheet to database"), "timesheet", &ORVI::slotTimesheetAdd);
    QAction *replicate
        = make(":/replikace.svg", tr("Replicate database"), tr("Replicate database to/from other computer"));
    run(replicate, &ORVI::slotReplicate);
    QAction *initWizard = make(":/orvi-logo.svg", tr("Initial setup wizard"), QString());
    run(initWizard, &ORVI::slotInitWizard);
    QAction *maintenance = make(":/orvi-logo.svg", tr("Maintenance database"),
        tr("Removes duplicates and old versions of your documents"));
    run(maintenance, &ORVI::slotMaintenancedb);
    QAction *dbExport = make(":/file.svg", tr("Database export"), tr("Exports database to file"));
    run(dbExport, &ORVI::slotDbExport);
    QAction *timetrackerWindow
        = make(":/timetracker.svg", tr("Timetracker"), tr("Show window with timetracker"));
    timetrackerWindow->setShortcut(QKeySequence(Qt::Key_F6));
    connect(timetrackerWindow, &QAction::triggered, this, [] { TIMETRACKER_window::showWindow(); });
    timetrackerWindow->setEnabled(true);
    QAction *timetrackerList = list(":/timetracker.svg", tr("Timetracker"),
        tr("Show list of timesheets in timetracker"), "timetracker", &ORVI::slotTimetrackerList);
    QAction *zones = list(":/zones.svg", tr("Security Zones"), QString(), "zone", &ORVI::slotZoneList);
    QAction *users = list(":/persons.svg", tr("Users"), QString(), "user", &ORVI::slotUserList);
    QAction *columns
        = list(":/columns.svg", tr("Custom columns"), QString(), "column", &ORVI::slotColumnList);
    QAction *conflicts
        = list(":/conflicts.svg", tr("Conflicts"), QString(), "conflict", &ORVI::slotConflictList);
    QAction *dashboard = make(":/dashboard.svg", tr("Dashboard"), tr("Open dasboard"));
    run(dashboard, &ORVI::slotDashboard);
    QAction *search = list(":/search.svg", tr("Search"), tr("Search database"), "search", &ORVI::slotSearch);
    QAction *dbInfo = make(":/info.svg", tr("DB info"), tr("Show information about database and network"));
    run(dbInfo, &ORVI::slotCouchdbinfo);
    QAction *mail = make(":/email.svg", tr("Mail"), tr("Show your emails"));
    connect(mail, &QAction::triggered, this, [this] { newDocumentList(QByteArrayLiteral("mail"), 0); });
    mail->setEnabled(true);
    QAction *importData = make(":/import.svg", tr("Import data"), tr("Import data to Orvi"));
    QAction *bizlist = make(":/import.svg", tr("Bizlist"), tr("Import data from Bizlist"));
    run(importData, &ORVI::slotImportData);
    run(bizlist, &ORVI::slotBizlist);
    QAction *phone
        = make(":/phone-disconnected.svg", tr("Connect phone"), tr("Connects your phone with Orvi"));
    run(phone, &ORVI::slotPhone);
    phoneAction = phone;

    // The saved window layout names the tool bars.
    ui->toolbar->setObjectName(QStringLiteral("toolbar-orvi-window"));
    ui->toolbarTools->setObjectName(QStringLiteral("toolbar-orvi-tools"));
    ui->toolbarLists->setObjectName(QStringLiteral("toolbar-orvi-lists"));
    ui->toolbarAdd->setObjectName(QStringLiteral("toolbar-orvi-add"));
    ui->toolbar->addActions({ exitAction, newWindow, preferences, about });
    ui->toolbarTools->addActions({ dashboard, search, projectTree, mail, timetrackerList, phone, replicate });
    ui->toolbarLists->addActions(
        { projects, companies, persons, events, tasks, files, notes, timesheets, reports });
    ui->toolbarAdd->addActions(
        { projectAdd, companyAdd, personAdd, eventAdd, taskAdd, fileAdd, noteAdd, timesheetAdd, reportAdd });

    QMenu *fileMenu = new QMenu(tr("File"), this);
    QMenu *dataMenu = new QMenu(tr("Data"), this);
    QMenu *viewMenu = new QMenu(tr("View"), this);
    QMenu *helpMenu = new QMenu(tr("Help"), this);
    fileMenu->addActions({ newWindow, timetrackerWindow, importData, bizlist, phone });
    fileMenu->addSeparator();
    fileMenu->addActions({ initWizard, preferences, zones, users, columns });
    fileMenu->addSeparator();
    fileMenu->addActions({ replicate, maintenance, dbExport, conflicts, dbInfo });
    fileMenu->addSeparator();
    fileMenu->addAction(exitAction);

    dataMenu->addAction(search);
    dataMenu->addSeparator();
    dataMenu->addActions({ persons, events, companies, projectTree, projects, tasks, files, notes, timesheets,
        timetrackerList, reports });
    dataMenu->addSeparator();
    dataMenu->addActions(
        { personAdd, eventAdd, companyAdd, projectAdd, taskAdd, fileAdd, noteAdd, timesheetAdd, reportAdd });
    dataMenu->addSeparator();
    dataMenu->addActions({ replicate, dashboard, mail });

    for (QToolBar *bar : toolBars())
        viewMenu->addAction(bar->toggleViewAction());

    helpMenu->addActions({ dbInfo, about });

    ui->menubar->addMenu(fileMenu);
    ui->menubar->addMenu(dataMenu);
    ui->menubar->addMenu(viewMenu);
    ui->menubar->addMenu(helpMenu);
}

void ORVI::slotNewWindow()
{
    auto *window = new ORVI;
    window->show();
}

void ORVI::slotAbout()
{
    auto *about = new ABOUT(this);
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->show();
}

void ORVI::slotPreferences()
{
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
        if (MOBILECOMM::instance())
            MOBILECOMM::instance()->connect();
        return;
    }
    QPointer<PREFERENCES> dialog = new PREFERENCES(this);
    connect(dialog, &PREFERENCES::preferencesChanged, this, &ORVI::slotPreferencesChanged);
    if (auto *tabs = dialog->findChild<QTabWidget *>(QStringLiteral("f_tabwidget")))
        tabs->setCurrentWidget(dialog->findChild<QWidget *>(QStringLiteral("f_tab_phone")));
    DialogAnswerer::exec(dialog);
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
    newDocumentList(QByteArrayLiteral("person"), 0);
}
void ORVI::slotPersonAdd()
{
    newDocument(QByteArrayLiteral("person"));
}
void ORVI::slotEventList()
{
    newDocumentList(QByteArrayLiteral("event"), 0);
}
void ORVI::slotEventAdd()
{
    newDocument(QByteArrayLiteral("event"));
}
void ORVI::slotCompanyList()
{
    newDocumentList(QByteArrayLiteral("company"), 0);
}
void ORVI::slotReportList()
{
    newDocumentList(QByteArrayLiteral("report"), 0);
}
void ORVI::slotCompanyAdd()
{
    newDocument(QByteArrayLiteral("company"));
}
void ORVI::slotReportAdd()
{
    newDocument(QByteArrayLiteral("report"));
}
void ORVI::slotProjectList()
{
    newDocumentList(QByteArrayLiteral("project"), 0);
}
void ORVI::slotProjectAdd()
{
    newDocument(QByteArrayLiteral("project"));
}
void ORVI::slotTaskList()
{
    newDocumentList(QByteArrayLiteral("task"), 0);
}
void ORVI::slotTaskAdd()
{
    newDocument(QByteArrayLiteral("task"));
}
void ORVI::slotFileList()
{
    newDocumentList(QByteArrayLiteral("file"), 0);
}
void ORVI::slotFileAdd()
{
    newDocument(QByteArrayLiteral("file"));
}
void ORVI::slotNoteList()
{
    newDocumentList(QByteArrayLiteral("note"), 0);
}
void ORVI::slotNoteAdd()
{
    newDocument(QByteArrayLiteral("note"));
}
void ORVI::slotTimesheetList()
{
    newDocumentList(QByteArrayLiteral("timesheet"), 0);
}
void ORVI::slotTimesheetAdd()
{
    newDocument(QByteArrayLiteral("timesheet"));
}
void ORVI::slotTimetrackerList()
{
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
    newDocumentList(QByteArrayLiteral("conflict"), 0);
}

void ORVI::slotDashboard()
{
    newDocumentList(QByteArrayLiteral("dashboard"));
}
