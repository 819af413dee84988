// The change of the store: one transaction, with the content files it
// writes and removes and the notices it sends once committed.

#include "mail/logging.h"
#include "mail/mailstore_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlError>

#include <cstdio>

using namespace MailStorePrivate;

thread_local MailStore::Transaction::State *MailStore::Transaction::s_open = nullptr;

MailStore::Transaction::Transaction(MailStore *store) : m_store(store)
{
    // A joined change shares the state of the open one and leaves m_outermost false, so neither
    // its commit() nor its destructor ends the transaction or frees the state.
    if (s_open) {
        m_state = s_open;
        return;
    }
    m_state = new State;
    m_outermost = true;
    // Calls made inside this one join it, even one that could not begin.
    s_open = m_state;
    m_state->db = store->db();
    if (!m_state->db.isOpen()) {
        fail(StorageInaccessible);
        return;
    }
    QSqlQuery begin(m_state->db);
    if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        qCDebug(lcMail) << "store: begin:" << begin.lastError().text();
        store->noteError(begin.lastError());
        fail(StorageInaccessible);
        return;
    }
    // Set only once BEGIN has succeeded: until then run() executes nothing and rollback() sends no
    // ROLLBACK.
    m_state->open = true;
}

// Leaving the outermost change without commit() undoes it. A joined one that ends early undoes
// nothing by itself; it takes fail() to make the outermost roll back.
MailStore::Transaction::~Transaction()
{
    if (!m_outermost)
        return;
    if (!m_done)
        rollback();
    delete m_state;
}

QSqlQuery MailStore::Transaction::run(const QString &sql, const QVariantList &values, ErrorCode onFailure)
{
    // After a failure no further statement reaches the database. The empty query returned is not
    // active, so a caller testing isActive() sees the failure, and fail() keeps the earlier code.
    if (!m_state->open || m_state->failed) {
        fail(StorageInaccessible);
        return QSqlQuery();
    }
    QSqlQuery q = runStatement(m_state->db, sql, values);
    if (!q.isActive()) {
        qCDebug(lcMail) << "store:" << sql.left(60) << q.lastError().text();
        m_store->noteError(q.lastError());
        fail(onFailure);
    }
    return q;
}

bool MailStore::Transaction::fail(ErrorCode code)
{
    if (m_state->code == NoError)
        m_state->code = code;
    m_state->failed = true;
    return false;
}

bool MailStore::Transaction::commit()
{
    if (!m_outermost)
        return !m_state->failed;
    if (m_state->failed) {
        rollback();
        return false;
    }
    QSqlQuery commit(m_state->db);
    if (!commit.exec(QStringLiteral("COMMIT"))) {
        qCDebug(lcMail) << "store: commit:" << commit.lastError().text();
        m_store->noteError(commit.lastError());
        fail(StorageInaccessible);
        rollback();
        return false;
    }
    m_done = true;
    // Cleared before the notices go out, so that a change begun in answer to one on this thread
    // opens its own transaction instead of joining this finished one.
    s_open = nullptr;
    ErrorCode code = NoError;
    for (const auto &file : qAsConst(m_state->placed)) {
        // The rows are already committed, so a failed move cannot undo them: the written file is
        // dropped, the remaining files are still handled, and commit() returns false at the end.
        if (std::rename(QFile::encodeName(file.first).constData(), QFile::encodeName(file.second).constData())
            != 0) {
            QFile::remove(file.first);
            code = ContentInaccessible;
        }
    }
    for (const QString &path : qAsConst(m_state->doomed)) {
        // A path that is already gone counts as removed, and a failed move keeps its code over a
        // failed removal.
        if (QFileInfo(path).isDir())
            QDir(path).removeRecursively();
        else if (QFile::exists(path) && !QFile::remove(path) && code == NoError)
            code = ContentNotRemoved;
    }
    for (const auto &notice : qAsConst(m_state->notices))
        m_store->announce(notice.first, notice.second);
    if (code != NoError) {
        m_store->fail(code);
        return false;
    }
    return true;
}

void MailStore::Transaction::rollback()
{
    m_done = true;
    if (s_open == m_state)
        s_open = nullptr;
    if (m_state->open) {
        QSqlQuery rollback(m_state->db);
        if (!rollback.exec(QStringLiteral("ROLLBACK")))
            qCDebug(lcMail) << "store: rollback:" << rollback.lastError().text();
    }
    // Only the newly written files go; the files in doomed stay, since the rows that were to let
    // them go are unchanged.
    for (const auto &file : qAsConst(m_state->placed))
        QFile::remove(file.first);
    // A change that was left without committing and without a failure
    // (nothing to do) tells nothing.
    if (m_state->code != NoError)
        m_store->fail(m_state->code);
}
