#ifndef ORVI_IMPORT_IMPORT_DATA_H
#define ORVI_IMPORT_IMPORT_DATA_H

#include "import/import_data_plugin.h"
#include "ui_import_data.h"

#include <QByteArray>
#include <QDialog>
#include <QFile>
#include <QPointer>

class QTextStream;

// Picks a vCard or CSV file and a target project and imports the file's
// persons under that project in a thread of its own. The dialog is
// modeless; it closes when the import ends, telling how many persons were
// imported, what was not imported and what went into descriptions instead
// of fields, and emits imported() so that what shows persons reads again.
class IMPORT_DATA : public QDialog
{
    Q_OBJECT

public:
    explicit IMPORT_DATA(QWidget *parent);
    ~IMPORT_DATA() override;

    // The target project; an id that is not a readable project keeps the
    // one before.
    void setProject(const QByteArray &id);
    QByteArray project() const { return m_project; }
    // Imports file under project again, as the import button would, after
    // an import of it that did not finish. A project that cannot be read is
    // told, and the dialog waits for the user.
    void repeat(const QString &file, const QByteArray &project);
    // The import running now, if any.
    IMPORT_DATA_plugin *importer() const { return m_importer; }

signals:
    // An import has ended; the database may hold new persons and links.
    void imported();

private slots:
    void slotFile();
    void slotProject();
    void slotImport();
    void slotProgress(int progress, int max);
    void slotFinished();

private:
    void setControlsEnabled(bool enabled);
    void closeFile();

    Ui::IMPORT_DATA ui;
    QByteArray m_project;
    QFile m_file;
    QTextStream *m_stream = nullptr;
    QPointer<IMPORT_DATA_plugin> m_importer;
    // The running import's mark in UNFINISHED_JOBS.
    QString m_mark;
};

#endif
