/*
 * Shows one stored message and turns what the user does with it into composers, dialogs and
 * signals. showMessage() loads a copy into m_message, on which the view, the actions and the slots
 * rely; signals of the store reload or clear that copy. Retrievals and flag changes are only
 * emitted, for a receiver to carry out, while replies, forwards, printing and notes are started
 * directly. Clicked links pass through slotLinkClicked(), which tells the page's own commands from
 * mail and web links.
 */
#include "mailclient/mail_message.h"

#include "database/message.h"
#include "mail/mailstore.h"
#include "mailclient/mail_message_edit.h"
#include "mailclient/mail_save_to_note.h"
#include "mailclient/mail_source.h"
#include "mailclient/mailviewer.h"
#include "widgets/actions.h"
#include "widgets/dialoganswerer.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QUrlQuery>
#include <QVBoxLayout>

MAIL_message::MAIL_message(QWidget *parent, Qt::WindowFlags flags) : QFrame(parent, flags)
{
    m_pages = new QStackedWidget(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_pages);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);

    m_get = Actions::make(
        this, ":/orvi-logo.svg", tr("Get message"), QString(), &MAIL_message::slotGetThisMail);
    m_get->setWhatsThis(
        tr("Retrieve this message from the server. You can use this option to retrieve individual "
           "messages that would normally not be automatically downloaded."));
    m_reply = Actions::make(this, ":/mail-reply.svg", tr("Reply"), QString(), &MAIL_message::slotReply);
    m_replyAll
        = Actions::make(this, ":/mail-replyall.svg", tr("Reply All"), QString(), &MAIL_message::slotReplyAll);
    m_forward
        = Actions::make(this, ":/mail-forward.svg", tr("Forward"), QString(), &MAIL_message::slotForward);
    m_source = Actions::make(this, ":/orvi.svg", tr("Source"), QString(), &MAIL_message::slotSource);
    m_unsubscribe
        = Actions::make(this, ":/del.svg", tr("Unsubscribe"), QString(), &MAIL_message::slotUnsubscribe);
    m_note = Actions::make(this, ":/note.svg", tr("Save to note"), QString(), &MAIL_message::slotNote);
    m_open = Actions::make(this, ":/email.svg", tr("Open"), QString(), &MAIL_message::slotOpen);
    m_print = Actions::make(this, ":/print.svg", tr("Print"), QString(), &MAIL_message::slotPrint);

    m_menu = new QMenu(tr("Message"), this);
    for (QAction *a :
        { m_get, m_reply, m_replyAll, m_forward, m_source, m_unsubscribe, m_note, m_open, m_print })
        m_menu->addAction(a);

    m_viewer = new MailViewer(m_pages);
    m_viewer->setObjectName(QStringLiteral("read-message"));
    m_pages->addWidget(m_viewer);
    connect(m_viewer, &MailViewer::anchorClicked, this, &MAIL_message::slotLinkClicked);
    // A retrieval asked for inside the page triggers the menu's action, so both end in
    // slotGetThisMail().
    connect(m_viewer, &MailViewer::retrieveMessage, m_get, &QAction::trigger);
    connect(m_viewer, &MailViewer::retrieveMessagePortion, this, &MAIL_message::slotRetrieveMessagePortion);
    connect(m_viewer, &MailViewer::retrieveMessagePart, this, &MAIL_message::slotRetrieveMessagePart);
    connect(m_viewer, &MailViewer::retrieveMessagePartPortion, this,
        &MAIL_message::slotRetrieveMessagePartPortion);

    MailStore *store = MailStore::instance();
    connect(store, &MailStore::messageContentsModified, this, &MAIL_message::slotMessageContentsModified);
    connect(store, &MailStore::messagesRemoved, this, &MAIL_message::slotMessagesRemoved);

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &MAIL_message::slotContextMenu);
    // The viewer has a context menu signal of its own, with points in its own coordinates. They
    // are mapped to this frame, because slotContextMenu() maps from the frame to the screen.
    m_viewer->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_viewer, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &p) { slotContextMenu(m_viewer->mapTo(this, p)); });
}

MAIL_message::~MAIL_message() = default;

void MAIL_message::showMessage(const MailMessageId &id)
{
    // An invalid id leaves the present message on show.
    if (!id.isValid())
        return;
    loadMessage(id);
    updateView();
    updateActions();
}

void MAIL_message::loadMessage(const MailMessageId &id)
{
    m_message = MailMessage(id);
    updateActions();
}

void MAIL_message::updateView()
{
    if (!m_message.id().isValid())
        return;
    // Comes before setMessage(), so that the viewer gets the message with its status already
    // changed.
    markRead();
    m_viewer->setMessage(m_message);
    m_pages->setCurrentWidget(m_viewer);
}

