#ifndef ORVI_MAILCLIENT_MAIL_SENDING_ACCOUNTS_H
#define ORVI_MAILCLIENT_MAIL_SENDING_ACCOUNTS_H

class QComboBox;

// The accounts that mail can be sent from, as the composer and the
// newsletter offer them: "account: name <address>" with the account's id as
// the item's data, in the store's order.
class MailSendingAccounts
{
public:
    MailSendingAccounts() = delete;

    // Adds every enabled account of the mail store to box; nothing without
    // a store.
    static void fill(QComboBox *box);
};

#endif
