/*
 * Loads documents together with their relation lists, and writes documents and links so that a
 * lost answer is not mistaken for a lost write. When a write is not accepted, the helpers read the
 * document back through a separate request and compare it with what was sent before they report
 * failure. New links take their ids from UuidPool, which draws on a reserve shared by the whole
 * process and guarded by a mutex. The IOORVI methods at the end build on the same view and row
 * helpers.
 */
#include "store/ioorvi.h"

#include "database/json.h"
#include "database/message.h"
#include "database/request.h"
#include "store/dump_format.h"
#include "store/fields_person.h"
#include "store/ioorvi_p.h"
#include "store/logging.h"
#include "store/relationlists.h"

#include <QHash>
#include <QMutex>

namespace IoorviPrivate {

// Not read like a document: displayName() answers for this id with a fixed text.
const QByteArray rootId = QByteArrayLiteral("root");
const QByteArray linksToMe = QByteArrayLiteral("_design/lists/_view/links-to-me");
const QByteArray linksFromMe = QByteArrayLiteral("_design/lists/_view/links-from-me");

QByteArray viewPath(const QByteArray &name)
{
    return QByteArrayLiteral("_design/lists/_view/") + name;
}

// View keys are JSON on the wire, so the id abc has to be sent as "abc", quotes included.
QueryItems keyQuery(const QByteArray &id, bool limitOne)
{
    QueryItems query;
    query.append(qMakePair(QStringLiteral("key"), QString::fromUtf8(REQUEST::json(QVariant(id)))));
    if (limitOne)
        query.append(qMakePair(QStringLiteral("limit"), QString::fromUtf8(REQUEST::json(QVariant(1)))));
    return query;
}

// Keeps "no rows" apart from "no answer": a view without a match gives true and an empty list, an
// error map gives false. load() depends on that difference.
bool rowsOf(const QVariantMap &answer, QVariantList *rows)
{
    const QVariant value = answer.value(QStringLiteral("rows"));
    if (value.userType() != QMetaType::QVariantList) {
        rows->clear();
        return false;
    }
    *rows = value.toList();
    return true;
}

// Reads a row's value as an id. A map or a list is no id and gives an empty array, which load()
// and view() still append as an entry.
QByteArray valueBytes(const QVariant &value)
{
    const int type = value.userType();
    if (type == QMetaType::QVariantMap || type == QMetaType::QVariantList || type == QMetaType::QStringList)
        return QByteArray();
    return value.toByteArray();
}

// An empty map, as left by a request without an answer, fails the "ok" test and so counts as not
// accepted.
bool accepted(const QVariantMap &answer)
{
    return answer.value(QStringLiteral("ok")).toBool() && !answer.contains(QStringLiteral("error"));
}

QList<QByteArray> UuidPool::fetch(REQUEST &request, int count)
{
    if (count <= 1)
        return { request.uuid() };
    // "_uuids" belongs to the server, not to the database.
    const QString dbname = request.dbname;
    request.dbname.clear();
    QueryItems query;
    query.append(qMakePair(QStringLiteral("count"), QString::number(count)));
    const QVariantList uuids
        = request.get(QByteArrayLiteral("_uuids"), query).value(QStringLiteral("uuids")).toList();
    // Must be restored before returning, because callers go on to write documents through the same
    // request object.
    request.dbname = dbname;
    QList<QByteArray> ids;
    for (const QVariant &uuid : uuids) {
        const QByteArray id = uuid.toByteArray();
        // Fewer ids than asked for, or none, can come back; callers test for an empty list.
        if (!id.isEmpty())
            ids.append(id);
    }
    return ids;
}

namespace {

// Ids the server has handed out and nobody has used yet, per connection
// (scheme, server, port and database): most new documents then need no id
// request of their own. An id leaves the reserve when it is taken, so it is
// never given twice.
constexpr int reserveBatch = 20;

// Local statics here and in idReserve() are created on first use, so they do not depend on the
// initialisation order of other globals.
QMutex &reserveLock()
{
    static QMutex lock;
    return lock;
}

QHash<QString, QList<QByteArray>> &idReserve()
{
    static QHash<QString, QList<QByteArray>> reserve;
    return reserve;
}

QString reserveKey(const REQUEST &request)
{
    return request.scheme + QStringLiteral("://") + request.hostname + QLatin1Char(':')
        + QString::number(request.port) + QLatin1Char('/') + request.dbname;
}

} // namespace

QByteArray UuidPool::reserved(REQUEST &request)
{
    // Built before fetch() runs, since fetch() clears the database name, which is part of the key,
    // during its request.
    const QString key = reserveKey(request);
    {
        // The lock covers the lookup and is released before the network request, so a slow server
        // does not block other threads. Two threads may then both find the reserve empty and both
        // fetch a batch.
        QMutexLocker locker(&reserveLock());
        QList<QByteArray> &ids = idReserve()[key];
        if (!ids.isEmpty())
            return ids.takeFirst();
    }
    // Refilled a batch at a time: the id asked for, and those for the next
    // new documents.
    QList<QByteArray> fetched = fetch(request, reserveBatch);
    if (fetched.isEmpty())
        return QByteArray();
    const QByteArray id = fetched.takeFirst();
    QMutexLocker locker(&reserveLock());
    // Appended rather than assigned, so a batch another thread stored meanwhile is kept. Of 20
    // fetched ids, one is returned and 19 go into the reserve.
    idReserve()[key].append(fetched);
    return id;
}

// Hands out ids from the pool's own batch first. With a count of 5, the first call fetches five in
// one request, the next four are served from memory, and the sixth turns to the shared reserve. An
// empty result means no id could be had.
QByteArray UuidPool::take(REQUEST &request)
{
    if (m_ids.isEmpty()) {
        if (m_count == 1)
            return reserved(request);
        m_ids = fetch(request, m_count);
        // Set even when the fetch brought nothing, so the next call tries the reserve instead of
        // repeating the large request.
        m_count = 1;
    }
    return m_ids.isEmpty() ? QByteArray() : m_ids.takeFirst();
}

// The result and *ok are read together: empty with *ok true means the document is gone, empty with
// *ok false means its state is unknown. removeChecked() takes only the first as success.
QVariantMap readBack(const QByteArray &id, bool *ok)
{
    REQUEST reader;
    reader.silent = true;
    // The answer has to show what the server holds after the write, not a copy kept from before
    // it.
    reader.caching = false;
    reader.checkUnauthorized = false;
    // A read is answered or not; only a plain "not there" says the
    // document is gone.
    const QVariantMap doc = reader.get(id, QueryItems());
    const QString error = doc.value(QStringLiteral("error")).toString();
    *ok = doc.contains(QStringLiteral("_rev")) || error == QLatin1String("not_found");
    return error.isEmpty() ? doc : QVariantMap();
}

namespace {

// A map as the server would store it: through JSON and back, so that dates,
// byte arrays and numbers compare as their stored forms do.
QVariantMap storedForm(const QVariantMap &doc)
{
    return Json::parse(Json::serialize(doc)).toMap();
}

} // namespace

// Has the shape of a server's refusal, so accepted() rejects it like one.
QVariantMap errorAnswer(const QString &error, const QString &reason)
{
    QVariantMap answer;
    answer.insert(QStringLiteral("error"), error);
    answer.insert(QStringLiteral("reason"), reason);
    return answer;
}

// Goes from the most specific text to the least: the request's own error, then refused
// credentials, then no answer. The result is therefore never empty.
QString reasonOf(const REQUEST &request, const QVariantMap &answer)
{
    if (!request.lastError().isEmpty())
        return request.lastError();
    if (answer.contains(QStringLiteral("hostname")))
        return IOORVI::tr("the server refused the credentials");
    return IOORVI::tr("the server gave no answer");
}

bool sameDocument(const QVariantMap &stored, const QVariantMap &sent, const QStringList &ignore)
{
    // The server gives stored attachments as descriptions: only their
    // names can be compared with what was sent. They come out first, so
    // that the bytes of a new file are not copied through JSON.
    const QString attachments = QStringLiteral("_attachments");
    QVariantMap a = stored;
    QVariantMap b = sent;
    // The keys of a map come out sorted, so the two name lists can be compared directly, whatever
    // order the attachments were added in.
    const QStringList storedNames = a.take(attachments).toMap().keys();
    const QStringList sentNames = b.take(attachments).toMap().keys();
    a = storedForm(a);
    b = storedForm(b);
    QStringList skip = ignore;
    // These fields differ even when the write succeeded: a document sent with revision 3 is stored
    // with revision 4. Left in, they would make every stored update look foreign.
    skip << QStringLiteral("_rev") << QStringLiteral("_revisions") << QStringLiteral("_conflicts");
    for (const QString &key : qAsConst(skip)) {
        a.remove(key);
        b.remove(key);
    }
    return a == b && storedNames == sentNames;
}

// Sends doc once. If the answer is not an acceptance, the reason and error are noted first and
// settleWrite() then decides from the stored document; alsoSent holds earlier forms whose arrival
// also counts as done.
Written putChecked(
    REQUEST &request, const QVariantMap &doc, const QueryItems &query, const QList<QVariantMap> &alsoSent)
{
    Written result;
    result.id = doc.value(QStringLiteral("_id")).toByteArray();
    const QVariantMap answer = request.put(doc, query);
    if (accepted(answer)) {
        result.done = true;
        result.onlyAccepted = request.onlyAccepted();
        result.rev = answer.value(QStringLiteral("rev")).toByteArray();
        return result;
    }
    result.reason = reasonOf(request, answer);
    result.error = answer.contains(QStringLiteral("error")) ? answer.value(QStringLiteral("error")).toString()
                                                            : QStringLiteral("no_answer");
    return settleWrite(result, doc, alsoSent);
}

// Decides a failed write by what the server now holds. If the reply to a PUT got lost but the
// document arrived, the stored copy equals doc, and the result becomes done with the stored
// revision. If neither doc nor an earlier form matches, the failure stands and the stored copy is
// handed over in current.
Written settleWrite(Written result, const QVariantMap &doc, const QList<QVariantMap> &alsoSent)
{
    const bool conflict = result.error == QLatin1String("conflict");
    // Without an id there is nothing to read back, so the failure is returned unchanged.
    if (result.id.isEmpty())
        return result;
    bool known = false;
    const QVariantMap stored = readBack(result.id, &known);
    if (!stored.isEmpty()) {
        bool mine = sameDocument(stored, doc);
        for (const QVariantMap &earlier : alsoSent) {
            // The test on mine keeps byEarlier for the case where doc itself does not match, and
            // stops at the first earlier form that does.
            if (!mine && sameDocument(stored, earlier)) {
                mine = true;
                result.byEarlier = true;
            }
        }
        if (mine) {
            result.done = true;
            result.rev = stored.value(QStringLiteral("_rev")).toByteArray();
            // The error code is left in place, so callers have to go by done, not by an empty
            // error.
            result.reason.clear();
            return result;
        }
    }
    // Reported only when the server said "conflict" and the read-back was answered. An empty
    // current then means the other side deleted the document.
    result.conflict = conflict && known;
    result.current = stored;
    return result;
}

// Removing a document that is already gone counts as done, which also covers a removal whose reply
// was lost. If the read-back gets no answer, the failure stands.
Written removeChecked(REQUEST &request, const QByteArray &id, const QByteArray &rev)
{
    Written result;
    result.id = id;
    const QVariantMap answer = request.remove(id, rev);
    if (accepted(answer)) {
        result.done = true;
        result.onlyAccepted = request.onlyAccepted();
        return result;
    }
    result.reason = reasonOf(request, answer);
    result.error = answer.contains(QStringLiteral("error")) ? answer.value(QStringLiteral("error")).toString()
                                                            : QStringLiteral("no_answer");
    bool known = false;
    const QVariantMap stored = readBack(id, &known);
    if (known && stored.isEmpty()) {
        result.done = true;
        result.reason.clear();
    }
    return result;
}

// Both ends are checked before an id is taken, so a call that cannot succeed uses up no id and
// sends nothing.
Written writeLink(REQUEST &request, UuidPool &ids, const QByteArray &id1, const QByteArray &doctype1,
    const QByteArray &id2, const QByteArray &doctype2, const QueryItems &query)
{
    Written result;
    if (id1.isEmpty() || id2.isEmpty()) {
        result.reason = IOORVI::tr("a link end is empty");
        return result;
    }
    const QByteArray linkId = ids.take(request);
    if (linkId.isEmpty()) {
        result.reason = request.lastError().isEmpty() ? IOORVI::tr("the server gave no new document id")
                                                      : request.lastError();
        return result;
    }
    return putChecked(request, linkDocument(linkId, id1, doctype1, id2, doctype2), query);
}

// The order of the ends is part of the link's meaning, so callers must not swap them. Ids are
// stored as strings, and there is no "_rev", as fits a document not yet stored.
QVariantMap linkDocument(const QByteArray &linkId, const QByteArray &id1, const QByteArray &doctype1,
    const QByteArray &id2, const QByteArray &doctype2)
{
    QVariantMap link;
    link.insert(QStringLiteral("_id"), QString::fromUtf8(linkId));
    link.insert(QStringLiteral("doctype"), QStringLiteral("link"));
    link.insert(QStringLiteral("id1"), QString::fromUtf8(id1));
    link.insert(QStringLiteral("doctype1"), QString::fromUtf8(doctype1));
    link.insert(QStringLiteral("id2"), QString::fromUtf8(id2));
    link.insert(QStringLiteral("doctype2"), QString::fromUtf8(doctype2));
    return link;
}

// Rebuilds a link from a view row seen from document id. With id T1 and a row whose "docid" is P7,
// parentRow gives id1 P7 and id2 T1; otherwise id1 is T1 and id2 P7.
QVariantMap linkOfRow(const QByteArray &id, const QByteArray &doctype, const QVariant &row, bool parentRow)
{
    const QVariantMap value = row.toMap().value(QStringLiteral("value")).toMap();
    const QByteArray linkId = value.value(QStringLiteral("linkid")).toByteArray();
    const QByteArray other = value.value(QStringLiteral("docid")).toByteArray();
    const QByteArray otherDoctype = value.value(QStringLiteral("doctype")).toByteArray();
    return parentRow ? linkDocument(linkId, other, otherDoctype, id, doctype)
                     : linkDocument(linkId, id, doctype, other, otherDoctype);
}

QString displayName(const QByteArray &id)
{
    if (id == rootId)
        return IOORVI::tr("the top of the project tree");
    REQUEST reader;
    reader.silent = true;
    reader.checkUnauthorized = false;
    // A failed read has no name in its answer, so the overload falls back to the id.
    return displayName(id, reader.get(id));
}

QString displayName(const QByteArray &id, const QVariantMap &doc)
{
    const QString name = nameIn(doc);
    // Quotes mark a real name; a bare text is the id.
    return name.isEmpty() ? QString::fromUtf8(id) : QStringLiteral("\"%1\"").arg(name);
}

QString nameIn(const QVariantMap &doc)
{
    const QString name = doc.value(QStringLiteral("name")).toString().trimmed();
    if (!name.isEmpty())
        return name;
    // Documents without a "name" are tried as persons. Trimming drops the joining space when one
    // part is missing, and leaves an empty string when both are.
    return (doc.value(PersonFields::firstname).toString() + QLatin1Char(' ')
        + doc.value(PersonFields::surname).toString())
        .trimmed();
}

} // namespace IoorviPrivate

