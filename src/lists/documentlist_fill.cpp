// Reading a list's rows from the views of "_design/lists" and the shared
// fill step of the lists by type.
#include "lists/documentlist.h"

#include "database/globals.h"
#include "database/json.h"
#include "database/message.h"
#include "database/readahead.h"
#include "database/request.h"
#include "database/visibleread.h"
#include "database/usercache.h"
#include "lists/documentlist_model.h"

#include <QHash>
#include <QSet>
#include <QStandardItem>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

const int kFilterBatch = 5;
const int kLookupBatch = 100;
const int kLookupsInFlight = 8;

// The pseudo-root that the project tree hangs from. It is a project for the
// views, but no document of the user's: no list shows it, as a row or as a
// linked name.
bool isRoot(const QByteArray &id)
{
    return id == "root";
}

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
    const WrittenRevisions written = awaitedWrites;
    awaitedWrites.clear();
    if (!filtering)
        return VISIBLE_READ::get(request, view, QueryItems(), written).value(QStringLiteral("rows")).toList();

    // The filter may change while a batch waits (a drop); the fill reads the
    // set it started with.
    const QVariantList ids = filterIds;
    QVariantList rows;
    for (int offset = 0; offset < ids.size(); offset += kFilterBatch) {
        const QVariantList batch = ids.mid(offset, kFilterBatch);
        QueryItems query;
        query.append(qMakePair(QStringLiteral("keys"), QString::fromUtf8(filterJson(batch, keyCount))));
        // A batch shows only the writes of its own ids.
        WrittenRevisions shown;
        for (const WrittenRevision &write : written) {
            for (const QVariant &id : batch) {
                if (id.toByteArray() == write.id)
                    shown.append(write);
            }
        }
        rows.append(VISIBLE_READ::get(request, view, query, shown).value(QStringLiteral("rows")).toList());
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

namespace {

// The lookups of one link kind: the ids its link rows point to, read from
// the lookup view a hundred a request. A few batches travel at once, so
// that the server answers them side by side, and they are sent before the
// caller builds its rows, which they do not need until the links are added.
class PendingLookup
{
public:
    using Configure = std::function<void(REQUEST *)>;

    PendingLookup(const QByteArray &view, const QVariantList &rows, int kind, const Configure &configure)
        : m_view(view)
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
        m_ids = wanted.values();
        // Every request is set up now: the list may be gone by the time a
        // later batch is sent.
        m_reads.resize((m_ids.size() + kLookupBatch - 1) / kLookupBatch);
        for (std::unique_ptr<ReadAhead> &read : m_reads) {
            read.reset(new ReadAhead);
            configure(&read->request());
        }
        for (int batch = 0; batch < qMin(int(m_reads.size()), kLookupsInFlight); ++batch)
            send(batch);
    }

    // The lookup view's value for every id, each id's first row counting;
    // waits for the answers.
    QMap<QString, QVariant> values()
    {
        QMap<QString, QVariant> values;
        const int batches = int(m_reads.size());
        for (int batch = 0; batch < batches; ++batch) {
            m_reads[batch]->wait();
            const QVariantList answer = m_reads[batch]->answer().value(QStringLiteral("rows")).toList();
            m_reads[batch].reset();
            if (batch + kLookupsInFlight < batches)
                send(batch + kLookupsInFlight);
            for (const QVariant &entry : answer) {
                const QVariantMap row = entry.toMap();
                const QString id = row.value(QStringLiteral("id")).toString();
                if (!values.contains(id))
                    values.insert(id, row.value(QStringLiteral("value")));
            }
        }
        return values;
    }

private:
    void send(int batch)
    {
        const QStringList keys = m_ids.mid(batch * kLookupBatch, kLookupBatch);
        QueryItems query;
        query.append(qMakePair(QStringLiteral("keys"),
            QString::fromUtf8(REQUEST::json(QSet<QString>(keys.begin(), keys.end())))));
        m_reads[batch]->send(m_view, query);
    }

    QByteArray m_view;
    QStringList m_ids;
    std::vector<std::unique_ptr<ReadAhead>> m_reads;
};

} // namespace

QMap<QString, QVariant> DOCUMENTLIST::linkedValues(const QByteArray &view, const QVariantList &rows, int kind)
{
    return PendingLookup(view, rows, kind, [this](REQUEST *request) { applyConnection(request); }).values();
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
    // The lookups travel while the rows are built; the link rows wait for
    // their answers in a list of their own.
    std::vector<std::pair<int, std::unique_ptr<PendingLookup>>> lookups;
    if (!stopFlag && !rows.isEmpty()) {
        for (const LinkKind &link : links) {
            lookups.emplace_back(link.kind, std::make_unique<PendingLookup>(link.view, rows, link.kind,
                [this](REQUEST *request) { applyConnection(request); }));
        }
    }
    struct LinkRow {
        int row;
        int kind;
        QString target;
    };
    std::vector<LinkRow> linkRows;

    const int columns = model->columnCount();
    QList<QList<QStandardItem *>> built;
    built.reserve(rows.size());
    auto dropBuilt = [&built] {
        for (const QList<QStandardItem *> &done : qAsConst(built))
            qDeleteAll(done);
    };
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
            if (isRoot(row.value(QStringLiteral("id")).toByteArray())
                || !zoneGranted(value.value(QStringLiteral("zone")).toList()))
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
                dropBuilt();
                return;
            }
            built.append(cells);
            current = built.size() - 1;
            continue;
        }
        if (current < 0 || key.value(0).toByteArray() != currentId)
            continue;
        const auto lookup = std::find_if(lookups.begin(), lookups.end(),
            [kind](const std::pair<int, std::unique_ptr<PendingLookup>> &entry) { return entry.first == kind; });
        const QString target
            = row.value(QStringLiteral("value")).toMap().value(QStringLiteral("id")).toString();
        if (lookup == lookups.end() || isRoot(target.toUtf8()))
            continue;
        linkRows.push_back({ current, kind, target });
    }

    // A fill stopped among its rows keeps the rows it made, with their
    // links; one stopped while it waited for the lookups keeps none, as if
    // the stop had come before its first row.
    const bool stoppedAmongRows = stopFlag;
    QHash<int, QMap<QString, QVariant>> linked;
    for (const auto &lookup : lookups) {
        if (stopFlag && !stoppedAmongRows)
            break;
        linked.insert(lookup.first, lookup.second->values());
        if (!self) {
            dropBuilt();
            return;
        }
    }
    if (stopFlag && !stoppedAmongRows) {
        dropBuilt();
        built.clear();
        linkRows.clear();
    }
    for (const LinkRow &link : linkRows) {
        // A target the lookup lacks (deleted, of another doctype) still comes
        // as an invalid value: lists that count their links count it too.
        addLinkedValue(built.at(link.row), link.kind, linked.value(link.kind).value(link.target));
    }

    replaceRows(built);
    fillEnded();
    if (self)
        emit sigReloaded();
}

void DOCUMENTLIST::fillEnded()
{
}
