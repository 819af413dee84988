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
    if (isHalted())
        return;
    DOCUMENT_PREVIEW_UIBASED::refresh();
    if (isHalted())
        return;
    showText(ui->f_name, QStringLiteral("name"), tr("Name"));
    showText(ui->f_description, QStringLiteral("description"), tr("Description"));
    showAttachments(ui->f_attachments);
}
