/*
 * Binds the mail tab's widgets together: the constructor builds the actions and connections, and
 * the slots turn clicks into calls on the store, on composers or on retrieval and storage actions.
 * Picking a folder sets the message list's key and folder id, which later commands read back to
 * find their account. Fetching runs through one shared m_retrieval guarded by m_busy: a slot
 * checks the flag, startRetrieval() sets it, and slotRetrievalActivityChanged() clears it on
 * success or failure. Flag changes, moves and copies are made in the store first and then sent out
 * by exportPendingChanged().
 */
#include "mailclient/mail_widget.h"

#include "database/msettings.h"
#include "mail/mailstore.h"
#include "mailclient/mail_folders_view.h"
#include "mailclient/mail_message.h"
#include "mailclient/mail_message_edit.h"
#include "mailclient/mail_messages_view.h"
#include "mailclient/mail_source.h"
#include "mailclient/mail_statusbar.h"
#include "mailclient/mailfoldermodel.h"
#include "ui_mail_widget.h"
#include "widgets/dialoganswerer.h"

#include <QAction>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Positions in m_actions. The constructor fills that list from the defs table row by row, so the
// enumerators and the rows must keep the same order: Junk is 6 and belongs to the seventh row. A
// row added to one alone makes m_actions.at(i) switch the wrong action.
enum ActionIndex {
    Refresh,
    More,
    New,
    Reply,
    ReplyAll,
    Forward,
    Junk,
    Resume,
    Delete,
    Mark,
    UnMark,
    Source,
    Move,
    Copy
};
}

