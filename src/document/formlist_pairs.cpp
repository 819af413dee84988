/*
 * Moves a list of two-key maps between a document and a two-column model. setValue() requests a
 * model if there is none, and createModel() builds it from the derived class's newModel() and
 * headerTitles(). The model's Format names the keys for both loading and saving, so the two
 * directions stay in step.
 */
#include "document/formlist_pairs.h"

#include "document/formlist_rowmodel.h"

FORMLIST_PAIRS::FORMLIST_PAIRS(QWidget *parent) : FORMLIST(parent) { }

FORMLIST_ROW_MODEL *FORMLIST_PAIRS::rowModel() const
{
    // The cast holds because createModel() stores newModel()'s result in model; a null model stays
    // null.
    return static_cast<FORMLIST_ROW_MODEL *>(model);
}

void FORMLIST_PAIRS::createModel()
{
    FORMLIST_ROW_MODEL *rows = newModel();
    model = rows;
    // The columns must exist first: QStandardItemModel refuses header data for a section beyond
    // its column count.
    rows->insertColumns(0, 2);
    const QStringList titles = headerTitles();
    for (int column = 0; column < 2; ++column)
        rows->setHeaderData(column, Qt::Horizontal, titles.value(column), Qt::EditRole);
}

void FORMLIST_PAIRS::setValue(const QVariant &list)
{
    if (!model)
        slotCreateModel();
    const FORMLIST_ROW_MODEL::Format &format = rowModel()->format();
    int row = 0;
    for (const QVariant &element : list.toList()) {
        const QVariantMap map = element.toMap();
        model->insertRow(row);
        // A date key becomes a QDateTime here, and value() hands that type back.
        model->setData(model->index(row, 0), rowModel()->column0Value(map.value(format.key0)), Qt::EditRole);
        model->setData(model->index(row, 1), map.value(format.key1).toString(), Qt::EditRole);
        ++row;
    }
}

QVariant FORMLIST_PAIRS::value()
{
    QVariantList list;
    if (!model)
        return list;
    const FORMLIST_ROW_MODEL::Format &format = rowModel()->format();
    for (int row = 0; row < model->rowCount(); ++row) {
        QVariantMap map;
        map.insert(format.key0, model->index(row, 0).data(Qt::DisplayRole));
        map.insert(format.key1, model->index(row, 1).data(Qt::DisplayRole));
        list.append(map);
    }
    return list;
}
