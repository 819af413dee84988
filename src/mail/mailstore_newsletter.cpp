// The messages of a newsletter, one per address, with their state.

#include "mail/mailstore_p.h"

using namespace MailStorePrivate;

// Newsletter and address together are the table's primary key, so recording the pair again
// replaces its message id and state. The address is lowercased here and in newsletterState(), so
// "Ann" and "ann" share one row.
bool MailStore::recordNewsletterMessage(
    const QByteArray &newsletter, const QString &address, const MailMessageId &message, const QString &state)
{
    Transaction tx(this);
    // A failed statement skips commit(), and the destructor of tx then rolls back.
    return tx.run(QStringLiteral(
                      "INSERT OR REPLACE INTO newsletter_messages (newsletter, address, message_id, "
                      "state) VALUES (?,?,?,?)"),
                 { QString::fromUtf8(newsletter), address.toLower(), sqlId(message), state },
                 ConstraintFailure)
               .isActive()
        && tx.commit();
}

QString MailStore::newsletterState(
    const QByteArray &newsletter, const QString &address, MailMessageId *message) const
{
    QSqlQuery q = runStatement(db(),
        QStringLiteral(
            "SELECT state, message_id FROM newsletter_messages WHERE newsletter = ? AND address = ?"),
        { QString::fromUtf8(newsletter), address.toLower() });
    if (!q.next())
        return QString();
    // Written only when a row was found; otherwise the caller's value stays as it was.
    if (message)
        *message = MailMessageId(q.value(1).toULongLong());
    return q.value(0).toString();
}
