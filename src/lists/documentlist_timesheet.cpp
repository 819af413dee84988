/*
 * Supplies the typed list base with what is particular to timesheets: the views to read, the
 * columns and the way each value enters its cell. As the Column numbers link headings, delegate
 * types, lookups and cells, a new column has to be added in each place that concerns it. Projects
 * and AssignedTo are filled through the lookups of reloadModel and are left alone by fillCells.
 */
#include "lists/documentlist_timesheet.h"

#include "database/textfunctions.h"
#include "lists/documentlist_delegate.h"
#include "lists/documentlist_model.h"
#include "store/fields_timesheet.h"

#include <QStandardItem>

DOCUMENTLIST_TIMESHEET::DOCUMENTLIST_TIMESHEET(QWidget *parent, bool chooser)
    : DOCUMENTLIST_TYPED(parent, chooser)
{
    delegate()->setColumnType(Zones, DOCUMENTLIST_DELEGATE::ColumnZones);
    delegate()->setColumnType(Color, DOCUMENTLIST_DELEGATE::ColumnColor);
    // Duration is handled in three places that belong together: this column type, the heading made
    // by durationHeading and the text written in fillCells.
    delegate()->setColumnType(Duration, DOCUMENTLIST_DELEGATE::ColumnDuration);
    delegate()->setColumnType(BeginDate, DOCUMENTLIST_DELEGATE::ColumnDate);
    delegate()->setColumnType(EndDate, DOCUMENTLIST_DELEGATE::ColumnDate);
    delegate()->setColumnType(Description, DOCUMENTLIST_DELEGATE::ColumnHtml);
}

DOCUMENTLIST_TIMESHEET::~DOCUMENTLIST_TIMESHEET() = default;

DOCUMENTLIST *DOCUMENTLIST_TIMESHEET::clone(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_TIMESHEET(parent, chooser);
}

QString DOCUMENTLIST_TIMESHEET::doctype()
{
    return QStringLiteral("timesheet");
}

void DOCUMENTLIST_TIMESHEET::setupModel(DOCUMENTLIST_MODEL *model)
{
    model->setDoctype("timesheet");
    model->insertColumns(0, Count);
    // One label per member of Column, in the same order, 11 in all; "Price" at 7 belongs to column
    // Price. A member inserted in the enum without its label would shift the later headings by
    // one.
    const QStringList labels { tr("Name"), tr("Description"), tr("Begin date"), tr("End date"),
        tr("Assigned to"), tr("Projects"), durationHeading(tr("Duration")), tr("Price"), tr("Trackable"),
        tr("Zones"), tr("Color") };
    for (int column = 0; column < Count; ++column)
        model->setHeaderData(column, Qt::Horizontal, labels.at(column), Qt::EditRole);
}

void DOCUMENTLIST_TIMESHEET::reloadModel()
{
    // The lookups need not follow the column order, since each names its target: projects come
    // first here although column Projects (5) stands after AssignedTo (4).
    fillTyped("_design/lists/_view/timesheets", 3,
        { { 1, "_design/lists/_view/projects-only", Projects, EntryName },
            { 2, "_design/lists/_view/persons-only", AssignedTo, EntryPerson } },
        4);
}

void DOCUMENTLIST_TIMESHEET::fillCells(const QVariantMap &row, const QList<QStandardItem *> &cells)
{
    // A row without a "value" map gives an empty map, so the setters below then find none of their
    // fields.
    const QVariantMap value = row.value(QStringLiteral("value")).toMap();
    setText(cells.at(Name), value, TimesheetFields::name);
    setText(cells.at(Description), value, TimesheetFields::description);
    setDateTime(cells.at(BeginDate), value, TimesheetFields::begindate);
    setDateTime(cells.at(EndDate), value, TimesheetFields::enddate);
    setText(cells.at(Duration), value, TimesheetFields::duration);
    setNumber(cells.at(Price), value, TimesheetFields::price);
    setBool(cells.at(Trackable), value, TimesheetFields::trackable);
    setZones(cells.at(Zones), value);
    setText(cells.at(Color), value, TimesheetFields::color);
}
