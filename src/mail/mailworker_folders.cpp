/*
 * Carries out the worker's folder requests: create, delete and rename a folder, and append stored
 * messages to one. Each reads its arguments from request, opens a connection of its own and
 * changes the server before the local store, so an exception from the server leaves the local
 * folders as they were. Creating leaves the local side to syncFolders(), while appending ends in
 * syncFolder(), which gives the new copies their uids.
 */
#include "mail/mailworker_p.h"

using namespace MailWorkerPrivate;

namespace {

MailMessageIdList idsOf(const QVariantList &values)
{
    MailMessageIdList ids;
    for (const QVariant &v : values)
        ids.append(MailMessageId(v.toULongLong()));
    return ids;
}

} // namespace

void MailWorker::Private::createFolder()
{
    const MailFolder parent
        = store->folder(MailFolderId(request.value(QStringLiteral("folder")).toULongLong()));
    const QString name = request.value(QStringLiteral("name")).toString();
    // Without a valid parent the folder goes to the top level: parent "a" and name "b" give "a/b",
    // no parent gives "b".
    const QString path = parent.id().isValid() ? parent.path() + QLatin1Char('/') + name : name;
    auto st = openStore();
    st->getFolder(toPath(path))->create(net::folderAttributes());
    syncFolders(st);
    st->disconnect();
}

void MailWorker::Private::deleteFolder()
{
    const MailFolder f = store->folder(MailFolderId(request.value(QStringLiteral("folder")).toULongLong()));
    if (!f.id().isValid())
        throw RequestFailed { QObject::tr("The folder does not exist") };
    auto st = openStore();
    st->getFolder(toPath(f.path()))->destroy();
    kept(store->removeFolder(f.id()));
    st->disconnect();
}

void MailWorker::Private::renameFolder()
{
    MailFolder f = store->folder(MailFolderId(request.value(QStringLiteral("folder")).toULongLong()));
    if (!f.id().isValid())
        throw RequestFailed { QObject::tr("The folder does not exist") };
    const QString name = request.value(QStringLiteral("name")).toString();
    // Drops the last component: "a/b" gives "a", and a top-level "b" gives an empty text, so the
    // new name stands alone.
    const QString parentPath = f.path().section(QLatin1Char('/'), 0, -2);
    const QString path = parentPath.isEmpty() ? name : parentPath + QLatin1Char('/') + name;
    auto st = openStore();
    st->getFolder(toPath(f.path()))->rename(toPath(path));
    const QString oldPath = f.path();
    // Descendants hold full paths, so the old prefix is replaced in each: with "a/b" renamed to
    // "a/c", "a/b/x" keeps "/x" and becomes "a/c/x".
    for (const MailFolderId &id : store->descendantFolders(f.id())) {
        MailFolder child = store->folder(id);
        child.setPath(path + child.path().mid(oldPath.size()));
        kept(store->updateFolder(&child));
    }
    f.setPath(path);
    f.setDisplayName(name);
    kept(store->updateFolder(&f));
    st->disconnect();
}

void MailWorker::Private::appendMessages()
{
    const MailFolder f = store->folder(MailFolderId(request.value(QStringLiteral("folder")).toULongLong()));
    if (!f.id().isValid() || !isImap())
        throw RequestFailed { QObject::tr("The folder does not exist") };
    auto st = openStore();
    appendTo(st, f, idsOf(request.value(QStringLiteral("ids")).toList()));
    st->disconnect();
}

void MailWorker::Private::appendTo(const Store &st, const MailFolder &f, const MailMessageIdList &ids)
{
    auto vf = st->getFolder(toPath(f.path()));
    openedFolders.push_back(vf);
    vf->open(net::folder::MODE_READ_WRITE);
    for (const MailMessageId &id : ids) {
        MailMessage m = store->message(id);
        if (!m.id().isValid())
            continue;
        const std::string raw = m.toRfc2822().toStdString();
        vmime::utility::inputStreamStringAdapter in(raw);
        int flags = net::message::FLAG_SEEN;
        if (m.hasStatus(MailMessage::Draft))
            flags |= net::message::FLAG_DRAFT;
        vf->addMessage(in, raw.size(), flags);
        // The stored copy waits in the folder for its uid (next sync).
        if (m.parentFolderId() != f.id()) {
            m.setParentFolderId(f.id());
            // A uid counts only within its own folder, so the old one must not stay with the new
            // parent.
            m.setServerUid(QString());
            if (!store->updateMessage(&m))
                throw RequestFailed { QObject::tr("\"%1\" is in %2 on the server, but not here")
                                          .arg(m.subject(), f.displayName()) };
        }
    }
    closeFolder(vf);
    vf.reset();
    // The copies moved above count here: 3 messages give a minimum of 20, 35 give 35.
    syncFolder(st, f, qMax(20, store->countMessages(MailMessageKey::parentFolderId(f.id()))));
}
