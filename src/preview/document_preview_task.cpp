/*
 * Fills the task's form on each refresh, the labels first and the two list blocks last, once
 * beginRefresh() has emptied the former state.
 */
#include "preview/document_preview_task.h"

#include "store/fields_task.h"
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
    if (!beginRefresh())
        return;
    showNameAndDescription(ui->f_name, ui->f_description);
    showPeriod(ui->f_begindate, ui->f_enddate);
    showStatus(ui->f_status, TaskFields::status);
    // Reading the people can wait and be overtaken; the attachments are then left to the later
    // refresh.
    if (fillPersons(ui->f_person_list, TaskFields::persons, tr("People")))
        showAttachments(ui->f_attachments);
}
