/*
 * Fills the project form from the loaded document: its own values first, then the linked events
 * and tasks, then the attachments.
 */
#include "preview/document_preview_project.h"

#include "store/fields_project.h"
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
    if (!beginRefresh())
        return;
    showText(ui->f_id, ProjectFields::idnumber, tr("ID#"));
    showNameAndDescription(ui->f_name, ui->f_description);
    showPeriod(ui->f_begindate, ui->f_enddate);
    showText(ui->f_status, ProjectFields::status, tr("Status"));
    showNumber(ui->f_price, ProjectFields::price, tr("Price"));
    // Tasks are filled only after the events step returned true, and a false from either one
    // leaves the attachments out.
    if (!fillEvents(ui->f_event_list, ProjectFields::events, tr("Events"))
        || !fillTasks(ui->f_task_list, ProjectFields::tasks, tr("Tasks")))
        return;
    showAttachments(ui->f_attachments);
}
