#ifndef ORVI_RECORDS_FORMLIST_TIMETRACK_MAINTENANCE_H
#define ORVI_RECORDS_FORMLIST_TIMETRACK_MAINTENANCE_H

#include <QDialog>

class FORMLIST_TIMETRACK_MODEL;

namespace Ui {
class FORMLIST_TIMETRACK_maintenance;
}

// The clean-up of a timesheet's intervals: on OK the checked steps run in
// order over the rows sorted by From (remove short ones, round up, join
// overlapping, join close ones, round, remove short single records). It
// works on the list's model directly and deletes itself when it closes.
class FORMLIST_TIMETRACK_maintenance : public QDialog
{
    Q_OBJECT
public:
    explicit FORMLIST_TIMETRACK_maintenance(QWidget *parent = nullptr);
    ~FORMLIST_TIMETRACK_maintenance() override;

    void readSettings();
    void writeSettings();
    // The checked steps over the model, without closing the dialog.
    void clean();

    FORMLIST_TIMETRACK_MODEL *model = nullptr;
    Ui::FORMLIST_TIMETRACK_maintenance *ui;

public slots:
    void accept() override;
    void reject() override;

private:
    // Joins each row into its predecessor while joinable says so.
    void joinRows(int gapSeconds);
    void setTo(int row, const QDateTime &to);
};

#endif
