/*
 * Does the mail work that only IMAP has. syncFolders() brings the stored folder list into line
 * with the server's and picks the account's standard folders; walkStructure() turns a message's
 * part tree into a flat list, fetching small texts as it goes; exportImapChanges() replays
 * recorded local changes by uid, then syncs the folders that gained messages. All three work on an
 * open store passed in, and the last one disconnects it. Raw commands change the connection's
 * selected mailbox, so the code selects the one it needs first.
 */
#include "mail/logging.h"
#include "mail/mailmime_p.h"
#include "mail/mailworker_p.h"

#include <QLoggingCategory>
#include <QMap>
#include <QPair>

#include <algorithm>
#include <vmime/net/imap/IMAPConnection.hpp>
#include <vmime/net/imap/IMAPStore.hpp>

using namespace MailMimePrivate;
using namespace MailWorkerPrivate;

namespace {

// The standard folder a special-use folder serves; false for none.
QPair<bool, MailAccount::StandardFolder> standardFolderOf(int specialUse)
{
    switch (specialUse) {
    case net::folderAttributes::SPECIALUSE_SENT:
        return { true, MailAccount::SentFolder };
    case net::folderAttributes::SPECIALUSE_DRAFTS:
        return { true, MailAccount::DraftsFolder };
    case net::folderAttributes::SPECIALUSE_TRASH:
        return { true, MailAccount::TrashFolder };
    case net::folderAttributes::SPECIALUSE_JUNK:
        return { true, MailAccount::JunkFolder };
    default:
        return { false, MailAccount::SentFolder };
    }
}

// Statuses without an IMAP flag are left out, so the list may be empty and the caller then sends
// nothing. Replied and RepliedAll share \Answered, which appears once even if both are set.
QStringList imapFlags(quint64 mask)
{
    QStringList flags;
    if (mask & MailMessage::Read)
        flags << QStringLiteral("\\Seen");
    if (mask & MailMessage::Important)
        flags << QStringLiteral("\\Flagged");
    if (mask & (MailMessage::Replied | MailMessage::RepliedAll))
        flags << QStringLiteral("\\Answered");
    if (mask & MailMessage::Forwarded)
        flags << QStringLiteral("$Forwarded");
    if (mask & MailMessage::Draft)
        flags << QStringLiteral("\\Draft");
    return flags;
}

QByteArray decodePart(const std::string &encoded, const vmime::header &header)
{
    // MIME's default, used when the field is missing or was not parsed as an encoding.
    vmime::encoding enc(vmime::encodingTypes::SEVEN_BIT);
    if (auto f = header.findField(vmime::fields::CONTENT_TRANSFER_ENCODING)) {
        if (auto e = vmime::dynamicCast<const vmime::encoding>(f->getValue()))
            enc = *e;
    }
    std::string out;
    vmime::utility::outputStreamStringAdapter os(out);
    try {
        vmime::stringContentHandler handler(encoded, enc);
        handler.extract(os);
    } catch (...) {
        // Replaces whatever was decoded before the failure, so the result is the text as sent, not
        // a mix.
        out = encoded;
    }
    os.flush();
    return QByteArray::fromStdString(out);
}

} // namespace

