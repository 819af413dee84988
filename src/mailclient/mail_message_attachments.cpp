// The attachments of the message shown: menus, saving, opening, retrieval
// and filing into documents.

#include "mailclient/mail_message.h"

#include "database/clock.h"
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/wholefile.h"
#include "document/document.h"
#include "lists/chooser.h"
#include "lists/documentlist.h"
#include "mail/mailstore.h"
#include "records/document_file.h"
#include "store/fields_document.h"
#include "store/ioorvi.h"
#include "widgets/desktopopener.h"
#include "widgets/dialoganswerer.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QSet>

namespace {

// Both the single save and the save of all attachments read and write this one key, so either
// starts in the folder the other used last.
const QString saveFolderKey = QStringLiteral("general/filedialog-path");

// Where the save dialogs start: the folder the user last saved into, else
// the home folder.
QString saveStartFolder()
{
    // An unset key reads as an empty string, which selects the home folder.
    const QString folder = MSettings::instance()->value(saveFolderKey).toString();
    return folder.isEmpty() ? QDir::homePath() : folder;
}

// The callers run this once the user has picked a place and before anything is written, so the
// choice is kept even if the write fails.
void rememberSaveFolder(const QString &folder)
{
    MSettings *settings = MSettings::instance();
    settings->setValue(saveFolderKey, folder);
    settings->sync();
}

// A free function has no tr(), so the texts name the class's translation context by hand. Path and
// reason go into one arg() call, which fills both places in a single pass: a "%2" inside a path
// stays as it is.
void reportWriteFailure(const QString &path, const QString &reason)
{
    MESSAGE::show(MESSAGE::plain(QCoreApplication::translate("MAIL_message", "File not saved"),
        QCoreApplication::translate("MAIL_message", "The file\n\n%1\n\ncould not be written.\n\n%2")
            .arg(QDir::toNativeSeparators(path), reason)));
}

// The name an attachment is saved under in a folder: its bare name, and
// never a hidden one (a mail's ".bashrc" must not become the user's).
QString visibleFileName(const QString &name)
{
    // Used where no dialog shows the name before it is written. ".bashrc" becomes "_.bashrc", and
    // a name with nothing left after safeFileName becomes "attachment".
    const QString bare = REQUEST::safeFileName(name);
    if (bare.isEmpty())
        return QStringLiteral("attachment");
    return bare.startsWith(QLatin1Char('.')) ? QLatin1Char('_') + bare : bare;
}

// Anything at all under that name, a link that leads nowhere included.
bool entryExists(const QString &path)
{
    // exists() follows a link and is false when the target is missing, so a dangling link is only
    // found through isSymLink().
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// A plain file under that name, not reached through a link.
bool isOwnFile(const QString &path)
{
    // isFile() also follows links and would be true for a link to a file, so the link test has to
    // rule those out.
    const QFileInfo info(path);
    return !info.isSymLink() && info.isFile();
}

// "name (2).ext", "name (3).ext", ...: the first that is neither in the
// folder nor among taken.
QString freeFileName(const QString &folder, const QString &name, const QSet<QString> &taken)
{
    // A dot at position 0 starts a hidden name and is no suffix, hence > 0. "report.pdf" splits
    // into "report" and ".pdf" and gives "report (2).pdf"; "archive.tar.gz" is cut at its last dot
    // and gives "archive.tar (2).gz".
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix);
        if (!taken.contains(candidate) && !entryExists(folder + QLatin1Char('/') + candidate))
            return candidate;
    }
}

} // namespace

// The location is checked before partAt() is asked for it. An empty result can mean either no such
// part or a part without content.
QByteArray MAIL_message::attachmentData(const MailPartLocation &location) const
{
    if (!m_message.contains(location))
        return QByteArray();
    return m_message.partAt(location).body();
}

QByteArray MAIL_message::attachmentContentType(const MailPartLocation &location) const
{
    if (!m_message.contains(location))
        return QByteArray();
    return m_message.partAt(location).contentType();
}

// Tells the attachment slots which entry was clicked: the location is read from the data that
// addAttachmentActions stored in the action. It works only while a slot runs for a QAction's
// signal. Called otherwise, or when the message shown has no such part, it returns an invalid
// location, on which the callers stop.
MailPartLocation MAIL_message::senderLocation() const
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return MailPartLocation();
    MailPartLocation l(action->data().toString());
    return m_message.contains(l) ? l : MailPartLocation();
}

