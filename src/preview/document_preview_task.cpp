#include "preview/document_preview_task.h"

#include "ui_document_preview_task.h"

DOCUMENT_PREVIEW_TASK::DOCUMENT_PREVIEW_TASK(QWidget *parent)
    : DOCUMENT_PREVIEW_UIBASED(parent), ui(new Ui::DOCUMENT_PREVIEW_TASK)
{
    ui->setupUi(this);
}

DOCUMENT_PREVIEW_TASK::~DOCUMENT_PREVIEW_TASK()
{
    delete ui;
}

void DOCUMENT_PREVIEW_TASK::refresh()
{
    if (isHalted())
        return;
    DOCUMENT_PREVIEW_UIBASED::refresh();
    if (isHalted())
        return;
    showText(ui->f_name, QStringLiteral("name"), tr("Name"));
    showText(ui->f_description, QStringLiteral("description"), tr("Description"));
    showDate(ui->f_begindate, QStringLiteral("begindate"), tr("Begin date"));
    showDate(ui->f_enddate, QStringLiteral("enddate"), tr("End date"));
    showStatus(ui->f_status, QStringLiteral("status"));
    fillPersons(ui->f_person_list, QStringLiteral("persons"), tr("People"));
    if (isHalted())
        return;
    showAttachments(ui->f_attachments);
}
