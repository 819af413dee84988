/*
 * Runs the window in which a mail is written, whether new, an answer to a stored message or a
 * reopened draft. The setters, setResponse and open fill the fields, and the attach slots add
 * files through addAttachment. Sending and saving both start with buildMessage, which turns the
 * fields into the member message. Sending then waits for the sender's signal, while saving stores
 * the draft locally and runs its server steps one after another. m_busy bars a second send or save
 * until the running one has ended. The window deletes itself once it is done or closed.
 */
#include "mailclient/mail_message_edit.h"

#include "database/clock.h"
#include "database/globals.h"
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/usercache.h"
#include "document/qfreedesktopmime.h"
#include "export/vcard.h"
#include "lists/chooser.h"
#include "lists/documentlist.h"
#include "mail/mailmime.h"
#include "mail/mailstore.h"
#include "mailclient/mail_address_completer.h"
#include "mailclient/mail_contactlist.h"
#include "mailclient/mail_sender.h"
#include "mailclient/mail_sending_accounts.h"
#include "store/fields_document.h"
#include "store/fields_file.h"
#include "ui_mail_message_edit.h"
#include "widgets/actions.h"
#include "widgets/dialoganswerer.h"
#include "widgets/safetextdocument.h"
#include "widgets/windowplacement.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTextCursor>
#include <QToolButton>

#include <tuple>

namespace {

// Used for the sender, whose name and address come from the account's settings and end up in
// header lines. Both pass through headerSafe, and the address also loses its spaces.
MailAddress safeAddress(const MailAddress &a)
{
    QString address = MailMime::headerSafe(a.address());
    address.remove(QLatin1Char(' '));
    return MailAddress(MailMime::headerSafe(a.name()).trimmed(), address);
}

// An address without a name is shown bare; one with a name is formatted the way the contact list
// does it, so typed, picked and preset entries look alike.
QStringList addressTexts(const QList<MailAddress> &list)
{
    QStringList texts;
    for (const MailAddress &a : list)
        texts.append(
            a.name().isEmpty() ? a.address() : MAIL_CONTACTLIST::formatAddress(a.name(), a.address()));
    return texts;
}

} // namespace

