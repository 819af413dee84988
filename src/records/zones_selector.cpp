/*
 * Fills a two-column table from the zones view and hands the ids of the selected rows to the
 * caller. reload() keeps each zone's id in the UserRole of the name column, and selectedZones()
 * reads it back from there. A caller runs the dialog and asks for the selection while the dialog
 * still exists, as the answer comes from the live view.
 */
#include "records/zones_selector.h"

#include "database/request.h"
#include "lists/documentlist_delegate.h"
#include "ui_zones_selector.h"
#include "widgets/zoneicon.h"

#include <QSet>
#include <QStandardItemModel>

ZONES_SELECTOR::ZONES_SELECTOR(QWidget *parent) : QDialog(parent), ui(new Ui::ZONES_SELECTOR)
{
    ui->setupUi(this);
    m_model = new QStandardItemModel(0, 2, this);
    m_model->setHorizontalHeaderLabels({ tr("Name"), tr("Description") });
    auto *delegate = new DOCUMENTLIST_DELEGATE(this);
    delegate->setColumnType(1, DOCUMENTLIST_DELEGATE::ColumnHtml);
    ui->f_treeview->setObjectName(QStringLiteral("zones_selector_treeview"));
    ui->f_treeview->setModel(m_model);
    ui->f_treeview->restoreHeaderState();
    ui->f_treeview->setItemDelegate(delegate);
    connect(ui->f_treeview, &QAbstractItemView::doubleClicked, this, &ZONES_SELECTOR::slotChoosed);
    connect(ui->f_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->f_ok, &QPushButton::clicked, this, &QDialog::accept);
    reload();
}

ZONES_SELECTOR::~ZONES_SELECTOR()
{
    ui->f_treeview->saveHeaderState();
    delete ui;
}

void ZONES_SELECTOR::reload()
{
    m_model->removeRows(0, m_model->rowCount());
    REQUEST request;
    const QVariantList rows = request.get(QByteArrayLiteral("_design/lists/_view/zones-only"))
                                  .value(QStringLiteral("rows"))
                                  .toList();
    for (const QVariant &rowValue : rows) {
        const QVariantMap row = rowValue.toMap();
        const QByteArray id = row.value(QStringLiteral("key")).toByteArray();
        const QVariantMap value = row.value(QStringLiteral("value")).toMap();
        m_model->insertRow(0);
        const QModelIndex name = m_model->index(0, 0);
        m_model->setData(name, id, Qt::UserRole);
        m_model->setData(name, zoneIcon(id), Qt::DecorationRole);
        m_model->setData(name, value.value(QStringLiteral("name")).toString(), Qt::EditRole);
        m_model->setData(
            m_model->index(0, 1), value.value(QStringLiteral("description")).toString(), Qt::EditRole);
    }
    // Switching sorting on sorts at once by the header's current column, so it waits until the
    // rows are in.
    ui->f_treeview->setSortingEnabled(true);
}

void ZONES_SELECTOR::slotChoosed(const QModelIndex &index)
{
    // Select without Clear adds the clicked row to the rows already selected, and Rows covers both
    // columns, which selectedRows() requires.
    if (index.isValid())
        ui->f_treeview->selectionModel()->select(
            index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    accept();
}

QList<QByteArray> ZONES_SELECTOR::selectedZones() const
{
    QSet<QByteArray> ids;
    // selectedRows(0) gives the name cell, the one that holds the id; the set drops repeats and
    // leaves the order open.
    for (const QModelIndex &index : ui->f_treeview->selectionModel()->selectedRows(0))
        ids.insert(index.data(Qt::UserRole).toByteArray());
    return ids.values();
}
