/*
 * Imports a dump file under a chosen project and reports the outcome in one message. File and
 * project can be picked in either order, and updateImport() enables the import only when both are
 * set; repeat() fills in both for an import that did not finish and starts it at once.
 * slotImport() hands the open file to a DBIMPORT_worker, whose signals drive the progress bar and
 * the name label, and reads the worker's counts and lists after import() has returned. The dialog
 * serves for one import and then deletes itself.
 */
#include "admin/dbimport.h"

#include "admin/unfinished_jobs.h"
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "lists/choosertree.h"
#include "lists/documentlist.h"
#include "store/dbimport_worker.h"
#include "ui_dbimport.h"
#include "widgets/dialoganswerer.h"

#include <QFile>
#include <QFileInfo>

DBIMPORT::DBIMPORT(QWidget *parent) : QDialog(parent), ui(new Ui::DBIMPORT)
{
    ui->setupUi(this);
    connect(ui->f_import, &QPushButton::clicked, this, &DBIMPORT::slotImport);
    connect(ui->f_select_file, &QToolButton::clicked, this, &DBIMPORT::slotSelectFile);
    connect(ui->f_select_project, &QToolButton::clicked, this, &DBIMPORT::slotSelectProject);
    ui->f_import->setEnabled(false);
}

DBIMPORT::~DBIMPORT()
{
    delete ui;
}

// Keeps the id only if the document read for it is a project; otherwise id and name are both
// cleared. The import button is not touched here, so callers have to run updateImport()
// afterwards.
void DBIMPORT::setProject(const QByteArray &id)
{
    projectId = id;
    REQUEST request;
    const QVariantMap doc = request.get(id);
    if (doc.value(QStringLiteral("doctype")).toString() == QLatin1String("project")) {
        ui->f_projectname->setText(doc.value(QStringLiteral("name")).toString());
    } else {
        projectId.clear();
        ui->f_projectname->clear();
    }
}

void DBIMPORT::updateImport()
{
    ui->f_import->setEnabled(!fileName.isEmpty() && !projectId.isEmpty());
}

void DBIMPORT::repeat(const QString &file, const QByteArray &project)
{
    fileName = file;
    ui->f_filename->setText(QFileInfo(file).fileName());
    setProject(project);
    updateImport();
    // setProject() clears the id when the document is not a project, so a difference means the
    // project is gone or unreadable. The file stays filled in and only the project has to be
    // chosen again.
    if (projectId != project) {
        DialogAnswerer::message(QMessageBox::Warning, this, tr("Import database"),
            tr("The project of the import that did not finish can no longer be read. Choose the project."));
        return;
    }
    slotImport();
}

void DBIMPORT::slotSelectFile()
{
    const QString folder = MSettings::instance()->value(QStringLiteral("general/filedialog-path")).toString();
    const QString dbname = REQUEST().dbname;
    const QString chosen = DialogAnswerer::getOpenFileName(nullptr, tr("Import database from"),
        folder + QLatin1Char('/') + dbname, tr("JSON files (*.json);;All files(*)"));
    if (chosen.isEmpty())
        return;
    fileName = chosen;
    ui->f_filename->setText(QFileInfo(chosen).fileName());
    updateImport();
}

// Cancelling the chooser keeps the project chosen before. Of several chosen ids only the first is
// used.
void DBIMPORT::slotSelectProject()
{
    CHOOSERTREE chooser(this, true);
    if (DialogAnswerer::exec(&chooser) == QDialog::Accepted) {
        const QVariantList ids = chooser.choosedIds();
        if (ids.isEmpty())
            return;
        setProject(ids.first().toByteArray());
    }
    updateImport();
}

void DBIMPORT::slotImportedId(const QString &label)
{
    ui->f_name->setText(label);
}