void MailWorker::Private::syncFolders(const Store &st)
{
    auto remote = st->getRootFolder()->getFolders(true);
    // Shortest paths first, so a parent is stored before its children look it up by path: "a"
    // comes before "a/b", and "a/b" before "a/b/c".
    std::sort(remote.begin(), remote.end(),
        [](const auto &a, const auto &b) { return a->getFullPath().getSize() < b->getFullPath().getSize(); });
    QSet<QString> seen;
    // The server's special-use folders (RFC 6154), by the standard folder
    // each serves.
    QMap<MailAccount::StandardFolder, QString> specialUse;
    for (const auto &rf : remote) {
        const net::folder::path full = rf->getFullPath();
        const QString path = pathText(full);
        if (path.isEmpty())
            continue;
        seen.insert(path);
        const auto use = standardFolderOf(rf->getAttributes().getSpecialUse());
        // The first folder of a use wins; after the sort that is one nearest the top level.
        if (use.first && !specialUse.contains(use.second))
            specialUse.insert(use.second, path);
        const QString parentPath = path.section(QLatin1Char('/'), 0, -2);
        const MailFolderId parent
            = parentPath.isEmpty() ? MailFolderId() : store->folderByPath(account.id(), parentPath);
        const bool noOpen = rf->getAttributes().getFlags() & net::folderAttributes::FLAG_NO_OPEN;
        MailFolder f = store->folder(store->folderByPath(account.id(), path));
        // INBOX is case-insensitive in IMAP. It gets neither CanDelete nor CanRename below.
        const bool inbox = path.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) == 0;
        if (!f.id().isValid()) {
            f.setPath(path);
            f.setDisplayName(text(vmime::text(full.getLastComponent())));
            f.setParentAccountId(account.id());
            f.setParentFolderId(parent);
            f.setStatus(MailFolder::SynchronizationEnabled | MailFolder::CanCreateChildren
                | (inbox ? quint64(0) : quint64(MailFolder::CanDelete | MailFolder::CanRename))
                | (noOpen ? quint64(MailFolder::NonSelectable) : quint64(0)));
            kept(store->addFolder(&f));
        } else if (f.parentFolderId() != parent) {
            f.setParentFolderId(parent);
            kept(store->updateFolder(&f));
        }
    }
    // Folders the server no longer lists go. The path is the only link, so a folder renamed
    // elsewhere from "a" to "b" was added above as new, and its old entry is removed here.
    for (const MailFolderId &id : store->queryFolders(account.id())) {
        const MailFolder f = store->folder(id);
        if (!seen.contains(f.path()))
            kept(store->removeFolder(id));
    }
    // Changes are made to a fresh copy from the store; the member takes them only once the write
    // has succeeded.
    MailAccount a = store->account(account.id());
    bool changed = false;
    if (!a.hasStatus(MailAccount::CanCreateFolders)) {
        a.setStatus(MailAccount::CanCreateFolders, true);
        changed = true;
    }
    // Once, at the first folder list: the standard folders the account
    // names none of are the server's special-use folders; without those,
    // sent mail goes to a folder named "Sent".
    if (!a.hasStatus(MailAccount::StandardFoldersFound)) {
        if (!specialUse.contains(MailAccount::SentFolder)) {
            for (const QString &path : qAsConst(seen)) {
                // The whole path is compared, so "sent" matches but "INBOX/Sent" does not.
                if (path.compare(QLatin1String("Sent"), Qt::CaseInsensitive) == 0)
                    specialUse.insert(MailAccount::SentFolder, path);
            }
        }
        for (auto it = specialUse.cbegin(); it != specialUse.cend(); ++it) {
            if (!a.standardFolder(it.key()).isValid())
                a.setStandardFolder(it.key(), store->folderByPath(account.id(), it.value()));
        }
        a.setStatus(MailAccount::StandardFoldersFound, true);
        changed = true;
    }
    if (changed) {
        if (!store->updateAccount(&a))
            throw RequestFailed {
                QObject::tr("The folders of account %1 could not be stored").arg(a.name())
            };
        account = a;
    }
}

// Walks the tree depth first and appends one entry for each leaf; a multipart with children adds
// only its subtype to containers, outermost first, such as "mixed", "alternative". Section numbers
// grow from the position: the second child of the root is "2", its first child "2.1". Children
// always get a path, so a leaf with an empty one is a message of a single part.
void MailWorker::Private::walkStructure(const Store &st, const MailFolder &folder, const Message &msg,
    const vmime::shared_ptr<net::messagePart> &part, const QString &path, const QList<QByteArray> &containers,
    QList<MailMessagePart> &parts, QSet<QByteArray> &bodyTexts)
{
    if (part->getType().getType() == vmime::mediaTypes::MULTIPART && part->getStructure()
        && part->getStructure()->getPartCount() > 0) {
        auto children = part->getStructure();
        const QList<QByteArray> inner = QList<QByteArray>(containers)
            << QByteArray::fromStdString(part->getType().getSubType()).toLower();
        for (size_t i = 0; i < children->getPartCount(); ++i) {
            const QString child
                = path.isEmpty() ? QString::number(i + 1) : path + QLatin1Char('.') + QString::number(i + 1);
            walkStructure(st, folder, msg, children->getPartAt(i), child, inner, parts, bodyTexts);
        }
        return;
    }
    MailMessagePart p;
    p.setLocation(MailPartLocation(MailMessageId(), path.isEmpty() ? QStringLiteral("1") : path));
    p.setContainers(containers);
    // The header must be fetched first, because describePart() is given it through a dereferenced
    // pointer.
    msg->fetchPartHeader(part);
    describePart(*part->getHeader(), part->getType(), p, bodyTexts);
    if (p.size() <= 0)
        p.setSize(qint64(part->getSize()));
    // A message sent as a part is named by its subject. Text shown in the
    // viewer comes at once where the server sends the part alone (else with
    // the whole message, on request); attachments on request.
    const std::string section = toStd(path.isEmpty() ? QStringLiteral("1") : path);
    // A refused fetch does not lose the part: RequestFailed is logged and the part is still
    // appended, without its text or with the fallback name. Other exceptions end the walk.
    try {
        if (p.contentType() == "message/rfc822" && p.filename().isEmpty())
            p.setFilename(embeddedMessageName(QByteArray::fromStdString(
                imapSection(st, mailboxName(st, folder.path()), msg->getUID(), section + ".HEADER"))));
        if (!p.isAttachment() && p.type() == "text" && qint64(part->getSize()) <= maxBytes()) {
            // The text of a message of one part is its TEXT; "1" would be
            // all of it for some servers.
            const std::string raw = imapSection(st, mailboxName(st, folder.path()), msg->getUID(),
                path.isEmpty() ? std::string("TEXT") : section);
            p.setBody(decodePart(raw, *part->getHeader()));
        }
    } catch (const RequestFailed &e) {
        qCDebug(lcMail) << "part" << path << "of" << fromStd(msg->getUID()) << ":" << e.text;
    }
    if (p.contentType() == "message/rfc822" && p.filename().isEmpty())
        p.setFilename(embeddedMessageName(QByteArray()));
    parts.append(p);
}

