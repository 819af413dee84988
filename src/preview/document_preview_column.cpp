/*
 * Fills a designed form with a column's values on each refresh, once beginRefresh() has let it go
 * on.
 */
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
    if (!beginRefresh())
        return;
    showNameAndDescription(ui->f_name, ui->f_description);
    // A document without the "active" key reads as false and shows "Deactivated".
    ui->f_active->setText(
        document.value(QStringLiteral("active")).toBool() ? tr("Active") : tr("Deactivated"));
}
