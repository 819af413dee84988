// Reading a list's rows from the views of "_design/lists", and the shared
// fill step of the lists read from a main view.
#include "lists/documentlist_filler.h"

#include "database/readahead.h"
#include "database/request.h"
#include "database/visibleread.h"
#include "lists/documentlist_model.h"
#include "store/fields_document.h"

#include <QHash>
#include <QPointer>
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

// The document a view row belongs to: the first part of a key [id, kind],
// or the key itself.
QByteArray keyId(const QVariantMap &row)
{
    const QVariant key = row.value(QStringLiteral("key"));
    if (key.userType() == QMetaType::QVariantList)
        return key.toList().value(0).toByteArray();
    return key.toByteArray();
}

// The rows of id in rows replaced by fresh ones, where the first of them
// stood (at the end when there was none).
void replaceRowsOf(QVariantList *rows, const QByteArray &id, const QVariantList &fresh)
{
    int at = -1;
    for (int i = rows->size() - 1; i >= 0; --i) {
        if (keyId(rows->at(i).toMap()) == id) {
            rows->removeAt(i);
            at = i;
        }
    }
    if (at < 0)
        at = rows->size();
    for (int i = 0; i < fresh.size(); ++i)
        rows->insert(at + i, fresh.at(i));
}

} // namespace

int DOCUMENTLIST_FILLER::pageRows = 50000;

DOCUMENTLIST_FILLER::DOCUMENTLIST_FILLER(DOCUMENTLIST &list) : m_list(list) { }

