#ifndef ORVI_LISTS_DOCUMENTLIST_PERSON_H
#define ORVI_LISTS_DOCUMENTLIST_PERSON_H

#include "lists/documentlist_typed.h"

// The list of persons, with their companies, projects and events.
class DOCUMENTLIST_PERSON : public DOCUMENTLIST_TYPED
{
    Q_OBJECT
public:
    explicit DOCUMENTLIST_PERSON(QWidget *parent, bool chooser = false);
    ~DOCUMENTLIST_PERSON() override;

    DOCUMENTLIST *clone(QWidget *parent, bool chooser) override;
    QString doctype() override;

protected slots:
    void reloadModel() override;

protected:
    void setupModel(DOCUMENTLIST_MODEL *model) override;
    void fillCells(const QVariantMap &row, const QList<QStandardItem *> &cells) override;

private:
    // The model columns of the list, in order; Count is their number.
    enum Column { Firstname, Surname, Company, Project, Events, Zones, Color, Count };
};

#endif