// Fills a menu for one attachment. Each action carries the location as text, because the slots
// take no argument and ask senderLocation for it. The connections go to this pane, so the menu may
// be deleted without leaving them behind.
void MAIL_message::addAttachmentActions(
    QMenu *menu, const MailPartLocation &location, bool downloaded, qint64 size)
{
    const QString data = location.toString();
    // Without content there is nothing to save, attach or open, so fetching is the one thing
    // offered.
    if (!downloaded) {
        menu->addAction(tr("Retrieve (%1 bytes)").arg(size), this, &MAIL_message::slotAttachmentRetrieve)
            ->setData(data);
        return;
    }
    menu->addAction(
            QIcon(QStringLiteral(":/save.svg")), tr("Save to disc"), this, &MAIL_message::slotAttachmentSave)
        ->setData(data);
    menu->addAction(QIcon(QStringLiteral(":/attachment.svg")), tr("Attach to document"), this,
            &MAIL_message::slotAttachmentAttach)
        ->setData(data);
    menu->addAction(QIcon(QStringLiteral(":/file.svg")), tr("Create new file document"), this,
            &MAIL_message::slotAttachmentCreateFile)
        ->setData(data);
    menu->addAction(QIcon(QStringLiteral(":/file.svg")), tr("Attach to file document as new version"), this,
            &MAIL_message::slotAttachmentFile)
        ->setData(data);
    menu->addAction(tr("Open"), this, &MAIL_message::slotAttachmentOpen)->setData(data);
}

QMenu *MAIL_message::attachmentsMenu()
{
    auto *menu = new QMenu(tr("Attachments"));
    menu->setIcon(QIcon(QStringLiteral(":/attachment.svg")));
    const QList<MailPartLocation> locations = m_message.findAttachmentLocations();
    // With a single attachment the "All" entries would repeat its own submenu, so they appear from
    // two on.
    if (locations.size() > 1) {
        QMenu *all = menu->addMenu(tr("All attachments"));
        all->addAction(QIcon(QStringLiteral(":/save.svg")), tr("Save to disc"), this,
            &MAIL_message::slotAllAttachmentsSave);
        all->addAction(QIcon(QStringLiteral(":/attachment.svg")), tr("Attach to document"), this,
            &MAIL_message::slotAllAttachmentsAttach);
    }
    for (const MailPartLocation &l : locations) {
        const MailMessagePart p = m_message.partAt(l);
        // The submenu needs some label to be found by, so a part without a file name gets a
        // general one.
        QMenu *sub = menu->addMenu(p.filename().isEmpty() ? tr("attachment") : p.filename());
        addAttachmentActions(sub, l, p.partialContentAvailable(), p.size());
    }
    return menu;
}

// Takes a link of pieces parted by ";". In "a;view;2" the second piece tells the state and the
// third the location; further pieces are ignored. Returns null when there are too few pieces or
// the location is no attachment of the message shown, so the caller must test the result before
// using it.
QMenu *MAIL_message::attachmentMenu(const QString &link)
{
    const QStringList pieces = link.split(QLatin1Char(';'));
    if (pieces.size() < 3)
        return nullptr;
    MailPartLocation l(pieces.at(2));
    // The location is read from the link's text and is tied to the message shown before it is
    // looked up there.
    l.setContainingMessageId(m_message.id());
    if (!m_message.contains(l) || !m_message.partAt(l).isAttachment())
        return nullptr;
    const MailMessagePart p = m_message.partAt(l);
    auto *menu = new QMenu(tr("Attachment"));
    // The full set of actions needs both: the link says "view" and the part has content now. A
    // link of another kind offers retrieval.
    addAttachmentActions(
        menu, l, pieces.at(1) == QLatin1String("view") && p.partialContentAvailable(), p.size());
    return menu;
}

void MAIL_message::slotAttachmentSave()
{
    const MailPartLocation l = senderLocation();
    if (!l.isValid())
        return;
    const MailMessagePart p = m_message.partAt(l);
    // The name comes from the mail, so it passes through safeFileName before it is joined to a
    // folder. It is only a proposal, which the user sees and can change in the dialog.
    const QString proposed = saveStartFolder() + QLatin1Char('/') + REQUEST::safeFileName(p.filename());
    const QString path = DialogAnswerer::getSaveCopyName(nullptr, tr("Save document as"), proposed);
    if (path.isEmpty())
        return;
    rememberSaveFolder(QFileInfo(path).absolutePath());
    QString reason;
    // The part was copied before the dialog opened, so what is written belongs to the entry
    // clicked.
    if (!WholeFile::write(path, p.body(), &reason))
        reportWriteFailure(path, reason);
}

