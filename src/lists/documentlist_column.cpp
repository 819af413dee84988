/*
 * Builds the list of custom column definitions. The Column enum ties the parts together: the
 * constructor registers cell types by it, setupModel() creates and labels the model columns in its
 * order, and fillCells() addresses the cells of one view row with it.
 */
#include "lists/documentlist_column.h"

#include "lists/documentlist_delegate.h"
#include "lists/documentlist_model.h"

#include <QStandardItem>

// Name stays unregistered, so the delegate draws it the ordinary way.
DOCUMENTLIST_COLUMN::DOCUMENTLIST_COLUMN(QWidget *parent, bool chooser) : DOCUMENTLIST_TYPED(parent, chooser)
{
    delegate()->setColumnType(Description, DOCUMENTLIST_DELEGATE::ColumnHtml);
    delegate()->setColumnType(Active, DOCUMENTLIST_DELEGATE::ColumnBool);
    delegate()->setColumnType(ProjectTree, DOCUMENTLIST_DELEGATE::ColumnBool);
    delegate()->setColumnType(DocumentList, DOCUMENTLIST_DELEGATE::ColumnBool);
}

DOCUMENTLIST_COLUMN::~DOCUMENTLIST_COLUMN() = default;

// Only the two arguments reach the new list; no state of this one is carried over.
DOCUMENTLIST *DOCUMENTLIST_COLUMN::clone(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_COLUMN(parent, chooser);
}

QString DOCUMENTLIST_COLUMN::doctype()
{
    return QStringLiteral("column");
}

void DOCUMENTLIST_COLUMN::setupModel(DOCUMENTLIST_MODEL *model)
{
    model->setDoctype("column");
    model->insertColumns(0, Count);
    // One label for each value of Column before Count, in the same order: at() must not be asked
    // for an index past the end.
    const QStringList labels { tr("Name"), tr("Description"), tr("Active"), tr("Project tree"),
        tr("Document list") };
    for (int column = 0; column < Count; ++column)
        model->setHeaderData(column, Qt::Horizontal, labels.at(column), Qt::EditRole);
}

void DOCUMENTLIST_COLUMN::reloadModel()
{
    // Definitions carry no zones, so every one is listed; the view tells
    // whether each script is there.
    fillTyped("_design/lists/_view/columns", 4, {}, 0);
}

void DOCUMENTLIST_COLUMN::fillCells(const QVariantMap &row, const QList<QStandardItem *> &cells)
{
    // A row without a value object gives an empty map here.
    const QVariantMap value = row.value(QStringLiteral("value")).toMap();
    setText(cells.at(Name), value, QStringLiteral("name"));
    setText(cells.at(Description), value, QStringLiteral("description"));
    setBool(cells.at(Active), value, QStringLiteral("active"));
    setBool(cells.at(ProjectTree), value, QStringLiteral("projecttree"));
    setBool(cells.at(DocumentList), value, QStringLiteral("documentlist"));
}