QVariantList DOCUMENTLIST_FILLER::viewRows(const QByteArray &view, int keyCount) const
{
    DOCUMENTLIST &list = m_list;
    REQUEST request;
    list.applyConnection(&request);
    const WrittenRevisions written = list.awaitedWrites;
    list.awaitedWrites.clear();
    if (!list.filtering) {
        // The whole view is read in pages, each within the request's timeout
        // however many rows the view has. A page that fails has told the
        // user; the rows of the pages before it are shown.
        // New and deleted rows show in the whole view's read. Where an edit
        // is to show, that read would have to bring every row's document to
        // tell its revision: the edited document's rows are read again by
        // their keys instead, until they carry the saved revision, and take
        // the place of its rows in the whole read.
        WrittenRevisions whole;
        WrittenRevisions edited;
        for (const WrittenRevision &write : written)
            (write.rev.isEmpty() || write.gone ? whole : edited).append(write);
        QVariantList rows = VISIBLE_READ::getPages(request, view, QueryItems(), whole, pageRows)
                                .value(QStringLiteral("rows"))
                                .toList();
        for (const WrittenRevision &write : qAsConst(edited)) {
            QueryItems query;
            query.append(qMakePair(QStringLiteral("keys"),
                QString::fromUtf8(list.filterJson({ QVariant(write.id) }, keyCount))));
            const QVariantMap answer = VISIBLE_READ::get(request, view, query, { write });
            if (!answer.contains(QStringLiteral("rows")))
                continue;
            replaceRowsOf(&rows, write.id, answer.value(QStringLiteral("rows")).toList());
        }
        return rows;
    }

    // The filter may change while a batch waits (a drop); the fill reads the
    // set it started with.
    QPointer<DOCUMENTLIST> self(&list);
    const QVariantList ids = list.filterIds;
    QVariantList rows;
    for (int offset = 0; self && offset < ids.size(); offset += kFilterBatch) {
        const QVariantList batch = ids.mid(offset, kFilterBatch);
        QueryItems query;
        query.append(qMakePair(QStringLiteral("keys"), QString::fromUtf8(list.filterJson(batch, keyCount))));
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

QMap<QString, QVariant> DOCUMENTLIST_FILLER::linkedValues(
    const QByteArray &view, const QVariantList &rows, int kind) const
{
    const DOCUMENTLIST *list = &m_list;
    return PendingLookup(view, rows, kind, [list](REQUEST *request) {
        list->applyConnection(request);
    }).values();
}

void DOCUMENTLIST_FILLER::fill(
    const QByteArray &view, int keyCount, const QList<DOCUMENTLIST::LinkKind> &links) const
{
    // The requests may wait in nested event loops; nothing in the model
    // changes until all of them are answered.
    DOCUMENTLIST &list = m_list;
    QPointer<DOCUMENTLIST> self(&list);
    QVariantList rows;
    if (!list.isStopped())
        rows = viewRows(view, keyCount);
    if (!self)
        return;
    // The lookups travel while the rows are built; the link rows wait for
    // their answers in a list of their own.
    std::vector<std::pair<int, std::unique_ptr<PendingLookup>>> lookups;
    if (!list.isStopped() && !rows.isEmpty()) {
        for (const DOCUMENTLIST::LinkKind &link : links) {
            lookups.emplace_back(link.kind,
                std::make_unique<PendingLookup>(link.view, rows, link.kind,
                    [&list](REQUEST *request) { list.applyConnection(request); }));
        }
    }
    struct LinkRow
    {
        int row;
        int kind;
        QString target;
    };
    std::vector<LinkRow> linkRows;

    const int columns = list.model->columnCount();
    QList<QList<QStandardItem *>> built;
    built.reserve(rows.size());
    auto dropBuilt = [&built] {
        for (const QList<QStandardItem *> &done : qAsConst(built))
            qDeleteAll(done);
    };
    int current = -1;
    QByteArray currentId;
    for (const QVariant &entry : qAsConst(rows)) {
        if (list.isStopped())
            break;
        const QVariantMap row = entry.toMap();
        const QVariantList key = row.value(QStringLiteral("key")).toList();
        const int kind = key.value(1).toInt();
        if (kind == 0) {
            current = -1;
            const QVariantMap value = row.value(QStringLiteral("value")).toMap();
            if (isRoot(row.value(QStringLiteral("id")).toByteArray())
                || !DOCUMENTLIST::zoneGranted(value.value(DocumentFields::zone).toList()))
                continue;
            QList<QStandardItem *> cells;
            cells.reserve(columns);
            for (int column = 0; column < columns; ++column)
                cells.append(new QStandardItem);
            currentId = row.value(QStringLiteral("id")).toByteArray();
            cells.at(0)->setData(currentId, Qt::UserRole);
            list.fillCells(row, cells);
            list.evaluateCustomColumns(row, cells);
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
            [kind](
                const std::pair<int, std::unique_ptr<PendingLookup>> &entry) { return entry.first == kind; });
        const QString target
            = row.value(QStringLiteral("value")).toMap().value(QStringLiteral("id")).toString();
        if (lookup == lookups.end() || isRoot(target.toUtf8()))
            continue;
        linkRows.push_back({ current, kind, target });
    }

    // A fill stopped among its rows keeps the rows it made, with their
    // links; one stopped while it waited for the lookups keeps none, as if
    // the stop had come before its first row.
    const bool stoppedAmongRows = list.isStopped();
    QHash<int, QMap<QString, QVariant>> linked;
    for (const auto &lookup : lookups) {
        if (list.isStopped() && !stoppedAmongRows)
            break;
        linked.insert(lookup.first, lookup.second->values());
        if (!self) {
            dropBuilt();
            return;
        }
    }
    if (list.isStopped() && !stoppedAmongRows) {
        dropBuilt();
        built.clear();
        linkRows.clear();
    }
    for (const LinkRow &link : linkRows) {
        // A target the lookup lacks (deleted, of another doctype) still comes
        // as an invalid value: lists that count their links count it too.
        list.addLinkedValue(built.at(link.row), link.kind, linked.value(link.kind).value(link.target));
    }

    list.replaceRows(built);
    list.fillEnded();
    if (self)
        emit list.sigReloaded();
}
