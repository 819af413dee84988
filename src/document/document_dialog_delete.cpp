#include "document/document_dialog_delete.h"

#include "ui_document_dialog_delete.h"

#include <QLayout>

DOCUMENT_dialog_delete::DOCUMENT_dialog_delete(QWidget *parent)
    : QDialog(parent), ui(new Ui::DOCUMENT_dialog_delete)
{
    ui->setupUi(this);
    // The wrapped explanations need more height than the form's size in a
    // larger font or a narrower window: never cut them off.
    if (layout()->hasHeightForWidth())
        setMinimumHeight(layout()->totalHeightForWidth(width()));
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
