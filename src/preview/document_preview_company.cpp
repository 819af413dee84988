#include "preview/document_preview_company.h"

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
    if (isHalted())
        return;
    DOCUMENT_PREVIEW_UIBASED::refresh();
    if (isHalted())
        return;
    showText(ui->f_name, QStringLiteral("name"), tr("Name"));
    showAddress(ui->f_address);
    showText(ui->f_description, QStringLiteral("description"), tr("Description"));
    showText(ui->f_www, QStringLiteral("www"), tr("WWW"));
    showText(ui->f_facebook, QStringLiteral("facebook"), tr("Facebook"));
    showText(ui->f_vat, QStringLiteral("vatnumber"), tr("VAT"));
    showText(ui->f_id, QStringLiteral("idnumber"), tr("ID number"));
    fillEmails(ui->f_email_list, QStringLiteral("email"), tr("Email"));
    if (isHalted())
        return;
    fillPhones(ui->f_phone_list, QStringLiteral("phone"), tr("Phone"));
    if (isHalted())
        return;
    fillEvents(ui->f_event_list, QStringLiteral("events"), tr("Events"));
    if (isHalted())
        return;
    showAttachments(ui->f_attachments);
}
