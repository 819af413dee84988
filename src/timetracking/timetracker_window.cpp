/*
 * Shows the time tracker's window and keeps its size and layout in the settings under its object
 * name. showWindow makes the single window on demand; closing it deletes it, and the destructor
 * then saves both values for the next one.
 */
#include "timetracking/timetracker_window.h"

#include "database/msettings.h"
#include "ui_timetracker_window.h"
#include "widgets/windowplacement.h"

#include <QCloseEvent>

TIMETRACKER_window *TIMETRACKER_window::s_window = nullptr;

TIMETRACKER_window::TIMETRACKER_window(QWidget *parent) : QMainWindow(parent), ui(new Ui::TIMETRACKER_window)
{
    ui->setupUi(this);
    MSettings *settings = MSettings::instance();
    const QString name = objectName();
    resize(settings->value(QStringLiteral("general/%1size").arg(name), QSize(800, 600)).toSize());
    // The 1 must equal the version given to saveState, or the layout is not restored.
    restoreState(settings->value(QStringLiteral("general/%1layout").arg(name)).toByteArray(), 1);
    keepWindowOnScreen(this);
}

TIMETRACKER_window::~TIMETRACKER_window()
{
    if (s_window == this)
        s_window = nullptr;
    MSettings *settings = MSettings::instance();
    const QString name = objectName();
    settings->setValue(QStringLiteral("general/%1size").arg(name), QSize(width(), height()));
    settings->setValue(QStringLiteral("general/%1layout").arg(name), saveState(1));
    delete ui;
}

void TIMETRACKER_window::showWindow()
{
    const bool made = !s_window;
    if (made)
        s_window = new TIMETRACKER_window;
    s_window->show();
    s_window->raise();
    s_window->activateWindow();
    s_window->showNormal();
    s_window->setFocus(Qt::ShortcutFocusReason);
}

void TIMETRACKER_window::closeEvent(QCloseEvent *event)
{
    // Deferred, because the window is still handling this event.
    deleteLater();
    QMainWindow::closeEvent(event);
}
