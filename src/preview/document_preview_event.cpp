/*
 * Fills the event form from the loaded document, plain values first, then the linked people and
 * last the attachments.
 */
#include "preview/document_preview_event.h"

#include "store/fields_event.h"
#include "ui_document_preview_event.h"

DOCUMENT_PREVIEW_EVENT::DOCUMENT_PREVIEW_EVENT(QWidget *parent)
    : DOCUMENT_PREVIEW_UIBASED(parent), ui(new Ui::DOCUMENT_PREVIEW_EVENT)
{
    ui->setupUi(this);
}

DOCUMENT_PREVIEW_EVENT::~DOCUMENT_PREVIEW_EVENT()
{
    delete ui;
}

void DOCUMENT_PREVIEW_EVENT::refresh()
{
    if (!beginRefresh())
        return;
    showDateTime(ui->f_datetime, EventFields::datetime, tr("Datetime"));
    showText(ui->f_description, EventFields::description, tr("Description"));
    showYesNo(ui->f_alarm, EventFields::alarm, tr("Alarm"));
    // The attachments depend on the people step's result: when it returns false, the refresh ends
    // without touching them.
    if (fillPersons(ui->f_person_list, EventFields::persons, tr("People")))
        showAttachments(ui->f_attachments);
}
