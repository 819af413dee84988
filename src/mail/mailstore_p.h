#ifndef ORVI_MAIL_MAILSTORE_P_H
#define ORVI_MAIL_MAILSTORE_P_H

// What the files of MailStore share; not for use outside the store. The
// store is one class in a file per concern: the process's store and its
// connections (mailstore.cpp), the change of the store as one transaction
// (mailstore_transaction.cpp), the tables and their versions
// (mailstore_schema.cpp), and the accounts, folders, messages, recorded
// local changes and newsletter messages, each in mailstore_<table>.cpp.

#include "mail/mailstore.h"

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

namespace MailStorePrivate {

// The numbers of ids, as the notices carry them.
QList<quint64> idNumbers(const MailMessageIdList &ids);

// A file of the store, readable by the user alone.
void secureFile(const QString &path);

// An account, folder or message id as the store's tables hold it.
template <typename Id> QVariant sqlId(const Id &id)
{
    return qlonglong(id.toULongLong());
}

// Prepares sql on the connection d, binds values in order and runs it. The
// query is active when the statement ran: its rows, lastInsertId() and
// numRowsAffected() are read from it.
QSqlQuery runStatement(const QSqlDatabase &d, const QString &sql, const QVariantList &values = {});

} // namespace MailStorePrivate

// One change of the store: the statements of one call on this thread's
// connection, all or none. A call made inside another (the removal of an
// account's messages inside the removal of the account) joins the one that
// is open; the outermost commits, then moves the content files written for
// it into place, removes those it let go and announces what changed. A
// change that fails is rolled back and told once, by the outermost.
//
// The write lock is taken at the start (BEGIN IMMEDIATE): what the change
// reads is what it writes over, whichever process or thread writes next.
class MailStore::Transaction
{
public:
    explicit Transaction(MailStore *store);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    QSqlDatabase db() const { return m_state->db; }

    // Runs a statement of the change; one that fails fails the change.
    QSqlQuery run(const QString &sql, const QVariantList &values = {}, ErrorCode onFailure = FrameworkFault);
    // Fails the change (the first code counts); false, for the caller to
    // return.
    bool fail(ErrorCode code);
    bool failed() const { return m_state->failed; }

    void announce(const QString &kind, const QList<quint64> &ids) { m_state->notices.append({ kind, ids }); }
    // A content file written beside its place; the commit moves it there.
    void place(const QString &written, const QString &path) { m_state->placed.append({ written, path }); }
    // A file or folder that goes once the change is committed.
    void removeAfterwards(const QString &path) { m_state->doomed.append(path); }

    // Commits the outermost change; a joined one only tells whether it
    // still stands.
    bool commit();

private:
    struct State
    {
        QSqlDatabase db;
        bool open = false;
        bool failed = false;
        ErrorCode code = NoError;
        QList<QPair<QString, QList<quint64>>> notices;
        QList<QPair<QString, QString>> placed;
        QStringList doomed;
    };

    void rollback();

    static thread_local State *s_open;
    MailStore *m_store;
    State *m_state = nullptr;
    bool m_outermost = false;
    bool m_done = false;
};

#endif
