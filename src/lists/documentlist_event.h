#ifndef ORVI_LISTS_DOCUMENTLIST_EVENT_H
#define ORVI_LISTS_DOCUMENTLIST_EVENT_H

#include "lists/documentlist_typed.h"

// The list of events by date and time, with their tasks, projects, companies and persons.
class DOCUMENTLIST_EVENT : public DOCUMENTLIST_TYPED
{
    Q_OBJECT
public:
    explicit DOCUMENTLIST_EVENT(QWidget *parent, bool chooser = false);
    ~DOCUMENTLIST_EVENT() override;

    DOCUMENTLIST *clone(QWidget *parent, bool chooser) override;
    QString doctype() override;

protected slots:
    void reloadModel() override;

protected:
    void setupModel(DOCUMENTLIST_MODEL *model) override;
    void fillCells(const QVariantMap &row, const QList<QStandardItem *> &cells) override;

private:
    // The model columns of the list, in order; Count is their number.
    enum Column { Datetime, Name, Description, Alarm, Project, Person, Task, Company, Zones, Color, Count };
};

#endif
