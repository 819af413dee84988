#include "preview/document_preview_timesheet.h"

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
    if (isHalted())
        return;
    DOCUMENT_PREVIEW_UIBASED::refresh();
    if (isHalted())
        return;
    showText(ui->f_name, QStringLiteral("name"), tr("Name"));
    showText(ui->f_description, QStringLiteral("description"), tr("Description"));
    showDate(ui->f_begindate, QStringLiteral("begindate"), tr("Begin date"));
    showDate(ui->f_enddate, QStringLiteral("enddate"), tr("End date"));
    showHours(ui->f_duration, QStringLiteral("duration"), tr("Duration"));
    showText(ui->f_hourprice, QStringLiteral("hourprice"), tr("Hour price"));
    showText(ui->f_price, QStringLiteral("price"), tr("Price total"));
    fillPersons(ui->f_person_list, QStringLiteral("persons"), tr("People"));
    if (isHalted())
        return;
    showAttachments(ui->f_attachments);
}
