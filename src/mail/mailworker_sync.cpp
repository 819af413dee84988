/*
 * Brings the local store in line with the folders on an IMAP or POP3 server, fetches single
 * messages on request and starts the sending of local changes. synchronize() and
 * retrieveMessageList() open a store connection and pass it to syncFolder(), which compares uids,
 * removes, updates and then adds messages through addFetched(). The two retrieve methods for
 * messages find one by its uid and replace the local content with the whole message. Folders are
 * opened and closed through openFolder() and closeFolder(), which keep the shared list
 * openedFolders. Failures leave these methods as exceptions, and so do cancellations noticed by
 * checkCancel().
 */
#include "mail/logging.h"
#include "mail/mailmime.h"
#include "mail/mailmime_p.h"
#include "mail/mailworker_p.h"

#include <QLoggingCategory>

#include <algorithm>
#include <vmime/net/imap/IMAPFolder.hpp>

using namespace MailMimePrivate;
using namespace MailWorkerPrivate;

// Enough of the start of a message (or of a message sent as a part) to hold
// its header.
static const size_t headBytes = 64 * 1024;

namespace {

// The status bits that the server decides. syncFolder() overwrites these and leaves the other
// local bits, such as New, as they are.
const quint64 kServerFlags = MailMessage::Read | MailMessage::Replied | MailMessage::Important
    | MailMessage::Forwarded | MailMessage::Draft;

// The whole message as the server holds it, left unread there: its flags
// on the server change only by the changes the user makes.
MailMessage wholeMessage(const vmime::shared_ptr<net::message> &msg)
{
    std::string raw;
    vmime::utility::outputStreamStringAdapter os(raw);
    // Reads from byte 0 without a length limit. The last argument asks for a peek, without which
    // an IMAP server would set the seen flag.
    msg->extract(os, nullptr, 0, size_t(-1), true);
    os.flush();
    MailMessage message;
    MailMime::parse(QByteArray::fromStdString(raw), message);
    return message;
}

// The local status bits of IMAP flags.
quint64 statusFromFlags(int flags)
{
    quint64 s = 0;
    if (flags & net::message::FLAG_SEEN)
        s |= MailMessage::Read;
    if (flags & net::message::FLAG_REPLIED)
        s |= MailMessage::Replied;
    if (flags & net::message::FLAG_MARKED)
        s |= MailMessage::Important;
    if (flags & net::message::FLAG_PASSED)
        s |= MailMessage::Forwarded;
    if (flags & net::message::FLAG_DRAFT)
        s |= MailMessage::Draft;
    return s;
}

} // namespace

QString MailWorkerPrivate::pathText(const net::folder::path &path)
{
    QStringList parts;
    for (size_t i = 0; i < path.getSize(); ++i)
        parts.append(text(vmime::text(path.getComponentAt(i))));
    return parts.join(QLatin1Char('/'));
}

