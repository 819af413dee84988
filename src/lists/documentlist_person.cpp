/*
 * Shows persons with the names of their companies, projects and events. fillCells() fills the
 * names, zones and colour from the person's own view value; the three link columns get their text
 * through the kinds that reloadModel() gives to fillTyped().
 */
#include "lists/documentlist_person.h"

#include "lists/documentlist_delegate.h"
#include "lists/documentlist_model.h"
#include "store/fields_person.h"

#include <QStandardItem>

DOCUMENTLIST_PERSON::DOCUMENTLIST_PERSON(QWidget *parent, bool chooser) : DOCUMENTLIST_TYPED(parent, chooser)
{
    delegate()->setColumnType(Color, DOCUMENTLIST_DELEGATE::ColumnColor);
    delegate()->setColumnType(Zones, DOCUMENTLIST_DELEGATE::ColumnZones);
}

DOCUMENTLIST_PERSON::~DOCUMENTLIST_PERSON() = default;

DOCUMENTLIST *DOCUMENTLIST_PERSON::clone(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_PERSON(parent, chooser);
}

QString DOCUMENTLIST_PERSON::doctype()
{
    return QStringLiteral("person");
}

void DOCUMENTLIST_PERSON::setupModel(DOCUMENTLIST_MODEL *model)
{
    model->setDoctype("person");
    model->insertColumns(0, Count);
    // The order is that of the Column enum, which the loop below relies on.
    const QStringList labels { tr("Firstname"), tr("Surname"), tr("Company"), tr("Project"), tr("Events"),
        tr("Zones"), tr("Color") };
    for (int column = 0; column < Count; ++column)
        model->setHeaderData(column, Qt::Horizontal, labels.at(column), Qt::EditRole);
}

void DOCUMENTLIST_PERSON::reloadModel()
{
    // The kinds are numbered as the view's rows are, not as the columns: kind 1 goes to Events,
    // the fifth column, and kind 2 to Company, the third.
    fillTyped("_design/lists/_view/persons", 4,
        { { 1, "_design/lists/_view/events-only", Events, EntryName },
            { 2, "_design/lists/_view/companies-only", Company, EntryName },
            { 3, "_design/lists/_view/projects-only", Project, EntryName } },
        5);
}

void DOCUMENTLIST_PERSON::fillCells(const QVariantMap &row, const QList<QStandardItem *> &cells)
{
    const QVariantMap value = row.value(QStringLiteral("value")).toMap();
    // Both names are set before the test below, which reads the cells back. A first name of blanks
    // counts as empty, but a surname alone keeps the display name out.
    setText(cells.at(Firstname), value, PersonFields::firstname);
    setText(cells.at(Surname), value, PersonFields::surname);
    // A person known only by a display name would be an empty row.
    if (cells.at(Firstname)->text().trimmed().isEmpty() && cells.at(Surname)->text().trimmed().isEmpty())
        setText(cells.at(Firstname), value, PersonFields::displayname);
    setZones(cells.at(Zones), value);
    setText(cells.at(Color), value, PersonFields::color);
}
