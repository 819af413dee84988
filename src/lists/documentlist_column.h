#ifndef ORVI_LISTS_DOCUMENTLIST_COLUMN_H
#define ORVI_LISTS_DOCUMENTLIST_COLUMN_H

#include "lists/documentlist_typed.h"

// The list of custom column definitions, active or not.
class DOCUMENTLIST_COLUMN : public DOCUMENTLIST_TYPED
{
    Q_OBJECT
public:
    explicit DOCUMENTLIST_COLUMN(QWidget *parent, bool chooser = false);
    ~DOCUMENTLIST_COLUMN() override;

    DOCUMENTLIST *clone(QWidget *parent, bool chooser) override;
    QString doctype() override;

protected slots:
    void reloadModel() override;

protected:
    void setupModel(DOCUMENTLIST_MODEL *model) override;
    void fillCells(const QVariantMap &row, const QList<QStandardItem *> &cells) override;

private:
    // The model columns of the list, in order; Count is their number.
    enum Column { Name, Description, Active, ProjectTree, DocumentList, Count };
};

#endif
