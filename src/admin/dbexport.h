#ifndef ORVI_ADMIN_DBEXPORT_H
#define ORVI_ADMIN_DBEXPORT_H

#include <QDialog>
#include <QString>

namespace Ui {
class DBEXPORT;
}

// Writes the whole working database into a dump file (one document a line,
// in the order of the view "all-documents-export"). The file is replaced
// only by a finished export: a failed one leaves an existing file as it
// was.
class DBEXPORT : public QDialog
{
    Q_OBJECT
public:
    explicit DBEXPORT(QWidget *parent);
    ~DBEXPORT() override;

    QString fileName;

private slots:
    void slotSelectFile();
    void slotExport();

private:
    Ui::DBEXPORT *ui;
};

#endif
