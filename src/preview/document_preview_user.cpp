/*
 * Fills the name and description labels of its form from the document on each refresh, unless
 * beginRefresh() reports that the preview has halted.
 */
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
    if (!beginRefresh())
        return;
    showNameAndDescription(ui->f_name, ui->f_description);
}
