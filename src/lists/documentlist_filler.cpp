// Reading a list's rows from the views of "_design/lists", and the shared
// fill step of the lists read from a main view.
#include "lists/documentlist_filler.h"

#include "database/globals.h"
#include "database/message.h"
#include "database/readahead.h"
#include "database/request.h"
#include "database/usercache.h"
#include "database/viewpagecursor.h"
#include "database/visibleread.h"
#include "database/zonescache.h"
#include "lists/documentlist_model.h"
#include "lists/mproxymodel.h"
#include "store/fields_document.h"

#include <QCoreApplication>
#include <QHash>
#include <QNetworkReply>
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

    // Ids in asked are not read again; the ids read are added to it.
    PendingLookup(const QByteArray &view, const QVariantList &rows, int kind, const Configure &configure,
        QSet<QString> *asked = nullptr)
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
            if (id == link.constEnd())
                continue;
            const QString target = id->toString();
            if (asked && asked->contains(target))
                continue;
            wanted.insert(target);
        }
        if (asked)
            asked->unite(wanted);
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

// The pages of a whole view, read one after the other, each sent while
// the caller builds the rows of the one before. The requests are silent:
// the fill tells a failed page itself, with what it means for the list.
class PageReads
{
public:
    using Configure = std::function<void(REQUEST *)>;

    PageReads(const QByteArray &view, int pageRows, const Configure &configure)
        : m_view(view), m_pageRows(qMax(1, pageRows)), m_configure(configure)
    {
    }

    bool inFlight() const { return m_read != nullptr; }
    // Whether the page taken last was full, so that more may follow.
    bool more() const { return m_more; }
    // Sends the next page; the connection is set up now, as the list may be
    // gone by the time a later page is sent.
    void sendNext()
    {
        m_read = std::make_unique<ReadAhead>();
        m_configure(&m_read->request());
        m_read->request().silent = true;
        m_read->request().reportUnparsable = false;
        m_read->send(m_view, m_cursor.next(QueryItems(), m_pageRows));
        m_more = false;
    }
    // Waits for the page in flight. False when it failed; error then says
    // why.
    bool take(QVariantList *rows, QString *error)
    {
        const std::unique_ptr<ReadAhead> read = std::move(m_read);
        const bool answered = read->wait();
        const QVariantMap &answer = read->answer();
        if (!answered || !answer.contains(QStringLiteral("rows"))
            || answer.contains(QStringLiteral("error"))) {
            *error = read->request().lastError();
            if (error->isEmpty())
                *error = answered
                    ? QCoreApplication::translate("DOCUMENTLIST", "The answer could not be read.")
                    : REQUEST::errorName(QNetworkReply::TimeoutError);
            return false;
        }
        *rows = answer.value(QStringLiteral("rows")).toList();
        m_cursor.pass(*rows);
        m_more = rows->size() >= m_pageRows;
        return true;
    }

private:
    QByteArray m_view;
    int m_pageRows;
    Configure m_configure;
    ViewPageCursor m_cursor;
    std::unique_ptr<ReadAhead> m_read;
    bool m_more = false;
};

} // namespace

int DOCUMENTLIST_FILLER::pageRows = 50000;

// Builds the rows of one fill from the rows of its view, a page at a time:
// one row per document whose zones the user is granted, with its cells,
// its custom columns and the looked-up values of its links. The ids that
// one page looked up are not read again for the next.
class DOCUMENTLIST_FILLER::RowBuilder
{
public:
    RowBuilder(DOCUMENTLIST &list, const QList<DOCUMENTLIST::LinkKind> &links) : m_list(list), m_links(links)
    {
    }

