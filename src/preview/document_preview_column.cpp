#include "preview/document_preview_column.h"

#include "ui_document_preview_column.h"

DOCUMENT_PREVIEW_COLUMN::DOCUMENT_PREVIEW_COLUMN(QWidget *parent)
    : DOCUMENT_PREVIEW_UIBASED(parent), ui(new Ui::DOCUMENT_PREVIEW_COLUMN)
{
    ui->setupUi(this);
}

DOCUMENT_PREVIEW_COLUMN::~DOCUMENT_PREVIEW_COLUMN()
{
    delete ui;
}

void DOCUMENT_PREVIEW_COLUMN::refresh()
{
    if (isHalted())
        return;
    DOCUMENT_PREVIEW_UIBASED::refresh();
    if (isHalted())
        return;
    showText(ui->f_name, QStringLiteral("name"), tr("Name"));
    showText(ui->f_description, QStringLiteral("description"), tr("Description"));
    ui->f_active->setText(
        document.value(QStringLiteral("active")).toBool() ? tr("Active") : tr("Deactivated"));
}