// New goes as soon as the message is shown, but Read is set only when at least part of the content
// is there, so a message without content does not count as read. A status of New and
// PartialContentAvailable gives set = Read and unset = New, which leaves PartialContentAvailable
// and Read. Called again on that result, it finds nothing to change and emits nothing.
void MAIL_message::markRead()
{
    const quint64 status = m_message.status();
    const quint64 unset = (status & MailMessage::New) ? quint64(MailMessage::New) : 0;
    const quint64 set = ((status & MailMessage::PartialContentAvailable) && !(status & MailMessage::Read))
        ? quint64(MailMessage::Read)
        : 0;
    if (set || unset) {
        // Shown as it will be: the store follows through the mail tab.
        m_message.setStatus((status | set) & ~unset);
        emit flagMessage(m_message.id(), set, unset);
    }
}

void MAIL_message::updateActions()
{
    if (!m_message.id().isValid()) {
        // Nothing to get without a message.
        m_get->setVisible(false);
        return;
    }
    // Hidden during a retrieval as well, so that the menu does not offer the same request a second
    // time.
    m_get->setVisible(m_message.hasStatus(MailMessage::Incoming)
        && !m_message.hasStatus(MailMessage::ContentAvailable) && !m_message.hasStatus(MailMessage::Removed)
        && !m_retrieving);
}

void MAIL_message::setRetrievalInProgress(bool on)
{
    m_retrieving = on;
    // While hidden, the widget only keeps the flag; the next showMessage() brings the action up to
    // date.
    if (isVisible())
        updateActions();
}

void MAIL_message::setSendingInProgress(bool on)
{
    m_sending = on;
    if (isVisible())
        updateActions();
}

void MAIL_message::slotMessageContentsModified(const MailMessageIdList &ids)
{
    // m_message is a copy from the time of loading, so changed contents are read again by id. This
    // is how a finished retrieval gets on the screen.
    if (m_message.id().isValid() && ids.contains(m_message.id())) {
        loadMessage(m_message.id());
        updateView();
    }
}

void MAIL_message::slotMessagesRemoved(const MailMessageIdList &ids)
{
    if (m_message.id().isValid() && ids.contains(m_message.id())) {
        // The empty message has an invalid id, which the other slots test before they act, so
        // nothing more is done with the removed one.
        m_message = MailMessage();
        m_viewer->clear();
    }
}

void MAIL_message::slotGetThisMail()
{
    if (m_message.id().isValid())
        emit retrieveMessage(m_message.id());
}

void MAIL_message::slotRetrieveMessagePortion(uint bytes)
{
    if (m_message.id().isValid())
        emit retrieveMessagePortion(m_message.id(), bytes);
}

void MAIL_message::slotRetrieveMessagePart(const MailMessagePart &part)
{
    // The location is completed with the message's id, so that the receiver can find the part from
    // the location alone.
    MailPartLocation l = part.location();
    l.setContainingMessageId(m_message.id());
    emit retrieveMessagePart(l);
}

void MAIL_message::slotRetrieveMessagePartPortion(const MailMessagePart &part, uint bytes)
{
    MailPartLocation l = part.location();
    l.setContainingMessageId(m_message.id());
    emit retrieveMessagePartPortion(l, bytes);
}

