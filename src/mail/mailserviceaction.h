#ifndef ORVI_MAIL_MAILSERVICEACTION_H
#define ORVI_MAIL_MAILSERVICEACTION_H

#include "mail/mailids.h"
#include "mail/mailmessage.h"

#include <QObject>
#include <QPair>
#include <QString>
#include <QVariantMap>

// A request to the message server. Each call on an action sends one request;
// several may run on one action at once, and the action ends (Successful or
// Failed) when the last of them ended. With no message server to take it, or
// once the server is gone, the action fails.
class MailServiceAction : public QObject
{
    Q_OBJECT
public:
    enum Activity { Pending = 0, InProgress = 1, Successful = 2, Failed = 3 };
    Q_ENUM(Activity)

    struct Status
    {
        enum ErrorCode {
            ErrNoError = 0,
            ErrFrameworkFault,
            ErrLoginFailed,
            ErrCancel,
            ErrTimeout,
            ErrInvalidData
        };
        ErrorCode errorCode = ErrNoError;
        QString text;
        MailAccountId accountId;
        MailFolderId folderId;
        MailMessageId messageId;
        // Set when the server's certificate was refused before anything
        // was sent: the service of the account that met it ("imap4",
        // "pop3" or "smtp"), the server ("host:port"), what failed, and
        // the SHA-256 fingerprint of the server's certificate ("AB:CD:...").
        struct Certificate
        {
            QString service;
            QString server;
            QString problem;
            QString fingerprint;
        };
        Certificate certificate;
    };

    explicit MailServiceAction(QObject *parent = nullptr);
    ~MailServiceAction() override;

    Activity activity() const { return m_activity; }
    Status status() const { return m_status; }
    QPair<uint, uint> progress() const { return m_progress; }
    bool isRunning() const { return m_pending > 0; }

public slots:
    void cancelOperation();

signals:
    void activityChanged(MailServiceAction::Activity activity);
    void statusChanged(const MailServiceAction::Status &status);
    void progressChanged(uint value, uint total);

protected:
    void request(const QString &operation, QVariantMap arguments);
    // A request that needs no server (done here) ends at once; one whose
    // change the store refused (and told) ends failed.
    void finishLocally(bool ok = true);
    // The reports of a request, as the server sends them.
    void started();
    void serverStatus(const Status &status);
    void serverProgress(uint value, uint total);
    void serverFinished(bool ok);

private:
    friend class MailServerClient;
    void setActivity(Activity a);

    quint64 m_serial;
    Activity m_activity = Pending;
    Status m_status;
    QPair<uint, uint> m_progress;
    int m_pending = 0;
    bool m_failed = false;
};

// Fetches from the mail servers and sends the recorded local changes.
class MailRetrievalAction : public MailServiceAction
{
    Q_OBJECT
public:
    enum RetrievalSpecification { Flags = 0, MetaData, Content };
    using MailServiceAction::MailServiceAction;

    void synchronize(const MailAccountId &account, uint minimum);
    void retrieveMessageList(const MailAccountId &account, const MailFolderId &folder, uint minimum);
    void retrieveMessages(const MailMessageIdList &ids, RetrievalSpecification spec = Content);
    void retrieveMessageRange(const MailMessageId &id, uint minimum);
    void retrieveMessagePart(const MailPartLocation &location);
    void retrieveMessagePartRange(const MailPartLocation &location, uint minimum);
    void exportUpdates(const MailAccountId &account);
};

// Deletions of messages and the folder operations on the server.
class MailStorageAction : public MailServiceAction
{
    Q_OBJECT
public:
    using MailServiceAction::MailServiceAction;

    // Removes the messages from the store and, at the next export, from the
    // server.
    void deleteMessages(const MailMessageIdList &ids);
    void onlineCreateFolder(const QString &name, const MailAccountId &account, const MailFolderId &parent);
    void onlineDeleteFolder(const MailFolderId &folder);
    void onlineRenameFolder(const MailFolderId &folder, const QString &name);
    // Stores the messages into a folder of their account on the server (the
    // composer's drafts).
    void onlineAppendMessages(const MailMessageIdList &ids, const MailFolderId &folder);
};

// Sends the outbox messages of an account through its SMTP server.
class MailTransmitAction : public MailServiceAction
{
    Q_OBJECT
public:
    using MailServiceAction::MailServiceAction;

    void transmitMessages(const MailAccountId &account);
};

Q_DECLARE_METATYPE(MailServiceAction::Status)

#endif
