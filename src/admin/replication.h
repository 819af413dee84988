#ifndef ORVI_ADMIN_REPLICATION_H
#define ORVI_ADMIN_REPLICATION_H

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

public slots:
    void reject() override;

private slots:
    void replicate();
    void init();
    void slotCancel();
    void slotDbChanged();

private:
    bool checkDatabase(const QVariantMap &entry);

    Ui::REPLICATION *ui;
    bool handedOver = false;
};

#endif
