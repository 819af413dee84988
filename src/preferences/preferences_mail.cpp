// The mail tab of the preferences dialog: the size limit of outgoing mail
// (saved with the other settings) and the mail accounts. The accounts live
// in the mail framework, which this program does not carry yet: until it
// does, the account list stays empty and its actions disabled.

#include "preferences/preferences.h"

#include "ui_preferences.h"

#include <QAction>

void PREFERENCES::setupMailTab()
{
    const auto action = [this](const char *icon, const QString &text, void (PREFERENCES::*slot)(),
                               QToolButton *button) {
        auto *made = new QAction(QIcon(QString::fromLatin1(icon)), text, this);
        connect(made, &QAction::triggered, this, slot);
        made->setEnabled(false);
        button->setDefaultAction(made);
        ui->f_mail_view->addAction(made);
    };
    action(":/add.svg", tr("Add new mailbox"), &PREFERENCES::slotMailAdd, ui->f_mail_add);
    action(":/edit.svg", tr("Change mailbox"), &PREFERENCES::slotMailEdit, ui->f_mail_edit);
    action(":/del.svg", tr("Delete mailbox"), &PREFERENCES::slotMailDel, ui->f_mail_del);

    ui->f_mail_view->setContextMenuPolicy(Qt::ActionsContextMenu);
    ui->f_mail_view->setHeaderHidden(true);
    connect(ui->f_mail_view, &QAbstractItemView::doubleClicked, this, &PREFERENCES::slotMailEdit);
    ui->f_mail_view->restoreHeaderState();
}

void PREFERENCES::slotMailAdd()
{
}

void PREFERENCES::slotMailEdit()
{
}

void PREFERENCES::slotMailDel()
{
}
