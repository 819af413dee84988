/*
 * Turns the selection in the folder tree into an account id and a folder id and offers folder
 * operations on them. slotFolderSelected() keeps both ids and the enabled states of the actions in
 * step, and the operation slots work from those ids. Creating, deleting and renaming start storage
 * actions of the mail tab, so mailWidget has to be set first, while excluding writes to the local
 * store directly. A separate dialog shows the folders of one account and hands back the chosen id.
 */
#include "mailclient/mail_folders_view.h"

#include "mail/mailstore.h"
#include "mailclient/mail_widget.h"
#include "ui_mail_select_folder.h"
#include "widgets/dialoganswerer.h"

#include <QAction>

MAIL_folders_view::MAIL_folders_view(QWidget *parent) : MailFolderView(parent)
{
    m_create = new QAction(tr("Create folder"), this);
    m_delete = new QAction(QIcon(QStringLiteral(":/del.svg")), tr("Delete folder"), this);
    m_rename = new QAction(tr("Rename folder"), this);
    m_exclude = new QAction(tr("Exclude folder from synchronization"), this);
    connect(m_create, &QAction::triggered, this, &MAIL_folders_view::slotCreate);
    connect(m_delete, &QAction::triggered, this, &MAIL_folders_view::slotDelete);
    connect(m_rename, &QAction::triggered, this, &MAIL_folders_view::slotRename);
    connect(m_exclude, &QAction::triggered, this, &MAIL_folders_view::slotExclude);
    // With this policy Qt builds the context menu from the widget's own actions, in the order in
    // which they are added below.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    addAction(m_create);
    addAction(m_delete);
    addAction(m_rename);
    addAction(m_exclude);
    connect(this, &MailFolderView::selected, this, &MAIL_folders_view::slotFolderSelected);
    // Nothing is selected yet.
    for (QAction *a : { m_create, m_delete, m_rename, m_exclude })
        a->setEnabled(false);
}

void MAIL_folders_view::slotFolderSelected(MailMessageSet *item)
{
    // Without an item the last ids and action states stay as they were.
    if (!item)
        return;
    m_account = item->data(MailMessageSet::ContextualAccountIdRole).value<MailAccountId>();
    m_folder = item->data(MailMessageSet::FolderIdRole).value<MailFolderId>();
    // An item without a valid account offers no folder operation at all.
    if (!m_account.isValid()) {
        for (QAction *a : { m_create, m_delete, m_rename, m_exclude })
            a->setEnabled(false);
        return;
    }
    if (m_folder.isValid()) {
        const bool sync = item->data(MailMessageSet::FolderSynchronizationEnabledRole).toBool();
        // The text names what a click will do, the opposite of the present state, because
        // slotExclude() toggles.
        m_exclude->setText(
            sync ? tr("Exclude folder from synchronization") : tr("Include folder to synchronization"));
        m_exclude->setEnabled(true);
        m_create->setEnabled(item->data(MailMessageSet::FolderChildCreationPermittedRole).toBool());
        m_delete->setEnabled(item->data(MailMessageSet::FolderDeletionPermittedRole).toBool());
        m_rename->setEnabled(item->data(MailMessageSet::FolderRenamePermittedRole).toBool());
    } else {
        // The account itself is selected, not a folder: only creating applies, and the account's
        // status decides on it instead of the item's permissions.
        m_create->setEnabled(MailAccount(m_account).hasStatus(MailAccount::CanCreateFolders));
        m_delete->setEnabled(false);
        m_rename->setEnabled(false);
        m_exclude->setEnabled(false);
    }
}

void MAIL_folders_view::slotCreate()
{
    // Before any selection the action is disabled; an account is needed.
    if (!m_account.isValid() || !mailWidget)
        return;
    bool ok = false;
    const QString name = DialogAnswerer::getText(
        this, tr("New folder name"), tr("The name of the new folder"), QString(), &ok);
    // A name made of spaces alone counts as no answer, just like a cancel.
    if (!ok || name.trimmed().isEmpty())
        return;
    MailStorageAction *action = mailWidget->newStorageAction(tr("Creating folder"));
    // m_folder is handed on as it stands: valid when a folder is selected, invalid when the
    // account itself is.
    action->onlineCreateFolder(name, m_account, m_folder);
}

