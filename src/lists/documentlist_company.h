#ifndef ORVI_LISTS_DOCUMENTLIST_COMPANY_H
#define ORVI_LISTS_DOCUMENTLIST_COMPANY_H

#include "lists/documentlist_typed.h"

// The list of companies, with their persons, events and projects.
class DOCUMENTLIST_COMPANY : public DOCUMENTLIST_TYPED
{
    Q_OBJECT
public:
    explicit DOCUMENTLIST_COMPANY(QWidget *parent, bool chooser = false);
    ~DOCUMENTLIST_COMPANY() override;

    DOCUMENTLIST *clone(QWidget *parent, bool chooser) override;
    QString doctype() override;

protected slots:
    void reloadModel() override;

protected:
    void setupModel(DOCUMENTLIST_MODEL *model) override;
    void fillCells(const QVariantMap &row, const QList<QStandardItem *> &cells) override;

private:
    // The model columns of the list, in order; Count is their number.
    enum Column { Name, IdNumber, VatNumber, City, State, Project, Persons, Events, Zones, Color, Count };
};

#endif