// Empty parts are dropped, so "/a//b" gives the two components a and b, and an empty text gives
// the root path.
net::folder::path MailWorkerPrivate::toPath(const QString &text)
{
    net::folder::path path;
    for (const QString &c : text.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        path.appendComponent(vmime::word(toStd(c), vmime::charset(vmime::charsets::UTF_8)));
    return path;
}

// Used for IMAP messages above the download size: the header is parsed from the first 64 KiB, and
// the parts come from the structure that syncFolder() has fetched beforehand. A message without a
// structure gets an empty part list.
MailMessage MailWorker::Private::headAndStructure(
    const Store &st, const Message &msg, const MailFolder &folder)
{
    MailMessage m;
    try {
        // The header as the server holds it, from the first bytes of the
        // message: VMime's own reading adds a host to a bare name.
        std::string head;
        vmime::utility::outputStreamStringAdapter os(head);
        msg->extract(os, nullptr, 0, headBytes, true);
        os.flush();
        MailMime::parseHeader(QByteArray::fromStdString(head), m);
        QList<MailMessagePart> parts;
        QSet<QByteArray> bodyTexts;
        auto structure = msg->getStructure();
        if (structure && structure->getPartCount() > 0)
            walkStructure(st, folder, msg, structure->getPartAt(0), QString(), {}, parts, bodyTexts);
        m.setParts(parts);
        listUnshownParts(m);
    } catch (const vmime::exception &) {
        // vmime::exception derives from std::exception, so this handler has to come first. It lets
        // failures of the connection or the server end the synchronisation instead of being taken
        // for an unreadable structure.
        throw;
    } catch (const std::exception &e) {
        // VMime could not read what the server holds of the message (its
        // parts' headers): it is kept with its header, to be retrieved
        // whole, and the next synchronisation goes on past it.
        qCDebug(lcMail) << "structure of" << fromStd(msg->getUID()) << "unreadable:" << e.what();
        // The parts may already be set when listUnshownParts() fails, so they are emptied again.
        m.setParts({});
    }
    return m;
}

// Stores one message that is new on the server. The caller must have fetched its uid and size, on
// IMAP also its flags, and the structure if it is larger than maxBytes(). An entry of waiting is
// used up by the first message that matches it; a second one with the same Message-Id is added as
// a message of its own.
void MailWorker::Private::addFetched(
    const Store &st, const Message &msg, const MailFolder &folder, QHash<QByteArray, MailMessageId> &waiting)
{
    const qint64 size = qint64(msg->getSize());
    // POP3 knows no structure: its messages come whole.
    MailMessage m = size <= maxBytes() || !isImap() ? wholeMessage(msg) : headAndStructure(st, msg, folder);
    m.setServerUid(QString::fromStdString(msg->getUID()));
    m.setParentFolderId(folder.id());
    m.setParentAccountId(account.id());
    m.setSize(size);
    // POP3 has no flags, so its messages all start as New and unread.
    const quint64 flags = isImap() ? statusFromFlags(msg->getFlags()) : 0;
    m.setStatus(MailMessage::Incoming | flags
        | ((flags & MailMessage::Read) ? quint64(0) : quint64(MailMessage::New)));

    // A message moved here by this program waits under its Message-Id for
    // its new uid.
    const MailMessageId known = waiting.take(m.messageIdHeader());
    // The local copy stays as it is and only learns its uid; what was just fetched is dropped.
    // Adding it instead would leave the message in the folder twice.
    if (known.isValid() && !m.messageIdHeader().isEmpty()) {
        MailMessage full = store->message(known);
        full.setServerUid(m.serverUid());
        kept(store->updateMessage(&full));
        return;
    }
    kept(store->addMessage(&m));
}

// The order of the steps matters: outdated messages go first, then flags are compared, then new
// messages are added, and only then are the local ones counted. The folder is taken by value
// because its validity, count and status are changed here before it is written back.
void MailWorker::Private::syncFolder(const Store &st, MailFolder folder, int minimum)
{
    checkCancel();
    auto vf = openFolder(st, folder);
    if (auto imap = vmime::dynamicCast<net::imap::IMAPFolder>(vf)) {
        const quint32 validity = imap->getUIDValidity();
        // A changed validity means that the old uids no longer name the same messages, so the
        // local ones are removed and fetched anew. A stored 0 stands for a folder without a known
        // validity, which loses nothing.
        if (folder.uidValidity() != 0 && folder.uidValidity() != validity)
            kept(store->removeMessages(
                MailMessageKey::parentFolderId(folder.id()), MailStore::NoRemovalRecord));
        folder.setUidValidity(validity);
    }
    // With an empty folder no list is requested, since the range from 1 to 0 names no message. The
    // list then stays empty, and the uids known locally count as gone.
    const size_t count = vf->getMessageCount();
    std::vector<vmime::shared_ptr<net::message>> all;
    if (count > 0) {
        all = vf->getMessages(net::messageSet::byNumber(1, count));
        vf->fetchMessages(all,
            net::fetchAttributes((isImap() ? net::fetchAttributes::FLAGS : 0) | net::fetchAttributes::UID
                | net::fetchAttributes::SIZE));
    }
    const QHash<QString, MailMessageId> local = store->serverUids(folder.id());
    QSet<QString> onServer;
    for (const auto &m : all)
        onServer.insert(QString::fromStdString(m->getUID()));
    MailMessageIdList gone;
    for (auto it = local.begin(); it != local.end(); ++it) {
        if (!onServer.contains(it.key()))
            gone.append(it.value());
    }
    // These messages have already left the server, so their removal is not recorded as a change to
    // be sent there.
    if (!gone.isEmpty())
        kept(store->removeMessages(MailMessageKey::id(gone), MailStore::NoRemovalRecord));
    // Flags changed elsewhere.
    if (isImap()) {
        for (const auto &m : all) {
            const MailMessageId id = local.value(QString::fromStdString(m->getUID()));
            if (!id.isValid())
                continue;
            MailMessage meta = store->messageMetaData(id);
            // Only the server's bits are replaced: a local New and Read with a server that reports
            // just the replied flag becomes New and Replied.
            const quint64 status = (meta.status() & ~kServerFlags) | statusFromFlags(m->getFlags());
            if (status != meta.status()) {
                // The whole message is loaded only when its status differs; for the comparison the
                // metadata is enough.
                MailMessage full = store->message(id);
                full.setStatus(status);
                kept(store->updateMessage(&full));
            }
        }
    }
    // The newest messages not yet in the store.
    std::vector<vmime::shared_ptr<net::message>> fresh;
    // The list is in the order of message numbers, so the newest are at its end. With 500 messages
    // and a minimum of 20, first is 480 and the entries 480 to 499 are looked at. A minimum of 0
    // gives first equal to count, and no new message is fetched.
    const size_t first = count > size_t(minimum) ? count - size_t(minimum) : 0;
    for (size_t i = first; i < all.size(); ++i) {
        if (!local.contains(QString::fromStdString(all[i]->getUID())))
            fresh.push_back(all[i]);
    }
    // Collected after the removals above, so that no entry points to a message that has just been
    // removed. Messages without a Message-Id are left out, as nothing could match them.
    QHash<QByteArray, MailMessageId> waiting;
    for (const MailMessageId &id : store->queryMessages(MailMessageKey::parentFolderId(folder.id()))) {
        const MailMessage meta = store->messageMetaData(id);
        if (meta.serverUid().isEmpty() && !meta.messageIdHeader().isEmpty())
            waiting.insert(meta.messageIdHeader(), id);
    }
    // The structure of those above the download size, which come in
    // parts; no envelope or header: the program reads them from the bytes
    // itself, and VMime's reading of them may fail on what a sender wrote.
    std::vector<vmime::shared_ptr<net::message>> large;
    for (const auto &m : fresh) {
        if (qint64(m->getSize()) > maxBytes())
            large.push_back(m);
    }
    // This must happen before addFetched(), where headAndStructure() reads the structure. POP3
    // messages come whole at any size and need none.
    if (!large.empty() && isImap())
        vf->fetchMessages(large, net::fetchAttributes(net::fetchAttributes::STRUCTURE));
    if (!fresh.empty()) {
        uint done = 0;
        progress(0, uint(fresh.size()));
        for (const auto &m : fresh) {
            // Each message is stored on its own, so those added before a cancellation remain.
            checkCancel();
            addFetched(st, m, folder, waiting);
            progress(++done, uint(fresh.size()));
        }
    }
    const int stored = store->countMessages(MailMessageKey::parentFolderId(folder.id()));
    // The folder as the store holds it now, with the validity of this sync.
    MailFolder current = store->folder(folder.id());
    // The folder was read before the download, which may take long. Starting from the current
    // record keeps changes made to it meanwhile from being overwritten.
    if (current.id().isValid()) {
        current.setUidValidity(folder.uidValidity());
        folder = current;
    }
    folder.setServerCount(int(count));
    folder.setStatus(MailFolder::Synchronized, true);
    // With 20 messages stored and 500 on the server the folder counts as partial; once the numbers
    // are equal the mark is taken away.
    folder.setStatus(MailFolder::PartialContent, stored < int(count));
    kept(store->updateFolder(&folder));
    closeFolder(vf);
}

void MailWorker::Private::synchronize()
{
    const int minimum = request.value(QStringLiteral("minimum")).toInt();
    status(QObject::tr("Synchronizing account %1").arg(account.name()));
    auto st = openStore();
    if (isImap()) {
        // The folder list is updated first, so that the loop below also reaches folders that are
        // new on the server.
        syncFolders(st);
        for (const MailFolderId &id : store->queryFolders(account.id())) {
            const MailFolder f = store->folder(id);
            if (f.hasStatus(MailFolder::SynchronizationEnabled) && !f.hasStatus(MailFolder::NonSelectable))
                syncFolder(st, f, minimum);
        }
    } else {
        syncFolder(st, pop3Inbox(), minimum);
    }
    st->disconnect();
}

void MailWorker::Private::retrieveMessageList()
{
    const MailFolder f = store->folder(MailFolderId(request.value(QStringLiteral("folder")).toULongLong()));
    // Checked before a connection is opened. A request without a folder arrives here as id 0.
    if (!f.id().isValid())
        throw RequestFailed { QObject::tr("The folder does not exist") };
    status(QObject::tr("Retrieving message list of %1").arg(f.displayName()));
    auto st = openStore();
    syncFolder(st, f, request.value(QStringLiteral("minimum")).toInt());
    st->disconnect();
}

// POP3 has a single mailbox, so the path matters for IMAP only.
MailWorker::Private::Folder MailWorker::Private::openFolder(const Store &st, const MailFolder &folder)
{
    auto vf = isImap() ? st->getFolder(toPath(folder.path())) : st->getDefaultFolder();
    // Listed before it is opened, so that the folder is known in openedFolders even if open()
    // throws.
    openedFolders.push_back(vf);
    vf->open(net::folder::MODE_READ_WRITE);
    return vf;
}

void MailWorker::Private::closeFolder(const Folder &vf)
{
    // Passing false closes without expunging, so messages marked as deleted are not removed by
    // merely closing the folder.
    vf->close(false);
    openedFolders.erase(std::remove(openedFolders.begin(), openedFolders.end(), vf), openedFolders.end());
}

// Returns null if no message has this uid. An IMAP server looks up the uid itself. POP3 message
// sets go by number, so there the uids of the whole mailbox are fetched and compared one by one.
vmime::shared_ptr<net::message> MailWorker::Private::findByUid(const Folder &vf, const QString &uid)
{
    if (isImap()) {
        auto list = vf->getMessages(net::messageSet::byUID(toStd(uid)));
        if (list.empty())
            return nullptr;
        vf->fetchMessages(list,
            net::fetchAttributes(
                net::fetchAttributes::UID | net::fetchAttributes::SIZE | net::fetchAttributes::STRUCTURE));
        return list.front();
    }
    const size_t count = vf->getMessageCount();
    if (count == 0)
        return nullptr;
    auto all = vf->getMessages(net::messageSet::byNumber(1, count));
    vf->fetchMessages(all, net::fetchAttributes(net::fetchAttributes::UID | net::fetchAttributes::SIZE));
    for (const auto &m : all) {
        if (QString::fromStdString(m->getUID()) == uid)
            return m;
    }
    return nullptr;
}

// Fetches the listed messages whole, one after the other, opening the folder anew for each.
// Messages unknown locally or without a server uid are skipped. One that has vanished from the
// server ends the run with an error, while those stored before it stay.
void MailWorker::Private::retrieveMessages()
{
    status(QObject::tr("Retrieving messages"));
    auto st = openStore();
    const QVariantList ids = request.value(QStringLiteral("ids")).toList();
    uint done = 0;
    for (const QVariant &v : ids) {
        checkCancel();
        MailMessage local = store->message(MailMessageId(v.toULongLong()));
        if (!local.id().isValid() || local.serverUid().isEmpty())
            continue;
        // Asked for on purpose: as large as the server said it is.
        answers->budget.setBodyLimit(qMax(maxBytes(), local.size()));
        const MailFolder f = store->folder(local.parentFolderId());
        auto vf = openFolder(st, f);
        auto msg = findByUid(vf, local.serverUid());
        if (!msg) {
            closeFolder(vf);
            throw RequestFailed { QObject::tr("The message is no longer on the server") };
        }
        MailMessage full = wholeMessage(msg);
        // The parsed message knows nothing of its place in the store. Its id, account, folder,
        // uid, status and size are copied from the local one, so that the update replaces that
        // record and keeps its flags.
        full.setId(local.id());
        full.setParentAccountId(local.parentAccountId());
        full.setParentFolderId(local.parentFolderId());
        full.setServerUid(local.serverUid());
        full.setStatus(local.status());
        full.setSize(local.size());
        kept(store->updateMessage(&full));
        closeFolder(vf);
        progress(++done, uint(ids.size()));
    }
    st->disconnect();
}

void MailWorker::Private::retrieveMessagePart()
{
    const MailPartLocation location(request.value(QStringLiteral("location")).toString());
    MailMessage local = store->message(location.containingMessageId());
    if (!local.id().isValid() || !local.contains(location))
        throw RequestFailed { QObject::tr("The message part does not exist") };
    status(QObject::tr("Retrieving message part"));
    answers->budget.setBodyLimit(qMax(maxBytes(), local.size()));
    auto st = openStore();
    const MailFolder f = store->folder(local.parentFolderId());
    auto vf = openFolder(st, f);
    auto msg = findByUid(vf, local.serverUid());
    if (!msg)
        throw RequestFailed { QObject::tr("The message is no longer on the server") };
    {
        // The whole message comes: VMime fetches no single parts here.
        const MailMessage full = wholeMessage(msg);
        // Only the raw bytes and the parts are replaced; the other fields of the local message
        // stay untouched.
        local.setRawBytes(full.rawBytes());
        local.setParts(full.parts());
    }
    kept(store->updateMessage(&local));
    closeFolder(vf);
    st->disconnect();
}

void MailWorker::Private::exportUpdates()
{
    const QList<MailStore::Change> changes = store->pendingChanges(account.id());
    // Without pending changes no connection is made at all.
    if (changes.isEmpty())
        return;
    status(QObject::tr("Sending changes of account %1").arg(account.name()));
    auto st = openStore();
    if (isImap())
        exportImapChanges(st, changes);
    else
        exportPop3Changes(st, changes);
}
