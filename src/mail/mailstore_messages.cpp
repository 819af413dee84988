// The messages of the store: their rows, their content files and the
// marks of the outbox's transmission.

#include "database/clock.h"
#include "mail/mailmime.h"
#include "mail/mailstore_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

using namespace MailStorePrivate;

namespace {

// Names quoted where they need it: a comma in a name does not split it
// when the list is read back.
QString addressesText(const QList<MailAddress> &list)
{
    // messageMetaData reads these columns back with MailAddress::fromStringList, so both have to
    // understand the same format.
    return MailAddress::toHeaderList(list);
}

// messageMetaData reads these columns by position, from 0 for id to 18 for structure. A column put
// in the middle shifts all the numbers behind it.
const char *kMessageColumns
    = "id, account_id, folder_id, server_uid, status, subject, sender, recipients, copies, blind, "
      "date, size, message_id, in_reply_to, refs, response_id, response_type, headers, structure";

} // namespace

// The base for both forms of content: for message 42 the whole message is content/42.eml, and the
// parts of a partly downloaded one lie in the directory content/42.
QString MailStore::contentPath(const MailMessageId &id) const
{
    return m_folder + QStringLiteral("/content/%1").arg(id.toULongLong());
}

// Writes the content of a message beside its files; the commit of tx puts
// it in their place.
bool MailStore::writeContent(const MailMessage &m, Transaction &tx)
{
    // The path is derived from the id, so the message must have one already; addMessage sets it
    // from the inserted row before it calls this method.
    const QString base = contentPath(m.id());
    // Unique beside the other processes and threads that may write the
    // same message's files between a commit and its moves.
    const QString suffix = QStringLiteral(".%1-%2.new")
                               .arg(QCoreApplication::applicationPid())
                               .arg(quintptr(QThread::currentThreadId()));
    const auto write = [&](const QString &path, const QByteArray &bytes) {
        QFile file(path + suffix);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return tx.fail(ContentInaccessible);
        // Done while the file is still empty, before any content goes into it.
        secureFile(file.fileName());
        // Registered before the bytes are written, so that tx knows of the new file even when the
        // write fails.
        tx.place(file.fileName(), path);
        // A short write counts as a failure. The flush brings out errors that would otherwise show
        // only when the file is closed, too late to fail the transaction.
        if (file.write(bytes) != bytes.size() || !file.flush())
            return tx.fail(ContentInaccessible);
        return true;
    };
    // The raw bytes hold the whole message, so they take precedence and no part files are written.
    if (!m.m_raw.isEmpty())
        return write(base + QStringLiteral(".eml"), m.m_raw);
    // Partly downloaded: each part's content in a file of its own.
    for (const MailMessagePart &p : m.m_parts) {
        // A part without content is passed over, and a file stored for it earlier is left alone.
        if (!p.partialContentAvailable())
            continue;
        // The new files are created inside this directory, so it has to exist before the first
        // write. An existing directory is fine for mkpath.
        QDir().mkpath(base);
        QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (!write(base + QLatin1Char('/') + p.location().path(), p.body()))
            return false;
    }
    return true;
}

// Looks for the forms in the order writeContent prefers them: the .eml file first, and only
// without one the files of the parts listed in the row.
void MailStore::readContent(MailMessage &m) const
{
    const QString base = contentPath(m.id());
    QFile file(base + QStringLiteral(".eml"));
    if (file.exists()) {
        if (file.open(QIODevice::ReadOnly)) {
            // Parsing refills m from the bytes, but status and size are kept as the row has them,
            // since local changes such as flags never reach the file.
            const quint64 status = m.m_status;
            const qint64 size = m.m_size;
            MailMime::parse(file.readAll(), m);
            m.setId(m.id());
            m.m_status = status;
            m.m_size = size;
        } else {
            // A file that exists but cannot be opened is an error; the search does not go on to
            // the part files.
            fail(ContentInaccessible);
        }
        return;
    }
    for (MailMessagePart &p : m.m_parts) {
        // A part whose file cannot be opened simply keeps no body, which is the normal case for
        // one not yet downloaded.
        QFile part(base + QLatin1Char('/') + p.location().path());
        if (part.open(QIODevice::ReadOnly))
            p.setBody(part.readAll());
    }
}

