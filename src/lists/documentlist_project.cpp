/*
 * Shows projects with the people assigned to them, their companies and their subprojects. The
 * project's own view value fills its cells in fillCells(), and the linked columns come from the
 * kinds listed in reloadModel(). Both sides address cells by the same column names as the delegate
 * types and the headings.
 */
#include "lists/documentlist_project.h"

#include "lists/documentlist_delegate.h"
#include "lists/documentlist_model.h"
#include "store/fields_project.h"

#include <QStandardItem>

DOCUMENTLIST_PROJECT::DOCUMENTLIST_PROJECT(QWidget *parent, bool chooser)
    : DOCUMENTLIST_TYPED(parent, chooser)
{
    // The two date columns get no type here, because fillCells() gives them plain text.
    delegate()->setColumnType(Zones, DOCUMENTLIST_DELEGATE::ColumnZones);
    delegate()->setColumnType(Color, DOCUMENTLIST_DELEGATE::ColumnColor);
    delegate()->setColumnType(Description, DOCUMENTLIST_DELEGATE::ColumnHtml);
}

DOCUMENTLIST_PROJECT::~DOCUMENTLIST_PROJECT() = default;

DOCUMENTLIST *DOCUMENTLIST_PROJECT::clone(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_PROJECT(parent, chooser);
}

QString DOCUMENTLIST_PROJECT::doctype()
{
    return QStringLiteral("project");
}

void DOCUMENTLIST_PROJECT::setupModel(DOCUMENTLIST_MODEL *model)
{
    model->setDoctype("project");
    model->insertColumns(0, Count);
    // Eleven labels in column order; the loop takes one for each column up to Count, so the enum
    // and this list have to grow together.
    const QStringList labels { tr("Name"), tr("ID#"), tr("Description"), tr("Begin date"), tr("End date"),
        tr("Assigned to"), tr("Company"), tr("Projects"), tr("Status"), tr("Zones"), tr("Color") };
    for (int column = 0; column < Count; ++column)
        model->setHeaderData(column, Qt::Horizontal, labels.at(column), Qt::EditRole);
}

void DOCUMENTLIST_PROJECT::reloadModel()
{
    // Kind 3 are the projects under this one, never its parents.
    fillTyped("_design/lists/_view/projects", 4,
        { { 1, "_design/lists/_view/persons-only", AssignedTo, EntryPerson },
            { 2, "_design/lists/_view/companies-only", Company, EntryName },
            { 3, "_design/lists/_view/projects-only", Projects, EntryName } },
        4);
}

void DOCUMENTLIST_PROJECT::fillCells(const QVariantMap &row, const QList<QStandardItem *> &cells)
{
    // A row without a value gives an empty map, so the fields below are then looked up in vain
    // rather than failing.
    const QVariantMap value = row.value(QStringLiteral("value")).toMap();
    setText(cells.at(Name), value, ProjectFields::name);
    setText(cells.at(IdNumber), value, ProjectFields::idnumber);
    setText(cells.at(Description), value, ProjectFields::description);
    // The dates stay the stored ISO text: they show and sort as such.
    setText(cells.at(BeginDate), value, ProjectFields::begindate);
    // Sorting as text works because ISO dates put the year first and pad each part: month 09 comes
    // before month 10, where an unpadded 9 would come after it.
    setText(cells.at(EndDate), value, ProjectFields::enddate);
    setText(cells.at(Status), value, ProjectFields::status);
    setZones(cells.at(Zones), value);
    setText(cells.at(Color), value, ProjectFields::color);
}