// Works in two passes. The first gathers the names and those that would replace a file, so the
// user is asked once for the whole set; the second settles each final name and writes. One failed
// attachment is reported and the rest still go on.
void MAIL_message::slotAllAttachmentsSave()
{
    const QString folder
        = DialogAnswerer::getExistingDirectory(nullptr, tr("Save documents to"), saveStartFolder());
    if (folder.isEmpty())
        return;
    rememberSaveFolder(folder);

    const QList<MailPartLocation> locations = m_message.findAttachmentLocations();
    QStringList names;
    QStringList replaceable;
    for (const MailPartLocation &l : locations) {
        const QString name = visibleFileName(m_message.partAt(l).filename());
        // A name is listed once, at its first attachment, and only if a plain file holds it. Links
        // and folders are never offered for replacement.
        if (!names.contains(name) && isOwnFile(folder + QLatin1Char('/') + name))
            replaceable.append(name);
        // Appended for every attachment, repeated names included, so that names and locations keep
        // the same index for the second pass.
        names.append(name);
    }
    // With nothing to replace the question is skipped and replace stays false.
    const bool replace = !replaceable.isEmpty()
        && DialogAnswerer::question(this, tr("Replace files"),
            tr("The folder %1 already holds files of these names:\n\n%2\n\nReplace them? No keeps them and "
               "saves the attachments beside them under new names.")
                .arg(QDir::toNativeSeparators(folder), replaceable.join(QLatin1Char('\n'))));

    // A name is written once: the second attachment of a name, and one
    // whose name is taken by anything but a file the user lets replace
    // (a link above all, which is never written through), gets a free one.
    QSet<QString> taken;
    // Say the folder holds "a.pdf" and two attachments have that name. After Yes the first
    // replaces the file and the second becomes "a (2).pdf". After No they become "a (2).pdf" and
    // "a (3).pdf", if those are free.
    for (int i = 0; i < locations.size(); ++i) {
        QString name = names.at(i);
        const QString path = folder + QLatin1Char('/') + name;
        if (taken.contains(name) || (entryExists(path) && !(replace && replaceable.contains(name))))
            name = freeFileName(folder, name, taken);
        // Recorded before the write, so a name whose write fails is not handed to a later
        // attachment either.
        taken.insert(name);
        const QString target = folder + QLatin1Char('/') + name;
        // Never through a link, not even one put there since the question.
        if (entryExists(target) && !isOwnFile(target)) {
            reportWriteFailure(target, tr("Another file or a link has taken its name."));
            continue;
        }
        QString reason;
        if (!WholeFile::write(target, m_message.partAt(locations.at(i)).body(), &reason))
            reportWriteFailure(target, reason);
    }
}

void MAIL_message::slotAttachmentOpen()
{
    const MailPartLocation l = senderLocation();
    if (!l.isValid())
        return;
    const MailMessagePart p = m_message.partAt(l);
    DesktopOpener::open(p.filename(), p.body(), this);
}

// Only asks for the content by signal; this method neither waits for it nor changes the message.
void MAIL_message::slotAttachmentRetrieve()
{
    MailPartLocation l = senderLocation();
    if (!l.isValid())
        return;
    // The signal passes the location alone, so the message's id has to be inside it.
    l.setContainingMessageId(m_message.id());
    emit retrieveMessagePart(l);
}