// Sorts a link in a fixed order: first the page's own commands, then mailto, then web addresses. A
// command with a known name always ends here, and a link that fits none of the three has no
// effect.
void MAIL_message::slotLinkClicked(const QUrl &link)
{
    QString text = link.toString();
    // Links of the page's own commands come relative to its empty base.
    if (text.startsWith(QLatin1String("about:")))
        text = text.mid(6);
    // A command is a word, a semicolon and at least one more character; "attachment;view;x" has
    // the name "attachment".
    static const QRegularExpression command(QStringLiteral("^(\\w+);(.+)$"));
    const QRegularExpressionMatch m = command.match(text);
    if (m.hasMatch()) {
        const QString name = m.captured(1);
        if (name == QLatin1String("attachment")) {
            const QStringList pieces = text.split(QLatin1Char(';'));
            if (pieces.size() < 3)
                return;
            if (pieces.at(1) == QLatin1String("scrollto")) {
                // The anchor is cut from the whole text and not taken from the pieces, so
                // semicolons inside it survive: "attachment;scrollto;a;b" scrolls to "a;b". The 9
                // is the length of "scrollto;".
                m_viewer->scrollToAnchor(text.mid(text.indexOf(QLatin1String("scrollto;")) + 9));
            } else if (pieces.at(1) == QLatin1String("view") || pieces.at(1) == QLatin1String("retrieve")) {
                // No menu may come back. exec() returns only once the menu is closed, so it can be
                // deleted right after.
                if (QMenu *menu = attachmentMenu(text)) {
                    menu->exec(QCursor::pos());
                    delete menu;
                }
            }
            return;
        }
        if (name == QLatin1String("download")) {
            // Stricter than the general pattern: "download;2048" emits a request with 2048, while
            // "download;x" is dropped. A number too large for uint becomes 0.
            static const QRegularExpression download(QStringLiteral("^download(?:;(\\d+))?$"));
            const QRegularExpressionMatch d = download.match(text);
            if (d.hasMatch())
                emit retrieveMessagePortion(m_message.id(), d.captured(1).toUInt());
            return;
        }
        // These names are recognized but have no effect here; returning keeps them away from the
        // address handling below.
        if (name == QLatin1String("dial") || name == QLatin1String("message")
            || name == QLatin1String("store") || name == QLatin1String("contact"))
            return;
    }
    if (text.startsWith(QLatin1String("mailto:"))) {
        const QUrl mailto = QUrl::fromEncoded(text.toUtf8());
        auto *composer = new MAIL_MESSAGE_EDIT(this);
        composer->setAccount(m_message.parentAccountId());
        composer->setTo(MAIL_MESSAGE_EDIT::parseAddresses(mailto.path()));
        // Only subject and body are taken over, other fields are ignored. Full decoding turns
        // "Hi%20there" into "Hi there". The composer is merely shown; nothing is sent from here.
        for (const auto &item : QUrlQuery(mailto).queryItems(QUrl::FullyDecoded)) {
            if (item.first == QLatin1String("subject"))
                composer->setSubject(item.second);
            else if (item.first == QLatin1String("body"))
                composer->setText(item.second);
        }
        composer->show();
        return;
    }
    // Web links go to the desktop's browser; nothing else is opened.
    const QUrl url(text);
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        QDesktopServices::openUrl(url);
}

void MAIL_message::slotContextMenu(const QPoint &point)
{
    // The comparison minds case and looks only at the start, so "Re: unsubscribe" leaves the
    // action disabled.
    m_unsubscribe->setEnabled(m_message.subject().startsWith(QLatin1String("unsubscribe")));
    QMenu *attachments = m_message.hasAttachments() ? attachmentsMenu() : nullptr;
    if (attachments)
        m_menu->addMenu(attachments);
    m_menu->exec(mapToGlobal(point));
    if (attachments) {
        // m_menu is used again for each call, but the attachments menu is built anew each time. It
        // is taken out and deleted after exec(), or old entries would pile up.
        m_menu->removeAction(attachments->menuAction());
        delete attachments;
    }
}

void MAIL_message::slotSource()
{
    if (!m_message.id().isValid())
        return;
    const QByteArray raw = MailMessage(m_message.id()).toRfc2822();
    auto *source = new MAIL_source(this);
    // The text ends at the first zero byte, or at the end of the array when there is none.
    source->setText(QString::fromUtf8(raw.constData(), int(qstrnlen(raw.constData(), uint(raw.size())))));
    source->show();
}

void MAIL_message::slotPrint()
{
    if (!m_message.id().isValid())
        return;
    QPrinter printer(QPrinter::ScreenResolution);
    if (DialogAnswerer::print(&printer, tr("Print document")))
        m_viewer->print(&printer);
}

void MAIL_message::respond(MailMessage::ResponseType type)
{
    if (!m_message.id().isValid())
        return;
    // The composer has no parent, so it is a window of its own that does not go when this widget
    // is destroyed. The message is read again by id, so the answer builds on what the store holds
    // now.
    auto *composer = new MAIL_MESSAGE_EDIT;
    composer->setResponse(MailMessage(m_message.id()), type);
    composer->show();
}

void MAIL_message::slotReply()
{
    respond(MailMessage::Reply);
}

void MAIL_message::slotReplyAll()
{
    respond(MailMessage::ReplyToAll);
}

void MAIL_message::slotForward()
{
    respond(MailMessage::Forward);
}

void MAIL_message::slotOpen()
{
    if (!m_message.id().isValid())
        return;
    // Also without a parent, as in respond(), but the composer gets the id and opens the stored
    // message itself instead of answering it.
    auto *composer = new MAIL_MESSAGE_EDIT;
    composer->show();
    composer->open(m_message.id());
}

void MAIL_message::slotNote()
{
    if (!m_message.id().isValid())
        return;
    auto *note = new MAIL_save_to_note(this);
    // The id has to be set before save(), which takes no arguments.
    note->messageId = m_message.id();
    note->save();
}
