/*
 * Shows file documents as rows, each with its linked projects. It sets up five columns, reads the
 * files view and looks up project names separately, so fillCells() writes only what the file's own
 * row holds.
 */
#include "lists/documentlist_file.h"

#include "lists/documentlist_delegate.h"
#include "lists/documentlist_model.h"
#include "store/fields_file.h"

#include <QStandardItem>

DOCUMENTLIST_FILE::DOCUMENTLIST_FILE(QWidget *parent, bool chooser) : DOCUMENTLIST_TYPED(parent, chooser)
{
    delegate()->setColumnType(Color, DOCUMENTLIST_DELEGATE::ColumnColor);
    delegate()->setColumnType(Zones, DOCUMENTLIST_DELEGATE::ColumnZones);
    delegate()->setColumnType(Description, DOCUMENTLIST_DELEGATE::ColumnHtml);
}

DOCUMENTLIST_FILE::~DOCUMENTLIST_FILE() = default;

DOCUMENTLIST *DOCUMENTLIST_FILE::clone(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_FILE(parent, chooser);
}

QString DOCUMENTLIST_FILE::doctype()
{
    return QStringLiteral("file");
}

void DOCUMENTLIST_FILE::setupModel(DOCUMENTLIST_MODEL *model)
{
    // The same string as doctype() returns; the two have to change together.
    model->setDoctype("file");
    model->insertColumns(0, Count);
    // Same order as Column: labels.at(2) heads Project. A missing label would make at() run past
    // the end.
    const QStringList labels { tr("Name"), tr("Description"), tr("Project"), tr("Zones"), tr("Color") };
    for (int column = 0; column < Count; ++column)
        model->setHeaderData(column, Qt::Horizontal, labels.at(column), Qt::EditRole);
}

void DOCUMENTLIST_FILE::reloadModel()
{
    // Key [id, 0] is the file's own row and [id, 1] a link to a project.
    fillTyped("_design/lists/_view/files", 2,
        { { 1, "_design/lists/_view/projects-only", Project, EntryName } }, 4);
}

// Column 0, here Name, already carries the document's id under Qt::UserRole when this runs, and
// that role has to survive.
void DOCUMENTLIST_FILE::fillCells(const QVariantMap &row, const QList<QStandardItem *> &cells)
{
    const QVariantMap value = row.value(QStringLiteral("value")).toMap();
    setText(cells.at(Name), value, FileFields::name);
    setText(cells.at(Description), value, FileFields::description);
    setZones(cells.at(Zones), value);
    setText(cells.at(Color), value, FileFields::color);
}
