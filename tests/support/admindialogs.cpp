#include "admindialogs.h"

#include "admin/maintenancedb.h"
#include "admin/replication.h"
#include "admin/replication_watch.h"

#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

namespace TestSupport {

QVariantMap databaseEntry(const Server &server, const QString &dbname, const QString &flag)
{
    return { { QStringLiteral("hostname"), server.host }, { QStringLiteral("port"), server.port },
        { QStringLiteral("database"), dbname },
        { QStringLiteral("ssl"), server.scheme == QLatin1String("https") }, { QStringLiteral("flag"), flag },
        { QStringLiteral("user"), server.user }, { QStringLiteral("password"), server.password } };
}

bool runMaintenance()
{
    MAINTENANCEDB dialog(nullptr);
    QSignalSpy finished(&dialog, &MAINTENANCEDB::finished);
    dialog.findChild<QPushButton *>(QStringLiteral("f_ok"))->click();
    return dialog.result() == QDialog::Accepted && finished.count() == 1;
}

bool replicateThroughDialog(UNFINISHED_JOBS::Direction direction, const std::function<void()> &meanwhile)
{
    // As the main window does: the watch outlives the dialog.
    QObject owner;
    QPointer<REPLICATION> dialog = new REPLICATION(nullptr);
    dialog->watch->setParent(&owner);
    QSignalSpy finished(dialog->watch, &REPLICATION_WATCH::replicationFinished);
    if (!QTest::qWaitFor(
            [&] { return dialog->findChild<QComboBox *>(QStringLiteral("f_db_remote"))->count() > 0; }, 5000))
        return false;
    const QString button = direction == UNFINISHED_JOBS::Direction::ToPartner ? QStringLiteral("f_replicateA")
        : direction == UNFINISHED_JOBS::Direction::FromPartner                ? QStringLiteral("f_replicateV")
                                                               : QStringLiteral("f_replicateAV");
    dialog->findChild<QRadioButton *>(button)->setChecked(true);
    dialog->findChild<QPushButton *>(QStringLiteral("f_replicate"))->click();
    if (meanwhile)
        meanwhile();
    const bool ended = finished.count() == 1 || finished.wait(300000);
    delete dialog.data();
    return ended;
}

} // namespace TestSupport
