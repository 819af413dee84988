/*
 * Describes tasks to the typed list base: which views to read, which columns they fill and how
 * cells are drawn. The Column numbers tie the parts together, since delegate types, headings,
 * lookup targets and cells are all addressed by them. Plain values are written by fillCells, while
 * Project, AssignedTo and Events are named as lookup targets in reloadModel.
 */
#include "lists/documentlist_task.h"

#include "lists/documentlist_delegate.h"
#include "lists/documentlist_model.h"
#include "store/fields_task.h"
#include "widgets/mcomboboxstatus.h"

#include <QStandardItem>

DOCUMENTLIST_TASK::DOCUMENTLIST_TASK(QWidget *parent, bool chooser) : DOCUMENTLIST_TYPED(parent, chooser)
{
    delegate()->setColumnType(Zones, DOCUMENTLIST_DELEGATE::ColumnZones);
    delegate()->setColumnType(Color, DOCUMENTLIST_DELEGATE::ColumnColor);
    delegate()->setColumnType(BeginDate, DOCUMENTLIST_DELEGATE::ColumnDate);
    delegate()->setColumnType(EndDate, DOCUMENTLIST_DELEGATE::ColumnDate);
    delegate()->setColumnType(Description, DOCUMENTLIST_DELEGATE::ColumnHtml);
}

DOCUMENTLIST_TASK::~DOCUMENTLIST_TASK() = default;

DOCUMENTLIST *DOCUMENTLIST_TASK::clone(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_TASK(parent, chooser);
}

QString DOCUMENTLIST_TASK::doctype()
{
    return QStringLiteral("task");
}

void DOCUMENTLIST_TASK::setupModel(DOCUMENTLIST_MODEL *model)
{
    model->setDoctype("task");
    // The columns must exist before the loop below, as a heading can only be set on an existing
    // column.
    model->insertColumns(0, Count);
    // Must follow the order of Column and hold Count texts, here 10: label 4, "Project", lands on
    // column Project. A shorter list would make at() run past its end.
    const QStringList labels { tr("Name"), tr("Description"), tr("Begin date"), tr("End date"), tr("Project"),
        tr("Assigned to"), tr("Events"), tr("Status"), tr("Zones"), tr("Color") };
    for (int column = 0; column < Count; ++column)
        model->setHeaderData(column, Qt::Horizontal, labels.at(column), Qt::EditRole);
}

void DOCUMENTLIST_TASK::reloadModel()
{
    // Each lookup names its view, its target column and the kind of entry; persons use
    // EntryPerson, events and projects EntryName.
    fillTyped("_design/lists/_view/tasks", 4,
        { { 1, "_design/lists/_view/persons-only", AssignedTo, EntryPerson },
            { 2, "_design/lists/_view/events-only", Events, EntryName },
            { 3, "_design/lists/_view/projects-only", Project, EntryName } },
        5);
}

void DOCUMENTLIST_TASK::fillCells(const QVariantMap &row, const QList<QStandardItem *> &cells)
{
    const QVariantMap value = row.value(QStringLiteral("value")).toMap();
    setText(cells.at(Name), value, TaskFields::name);
    setText(cells.at(Description), value, TaskFields::description);
    setDateTime(cells.at(BeginDate), value, TaskFields::begindate);
    setDateTime(cells.at(EndDate), value, TaskFields::enddate);
    setZones(cells.at(Zones), value);
    setText(cells.at(Color), value, TaskFields::color);
    // The cell holds the status text the user sees, not the stored key, so code that needs the key
    // must take it from the document.
    cells.at(Status)->setData(
        MComboBoxStatus::statusText(value.value(TaskFields::status).toString()), Qt::EditRole);
}
