#include "store/dbimport_worker.h"

#include "database/json.h"
#include "database/request.h"

#include <QIODevice>
#include <QVariantMap>

DBIMPORT_worker::DBIMPORT_worker(QObject *parent)
    : QObject(parent)
    , request(new REQUEST(this))
{
}

DBIMPORT_worker::~DBIMPORT_worker() = default;

void DBIMPORT_worker::setRequest(REQUEST *given)
{
    if (m_ownsRequest)
        delete request;
    request = given;
    m_ownsRequest = false;
}

void DBIMPORT_worker::setParentId(const QByteArray &id)
{
    parentId = id;
}

bool DBIMPORT_worker::write(const QVariantMap &doc)
{
    ++m_requests;
    const QVariantMap answer = request->put(doc);
    return answer.value(QStringLiteral("ok")).toBool();
}

void DBIMPORT_worker::relinkRows(const QByteArray &view, const QByteArray &oldId, const QByteArray &newId,
                                 const QByteArray &doctype, bool fromMe)
{
    QueryItems query;
    query.append(qMakePair(QStringLiteral("key"), QString::fromUtf8(REQUEST::json(QString::fromUtf8(oldId)))));
    ++m_requests;
    const QVariantList rows = request->get("_design/lists/_view/" + view, query).value(QStringLiteral("rows")).toList();
    for (const QVariant &row : rows) {
        const QVariantMap value = row.toMap().value(QStringLiteral("value")).toMap();
        const QByteArray linkId = value.value(QStringLiteral("linkid")).toByteArray();
        if (!m_writtenLinks.contains(linkId))
            continue;
        QVariantMap link;
        link.insert(QStringLiteral("_id"), value.value(QStringLiteral("linkid")));
        link.insert(QStringLiteral("_rev"), value.value(QStringLiteral("linkrev")));
        link.insert(QStringLiteral("doctype"), QStringLiteral("link"));
        const QString self = QString::fromUtf8(newId);
        const QString selfType = QString::fromUtf8(doctype);
        const QVariant other = value.value(QStringLiteral("docid"));
        const QVariant otherType = value.value(QStringLiteral("doctype"));
        link.insert(QStringLiteral("id1"), fromMe ? QVariant(self) : other);
        link.insert(QStringLiteral("doctype1"), fromMe ? QVariant(selfType) : otherType);
        link.insert(QStringLiteral("id2"), fromMe ? other : QVariant(self));
        link.insert(QStringLiteral("doctype2"), fromMe ? otherType : QVariant(selfType));
        write(link);
    }
}

void DBIMPORT_worker::import(QIODevice *device)
{
    int count = 0;
    while (!device->atEnd()) {
        device->readLine();
        ++count;
    }
    emit rowCount(count);
    device->seek(0);

    m_ids.clear();
    m_writtenLinks.clear();
    m_failed = 0;
    m_requests = 0;
    int done = 0;
    while (!device->atEnd()) {
        const QByteArray line = device->readLine();
        bool ok = false;
        const QVariant parsed = Json::parse(line, &ok);
        if (ok) {
            QVariantMap doc = parsed.toMap();
            const QByteArray oldId = doc.value(QStringLiteral("_id")).toByteArray();
            QByteArray newId = oldId;
            const QByteArray doctype = doc.value(QStringLiteral("doctype")).toByteArray();
            if (doctype == "link")
                emit rowId(QString::fromUtf8(oldId));
            else if (doctype == "person")
                emit rowId(doc.value(QStringLiteral("firstname")).toString() + QLatin1Char(' ')
                           + doc.value(QStringLiteral("surname")).toString());
            else
                emit rowId(doc.value(QStringLiteral("name")).toString());

            if (oldId.isEmpty() || (oldId == "root" && newIds))
                continue;
            if (newIds) {
                ++m_requests;
                newId = request->uuid();
            }
            if (newId.isEmpty()) {
                ++m_failed;
            } else {
                m_ids.insert(oldId, newId);
                doc.insert(QStringLiteral("_id"), QString::fromUtf8(newId));
                doc.remove(QStringLiteral("_rev"));
                if (newIds && doctype == "link") {
                    for (const QString &key : {QStringLiteral("id1"), QStringLiteral("id2")}) {
                        if (doc.value(key).toByteArray() == "root")
                            doc.insert(key, QString::fromUtf8(parentId));
                    }
                    for (const QString &key : {QStringLiteral("id1"), QStringLiteral("id2")}) {
                        const QByteArray end = doc.value(key).toByteArray();
                        if (m_ids.contains(end))
                            doc.insert(key, QString::fromUtf8(m_ids.value(end)));
                    }
                }
                if (!write(doc)) {
                    ++m_failed;
                } else if (doctype == "link") {
                    m_writtenLinks.insert(newId);
                } else if (relink && !m_writtenLinks.isEmpty()) {
                    relinkRows("links-from-me", oldId, newId, doctype, true);
                    relinkRows("links-to-me", oldId, newId, doctype, false);
                }
            }
        }
        ++done;
        emit rowFinished(done);
        emit rowFinished(done, count);
    }
}
