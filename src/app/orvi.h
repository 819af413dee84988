#ifndef ORVI_APP_ORVI_H
#define ORVI_APP_ORVI_H

#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QVariant>

class QAction;
class REPLICATION;
class QPropertyAnimation;
class QTimer;
class QToolBar;

namespace Ui {
class ORVI;
}

// A main window: a row of tabs (lists by registry key, searches) under the
// menus and four tool bars. Several can be open; they share the list of
// windows and the busy indicator. A window closed while others stay open is
// retired: hidden at once, its lists set free, deleted later. The last one
// (or the Exit action) asks and then ends the program.
class ORVI : public QMainWindow
{
    Q_OBJECT
public:
    ORVI();
    ~ORVI() override;

    // Every open main window, in the order they were made.
    static QList<ORVI *> windows();

    // The busy indicator of every open window: true animates it, false ends
    // it 500 ms after the last such call. GUI thread only.
    static void setBusy(bool busy);

    // How long a retired window stays before it is deleted (ms).
    static int retireDelay;

    // Opens the tab for a key, or shows the open one when only one tab per
    // list is wanted.
    void newDocumentList(const QByteArray &key, int tabposition = 0);
    // Opens an empty editor of the doctype; it belongs to no window.
    void newDocument(const QByteArray &doctype);
    // Appends a tab under a key (empty for a search tab) and shows it.
    void addTab(QWidget *widget, const QIcon &icon, const QString &title, const QByteArray &key);

    // The keys of the tabs, in tab order; empty for a search tab.
    QList<QByteArray> tabKeyList() const { return tabKeys; }
    bool isRetired() const { return retired; }
    bool isExiting() const { return exiting; }

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void slotInit();
    void slotInitWizard();
    bool slotExit();
    void slotNewWindow();
    void slotAbout();
    void slotPersonList();
    void slotEventList();
    void slotCompanyList();
    void slotReportList();
    void slotProjectList();
    void slotTaskList();
    void slotFileList();
    void slotNoteList();
    void slotTimesheetList();
    void slotTabCloseRequest(int index);
    void slotCurrentTabChanged(int index);
    void slotPreferencesChanged();
    void slotPreferences();
    void slotPhone();
    void slotTimetrackerList();
    void slotZoneList();
    void slotUserList();
    void slotColumnList();
    void slotConflictList();
    void slotSearch();
    void slotDashboard();
    void slotReloadAll();
    void slotCouchdbinfo();
    void slotImportData();
    void slotBizlist();
    void setBusyStop();
    void slotReplicationFinished();
    // The phone icon: connected unless the link has lost the phone.
    void slotPhoneStatus(int status);
    void slotReplicate();
    void slotMaintenancedb();
    void slotMaintenanceNeeded();
    void slotDbExport();
    void slotProjectChanged(const QByteArray &id, const QString &name);
    void slotTabMoved(int from, int to);
    void slotProjectTree(int tabposition, const QByteArray &id);
    void slotOpenNewProject(const QByteArray &id);

private:
    struct ActionSet;
    // The actions, tool bars and menus, made in these steps
    // (orvi_actions.cpp).
    void createActions();
    void createWindowActions(ActionSet &set);
    void createDocumentActions(ActionSet &set);
    void createToolActions(ActionSet &set);
    void fillToolBars(const ActionSet &set);
    void fillMenus(const ActionSet &set);
    // An action that opens the list of key, disabled when the key has none.
    QAction *listAction(const char *icon, const QString &text, const QString &toolTip, const QByteArray &key,
        void (ORVI::*slot)());
    void createBusyIndicator();
    // At the start of the first window: the imports and replications that a
    // kill or a crash cut short are told, and run again when the user wants.
    void offerUnfinishedAtInit();
    REPLICATION *replicationDialog();
    void restoreTabs();
    void reloadTabs();
    // The tabs of every open main window, this one's last.
    void reloadTabsOfEveryWindow();
    void retire();
    void detachTabs(QObject *object);
    void writeSettings();
    // Where the tab at index stands among the tabs that are saved (a tree
    // keeps its settings under that place); the count of them for an index
    // past the last tab.
    int savedPlace(int index) const;
    // A tree that the last run of an older version kept under the first
    // place, wherever it stood, finds its settings under its own place.
    void adoptFirstPlaceTreeSettings(const QVariantList &saved);
    QList<QToolBar *> toolBars() const;
    void deleteWhenIdle();

    static QVariant busyIconInterpolator(const QIcon &start, const QIcon &end, qreal progress);
    static QList<QIcon> busyIcons;

    Ui::ORVI *ui;
    QAction *busyAction = nullptr;
    QAction *phoneAction = nullptr;
    QPropertyAnimation *busyAnimation = nullptr;
    QTimer *busyStopTimer = nullptr;
    bool retired = false;
    bool exiting = false;
    bool initialising = true;
    QList<QByteArray> tabKeys;
    int currentTab = 0;
    // Calls of this window that wait for the server in nested event loops;
    // a retired window is not deleted under them.
    int runningCalls = 0;

    friend class RunningCall;
};

#endif
