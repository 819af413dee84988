/*
 * Moves a custom column between its stored map and the widgets. fromMap fills the fields and
 * rebuilds the list of doctypes, in which the selected rows stand for the stored "doctypes"; toMap
 * reads that selection back into a list of keys. The doctype key travels in Qt::UserRole, while
 * the row text is only the title shown.
 */
#include "records/document_column_form.h"

#include "store/document_plugins.h"

#include <QItemSelectionModel>
#include <QStandardItemModel>

DOCUMENT_COLUMN_form::DOCUMENT_COLUMN_form(DOCUMENT *owner) : DOCUMENT_FORM(owner)
{
    setupUi(this);
    connectTabWidget(f_tab_column);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+N"), f_name);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+D"), f_description);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+P"), f_projecttree);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+L"), f_documentlist);
}

QVariantMap DOCUMENT_COLUMN_form::toMap()
{
    QVariantMap map;
    map.insert(QStringLiteral("name"), f_name->text());
    map.insert(QStringLiteral("description"), f_description->toHtml());
    map.insert(QStringLiteral("active"), f_active->isChecked());
    map.insert(QStringLiteral("projecttree"), f_projecttree->toPlainText());
    map.insert(QStringLiteral("documentlist"), f_documentlist->toPlainText());
    f_info->toMap(map);
    addParentToMap(map);
    QVariantList doctypes;
    // A view has no selection model until it is given a model, so before fromMap has run the list
    // is written empty.
    if (f_doctypes->selectionModel()) {
        for (const QModelIndex &index : f_doctypes->selectionModel()->selectedRows(0))
            doctypes.append(QString::fromUtf8(index.data(Qt::UserRole).toByteArray()));
    }
    map.insert(QStringLiteral("doctypes"), doctypes);
    return map;
}

void DOCUMENT_COLUMN_form::fromMap(const QVariantMap &map)
{
    f_name->setText(map.value(QStringLiteral("name")).toString());
    f_description->setText(map.value(QStringLiteral("description")).toString());
    f_active->setChecked(map.value(QStringLiteral("active")).toBool());
    f_projecttree->setPlainText(map.value(QStringLiteral("projecttree")).toString());
    f_documentlist->setPlainText(map.value(QStringLiteral("documentlist")).toString());
    f_info->fromMap(map, QByteArrayLiteral("column"));

    doctypesModel = new QStandardItemModel(0, 1, this);
    doctypesModel->setHorizontalHeaderLabels({ tr("Types") });
    QList<QByteArray> keys = DOCUMENT_PLUGINS::doctypes();
    std::sort(keys.begin(), keys.end());
    for (const QByteArray &doctype : keys) {
        auto *item = new QStandardItem(DOCUMENT_PLUGINS::title(doctype));
        item->setData(doctype, Qt::UserRole);
        // Inserting at row 0 reverses the sorted order: the keys "event", "note", "person" end up
        // as person, note, event from the top. The order follows the keys, not the titles shown.
        doctypesModel->insertRow(0, item);
    }
    QStringList stored;
    for (const QVariant &doctype : map.value(QStringLiteral("doctypes")).toList())
        stored.append(doctype.toString());
    auto *selection = new QItemSelectionModel(doctypesModel, this);
    for (int row = 0; row < doctypesModel->rowCount(); ++row) {
        const QModelIndex index = doctypesModel->index(row, 0);
        // The key is compared as text because the map holds strings and the item holds bytes. A
        // stored key that no plugin offers has no row to select.
        if (stored.contains(QString::fromUtf8(index.data(Qt::UserRole).toByteArray())))
            selection->select(index, QItemSelectionModel::Select);
    }
    f_doctypes->setModel(doctypesModel);
    // This has to follow setModel, which gives the view a fresh, empty selection model and would
    // discard the prepared one.
    f_doctypes->setSelectionModel(selection);
}

QString DOCUMENT_COLUMN_form::title()
{
    return tr("Custom column: %1").arg(f_name->text());
}

QWidget *DOCUMENT_COLUMN_form::initialFocusWidget()
{
    return f_name;
}
