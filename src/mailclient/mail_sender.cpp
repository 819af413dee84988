#include "mailclient/mail_sender.h"

#include "mail/mailmessage.h"
#include "mail/mailstore.h"
#include "mailclient/mail_certificate_dialog.h"
#include "ui_mail_sender.h"

#include <QPushButton>

MAIL_sender::MAIL_sender(QWidget *parent)
    : QDialog(parent), ui(new Ui::MAIL_sender)
{
    ui->setupUi(this);
    setModal(true);
    connect(ui->f_cancel, &QPushButton::clicked, this, &MAIL_sender::slotCancel);
}

MAIL_sender::~MAIL_sender()
{
    delete ui;
}

void MAIL_sender::send(MailMessage &message)
{
    m_account = message.parentAccountId();
    message.setStatus(MailMessage::Outbox, true);
    show();
    MailStore *store = MailStore::instance();
    if (!store || !store->addMessage(&message)) {
        // Nothing is transmitted: the outbox may hold other messages, and
        // this one is not among them.
        ui->f_status->setText(tr("The message could not be stored in the outbox (error %1).")
                                  .arg(store ? int(store->lastError()) : int(MailStore::StorageInaccessible)));
        return;
    }
    m_message = message.id();
    m_transmit = new MailTransmitAction(this);
    connect(m_transmit, &MailServiceAction::activityChanged, this, &MAIL_sender::slotActivityChanged);
    connect(m_transmit, &MailServiceAction::statusChanged, this, &MAIL_sender::slotStatusChanged);
    connect(m_transmit, &MailServiceAction::progressChanged, this, &MAIL_sender::slotProgressChanged);
    m_transmit->transmitMessages(m_account);
}

void MAIL_sender::slotActivityChanged(MailServiceAction::Activity a)
{
    if (a == MailServiceAction::Successful) {
        // The transmission covers the whole outbox; ours counts as sent
        // only when the server took it.
        const MailMessage sent = MailStore::instance()->messageMetaData(m_message);
        if (sent.hasStatus(MailMessage::Sent) && !sent.hasStatus(MailMessage::Outbox)) {
            end(true);
            return;
        }
        ui->f_status->setText(tr("The message was not sent."));
    } else if (a == MailServiceAction::Failed && m_transmit) {
        const QString text = m_transmit->status().text;
        ui->f_status->setText(text.isEmpty() ? tr("The message was not sent.") : text);
    }
}

void MAIL_sender::slotStatusChanged(const MailServiceAction::Status &s)
{
    ui->f_status->setText(s.text);
    MAIL_certificate_dialog::tell(s);
}

void MAIL_sender::slotProgressChanged(uint a, uint b)
{
    ui->f_progressbar->setValue(int(a));
    ui->f_progressbar->setMaximum(int(b));
}

void MAIL_sender::slotCancel()
{
    if (m_transmit && m_transmit->isRunning())
        m_transmit->cancelOperation();
    end(false);
}

void MAIL_sender::done(int r)
{
    // Escape and the close button end the dialog as Cancel does.
    if (!m_ended) {
        if (m_transmit && m_transmit->isRunning())
            m_transmit->cancelOperation();
        end(r == QDialog::Accepted);
        return;
    }
    QDialog::done(r);
}

void MAIL_sender::end(bool sent)
{
    if (m_ended)
        return;
    m_ended = true;
    if (!sent && m_message.isValid()) {
        MailStore *store = MailStore::instance();
        const MailMessage left = store->messageMetaData(m_message);
        if (left.id().isValid() && !left.hasStatus(MailMessage::Sent))
            store->removeMessages(MailMessageKey::id(m_message), MailStore::NoRemovalRecord);
    }
    QDialog::done(sent ? QDialog::Accepted : QDialog::Rejected);
    emit sigFinished(sent);
    deleteLater();
}
