/*
 * Gives report pages and column scripts their calls into the database. In get() and document() the
 * path from the script first goes through classify(), which refuses it or splits it into its
 * parts; only then is anything requested, and the zones of the loaded document are compared with
 * those of the current user. A refusal reaches the script as a map with an error entry, so scripts
 * have to look for that key. Views read through get() lose their refused rows, and timesheets()
 * applies the same zone test row by row.
 */
#include "store/report_script.h"

#include "database/globals.h"
#include "database/json.h"
#include "database/request.h"
#include "database/textfunctions.h"
#include "database/usercache.h"
#include "store/fields_document.h"
#include "store/ioorvi.h"
#include "store/logging.h"

#include <QLoggingCategory>
#include <QSet>

namespace {

// Text of bytes up to the first zero byte.
bool plainSegment(const QString &segment)
{
    return !segment.isEmpty() && segment != QLatin1String(".") && segment != QLatin1String("..");
}

const QString kViewPrefix = QStringLiteral("_design/lists/_view/");

} // namespace

REPORT_SCRIPT::REPORT_SCRIPT(QObject *parent) : QObject(parent) { }

// Both ids are only kept for the script to ask for; no method here uses them to choose or limit
// what is read.
void REPORT_SCRIPT::setId(const QString &id)
{
    m_id = id;
}

void REPORT_SCRIPT::setContactId(const QString &id)
{
    m_contactId = id;
}

QString REPORT_SCRIPT::id() const
{
    return m_id;
}

QString REPORT_SCRIPT::contactId() const
{
    return m_contactId;
}

// The order of the tests matters: the view prefix itself starts with an underscore, so it has to
// be tried before underscore paths are refused. Examples: "abc" is a document, "abc/a/b.txt" gives
// the id "abc" and the name "a/b.txt", and "abc/" is refused because its only attachment part is
// empty.
REPORT_SCRIPT::Path REPORT_SCRIPT::classify(const QString &path, bool allowViews, QString *id, QString *name)
{
    if (id)
        id->clear();
    if (name)
        name->clear();
    if (path.isEmpty())
        return Path::Database;
    // Code that reads C strings would stop at the zero and see a shorter path than the one tested
    // here.
    if (path.contains(QChar(0)))
        return Path::Refused;
    if (allowViews && path.startsWith(kViewPrefix)) {
        const QString view = path.mid(kViewPrefix.size());
        // The view name must be one segment; with a slash the path would name something other than
        // a view directly in this design document.
        if (!plainSegment(view) || view.contains(QLatin1Char('/')))
            return Path::Refused;
        if (name)
            *name = view;
        return Path::View;
    }
    // CouchDB gives documents no leading underscore; every such path is
    // one of the server's own resources.
    if (path.startsWith(QLatin1Char('_')))
        return Path::Refused;
    const int slash = path.indexOf(QLatin1Char('/'));
    const QString docId = slash < 0 ? path : path.left(slash);
    if (!plainSegment(docId))
        return Path::Refused;
    // Set before the attachment name is tested, so id can be filled although the result is
    // Refused; callers must go by the result.
    if (id)
        *id = docId;
    if (slash < 0)
        return Path::Document;
    // Attachment names may hold "/", but never a part that a server or a
    // client library would read as a step up or aside.
    const QString attachment = path.mid(slash + 1);
    const QStringList parts = attachment.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (!plainSegment(part))
            return Path::Refused;
    }
    if (name)
        *name = attachment;
    return Path::Attachment;
}

bool REPORT_SCRIPT::grantedZones(const QVariant &zones)
{
    const QVariantList list = zones.toList();
    // Without a user cache there are no zones to compare with, so only a document that names no
    // zone is granted.
    if (orvi::userCache)
        return orvi::userCache->hasZoneAccess(list);
    return list.isEmpty();
}

bool REPORT_SCRIPT::granted(const QVariantMap &document)
{
    return grantedZones(document.value(DocumentFields::zone));
}

QVariantMap REPORT_SCRIPT::forbidden()
{
    QVariantMap map;
    map.insert(QStringLiteral("error"), QStringLiteral("forbidden"));
    return map;
}

QVariantMap REPORT_SCRIPT::grantedRows(const QVariantMap &answer)
{
    // An answer without rows, such as an error, goes back unchanged so that the script can see it.
    if (!answer.contains(QStringLiteral("rows")))
        return answer;
    QVariantList kept;
    const QVariantList rows = answer.value(QStringLiteral("rows")).toList();
    for (const QVariant &row : rows) {
        const QVariant value = row.toMap().value(QStringLiteral("value"));
        // Only a map can carry a zone; a row whose value is a number, a text or null is kept.
        if (value.userType() == QMetaType::QVariantMap
            && !grantedZones(value.toMap().value(DocumentFields::zone)))
            continue;
        kept.append(row);
    }
    QVariantMap filtered = answer;
    // Replaces the rows alone; the other entries of the answer stay as the server sent them.
    filtered.insert(QStringLiteral("rows"), kept);
    return filtered;
}

