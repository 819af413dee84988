#ifndef ORVI_LISTS_DOCUMENTLIST_REPORT_H
#define ORVI_LISTS_DOCUMENTLIST_REPORT_H

#include "lists/documentlist_typed.h"

// The list of reports, with their projects.
class DOCUMENTLIST_REPORT : public DOCUMENTLIST_TYPED
{
    Q_OBJECT
public:
    explicit DOCUMENTLIST_REPORT(QWidget *parent, bool chooser = false);
    ~DOCUMENTLIST_REPORT() override;

    DOCUMENTLIST *clone(QWidget *parent, bool chooser) override;
    QString doctype() override;

protected slots:
    void reloadModel() override;

protected:
    void setupModel(DOCUMENTLIST_MODEL *model) override;
    void fillCells(const QVariantMap &row, const QList<QStandardItem *> &cells) override;

private:
    // The model columns of the list, in order; Count is their number.
    enum Column { Name, Project, Zones, Color, Count };
};

#endif