// Each document is read afresh, extended and written back whole, so its other fields and earlier
// attachments go into the PUT unchanged. Problems are gathered and shown after the loop, at most
// one message of each kind however many documents were chosen.
void MAIL_message::attachTo(const QVariantList &ids, const QList<MailPartLocation> &locations, bool asVersion)
{
    QStringList skipped;
    // Documents whose new attachments the server only accepted (202).
    QStringList notConfirmed;
    for (const QVariant &v : ids) {
        const QByteArray id = v.toByteArray();
        REQUEST request;
        QVariantMap doc = request.get(id);
        // A document that could not be read is not written back.
        if (!doc.contains(DocumentFields::id) || !doc.contains(DocumentFields::rev)) {
            skipped.append(QString::fromUtf8(id));
            continue;
        }
        QVariantMap attachments = doc.value(DocumentFields::attachments).toMap();
        for (const MailPartLocation &l : locations) {
            const MailMessagePart p = m_message.partAt(l);
            QString name = p.filename();
            if (asVersion) {
                // Versions made within the same second keep distinct names.
                const QString base = Clock::now().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
                name = base;
                // The first free name wins: the bare time, then the time with "-2", then "-3". The
                // names begin with the year, so they sort by age, and the mail editor relies on
                // that when it takes the last key as the newest version.
                for (int n = 2; attachments.contains(name); ++n)
                    name = QStringLiteral("%1-%2").arg(base).arg(n);
            }
            QVariantMap entry;
            // New content travels inside the document as base64 text, next to its type. Base64 is
            // plain ASCII, so the Latin-1 conversion loses nothing.
            entry.insert(QStringLiteral("content_type"), QString::fromLatin1(p.contentType()));
            entry.insert(QStringLiteral("data"), QString::fromLatin1(p.body().toBase64()));
            attachments.insert(name, entry);
        }
        doc.insert(DocumentFields::attachments, attachments);
        const QVariantMap answer = request.put(doc);
        // Both are needed: the answer reports success, yet the server has only accepted the write.
        if (answer.value(QStringLiteral("ok")).toBool() && request.onlyAccepted()) {
            // The user knows a document by its name; the id stands in when it has none.
            const QString name = doc.value(DocumentFields::name).toString();
            notConfirmed.append(name.isEmpty() ? QString::fromUtf8(id) : QStringLiteral("\"%1\"").arg(name));
        }
    }
    if (!notConfirmed.isEmpty()) {
        MESSAGE::show(MESSAGE::plain(tr("Attachment added, not confirmed by the server"),
            tr("The attachment was added to these documents:\n\n%1").arg(notConfirmed.join(QLatin1Char('\n')))
                + QStringLiteral("\n\n") + IOORVI::notConfirmedText()));
    }
    if (!skipped.isEmpty()) {
        MESSAGE::show(MESSAGE::plain(tr("Attachment not added"),
            tr("These documents could not be read, nothing was added to them:\n\n%1")
                .arg(skipped.join(QLatin1Char('\n')))));
    }
}

void MAIL_message::slotAttachmentAttach()
{
    const MailPartLocation l = senderLocation();
    if (!l.isValid())
        return;
    CHOOSER chooser(this, QByteArray("tree"));
    if (DialogAnswerer::exec(&chooser) != QDialog::Accepted)
        return;
    attachTo(chooser.choosedIds(), { l }, false);
}

// Belongs to no single attachment, so it needs no senderLocation and takes the locations from the
// message itself.
void MAIL_message::slotAllAttachmentsAttach()
{
    CHOOSER chooser(this, QByteArray("tree"));
    if (DialogAnswerer::exec(&chooser) != QDialog::Accepted)
        return;
    attachTo(chooser.choosedIds(), m_message.findAttachmentLocations(), false);
}

// Differs from slotAttachmentAttach in two ways: the list offers file documents, and the
// attachment is stored under the time instead of its own name.
void MAIL_message::slotAttachmentFile()
{
    const MailPartLocation l = senderLocation();
    if (!l.isValid())
        return;
    CHOOSER chooser(this, QByteArray("file"));
    if (DialogAnswerer::exec(&chooser) != QDialog::Accepted)
        return;
    attachTo(chooser.choosedIds(), { l }, true);
}

void MAIL_message::slotAttachmentCreateFile()
{
    const MailPartLocation l = senderLocation();
    if (!l.isValid())
        return;
    const MailMessagePart p = m_message.partAt(l);
    auto *window = qobject_cast<DOCUMENT_FILE *>(DOCUMENT::create(nullptr, QByteArray("file")));
    // The cast gives null when no window was made or it is of another class.
    if (!window)
        return;
    window->show();
    // The form is loaded with empty keys first, and the file is put in afterwards, into a form
    // already set up.
    window->slotLoad(QByteArray(), QByteArray());
    window->setFile(REQUEST::safeFileName(p.filename()), p.body());
}
