#include "preview/document_preview_project.h"

#include "ui_document_preview_project.h"

DOCUMENT_PREVIEW_PROJECT::DOCUMENT_PREVIEW_PROJECT(QWidget *parent)
    : DOCUMENT_PREVIEW_UIBASED(parent), ui(new Ui::DOCUMENT_PREVIEW_PROJECT)
{
    ui->setupUi(this);
}

DOCUMENT_PREVIEW_PROJECT::~DOCUMENT_PREVIEW_PROJECT()
{
    delete ui;
}

void DOCUMENT_PREVIEW_PROJECT::refresh()
{
    if (isHalted())
        return;
    DOCUMENT_PREVIEW_UIBASED::refresh();
    if (isHalted())
        return;
    showText(ui->f_id, QStringLiteral("idnumber"), tr("ID#"));
    showText(ui->f_name, QStringLiteral("name"), tr("Name"));
    showText(ui->f_description, QStringLiteral("description"), tr("Description"));
    showDate(ui->f_begindate, QStringLiteral("begindate"), tr("Begin date"));
    showDate(ui->f_enddate, QStringLiteral("enddate"), tr("End date"));
    showText(ui->f_status, QStringLiteral("status"), tr("Status"));
    showText(ui->f_price, QStringLiteral("price"), tr("Price"));
    fillEvents(ui->f_event_list, QStringLiteral("events"), tr("Events"));
    if (isHalted())
        return;
    fillTasks(ui->f_task_list, QStringLiteral("tasks"), tr("Tasks"));
    if (isHalted())
        return;
    showAttachments(ui->f_attachments);
}
