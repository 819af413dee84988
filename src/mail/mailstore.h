#ifndef ORVI_MAIL_MAILSTORE_H
#define ORVI_MAIL_MAILSTORE_H

#include "mail/mailaccount.h"
#include "mail/mailfolder.h"
#include "mail/mailmessage.h"
#include "mail/mailmessagekey.h"

#include <QDateTime>
#include <QObject>
#include <QSqlDatabase>

#include <atomic>
#include <functional>

class QSqlError;

// The local mail store: accounts, folders and messages in an SQLite file
// of the folder "mail" of the user's data folder, message contents in files
// beside it, all readable by the user alone. The program and its message
// server share it; each change is announced by a signal here and, through
// the notice sink, to the other processes (the message server relays).
//
// Local changes of messages (flags, moves, copies, deletions) apply to the
// store at once and are recorded; the server sends them to the mail server
// on the next export of the account.
//
// Every change is one transaction: it is stored whole or not at all. A
// change that fails returns false, emits errorOccurred once and leaves the
// store as it was; nothing is announced for it. The tables have a version
// (SQLite's user_version): opening a store of an earlier version brings it
// up to date with the numbered steps in mailstore_schema.cpp.
//
// Passwords of an account live in the credential store under
// "mail/<account id>/incoming" and "mail/<account id>/outgoing".
class MailStore : public QObject
{
    Q_OBJECT
public:
    // Codes come over the message server's connection as numbers; the fixed
    // type keeps one this version does not know a valid value.
    enum ErrorCode : int {
        NoError = 0,
        InvalidId = 1,
        ConstraintFailure = 2,
        ContentInaccessible = 3,
        NotYetImplemented = 4,
        ContentNotRemoved = 5,
        FrameworkFault = 6,
        StorageInaccessible = 7,
    };
    Q_ENUM(ErrorCode)
    enum MessageRemovalOption { NoRemovalRecord = 1, CreateRemovalRecord = 2 };

    // A recorded local change, waiting for the export of its account.
    struct Change
    {
        qint64 id = 0;
        QString kind; // "flags", "move", "copy", "delete"
        MailMessageId message;
        QString serverUid;
        QString folderPath;
        QString targetPath;
        quint64 setMask = 0;
        quint64 unsetMask = 0;
    };

    // What the message list shows of a message, read in one query.
    struct Row
    {
        MailMessageId id;
        QString subject;
        QString from;
        QDateTime date;
        qint64 size = 0;
        quint64 status = 0;
        QByteArray messageIdHeader;
        QByteArray inReplyTo;
    };

    // The store of this process, opened on first use in the folder given to
    // setStoreFolder (default: "mail" in the user's data folder).
    static MailStore *instance();
    static void setStoreFolder(const QString &folder);
    static QString storeFolder();
    // Closes the store of this process (tests, the server at its end).
    static void shutdown();
    // The version of the tables this program writes.
    static int schemaVersion();

    bool isAvailable() const { return m_available; }
    // Why the store could not be opened, as the user reads it ("... the
    // disk is full"); empty while it is available.
    QString unavailableReason() const;
    ErrorCode lastError() const { return m_lastError; }

    // Accounts.
    bool addAccount(MailAccount *account, MailAccountConfiguration *configuration);
    bool updateAccount(MailAccount *account, MailAccountConfiguration *configuration = nullptr);
    // Removes the account with its folders, messages, content files and
    // passwords.
    bool removeAccount(const MailAccountId &id);
    MailAccount account(const MailAccountId &id) const;
    MailAccountConfiguration accountConfiguration(const MailAccountId &id) const;
    // Accounts whose status has every bit of statusMask, of the message type
    // (any with -1), in the order they were added.
    MailAccountIdList queryAccounts(quint64 statusMask = 0, int messageType = -1) const;
    static QString passwordKey(const MailAccountId &id, const QString &which);
    static QString readPassword(const MailAccountId &id, const QString &which);
    static bool writePassword(const MailAccountId &id, const QString &which, const QString &password);

    // Folders.
    bool addFolder(MailFolder *folder);
    bool updateFolder(MailFolder *folder);
    bool removeFolder(const MailFolderId &id);
    MailFolder folder(const MailFolderId &id) const;
    MailFolderIdList queryFolders(const MailAccountId &account, bool topLevelOnly = false) const;
    MailFolderIdList childFolders(const MailFolderId &parent) const;
    MailFolderIdList descendantFolders(const MailFolderId &ancestor) const;
    MailFolderId folderByPath(const MailAccountId &account, const QString &path) const;

