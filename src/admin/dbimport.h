#ifndef ORVI_ADMIN_DBIMPORT_H
#define ORVI_ADMIN_DBIMPORT_H

#include <QByteArray>
#include <QDialog>
#include <QString>

namespace Ui {
class DBIMPORT;
}

// Loads a dump file into the working database under a chosen project:
// every document gets a new id, and what hung at the top of the dump hangs
// under the project afterwards.
class DBIMPORT : public QDialog
{
    Q_OBJECT
public:
    explicit DBIMPORT(QWidget *parent);
    ~DBIMPORT() override;

    // The target project; an id that is not a project clears it.
    void setProject(const QByteArray &id);

    // Imports file under project again, as the import button would, after
    // an import of it that did not finish. A project that is gone is told,
    // and the dialog waits for the user's choice.
    void repeat(const QString &file, const QByteArray &project);

    QString fileName;
    QByteArray projectId;

signals:
    void finished();

private slots:
    void slotSelectFile();
    void slotSelectProject();
    void slotImport();
    void slotImportedId(const QString &label);

private:
    void updateImport();

    Ui::DBIMPORT *ui;
};

#endif