// Builds toolbar and menu from the same action objects, so a shortcut or state set on one holds in
// both. The senders and priorities are filled here, before the setters are called to choose among
// them.
MAIL_MESSAGE_EDIT::MAIL_MESSAGE_EDIT(QWidget *parent) : QMainWindow(parent), ui(new Ui::MAIL_MESSAGE_EDIT)
{
    // A top-level window whatever the parent, which only owns it.
    setWindowFlags(windowFlags() | Qt::Window);
    ui->setupUi(this);
    keepWindowOnScreen(this, parent);
    MSettings *settings = MSettings::instance();
    // Without a setting the style is 3, which in Qt is the text under the icon.
    ui->toolbar->setToolButtonStyle(
        Qt::ToolButtonStyle(settings->value(QStringLiteral("general/toolbarstyle"), 3).toInt()));
    const int iconSize = settings->value(QStringLiteral("general/iconsize"), 32).toInt();
    ui->toolbar->setIconSize(QSize(iconSize, iconSize));
    QMenu *menu = ui->menubar->addMenu(tr("Mail"));

    MailSendingAccounts::fill(ui->f_from);

    actionCancel
        = Actions::make(this, ":/cancel.svg", tr("Cancel"), QString(), &MAIL_MESSAGE_EDIT::slotCancel);
    actionSend = Actions::make(this, ":/email.svg", tr("Send"), QString(), &MAIL_MESSAGE_EDIT::slotSend);
    actionSend->setShortcut(QKeySequence(QStringLiteral("CTRL+RETURN")));
    actionSave = Actions::make(this, ":/save.svg", tr("Save"), QString(), &MAIL_MESSAGE_EDIT::slotSave);
    actionAttachFile = Actions::make(
        this, ":/attachment.svg", tr("Attach file"), QString(), &MAIL_MESSAGE_EDIT::slotAttachFile);
    actionAttachDocFile = Actions::make(
        this, ":/file.svg", tr("Attach file document"), QString(), &MAIL_MESSAGE_EDIT::slotAttachDocFile);
    actionAttachDoc = Actions::make(
        this, ":/projecttree.svg", tr("Attach document"), QString(), &MAIL_MESSAGE_EDIT::slotAttachDoc);
    actionAttachVCard = Actions::make(
        this, ":/person.svg", tr("Attach contact (VCARD)"), QString(), &MAIL_MESSAGE_EDIT::slotAttachVCard);
    actionSignature = Actions::make(this, ":/signature.svg", tr("Signature"),
        tr("Insert signature to current cursor position"), &MAIL_MESSAGE_EDIT::slotSignature);
    actionSignature->setShortcut(QKeySequence(QStringLiteral("CTRL+W")));

    auto *attachMenu = new QMenu(tr("Attach"), this);
    for (QAction *a : { actionAttachFile, actionAttachDocFile, actionAttachDoc, actionAttachVCard })
        attachMenu->addAction(a);
    // A tool button added as a widget does not follow the toolbar's style, so the style is copied
    // over by hand. That has to come after the toolbar got its own.
    auto *attach = new QToolButton(this);
    attach->setText(tr("Attach"));
    attach->setIcon(QIcon(QStringLiteral(":/attachment.svg")));
    attach->setMenu(attachMenu);
    // The button has no action of its own; a click anywhere on it opens the menu.
    attach->setPopupMode(QToolButton::InstantPopup);
    attach->setToolButtonStyle(ui->toolbar->toolButtonStyle());
    attach->setObjectName(QStringLiteral("attach"));
    ui->toolbar->addAction(actionCancel);
    ui->toolbar->addAction(actionSend);
    ui->toolbar->addAction(actionSave);
    ui->toolbar->addWidget(attach);
    ui->toolbar->addAction(actionSignature);
    // The menu lists the four attach actions directly, not inside the submenu the toolbar button
    // opens.
    for (QAction *a : { actionCancel, actionSend, actionSave, actionAttachFile, actionAttachDocFile,
             actionAttachDoc, actionAttachVCard, actionSignature })
        menu->addAction(a);

    // Pairs each picker button with its slot, so the loop can give all three the same icon and
    // text.
    const QList<QPair<QToolButton *, void (MAIL_MESSAGE_EDIT::*)()>> pickers
        = { { ui->f_select_to, &MAIL_MESSAGE_EDIT::slotSelectTo },
              { ui->f_select_cc, &MAIL_MESSAGE_EDIT::slotSelectCc },
              { ui->f_select_bcc, &MAIL_MESSAGE_EDIT::slotSelectBcc } };
    for (const auto &p : pickers) {
        QAction *a = Actions::make(this, ":/persons.svg", tr("Contacts"), QString(), p.second);
        p.first->setDefaultAction(a);
    }

    ui->f_attachment->setFileActionsVisible(false);

    // The label is translated for the user, while the data keeps the fixed English text that
    // buildMessage writes into the X-Priority header. QT_TR_NOOP only marks the labels for
    // translation; tr() below looks them up.
    const QList<QPair<const char *, const char *>> priorities = { { QT_TR_NOOP("Highest"), "1 (Highest)" },
        { QT_TR_NOOP("High"), "2 (High)" }, { QT_TR_NOOP("Normal"), "3 (Normal)" },
        { QT_TR_NOOP("Low"), "4 (Low)" }, { QT_TR_NOOP("Lowest"), "5 (Lowest)" } };
    for (const auto &p : priorities)
        ui->f_priority->addItem(tr(p.first), QString::fromLatin1(p.second));
    // Index 2 is the third entry, "Normal".
    ui->f_priority->setCurrentIndex(2);

    // One completer serves the three address fields. It belongs to the window and so lives as long
    // as they do.
    auto *completer = new MAIL_address_completer(this);
    ui->f_address_to->setCompleter(completer);
    ui->f_address_cc->setCompleter(completer);
    ui->f_address_bcc->setCompleter(completer);
}

MAIL_MESSAGE_EDIT::~MAIL_MESSAGE_EDIT()
{
    delete ui;
}

// Replaces what the field held. The entries are joined with ";", one of the two separators that
// may stand between addresses when buildMessage reads the field back.
void MAIL_MESSAGE_EDIT::setTo(const QStringList &addresses)
{
    ui->f_address_to->setText(addresses.join(QStringLiteral("; ")));
}

void MAIL_MESSAGE_EDIT::setTo(const QList<MailAddress> &addresses)
{
    setTo(addressTexts(addresses));
}

void MAIL_MESSAGE_EDIT::setCc(const QStringList &addresses)
{
    ui->f_address_cc->setText(addresses.join(QStringLiteral("; ")));
}

void MAIL_MESSAGE_EDIT::setCc(const QList<MailAddress> &addresses)
{
    setCc(addressTexts(addresses));
}

void MAIL_MESSAGE_EDIT::setBcc(const QStringList &addresses)
{
    ui->f_address_bcc->setText(addresses.join(QStringLiteral("; ")));
}