    // Messages. Ids come newest first (by date).
    bool addMessage(MailMessage *message);
    bool updateMessage(MailMessage *message);
    MailMessage message(const MailMessageId &id) const;
    MailMessage messageMetaData(const MailMessageId &id) const;
    MailMessageIdList queryMessages(
        const MailMessageKey &key = MailMessageKey(), int limit = -1, int offset = 0) const;
    int countMessages(const MailMessageKey &key = MailMessageKey()) const;
    QList<Row> messageRows(const MailMessageKey &key) const;
    bool removeMessages(const MailMessageKey &key, MessageRemovalOption option = CreateRemovalRecord);
    MailMessageId messageByServerUid(const MailFolderId &folder, const QString &uid) const;
    // The server uids of a folder's messages.
    QHash<QString, MailMessageId> serverUids(const MailFolderId &folder) const;

    // Local changes, recorded for the next export.
    bool flagMessages(const MailMessageIdList &ids, quint64 setMask, quint64 unsetMask);
    bool moveToFolder(const MailMessageIdList &ids, const MailFolderId &folder);
    bool copyToFolder(const MailMessageIdList &ids, const MailFolderId &folder);
    QList<Change> pendingChanges(const MailAccountId &account) const;
    bool clearChanges(const QList<qint64> &changeIds);

    // Transmission of the outbox. A message is marked as being sent
    // (MailMessage::Sending) before its SMTP transaction and as sent after
    // it, so that one whose sending stopped in between (the record failed,
    // the server ended) is never sent again on its own. beginSending marks
    // the message when it waits in the outbox and is not being sent;
    // another message stays as it is. endSending ends the mark: sent, the
    // message leaves the outbox as sent; not sent, it waits again.
    bool beginSending(const MailMessageId &id);
    bool endSending(const MailMessageId &id, bool sent);

    // Messages of a newsletter, one per address (compared in lower case):
    // state "queued" (in the outbox), "sent" (the server took it) or
    // "failed". An unknown address gives an empty state.
    bool recordNewsletterMessage(const QByteArray &newsletter, const QString &address,
        const MailMessageId &message, const QString &state);
    QString newsletterState(
        const QByteArray &newsletter, const QString &address, MailMessageId *message = nullptr) const;

    // Where the bytes of a message are kept.
    QString contentPath(const MailMessageId &id) const;

    // Announcement of changes to the other processes: set by the connection
    // to the message server (or by the server itself).
    void setNoticeSink(std::function<void(const QString &, const QList<quint64> &)> sink);
    // A change that another process made; emits the matching signal.
    void receiveNotice(const QString &kind, const QList<quint64> &ids);

signals:
    void accountsAdded(const MailAccountIdList &ids);
    void accountsUpdated(const MailAccountIdList &ids);
    void accountsRemoved(const MailAccountIdList &ids);
    void foldersAdded(const MailFolderIdList &ids);
    void foldersUpdated(const MailFolderIdList &ids);
    void foldersRemoved(const MailFolderIdList &ids);
    void messagesAdded(const MailMessageIdList &ids);
    void messagesUpdated(const MailMessageIdList &ids);
    void messagesRemoved(const MailMessageIdList &ids);
    void messageContentsModified(const MailMessageIdList &ids);
    void errorOccurred(MailStore::ErrorCode code);

private:
    class Transaction;

    explicit MailStore(const QString &folder);
    ~MailStore() override;

    QSqlDatabase db() const;
    bool upgradeSchema();
    void fail(ErrorCode code) const;
    // Notes an error of the database: one for want of space names the
    // reason should the store not open.
    void noteError(const QSqlError &error) const;
    void announce(const QString &kind, const QList<quint64> &ids);
    bool writeContent(const MailMessage &message, Transaction &tx);
    void readContent(MailMessage &message) const;
    // Records a change of the message m as it is stored (its account, uid
    // and folder), for the next export of its account.
    bool recordChange(const MailMessage &m, const QString &kind, Transaction &tx,
        const QString &targetPath = QString(), quint64 setMask = 0, quint64 unsetMask = 0);
    bool writeConfiguration(Transaction &tx, const MailAccountId &id, const MailAccountConfiguration &config);

    QString m_folder;
    QString m_connectionPrefix;
    bool m_available = false;
    mutable std::atomic<bool> m_diskFull { false };
    mutable ErrorCode m_lastError = NoError;
    std::function<void(const QString &, const QList<quint64> &)> m_sink;
};

Q_DECLARE_METATYPE(MailStore::ErrorCode)

#endif
