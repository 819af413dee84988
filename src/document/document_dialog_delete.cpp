#include "document/document_dialog_delete.h"

#include "ui_document_dialog_delete.h"

DOCUMENT_dialog_delete::DOCUMENT_dialog_delete(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::DOCUMENT_dialog_delete)
{
    ui->setupUi(this);
}

DOCUMENT_dialog_delete::~DOCUMENT_dialog_delete()
{
    delete ui;
}

bool DOCUMENT_dialog_delete::isAccepted() const
{
    return accepted;
}

bool DOCUMENT_dialog_delete::removeLinked() const
{
    return ui->f_rb_remove->isChecked();
}

void DOCUMENT_dialog_delete::accept()
{
    accepted = true;
    QDialog::accept();
}

void DOCUMENT_dialog_delete::reject()
{
    accepted = false;
    QDialog::reject();
}
