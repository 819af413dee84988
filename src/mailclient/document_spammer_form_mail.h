#ifndef ORVI_MAILCLIENT_DOCUMENT_SPAMMER_FORM_MAIL_H
#define ORVI_MAILCLIENT_DOCUMENT_SPAMMER_FORM_MAIL_H

#include "mail/mailserviceaction.h"

#include <QDialog>

namespace Ui {
class DOCUMENT_SPAMMER_form_mail;
}

// The progress of a newsletter run: the current recipient, the mail
// status, the message's and the run's progress, and at the end the
// recipients that were not reached with their reasons.
class DOCUMENT_SPAMMER_form_mail : public QDialog
{
    Q_OBJECT
public:
    explicit DOCUMENT_SPAMMER_form_mail(QWidget *parent = nullptr);
    ~DOCUMENT_SPAMMER_form_mail() override;

    void setAddress(const QString &text);
    void setStatus(const QString &text);
    void setRowProgress(int done, int total);
    // Shows what was not sent; the dialog then stays until closed.
    void showFailures(const QStringList &lines);

signals:
    void canceled();

public slots:
    void slotProgressChanged(uint value, uint total);
    void slotStatusChanged(const MailServiceAction::Status &status);

private:
    Ui::DOCUMENT_SPAMMER_form_mail *ui;
};

#endif
