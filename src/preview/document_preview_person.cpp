#include "preview/document_preview_person.h"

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
    if (isHalted())
        return;
    DOCUMENT_PREVIEW_UIBASED::refresh();
    if (isHalted())
        return;
    showName(ui->f_name, tr("Name"));
    showPhoto(ui->f_photo, tr("Photo"));
    if (isHalted())
        return;
    showText(ui->f_description, QStringLiteral("description"), tr("Description"));
    showDate(ui->f_birthday, QStringLiteral("birthday"), tr("Birthday"));
    showText(ui->f_www, QStringLiteral("www"), tr("WWW"));
    showText(ui->f_facebook, QStringLiteral("facebook"), tr("Facebook"));
    showAddress(ui->f_address);
    fillEmails(ui->f_email_list, QStringLiteral("email"), tr("Email"));
    if (isHalted())
        return;
    fillPhones(ui->f_phone_list, QStringLiteral("phone"), tr("Phone"));
    if (isHalted())
        return;
    fillEvents(ui->f_event_list, QStringLiteral("events"), tr("Events"));
    if (isHalted())
        return;
    fillTasks(ui->f_task_list, QStringLiteral("tasks"), tr("Tasks"));
    if (isHalted())
        return;
    fillTimesheets(ui->f_timesheet_list, QStringLiteral("timesheets"), tr("Timesheets"));
    if (isHalted())
        return;
    showAttachments(ui->f_attachments);
}