MAIL_widget::MAIL_widget(QWidget *parent) : QWidget(parent), ui(new Ui::MAIL_widget)
{
    ui->setupUi(this);
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("MAIL_widget"));
    m_busy = false;

    m_status = new MAIL_statusbar(this);
    auto *statusLayout = new QVBoxLayout(ui->f_wstatusbar);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->addWidget(m_status);

    m_retrieval = new MailRetrievalAction(this);
    connect(
        m_retrieval, &MailServiceAction::activityChanged, this, &MAIL_widget::slotRetrievalActivityChanged);

    // Folders narrow, messages wide, and the message's body taller than
    // the list above it, until a saved state says otherwise.
    ui->f_splitter1->setSizes({ 200, 800 });
    ui->f_splitter2->setSizes({ 150, 350 });
    MSettings *settings = MSettings::instance();
    ui->f_splitter1->restoreState(
        settings->value(QStringLiteral("mail_widget_splitter1State")).toByteArray());
    ui->f_splitter2->restoreState(
        settings->value(QStringLiteral("mail_widget_splitter2State")).toByteArray());

    // Each change of the text restarts the single-shot timer, so the list is searched once typing
    // has paused for 250 ms. With keys at 0, 100 and 200 ms the only search comes at about 450 ms.
    m_findTimer = new QTimer(this);
    m_findTimer->setSingleShot(true);
    m_findTimer->setInterval(250);
    connect(m_findTimer, &QTimer::timeout, this, qOverload<>(&MAIL_widget::slotFind));
    m_clearFind = new QAction(QIcon(QStringLiteral(":/cancel.svg")), tr("Clear the find text"), this);
    ui->f_clear->setDefaultAction(m_clearFind);
    connect(m_clearFind, &QAction::triggered, ui->f_findtext, &QLineEdit::clear);
    connect(
        ui->f_findtext, &QLineEdit::textChanged, this, qOverload<const QString &>(&MAIL_widget::slotFind));

    // One row for each command. A null icon leaves the action without one, and a null button means
    // that no tool button shows it, only the list's context menu. QT_TR_NOOP merely marks the text
    // for translation; tr() in the loop does the lookup.
    struct Def
    {
        const char *icon;
        const char *text;
        QToolButton *button;
        void (MAIL_widget::*slot)();
    };
    const Def defs[] = {
        { ":/refresh.svg", QT_TR_NOOP("Refresh"), ui->f_refresh, &MAIL_widget::slotRefresh },
        { ":/mail-more.svg", QT_TR_NOOP("Get more messages"), ui->f_more,
            &MAIL_widget::slotRetrieveMoreMessages },
        { ":/mail-new.svg", QT_TR_NOOP("New mail"), ui->f_new, &MAIL_widget::slotNew },
        { ":/mail-reply.svg", QT_TR_NOOP("Reply"), ui->f_reply, &MAIL_widget::slotReply },
        { ":/mail-replyall.svg", QT_TR_NOOP("Reply All"), ui->f_replyall, &MAIL_widget::slotReplyAll },
        { ":/mail-forward.svg", QT_TR_NOOP("Forward"), ui->f_forward, &MAIL_widget::slotForward },
        { ":/mail-junk.svg", QT_TR_NOOP("Junk"), ui->f_junk, &MAIL_widget::slotJunk },
        { ":/ok.svg", QT_TR_NOOP("Resumed"), ui->f_resume, &MAIL_widget::slotResume },
        { ":/mail-delete.svg", QT_TR_NOOP("Delete"), ui->f_delete, &MAIL_widget::slotDelete },
        { ":/winner.svg", QT_TR_NOOP("Mark"), nullptr, &MAIL_widget::slotMark },
        { nullptr, QT_TR_NOOP("Unmark"), nullptr, &MAIL_widget::slotUnMark },
        { ":/orvi.svg", QT_TR_NOOP("Source"), nullptr, &MAIL_widget::slotSource },
        { nullptr, QT_TR_NOOP("Move..."), nullptr, &MAIL_widget::slotMove },
        { nullptr, QT_TR_NOOP("Copy..."), nullptr, &MAIL_widget::slotCopy },
    };
    for (const Def &d : defs) {
        auto *a = new QAction(this);
        if (d.icon)
            a->setIcon(QIcon(QString::fromLatin1(d.icon)));
        a->setText(tr(d.text));
        connect(a, &QAction::triggered, this, d.slot);
        if (d.button)
            d.button->setDefaultAction(a);
        ui->f_view_messages->addAction(a);
        m_actions.append(a);
    }
    for (int i : { Reply, ReplyAll, Forward })
        m_actions.at(i)->setEnabled(false);

    ui->f_view_messages->setSortingEnabled(true);
    ui->f_view_messages->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(ui->f_view_messages, &MAIL_messages_view::setMoreEnabled, this, &MAIL_widget::slotSetMoreEnabled);
    connect(
        ui->f_view_messages, &MAIL_messages_view::messageSelected, this, &MAIL_widget::slotMessageSelected);

    auto *folders = new MailFolderModel(this);
    folders->init();
    ui->f_view_folders->setModel(folders);
    ui->f_view_folders->mailWidget = this;
    connect(ui->f_view_folders, &MailFolderView::selected, this, &MAIL_widget::slotFolderSelected);

    // One user gesture may raise both signals; slotMessageActivated() ignores a message already
    // shown, so the second does no work.
    connect(ui->f_view_messages, &MAIL_messages_view::clicked, this, &MAIL_widget::slotMessageActivated);
    connect(ui->f_view_messages, &MAIL_messages_view::activated, this, &MAIL_widget::slotMessageActivated);
    MAIL_message *viewer = ui->f_message_widget;
    // The slot has a fourth parameter with a default value, which a member pointer can't use, so a
    // lambda passes the three that the signal carries.
    connect(viewer, &MAIL_message::flagMessage, this,
        [this](const MailMessageId &id, quint64 set, quint64 unset) { slotFlagMessage(id, set, unset); });
    connect(viewer, &MAIL_message::retrieveMessage, this, &MAIL_widget::slotRetrieveMessage);
    connect(viewer, &MAIL_message::retrieveMessagePart, this, &MAIL_widget::slotRetrieveMessagePart);
    connect(viewer, &MAIL_message::retrieveMessagePortion, this, &MAIL_widget::slotRetrieveMessagePortion);
    connect(viewer, &MAIL_message::retrieveMessagePartPortion, this,
        &MAIL_widget::slotRetrieveMessagePartPortion);
    connect(viewer, &MAIL_message::deleteMessage, this, &MAIL_widget::slotDeleteMessage);

    slotMessageSelected(false);
    // Runs once the event loop is reached, so a parent name set after this constructor still
    // counts in the key. A state found there overrides the one restored above.
    QTimer::singleShot(0, this, &MAIL_widget::slotLoadSplitterPos);
}

MAIL_widget::~MAIL_widget()
{
    slotSplitterSave();
    delete ui;
}

MAIL_messages_view *MAIL_widget::messagesView() const
{
    return ui->f_view_messages;
}

MAIL_folders_view *MAIL_widget::foldersView() const
{
    return ui->f_view_folders;
}

MAIL_message *MAIL_widget::messageWidget() const
{
    return ui->f_message_widget;
}

