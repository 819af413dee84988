// What the main window does after the preferences changed and after a
// replication finished.

#include "app/orvi.h"

#include "admin/dbexport.h"
#include "admin/maintenancedb.h"
#include "admin/replication.h"
#include "admin/replication_watch.h"
#include "app/check_user.h"
#include "database/msettings.h"
#include "database/request.h"
#include "ui_orvi.h"
#include "widgets/dialoganswerer.h"

#include <QPointer>
#include <QToolBar>

void ORVI::slotPreferencesChanged()
{
    if (exiting)
        return;
    // With nothing stored, the tool bars get 32 pixel icons and style 3, which is
    // Qt::ToolButtonTextUnderIcon.
    MSettings *settings = MSettings::instance();
    const int iconSize = settings->value(QStringLiteral("general/iconsize"), 32).toInt();
    const auto style
        = Qt::ToolButtonStyle(settings->value(QStringLiteral("general/toolbarstyle"), 3).toInt());
    for (QToolBar *bar : toolBars()) {
        bar->setToolButtonStyle(style);
        bar->setIconSize(QSize(iconSize, iconSize));
    }
    // While the window is still initialising, the tool bars take the new look but the reload and
    // the owner check are left out.
    if (initialising)
        return;
    // The window may be gone when slotReloadAll() returns. The QPointer is null then, so it has to
    // be tested before exiting, which is read through this.
    QPointer<ORVI> self(this);
    slotReloadAll();
    if (self && !exiting)
        CHECK_USER::checkOwner(this);
}

void ORVI::slotReplicationFinished()
{
    if (exiting)
        return;
    QPointer<ORVI> self(this);
    slotReloadAll();
    if (!self || exiting)
        return;

    QVariantList rows;
    {
        // The code below only asks whether a row exists, so a limit of 1 is enough: with five
        // conflicts one row still comes back. The braces end the request before a message box
        // opens.
        REQUEST request;
        rows = request
                   .get(QByteArrayLiteral("_design/lists/_view/conflicts"),
                       { { QStringLiteral("limit"), QString::fromUtf8(REQUEST::json(1)) } })
                   .value(QStringLiteral("rows"))
                   .toList();
    }
    if (!self || exiting)
        return;
    if (!rows.isEmpty()) {
        slotConflictList();
        DialogAnswerer::message(QMessageBox::Information, this, tr("Conflicts"),
            tr("There are some conflict in database. Please, resolve the conflicts and make "
               "the replication again."),
            QMessageBox::Ok);
    } else if (DialogAnswerer::question(this, tr("Replication finished"),
                   tr("Replication is finished. It is highgly recommended to start the database maintenance "
                      "now.\n\nDo you want to start the maintenance?"))) {
        slotMaintenancedb();
    }
}

REPLICATION *ORVI::replicationDialog()
{
    auto *dialog = new REPLICATION(this);
    // The watch becomes a child of the window, so deleting the dialog does not take it along, and
    // a replication that ends after that can still reach slotReplicationFinished().
    dialog->watch->setParent(this);
    connect(dialog->watch, &REPLICATION_WATCH::replicationFinished, this, &ORVI::slotReplicationFinished);
    return dialog;
}

void ORVI::slotReplicate()
{
    replicationDialog()->show();
}

void ORVI::slotMaintenanceNeeded()
{
    if (exiting || retired)
        return;
    if (DialogAnswerer::question(this, tr("Maintenance needed"),
            tr("There are some errors found in database structure.\n\nDo you want to start the "
               "maintenance?")))
        slotMaintenancedb();
}

void ORVI::slotMaintenancedb()
{
    if (exiting)
        return;
    QPointer<ORVI> self(this);
    // Declared outside the braces so that the answer outlives the dialog, which is destroyed
    // before the tabs are reloaded.
    int result = QDialog::Rejected;
    {
        MAINTENANCEDB dialog(this);
        result = DialogAnswerer::exec(&dialog);
    }
    if (self && !exiting && result == QDialog::Accepted)
        slotReloadAll();
}

void ORVI::slotDbExport()
{
    // show() does not block: the slot returns while the dialog is open, so the dialog cannot live
    // on the stack.
    auto *dialog = new DBEXPORT(this);
    dialog->show();
}