// The columns of a message but its id, in the order the statements below
// name them.
static QVariantList messageValues(const MailMessage &m, const QString &structure)
{
    QJsonArray refs;
    for (const QByteArray &r : m.references())
        refs.append(QString::fromLatin1(r));
    QJsonArray headers;
    // Each header is a pair in an array, not a key of an object, so that repeated names such as
    // Received and their order survive.
    for (const auto &h : m.headerFields())
        headers.append(QJsonArray { QString::fromLatin1(h.first), h.second });
    // The order must match the column lists of addMessage and updateMessage. A missing date is
    // stored as 0, which the reading methods turn back into an unset one.
    return { sqlId(m.parentAccountId()), sqlId(m.parentFolderId()), m.serverUid(), qlonglong(m.status()),
        m.subject(), m.from().toString(), addressesText(m.to()), addressesText(m.cc()),
        addressesText(m.bcc()), m.date().isValid() ? m.date().toMSecsSinceEpoch() : qlonglong(0), m.size(),
        QString::fromLatin1(m.messageIdHeader()), QString::fromLatin1(m.inReplyTo()),
        QString::fromUtf8(QJsonDocument(refs).toJson(QJsonDocument::Compact)), sqlId(m.responseId()),
        int(m.responseType()), QString::fromUtf8(QJsonDocument(headers).toJson(QJsonDocument::Compact)),
        structure };
}

// With raw bytes the column stays empty, since the parts can be parsed from the .eml file.
// Otherwise the parts are described here as JSON, the only place that tells which parts exist.
static QString structureOf(const MailMessage &m)
{
    if (!m.rawBytes().isEmpty())
        return QString();
    QJsonArray parts;
    for (const MailMessagePart &p : m.parts())
        parts.append(QJsonObject::fromVariantMap(p.toMap()));
    return QString::fromUtf8(QJsonDocument(parts).toJson(QJsonDocument::Compact));
}

// Works out the three content flags from the message itself, so values a caller set for them are
// overwritten on each add and update. It has to run before messageValues reads the status.
static void refreshFlags(MailMessage *m)
{
    const bool complete = m->isComplete();
    bool some = false;
    for (const MailMessagePart &p : m->parts())
        some = some || p.partialContentAvailable();
    m->setStatus(MailMessage::ContentAvailable, complete);
    m->setStatus(MailMessage::PartialContentAvailable, some);
    m->setStatus(MailMessage::HasAttachments, m->hasAttachments());
}

