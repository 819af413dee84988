/*
 * Shows the progress of a newsletter run: one bar for the current message, one for the rows, and
 * at the end the list of failures. It decides nothing about the run; the form feeds it, and its
 * cancel button only passes the wish on.
 */
#include "mailclient/document_spammer_form_mail.h"

#include "ui_document_spammer_form_mail.h"

DOCUMENT_SPAMMER_form_mail::DOCUMENT_SPAMMER_form_mail(QWidget *parent)
    : QDialog(parent), ui(new Ui::DOCUMENT_SPAMMER_form_mail)
{
    ui->setupUi(this);
    ui->f_progressbar1->setMinimum(0);
    ui->f_progressbarAll->setMinimum(0);
    ui->f_progressbarAll->setFormat(QStringLiteral("%v / %m"));
    ui->f_cancel->setIcon(QIcon(QStringLiteral(":/del.svg")));
    // Signal to signal: the click leaves the dialog open, because the run may still have a
    // transmission to finish.
    connect(ui->f_cancel, &QPushButton::clicked, this, &DOCUMENT_SPAMMER_form_mail::canceled);
}

DOCUMENT_SPAMMER_form_mail::~DOCUMENT_SPAMMER_form_mail()
{
    delete ui;
}

void DOCUMENT_SPAMMER_form_mail::setAddress(const QString &text)
{
    ui->f_address->setText(text);
}

void DOCUMENT_SPAMMER_form_mail::setStatus(const QString &text)
{
    ui->f_status->setText(text);
}

void DOCUMENT_SPAMMER_form_mail::setRowProgress(int done, int total)
{
    // The maximum goes first, as QProgressBar ignores a value outside its current range.
    ui->f_progressbarAll->setMaximum(total);
    ui->f_progressbarAll->setValue(done);
}

void DOCUMENT_SPAMMER_form_mail::showFailures(const QStringList &lines)
{
    ui->f_failures->setPlainText(lines.join(QLatin1Char('\n')));
    ui->f_failures->setVisible(true);
    ui->f_cancel->setText(tr("Close"));
    // Without this, the button now labelled Close would still emit canceled.
    disconnect(ui->f_cancel, nullptr, this, nullptr);
    connect(ui->f_cancel, &QPushButton::clicked, this, &QDialog::close);
    resize(width(), qMax(height(), 300));
}

void DOCUMENT_SPAMMER_form_mail::slotProgressChanged(uint value, uint total)
{
    ui->f_progressbar1->setValue(int(value));
    ui->f_progressbar1->setMaximum(int(total));
}

void DOCUMENT_SPAMMER_form_mail::slotStatusChanged(const MailServiceAction::Status &status)
{
    ui->f_status->setText(status.text);
}