    // False when the list went away meanwhile (nothing is left built). A
    // build stopped among its rows keeps the rows it made, with their links;
    // one stopped while it waited for the lookups keeps none.
    bool build(const QVariantList &rows, QList<QList<QStandardItem *>> *built)
    {
        DOCUMENTLIST &list = m_list;
        QPointer<DOCUMENTLIST> self(&list);
        // The lookups travel while the rows are built; the link rows wait
        // for their answers in a list of their own.
        std::vector<std::pair<int, std::unique_ptr<PendingLookup>>> lookups;
        if (!list.isStopped() && !rows.isEmpty()) {
            for (const DOCUMENTLIST::LinkKind &link : m_links) {
                lookups.emplace_back(link.kind,
                    std::make_unique<PendingLookup>(
                        link.view, rows, link.kind,
                        [&list](REQUEST *request) { list.applyConnection(request); }, &m_asked[link.kind]));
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
        built->reserve(rows.size());
        auto dropBuilt = [built] {
            for (const QList<QStandardItem *> &done : qAsConst(*built))
                qDeleteAll(done);
            built->clear();
        };
        int current = -1;
        QByteArray currentId;
        for (const QVariant &entry : rows) {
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
                built->append(cells);
                list.queueCustomColumns(row, cells);
                current = built->size() - 1;
                continue;
            }
            if (current < 0 || key.value(0).toByteArray() != currentId)
                continue;
            const auto lookup = std::find_if(lookups.begin(), lookups.end(),
                [kind](const std::pair<int, std::unique_ptr<PendingLookup>> &entry) {
                    return entry.first == kind;
                });
            const QString target
                = row.value(QStringLiteral("value")).toMap().value(QStringLiteral("id")).toString();
            if (lookup == lookups.end() || isRoot(target.toUtf8()))
                continue;
            linkRows.push_back({ current, kind, target });
        }

        // The custom columns come back from their process while the rows
        // are built; the last ones are waited for here, as the lookups are.
        list.finishCustomColumns();
        if (!self) {
            dropBuilt();
            return false;
        }
        const bool stoppedAmongRows = list.isStopped();
        for (const auto &lookup : lookups) {
            if (list.isStopped() && !stoppedAmongRows)
                break;
            m_linked[lookup.first].insert(lookup.second->values());
            if (!self) {
                dropBuilt();
                return false;
            }
        }
        if (list.isStopped() && !stoppedAmongRows) {
            dropBuilt();
            linkRows.clear();
        }
        for (const LinkRow &link : linkRows) {
            // A target the lookup lacks (deleted, of another doctype) still
            // comes as an invalid value: lists that count their links count
            // it too.
            list.addLinkedValue(built->at(link.row), link.kind, m_linked.value(link.kind).value(link.target));
        }
        return true;
    }

private:
    DOCUMENTLIST &m_list;
    QList<DOCUMENTLIST::LinkKind> m_links;
    QHash<int, QSet<QString>> m_asked;
    QHash<int, QMap<QString, QVariant>> m_linked;
};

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
    DOCUMENTLIST &list = m_list;
    QPointer<DOCUMENTLIST> self(&list);
    // Zones that could not be read (the first read of a large database may
    // pass the time-out while its indexes are built) refuse every zoned
    // row, so that a list of thousands would show only the unzoned few:
    // they are read again first.
    if (!list.isStopped() && orvi::zonesCache && !orvi::zonesCache->isLoaded()) {
        orvi::zonesCache->reload();
        if (orvi::userCache && orvi::zonesCache->isLoaded())
            orvi::userCache->reload();
        if (!self)
            return;
    }
    if (list.filtering || list.isStopped()) {
        // The requests may wait in nested event loops; nothing in the model
        // changes until all of them are answered.
        QVariantList rows;
        if (!list.isStopped())
            rows = viewRows(view, keyCount);
        if (!self)
            return;
        RowBuilder builder(list, links);
        QList<QList<QStandardItem *>> built;
        if (!builder.build(rows, &built))
            return;
        list.replaceRows(built);
        list.fillEnded();
        if (self)
            emit list.sigReloaded();
        return;
    }
    fillInPages(view, keyCount, links);
}

