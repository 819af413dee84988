#ifndef ORVI_MAILCLIENT_MAIL_SENDER_H
#define ORVI_MAILCLIENT_MAIL_SENDER_H

#include "mail/mailids.h"
#include "mail/mailserviceaction.h"

#include <QDialog>
#include <QPointer>

class MailMessage;

namespace Ui {
class MAIL_sender;
}

// The modal progress dialog of sending one message: it stores the message
// in its account's outbox, transmits the outbox and closes itself once the
// server accepted it. A failure (storing or sending) stays on show with its
// reason until Cancel; a message that was not sent then leaves the outbox,
// so sending again sends it once; one refused for the server's certificate
// is sent again by itself once the user trusts it. A message of the outbox whose sending
// began but was not recorded as done ("sent, but not recorded") is sent
// again only when the user says so; otherwise it counts as sent.
// sigFinished tells the outcome; the dialog deletes itself afterwards.
class MAIL_sender : public QDialog
{
    Q_OBJECT
public:
    explicit MAIL_sender(QWidget *parent = nullptr);
    ~MAIL_sender() override;

    // Starts sending and shows the dialog; returns at once.
    void send(MailMessage &message);
    MailMessageId messageId() const { return m_message; }

signals:
    void sigFinished(bool sent);

private slots:
    void slotActivityChanged(MailServiceAction::Activity a);
    void slotStatusChanged(const MailServiceAction::Status &s);
    void slotProgressChanged(uint a, uint b);
    void slotCancel();

private:
    void showStatus(const QString &text);
    void transmit();
    // Sends again from the event loop, after the attempt that runs or that
    // is reporting its end.
    void transmitLater();
    void resume();
    // Asks about the messages of the account's outbox that may have gone
    // already (asked: there were some), and records the answer: again,
    // they wait to be sent; false when the store refused the record.
    bool settleUnrecorded(bool *asked, bool *again);
    void end(bool sent);
    void done(int r) override;

    Ui::MAIL_sender *ui;
    MailAccountId m_account;
    MailMessageId m_message;
    QPointer<MailTransmitAction> m_transmit;
    bool m_ended = false;
    // A certificate was trusted while an attempt ran: the next follows it.
    bool m_resumeWhenEnded = false;
};

#endif