// Inserts the row first, because the files are named by the new id, then writes the content and
// commits. The caller's message is changed on the way: it may gain raw bytes, a date and flags,
// and on success its id.
bool MailStore::addMessage(MailMessage *m)
{
    if (!m)
        return false;
    // A composed message gets its transmission bytes now, once.
    if (m->m_raw.isEmpty() && !m->hasStatus(MailMessage::Incoming) && !m->parts().isEmpty()) {
        m->m_raw = MailMime::build(*m);
        const quint64 status = m->m_status;
        const QList<MailAddress> bcc = m->m_bcc;
        // Parsing the bytes just built makes the object agree with what is stored. Status and
        // blind recipients are saved before and put back after, so that they do not depend on what
        // the bytes carry.
        MailMime::parse(m->m_raw, *m);
        m->m_status = status;
        m->m_bcc = bcc;
        m->m_size = m->m_raw.size();
    }
    // Without a date the row would hold 0 and the message would fall to the end of the lists,
    // which are sorted newest first.
    if (!m->date().isValid())
        m->setDate(Clock::now());
    refreshFlags(m);
    Transaction tx(this);
    const QSqlQuery q = tx.run(
        QStringLiteral("INSERT INTO messages (account_id, folder_id, server_uid, status, subject, sender, "
                       "recipients, copies, blind, date, size, message_id, in_reply_to, refs, response_id, "
                       "response_type, headers, structure) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
        messageValues(*m, structureOf(*m)), ConstraintFailure);
    if (!q.isActive())
        return false;
    // Set before the commit, unlike in addFolder, because writeContent needs it for the path.
    m->setId(MailMessageId(q.lastInsertId().toULongLong()));
    tx.announce(QStringLiteral("messagesAdded"), { m->id().toULongLong() });
    if (writeContent(*m, tx) && tx.commit())
        return true;
    // Neither the content nor the row was kept, so the id is taken back and the message counts as
    // unsaved again.
    m->setId(MailMessageId());
    return false;
}

// Overwrites the whole row from the object. Pass a message read with message(): one from
// messageMetaData lacks the raw bytes, and the flags and structure are worked out from what the
// object holds.
bool MailStore::updateMessage(MailMessage *m)
{
    Transaction tx(this);
    if (!m || !m->id().isValid())
        return tx.fail(InvalidId);
    refreshFlags(m);
    const QSqlQuery q = tx.run(
        QStringLiteral(
            "UPDATE messages SET account_id=?, folder_id=?, server_uid=?, status=?, subject=?, "
            "sender=?, recipients=?, copies=?, blind=?, date=?, size=?, message_id=?, "
            "in_reply_to=?, refs=?, response_id=?, response_type=?, headers=?, structure=? WHERE id=?"),
        messageValues(*m, structureOf(*m)) << sqlId(m->id()));
    if (!q.isActive())
        return false;
    // Checked before any file is written, so that an id without a row does not leave content
    // behind.
    if (q.numRowsAffected() != 1)
        return tx.fail(InvalidId);
    if (!writeContent(*m, tx))
        return false;
    // Whole now: the parts kept one by one are no longer read.
    if (!m->rawBytes().isEmpty())
        tx.removeAfterwards(contentPath(m->id()));
    // Two announcements, because both the row and the content may have changed; flagMessages and
    // moveToFolder send only the first.
    tx.announce(QStringLiteral("messagesUpdated"), { m->id().toULongLong() });
    tx.announce(QStringLiteral("messageContentsModified"), { m->id().toULongLong() });
    return tx.commit();
}

// Reads the row alone and opens no content file, which makes it the cheaper choice for flags,
// folder or uid. A wholly stored message comes back without parts, a partly downloaded one with
// its parts but without their bodies.
MailMessage MailStore::messageMetaData(const MailMessageId &id) const
{
    MailMessage m;
    QSqlQuery q = runStatement(db(),
        QStringLiteral("SELECT %1 FROM messages WHERE id = ?").arg(QLatin1String(kMessageColumns)),
        { sqlId(id) });
    if (!q.next())
        return m;
    m.m_id = id;
    m.m_account = MailAccountId(q.value(1).toULongLong());
    m.m_folder = MailFolderId(q.value(2).toULongLong());
    m.m_serverUid = q.value(3).toString();
    m.m_status = q.value(4).toULongLong();
    m.m_subject = q.value(5).toString();
    m.m_from = MailAddress(q.value(6).toString());
    m.m_to = MailAddress::fromStringList(q.value(7).toString());
    m.m_cc = MailAddress::fromStringList(q.value(8).toString());
    m.m_bcc = MailAddress::fromStringList(q.value(9).toString());
    const qlonglong date = q.value(10).toLongLong();
    // 0 stands for no date, as messageValues writes it, and must not become 1 January 1970.
    if (date != 0)
        m.m_date = QDateTime::fromMSecsSinceEpoch(date);
    m.m_size = q.value(11).toLongLong();
    m.m_messageIdHeader = q.value(12).toString().toLatin1();
    m.m_inReplyTo = q.value(13).toString().toLatin1();
    for (const QJsonValue &v : QJsonDocument::fromJson(q.value(14).toString().toUtf8()).array())
        m.m_references.append(v.toString().toLatin1());
    m.m_responseId = MailMessageId(q.value(15).toULongLong());
    m.m_responseType = MailMessage::ResponseType(q.value(16).toInt());
    for (const QJsonValue &v : QJsonDocument::fromJson(q.value(17).toString().toUtf8()).array())
        m.m_headers.append(qMakePair(v.toArray().at(0).toString().toLatin1(), v.toArray().at(1).toString()));
    // An empty structure column parses to an empty array, so the loop adds nothing for a message
    // stored whole.
    for (const QJsonValue &v : QJsonDocument::fromJson(q.value(18).toString().toUtf8()).array())
        m.m_parts.append(MailMessagePart::fromMap(id, v.toObject().toVariantMap()));
    return m;
}

// Combines the row with the content files. Where both know a value, the row wins for the fields
// saved below.
MailMessage MailStore::message(const MailMessageId &id) const
{
    MailMessage m = messageMetaData(id);
    if (m.id().isValid()) {
        // readContent may parse the .eml file into m, so the values that belong to the store are
        // set aside first. Status and size are missing here because readContent protects them
        // itself.
        const QList<MailAddress> bcc = m.m_bcc;
        const MailAccountId account = m.m_account;
        const MailFolderId folder = m.m_folder;
        const QString uid = m.m_serverUid;
        const QDateTime date = m.m_date;
        readContent(m);
        m.m_bcc = bcc;
        m.m_account = account;
        m.m_folder = folder;
        m.m_serverUid = uid;
        // The date parsed from the content stays only if the row has none.
        if (date.isValid())
            m.m_date = date;
    }
    return m;
}

// Returns ids with the newest first. A limit of 20 with an offset of 40 gives the third page of
// 20; a negative limit returns everything and ignores the offset.
MailMessageIdList MailStore::queryMessages(const MailMessageKey &key, int limit, int offset) const
{
    MailMessageIdList ids;
    QVariantList bound;
    // key.sql returns the condition and fills bound with its values, so it has to run before the
    // statement is started. The id as second sort column keeps messages of the same date in a
    // fixed order, without which pages could overlap.
    QString sql
        = QStringLiteral("SELECT id FROM messages WHERE %1 ORDER BY date DESC, id DESC").arg(key.sql(bound));
    if (limit >= 0)
        sql += QStringLiteral(" LIMIT %1 OFFSET %2").arg(limit).arg(offset);
    QSqlQuery q = runStatement(db(), sql, bound);
    while (q.next())
        ids.append(MailMessageId(q.value(0).toULongLong()));
    return ids;
}

// Lets the database count instead of fetching ids. Without a result row the answer is 0.
int MailStore::countMessages(const MailMessageKey &key) const
{
    QVariantList bound;
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM messages WHERE %1").arg(key.sql(bound));
    QSqlQuery q = runStatement(db(), sql, bound);
    if (q.next())
        return q.value(0).toInt();
    return 0;
}

// Fetches the columns of a message list in one query, where queryMessages with messageMetaData
// would need one more query for each message. The order is the same as in queryMessages.
QList<MailStore::Row> MailStore::messageRows(const MailMessageKey &key) const
{
    QList<Row> rows;
    QVariantList bound;
    QSqlQuery q(db());
    // Has to be set before the query runs. The rows are read once from front to back, so Qt need
    // not cache them.
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(
        "SELECT id, subject, sender, date, size, status, message_id, in_reply_to FROM messages "
        "WHERE %1 ORDER BY date DESC, id DESC")
                  .arg(key.sql(bound)));
    // The values are bound by position, in the order in which key.sql appended them.
    for (const QVariant &v : bound)
        q.addBindValue(v);
    q.exec();
    while (q.next()) {
        Row r;
        r.id = MailMessageId(q.value(0).toULongLong());
        r.subject = q.value(1).toString();
        r.from = q.value(2).toString();
        const qlonglong date = q.value(3).toLongLong();
        if (date != 0)
            r.date = QDateTime::fromMSecsSinceEpoch(date);
        r.size = q.value(4).toLongLong();
        r.status = q.value(5).toULongLong();
        r.messageIdHeader = q.value(6).toString().toLatin1();
        r.inReplyTo = q.value(7).toString().toLatin1();
        rows.append(r);
    }
    return rows;
}

