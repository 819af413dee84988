/*
 * Holds the metadata of a mail folder as a plain value: the setters change this copy alone, and
 * nothing here writes it back to the store. A default-constructed folder has invalid ids and zero
 * counts, so it belongs to no account. The status is one 64-bit word, replaced whole or changed
 * flag by flag.
 */
#ifndef ORVI_MAIL_MAILFOLDER_H
#define ORVI_MAIL_MAILFOLDER_H

#include "mail/mailids.h"

#include <QString>

// A folder of an account as the store keeps it; its path is the server's
// full name of the folder.
class MailFolder
{
public:
    enum StatusFlag : quint64 {
        SynchronizationEnabled = 1 << 0,
        Synchronized = 1 << 1,
        PartialContent = 1 << 2,
        CanCreateChildren = 1 << 3,
        CanDelete = 1 << 4,
        CanRename = 1 << 5,
        NonSelectable = 1 << 6,
    };

    MailFolder() = default;
    explicit MailFolder(const MailFolderId &id);

    MailFolderId id() const { return m_id; }
    void setId(const MailFolderId &id) { m_id = id; }
    QString path() const { return m_path; }
    void setPath(const QString &path) { m_path = path; }
    // Falls back to the full path, so a folder without a name of its own still has something to
    // show.
    QString displayName() const { return m_displayName.isEmpty() ? m_path : m_displayName; }
    void setDisplayName(const QString &name) { m_displayName = name; }
    MailFolderId parentFolderId() const { return m_parent; }
    void setParentFolderId(const MailFolderId &id) { m_parent = id; }
    MailAccountId parentAccountId() const { return m_account; }
    void setParentAccountId(const MailAccountId &id) { m_account = id; }
    quint64 status() const { return m_status; }
    void setStatus(quint64 status) { m_status = status; }
    void setStatus(StatusFlag flag, bool on)
    {
        // Other flags stay as they are: status 5 with PartialContent (4) turned off becomes 1, and
        // turning it off again leaves 1.
        m_status = on ? (m_status | flag) : (m_status & ~quint64(flag));
    }
    bool hasStatus(StatusFlag flag) const { return (m_status & flag) != 0; }
    int serverCount() const { return m_serverCount; }
    void setServerCount(int count) { m_serverCount = count; }
    quint32 uidValidity() const { return m_uidValidity; }
    void setUidValidity(quint32 v) { m_uidValidity = v; }

private:
    MailFolderId m_id;
    QString m_path;
    QString m_displayName;
    MailFolderId m_parent;
    MailAccountId m_account;
    quint64 m_status = 0;
    int m_serverCount = 0;
    quint32 m_uidValidity = 0;
};

#endif
