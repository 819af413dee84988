#ifndef ORVI_IMPORT_IMPORT_DATA_CSV_HEADERS_H
#define ORVI_IMPORT_IMPORT_DATA_CSV_HEADERS_H

#include "ui_import_data_csv_headers.h"

#include <QDialog>
#include <QStringList>

class QStandardItemModel;

// Lists a CSV file's column names and gives the one picked.
class IMPORT_DATA_csv_headers : public QDialog, private Ui::IMPORT_DATA_csv_headers
{
    Q_OBJECT

public:
    IMPORT_DATA_csv_headers(QWidget *parent, const QStringList &headers);

    // The selected name; a null string when none is selected.
    QString selectedHeader() const;

private:
    QStandardItemModel *m_model;
};

#endif
