/*
 * Supplies the POP3 side of the mail worker: its one local folder and the sending of pending
 * deletions. synchronize() hands the folder from pop3Inbox() to syncFolder(). exportUpdates()
 * passes its open store and the pending changes to exportPop3Changes(), which also disconnects
 * that store. Only deletions reach the server, and only if the account's canDelete setting is "1".
 */
#include "mail/mailworker_p.h"

using namespace MailWorkerPrivate;

MailFolder MailWorker::Private::pop3Inbox()
{
    MailFolderId id = store->folderByPath(account.id(), QStringLiteral("INBOX"));
    MailFolder inbox = store->folder(id);
    if (!inbox.id().isValid()) {
        inbox.setPath(QStringLiteral("INBOX"));
        inbox.setDisplayName(QStringLiteral("INBOX"));
        inbox.setParentAccountId(account.id());
        inbox.setStatus(MailFolder::SynchronizationEnabled);
        kept(store->addFolder(&inbox));
    }
    return inbox;
}

void MailWorker::Private::exportPop3Changes(const Store &st, const QList<MailStore::Change> &changes)
{
    QList<qint64> done;
    const bool canDelete
        = config.serviceConfiguration(QStringLiteral("pop3")).value(QStringLiteral("canDelete"))
        == QLatin1String("1");
    QSet<QString> doomed;
    for (const auto &c : changes) {
        if (c.kind == QLatin1String("delete") && canDelete)
            doomed.insert(c.serverUid);
        // A change that is not sent is cleared too, or it would stay pending.
        done.append(c.id);
    }
    if (!doomed.isEmpty()) {
        auto vf = st->getDefaultFolder();
        vf->open(net::folder::MODE_READ_WRITE);
        const size_t count = vf->getMessageCount();
        if (count > 0) {
            auto all = vf->getMessages(net::messageSet::byNumber(1, count));
            // Message numbers hold for one session only, so the recorded uids are matched against
            // a fresh list.
            vf->fetchMessages(all, net::fetchAttributes(net::fetchAttributes::UID));
            std::vector<size_t> numbers;
            for (const auto &m : all) {
                if (doomed.contains(QString::fromStdString(m->getUID())))
                    numbers.push_back(m->getNumber());
            }
            if (!numbers.empty())
                vf->deleteMessages(net::messageSet::byNumber(numbers));
        }
        // Passing true expunges the messages marked above.
        vf->close(true);
    }
    const bool recorded = store->clearChanges(done);
    st->disconnect();
    if (!recorded)
        throw RequestFailed { QObject::tr("The changes were sent, but not recorded as sent") };
}
