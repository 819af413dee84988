/*
 * Keeps no copy of the text: setText() fills the f_text widget as plain text and text() reads it
 * back.
 */
#include "mailclient/mail_source.h"

#include "ui_mail_source.h"

MAIL_source::MAIL_source(QWidget *parent) : QDialog(parent), ui(new Ui::MAIL_source)
{
    ui->setupUi(this);
}

MAIL_source::~MAIL_source()
{
    delete ui;
}

void MAIL_source::setText(const QString &text)
{
    ui->f_text->setPlainText(text);
}

QString MAIL_source::text() const
{
    return ui->f_text->toPlainText();
}
