/*
 * Fills the timesheet's form on each refresh: after beginRefresh() come the labels, which need the
 * document alone, then the people, whose documents have to be read, and the attachments.
 */
#include "preview/document_preview_timesheet.h"

#include "store/fields_timesheet.h"
#include "ui_document_preview_timesheet.h"

DOCUMENT_PREVIEW_TIMESHEET::DOCUMENT_PREVIEW_TIMESHEET(QWidget *parent)
    : DOCUMENT_PREVIEW_UIBASED(parent), ui(new Ui::DOCUMENT_PREVIEW_TIMESHEET)
{
    ui->setupUi(this);
}

DOCUMENT_PREVIEW_TIMESHEET::~DOCUMENT_PREVIEW_TIMESHEET()
{
    delete ui;
}

void DOCUMENT_PREVIEW_TIMESHEET::refresh()
{
    if (!beginRefresh())
        return;
    showNameAndDescription(ui->f_name, ui->f_description);
    showPeriod(ui->f_begindate, ui->f_enddate);
    showHours(ui->f_duration, TimesheetFields::duration, tr("Duration"));
    showNumber(ui->f_hourprice, TimesheetFields::hourprice, tr("Hour price"));
    showNumber(ui->f_price, TimesheetFields::price, tr("Price total"));
    // False means a halt while the people were read, so nothing more of this form is touched.
    if (fillPersons(ui->f_person_list, TimesheetFields::persons, tr("People")))
        showAttachments(ui->f_attachments);
}
