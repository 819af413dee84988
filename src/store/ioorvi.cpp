#include "store/ioorvi.h"

#include "database/json.h"
#include "database/message.h"
#include "database/request.h"
#include "store/dump_format.h"
#include "store/ioorvi_p.h"
#include "store/relationlists.h"

Q_LOGGING_CATEGORY(lcStore, "orvi.store")

namespace IoorviPrivate {

const QByteArray rootId = QByteArrayLiteral("root");
const QByteArray linksToMe = QByteArrayLiteral("_design/lists/_view/links-to-me");
const QByteArray linksFromMe = QByteArrayLiteral("_design/lists/_view/links-from-me");

QByteArray viewPath(const QByteArray &name)
{
    return QByteArrayLiteral("_design/lists/_view/") + name;
}

QueryItems keyQuery(const QByteArray &id, bool limitOne)
{
    QueryItems query;
    query.append(qMakePair(QStringLiteral("key"), QString::fromUtf8(REQUEST::json(QVariant(id)))));
    if (limitOne)
        query.append(qMakePair(QStringLiteral("limit"), QString::fromUtf8(REQUEST::json(QVariant(1)))));
    return query;
}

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

QByteArray valueBytes(const QVariant &value)
{
    const int type = value.userType();
    if (type == QMetaType::QVariantMap || type == QMetaType::QVariantList || type == QMetaType::QStringList)
        return QByteArray();
    return value.toByteArray();
}

bool accepted(const QVariantMap &answer)
{
    return answer.value(QStringLiteral("ok")).toBool() && !answer.contains(QStringLiteral("error"));
}

QList<QByteArray> UuidPool::fetch(REQUEST &request, int count)
{
    if (count <= 1)
        return {request.uuid()};
    // "_uuids" belongs to the server, not to the database.
    const QString dbname = request.dbname;
    request.dbname.clear();
    QueryItems query;
    query.append(qMakePair(QStringLiteral("count"), QString::number(count)));
    const QVariantList uuids = request.get(QByteArrayLiteral("_uuids"), query).value(QStringLiteral("uuids")).toList();
    request.dbname = dbname;
    QList<QByteArray> ids;
    for (const QVariant &uuid : uuids) {
        const QByteArray id = uuid.toByteArray();
        if (!id.isEmpty())
            ids.append(id);
    }
    return ids;
}

QByteArray UuidPool::take(REQUEST &request)
{
    if (m_ids.isEmpty()) {
        m_ids = fetch(request, m_count);
        m_count = 1;
    }
    return m_ids.isEmpty() ? QByteArray() : m_ids.takeFirst();
}

bool writeLink(REQUEST &request, UuidPool &ids, const QByteArray &id1, const QByteArray &doctype1,
               const QByteArray &id2, const QByteArray &doctype2, const QueryItems &query)
{
    if (id1.isEmpty() || id2.isEmpty())
        return false;
    const QByteArray linkId = ids.take(request);
    if (linkId.isEmpty())
        return false;
    QVariantMap link;
    link.insert(QStringLiteral("_id"), QString::fromUtf8(linkId));
    link.insert(QStringLiteral("doctype"), QStringLiteral("link"));
    link.insert(QStringLiteral("id1"), QString::fromUtf8(id1));
    link.insert(QStringLiteral("doctype1"), QString::fromUtf8(doctype1));
    link.insert(QStringLiteral("id2"), QString::fromUtf8(id2));
    link.insert(QStringLiteral("doctype2"), QString::fromUtf8(doctype2));
    return accepted(request.put(link, query));
}

} // namespace IoorviPrivate

using namespace IoorviPrivate;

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
        doc.insert(list.key, ids);
    }
    return doc;
}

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
