#include "admin/dbexport.h"

#include "ui_dbexport.h"

#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "store/dump_format.h"
#include "widgets/dialoganswerer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSaveFile>

DBEXPORT::DBEXPORT(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::DBEXPORT)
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
                                                           folder + QLatin1Char('/') + dbname,
                                                           tr("JSON files (*.json);;All files(*)"));
    if (chosen.isEmpty())
        return;
    fileName = chosen;
    ui->f_filename->setText(QFileInfo(chosen).fileName());
    ui->f_export->setEnabled(true);
}

void DBEXPORT::slotExport()
{
    setEnabled(false);
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        MESSAGE::show(MESSAGE::plain(tr("Could not open file"),
                                     tr("File\n\n%1\n\ncould not be opened for writing").arg(fileName)));
        setEnabled(true);
        return;
    }

    REQUEST request;
    const DUMP_FORMAT::ExportResult result
        = DUMP_FORMAT::exportDatabase(&request, &file, [this](int done, int total, const QByteArray &id) {
              ui->f_progressbar->setRange(0, total);
              ui->f_progressbar->setValue(done);
              ui->f_name->setText(QString::fromUtf8(id));
          });

    if (!result.listRead) {
        file.cancelWriting();
        ui->f_name->clear();
        MESSAGE::show(MESSAGE::plain(tr("Database export failed"),
                                     tr("The list of documents could not be read from the database. "
                                        "The file\n\n%1\n\nwas not written.")
                                         .arg(fileName)));
        setEnabled(true);
        return;
    }
    if (!file.commit()) {
        MESSAGE::show(MESSAGE::plain(tr("Could not write file"),
                                     tr("File\n\n%1\n\ncould not be written: %2").arg(fileName, file.errorString())));
        setEnabled(true);
        return;
    }

    ui->f_progressbar->setRange(0, qMax(1, result.total));
    ui->f_progressbar->setValue(ui->f_progressbar->maximum());
    ui->f_name->setText(tr("Export complete"));
    deleteLater();
    if (result.failed == 0) {
        MESSAGE::show(MESSAGE(tr("Database exported"), tr("Database export complete")));
    } else {
        MESSAGE::show(MESSAGE(tr("Database exported"),
                              tr("The database was exported, but %n of %1 documents could not be read and "
                                 "are missing from the file.",
                                 nullptr, result.failed)
                                  .arg(result.total)));
    }
}
