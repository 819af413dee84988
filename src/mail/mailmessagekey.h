#ifndef ORVI_MAIL_MAILMESSAGEKEY_H
#define ORVI_MAIL_MAILMESSAGEKEY_H

#include "mail/mailids.h"

#include <QList>
#include <QSharedData>
#include <QString>
#include <QVariantList>

// Selects messages of the store. An empty key selects every message; keys
// combine with & and |, and ~ negates one. The store turns a key into a
// query with bound values only.
class MailMessageKey
{
public:
    MailMessageKey() = default;

    static MailMessageKey id(const MailMessageIdList &ids);
    static MailMessageKey id(const MailMessageId &id);
    static MailMessageKey parentFolderId(const MailFolderId &folder);
    static MailMessageKey parentAccountId(const MailAccountId &account);
    // Messages whose status has every bit of mask set.
    static MailMessageKey status(quint64 mask);
    // Messages whose source is the folder (moves are recorded in place).
    static MailMessageKey sourceKey(const MailFolderId &folder) { return parentFolderId(folder); }
    // Messages the search actions keep only for a while.
    static MailMessageKey temporaryKey();

    bool isEmpty() const { return m_kind == None; }
    MailMessageKey operator&(const MailMessageKey &other) const;
    MailMessageKey operator|(const MailMessageKey &other) const;
    MailMessageKey operator~() const;
    bool operator==(const MailMessageKey &other) const;
    bool operator!=(const MailMessageKey &other) const { return !(*this == other); }

    // The WHERE clause ("1" for an empty key) and the values it binds.
    QString sql(QVariantList &bound) const;

private:
    enum Kind { None, Ids, Folder, Account, Status, And, Or };
    Kind m_kind = None;
    bool m_negated = false;
    QList<quint64> m_values;
    QList<MailMessageKey> m_children;
    QString describe() const;
};

#endif
