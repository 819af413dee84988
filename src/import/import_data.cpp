/*
 * Runs one import of persons from a vCard or CSV file in a worker thread and keeps the dialog in
 * step with it. slotImport opens the file, picks the importer by the end of the name, marks the
 * job as unfinished and starts the thread; slotProgress and slotFinished then receive its signals
 * through the event loop. The file, its stream and the importer belong to the dialog, and the
 * importer has to be gone before the stream and file are released. A non-null m_importer means
 * that an import is running.
 */
#include "import/import_data.h"

#include "admin/unfinished_jobs.h"
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "import/import_data_csv.h"
#include "import/import_data_csv_settings.h"
#include "import/import_data_vcf.h"
#include "lists/choosertree.h"
#include "store/fields_project.h"
#include "widgets/dialoganswerer.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

IMPORT_DATA::IMPORT_DATA(QWidget *parent) : QDialog(parent), m_project(QByteArrayLiteral("root"))
{
    ui.setupUi(this);
    connect(ui.f_button_file, &QToolButton::clicked, this, &IMPORT_DATA::slotFile);
    connect(ui.f_button_project, &QToolButton::clicked, this, &IMPORT_DATA::slotProject);
    connect(ui.f_import, &QPushButton::clicked, this, &IMPORT_DATA::slotImport);
    connect(ui.f_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

IMPORT_DATA::~IMPORT_DATA()
{
    // The importer reads the file: it ends before the file closes.
    delete m_importer;
    closeFile();
}

// Can be called at any time, also with nothing open. The stream goes first because it works on
// m_file.
void IMPORT_DATA::closeFile()
{
    delete m_stream;
    m_stream = nullptr;
    if (m_file.isOpen())
        m_file.close();
}

void IMPORT_DATA::slotFile()
{
    MSettings *settings = MSettings::instance();
    const QString folder = settings->value(QStringLiteral("general/filedialog-path")).toString();
    const QString name = DialogAnswerer::getOpenFileName(
        this, tr("Select file to import"), folder, tr("VCF (vcf); CSV (csv); All (*)"));
    // Even a cancel writes the folder back: that of an empty name is the
    // current one.
    settings->setValue(QStringLiteral("general/filedialog-path"),
        name.isEmpty() ? QDir::currentPath() : QFileInfo(name).absolutePath());
    settings->sync();
    if (!name.isEmpty())
        ui.f_file->setText(name);
}

void IMPORT_DATA::slotProject()
{
    const QByteArray id = CHOOSERTREE::chooseProject(this);
    if (!id.isEmpty())
        setProject(id);
}

void IMPORT_DATA::setProject(const QByteArray &id)
{
    REQUEST request;
    const QVariantMap doc = id.isEmpty() ? QVariantMap() : request.get(id);
    // An empty id gives an empty document and fails here like any other document that is not a
    // project, leaving m_project and the shown name alone.
    if (doc.value(ProjectFields::doctype).toString() != QLatin1String("project")) {
        DialogAnswerer::message(QMessageBox::Warning, this, tr("Data import"),
            tr("The chosen document is not a project that can be read. The persons are "
               "still imported under the project chosen before."));
        return;
    }
    m_project = id;
    ui.f_project->setText(doc.value(ProjectFields::name).toString());
}

void IMPORT_DATA::repeat(const QString &file, const QByteArray &project)
{
    ui.f_file->setText(file);
    // Persons imported under another project would be new ones, not those
    // that the import did not get to.
    if (project != m_project)
        setProject(project);
    // setProject returns nothing, so comparing the ids is how its success is learned. If the
    // project was refused, m_project still holds the old one and no import starts.
    if (m_project == project)
        slotImport();
}

// The cancel button is among them, so it cannot close the dialog while an import runs. The casts
// give the list a single element type.
void IMPORT_DATA::setControlsEnabled(bool enabled)
{
    for (QWidget *w : { static_cast<QWidget *>(ui.f_button_file), static_cast<QWidget *>(ui.f_button_project),
             static_cast<QWidget *>(ui.f_import), static_cast<QWidget *>(ui.f_cancel),
             static_cast<QWidget *>(ui.f_file), static_cast<QWidget *>(ui.f_project) })
        w->setEnabled(enabled);
}

void IMPORT_DATA::slotImport()
{
    // Disabled buttons do not cover every way in, since repeat calls this directly; a second
    // import would replace the file under the running one.
    if (m_importer)
        return;
    const QString name = ui.f_file->text();
    // Only the ending counts, in either case and with no dot required: "People.VCF" is read as a
    // vCard file.
    const bool vcf = name.endsWith(QLatin1String("vcf"), Qt::CaseInsensitive);
    const bool csv = name.endsWith(QLatin1String("csv"), Qt::CaseInsensitive);
    if (!vcf && !csv) {
        DialogAnswerer::message(QMessageBox::Warning, this, tr("Data import"),
            tr("Only vCard files (a name ending in \"vcf\") and CSV files (a name ending "
               "in \"csv\") can be imported."));
        return;
    }
    // A file still open from before must be closed first, as QFile is not to be given a new name
    // while open.
    closeFile();
    m_file.setFileName(name);
    if (!m_file.open(QIODevice::ReadOnly)) {
        DialogAnswerer::message(QMessageBox::Warning, this, tr("Data import"),
            tr("Could not open the file\n%1\n\n%2").arg(name, m_file.errorString()));
        return;
    }
    m_stream = new QTextStream(&m_file);

    if (vcf) {
        m_importer = new IMPORT_DATA_vcf(m_stream, m_project);
    } else {
        IMPORT_DATA_csv_settings settings(m_stream, this);
        // Cancelling here comes before any importer or mark exists, so closing the file is all
        // there is to undo.
        if (DialogAnswerer::exec(&settings) != QDialog::Accepted) {
            closeFile();
            return;
        }
        m_importer = new IMPORT_DATA_csv(
            m_stream, m_project, settings.codecName(), settings.separator(), settings.mapping());
    }
    // The importer works in its own thread, so these connections are queued to run the slots in
    // the dialog's thread, where widgets may be touched. It also means slotFinished cannot run
    // before slotImport has returned, however short the import, so the controls are never disabled
    // after they were enabled again.
    connect(
        m_importer, &IMPORT_DATA_plugin::sigProgress, this, &IMPORT_DATA::slotProgress, Qt::QueuedConnection);
    connect(m_importer, &QThread::finished, this, &IMPORT_DATA::slotFinished, Qt::QueuedConnection);
    // Set before the thread starts and ended only in slotFinished, so the mark stands for the
    // whole run and remains if the program ends in between.
    m_mark = UNFINISHED_JOBS::begin(UNFINISHED_JOBS::personImport(name, m_project, ui.f_project->text()));
    m_importer->startImport();
    ui.f_progressbar->setRange(1, 1);
    setControlsEnabled(false);
}

void IMPORT_DATA::slotProgress(int progress, int max)
{
    // The maximum comes with each call because it is unknown when the import starts; a maximum of
    // 0 makes the bar show a busy state.
    ui.f_progressbar->setRange(0, max);
    ui.f_progressbar->setValue(progress);
}

void IMPORT_DATA::slotFinished()
{
    IMPORT_DATA_plugin *importer = m_importer;
    if (!importer)
        return;
    // finished is emitted from the thread shortly before it has really ended, and a QThread must
    // not be deleted while running. The report is copied out before the importer is deleted.
    importer->wait();
    const QString report = importer->report();
    m_importer = nullptr;
    delete importer;
    closeFile();
    setControlsEnabled(true);
    ui.f_progressbar->setRange(0, 100);
    ui.f_progressbar->setValue(0);
    MESSAGE::show(MESSAGE::plain(tr("Data import"), report));
    UNFINISHED_JOBS::end(m_mark);
    m_mark.clear();
    accept();
    // Comes last, when the file is closed, the mark is ended and the importer is gone, so
    // receivers find no import in progress.
    emit imported();
}