void MAIL_MESSAGE_EDIT::setBcc(const QList<MailAddress> &addresses)
{
    setBcc(addressTexts(addresses));
}

// Puts the prefix in front unless the subject already starts with it in any letter case. With
// "Re", "Offer" becomes "Re: Offer" and "RE: Offer" stays. With "Fw", "Fwd: Offer" stays, but "Re:
// Offer" becomes "Fw: Re: Offer". An empty prefix leaves the subject alone, as open needs for a
// draft.
void MAIL_MESSAGE_EDIT::setSubject(const QString &subject, const QString &prefix)
{
    static const QRegularExpression fw(
        QStringLiteral("^(Fw|Fwd):"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression re(QStringLiteral("^Re:"), QRegularExpression::CaseInsensitiveOption);
    if (prefix.isEmpty() || (prefix == QLatin1String("Fw") && fw.match(subject).hasMatch())
        || (prefix == QLatin1String("Re") && re.match(subject).hasMatch()))
        ui->f_subject->setText(subject);
    else
        ui->f_subject->setText(prefix + QStringLiteral(": ") + subject);
}

void MAIL_MESSAGE_EDIT::setText(const QString &text)
{
    ui->f_message->setText(text);
}

// Selects the sender by account id. An account missing from the list clears the selection instead
// of leaving another sender in place; buildMessage and slotSignature then do nothing until one is
// picked.
void MAIL_MESSAGE_EDIT::setAccount(const MailAccountId &id)
{
    for (int i = 0; i < ui->f_from->count(); ++i) {
        if (ui->f_from->itemData(i).value<MailAccountId>() == id) {
            ui->f_from->setCurrentIndex(i);
            return;
        }
    }
    ui->f_from->setCurrentIndex(-1);
}

void MAIL_MESSAGE_EDIT::addAttachment(const QString &fileName, const QByteArray &data)
{
    // Only the type lookup uses the lower-case name, so "SCAN.PDF" is typed like "scan.pdf" and
    // keeps its spelling.
    addAttachment(fileName, QFreeDesktopMime::mimeTypeOfName(fileName.toLower()), data);
}

// The list hands its files out keyed by name, so a name already there gets a number. A second
// "offer.pdf" becomes "offer (2).pdf" and a third "offer (3).pdf".
void MAIL_MESSAGE_EDIT::addAttachment(
    const QString &fileName, const QString &contentType, const QByteArray &data)
{
    const QStringList names = ui->f_attachment->attachmentsWithData().toMap().keys();
    QString name = fileName;
    if (names.contains(name)) {
        const QFileInfo info(fileName);
        // For ".profile" the complete base name is empty, so the whole name serves as base and the
        // result is ".profile (2)". A name without a suffix gets no trailing dot.
        const QString base = info.completeBaseName().isEmpty() ? fileName : info.completeBaseName();
        const QString suffix = info.completeBaseName().isEmpty() || info.suffix().isEmpty()
            ? QString()
            : QLatin1Char('.') + info.suffix();
        for (int n = 2; names.contains(name); ++n)
            name = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix);
    }
    ui->f_attachment->addAttachment(name, contentType, data);
}

// All or nothing: one refused entry gives an empty list, even if others were good. The caller
// tells that from an empty text by what refused holds.
QList<MailAddress> MAIL_MESSAGE_EDIT::parseAddresses(const QString &text, QString *refused)
{
    QList<MailAddress> addresses;
    if (!MailAddress::parseList(text, &addresses, refused))
        return {};
    return addresses;
}

// Prefers the sender's own plain text and reduces the HTML to text only when there is none.
// setResponse quotes the result.
QString MAIL_MESSAGE_EDIT::messageText(const MailMessage &message)
{
    const QString plain = message.plainText();
    if (!plain.isEmpty())
        return plain;
    const QString html = message.htmlText();
    return html.isEmpty() ? QString() : SafeTextDocument::plainText(html);
}

// Reads the fields into a local message and copies it to the member at the very end. On false, for
// want of a sender or because of a refused address, the member keeps its former value, so callers
// must not go on with it.
bool MAIL_MESSAGE_EDIT::buildMessage()
{
    const MailAccountId accountId = ui->f_from->currentData().value<MailAccountId>();
    if (!accountId.isValid())
        return false;
    MailStore *store = MailStore::instance();
    const MailAccount account = store->account(accountId);
    const auto smtp = store->accountConfiguration(accountId).serviceConfiguration(QStringLiteral("smtp"));
    // The name and address set for the account's outgoing service come first; the account's own
    // from-address fills in whatever is not set there.
    const MailAddress from
        = safeAddress(MailAddress(smtp.value(QStringLiteral("username"), account.fromAddress().name()),
            smtp.value(QStringLiteral("address"), account.fromAddress().address())));
    // What goes is what the fields show: an entry that is no address stops
    // it all, named, and the fields stay as they are.
    QList<MailAddress> to;
    QList<MailAddress> cc;
    QList<MailAddress> bcc;
    // Each field is tied to its label and its target list, so the warning can name the field and
    // the focus can go to it.
    const QList<std::tuple<QLineEdit *, QString, QList<MailAddress> *>> fields
        = { { ui->f_address_to, tr("To"), &to }, { ui->f_address_cc, tr("Copy"), &cc },
              { ui->f_address_bcc, tr("Blind copy"), &bcc } };
    for (const auto &field : fields) {
        QString refused;
        if (!MailAddress::parseList(std::get<0>(field)->text(), std::get<2>(field), &refused)) {
            // Set before the dialog, so the cursor stands in the faulty field once the warning is
            // closed.
            std::get<0>(field)->setFocus();
            DialogAnswerer::message(QMessageBox::Warning, this, tr("Not a mail address"),
                tr("%1: \"%2\" is not a mail address, so the message was neither sent nor saved.\n\n"
                   "Write each address as name@example.org or Name <name@example.org>, with \",\" or "
                   "\";\" between them.")
                    .arg(std::get<1>(field), refused),
                QMessageBox::Ok);
            return false;
        }
    }

    // A fresh message each time, so nothing from an earlier failed attempt is carried along.
    MailMessage m;
    m.setParentAccountId(accountId);
    m.setDate(Clock::now());
    // Marked as read and complete, since the user wrote it here and nothing of it remains to be
    // fetched.
    m.setStatus(MailMessage::Outgoing | MailMessage::ContentAvailable | MailMessage::PartialContentAvailable
        | MailMessage::Read);
    m.setFrom(from);
    // The subject is typed text that becomes a header line, so it passes through headerSafe like
    // the sender.
    m.setSubject(MailMime::headerSafe(ui->f_subject->text()));
    m.setTo(to);
    m.setHeaderField("X-Mailer", QStringLiteral("Orvi the CRM"));
    m.setHeaderField("X-Priority", ui->f_priority->currentData().toString());
    if (!cc.isEmpty())
        m.setCc(cc);
    if (!bcc.isEmpty())
        m.setBcc(bcc);
    // This header asks the recipient's mail program to send a read receipt, here to the sender's
    // address.
    if (ui->f_receipt->isChecked())
        m.setHeaderField("Disposition-Notification-To", from.headerText());

    // Ties the answer into its thread. If the answered mail has the references a and b and the id
    // c, the new one refers to a, b, c and replies to c. Without references its own In-Reply-To
    // opens the list. If it has no id, no In-Reply-To is set, but the references found are still
    // passed on.
    if (inResponseToId.isValid()) {
        m.setResponseId(inResponseToId);
        m.setResponseType(MailMessage::ResponseType(responseType));
        // Only the headers are needed here, so the metadata is enough.
        const MailMessage answered = store->messageMetaData(inResponseToId);
        QList<QByteArray> refs = answered.references();
        if (refs.isEmpty() && !answered.inReplyTo().isEmpty())
            refs.append(answered.inReplyTo());
        const QByteArray mid = answered.messageIdHeader();
        if (!mid.isEmpty()) {
            m.setInReplyTo(mid);
            refs.append(mid);
        }
        if (!refs.isEmpty())
            m.setReferences(refs);
    }
    // A reopened draft knows only the header text it was stored with, as open sets no
    // inResponseToId. This keeps it in its thread.
    if (!draftInReplyTo.isEmpty()) {
        m.setInReplyTo(draftInReplyTo.toLatin1());
        m.setReferences({ draftInReplyTo.toLatin1() });
    }

    const QString html = ui->f_message->toHtml();
    // The text goes out twice, as HTML and as plain text made from that same HTML, so the two
    // cannot differ in content.
    m.setHtmlBody(html, SafeTextDocument::plainText(html));
    // Attachments go in the order of their names.
    const QVariantMap attachments = ui->f_attachment->attachmentsWithData().toMap();
    for (auto it = attachments.constBegin(); it != attachments.constEnd(); ++it) {
        const QVariantMap entry = it.value().toMap();
        m.addAttachment(it.key(), entry.value(QStringLiteral("content_type")).toString().toLatin1(),
            entry.value(QStringLiteral("data")).toByteArray());
    }
    message = m;
    return true;
}

// Judges the member message, so buildMessage must have succeeded before. The limit is in units of
// 1024 bytes, and zero or less turns the check off. With a limit of 100, attachments of exactly
// 102400 bytes together pass and one byte more counts as large.
bool MAIL_MESSAGE_EDIT::hasLargeAttachments() const
{
    const qint64 limitKb = MSettings::instance()->value(QStringLiteral("mail/limitkb"), 0).toLongLong();
    if (limitKb <= 0)
        return false;
    qint64 total = 0;
    for (const MailMessagePart &p : message.parts()) {
        if (p.isAttachment())
            total += p.body().size();
    }
    return total > limitKb * 1024;
}

// The fields are checked first, then the size is asked about, and only then is the window marked
// busy. Declining the question therefore leaves it ready for another try.
void MAIL_MESSAGE_EDIT::slotSend()
{
    if (m_busy || !buildMessage())
        return;
    if (hasLargeAttachments()
        && DialogAnswerer::message(QMessageBox::Question, this, tr("Large attachments"),
               tr("The message has large attachments. Send now?"), QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes)
        return;
    m_busy = true;
    auto *sender = new MAIL_sender(this);
    // Connected before send() is called, so a result reported at once is not missed.
    connect(sender, &MAIL_sender::sigFinished, this, &MAIL_MESSAGE_EDIT::sendFinished);
    sender->send(message);
}

// A failed sending only clears m_busy: the window stays open with its fields, and the user can
// send or save again.
void MAIL_MESSAGE_EDIT::sendFinished(bool sent)
{
    m_busy = false;
    if (!sent)
        return;
    // The answered message is marked only now, when the answer has really gone out. Response types
    // other than these three leave flag at 0, and nothing is marked.
    if (inResponseToId.isValid()) {
        quint64 flag = 0;
        if (responseType == MailMessage::Reply)
            flag = MailMessage::Replied;
        else if (responseType == MailMessage::ReplyToAll)
            flag = MailMessage::RepliedAll;
        else if (responseType == MailMessage::Forward)
            flag = MailMessage::Forwarded;
        if (flag)
            MailStore::instance()->flagMessages({ inResponseToId }, flag, 0);
    }
    emit sigSent();
    hide();
    // This runs in a slot called by the sender, which is a child of the window. Deleting the
    // window right here would destroy the object whose signal is still being delivered.
    deleteLater();
}

// Stores the message as a draft in the local store, then brings the server in line in steps. The
// local part is finished before the first server step starts.
void MAIL_MESSAGE_EDIT::slotSave()
{
    if (m_busy || !buildMessage())
        return;
    MailStore *store = MailStore::instance();
    const MailAccount account = store->account(message.parentAccountId());
    // The account's own drafts folder comes first, then one with the path "Drafts". If neither
    // exists the id stays invalid and the upload step is left out.
    MailFolderId drafts = account.standardFolder(MailAccount::DraftsFolder);
    if (!drafts.isValid())
        drafts = store->folderByPath(account.id(), QStringLiteral("Drafts"));
    message.setStatus(MailMessage::Draft, true);
    // The server has no copy of this message yet, so it carries no uid.
    message.setServerUid(QString());
    message.setParentFolderId(drafts);
    // If storing fails, the earlier draft has not been touched and the window stays open.
    if (!store->addMessage(&message)) {
        saveFailed();
        return;
    }
    // The draft it came from goes once the new one is stored. Its server
    // copy is deleted (export) before the new one is appended, or the
    // append's folder update would fetch the old one back.
    const bool replaced = draftId.isValid();
    // The removal record is what lets the export in step 0 delete the server's copy as well.
    if (replaced)
        store->removeMessages(MailMessageKey::id(draftId), MailStore::CreateRemovalRecord);
    // From here on the new message is the draft. If a server step fails and the user saves again,
    // this one is replaced instead of a second one being left behind.
    draftId = message.id();
    m_draftsFolder = drafts;
    m_busy = true;
    // Step 0 exports the removal, step 1 uploads the draft and anything after that closes the
    // window. A first save has nothing to remove and starts at 1.
    m_saveStep = replaced ? 0 : 1;
    nextSaveStep();
}

// Starts the action for the current step and returns; slotActivityChanged continues once it has
// ended. Both steps use an action of their own that reports to the same slot. With no valid drafts
// folder step 1 falls through to closing.
void MAIL_MESSAGE_EDIT::nextSaveStep()
{
    if (m_saveStep == 0) {
        auto *exporter = new MailRetrievalAction(this);
        connect(exporter, &MailServiceAction::activityChanged, this, &MAIL_MESSAGE_EDIT::slotActivityChanged);
        exporter->exportUpdates(message.parentAccountId());
    } else if (m_saveStep == 1 && m_draftsFolder.isValid()) {
        auto *append = new MailStorageAction(this);
        connect(append, &MailServiceAction::activityChanged, this, &MAIL_MESSAGE_EDIT::slotActivityChanged);
        append->onlineAppendMessages({ message.id() }, m_draftsFolder);
    } else {
        hide();
        deleteLater();
    }
}

// Moves the save on. Success raises the step and starts the next one, failure stops the sequence
// and frees the window for another try, and other activity reports are ignored.
void MAIL_MESSAGE_EDIT::slotActivityChanged(MailServiceAction::Activity activity)
{
    auto *action = qobject_cast<MailServiceAction *>(sender());
    if (!action)
        return;
    if (activity == MailServiceAction::Failed) {
        // The action is still delivering this signal, so it is deleted later, not here.
        action->deleteLater();
        m_busy = false;
        saveFailed();
    } else if (activity == MailServiceAction::Successful) {
        action->deleteLater();
        ++m_saveStep;
        nextSaveStep();
    }
}

void MAIL_MESSAGE_EDIT::saveFailed()
{
    DialogAnswerer::message(QMessageBox::Warning, this, tr("Error saving email"),
        tr("Could not save the email to local store"), QMessageBox::Ok);
}

// Fills an empty window as an answer or a forward. The id and type are kept because buildMessage
// needs them for the thread headers and sendFinished for marking the original.
void MAIL_MESSAGE_EDIT::setResponse(const MailMessage &answered, MailMessage::ResponseType type)
{
    inResponseToId = answered.id();
    responseType = type;
    const QString text = messageText(answered);
    const QString date = answered.date().toString(Qt::RFC2822Date);
    // A Reply-To header says where answers should go and wins over the From address.
    MailAddress replyAddress(answered.headerFieldText("Reply-To"));
    if (replyAddress.isNull())
        replyAddress = answered.from();
    QString quote;
    // Runs of white space, line breaks included, become single blanks, so the subject fits its
    // one-line field.
    const QString subject = answered.subject().simplified();
    // A forward gets its subject, quote and files, but no recipients: those are for the user to
    // enter.
    if (type == MailMessage::Forward) {
        QStringList to;
        for (const MailAddress &a : answered.to())
            to.append(a.toString());
        quote = tr("\n------------------ Forwarded Message ------------------\n") + tr("Date")
            + QStringLiteral(": ") + date + QLatin1Char('\n') + tr("From") + QStringLiteral(": ")
            + answered.from().toString() + QLatin1Char('\n') + tr("To") + QStringLiteral(": ")
            + to.join(QStringLiteral(", ")) + QLatin1Char('\n') + tr("Subject") + QStringLiteral(": ")
            + subject + QLatin1Char('\n');
        setSubject(subject, QStringLiteral("Fw"));
        // A forward passes the whole message on, its files with its text.
        addAttachmentsOf(answered);
    } else if (type == MailMessage::Reply) {
        quote = tr("\n------------------ On %1 you have written:\n").arg(date);
        setSubject(subject, QStringLiteral("Re"));
        setTo(QList<MailAddress> { replyAddress });
    } else if (type == MailMessage::ReplyToAll) {
        quote = tr("\n------------------ On %1 %2 has written:\n").arg(date, replyAddress.toString());
        setSubject(subject, QStringLiteral("Re"));
        // The reply address may also stand among the recipients. An entry is dropped if the same
        // address follows later in the list, whatever its letter case, so the last one is kept: a,
        // b, A gives b, A.
        QList<MailAddress> all = QList<MailAddress> { replyAddress } + answered.to();
        QList<MailAddress> kept;
        for (int i = 0; i < all.size(); ++i) {
            bool later = false;
            for (int j = i + 1; j < all.size() && !later; ++j)
                later = all.at(j).address().compare(all.at(i).address(), Qt::CaseInsensitive) == 0;
            if (!later)
                kept.append(all.at(i));
        }
        setTo(kept);
        setCc(answered.cc());
        setBcc(answered.bcc());
    }
    // The heading comes first and the old text below it. The heading begins with a line break,
    // which leaves an empty line on top for the answer.
    ui->f_message->setText(quote + QLatin1Char('\n') + text);
    // The answer goes out from the account the message belongs to.
    setAccount(answered.parentAccountId());
}

// Loads a stored draft for further editing. draftId is what makes the next save replace it.
void MAIL_MESSAGE_EDIT::open(const MailMessageId &id)
{
    const MailMessage draft(id);
    setAccount(draft.parentAccountId());
    setSubject(draft.subject().simplified());
    setTo(draft.to());
    setCc(draft.cc());
    setBcc(draft.bcc());
    draftInReplyTo = QString::fromLatin1(draft.inReplyTo());
    const QString html = draft.htmlText();
    // Here the HTML comes first, unlike in messageText, so that the draft's formatting survives
    // reopening.
    ui->f_message->setText(html.isEmpty() ? draft.plainText() : html);
    addAttachmentsOf(draft);
    draftId = id;
}

// Copies the files of a stored message into this one, for forwards and reopened drafts. Parts that
// are not here are gathered and named in one message at the end, and the others are still
// attached.
void MAIL_MESSAGE_EDIT::addAttachmentsOf(const MailMessage &source)
{
    QStringList missing;
    for (const MailPartLocation &location : source.findAttachmentLocations()) {
        const MailMessagePart part = source.partAt(location);
        // A part that was never downloaded would travel as an empty file.
        if (!part.partialContentAvailable()) {
            missing.append(part.filename());
            continue;
        }
        // The character set is kept apart from the type in the part, so it is added back:
        // "text/plain" with "utf-8" becomes "text/plain; charset=utf-8".
        QString type = QString::fromLatin1(part.contentType());
        if (!part.charset().isEmpty())
            type += QStringLiteral("; charset=") + QString::fromLatin1(part.charset());
        addAttachment(part.filename(), type, part.body());
    }
    if (!missing.isEmpty()) {
        MESSAGE::show(MESSAGE::plain(tr("Attachments not taken"),
            tr("These attachments of the message have not been downloaded, so they are not "
               "attached:\n\n%1\n\n"
               "Download them in the message viewer and try again.")
                .arg(missing.join(QLatin1Char('\n')))));
    }
}

// Closes without asking or saving. The window is hidden first because the deletion waits for the
// event loop.
void MAIL_MESSAGE_EDIT::slotCancel()
{
    hide();
    deleteLater();
}

void MAIL_MESSAGE_EDIT::closeEvent(QCloseEvent *event)
{
    event->accept();
    // Qt by default only hides a closed window; this frees it too.
    deleteLater();
}

void MAIL_MESSAGE_EDIT::slotAttachFile()
{
    ui->f_tab_message_edit->setCurrentWidget(ui->f_mail_message_edit_attachment);
    ui->f_attachment->slotAdd();
}

// Lets the user pick documents from the list named by listKey and returns each id with its freshly
// read document. Cancelling gives an empty list, so the callers' loops simply do not run. The
// attachment page is shown first, so the user sees where the files will land.
QList<QPair<QVariant, QVariantMap>> MAIL_MESSAGE_EDIT::chooseDocuments(const QByteArray &listKey)
{
    ui->f_tab_message_edit->setCurrentWidget(ui->f_mail_message_edit_attachment);
    CHOOSER chooser(this, listKey);
    if (DialogAnswerer::exec(&chooser) != QDialog::Accepted)
        return {};
    QList<QPair<QVariant, QVariantMap>> chosen;
    REQUEST request;
    for (const QVariant &id : chooser.choosedIds())
        chosen.append(qMakePair(id, request.get(id.toByteArray())));
    return chosen;
}

// Takes over all attachments of the chosen documents. The bytes are read one by one through
// readStored; the document itself supplies the names and types. One that cannot be read is
// reported and the next is tried.
void MAIL_MESSAGE_EDIT::slotAttachDoc()
{
    for (const auto &chosen : chooseDocuments(QByteArrayLiteral("tree"))) {
        const QVariant id = chosen.first;
        const QVariantMap &doc = chosen.second;
        const QVariantMap attachments = doc.value(DocumentFields::attachments).toMap();
        for (auto it = attachments.constBegin(); it != attachments.constEnd(); ++it) {
            QByteArray bytes;
            QString cause;
            if (!FORMLIST_ATTACHMENT::readStored(id.toByteArray(), it.key(), &bytes, &cause)) {
                MESSAGE::show(MESSAGE::plain(tr("Attach document"),
                    tr("The attachment %1 could not be read:\n\n%2").arg(it.key(), cause)));
                continue;
            }
            addAttachment(
                it.key(), it.value().toMap().value(QStringLiteral("content_type")).toString(), bytes);
        }
    }
}

// Takes just one attachment per document, the newest version, and gives it the document's own
// name.
void MAIL_MESSAGE_EDIT::slotAttachDocFile()
{
    for (const auto &chosen : chooseDocuments(QByteArrayLiteral("file"))) {
        const QVariant id = chosen.first;
        const QVariantMap &doc = chosen.second;
        const QVariantMap attachments = doc.value(FileFields::attachments).toMap();
        // lastKey() must not be called on an empty map, so documents without a version are left
        // out here.
        if (attachments.isEmpty())
            continue;
        // The map is sorted by key and versions are named by their time, year first, so the last
        // key is the newest.
        const QString newest = attachments.lastKey();
        if (newest.isEmpty())
            continue;
        QByteArray bytes;
        QString cause;
        if (!FORMLIST_ATTACHMENT::readStored(id.toByteArray(), newest, &bytes, &cause)) {
            MESSAGE::show(MESSAGE::plain(
                tr("Attach file document"), tr("The file could not be read:\n\n%1").arg(cause)));
            continue;
        }
        // The stored key is only a time, so the name is put together from the document: "plan"
        // with the suffix "pdf" gives "plan.pdf". Without a suffix no dot is added.
        const QString suffix = doc.value(FileFields::suffix).toString();
        QString name = doc.value(FileFields::name).toString();
        if (!suffix.isEmpty())
            name += QLatin1Char('.') + suffix;
        addAttachment(
            name, attachments.value(newest).toMap().value(QStringLiteral("content_type")).toString(), bytes);
    }
}

void MAIL_MESSAGE_EDIT::slotAttachVCard()
{
    // Every person and company the user may see, found by name and address.
    ui->f_tab_message_edit->setCurrentWidget(ui->f_mail_message_edit_attachment);
    MAIL_CONTACTLIST chooser(this, MAIL_CONTACTLIST::Contacts);
    if (DialogAnswerer::exec(&chooser) != QDialog::Accepted)
        return;
    REQUEST request;
    for (const QByteArray &id : chooser.selectedIds()) {
        const QVariantMap doc = request.get(id);
        const QString doctype = doc.value(DocumentFields::doctype).toString();
        // Also drops a contact that could not be read, since its doctype is empty.
        if (doctype != QLatin1String("person") && doctype != QLatin1String("company"))
            continue;
        // A contact the user may not see is not sent to anybody.
        if (orvi::userCache && !orvi::userCache->hasZoneAccess(doc.value(DocumentFields::zone).toList()))
            continue;
        const VCARD card(doc);
        // The declared character set has to match toUtf8(), or names with accents would arrive
        // garbled.
        addAttachment(
            card.fileName(), card.mimeType() + QStringLiteral("; charset=utf-8"), card.text().toUtf8());
    }
}

// Accepting replaces the whole field with the selection, so addresses typed before are gone;
// cancelling leaves them untouched.
void MAIL_MESSAGE_EDIT::selectContacts(QLineEdit *field)
{
    auto *dialog = new MAIL_CONTACTLIST(this);
    if (DialogAnswerer::exec(dialog) == QDialog::Accepted)
        field->setText(dialog->selectedAddresses().join(QStringLiteral("; ")));
    dialog->deleteLater();
}

void MAIL_MESSAGE_EDIT::slotSelectTo()
{
    selectContacts(ui->f_address_to);
}

void MAIL_MESSAGE_EDIT::slotSelectCc()
{
    selectContacts(ui->f_address_cc);
}

void MAIL_MESSAGE_EDIT::slotSelectBcc()
{
    selectContacts(ui->f_address_bcc);
}

// Inserts the signature of the chosen sender on a new line at the cursor. Text that is selected at
// that moment is replaced by it.
void MAIL_MESSAGE_EDIT::slotSignature()
{
    const MailAccountId id = ui->f_from->currentData().value<MailAccountId>();
    if (!id.isValid())
        return;
    const QString signature = MailStore::instance()->account(id).signature();
    QTextCursor cursor = ui->f_message->textCursor();
    cursor.insertText(QStringLiteral("\n") + signature);
    // Steps back over the signature and the line break before it, hence the + 1: with 10
    // characters it moves 11. The cursor is then where the user was writing, above the signature.
    cursor.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, signature.size() + 1);
    // textCursor() returns a copy, so the new position counts only after it is set back.
    ui->f_message->setTextCursor(cursor);
}
