#include "preview/document_preview_user.h"

#include "ui_document_preview_user.h"

DOCUMENT_PREVIEW_USER::DOCUMENT_PREVIEW_USER(QWidget *parent)
    : DOCUMENT_PREVIEW_UIBASED(parent), ui(new Ui::DOCUMENT_PREVIEW_USER)
{
    ui->setupUi(this);
}

DOCUMENT_PREVIEW_USER::~DOCUMENT_PREVIEW_USER()
{
    delete ui;
}

void DOCUMENT_PREVIEW_USER::refresh()
{
    if (isHalted())
        return;
    DOCUMENT_PREVIEW_UIBASED::refresh();
    if (isHalted())
        return;
    showText(ui->f_name, QStringLiteral("name"), tr("Name"));
    showText(ui->f_description, QStringLiteral("description"), tr("Description"));
}