void MAIL_folders_view::slotDelete()
{
    if (!m_folder.isValid() || !mailWidget)
        return;
    const MailFolder folder(m_folder);
    const QMessageBox::StandardButton answer = DialogAnswerer::message(QMessageBox::Question, this,
        tr("Deleting mail folder"),
        tr("Are you sure you want to delete the folder %1 and all its contents?").arg(folder.displayName()),
        QMessageBox::Ok | QMessageBox::Cancel);
    // Every answer other than Ok leaves the folder alone.
    if (answer != QMessageBox::Ok)
        return;
    MailStorageAction *action = mailWidget->newStorageAction(tr("Deleting folder"));
    action->onlineDeleteFolder(m_folder);
}

void MAIL_folders_view::slotRename()
{
    if (!m_folder.isValid() || !mailWidget)
        return;
    const MailFolder folder(m_folder);
    bool ok = false;
    // The present name stands in the label and the field starts empty, so confirming without
    // typing changes nothing.
    const QString name = DialogAnswerer::getText(
        this, tr("Rename folder"), tr("Rename folder %1 to").arg(folder.displayName()), QString(), &ok);
    if (!ok || name.trimmed().isEmpty())
        return;
    MailStorageAction *action = mailWidget->newStorageAction(QStringLiteral("Renaming folder"));
    action->onlineRenameFolder(m_folder, name);
}

void MAIL_folders_view::slotExclude()
{
    MailStore *store = MailStore::instance();
    if (!m_folder.isValid() || !store)
        return;
    // The state is read once, from the selected folder, and its opposite is given to the whole
    // subtree. If the folder is synchronized and one child is already excluded, all of them end up
    // excluded rather than each one flipped.
    const bool enabled = MailFolder(m_folder).hasStatus(MailFolder::SynchronizationEnabled);
    MailFolderIdList folders = store->descendantFolders(m_folder);
    // descendantFolders() is taken to give only the folders below, so the selected one is added.
    folders.append(m_folder);
    for (const MailFolderId &id : folders) {
        MailFolder f(id);
        f.setStatus(MailFolder::SynchronizationEnabled, !enabled);
        store->updateFolder(&f);
    }
    // The model is read anew on folder changes; the selection follows.
    if (QModelIndex i = folderModel()->indexFromFolderId(m_folder); i.isValid())
        setCurrentIndex(i);
    // Called directly, so that the action's text changes even when the current item is the same as
    // before.
    slotFolderSelected(currentItem());
}

MAIL_select_folder::MAIL_select_folder(QWidget *parent) : QDialog(parent), ui(new Ui::MAIL_select_folder)
{
    ui->setupUi(this);
    connect(ui->f_view, &QAbstractItemView::doubleClicked, this, &QDialog::accept);
}

MAIL_select_folder::~MAIL_select_folder()
{
    delete ui;
}

void MAIL_select_folder::setAccountId(const MailAccountId &account)
{
    // The dialog owns the model. It is initialized before the view gets it, and expandAll() comes
    // last because it acts on the rows of the model that is set.
    m_model = new MailFolderModel(account, this);
    m_model->init();
    ui->f_view->setModel(m_model);
    ui->f_view->expandAll();
}

MailFolderId MAIL_select_folder::folderId() const
{
    MailMessageSet *item = ui->f_view->currentItem();
    // Nothing selected gives an invalid id, which callers have to check even after the dialog was
    // accepted.
    if (!item)
        return MailFolderId();
    return item->data(MailMessageSet::FolderIdRole).value<MailFolderId>();
}

MailFolderView *MAIL_select_folder::view() const
{
    return ui->f_view;
}
