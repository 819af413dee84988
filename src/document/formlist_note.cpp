#include "document/formlist_note.h"

#include <QStandardItemModel>

namespace {

// The notes are a flat list: an item takes no drop, so a dropped note
// becomes a row of its own instead of a child that the list neither shows
// nor saves.
class NoteModel : public QStandardItemModel
{
public:
    using QStandardItemModel::QStandardItemModel;

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = QStandardItemModel::flags(index);
        if (index.isValid())
            f &= ~Qt::ItemIsDropEnabled;
        return f;
    }
};

} // namespace

FORMLIST_NOTE::FORMLIST_NOTE(QWidget *parent) : FORMLIST(parent) { }

void FORMLIST_NOTE::createModel()
{
    model = new NoteModel(this);
    model->insertColumns(0, 1);
    model->setHeaderData(0, Qt::Horizontal, tr("Note"), Qt::EditRole);
}

QString FORMLIST_NOTE::listName()
{
    return QStringLiteral("formlist_note");
}

void FORMLIST_NOTE::setValue(const QVariant &list)
{
    if (!model)
        slotCreateModel();
    int row = 0;
    for (const QVariant &element : list.toList()) {
        model->insertRow(row);
        model->setData(
            model->index(row, 0), element.toMap().value(QStringLiteral("note")).toString(), Qt::EditRole);
        ++row;
    }
}

QVariant FORMLIST_NOTE::value()
{
    QVariantList list;
    if (!model)
        return list;
    for (int row = 0; row < model->rowCount(); ++row)
        list.append(QVariantMap { { QStringLiteral("note"), model->index(row, 0).data(Qt::DisplayRole) } });
    return list;
}
