/*
 * Fills the person form from the loaded document, giving up between steps once the refresh is
 * halted.
 */
#include "preview/document_preview_person.h"

#include "store/fields_person.h"
#include "ui_document_preview_person.h"

DOCUMENT_PREVIEW_PERSON::DOCUMENT_PREVIEW_PERSON(QWidget *parent)
    : DOCUMENT_PREVIEW_UIBASED(parent), ui(new Ui::DOCUMENT_PREVIEW_PERSON)
{
    ui->setupUi(this);
}

DOCUMENT_PREVIEW_PERSON::~DOCUMENT_PREVIEW_PERSON()
{
    delete ui;
}

void DOCUMENT_PREVIEW_PERSON::refresh()
{
    if (!beginRefresh())
        return;
    showName(ui->f_name, tr("Name"));
    showPhoto(ui->f_photo, tr("Photo"));
    // The photo step's result is not used here, so the halt is tested directly before more values
    // are written.
    if (isHalted())
        return;
    showText(ui->f_description, PersonFields::description, tr("Description"));
    showDate(ui->f_birthday, PersonFields::birthday, tr("Birthday"));
    // The chain stops at the first false: if the contacts fail, neither tasks nor timesheets are
    // filled.
    if (!showContacts(
            ui->f_address, ui->f_www, ui->f_facebook, ui->f_email_list, ui->f_phone_list, ui->f_event_list)
        || !fillTasks(ui->f_task_list, PersonFields::tasks, tr("Tasks"))
        || !fillTimesheets(ui->f_timesheet_list, PersonFields::timesheets, tr("Timesheets")))
        return;
    showAttachments(ui->f_attachments);
}
