/*
 * Builds search conditions for messages as a small tree and turns it into an SQL clause with bound
 * values. The factories make leaves, the operators combine copies of keys or flip a negation mark,
 * and sql() walks the tree, writing placeholders into the text and the values into a list. Nothing
 * is run here.
 */
#include "mail/mailmessagekey.h"

#include "mail/mailmessage.h"

#include <QStringList>

MailMessageKey MailMessageKey::id(const MailMessageIdList &ids)
{
    MailMessageKey k;
    k.m_kind = Ids;
    for (const MailMessageId &i : ids)
        k.m_values.append(i.toULongLong());
    return k;
}

MailMessageKey MailMessageKey::id(const MailMessageId &one)
{
    return id(MailMessageIdList { one });
}

MailMessageKey MailMessageKey::parentFolderId(const MailFolderId &folder)
{
    MailMessageKey k;
    k.m_kind = Folder;
    k.m_values.append(folder.toULongLong());
    return k;
}

MailMessageKey MailMessageKey::parentAccountId(const MailAccountId &account)
{
    MailMessageKey k;
    k.m_kind = Account;
    k.m_values.append(account.toULongLong());
    return k;
}

MailMessageKey MailMessageKey::status(quint64 mask)
{
    MailMessageKey k;
    k.m_kind = Status;
    k.m_values.append(mask);
    return k;
}

MailMessageKey MailMessageKey::temporaryKey()
{
    return status(MailMessage::Temporary);
}

MailMessageKey MailMessageKey::operator&(const MailMessageKey &other) const
{
    // An empty key sets no limit, so the other key alone says the same. The OR below has no such
    // shortcut, because there an empty key makes the whole condition match everything.
    if (isEmpty())
        return other;
    if (other.isEmpty())
        return *this;
    MailMessageKey k;
    k.m_kind = And;
    k.m_children = { *this, other };
    return k;
}

MailMessageKey MailMessageKey::operator|(const MailMessageKey &other) const
{
    MailMessageKey k;
    k.m_kind = Or;
    k.m_children = { *this, other };
    return k;
}

MailMessageKey MailMessageKey::operator~() const
{
    MailMessageKey k = *this;
    k.m_negated = !m_negated;
    return k;
}

bool MailMessageKey::operator==(const MailMessageKey &other) const
{
    // Compares structure, not meaning: the ids 1, 2 and the ids 2, 1 make different keys though
    // they find the same messages.
    return describe() == other.describe();
}

QString MailMessageKey::describe() const
{
    QStringList parts;
    parts.append(QString::number(m_kind));
    parts.append(m_negated ? QStringLiteral("!") : QString());
    for (quint64 v : m_values)
        parts.append(QString::number(v));
    // Brackets keep nested keys apart, so different groupings give different texts.
    for (const MailMessageKey &c : m_children)
        parts.append(QLatin1Char('(') + c.describe() + QLatin1Char(')'));
    return parts.join(QLatin1Char(','));
}

// Values are appended in the order of their question marks, children from left to right. Folder 5
// and status 64 give "(folder_id = ?) AND ((status & ?) = ?)" with 5, 64, 64 added to bound.
QString MailMessageKey::sql(QVariantList &bound) const
{
    QString clause;
    switch (m_kind) {
    case None:
        clause = QStringLiteral("1");
        break;
    case Ids: {
        // An empty list of ids matches no message, unlike a key of kind None, which matches all.
        if (m_values.isEmpty()) {
            clause = QStringLiteral("0");
            break;
        }
        QStringList marks;
        for (quint64 v : m_values) {
            marks.append(QStringLiteral("?"));
            bound.append(qlonglong(v));
        }
        clause = QStringLiteral("id IN (%1)").arg(marks.join(QLatin1Char(',')));
        break;
    }
    case Folder:
        clause = QStringLiteral("folder_id = ?");
        bound.append(qlonglong(m_values.value(0)));
        break;
    case Account:
        clause = QStringLiteral("account_id = ?");
        bound.append(qlonglong(m_values.value(0)));
        break;
    case Status:
        // Every bit of the mask must be set: mask 3 finds status 7 but not status 1. The mask is
        // therefore bound twice.
        clause = QStringLiteral("(status & ?) = ?");
        bound.append(qlonglong(m_values.value(0)));
        bound.append(qlonglong(m_values.value(0)));
        break;
    case And:
    case Or: {
        QStringList sub;
        for (const MailMessageKey &c : m_children)
            sub.append(QLatin1Char('(') + c.sql(bound) + QLatin1Char(')'));
        clause = sub.join(m_kind == And ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
        break;
    }
    }
    return m_negated ? QStringLiteral("NOT (%1)").arg(clause) : clause;
}
