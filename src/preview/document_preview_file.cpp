/*
 * Shows a file document and lets the user open or save its newest attachment. A refresh picks the
 * greatest attachment key into newestVersion, and the two button slots use that key later,
 * together with the name built by fileName().
 */
#include "preview/document_preview_file.h"

#include "database/request.h"
#include "store/fields_file.h"
#include "ui_document_preview_file.h"

DOCUMENT_PREVIEW_FILE::DOCUMENT_PREVIEW_FILE(QWidget *parent)
    : DOCUMENT_PREVIEW_UIBASED(parent), ui(new Ui::DOCUMENT_PREVIEW_FILE)
{
    ui->setupUi(this);
    connect(ui->f_open_button, &QPushButton::clicked, this, &DOCUMENT_PREVIEW_FILE::slotOpenFile);
    connect(ui->f_save_button, &QPushButton::clicked, this, &DOCUMENT_PREVIEW_FILE::slotSaveFile);
}

DOCUMENT_PREVIEW_FILE::~DOCUMENT_PREVIEW_FILE()
{
    delete ui;
}

void DOCUMENT_PREVIEW_FILE::refresh()
{
    if (isHalted())
        return;
    DOCUMENT_PREVIEW_UIBASED::refresh();
    showNameAndDescription(ui->f_name, ui->f_description);

    const QVariantMap versions = document.value(FileFields::attachments).toMap();
    if (versions.isEmpty()) {
        ui->f_open_button->hide();
        ui->f_save_button->hide();
        ui->f_versionscount->hide();
        return;
    }
    ui->f_open_button->show();
    ui->f_save_button->show();
    newestVersion.clear();
    // Plain string comparison finds the newest, as the time parts run from year to second with
    // fixed widths: "2024-02-01-080000" is greater than "2024-01-31-090000".
    for (auto it = versions.constBegin(); it != versions.constEnd(); ++it) {
        if (newestVersion.isEmpty() || it.key() > newestVersion)
            newestVersion = it.key();
    }
    ui->f_versionscount->setText(tr("Versions count: %1").arg(versions.size()));
    ui->f_versionscount->setVisible(versions.size() > 1);
}

QString DOCUMENT_PREVIEW_FILE::fileName() const
{
    const QString suffix = document.value(FileFields::suffix).toString();
    const QString name = document.value(FileFields::name).toString();
    // Name "plan" with suffix "pdf" gives "plan.pdf"; without a suffix it stays "plan", with no
    // trailing dot.
    return suffix.isEmpty() ? name : name + QLatin1Char('.') + suffix;
}

void DOCUMENT_PREVIEW_FILE::slotOpenFile()
{
    if (newestVersion.isEmpty())
        return;
    // Declared before the request, so it is destroyed after it: a preview stopped during the wait
    // is deleted only later.
    Busy busy(this);
    REQUEST request;
    request.openAttachment(document.value(FileFields::id).toByteArray(), newestVersion, fileName());
}

void DOCUMENT_PREVIEW_FILE::slotSaveFile()
{
    if (!newestVersion.isEmpty())
        saveAttachment(newestVersion, fileName());
}
