/*
 * Fills the company form in one pass from the loaded document, ending early when a step reports
 * that it must not go on.
 */
#include "preview/document_preview_company.h"

#include "store/fields_company.h"
#include "ui_document_preview_company.h"

DOCUMENT_PREVIEW_COMPANY::DOCUMENT_PREVIEW_COMPANY(QWidget *parent)
    : DOCUMENT_PREVIEW_UIBASED(parent), ui(new Ui::DOCUMENT_PREVIEW_COMPANY)
{
    ui->setupUi(this);
}

DOCUMENT_PREVIEW_COMPANY::~DOCUMENT_PREVIEW_COMPANY()
{
    delete ui;
}

void DOCUMENT_PREVIEW_COMPANY::refresh()
{
    if (!beginRefresh())
        return;
    showNameAndDescription(ui->f_name, ui->f_description);
    showText(ui->f_vat, CompanyFields::vatnumber, tr("VAT"));
    showText(ui->f_id, CompanyFields::idnumber, tr("ID number"));
    // A false result ends this refresh before the attachments, so an overtaken refresh adds
    // nothing to what a later one shows.
    if (!showContacts(
            ui->f_address, ui->f_www, ui->f_facebook, ui->f_email_list, ui->f_phone_list, ui->f_event_list))
        return;
    showAttachments(ui->f_attachments);
}
