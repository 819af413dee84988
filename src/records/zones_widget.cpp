/*
 * Keeps the zones of a document as rows of a one-column list model, with the zone id in the
 * UserRole as the value and the icon and tooltip derived from it. setZones() and showUserZones()
 * replace the rows, addZones() and slotDel() change them, and zones() reads the ids back. The
 * field's value lives in the model alone, so a change to the rows changes what zones() returns.
 */
#include "records/zones_widget.h"

#include "database/globals.h"
#include "database/usercache.h"
#include "database/zonescache.h"
#include "records/zones_selector.h"
#include "widgets/dialoganswerer.h"
#include "widgets/safetextdocument.h"
#include "widgets/zoneicon.h"

#include <QAction>
#include <QSet>
#include <QStandardItemModel>

ZONES_WIDGET::ZONES_WIDGET(QWidget *parent) : QWidget(parent)
{
    setupUi(this);
    model = new QStandardItemModel(0, 1, this);
    f_listview->setModel(model);

    auto *add = new QAction(QIcon(QStringLiteral(":/add.svg")), tr("Add new zone"), this);
    auto *del = new QAction(QIcon(QStringLiteral(":/del.svg")), tr("Delete selected zones"), this);
    del->setShortcut(QKeySequence(QStringLiteral("Del")));
    f_listview->addAction(add);
    f_listview->addAction(del);
    f_listview->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(add, &QAction::triggered, this, &ZONES_WIDGET::slotAdd);
    connect(del, &QAction::triggered, this, &ZONES_WIDGET::slotDel);
    connect(f_add, &QToolButton::clicked, this, &ZONES_WIDGET::slotAdd);
    connect(f_del, &QToolButton::clicked, this, &ZONES_WIDGET::slotDel);
}

void ZONES_WIDGET::addRow(const QByteArray &id)
{
    const QIcon icon = zoneIcon(id);
    QString name;
    // Without the cache the row is still added, with an empty name behind the tooltip.
    if (orvi::zonesCache)
        name = orvi::zonesCache->zone(id).toMap().value(QStringLiteral("name")).toString();
    model->insertRow(0);
    const QModelIndex index = model->index(0, 0);
    model->setData(index, id, Qt::UserRole);
    model->setData(index, icon, Qt::DecorationRole);
    model->setData(index, SafeTextDocument::plainToolTip(name), Qt::ToolTipRole);
}

void ZONES_WIDGET::setZones(const QVariant &zones, const QVariant &id)
{
    if (id.toByteArray().isEmpty()) {
        showUserZones();
        return;
    }
    model->removeRows(0, model->rowCount());
    // A repeated id shows as often as it is stored.
    for (const QVariant &zone : zones.toList())
        addRow(zone.toByteArray());
}

QVariant ZONES_WIDGET::zones() const
{
    QVariantList list;
    for (int row = 0; row < model->rowCount(); ++row)
        list.append(model->index(row, 0).data(Qt::UserRole).toByteArray());
    return list;
}

void ZONES_WIDGET::addZones(const QList<QByteArray> &ids)
{
    // addRow() inserts at the front, so adding A and B to a strip holding C gives B, A, C. A
    // repeat within ids is found too, since the model is searched again for each id.
    for (const QByteArray &id : ids) {
        bool listed = false;
        for (int row = 0; row < model->rowCount() && !listed; ++row)
            listed = model->index(row, 0).data(Qt::UserRole).toByteArray() == id;
        if (!listed)
            addRow(id);
    }
}

void ZONES_WIDGET::showUserZones()
{
    QList<QByteArray> ids;
    // Without a user cache the list stays empty and the strip is cleared.
    if (orvi::userCache)
        ids = orvi::userCache->zoneIds().values();
    model->removeRows(0, model->rowCount());
    for (const QByteArray &id : ids)
        addRow(id);
}

void ZONES_WIDGET::slotAdd()
{
    ZONES_SELECTOR selector(this);
    if (DialogAnswerer::exec(&selector) == QDialog::Accepted)
        addZones(selector.selectedZones());
}

void ZONES_WIDGET::slotDel()
{
    const QModelIndexList selected = f_listview->selectionModel()->selectedRows(0);
    if (selected.isEmpty())
        return;
    // The ids are copied first because removing rows invalidates the plain indexes in selected.
    QSet<QByteArray> ids;
    for (const QModelIndex &index : selected)
        ids.insert(index.data(Qt::UserRole).toByteArray());
    // Rows go by id, from the bottom so the numbers left to visit hold: with A, B, A and one A
    // selected, both A rows go and B stays.
    for (int row = model->rowCount() - 1; row >= 0; --row) {
        if (ids.contains(model->index(row, 0).data(Qt::UserRole).toByteArray()))
            model->removeRow(row);
    }
}