// Sends the changes in the given order, selecting a mailbox whenever the folder differs from the
// one before. Each change handled ends in done whether the server accepted it or not, so a refused
// one is not kept for another try but reported at the end. An exception inside the loop skips
// clearChanges(), and all records stay, those already sent included.
void MailWorker::Private::exportImapChanges(const Store &st, const QList<MailStore::Change> &changes)
{
    QList<qint64> done;
    bool allOk = true;
    auto imap = vmime::dynamicCast<net::imap::IMAPStore>(st);
    const bool canMove = imap->getConnection()->hasCapability("MOVE");
    const bool uidPlus = imap->getConnection()->hasCapability("UIDPLUS");
    QString selected;
    bool expunge = false;
    for (const auto &c : changes) {
        checkCancel();
        if (c.folderPath != selected) {
            // Plain EXPUNGE works on the selected mailbox, so it has to go out before the next
            // SELECT leaves it.
            if (expunge && !uidPlus)
                imapCommand(st, "EXPUNGE");
            expunge = false;
            if (!imapCommand(st, "SELECT " + mailboxName(st, c.folderPath))) {
                allOk = false;
                done.append(c.id);
                // A failed SELECT leaves no mailbox selected, so the next change tries again, even
                // for the same folder.
                selected.clear();
                continue;
            }
            selected = c.folderPath;
        }
        const std::string uid = toStd(c.serverUid);
        bool ok = true;
        if (c.kind == QLatin1String("flags")) {
            // With Read set and Important cleared this sends "+FLAGS.SILENT (\Seen)", then
            // "-FLAGS.SILENT (\Flagged)"; the removal is left out if the addition was refused.
            const QStringList add = imapFlags(c.setMask);
            const QStringList remove = imapFlags(c.unsetMask);
            if (!add.isEmpty())
                ok = imapCommand(
                    st, "UID STORE " + uid + " +FLAGS.SILENT (" + toStd(add.join(QLatin1Char(' '))) + ")");
            if (ok && !remove.isEmpty())
                ok = imapCommand(
                    st, "UID STORE " + uid + " -FLAGS.SILENT (" + toStd(remove.join(QLatin1Char(' '))) + ")");
        } else if (c.kind == QLatin1String("move")) {
            if (canMove) {
                ok = imapCommand(st, "UID MOVE " + uid + " " + mailboxName(st, c.targetPath));
            } else {
                // Without MOVE the message is copied, flagged and expunged. The original is
                // flagged only after the copy was accepted, so a refused copy leaves it in place.
                ok = imapCommand(st, "UID COPY " + uid + " " + mailboxName(st, c.targetPath))
                    && imapCommand(st, "UID STORE " + uid + " +FLAGS.SILENT (\\Deleted)");
                // With UIDPLUS only this uid is removed. Otherwise the EXPUNGE for the whole
                // mailbox waits until the folder changes or the loop ends.
                if (ok && uidPlus)
                    ok = imapCommand(st, "UID EXPUNGE " + uid);
                expunge = true;
            }
        } else if (c.kind == QLatin1String("copy")) {
            ok = imapCommand(st, "UID COPY " + uid + " " + mailboxName(st, c.targetPath));
        } else if (c.kind == QLatin1String("delete")) {
            ok = imapCommand(st, "UID STORE " + uid + " +FLAGS.SILENT (\\Deleted)");
            if (ok && uidPlus)
                ok = imapCommand(st, "UID EXPUNGE " + uid);
            expunge = true;
        }
        allOk = allOk && ok;
        done.append(c.id);
    }
    if (expunge && !uidPlus)
        imapCommand(st, "EXPUNGE");
    const bool recorded = store->clearChanges(done);
    // Moved and copied messages get their uids in the target folders.
    QSet<QString> targets;
    for (const auto &c : changes) {
        if (!c.targetPath.isEmpty())
            targets.insert(c.targetPath);
    }
    st->disconnect();
    if (!targets.isEmpty()) {
        auto again = openStore();
        for (const QString &t : targets) {
            const MailFolder f = store->folder(store->folderByPath(account.id(), t));
            if (f.id().isValid())
                syncFolder(again, f, qMax(20, store->countMessages(MailMessageKey::parentFolderId(f.id()))));
        }
        again->disconnect();
    }
    // Checked only now, so the target folders are synced even if clearing failed; this failure is
    // told ahead of a refused change.
    if (!recorded)
        throw RequestFailed { QObject::tr("The changes were sent, but not recorded as sent") };
    if (!allOk)
        throw RequestFailed { QObject::tr("The mail server refused some of the changes") };
}
