// Reading a list's rows from the views of "_design/lists" and the shared
// fill step of the lists by type.
#include "lists/documentlist.h"

#include "database/globals.h"
#include "database/json.h"
#include "database/message.h"
#include "database/request.h"
#include "database/usercache.h"
#include "lists/documentlist_model.h"

#include <QHash>
#include <QSet>
#include <QStandardItem>

namespace {

const int kFilterBatch = 5;
const int kLookupBatch = 100;

} // namespace

bool DOCUMENTLIST::zoneGranted(const QVariantList &zones)
{
    // Without the user's zones (tools, tests) only unzoned documents show.
    return orvi::userCache ? orvi::userCache->hasZoneAccess(zones) : zones.isEmpty();
}

bool DOCUMENTLIST::hasConnectionOverride() const
{
    return !hostname.isEmpty() && !dbname.isEmpty() && port > 0;
}

void DOCUMENTLIST::applyConnection(REQUEST *request) const
{
    if (!hasConnectionOverride())
        return;
    const bool sameServer = request->hostname.compare(hostname, Qt::CaseInsensitive) == 0 && request->port == port;
    request->hostname = hostname;
    request->dbname = dbname;
    request->port = port;
    // The document cache holds the working database's documents.
    request->caching = false;
    // Another server never sees the working database's credentials, only
    // those given for the entry.
    if (!scheme.isEmpty())
        request->scheme = scheme;
    if (ownCredentials)
        request->checkUnauthorized = false;
    if (ownCredentials || !sameServer || !user.isEmpty()) {
        request->user = user;
        request->password = password;
    }
}

QVariantList DOCUMENTLIST::viewRows(const QByteArray &view, int keyCount)
{
    REQUEST request;
    applyConnection(&request);
    if (!filtering)
        return request.get(view).value(QStringLiteral("rows")).toList();

    // The filter may change while a batch waits (a drop); the fill reads the
    // set it started with.
    const QVariantList ids = filterIds;
    QVariantList rows;
    for (int offset = 0; offset < ids.size(); offset += kFilterBatch) {
        QueryItems query;
        query.append(qMakePair(QStringLiteral("keys"),
            QString::fromUtf8(filterJson(ids.mid(offset, kFilterBatch), keyCount))));
        rows.append(request.get(view, query).value(QStringLiteral("rows")).toList());
    }
    return rows;
}

QByteArray DOCUMENTLIST::filterJson(int keyCount)
{
    return filterJson(filterIds, keyCount);
}

QByteArray DOCUMENTLIST::filterJson(const QVariantList &ids)
{
    bool ok = false;
    const QByteArray text = Json::serialize(ids, &ok);
    if (!ok) {
        MESSAGE::show(MESSAGE(tr("An error occured"),
            tr("Sorry, there is a problem with data serializing in DOCUMENTLIST::filterJson()")));
    }
    return text;
}

QByteArray DOCUMENTLIST::filterJson(const QVariantList &ids, int keyCount)
{
    if (keyCount < 1)
        return filterJson(ids);
    QVariantList keys;
    keys.reserve(ids.size() * keyCount);
    for (const QVariant &id : ids) {
        for (int j = 0; j < keyCount; ++j)
            keys.append(QVariant(QVariantList{id, j}));
    }
    return filterJson(keys);
}

