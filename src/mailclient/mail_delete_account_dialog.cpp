/*
 * Works off an account's messages in batches through a chain of timers while the modal dialog
 * runs, then removes the account itself. deleteAccount() has to come before exec(), since it takes
 * the id list that slotDeleting() consumes and sets the bar's range. Each step arms the next,
 * until one finds the list empty and ends the dialog.
 */
#include "mailclient/mail_delete_account_dialog.h"

#include "mail/mailstore.h"
#include "ui_mail_delete_account_dialog.h"

#include <QTimer>

MAIL_delete_account_dialog::MAIL_delete_account_dialog(QWidget *parent)
    : QDialog(parent), ui(new Ui::MAIL_delete_account_dialog)
{
    ui->setupUi(this);
}

MAIL_delete_account_dialog::~MAIL_delete_account_dialog()
{
    delete ui;
}

void MAIL_delete_account_dialog::deleteAccount(const MailAccountId &account)
{
    m_account = account;
    const MailMessageKey key = MailMessageKey::parentAccountId(account);
    MailStore *store = MailStore::instance();
    ui->f_progressbar->setRange(0, store->countMessages(key));
    ui->f_progressbar->setValue(0);
    m_remaining = store->queryMessages(key);
}

int MAIL_delete_account_dialog::progressValue() const
{
    return ui->f_progressbar->value();
}

int MAIL_delete_account_dialog::progressMaximum() const
{
    return ui->f_progressbar->maximum();
}

int MAIL_delete_account_dialog::exec()
{
    // Armed before QDialog::exec(), which blocks until done(); the timer then fires inside the
    // dialog's own event loop.
    QTimer::singleShot(10, this, &MAIL_delete_account_dialog::slotDeleting);
    emit stepped(ui->f_progressbar->value());
    return QDialog::exec();
}

void MAIL_delete_account_dialog::slotDeleting()
{
    MailStore *store = MailStore::instance();
    if (m_remaining.isEmpty()) {
        store->removeAccount(m_account);
        // Closing ends exec() at once; the dialog then goes.
        done(QDialog::Rejected);
        deleteLater();
        return;
    }
    // With 120 messages the batches are 50, 50 and 20 and the bar shows 50, 100, 120; a fourth
    // step finds nothing left and removes the account.
    const MailMessageIdList batch = m_remaining.mid(0, 50);
    m_remaining = m_remaining.mid(batch.size());
    store->removeMessages(MailMessageKey::id(batch), MailStore::NoRemovalRecord);
    // The bar stops at its maximum, where a last short step would overshoot.
    ui->f_progressbar->setValue(qMin(ui->f_progressbar->value() + 50, ui->f_progressbar->maximum()));
    emit stepped(ui->f_progressbar->value());
    QTimer::singleShot(10, this, &MAIL_delete_account_dialog::slotDeleting);
}
