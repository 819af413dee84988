/*
 * Builds the list of companies from one main view and three further views. fillCells() sets the
 * cells that come from a company's own row, while reloadModel() names the further views together
 * with the Persons, Events and Project columns they belong to. The Column enum gives every step
 * the same column numbers.
 */
#include "lists/documentlist_company.h"

#include "lists/documentlist_delegate.h"
#include "lists/documentlist_model.h"
#include "store/fields_company.h"

#include <QStandardItem>

// The remaining columns hold plain text and need no registration.
DOCUMENTLIST_COMPANY::DOCUMENTLIST_COMPANY(QWidget *parent, bool chooser)
    : DOCUMENTLIST_TYPED(parent, chooser)
{
    delegate()->setColumnType(Color, DOCUMENTLIST_DELEGATE::ColumnColor);
    delegate()->setColumnType(Zones, DOCUMENTLIST_DELEGATE::ColumnZones);
}

DOCUMENTLIST_COMPANY::~DOCUMENTLIST_COMPANY() = default;

DOCUMENTLIST *DOCUMENTLIST_COMPANY::clone(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_COMPANY(parent, chooser);
}

QString DOCUMENTLIST_COMPANY::doctype()
{
    return QStringLiteral("company");
}

void DOCUMENTLIST_COMPANY::setupModel(DOCUMENTLIST_MODEL *model)
{
    model->setDoctype("company");
    model->insertColumns(0, Count);
    // The labels follow the order of Column, so a new column needs its label at the same position.
    const QStringList labels { tr("Company"), tr("Id Number"), tr("VAT Number"), tr("City"), tr("State"),
        tr("Project"), tr("Persons"), tr("Events"), tr("Zones"), tr("Color") };
    for (int column = 0; column < Count; ++column)
        model->setHeaderData(column, Qt::Horizontal, labels.at(column), Qt::EditRole);
}

void DOCUMENTLIST_COMPANY::reloadModel()
{
    // Each entry pairs a view with its target column and the kind of entry it holds: persons use
    // EntryPerson, events and projects EntryName.
    fillTyped("_design/lists/_view/companies", 4,
        { { 1, "_design/lists/_view/persons-only", Persons, EntryPerson },
            { 2, "_design/lists/_view/events-only", Events, EntryName },
            { 3, "_design/lists/_view/projects-only", Project, EntryName } },
        5);
}

void DOCUMENTLIST_COMPANY::fillCells(const QVariantMap &row, const QList<QStandardItem *> &cells)
{
    // Project, Persons and Events are left untouched below, as the company's value is not their
    // source.
    const QVariantMap value = row.value(QStringLiteral("value")).toMap();
    setText(cells.at(Name), value, CompanyFields::name);
    setText(cells.at(IdNumber), value, CompanyFields::idnumber);
    setText(cells.at(VatNumber), value, CompanyFields::vatnumber);
    setText(cells.at(City), value, CompanyFields::city);
    setText(cells.at(State), value, CompanyFields::state);
    // Takes the whole value, not a single field as the text cells do.
    setZones(cells.at(Zones), value);
    setText(cells.at(Color), value, CompanyFields::color);
}
