/*
 * Lists reports in four columns: name, project, zones and color. The same enum numbers the model's
 * columns, their headers and the delegate's column types, so these stay in step. On a reload
 * fillTyped() gets the views to read, and fillCells() writes what a report's own view row holds.
 */
#include "lists/documentlist_report.h"

#include "lists/documentlist_delegate.h"
#include "lists/documentlist_model.h"
#include "store/fields_report.h"

#include <QStandardItem>

DOCUMENTLIST_REPORT::DOCUMENTLIST_REPORT(QWidget *parent, bool chooser) : DOCUMENTLIST_TYPED(parent, chooser)
{
    delegate()->setColumnType(Color, DOCUMENTLIST_DELEGATE::ColumnColor);
    delegate()->setColumnType(Zones, DOCUMENTLIST_DELEGATE::ColumnZones);
}

DOCUMENTLIST_REPORT::~DOCUMENTLIST_REPORT() = default;

DOCUMENTLIST *DOCUMENTLIST_REPORT::clone(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_REPORT(parent, chooser);
}

QString DOCUMENTLIST_REPORT::doctype()
{
    return QStringLiteral("report");
}

void DOCUMENTLIST_REPORT::setupModel(DOCUMENTLIST_MODEL *model)
{
    model->setDoctype("report");
    // The columns must exist before their headers are set. The labels follow the order of the
    // enum, one for each column below Count.
    model->insertColumns(0, Count);
    const QStringList labels { tr("Report name"), tr("Project"), tr("Zones"), tr("Color") };
    for (int column = 0; column < Count; ++column)
        model->setHeaderData(column, Qt::Horizontal, labels.at(column), Qt::EditRole);
}

void DOCUMENTLIST_REPORT::reloadModel()
{
    // The view gives the report's "zone" and "color" too: reports are
    // zone-tested like every other document.
    fillTyped("_design/lists/_view/reports", 4,
        { { 3, "_design/lists/_view/projects-only", Project, EntryName } }, 5);
}

// Project is not written here: its column is named in the projects entry that reloadModel() passes
// on.
void DOCUMENTLIST_REPORT::fillCells(const QVariantMap &row, const QList<QStandardItem *> &cells)
{
    const QVariantMap value = row.value(QStringLiteral("value")).toMap();
    setText(cells.at(Name), value, ReportFields::name);
    setZones(cells.at(Zones), value);
    setText(cells.at(Color), value, ReportFields::color);
}
