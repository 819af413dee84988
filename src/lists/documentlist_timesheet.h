#ifndef ORVI_LISTS_DOCUMENTLIST_TIMESHEET_H
#define ORVI_LISTS_DOCUMENTLIST_TIMESHEET_H

#include "lists/documentlist_typed.h"

// The list of timesheets, with their projects and persons.
class DOCUMENTLIST_TIMESHEET : public DOCUMENTLIST_TYPED
{
    Q_OBJECT
public:
    explicit DOCUMENTLIST_TIMESHEET(QWidget *parent, bool chooser = false);
    ~DOCUMENTLIST_TIMESHEET() override;

    DOCUMENTLIST *clone(QWidget *parent, bool chooser) override;
    QString doctype() override;

protected slots:
    void reloadModel() override;

protected:
    void setupModel(DOCUMENTLIST_MODEL *model) override;
    void fillCells(const QVariantMap &row, const QList<QStandardItem *> &cells) override;

private:
    // The model columns of the list, in order; Count is their number.
    enum Column {
        Name,
        Description,
        BeginDate,
        EndDate,
        AssignedTo,
        Projects,
        Duration,
        Price,
        Trackable,
        Zones,
        Color,
        Count
    };
};

#endif
