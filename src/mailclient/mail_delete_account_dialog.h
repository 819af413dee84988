#ifndef ORVI_MAILCLIENT_MAIL_DELETE_ACCOUNT_DIALOG_H
#define ORVI_MAILCLIENT_MAIL_DELETE_ACCOUNT_DIALOG_H

#include "mail/mailids.h"

#include <QDialog>

namespace Ui {
class MAIL_delete_account_dialog;
}

// Removes an account from the store: its messages in steps of 50 (one step
// every 10 ms, with progress), then the account with its folders and
// passwords; then the dialog deletes itself. Make it on the heap, call
// deleteAccount, then exec.
class MAIL_delete_account_dialog : public QDialog
{
    Q_OBJECT
public:
    explicit MAIL_delete_account_dialog(QWidget *parent = nullptr);
    ~MAIL_delete_account_dialog() override;

    void deleteAccount(const MailAccountId &account);
    int progressValue() const;
    int progressMaximum() const;

signals:
    // Each step's progress value, for whoever watches.
    void stepped(int value);

public slots:
    int exec() override;

private slots:
    void slotDeleting();

private:
    Ui::MAIL_delete_account_dialog *ui;
    MailAccountId m_account;
    MailMessageIdList m_remaining;
};

#endif
