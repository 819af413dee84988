/*
 * Offers the enabled accounts in a combo box, taking name and address from the smtp settings with
 * the account's From address as default. Items are appended without clearing the box, so a second
 * call lists them twice.
 */
#include "mailclient/mail_sending_accounts.h"

#include "mail/mailstore.h"

#include <QComboBox>

void MailSendingAccounts::fill(QComboBox *box)
{
    MailStore *store = MailStore::instance();
    if (!store)
        return;
    for (const MailAccountId &id : store->queryAccounts(MailAccount::Enabled)) {
        const MailAccount account = store->account(id);
        const auto smtp = store->accountConfiguration(id).serviceConfiguration(QStringLiteral("smtp"));
        const QString name = smtp.value(QStringLiteral("username"), account.fromAddress().name());
        const QString address = smtp.value(QStringLiteral("address"), account.fromAddress().address());
        box->addItem(
            QStringLiteral("%1: %2 <%3>").arg(account.name(), name, address), QVariant::fromValue(id));
    }
}
