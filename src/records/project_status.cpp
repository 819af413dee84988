/*
 * Loads the statuses into a two-column model, lets the user edit them there, and writes the
 * difference back when the dialog is accepted. The id of a stored status sits in the UserRole of
 * its first column; a row without one is new. Deleting a row only notes its id in removedIds, and
 * accept() carries out these deletions before it saves the remaining rows one by one. Whatever
 * succeeded is marked at once, so after a partial failure another Save repeats just the writes
 * still open.
 */
#include "records/project_status.h"

#include "database/message.h"
#include "database/request.h"
#include "store/ioorvi.h"
#include "ui_project_status.h"

#include <QAction>
#include <QStandardItemModel>

PROJECT_STATUS::PROJECT_STATUS(QWidget *parent) : QDialog(parent), ui(new Ui::PROJECT_STATUS)
{
    ui->setupUi(this);
    model = new QStandardItemModel(0, 2, this);
    model->setHeaderData(0, Qt::Horizontal, tr("Order"), Qt::EditRole);
    model->setHeaderData(1, Qt::Horizontal, tr("Description"), Qt::EditRole);
    ui->f_treeview->setModel(model);
    ui->f_treeview->setContextMenuPolicy(Qt::ActionsContextMenu);
    ui->f_treeview->setObjectName(QStringLiteral("treeview-project-status"));
    ui->f_treeview->restoreHeaderState();

    auto *actionAdd = new QAction(QIcon(QStringLiteral(":/add.svg")), tr("Add new item"), this);
    auto *actionDel = new QAction(QIcon(QStringLiteral(":/del.svg")), tr("Delete item"), this);
    ui->f_treeview->addAction(actionAdd);
    ui->f_treeview->addAction(actionDel);
    connect(actionAdd, &QAction::triggered, this, &PROJECT_STATUS::slotAdd);
    connect(ui->f_add, &QToolButton::clicked, this, &PROJECT_STATUS::slotAdd);
    connect(actionDel, &QAction::triggered, this, &PROJECT_STATUS::slotDel);
    connect(ui->f_del, &QToolButton::clicked, this, &PROJECT_STATUS::slotDel);
    connect(ui->f_cancel, &QPushButton::clicked, this, &PROJECT_STATUS::reject);
    connect(ui->f_save, &QPushButton::clicked, this, &PROJECT_STATUS::accept);
    reload();
}

PROJECT_STATUS::~PROJECT_STATUS()
{
    // Needs ui, so it comes before the delete; the widgets themselves are children of the dialog
    // and go later.
    ui->f_treeview->saveHeaderState();
    delete ui;
}

void PROJECT_STATUS::reload()
{
    REQUEST request;
    const QVariantList rows
        = request.get("_design/lists/_view/project-status").value(QStringLiteral("rows")).toList();
    for (const QVariant &item : rows) {
        const QVariantMap row = item.toMap();
        const QVariantMap value = row.value(QStringLiteral("value")).toMap();
        auto *order = new QStandardItem(value.value(QStringLiteral("order")).toString());
        order->setData(row.value(QStringLiteral("id")).toByteArray(), Qt::UserRole);
        auto *description = new QStandardItem(value.value(QStringLiteral("description")).toString());
        // Inserting at the front turns the order of the view's answer around: its last row ends up
        // on top.
        model->insertRow(0, { order, description });
    }
}

void PROJECT_STATUS::slotAdd()
{
    // Both columns get an item because saveRow() uses item(row, 0) and item(row, 1) unchecked; no
    // id is set, which marks the row as new.
    model->insertRow(0, { new QStandardItem, new QStandardItem });
    const QModelIndex index = model->index(0, 0);
    ui->f_treeview->scrollTo(index);
    ui->f_treeview->setCurrentIndex(index);
    ui->f_treeview->edit(index);
}

void PROJECT_STATUS::slotDel()
{
    QList<int> rows;
    const QModelIndexList selected = ui->f_treeview->selectionModel()->selectedIndexes();
    for (const QModelIndex &index : selected) {
        // selectedIndexes() has one entry per selected cell, so a row selected in both columns
        // would come twice.
        if (!rows.contains(index.row()))
            rows.append(index.row());
    }
    std::sort(rows.begin(), rows.end());
    // Removal runs from the bottom so the numbers still to come stay valid: with rows 1 and 3,
    // taking 1 first would move row 3 to 2.
    for (int i = rows.size() - 1; i >= 0; --i) {
        const QByteArray id = model->index(rows.at(i), 0).data(Qt::UserRole).toByteArray();
        if (!id.isEmpty())
            removedIds.insert(id);
        model->removeRow(rows.at(i));
    }
}

bool PROJECT_STATUS::saveRow(int row)
{
    QStandardItem *orderItem = model->item(row, 0);
    const QByteArray id = orderItem->data(Qt::UserRole).toByteArray();
    const QString order = orderItem->text();
    const QString description = model->item(row, 1)->text();
    QVariantMap doc;
    if (!id.isEmpty()) {
        // The stored document is the base, so its revision and the fields this dialog does not
        // show go back with the save.
        doc = IOORVI::load(id);
        // A status that cannot be read is not written back from the
        // error answer; its row stays for another try.
        if (!doc.contains(QStringLiteral("_id")))
            return false;
        if (doc.value(QStringLiteral("order")).toString() == order
            && doc.value(QStringLiteral("description")).toString() == description)
            return true;
    } else {
        // A new row without a description is skipped and counts as done.
        if (description.isEmpty())
            return true;
        REQUEST request;
        doc.insert(QStringLiteral("_id"), request.uuid());
    }
    doc.insert(QStringLiteral("doctype"), QStringLiteral("project-status"));
    doc.insert(QStringLiteral("order"), order);
    doc.insert(QStringLiteral("description"), description);
    const QVariantMap answer = IOORVI::save(doc);
    // Success takes both: no "error" and a "rev" in the answer; an empty answer therefore counts
    // as failed.
    if (answer.contains(QStringLiteral("error")) || !answer.contains(QStringLiteral("rev")))
        return false;
    // A new row is stored now: a later Save must not store it again.
    orderItem->setData(doc.value(QStringLiteral("_id")).toByteArray(), Qt::UserRole);
    return true;
}

// The server's refusals are shown by the request itself; the dialog stays
// open while any write failed, so that nothing the user edited is lost.
void PROJECT_STATUS::accept()
{
    bool failed = false;
    // The loop takes ids out of removedIds, so it walks a copy.
    const QSet<QByteArray> removed = removedIds;
    for (const QByteArray &id : removed) {
        REQUEST reader;
        const QVariantMap doc = reader.get(id);
        if (!doc.contains(QStringLiteral("_id"))) {
            removedIds.remove(id);
            continue;
        }
        REQUEST remover;
        const QVariantMap answer = remover.remove(
            doc.value(QStringLiteral("_id")).toByteArray(), doc.value(QStringLiteral("_rev")).toByteArray());
        if (answer.contains(QStringLiteral("error")) || answer.isEmpty())
            failed = true;
        else
            removedIds.remove(id);
    }
    // Each row is tried even after a failure, so one refused status does not hold back the others.
    for (int row = 0; row < model->rowCount(); ++row) {
        if (!saveRow(row))
            failed = true;
    }
    if (failed) {
        MESSAGE::show(
            MESSAGE(tr("Project status"), tr("Some statuses could not be saved. Please try again.")));
        return;
    }
    QDialog::accept();
}
