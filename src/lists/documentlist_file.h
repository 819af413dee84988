#ifndef ORVI_LISTS_DOCUMENTLIST_FILE_H
#define ORVI_LISTS_DOCUMENTLIST_FILE_H

#include "lists/documentlist_typed.h"

// The list of file documents, with their projects.
class DOCUMENTLIST_FILE : public DOCUMENTLIST_TYPED
{
    Q_OBJECT
public:
    explicit DOCUMENTLIST_FILE(QWidget *parent, bool chooser = false);
    ~DOCUMENTLIST_FILE() override;

    DOCUMENTLIST *clone(QWidget *parent, bool chooser) override;
    QString doctype() override;

protected slots:
    void reloadModel() override;

protected:
    void setupModel(DOCUMENTLIST_MODEL *model) override;
    void fillCells(const QVariantMap &row, const QList<QStandardItem *> &cells) override;

private:
    // The model columns of the list, in order; Count is their number.
    enum Column { Name, Description, Project, Zones, Color, Count };
};

#endif
