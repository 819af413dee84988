/*
 * Shows notes as rows of six columns, filled from two sides. fillCells() writes the cells that
 * come from the note's own view value, while the project column is left to the link kind that
 * reloadModel() passes to fillTyped(). The constructor and setupModel() prepare the delegate and
 * the columns for this.
 */
#include "lists/documentlist_note.h"

#include "lists/documentlist_delegate.h"
#include "lists/documentlist_model.h"
#include "store/fields_note.h"

#include <QHash>
#include <QIcon>
#include <QStandardItem>

namespace {

// The kind icon of a note. Only the known kinds have one: the kind comes
// from a shared document and never names a resource path itself.
QIcon kindIcon(const QString &kind)
{
    static const QHash<QString, QString> paths { { QString(), QStringLiteral(":/note.svg") },
        { QStringLiteral("note"), QStringLiteral(":/note.svg") },
        { QStringLiteral("phone"), QStringLiteral(":/phone.svg") },
        { QStringLiteral("meeting"), QStringLiteral(":/meeting.svg") },
        { QStringLiteral("email"), QStringLiteral(":/email.svg") },
        { QStringLiteral("message"), QStringLiteral(":/message.svg") } };
    // A note without a kind gives the empty key and so the plain note icon; an unknown kind gives
    // an empty QIcon, and the row shows none.
    const auto path = paths.constFind(kind);
    return path == paths.constEnd() ? QIcon() : QIcon(*path);
}

} // namespace

DOCUMENTLIST_NOTE::DOCUMENTLIST_NOTE(QWidget *parent, bool chooser) : DOCUMENTLIST_TYPED(parent, chooser)
{
    // The types are set by column name, so they follow when the Column enum is reordered.
    delegate()->setColumnType(Color, DOCUMENTLIST_DELEGATE::ColumnColor);
    delegate()->setColumnType(Zones, DOCUMENTLIST_DELEGATE::ColumnZones);
    delegate()->setColumnType(Date, DOCUMENTLIST_DELEGATE::ColumnDateTime);
    delegate()->setColumnType(Description, DOCUMENTLIST_DELEGATE::ColumnHtml);
}

DOCUMENTLIST_NOTE::~DOCUMENTLIST_NOTE() = default;

DOCUMENTLIST *DOCUMENTLIST_NOTE::clone(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_NOTE(parent, chooser);
}

QString DOCUMENTLIST_NOTE::doctype()
{
    return QStringLiteral("note");
}

void DOCUMENTLIST_NOTE::setupModel(DOCUMENTLIST_MODEL *model)
{
    model->setDoctype("note");
    // The columns must exist before the loop below, because a header can only be set for an
    // existing section.
    model->insertColumns(0, Count);
    // The labels stand in the order of the Column enum. A new column needs its label at the same
    // place, or the later headings shift and labels.at() runs past the end.
    const QStringList labels { tr("Name"), tr("Description"), tr("Date"), tr("Project"), tr("Zones"),
        tr("Color") };
    for (int column = 0; column < Count; ++column)
        model->setHeaderData(column, Qt::Horizontal, labels.at(column), Qt::EditRole);
}

void DOCUMENTLIST_NOTE::reloadModel()
{
    // Kind 1 rows link a note to its projects, and the 2 is one more than that highest kind; a
    // further kind would have to raise it.
    fillTyped("_design/lists/_view/notes", 2,
        { { 1, "_design/lists/_view/projects-only", Project, EntryName } }, 5);
}

void DOCUMENTLIST_NOTE::fillCells(const QVariantMap &row, const QList<QStandardItem *> &cells)
{
    const QVariantMap value = row.value(QStringLiteral("value")).toMap();
    setText(cells.at(Name), value, NoteFields::name);
    cells.at(Name)->setData(kindIcon(value.value(NoteFields::icon).toString()), Qt::DecorationRole);
    setText(cells.at(Description), value, NoteFields::description);
    // The view gives the note's "datetime" here when it has no "date".
    setDateTime(cells.at(Date), value, QStringLiteral("date"));
    setZones(cells.at(Zones), value);
    setText(cells.at(Color), value, NoteFields::color);
}