// Serves single removals as well as removeFolder and removeAccount, which call it inside their own
// transactions with NoRemovalRecord.
bool MailStore::removeMessages(const MailMessageKey &key, MessageRemovalOption option)
{
    Transaction tx(this);
    // Chosen under the write lock: the key holds for what goes.
    const MailMessageIdList ids = queryMessages(key);
    // Nothing to remove counts as success, and no empty announcement is sent.
    if (ids.isEmpty())
        return tx.commit();
    for (const MailMessageId &id : ids) {
        if (option == CreateRemovalRecord) {
            // The record takes the uid and folder from the row, so it has to be made before the
            // row is deleted.
            const MailMessage m = messageMetaData(id);
            if (!m.serverUid().isEmpty() && !recordChange(m, QStringLiteral("delete"), tx))
                return false;
        }
        if (!tx.run(QStringLiteral("DELETE FROM messages WHERE id = ?"), { sqlId(id) }).isActive())
            return false;
        // The files are only handed to tx here, so that a removal that fails halfway does not lose
        // the content. Both forms are named, since either may exist for the message.
        tx.removeAfterwards(contentPath(id) + QStringLiteral(".eml"));
        tx.removeAfterwards(contentPath(id));
    }
    tx.announce(QStringLiteral("messagesRemoved"), idNumbers(ids));
    return tx.commit();
}

