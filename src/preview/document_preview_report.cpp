/*
 * Fills the report form with name, description and attachments, in that order, unless
 * beginRefresh() refuses, in which case the form's widgets stay untouched here.
 */
#include "preview/document_preview_report.h"

#include "ui_document_preview_report.h"

DOCUMENT_PREVIEW_REPORT::DOCUMENT_PREVIEW_REPORT(QWidget *parent)
    : DOCUMENT_PREVIEW_UIBASED(parent), ui(new Ui::DOCUMENT_PREVIEW_REPORT)
{
    ui->setupUi(this);
}

DOCUMENT_PREVIEW_REPORT::~DOCUMENT_PREVIEW_REPORT()
{
    delete ui;
}

void DOCUMENT_PREVIEW_REPORT::refresh()
{
    if (!beginRefresh())
        return;
    showNameAndDescription(ui->f_name, ui->f_description);
    showAttachments(ui->f_attachments);
}