// Compares with the translated text, as tr() set it in the constructor, so a fixed English string
// matches only where no translation changes it. The first match wins, and an unknown text gives
// nullptr.
QAction *MAIL_widget::action(const QString &text) const
{
    for (QAction *a : m_actions) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

// Part of the settings keys, so that widgets under differently named parents keep separate
// splitter states. For a parent named "tabs" the key becomes
// mailwidget/tabs_mail_widget_splitter1State; with no parent or no name the part before the
// underscore is empty.
static QString parentName(const QObject *o)
{
    return o->parent() ? o->parent()->objectName() : QString();
}

void MAIL_widget::slotLoadSplitterPos()
{
    MSettings *settings = MSettings::instance();
    const QString name = parentName(this);
    ui->f_splitter1->restoreState(
        settings->value(QStringLiteral("mailwidget/%1_mail_widget_splitter1State").arg(name)).toByteArray());
    ui->f_splitter2->restoreState(
        settings->value(QStringLiteral("mailwidget/%1_mail_widget_splitter2State").arg(name)).toByteArray());
}

void MAIL_widget::slotSplitterSave()
{
    MSettings *settings = MSettings::instance();
    const QString name = parentName(this);
    settings->setValue(
        QStringLiteral("mailwidget/%1_mail_widget_splitter1State").arg(name), ui->f_splitter1->saveState());
    settings->setValue(
        QStringLiteral("mailwidget/%1_mail_widget_splitter2State").arg(name), ui->f_splitter2->saveState());
}

MailStorageAction *MAIL_widget::newStorageAction(const QString &description)
{
    auto *action = new MailStorageAction(this);
    m_status->monitorAction(action, description);
    return action;
}

// Asks for an export for the enabled accounts, with one action for the whole batch. It is separate
// from m_retrieval, so it neither checks nor sets m_busy. The result reaches the status bar
// through slotActivityChanged().
void MAIL_widget::exportPendingChanged()
{
    MailAccountIdList accounts
        = MailStore::instance()->queryAccounts(MailAccount::Enabled, MailAccount::Email);
    // Drops repeated ids but keeps the order of first appearance: 3, 1, 3 becomes 3, 1. Each
    // account is thus exported once.
    QSet<quint64> seen;
    MailAccountIdList unique;
    for (const MailAccountId &a : accounts) {
        if (!seen.contains(a.toULongLong())) {
            seen.insert(a.toULongLong());
            unique.append(a);
        }
    }
    if (unique.isEmpty())
        return;
    auto *action = new MailRetrievalAction(this);
    m_status->monitorAction(action, QString());
    connect(action, &MailServiceAction::activityChanged, this, &MAIL_widget::slotActivityChanged);
    for (const MailAccountId &a : unique)
        action->exportUpdates(a);
}

void MAIL_widget::slotActivityChanged(MailServiceAction::Activity a)
{
    if (a == MailServiceAction::Successful)
        m_status->clear(tr("Operation complete"));
    else if (a == MailServiceAction::Failed)
        m_status->clear(tr("Operation failed"));
}

void MAIL_widget::slotRetrievalActivityChanged(MailServiceAction::Activity a)
{
    // Only the shared action may clear m_busy. sender() is null when the slot is called directly,
    // so such a call does nothing.
    if (sender() != m_retrieval)
        return;
    if (a != MailServiceAction::Successful && a != MailServiceAction::Failed)
        return;
    m_status->clear(
        a == MailServiceAction::Successful ? tr("Messages retrieved") : tr("Messages retrieving failed"));
    ui->f_view_messages->updateActions();
    // Cleared before the refresh is scheduled, since slotRefresh() returns at once while busy. The
    // zero timer lets this handler finish before m_retrieval gets a new request.
    m_busy = false;
    if (m_refreshWhenDone) {
        m_refreshWhenDone = false;
        QTimer::singleShot(0, this, &MAIL_widget::slotRefresh);
    }
}

// Callers check m_busy first and must issue a request on m_retrieval right afterwards, because
// only its activity signal clears the flag again. Setting it before the request means that even a
// result reported during the call finds it set.
void MAIL_widget::startRetrieval(const QString &text, const std::function<void()> &resume)
{
    m_status->monitorAction(m_retrieval, text, resume);
    m_busy = true;
}

void MAIL_widget::slotRefresh()
{
    if (m_busy)
        return;
    m_pending = MailStore::instance()->queryAccounts(MailAccount::CanRetrieve | MailAccount::Enabled);
    // With no account to ask nothing would ever clear the busy flag.
    if (m_pending.isEmpty())
        return;
    // Synchronised again once a refused certificate is trusted.
    startRetrieval(tr("Retrieving messages from all accounts"), [this] {
        // A refresh now would be turned away, so the wish is stored and
        // slotRetrievalActivityChanged() carries it out when the running retrieval ends,
        // successful or not.
        if (m_busy)
            m_refreshWhenDone = true;
        else
            slotRefresh();
    });
    while (!m_pending.isEmpty())
        m_retrieval->synchronize(m_pending.takeFirst(), 20);
}

void MAIL_widget::slotRetrieveMoreMessages()
{
    const MailFolderId folder = ui->f_view_messages->folderId;
    if (m_busy || !folder.isValid())
        return;
    // Temporary messages are left out of the count. The number passed on is a total rather than an
    // increment: with 40 messages counted, it is 60.
    const int count = MailStore::instance()->countMessages(
        MailMessageKey::sourceKey(folder) & ~MailMessageKey::temporaryKey());
    startRetrieval(tr("Retrieving message list for folder"));
    m_retrieval->retrieveMessageList(MailFolder(folder).parentAccountId(), folder, uint(count + 20));
}

void MAIL_widget::slotRetrieveMessage(const MailMessageId &id)
{
    if (m_busy || !id.isValid())
        return;
    startRetrieval(tr("Retrieving single message"));
    m_retrieval->retrieveMessages({ id }, MailRetrievalAction::Content);
}

void MAIL_widget::slotRetrieveMessagePortion(const MailMessageId &id, uint bytes)
{
    if (m_busy || !id.isValid())
        return;
    // The range is the present body length plus the extra bytes: with a length of 5000 and 2000
    // more wanted, 7000 is passed.
    const uint length = uint(MailMessage(id).bodyLength());
    startRetrieval(tr("Retrieving single message"));
    m_retrieval->retrieveMessageRange(id, length + bytes);
}

void MAIL_widget::slotRetrieveMessagePart(const MailPartLocation &location)
{
    if (m_busy || !location.isValid())
        return;
    startRetrieval(tr("Retrieving message part"));
    m_retrieval->retrieveMessagePart(location);
}

void MAIL_widget::slotRetrieveMessagePartPortion(const MailPartLocation &location, uint bytes)
{
    if (m_busy || !location.isValid())
        return;
    const uint length = uint(MailMessage(location.containingMessageId()).partAt(location).body().size());
    startRetrieval(tr("Retrieving message part"));
    m_retrieval->retrieveMessagePartRange(location, length + bytes);
}

void MAIL_widget::slotFlagMessage(
    const MailMessageId &id, quint64 setMask, quint64 unsetMask, const QString &)
{
    MailStore::instance()->flagMessages({ id }, setMask, unsetMask);
    exportPendingChanged();
}

void MAIL_widget::slotMark()
{
    MailStore::instance()->flagMessages(ui->f_view_messages->selectedMessageIds(), MailMessage::Important, 0);
    exportPendingChanged();
}

void MAIL_widget::slotUnMark()
{
    MailStore::instance()->flagMessages(ui->f_view_messages->selectedMessageIds(), 0, MailMessage::Important);
    exportPendingChanged();
}

void MAIL_widget::slotDelete()
{
    const MailMessageIdList ids = ui->f_view_messages->selectedMessageIds();
    if (ids.isEmpty())
        return;
    newStorageAction(tr("Deleting messages"))->deleteMessages(ids);
}

void MAIL_widget::slotDeleteMessage(const MailMessageId &id)
{
    if (id.isValid())
        newStorageAction(tr("Deleting messages"))->deleteMessages({ id });
}

void MAIL_widget::moveSelectedTo(const MailFolderId &folder)
{
    MailStore::instance()->moveToFolder(ui->f_view_messages->selectedMessageIds(), folder);
    exportPendingChanged();
}

void MAIL_widget::moveOrCopy(bool move)
{
    // Taken before the dialog opens, so the messages acted on are those selected when the command
    // was given.
    const MailMessageIdList ids = ui->f_view_messages->selectedMessageIds();
    if (ids.isEmpty())
        return;
    MAIL_select_folder chooser(this);
    chooser.setAccountId(MailStore::instance()->messageMetaData(ids.first()).parentAccountId());
    if (DialogAnswerer::exec(&chooser) != QDialog::Accepted)
        return;
    const MailFolderId folder = chooser.folderId();
    if (!folder.isValid())
        return;
    if (move)
        MailStore::instance()->moveToFolder(ids, folder);
    else
        MailStore::instance()->copyToFolder(ids, folder);
    exportPendingChanged();
}

void MAIL_widget::slotMove()
{
    moveOrCopy(true);
}

void MAIL_widget::slotCopy()
{
    moveOrCopy(false);
}

void MAIL_widget::slotJunk()
{
    // The account comes from the folder shown in the list, not from the messages. A junk folder
    // with an empty path is treated as absent; slotMessageSelected() enables the action by the
    // same test, and the two should stay alike.
    const MailAccount account(MailFolder(ui->f_view_messages->folderId).parentAccountId());
    const MailFolderId junk = account.standardFolder(MailAccount::JunkFolder);
    if (junk.isValid() && !MailFolder(junk).path().isEmpty())
        moveSelectedTo(junk);
}

void MAIL_widget::slotResume()
{
    const MailAccount account(MailFolder(ui->f_view_messages->folderId).parentAccountId());
    if (!account.id().isValid())
        return;
    // The target is stored per account: for account 7 the key is mail-7/resumeFolderId. A missing
    // setting converts to 0, and nothing moves unless the id is valid and the folder has a path.
    const MailFolderId folder(
        MSettings::instance()
            ->value(QStringLiteral("mail-%1/resumeFolderId").arg(account.id().toULongLong()))
            .toULongLong());
    if (folder.isValid() && !MailFolder(folder).path().isEmpty())
        moveSelectedTo(folder);
}

void MAIL_widget::slotSource()
{
    const MailMessageId id = ui->f_view_messages->currentMessageId();
    if (!id.isValid())
        return;
    const QByteArray raw = MailMessage(id).toRfc2822();
    auto *source = new MAIL_source(this);
    // The text ends at the first NUL byte, or at the array's size if there is none: the five bytes
    // a, b, NUL, c, d show as "ab".
    source->setText(QString::fromUtf8(raw.constData(), int(qstrnlen(raw.constData(), uint(raw.size())))));
    source->show();
}

void MAIL_widget::slotNew()
{
    auto *composer = new MAIL_MESSAGE_EDIT(this);
    composer->setAccount(MailFolder(ui->f_view_messages->folderId).parentAccountId());
    composer->show();
}

// Answers the current message, not the whole selection, so several selected rows still open one
// composer.
void MAIL_widget::respond(MailMessage::ResponseType type)
{
    const MailMessageId id = ui->f_view_messages->currentMessageId();
    if (!id.isValid())
        return;
    auto *composer = new MAIL_MESSAGE_EDIT;
    composer->setResponse(MailMessage(id), type);
    composer->show();
}

void MAIL_widget::slotReply()
{
    respond(MailMessage::Reply);
}

void MAIL_widget::slotReplyAll()
{
    respond(MailMessage::ReplyToAll);
}

void MAIL_widget::slotForward()
{
    respond(MailMessage::Forward);
}

void MAIL_widget::slotSetMoreEnabled(bool enabled)
{
    m_actions.at(More)->setEnabled(enabled);
}

void MAIL_widget::slotMessageSelected(bool selected)
{
    // Refresh, More and New don't depend on a selection and are left out. Junk is switched off
    // first and turned on again only if the account has a usable junk folder.
    for (int i : { Delete, Mark, UnMark, Source, Move, Copy, Resume, Reply, ReplyAll, Forward })
        m_actions.at(i)->setEnabled(selected);
    m_actions.at(Junk)->setEnabled(false);
    if (selected) {
        const MailAccount account(MailFolder(ui->f_view_messages->folderId).parentAccountId());
        const MailFolderId junk = account.standardFolder(MailAccount::JunkFolder);
        m_actions.at(Junk)->setEnabled(junk.isValid() && !MailFolder(junk).path().isEmpty());
    }
}

void MAIL_widget::slotFolderSelected(MailMessageSet *item)
{
    if (!item)
        return;
    // An account item has no folder id, so its empty value converts to a default, invalid id;
    // slotRetrieveMoreMessages() then returns early.
    const MailFolderId folder = item->data(MailMessageSet::FolderIdRole).value<MailFolderId>();
    if (ui->f_view_messages->key() != item->messageKey())
        ui->f_view_messages->setKey(item->messageKey());
    // Stored even when the key is unchanged, and before updateActions(), so that anything reading
    // it there sees the new folder.
    ui->f_view_messages->folderId = folder;
    ui->f_view_messages->updateActions();
}

void MAIL_widget::slotMessageActivated()
{
    const MailMessageId id = ui->f_view_messages->currentMessageId();
    if (id.isValid() && id != ui->f_message_widget->messageId())
        ui->f_message_widget->showMessage(id);
}

void MAIL_widget::slotFind(const QString &)
{
    m_findTimer->start();
}

// Reads the field when the timer fires, so the search uses the latest text and not the one that
// started the wait.
void MAIL_widget::slotFind()
{
    ui->f_view_messages->slotFind(ui->f_findtext->text());
}
