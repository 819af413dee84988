#ifndef ORVI_ADMIN_REPLICATION_H
#define ORVI_ADMIN_REPLICATION_H

#include "admin/unfinished_jobs.h"

#include <QDialog>
#include <QVariantMap>

class REPLICATION_WATCH;

namespace Ui {
class REPLICATION;
}

// The dialog that starts a replication between the working database (the
// entry flagged "local") and a partner. It checks that both databases
// answer and are readable, hands the replication requests to its watcher
// and closes; the watcher sends them and tells when they have ended. The
// main window takes the watcher over right after construction.
class REPLICATION : public QDialog
{
    Q_OBJECT
public:
    explicit REPLICATION(QWidget *parent);
    ~REPLICATION() override;

    REPLICATION_WATCH *watch;

    // Runs a replication that was cut short again, with the same partner
    // and direction, once the lists are filled; with all the checks of
    // the button. A partner that is no longer among the entries is told,
    // and the dialog waits for the user.
    void repeat(const QVariantMap &partner, UNFINISHED_JOBS::Direction direction);

public slots:
    void reject() override;

private slots:
    void replicate();
    void init();
    void slotCancel();
    void slotDbChanged();

private:
    bool checkDatabase(const QVariantMap &entry);
    void startRepeat();

    Ui::REPLICATION *ui;
    bool handedOver = false;
    bool running = false;
    bool cancelled = false;
    bool repeating = false;
    QVariantMap repeatPartner;
    UNFINISHED_JOBS::Direction repeatDirection = UNFINISHED_JOBS::Direction::Both;
};

#endif
