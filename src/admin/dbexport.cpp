/*
 * Lets the user choose a file and writes the database into it while the dialog shows the progress.
 * The export button stays off until slotSelectFile() has set fileName, which slotExport() then
 * opens as a QSaveFile. DUMP_FORMAT does the writing and calls back for each step, and the target
 * is replaced only when the result is complete and the commit succeeds. After a failure the dialog
 * can be used again; after a success it deletes itself and reports how many documents were written
 * or could not be read.
 */
#include "admin/dbexport.h"

#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/wholefile.h"
#include "store/dump_format.h"
#include "ui_dbexport.h"
#include "widgets/dialoganswerer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

DBEXPORT::DBEXPORT(QWidget *parent) : QDialog(parent), ui(new Ui::DBEXPORT)
{
    ui->setupUi(this);
    connect(ui->f_export, &QPushButton::clicked, this, &DBEXPORT::slotExport);
    connect(ui->f_select, &QToolButton::clicked, this, &DBEXPORT::slotSelectFile);
    ui->f_export->setEnabled(false);
}

DBEXPORT::~DBEXPORT()
{
    delete ui;
}

void DBEXPORT::slotSelectFile()
{
    const QString folder = MSettings::instance()->value(QStringLiteral("general/filedialog-path")).toString();
    const QString dbname = REQUEST().dbname;
    const QString chosen = DialogAnswerer::getSaveFileName(nullptr, tr("Export database as"),
        folder + QLatin1Char('/') + dbname, { { tr("JSON files"), { QStringLiteral("json") } } });
    if (chosen.isEmpty())
        return;
    fileName = chosen;
    ui->f_filename->setText(QFileInfo(chosen).fileName());
    ui->f_export->setEnabled(true);
}

void DBEXPORT::slotExport()
{
    // Blocks a second click while the export waits for its requests; the failure paths below
    // switch the dialog on again.
    setEnabled(false);
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        MESSAGE::show(MESSAGE::plain(
            tr("Could not open file"), tr("File\n\n%1\n\ncould not be opened for writing").arg(fileName)));
        setEnabled(true);
        return;
    }

    // The main window may go while the requests wait: the file is still
    // finished, the dialog is no longer touched.
    QPointer<DBEXPORT> self(this);
    REQUEST request;
    const DUMP_FORMAT::ExportResult result
        = DUMP_FORMAT::exportDatabase(&request, &file, [self](int done, int total, const QByteArray &id) {
              if (!self)
                  return;
              self->ui->f_progressbar->setRange(0, total);
              self->ui->f_progressbar->setValue(done);
              self->ui->f_name->setText(QString::fromUtf8(id));
          });
    // With the dialog gone, no member may be used from here on, only locals. An incomplete file is
    // not committed, and QSaveFile discards it when it goes out of scope.
    if (!self) {
        if (result.complete())
            WholeFile::commit(file);
        return;
    }

    if (!result.complete()) {
        file.cancelWriting();
        ui->f_name->clear();
        // Two failures are told apart: the list of documents was never read, or it was read and a
        // later page of documents failed.
        const QString what = result.listRead
            ? tr("The documents could not be read from the database (%1).").arg(result.pageError)
            : tr("The list of documents could not be read from the database.");
        MESSAGE::show(MESSAGE::plain(
            tr("Database export failed"), what + tr(" The file\n\n%1\n\nwas not written.").arg(fileName)));
        setEnabled(true);
        return;
    }
    QString reason;
    if (!WholeFile::commit(file, &reason)) {
        MESSAGE::show(MESSAGE::plain(
            tr("Could not write file"), tr("File\n\n%1\n\ncould not be written: %2").arg(fileName, reason)));
        setEnabled(true);
        return;
    }

    // An empty database has a total of 0, and a range from 0 to 0 would make QProgressBar show its
    // busy animation. With at least 1 the bar ends up full.
    ui->f_progressbar->setRange(0, qMax(1, result.total));
    ui->f_progressbar->setValue(ui->f_progressbar->maximum());
    ui->f_name->setText(tr("Export complete"));
    deleteLater();
    // Copied into a local before the message is shown, so the text needs no member of a dialog
    // that is already due for deletion.
    const QString where = QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
    if (result.failed == 0) {
        MESSAGE::show(MESSAGE::plain(tr("Database exported"),
            tr("Database export complete: %n document(s) in the file\n%1", nullptr, result.written)
                .arg(where)));
    } else {
        // tr() fills in %n with the failed count, then arg() fills in %1 and %2, so 3 failures in
        // 500 read "3 of 500".
        MESSAGE::show(MESSAGE::plain(tr("Database exported"),
            tr("The database was exported to the file\n%2\nbut %n of %1 documents could not be read and "
               "are missing from it.",
                nullptr, result.failed)
                .arg(QString::number(result.total), where)));
    }
}
