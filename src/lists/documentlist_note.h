#ifndef ORVI_LISTS_DOCUMENTLIST_NOTE_H
#define ORVI_LISTS_DOCUMENTLIST_NOTE_H

#include "lists/documentlist_typed.h"

// The list of notes, with their kind icons and projects.
class DOCUMENTLIST_NOTE : public DOCUMENTLIST_TYPED
{
    Q_OBJECT
public:
    explicit DOCUMENTLIST_NOTE(QWidget *parent, bool chooser = false);
    ~DOCUMENTLIST_NOTE() override;

    DOCUMENTLIST *clone(QWidget *parent, bool chooser) override;
    QString doctype() override;

protected slots:
    void reloadModel() override;

protected:
    void setupModel(DOCUMENTLIST_MODEL *model) override;
    void fillCells(const QVariantMap &row, const QList<QStandardItem *> &cells) override;

private:
    // The model columns of the list, in order; Count is their number.
    enum Column { Name, Description, Date, Project, Zones, Color, Count };
};

#endif
