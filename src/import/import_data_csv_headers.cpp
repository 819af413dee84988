/*
 * Shows the given names as a one-column list, where a double click or the OK button accepts the
 * dialog. The caller then asks selectedHeader() for the choice.
 */
#include "import/import_data_csv_headers.h"

#include <QStandardItemModel>

IMPORT_DATA_csv_headers::IMPORT_DATA_csv_headers(QWidget *parent, const QStringList &headers)
    : QDialog(parent)
{
    setupUi(this);
    connect(f_view, &QAbstractItemView::doubleClicked, this, &QDialog::accept);
    connect(f_ok, &QPushButton::clicked, this, &QDialog::accept);
    m_model = new QStandardItemModel(0, 1, this);
    for (const QString &name : headers) {
        auto *item = new QStandardItem(name);
        // Otherwise a double click could open an editor on the name as well.
        item->setEditable(false);
        m_model->appendRow(item);
    }
    f_view->setModel(m_model);
}

QString IMPORT_DATA_csv_headers::selectedHeader() const
{
    const QModelIndexList rows = f_view->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return QString();
    return rows.first().data().toString();
}
