/*
 * Turns calls on an action into named requests with a map of arguments and hands them to
 * MailServerClient; the server's reports come back through serverStatus(), serverProgress() and
 * serverFinished(). The subclasses build the arguments, in part from what the local store knows of
 * a message or folder, and pass them to request(). The base class counts open requests in
 * m_pending: started() raises the count, serverFinished() lowers it, and at zero the action ends
 * as Successful or Failed.
 */
#include "mail/mailserviceaction.h"

#include "database/msettings.h"
#include "mail/mailserverclient.h"
#include "mail/mailstore.h"

#include <QSet>

#include <atomic>

namespace {
// Incremented before use, so the first action gets 1; atomic, so actions made in different threads
// still get distinct serials.
std::atomic<quint64> s_serial { 0 };

QVariantList idList(const MailMessageIdList &ids)
{
    QVariantList list;
    for (const MailMessageId &id : ids)
        list.append(id.toULongLong());
    return list;
}
} // namespace

MailServiceAction::MailServiceAction(QObject *parent) : QObject(parent), m_serial(++s_serial)
{
    Mail::registerMetaTypes();
    qRegisterMetaType<MailServiceAction::Activity>("MailServiceAction::Activity");
    qRegisterMetaType<MailServiceAction::Status>("MailServiceAction::Status");
}

MailServiceAction::~MailServiceAction()
{
    if (MailServerClient *client = MailServerClient::instance())
        client->forget(this);
}

void MailServiceAction::cancelOperation()
{
    if (m_pending > 0)
        MailServerClient::instance()->cancel(this);
}

void MailServiceAction::request(const QString &operation, QVariantMap arguments)
{
    arguments.insert(QStringLiteral("op"), operation);
    // The server checks certificates against these authorities as well as
    // the system's.
    arguments.insert(QStringLiteral("ca"),
        MSettings::instance()->value(QStringLiteral("mail/ca-certificates")).toString());
    // Counted before it is sent: a report arriving during send() would otherwise meet m_pending at
    // 0, and serverFinished() would drop it.
    started();
    MailServerClient::instance()->send(this, arguments);
}

// Goes through the same count as a server request, so it can join a run: with two requests open,
// m_pending goes 2, 3, 2 and the activity stays InProgress, but a false ok still makes the run end
// as Failed.
void MailServiceAction::finishLocally(bool ok)
{
    started();
    serverFinished(ok);
}

void MailServiceAction::started()
{
    // Only the first request of a run clears the old result; one that joins later keeps the
    // failures and progress noted so far.
    if (m_pending == 0) {
        m_failed = false;
        m_progress = qMakePair(0u, 0u);
    }
    ++m_pending;
    setActivity(InProgress);
}

void MailServiceAction::setActivity(Activity a)
{
    // Requests that join a run do not repeat the InProgress signal.
    if (m_activity == a && a == InProgress)
        return;
    m_activity = a;
    emit activityChanged(a);
}

void MailServiceAction::serverStatus(const Status &status)
{
    m_status = status;
    emit statusChanged(status);
}

void MailServiceAction::serverProgress(uint value, uint total)
{
    m_progress = qMakePair(value, total);
    emit progressChanged(value, total);
}

void MailServiceAction::serverFinished(bool ok)
{
    // A report with no open request is ignored, which keeps the count from going below zero.
    if (m_pending <= 0)
        return;
    // A failure sticks: three requests ending true, false, true take the count to 2, 1, 0, and the
    // action ends once, as Failed.
    m_failed = m_failed || !ok;
    if (--m_pending == 0)
        setActivity(m_failed ? Failed : Successful);
}

void MailRetrievalAction::synchronize(const MailAccountId &account, uint minimum)
{
    request(QStringLiteral("synchronize"),
        { { QStringLiteral("account"), account.toULongLong() }, { QStringLiteral("minimum"), minimum } });
}

void MailRetrievalAction::retrieveMessageList(
    const MailAccountId &account, const MailFolderId &folder, uint minimum)
{
    request(QStringLiteral("retrieveMessageList"),
        { { QStringLiteral("account"), account.toULongLong() },
            { QStringLiteral("folder"), folder.toULongLong() }, { QStringLiteral("minimum"), minimum } });
}

