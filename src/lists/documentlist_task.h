#ifndef ORVI_LISTS_DOCUMENTLIST_TASK_H
#define ORVI_LISTS_DOCUMENTLIST_TASK_H

#include "lists/documentlist_typed.h"

// The list of tasks, with their dates, status, assignees, events and projects.
class DOCUMENTLIST_TASK : public DOCUMENTLIST_TYPED
{
    Q_OBJECT
public:
    explicit DOCUMENTLIST_TASK(QWidget *parent, bool chooser = false);
    ~DOCUMENTLIST_TASK() override;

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
        Project,
        AssignedTo,
        Events,
        Status,
        Zones,
        Color,
        Count
    };
};

#endif
