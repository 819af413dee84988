#ifndef ORVI_MAIL_MAILIDS_H
#define ORVI_MAIL_MAILIDS_H

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>

// Identifiers of the mail store: a positive row number of the store's table,
// 0 (invalid) for none. They pass between the mail classes by value.
template <int Kind> class MailId
{
public:
    MailId() = default;
    explicit MailId(quint64 value) : m_value(value) { }
    bool isValid() const { return m_value != 0; }
    quint64 toULongLong() const { return m_value; }
    bool operator==(const MailId &other) const { return m_value == other.m_value; }
    bool operator!=(const MailId &other) const { return m_value != other.m_value; }
    bool operator<(const MailId &other) const { return m_value < other.m_value; }

private:
    quint64 m_value = 0;
};

template <int Kind> inline uint qHash(const MailId<Kind> &id, uint seed = 0)
{
    return ::qHash(id.toULongLong(), seed);
}

using MailAccountId = MailId<1>;
using MailFolderId = MailId<2>;
using MailMessageId = MailId<3>;
using MailAccountIdList = QList<MailAccountId>;
using MailFolderIdList = QList<MailFolderId>;
using MailMessageIdList = QList<MailMessageId>;

// Where a part sits in a message: the containing message and the part's
// path of one-based indices ("2.1" is the first part of the second part).
class MailPartLocation
{
public:
    MailPartLocation() = default;
    MailPartLocation(const MailMessageId &message, const QString &path);
    // Reads the text form "<message id>-<path>"; a malformed text gives an
    // invalid location.
    explicit MailPartLocation(const QString &text);

    bool isValid() const;
    QString toString() const;
    QString path() const { return m_path; }
    MailMessageId containingMessageId() const { return m_message; }
    void setContainingMessageId(const MailMessageId &id) { m_message = id; }
    bool operator==(const MailPartLocation &other) const
    {
        return m_message == other.m_message && m_path == other.m_path;
    }

private:
    MailMessageId m_message;
    QString m_path;
};

Q_DECLARE_METATYPE(MailAccountId)
Q_DECLARE_METATYPE(MailFolderId)
Q_DECLARE_METATYPE(MailMessageId)
Q_DECLARE_METATYPE(MailMessageIdList)
Q_DECLARE_METATYPE(MailAccountIdList)
Q_DECLARE_METATYPE(MailFolderIdList)
Q_DECLARE_METATYPE(MailPartLocation)

namespace Mail {
// Registers the mail value types for queued signals; safe to call often.
void registerMetaTypes();
} // namespace Mail

#endif