void DBIMPORT::slotImport()
{
    setEnabled(false);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        // Unlike the export dialog, this one is not switched on again after a failed open: it
        // goes, and the import has to be started anew.
        deleteLater();
        MESSAGE::show(MESSAGE::plain(
            tr("Could not open file"), tr("File\n\n%1\n\ncould not be opened for reading").arg(fileName)));
        return;
    }
    ui->f_progressbar->setMinimum(0);
    DBIMPORT_worker worker(nullptr);
    worker.setParentId(projectId);
    // Connected before import() is called, because the worker reports its row count and progress
    // while that call runs.
    connect(&worker, &DBIMPORT_worker::rowCount, ui->f_progressbar, &QProgressBar::setMaximum);
    connect(&worker, QOverload<int>::of(&DBIMPORT_worker::rowFinished), ui->f_progressbar,
        &QProgressBar::setValue);
    connect(&worker, &DBIMPORT_worker::rowId, this, &DBIMPORT::slotImportedId);
    // The job is noted before the first write and struck off only as the very last step. If the
    // program ends in between, the note remains, with the file and the project id that repeat()
    // needs.
    const QString mark
        = UNFINISHED_JOBS::begin(UNFINISHED_JOBS::dumpImport(fileName, projectId, ui->f_projectname->text()));
    worker.import(&file);

    emit finished();
    deleteLater();
    // Two translated strings, since tr() can fill in only one %n for each, and documents and links
    // have separate counts and plural forms.
    QString counts = tr("%n documents written", nullptr, worker.writtenDocuments())
        + tr(", with %n links.", nullptr, worker.writtenLinks());
    if (worker.foundThere() > 0)
        counts += QLatin1Char(' ')
            + tr("%n documents and links were there from an earlier import of this dump and were not "
                 "written again.",
                nullptr, worker.foundThere());
    // Accepted writes are counted apart because a 202 answer is weaker than a confirmed write. The
    // paragraph names the project so that the user knows where to check.
    if (worker.onlyAccepted() > 0)
        counts += QStringLiteral("\n\n")
            + tr("The database server has only accepted %n of these writes (its answer was 202 Accepted): it "
                 "has not confirmed that it keeps them on as many of its copies as it promises, so a failure "
                 "of the server that holds them now may still lose them. Once all the servers of the "
                 "database run again, check the imported documents under \"%1\"; importing the same dump "
                 "again under the same project then writes what is missing.",
                nullptr, worker.onlyAccepted())
                  .arg(ui->f_projectname->text());
    const QStringList definitions = worker.definitionsThere();
    if (!definitions.isEmpty())
        counts += QStringLiteral("\n\n")
            + tr("These were in the database already and were not written again:\n%1")
                  .arg(definitions.join(QLatin1Char('\n')));
    // The first sentence names the worst outcome: with 2 failed lines and 5 accepted writes it
    // speaks of the 2 lines, and the accepted ones still appear in the counts below. Only when
    // both are 0 does it say complete.
    QString text;
    if (worker.failed() > 0)
        text = tr("The database dump was imported, but %n lines of it could not be written.", nullptr,
            worker.failed());
    else if (worker.onlyAccepted() > 0)
        text = tr("The database dump was imported, but the database server has not confirmed all of it.");
    else
        text = tr("Database import complete");
    text += QStringLiteral("\n\n") + counts;
    // The worker's lists come after the counts, each as its own paragraph with one entry a line,
    // and an empty list leaves no heading behind.
    const QStringList errors = worker.errors();
    if (!errors.isEmpty())
        text += QStringLiteral("\n\n") + errors.join(QLatin1Char('\n'));
    const QStringList refused = worker.refused();
    if (!refused.isEmpty())
        text += QStringLiteral("\n\n")
            + tr("These lines hold what a dump does not bring into a database, and were not written:\n%1")
                  .arg(refused.join(QLatin1Char('\n')));
    // Kept apart from the failed lines, since these documents are in the database and only their
    // links are missing.
    const QStringList outside = worker.outsideTree();
    if (!outside.isEmpty())
        text += QStringLiteral("\n\n")
            + tr("These documents were written, but their links could not be, so they are outside the "
                 "project tree; importing the same dump again under the same project links them:\n%1")
                  .arg(outside.join(QLatin1Char('\n')));
    MESSAGE::show(MESSAGE::plain(tr("Database imported"), text));
    UNFINISHED_JOBS::end(mark);
}