using namespace IoorviPrivate;

// The document is read first, then one view per relation list of its doctype. With a rev, the
// fields are those of that revision, but the relation lists show the present links, because the
// views are asked by id alone.
QVariantMap IOORVI::load(const QByteArray &id, const QByteArray &rev)
{
    REQUEST request;
    QVariantMap doc;
    if (!rev.isEmpty()) {
        request.caching = false;
        QueryItems query;
        query.append(qMakePair(QStringLiteral("rev"), QString::fromLatin1(rev)));
        doc = request.get(id, query);
    } else {
        doc = request.get(id);
    }
    // An error answer has no doctype and is returned as it came, so the caller can see the error.
    if (!doc.contains(QStringLiteral("doctype")))
        return doc;

    const QString doctype = doc.value(QStringLiteral("doctype")).toString();
    const QByteArray docId = doc.value(QStringLiteral("_id")).toByteArray();
    // One request object serves every relation view: the document is read,
    // so losing the document cache on this object costs nothing.
    for (const RELATION_LISTS::Entry &list : RELATION_LISTS::of(doctype)) {
        QVariantList rows;
        if (!rowsOf(request.get(viewPath(list.view), keyQuery(docId)), &rows)) {
            // An unread relation must not look like one without links: a
            // save would take the empty list as "remove every link".
            doc.remove(list.key);
            qCDebug(lcStore) << "relation view failed" << list.view << docId;
            continue;
        }
        QVariantList ids;
        for (const QVariant &row : qAsConst(rows))
            ids.append(QVariant(valueBytes(row.toMap().value(QStringLiteral("value")))));
        // Inserted even when empty: a present, empty list says the document has no such links,
        // while a missing key says they could not be read.
        doc.insert(list.key, ids);
    }
    return doc;
}

// A failed view and one without a match both give an empty list, so the result cannot prove that
// nothing is there. load() checks rowsOf() for that reason.
QVariantList IOORVI::view(const QByteArray &name, const QByteArray &key)
{
    REQUEST request;
    QVariantList rows;
    rowsOf(request.get(viewPath(name), keyQuery(key)), &rows);
    QVariantList values;
    for (const QVariant &row : qAsConst(rows))
        values.append(QVariant(valueBytes(row.toMap().value(QStringLiteral("value")))));
    return values;
}

QByteArray IOORVI::exportJson(const QByteArray &id, const QByteArray &rev)
{
    return DUMP_FORMAT::exportJson(id, rev);
}

// The result is a JSON array holding the id as its one string, not the bare string. If serialising
// fails, the user sees a message and the caller gets an empty array of bytes.
QByteArray IOORVI::jsonId(const QByteArray &id)
{
    bool ok = false;
    const QByteArray text = Json::serialize(QVariantList() << QVariant(id), &ok);
    if (!ok) {
        MESSAGE::show(MESSAGE(tr("An error occured"),
            tr("Sorry, there is a problem with data serializing in IOORVI::jsonId()")));
        return QByteArray();
    }
    return text;
}
