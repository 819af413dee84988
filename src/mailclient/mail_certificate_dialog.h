#ifndef ORVI_MAILCLIENT_MAIL_CERTIFICATE_DIALOG_H
#define ORVI_MAILCLIENT_MAIL_CERTIFICATE_DIALOG_H

#include "mail/mailserviceaction.h"

#include <QDialog>

#include <functional>

namespace Ui {
class MAIL_certificate_dialog;
}

// Tells that a mail server's certificate was refused: the account, the
// server, what failed and the certificate's SHA-256 fingerprint, and in
// words of their own when it is another one than the certificate the user
// trusted for that server. The window comes up by itself, amid the user's
// typing: "Close" has the focus and is the default, and "Trust this
// certificate" is reached by the mouse, by the keyboard only once the window
// has been active for a moment (KeyboardDelay). It trusts exactly that
// certificate for that server of the account only after a second question
// whose default is No and whose yes answers to no letter. Closing the window
// trusts nothing.
class MAIL_certificate_dialog : public QDialog
{
    Q_OBJECT
public:
    explicit MAIL_certificate_dialog(const MailServiceAction::Status &status, QWidget *parent = nullptr);
    ~MAIL_certificate_dialog() override;

    // Shows the window for a status that carries a refused certificate
    // (others are left alone) once the event loop is free again: a status
    // arrives among the reports of a request, which may end meanwhile. A
    // certificate that is being asked about already is not asked about twice.
    // Once the certificate is trusted, resume runs (the request that was
    // refused, made again), unless context has gone.
    static void tell(const MailServiceAction::Status &status, QObject *context = nullptr,
        const std::function<void()> &resume = {});
    // Whether the certificate of status replaces one that the user trusted
    // for that server.
    static bool isChanged(const MailServiceAction::Status &status);

private slots:
    void slotTrust();

private:
    Ui::MAIL_certificate_dialog *ui;
    MailServiceAction::Status m_status;
};

#endif