QVariant REPORT_SCRIPT::get(const QString &path)
{
    QString docId;
    QString name;
    switch (classify(path, true, &docId, &name)) {
    case Path::Refused:
        return forbidden();
    case Path::Database: {
        REQUEST request;
        return request.get(QByteArray());
    }
    case Path::View: {
        REQUEST request;
        return grantedRows(request.get((kViewPrefix + name).toUtf8()));
    }
    case Path::Document: {
        REQUEST request;
        const QVariantMap doc = request.get(docId.toUtf8());
        return granted(doc) ? doc : forbidden();
    }
    case Path::Attachment: {
        REQUEST request;
        // The zones stand in the document, not in the attachment, so the document is loaded and
        // tested before the attachment is requested.
        const QVariantMap doc = request.get(docId.toUtf8());
        // An answer without an id is no document; it is returned as it is, and no attachment is
        // requested.
        if (!doc.contains(DocumentFields::id))
            return doc;
        if (!granted(doc))
            return forbidden();
        REQUEST raw;
        // The content is read as JSON and must be an object: an array, for example, ends as an
        // empty map.
        return Json::parse(raw.getRaw(docId.toUtf8(), name)).toMap();
    }
    }
    return forbidden();
}

QVariant REPORT_SCRIPT::document(const QString &id)
{
    // With views not allowed, a view path falls through to the underscore test and is refused;
    // attachment paths are turned away below.
    const Path kind = classify(id, false);
    if (kind != Path::Document && kind != Path::Database)
        return forbidden();
    const QVariantMap doc = IOORVI::load(id.toUtf8());
    return granted(doc) ? doc : forbidden();
}

QVariant REPORT_SCRIPT::links(const QByteArray &view, const QString &id)
{
    REQUEST request;
    QueryItems query;
    // CouchDB expects the key as JSON, so the id abc has to be sent with its quotes, as "abc".
    query.append(qMakePair(QStringLiteral("key"), QString::fromUtf8(REQUEST::json(QVariant(id)))));
    return request.get("_design/lists/_view/" + view, query);
}

QVariant REPORT_SCRIPT::linksToMe(const QString &id)
{
    return links("links-to-me", id);
}

QVariant REPORT_SCRIPT::linksFromMe(const QString &id)
{
    return links("links-from-me", id);
}

QVariant REPORT_SCRIPT::timesheets()
{
    REQUEST request;
    request.silent = true;
    QSet<QString> ids;
    QVariantList order;
    QVariant lastKey;
    QString lastId;
    // Pages follow each other by key: a skip count makes the server walk
    // every row before the page again.
    for (;;) {
        QueryItems query;
        query.append(qMakePair(QStringLiteral("limit"), QStringLiteral("100")));
        // The next page starts at the last row already read, named by key and document id because
        // several rows may share a key; skip=1 then leaves out that row itself.
        if (lastKey.isValid()) {
            query.append(qMakePair(QStringLiteral("startkey"), QString::fromUtf8(REQUEST::json(lastKey))));
            query.append(qMakePair(QStringLiteral("startkey_docid"), lastId));
            query.append(qMakePair(QStringLiteral("skip"), QStringLiteral("1")));
        }
        const QVariantMap answer
            = request.get(QByteArrayLiteral("_design/lists/_view/timesheets-only"), query);
        if (!answer.contains(QStringLiteral("rows")) || answer.contains(QStringLiteral("error")))
            return QVariant(); // a partial list would pass for the whole
        const QVariantList rows = answer.value(QStringLiteral("rows")).toList();
        for (const QVariant &item : rows) {
            const QVariantMap row = item.toMap();
            // The position moves on before the zone test: if refused rows did not count, a page
            // ending in them would be read again in part, and a page full of them would repeat
            // without end.
            lastKey = row.value(QStringLiteral("key"));
            lastId = row.value(QStringLiteral("id")).toString();
            if (!grantedZones(row.value(QStringLiteral("value")).toMap().value(DocumentFields::zone)))
                continue;
            const QString key = textUpToZero(row.value(QStringLiteral("key")).toString().toUtf8());
            // Several rows may have the same key; the set keeps the first one, and the list keeps
            // the order of the view.
            if (!ids.contains(key)) {
                ids.insert(key);
                order.append(key);
            }
        }
        // A short page is the last one. With 250 rows the pages hold 100, 100 and 50; with exactly
        // 200 a third, empty page ends the loop. The number must match the limit sent above.
        if (rows.size() < 100)
            break;
    }
    return order;
}

QString REPORT_SCRIPT::hash(const QString &text)
{
    return textHash(text);
}

void REPORT_SCRIPT::begin()
{
    emit jobBegin();
}

void REPORT_SCRIPT::end()
{
    emit jobEnd();
}

void REPORT_SCRIPT::message(const QString &msg)
{
    // Script messages go to the debug level of the store's logging category, so they show only
    // where that is switched on.
    qCDebug(lcStore) << msg;
}

QString REPORT_SCRIPT::userid()
{
    if (!orvi::userCache)
        return QString();
    return textUpToZero(orvi::userCache->owner);
}
