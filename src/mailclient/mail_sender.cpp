#include "mailclient/mail_sender.h"

#include "database/message.h"
#include "mail/mailmessage.h"
#include "mail/mailstore.h"
#include "mailclient/mail_certificate_dialog.h"
#include "ui_mail_sender.h"
#include "widgets/dialoganswerer.h"

#include <QPushButton>
#include <QTimer>

MAIL_sender::MAIL_sender(QWidget *parent) : QDialog(parent), ui(new Ui::MAIL_sender)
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
        showStatus(tr("The message could not be stored in the outbox (error %1).")
                       .arg(store ? int(store->lastError()) : int(MailStore::StorageInaccessible)));
        return;
    }
    m_message = message.id();
    transmit();
}

void MAIL_sender::transmit()
{
    // One action carries every attempt: it is never running here, as an
    // attempt starts only once the one before has ended.
    if (!m_transmit) {
        m_transmit = new MailTransmitAction(this);
        connect(m_transmit, &MailServiceAction::activityChanged, this, &MAIL_sender::slotActivityChanged);
        connect(m_transmit, &MailServiceAction::statusChanged, this, &MAIL_sender::slotStatusChanged);
        connect(m_transmit, &MailServiceAction::progressChanged, this, &MAIL_sender::slotProgressChanged);
    }
    m_transmit->transmitMessages(m_account);
}

void MAIL_sender::transmitLater()
{
    // Out of the handler of the attempt that ended, which the action is
    // still reporting.
    QTimer::singleShot(0, this, &MAIL_sender::resume);
}

void MAIL_sender::resume()
{
    if (m_ended)
        return;
    // Never beside a running attempt: the next one follows its end.
    if (m_transmit && m_transmit->isRunning())
        m_resumeWhenEnded = true;
    else
        transmit();
}

bool MAIL_sender::settleUnrecorded(bool *asked, bool *again)
{
    *again = false;
    MailStore *store = MailStore::instance();
    const MailMessageIdList unsure = store->queryMessages(MailMessageKey::parentAccountId(m_account)
        & MailMessageKey::status(MailMessage::Outbox | MailMessage::Sending));
    *asked = !unsure.isEmpty();
    if (unsure.isEmpty())
        return true;
    QStringList subjects;
    for (const MailMessageId &id : unsure)
        subjects.append(QStringLiteral("\"%1\"").arg(store->messageMetaData(id).subject()));
    *again = DialogAnswerer::question(this, tr("Sent, but not recorded"),
        tr("These messages were handed to the mail server, but their sending was not recorded as done, "
           "so they may have reached their recipients already:\n\n%1\n\nSend them again?")
            .arg(subjects.join(QLatin1Char('\n'))));
    // Not again: the user holds them for sent.
    bool recorded = true;
    for (const MailMessageId &id : unsure)
        recorded = store->endSending(id, !*again) && recorded;
    return recorded;
}

void MAIL_sender::slotActivityChanged(MailServiceAction::Activity a)
{
    if (a != MailServiceAction::Successful && a != MailServiceAction::Failed)
        return;
    // The certificate that refused this attempt was trusted meanwhile.
    if (m_resumeWhenEnded) {
        m_resumeWhenEnded = false;
        transmitLater();
        return;
    }
    const QString reason = m_transmit ? m_transmit->status().text : QString();
    bool asked = false;
    bool again = false;
    if (!settleUnrecorded(&asked, &again)) {
        showStatus(tr("Sent, but not recorded: the mail store refused the change."));
        return;
    }
    if (again) {
        transmitLater();
        return;
    }
    // The transmission covers the whole outbox; ours counts as sent only
    // when the server took it.
    const MailMessage sent = MailStore::instance()->messageMetaData(m_message);
    if (sent.hasStatus(MailMessage::Sent) && !sent.hasStatus(MailMessage::Outbox)) {
        // Sent, with something else amiss (its copy in the Sent folder).
        if (a == MailServiceAction::Failed && !asked && !reason.isEmpty())
            MESSAGE::show(MESSAGE::plain(windowTitle(), reason));
        end(true);
        return;
    }
    showStatus(
        a == MailServiceAction::Failed && !reason.isEmpty() ? reason : tr("The message was not sent."));
}

void MAIL_sender::showStatus(const QString &text)
{
    ui->f_status->setText(text);
    // A reason of several lines makes the dialog taller rather than cut off.
    const int needed = heightForWidth(width());
    if (needed > height())
        resize(width(), needed);
}

void MAIL_sender::slotStatusChanged(const MailServiceAction::Status &s)
{
    showStatus(s.text);
    // Trusted, the refused message goes without the user sending again.
    MAIL_certificate_dialog::tell(s, this, [this] { transmitLater(); });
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
    // A message that did not go leaves the outbox; one whose sending began
    // stays, to be asked about at the next sending.
    if (!sent && m_message.isValid())
        MailStore::instance()->removeMessages(MailMessageKey::id(m_message)
                & ~MailMessageKey::status(MailMessage::Sent) & ~MailMessageKey::status(MailMessage::Sending),
            MailStore::NoRemovalRecord);
    QDialog::done(sent ? QDialog::Accepted : QDialog::Rejected);
    emit sigFinished(sent);
    deleteLater();
}
