// The mail tab of the preferences dialog: the size limit of outgoing mail
// (saved with the other settings) and the mail accounts of the mail store.

#include "preferences/preferences.h"

#include "mail/mailstore.h"
#include "mailclient/mail_delete_account_dialog.h"
#include "mailclient/mailfoldermodel.h"
#include "mailclient/preferences_mail.h"
#include "ui_preferences.h"
#include "widgets/actions.h"
#include "widgets/dialoganswerer.h"

#include <QAction>

void PREFERENCES::setupMailTab()
{
    placeActions(ui->f_mail_view,
        {
            { ui->f_mail_add,
                Actions::make(
                    this, ":/add.svg", tr("Add new mailbox"), QString(), &PREFERENCES::slotMailAdd) },
            { ui->f_mail_edit,
                Actions::make(
                    this, ":/edit.svg", tr("Change mailbox"), QString(), &PREFERENCES::slotMailEdit) },
            { ui->f_mail_del,
                Actions::make(
                    this, ":/del.svg", tr("Delete mailbox"), QString(), &PREFERENCES::slotMailDel) },
        });

    // The edit and delete slots cast the view's model back to this type and do nothing if it is
    // another one.
    ui->f_mail_view->setModel(new MailAccountListModel(this));
    // With this policy the context menu consists of the actions added to the view itself.
    ui->f_mail_view->setContextMenuPolicy(Qt::ActionsContextMenu);
    ui->f_mail_view->setHeaderHidden(true);
    // The slot takes no index and works on the current one, so the button and the double click
    // share one path.
    connect(ui->f_mail_view, &QAbstractItemView::doubleClicked, this, &PREFERENCES::slotMailEdit);
    // Follows setModel, because the header has no sections before the view has a model.
    ui->f_mail_view->restoreHeaderState();
}

void PREFERENCES::slotMailAdd()
{
    // The result is not used: no account data passes through save(), so rejecting the preferences
    // afterwards does not take a new mailbox back.
    PREFERENCES_MAIL dialog(this);
    DialogAnswerer::exec(&dialog);
}

void PREFERENCES::slotMailEdit()
{
    const QModelIndex current = ui->f_mail_view->currentIndex();
    auto *model = qobject_cast<MailAccountListModel *>(ui->f_mail_view->model());
    if (!current.isValid() || !model)
        return;
    const MailAccountId id = model->idFromIndex(current);
    MailAccount account(id);
    // Both objects are handed to the dialog by pointer. They are declared before it and therefore
    // destroyed after it.
    MailAccountConfiguration configuration(account.id());
    if (!account.id().isValid())
        return;
    PREFERENCES_MAIL dialog(this);
    dialog.load(&account, &configuration);
    DialogAnswerer::exec(&dialog);
}

void PREFERENCES::slotMailDel()
{
    const QModelIndex current = ui->f_mail_view->currentIndex();
    auto *model = qobject_cast<MailAccountListModel *>(ui->f_mail_view->model());
    if (!current.isValid() || !model)
        return;
    const MailAccount account(model->idFromIndex(current));
    // Without a valid account the question is not asked.
    if (!account.id().isValid())
        return;
    if (!DialogAnswerer::question(
            this, tr("Remove account"), tr("Do you want to remove account %1?").arg(account.name())))
        return;
    auto *dialog = new MAIL_delete_account_dialog;
    // The account is named before the dialog opens, and only once the user has agreed.
    dialog->deleteAccount(account.id());
    DialogAnswerer::exec(dialog);
}
