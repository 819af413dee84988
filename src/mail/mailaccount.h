#ifndef ORVI_MAIL_MAILACCOUNT_H
#define ORVI_MAIL_MAILACCOUNT_H

#include "mail/mailaddress.h"
#include "mail/mailids.h"

#include <QMap>
#include <QStringList>

// A mail account as the store keeps it. MailAccount(id) reads it from the
// store; MailStore::addAccount and updateAccount write it.
class MailAccount
{
public:
    enum StatusFlag : quint64 {
        Enabled = 1 << 0,
        MessageSource = 1 << 1,
        CanRetrieve = 1 << 2,
        MessageSink = 1 << 3,
        CanTransmit = 1 << 4,
        UserEditable = 1 << 5,
        UserRemovable = 1 << 6,
        CanCreateFolders = 1 << 7,
        // The server's folders were looked at for the standard folders the
        // account names none of (its first folder sync).
        StandardFoldersFound = 1 << 8,
    };
    enum StandardFolder { DraftsFolder = 0, SentFolder = 1, TrashFolder = 2, JunkFolder = 3 };
    // Message types of an account; mail is the only one here.
    enum MessageType { NoType = 0, Email = 8 };

    MailAccount() = default;
    explicit MailAccount(const MailAccountId &id);

    MailAccountId id() const { return m_id; }
    void setId(const MailAccountId &id) { m_id = id; }
    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    QString signature() const { return m_signature; }
    void setSignature(const QString &signature) { m_signature = signature; }
    MailAddress fromAddress() const { return m_from; }
    void setFromAddress(const MailAddress &from) { m_from = from; }
    int messageType() const { return m_messageType; }
    void setMessageType(int type) { m_messageType = type; }
    quint64 status() const { return m_status; }
    void setStatus(quint64 status) { m_status = status; }
    void setStatus(StatusFlag flag, bool on);
    bool hasStatus(StatusFlag flag) const { return (m_status & flag) != 0; }
    MailFolderId standardFolder(StandardFolder kind) const;
    void setStandardFolder(StandardFolder kind, const MailFolderId &folder);
    QMap<int, MailFolderId> standardFolders() const { return m_folders; }

private:
    MailAccountId m_id;
    QString m_name;
    QString m_signature;
    MailAddress m_from;
    int m_messageType = NoType;
    quint64 m_status = 0;
    QMap<int, MailFolderId> m_folders;
};

// The services of an account ("imap4", "pop3", "smtp", ...), each a set of
// text values by key.
class MailAccountConfiguration
{
public:
    class ServiceConfiguration
    {
    public:
        QString service() const { return m_service; }
        QString value(const QString &key, const QString &fallback = QString()) const
        {
            return m_values.value(key, fallback);
        }
        void setValue(const QString &key, const QString &value) { m_values.insert(key, value); }
        void removeValue(const QString &key) { m_values.remove(key); }
        QMap<QString, QString> values() const { return m_values; }

    private:
        friend class MailAccountConfiguration;
        QString m_service;
        QMap<QString, QString> m_values;
    };

    MailAccountConfiguration() = default;
    explicit MailAccountConfiguration(const MailAccountId &id);

    MailAccountId id() const { return m_id; }
    void setId(const MailAccountId &id) { m_id = id; }
    QStringList services() const { return m_services.keys(); }
    bool addServiceConfiguration(const QString &service);
    bool removeServiceConfiguration(const QString &service);
    ServiceConfiguration &serviceConfiguration(const QString &service);
    const ServiceConfiguration serviceConfiguration(const QString &service) const;

private:
    MailAccountId m_id;
    QMap<QString, ServiceConfiguration> m_services;
};

#endif