// The folder is part of the search because a server uid identifies a message only within its
// folder. Do not pass an empty uid: messages that wait for one after a move share it.
MailMessageId MailStore::messageByServerUid(const MailFolderId &f, const QString &uid) const
{
    QSqlQuery q = runStatement(db(),
        QStringLiteral("SELECT id FROM messages WHERE folder_id = ? AND server_uid = ?"), { sqlId(f), uid });
    if (q.next())
        return MailMessageId(q.value(0).toULongLong());
    return MailMessageId();
}

// Messages without a uid are left out; they would all fall on the same empty key and replace one
// another in the hash.
QHash<QString, MailMessageId> MailStore::serverUids(const MailFolderId &f) const
{
    QHash<QString, MailMessageId> result;
    QSqlQuery q = runStatement(db(),
        QStringLiteral("SELECT server_uid, id FROM messages WHERE folder_id = ? AND server_uid <> ''"),
        { sqlId(f) });
    while (q.next())
        result.insert(q.value(0).toString(), MailMessageId(q.value(1).toULongLong()));
    return result;
}

bool MailStore::beginSending(const MailMessageId &id)
{
    Transaction tx(this);
    // The condition takes only a message with the Outbox bit set and the Sending bit clear. Test
    // and mark are one statement, so nothing can change the status between them.
    const QSqlQuery q = tx.run(QStringLiteral("UPDATE messages SET status = status | ? WHERE id = ? AND "
                                              "(status & ?) = ? AND (status & ?) = 0"),
        { qlonglong(MailMessage::Sending), sqlId(id), qlonglong(MailMessage::Outbox),
            qlonglong(MailMessage::Outbox), qlonglong(MailMessage::Sending) });
    if (!q.isActive())
        return false;
    // Announced only if the mark was really set, since otherwise no row has changed.
    if (q.numRowsAffected() == 1)
        tx.announce(QStringLiteral("messagesUpdated"), { id.toULongLong() });
    return tx.commit();
}

// Closes what beginSending opened. When sent, Sending and Outbox are cleared and Sent is set;
// otherwise only Sending is cleared, so the message stays in the outbox and beginSending can take
// it again.
bool MailStore::endSending(const MailMessageId &id, bool sent)
{
    Transaction tx(this);
    const quint64 set = sent ? quint64(MailMessage::Sent) : 0;
    const quint64 unset = MailMessage::Sending | (sent ? quint64(MailMessage::Outbox) : 0);
    // The new status is worked out from the one in the row, not from a value read earlier, so
    // other flags changed during the transmission are kept.
    const QSqlQuery q = tx.run(QStringLiteral("UPDATE messages SET status = (status | ?) & ~? WHERE id = ?"),
        { qlonglong(set), qlonglong(unset), sqlId(id) });
    if (!q.isActive())
        return false;
    if (q.numRowsAffected() != 1)
        return tx.fail(InvalidId);
    tx.announce(QStringLiteral("messagesUpdated"), { id.toULongLong() });
    return tx.commit();
}