void MailRetrievalAction::retrieveMessages(const MailMessageIdList &ids, RetrievalSpecification spec)
{
    // The request names one account, that of the first id, so the ids of one call should share it.
    // For an empty list value(0) gives a default id instead of reading out of range.
    const MailMessage first = MailStore::instance()->messageMetaData(ids.value(0));
    request(QStringLiteral("retrieveMessages"),
        { { QStringLiteral("account"), first.parentAccountId().toULongLong() },
            { QStringLiteral("ids"), idList(ids) }, { QStringLiteral("spec"), int(spec) } });
}

void MailRetrievalAction::retrieveMessageRange(const MailMessageId &id, uint minimum)
{
    // The range is fetched whole: parts are the unit of download here.
    Q_UNUSED(minimum)
    retrieveMessages({ id }, Content);
}

void MailRetrievalAction::retrieveMessagePart(const MailPartLocation &location)
{
    const MailMessage m = MailStore::instance()->messageMetaData(location.containingMessageId());
    request(QStringLiteral("retrieveMessagePart"),
        { { QStringLiteral("account"), m.parentAccountId().toULongLong() },
            { QStringLiteral("location"), location.toString() } });
}

void MailRetrievalAction::retrieveMessagePartRange(const MailPartLocation &location, uint minimum)
{
    Q_UNUSED(minimum)
    retrieveMessagePart(location);
}

void MailRetrievalAction::exportUpdates(const MailAccountId &account)
{
    request(QStringLiteral("exportUpdates"), { { QStringLiteral("account"), account.toULongLong() } });
}

void MailStorageAction::deleteMessages(const MailMessageIdList &ids)
{
    MailStore *store = MailStore::instance();
    QSet<quint64> accounts;
    // The accounts are looked up before the removal, while the store still has the messages.
    for (const MailMessageId &id : ids)
        accounts.insert(store->messageMetaData(id).parentAccountId().toULongLong());
    // Nothing was removed nor recorded for the server: the store told why.
    if (!store->removeMessages(MailMessageKey::id(ids), MailStore::CreateRemovalRecord)) {
        finishLocally(false);
        return;
    }
    // 0 names no account to export. From {0, 3, 5} two requests go out, for 3 and 5, and the
    // action ends when both have finished; when nothing is left it ends Successful at once.
    accounts.remove(0);
    if (accounts.isEmpty()) {
        finishLocally();
        return;
    }
    for (quint64 account : accounts)
        request(QStringLiteral("exportUpdates"), { { QStringLiteral("account"), account } });
}

void MailStorageAction::onlineCreateFolder(
    const QString &name, const MailAccountId &account, const MailFolderId &parent)
{
    request(QStringLiteral("createFolder"),
        { { QStringLiteral("account"), account.toULongLong() },
            { QStringLiteral("folder"), parent.toULongLong() }, { QStringLiteral("name"), name } });
}

void MailStorageAction::onlineDeleteFolder(const MailFolderId &folder)
{
    const MailFolder f(folder);
    request(QStringLiteral("deleteFolder"),
        { { QStringLiteral("account"), f.parentAccountId().toULongLong() },
            { QStringLiteral("folder"), folder.toULongLong() } });
}

void MailStorageAction::onlineRenameFolder(const MailFolderId &folder, const QString &name)
{
    const MailFolder f(folder);
    request(QStringLiteral("renameFolder"),
        { { QStringLiteral("account"), f.parentAccountId().toULongLong() },
            { QStringLiteral("folder"), folder.toULongLong() }, { QStringLiteral("name"), name } });
}

void MailStorageAction::onlineAppendMessages(const MailMessageIdList &ids, const MailFolderId &folder)
{
    // The account sent is that of the target folder, not one looked up from the messages.
    const MailFolder f(folder);
    request(QStringLiteral("appendMessages"),
        { { QStringLiteral("account"), f.parentAccountId().toULongLong() },
            { QStringLiteral("folder"), folder.toULongLong() }, { QStringLiteral("ids"), idList(ids) } });
}

void MailTransmitAction::transmitMessages(const MailAccountId &account)
{
    request(QStringLiteral("transmitMessages"), { { QStringLiteral("account"), account.toULongLong() } });
}
