#ifndef ORVI_LISTS_DOCUMENTLIST_PROJECT_H
#define ORVI_LISTS_DOCUMENTLIST_PROJECT_H

#include "lists/documentlist_typed.h"

// The list of projects, with their persons, companies and the projects under them.
class DOCUMENTLIST_PROJECT : public DOCUMENTLIST_TYPED
{
    Q_OBJECT
public:
    explicit DOCUMENTLIST_PROJECT(QWidget *parent, bool chooser = false);
    ~DOCUMENTLIST_PROJECT() override;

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
        IdNumber,
        Description,
        BeginDate,
        EndDate,
        AssignedTo,
        Company,
        Projects,
        Status,
        Zones,
        Color,
        Count
    };
};

#endif
