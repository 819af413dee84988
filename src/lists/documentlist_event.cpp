/*
 * Shows events as rows, with their linked tasks, projects, companies and persons in columns of
 * their own. The constructor and setupModel() lay out the columns, reloadModel() names the views
 * to read, and the fill passes each event's own row to fillCells(). The Column enum ties these
 * steps together.
 */
#include "lists/documentlist_event.h"

#include "lists/documentlist_delegate.h"
#include "lists/documentlist_model.h"
#include "store/fields_event.h"

#include <QStandardItem>

DOCUMENTLIST_EVENT::DOCUMENTLIST_EVENT(QWidget *parent, bool chooser) : DOCUMENTLIST_TYPED(parent, chooser)
{
    delegate()->setColumnType(Color, DOCUMENTLIST_DELEGATE::ColumnColor);
    delegate()->setColumnType(Datetime, DOCUMENTLIST_DELEGATE::ColumnDateTime);
    delegate()->setColumnType(Zones, DOCUMENTLIST_DELEGATE::ColumnZones);
    delegate()->setColumnType(Description, DOCUMENTLIST_DELEGATE::ColumnHtml);
}

DOCUMENTLIST_EVENT::~DOCUMENTLIST_EVENT() = default;

DOCUMENTLIST *DOCUMENTLIST_EVENT::clone(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_EVENT(parent, chooser);
}

QString DOCUMENTLIST_EVENT::doctype()
{
    return QStringLiteral("event");
}

void DOCUMENTLIST_EVENT::setupModel(DOCUMENTLIST_MODEL *model)
{
    model->setDoctype("event");
    // The fill makes one cell per model column, so cells.at(Color), index 9, exists only because
    // all ten are inserted here.
    model->insertColumns(0, Count);
    // Labels are matched by position: labels.at(0) heads Datetime, so a new column needs its label
    // at the same place as in Column.
    const QStringList labels { tr("Datetime"), tr("Name"), tr("Description"), tr("Alarm"), tr("Project"),
        tr("Person"), tr("Task"), tr("Company"), tr("Zones"), tr("Color") };
    for (int column = 0; column < Count; ++column)
        model->setHeaderData(column, Qt::Horizontal, labels.at(column), Qt::EditRole);
}

void DOCUMENTLIST_EVENT::reloadModel()
{
    // A view row keyed [id, 3] links the event to a company, looked up in companies-only for the
    // Company column.
    fillTyped("_design/lists/_view/events", 5,
        { { 1, "_design/lists/_view/tasks-only", Task, EntryName },
            { 2, "_design/lists/_view/projects-only", Project, EntryName },
            { 3, "_design/lists/_view/companies-only", Company, EntryName },
            { 4, "_design/lists/_view/persons-only", Person, EntryPerson } },
        5);
}

void DOCUMENTLIST_EVENT::fillCells(const QVariantMap &row, const QList<QStandardItem *> &cells)
{
    const QVariantMap value = row.value(QStringLiteral("value")).toMap();
    setText(cells.at(Name), value, EventFields::name);
    // A date-time, not text: the events sort by time.
    setDateTime(cells.at(Datetime), value, EventFields::datetime);
    // Project, Person, Task and Company stay untouched here, as their values arrive after the
    // lookups.
    setText(cells.at(Description), value, EventFields::description);
    setBool(cells.at(Alarm), value, EventFields::alarm);
    setZones(cells.at(Zones), value);
    setText(cells.at(Color), value, EventFields::color);
}