void DOCUMENTLIST_FILLER::fillInPages(
    const QByteArray &view, int keyCount, const QList<DOCUMENTLIST::LinkKind> &links) const
{
    // The whole view is read in pages, each a request within its own
    // timeout however many rows the view has, and each page is shown as it
    // arrives: the first replaces the rows of the last fill, the later ones
    // are added with sorting paused and sorted once at the end. The next
    // page travels while the rows of one are built. The rows of the last
    // document of a page wait for the next page, which may hold more of
    // its links.
    DOCUMENTLIST &list = m_list;
    QPointer<DOCUMENTLIST> self(&list);
    const auto configure = [&list](REQUEST *request) { list.applyConnection(request); };
    PageReads reads(view, pageRows, configure);
    reads.sendNext();

    // The documents that this program wrote are read by their keys while
    // the first page travels, until they show the write, and take the place
    // of their rows in the pages (see fresherRows()).
    const WrittenRevisions written = list.awaitedWrites;
    list.awaitedWrites.clear();
    QHash<QByteArray, QVariantList> fresh = fresherRows(view, keyCount, written);
    if (!self)
        return;

    DOCUMENTLIST::KeptSelection kept = list.keepSelection();
    RowBuilder builder(list, links);
    QVariantList waiting;
    bool first = true;
    bool sortingPaused = false;
    QString failure;
    auto show = [&](const QList<QList<QStandardItem *>> &built) {
        if (first) {
            list.replaceRows(built);
            first = false;
        } else {
            if (!sortingPaused)
                list.proxy->pauseSorting();
            sortingPaused = true;
            list.appendRows(built);
        }
        list.restoreSelection(&kept, list.model->rowCount() - built.size());
    };
    while (reads.inFlight() && !list.isStopped()) {
        QVariantList page;
        const bool read = reads.take(&page, &failure);
        if (!self)
            return;
        if (!read)
            break;
        const bool more = reads.more();
        if (more)
            reads.sendNext();
        QVariantList rows = waiting;
        waiting.clear();
        if (first) {
            for (auto it = fresh.cbegin(); it != fresh.cend(); ++it)
                rows.append(it.value());
        }
        for (const QVariant &entry : qAsConst(page)) {
            if (!fresh.contains(keyId(entry.toMap())))
                rows.append(entry);
        }
        if (more) {
            int start = rows.size();
            const QByteArray last = rows.isEmpty() ? QByteArray() : keyId(rows.last().toMap());
            while (start > 0 && keyId(rows.at(start - 1).toMap()) == last)
                --start;
            waiting = rows.mid(start);
            rows.erase(rows.begin() + start, rows.end());
        }
        QList<QList<QStandardItem *>> built;
        if (!builder.build(rows, &built))
            return;
        show(built);
    }
    // The last document of a page that failed has no more rows coming.
    if (!waiting.isEmpty() && !list.isStopped()) {
        QList<QList<QStandardItem *>> built;
        if (!builder.build(waiting, &built))
            return;
        show(built);
    }
    if (first && list.isStopped())
        list.replaceRows({});
    if (sortingPaused)
        list.proxy->resumeSorting();
    if (!failure.isEmpty()) {
        // The list never passes for whole when it is not: a failed first
        // page leaves the rows of the last fill, a later one those read.
        MESSAGE::show(MESSAGE::plain(QCoreApplication::translate("DOCUMENTLIST", "The list is incomplete"),
            (first ? QCoreApplication::translate("DOCUMENTLIST",
                 "The list could not be read from the database; it still shows what it showed "
                 "before.\n\nError:\n\n%1")
                   : QCoreApplication::translate("DOCUMENTLIST",
                       "Only a part of the list could be read from the database; it shows the "
                       "documents read before the error.\n\nError:\n\n%1"))
                .arg(failure)));
        if (!self)
            return;
    }
    list.fillEnded();
    if (self)
        emit list.sigReloaded();
}

QHash<QByteArray, QVariantList> DOCUMENTLIST_FILLER::fresherRows(
    const QByteArray &view, int keyCount, const WrittenRevisions &written) const
{
    // A view read of every row would have to bring every document to tell
    // an edit's revision; the written documents' rows are read by their keys
    // instead, until they show the write (a new document's rows, none of a
    // removed one). A new or removed document whose rows do not show it in
    // time keeps the rows that the pages bring.
    QHash<QByteArray, QVariantList> fresh;
    if (written.isEmpty())
        return fresh;
    DOCUMENTLIST &list = m_list;
    QPointer<DOCUMENTLIST> self(&list);
    REQUEST request;
    list.applyConnection(&request);
    for (const WrittenRevision &write : written) {
        QueryItems query;
        query.append(qMakePair(
            QStringLiteral("keys"), QString::fromUtf8(list.filterJson({ QVariant(write.id) }, keyCount))));
        const QVariantMap answer = VISIBLE_READ::get(request, view, query, { write });
        if (!self)
            return fresh;
        if (!answer.contains(QStringLiteral("rows")) || answer.contains(QStringLiteral("error")))
            continue;
        // An edit's rows come without the documents that told their
        // revision: they are the latest the read saw. A new or removed
        // document shows by its rows alone.
        const bool edit = !write.rev.isEmpty() && !write.gone;
        if (edit || VISIBLE_READ::shows(answer, { write }))
            fresh.insert(write.id, answer.value(QStringLiteral("rows")).toList());
    }
    return fresh;
}