QMap<QString, QVariant> DOCUMENTLIST::linkedValues(const QByteArray &view, const QVariantList &rows, int kind)
{
    QSet<QString> wanted;
    for (const QVariant &entry : rows) {
        const QVariantMap row = entry.toMap();
        const QVariantList key = row.value(QStringLiteral("key")).toList();
        if (key.size() < 2 || key.at(1).toInt() != kind)
            continue;
        const QVariant value = row.value(QStringLiteral("value"));
        if (value.userType() != QMetaType::QVariantMap)
            continue;
        const QVariantMap link = value.toMap();
        const auto id = link.constFind(QStringLiteral("id"));
        if (id != link.constEnd())
            wanted.insert(id->toString());
    }

    QMap<QString, QVariant> values;
    if (wanted.isEmpty())
        return values;
    REQUEST request;
    applyConnection(&request);
    const QStringList ids = wanted.values();
    for (int offset = 0; offset < ids.size(); offset += kLookupBatch) {
        const QStringList batch = ids.mid(offset, kLookupBatch);
        QueryItems query;
        query.append(qMakePair(QStringLiteral("keys"),
            QString::fromUtf8(REQUEST::json(QSet<QString>(batch.begin(), batch.end())))));
        const QVariantList answer = request.get(view, query).value(QStringLiteral("rows")).toList();
        for (const QVariant &entry : answer) {
            const QVariantMap row = entry.toMap();
            const QString id = row.value(QStringLiteral("id")).toString();
            if (!values.contains(id))
                values.insert(id, row.value(QStringLiteral("value")));
        }
    }
    return values;
}

void DOCUMENTLIST::fillCells(const QVariantMap &, const QList<QStandardItem *> &)
{
}

void DOCUMENTLIST::addLinkedValue(const QList<QStandardItem *> &, int, const QVariant &)
{
}

void DOCUMENTLIST::replaceRows(const QList<QList<QStandardItem *>> &rows)
{
    // One model reset instead of a signal per row: the proxy maps and sorts
    // the new rows once, and nothing sorts row by row meanwhile. (Switching
    // the proxy's dynamic sorting off and on again around it would only add
    // a second sort.)
    model->replaceRows(rows);
}

void DOCUMENTLIST::fillFromView(const QByteArray &view, int keyCount, const QList<LinkKind> &links)
{
    // The requests may wait in nested event loops; nothing in the model
    // changes until all of them are answered.
    QPointer<DOCUMENTLIST> self(this);
    QVariantList rows;
    if (!stopFlag)
        rows = viewRows(view, keyCount);
    if (!self)
        return;
    QHash<int, QMap<QString, QVariant>> linked;
    for (const LinkKind &link : links) {
        if (stopFlag || rows.isEmpty())
            break;
        linked.insert(link.kind, linkedValues(link.view, rows, link.kind));
        if (!self)
            return;
    }

    const int columns = model->columnCount();
    QList<QList<QStandardItem *>> built;
    built.reserve(rows.size());
    int current = -1;
    QByteArray currentId;
    for (const QVariant &entry : qAsConst(rows)) {
        if (stopFlag)
            break;
        const QVariantMap row = entry.toMap();
        const QVariantList key = row.value(QStringLiteral("key")).toList();
        const int kind = key.value(1).toInt();
        if (kind == 0) {
            current = -1;
            const QVariantMap value = row.value(QStringLiteral("value")).toMap();
            if (!zoneGranted(value.value(QStringLiteral("zone")).toList()))
                continue;
            QList<QStandardItem *> cells;
            cells.reserve(columns);
            for (int column = 0; column < columns; ++column)
                cells.append(new QStandardItem);
            currentId = row.value(QStringLiteral("id")).toByteArray();
            cells.at(0)->setData(currentId, Qt::UserRole);
            fillCells(row, cells);
            evaluateCustomColumns(row, cells);
            if (!self) {
                qDeleteAll(cells);
                for (const QList<QStandardItem *> &done : qAsConst(built))
                    qDeleteAll(done);
                return;
            }
            built.append(cells);
            current = built.size() - 1;
            continue;
        }
        if (current < 0 || key.value(0).toByteArray() != currentId)
            continue;
        const auto lookup = linked.constFind(kind);
        if (lookup == linked.constEnd())
            continue;
        const QString target = row.value(QStringLiteral("value")).toMap().value(QStringLiteral("id")).toString();
        // A target the lookup lacks (deleted, of another doctype) still comes
        // as an invalid value: lists that count their links count it too.
        addLinkedValue(built.at(current), kind, lookup->value(target));
    }

    replaceRows(built);
    fillEnded();
    if (self)
        emit sigReloaded();
}

void DOCUMENTLIST::fillEnded()
{
}
