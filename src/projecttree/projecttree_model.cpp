/*
 * Keeps the project tree as rows that are filled in two steps. View queries made here put in rows
 * with name, zones and a few other cells; the reader then gets the paths of their parents and
 * sends back documents, which slotData queues and takeResults writes into the cells. reload raises
 * the job number, and work carrying an older one is dropped when it asks for the lock. The view
 * queries run while the lock is free, so rows can vanish in between and are found again by
 * persistent index or by path.
 */
#include "projecttree/projecttree_model.h"

#include "database/busy.h"
#include "database/globals.h"
#include "database/request.h"
#include "database/usercache.h"
#include "lists/documentlist_scripts.h"
#include "projecttree/projecttree_progressbar.h"
#include "store/document_plugins.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPersistentModelIndex>
#include <QThread>

// Must stay above 0: with 0 the skip would not advance and no page would count as short, so
// childIds would not end.
int PROJECTTREE_model::linkPageSize = 500;

namespace {

// The most ids one keys query carries. fetchMany also uses it as the number of children it tries
// to gather before it fills in a group of parents.
const int viewBatch = 100;
// The most parents whose children one request of fetchMany reads.
const int childParents = 10;

// Without a user cache there is nothing to check against, and the zones count as granted.
bool granted(const QVariantList &zones)
{
    return !orvi::userCache || orvi::userCache->hasZoneAccess(zones);
}

} // namespace

PROJECTTREE_model::PROJECTTREE_model(QObject *parent) : QStandardItemModel(parent)
{
    // The columns have to exist before setHeaders runs, because QStandardItemModel refuses header
    // data for a column it does not have.
    setColumnCount(FixedColumns);
    setHeaders();

    m_reader = new PROJECTTREE_model_reader();
    m_reader->setModel(this);
    // Both connections are queued, so the slots run from the event loop of the model's thread.
    // Using the same kind for both also keeps the order: if the end of a pass were delivered
    // directly, it could overtake results still waiting.
    connect(m_reader, &PROJECTTREE_model_reader::sigData, this, &PROJECTTREE_model::slotData,
        Qt::QueuedConnection);
    connect(m_reader, &PROJECTTREE_model_reader::sigPassEnded, this, &PROJECTTREE_model::slotPassEnded,
        Qt::QueuedConnection);

    initCustomColumns();
    insertCustomColumns(QModelIndex());
}

PROJECTTREE_model::~PROJECTTREE_model()
{
    // First of all the reader forgets the model (waiting for a read of the
    // rows that is under way); from here on it cannot touch it.
    m_reader->setModel(nullptr);
    disconnect(m_reader, nullptr, this, nullptr);
    m_reader->interrupt();
    // Waits for the thread to finish: the reader is never deleted while it
    // runs, and it forgets the model before this returns.
    m_reader->shutdown();
    delete m_reader;
    if (m_progress)
        delete m_progress.data();
}

// The order of this list fixes the column numbers that insertChildRows, fillRow and itemZones use
// as plain figures, such as 2 for the ID, 9 for the zones and 10 for the color. Moving an entry
// means changing those places too.
void PROJECTTREE_model::setHeaders()
{
    const QStringList headers { tr("Name"), tr("Attachment"), tr("ID#"), tr("Mtime"), tr("Status"),
        tr("Date"), tr("Mail"), tr("Phone"), tr("Price"), tr("Zones"), tr("Color") };
    for (int i = 0; i < headers.size(); ++i)
        setHeaderData(i, Qt::Horizontal, headers.at(i), Qt::EditRole);
}

// Caches one picture per pair of doctype and icon field; a document without that field shares the
// key "project/" with others of doctype project. The first document of a pair decides the picture
// for the rest, so nothing else in a document may influence it.
QIcon PROJECTTREE_model::icon(const QByteArray &doctype, const QVariantMap &doc)
{
    const QString key
        = QString::fromUtf8(doctype) + QLatin1Char('/') + doc.value(QStringLiteral("icon")).toString();
    auto found = m_icons.find(key);
    if (found == m_icons.end())
        found = m_icons.insert(key, DOCUMENT_PLUGINS::icon(doctype, doc));
    return found.value();
}

// --- Lock and rows ---

bool PROJECTTREE_model::lockJob(int jobid)
{
    // An outdated job is turned away before it waits; takeLock compares the number again once it
    // has the lock.
    if (jobid != jobId())
        return false;
    return takeLock(500, jobid);
}

// Takes the row lock for at most timeoutMs; a negative jobid stands for work tied to no job. On
// true the caller must call unlockJob on the same thread, on false it holds nothing.
bool PROJECTTREE_model::takeLock(int timeoutMs, int jobid)
{
    // A view or a tester called back while this thread changes the tree:
    // waiting for its own lock could only time out.
    const bool gui = QThread::currentThread() == thread();
    if (gui && m_guiHolds)
        return false;
    if (!m_lock.tryLock(timeoutMs))
        return false;
    // The number can rise during the wait. A caller of job 4 that gets the lock after reload has
    // started job 5 gives it straight back.
    if (jobid >= 0 && jobid != jobId()) {
        m_lock.unlock();
        return false;
    }
    if (gui)
        m_guiHolds = true;
    return true;
}

void PROJECTTREE_model::unlockJob()
{
    // m_guiHolds is read and written on the model's thread only, which is why it needs no
    // protection of its own. It is cleared while the lock is still held.
    if (QThread::currentThread() == thread())
        m_guiHolds = false;
    m_lock.unlock();
}

// Follows a path from the top, trying the remembered row number first and scanning the siblings if
// another document stands there now. With a step of id p1 and row 3, and p1 since moved to row 5,
// the hint fails and the scan finds it. An empty path succeeds with the invalid index, which means
// the top level; on failure index is left untouched.
bool PROJECTTREE_model::findRow(const PROJECTTREE_rowpath &path, QModelIndex *index) const
{
    QModelIndex parent;
    for (const PROJECTTREE_rowref &step : path) {
        const int n = rowCount(parent);
        QModelIndex found;
        if (step.row >= 0 && step.row < n) {
            const QModelIndex hint = this->index(step.row, 0, parent);
            if (itemId(hint) == step.id)
                found = hint;
        }
        for (int i = 0; !found.isValid() && i < n; ++i) {
            const QModelIndex candidate = this->index(i, 0, parent);
            if (itemId(candidate) == step.id)
                found = candidate;
        }
        if (!found.isValid())
            return false;
        parent = found;
    }
    *index = parent;
    return true;
}

// The counterpart of findRow: ids and row numbers from the top level down, taken from column 0
// because the child rows hang there. An invalid index gives an empty path.
PROJECTTREE_rowpath PROJECTTREE_model::pathOf(const QModelIndex &index) const
{
    PROJECTTREE_rowpath path;
    for (QModelIndex i = index.sibling(index.row(), 0); i.isValid(); i = i.parent())
        path.prepend(PROJECTTREE_rowref { itemId(i), i.row() });
    return path;
}

namespace {

// The rows under parent, at any depth, whose document is id (deepest first).
void collectRows(const QAbstractItemModel *model, const QModelIndex &parent, const QByteArray &id,
    QList<QPersistentModelIndex> *found)
{
    // Looks only at rows already in the model; counting them does not fetch a level that is still
    // unread.
    for (int i = 0; i < model->rowCount(parent); ++i) {
        const QModelIndex row = model->index(i, 0, parent);
        collectRows(model, row, id, found);
        if (row.data(PROJECTTREE_model::IdRole).toByteArray() == id)
            found->append(QPersistentModelIndex(row));
    }
}

} // namespace

bool PROJECTTREE_model::hasRowOf(const QByteArray &id) const
{
    QList<QPersistentModelIndex> found;
    collectRows(this, QModelIndex(), id, &found);
    return !found.isEmpty();
}

// Works for whatever job is current. False means an empty id or a lock that was not free in time,
// while true is returned even if no row matched.
bool PROJECTTREE_model::removeRowsOf(const QByteArray &id)
{
    if (id.isEmpty() || !takeLock(500, -1))
        return false;
    QList<QPersistentModelIndex> found;
    collectRows(this, QModelIndex(), id, &found);
    // Removing one row shifts its later siblings, so the hits are kept as persistent indexes and
    // their row numbers are read afresh at each removal.
    for (const QPersistentModelIndex &row : qAsConst(found)) {
        if (row.isValid())
            removeRows(row.row(), 1, row.parent());
    }
    unlockJob();
    return true;
}

QByteArray PROJECTTREE_model::itemId(const QModelIndex &index)
{
    if (!index.isValid())
        return QByteArray();
    return index.sibling(index.row(), 0).data(IdRole).toByteArray();
}

QByteArray PROJECTTREE_model::itemDoctype(const QModelIndex &index)
{
    if (!index.isValid())
        return QByteArray();
    return index.sibling(index.row(), 0).data(DoctypeRole).toByteArray();
}

QString PROJECTTREE_model::itemName(const QModelIndex &index)
{
    if (!index.isValid())
        return QString();
    return index.sibling(index.row(), 0).data(Qt::DisplayRole).toString();
}

QVariantList PROJECTTREE_model::itemZones(const QModelIndex &index)
{
    if (!index.isValid())
        return QVariantList();
    // insertChildRows stores the zones under EditRole; QStandardItem keeps that and DisplayRole as
    // one value, so this reads the same list.
    return index.sibling(index.row(), 9).data(Qt::DisplayRole).toList();
}

QIcon PROJECTTREE_model::itemIcon(const QModelIndex &index)
{
    if (!index.isValid())
        return QIcon();
    return DOCUMENT_PLUGINS::icon(itemDoctype(index), QVariantMap());
}

// --- Reading levels ---

QSet<QString> PROJECTTREE_model::childIds(const QByteArray &id)
{
    // Links of any doctype are gathered, and a set is enough because the same child can be linked
    // twice. Paging ends at the first page that is not full.
    QSet<QString> ids;
    REQUEST request;
    for (int skip = 0;; skip += linkPageSize) {
        QueryItems query;
        query.append(qMakePair(QStringLiteral("key"), QString::fromUtf8(REQUEST::json(QVariant(id)))));
        query.append(qMakePair(QStringLiteral("limit"), QString::number(linkPageSize)));
        query.append(qMakePair(QStringLiteral("skip"), QString::number(skip)));
        const QVariantList rows
            = request.get("_design/lists/_view/links-from-me", query).value(QStringLiteral("rows")).toList();
        for (const QVariant &row : rows)
            ids.insert(
                row.toMap().value(QStringLiteral("value")).toMap().value(QStringLiteral("docid")).toString());
        if (rows.size() < linkPageSize)
            break;
    }
    return ids;
}

// Reads the children of many parents, keyed by parent id, without paging the answer. A parent
// without links gets no entry, so callers should use value(), which then yields an empty set.
QHash<QString, QSet<QString>> PROJECTTREE_model::childIds(const QStringList &ids)
{
    QHash<QString, QSet<QString>> children;
    REQUEST request;
    for (int start = 0; start < ids.size(); start += viewBatch) {
        QueryItems query;
        query.append(
            qMakePair(QStringLiteral("keys"), QString::fromUtf8(REQUEST::json(ids.mid(start, viewBatch)))));
        const QVariantList rows
            = request.get("_design/lists/_view/links-from-me", query).value(QStringLiteral("rows")).toList();
        for (const QVariant &row : rows) {
            const QVariantMap map = row.toMap();
            children[map.value(QStringLiteral("key")).toString()].insert(
                map.value(QStringLiteral("value")).toMap().value(QStringLiteral("docid")).toString());
        }
    }
    return children;
}

// Returns the view's value for each id it knows; 250 ids take three queries of 100, 100 and 50.
// Unknown ids have no entry, and insertChildRows passes over them.
QHash<QString, QVariantMap> PROJECTTREE_model::viewValues(const QStringList &ids)
{
    QHash<QString, QVariantMap> values;
    for (int start = 0; start < ids.size(); start += viewBatch) {
        QueryItems query;
        query.append(
            qMakePair(QStringLiteral("keys"), QString::fromUtf8(REQUEST::json(ids.mid(start, viewBatch)))));
        REQUEST request;
        const QVariantList rows
            = request.get("_design/lists/_view/projecttree", query).value(QStringLiteral("rows")).toList();
        for (const QVariant &row : rows) {
            const QVariantMap map = row.toMap();
            values.insert(
                map.value(QStringLiteral("key")).toString(), map.value(QStringLiteral("value")).toMap());
        }
    }
    return values;
}

// Puts the rows in front of those the parent already has. The caller must hold the lock and have
// read the values beforehand, so that no request runs while the reader is kept waiting.
void PROJECTTREE_model::insertChildRows(
    const QModelIndex &parent, const QStringList &ids, const QHash<QString, QVariantMap> &values)
{
    QStandardItem *parentItem
        = parent.isValid() ? itemFromIndex(parent.sibling(parent.row(), 0)) : invisibleRootItem();
    // Child rows get as many cells as the parent item has columns, so a parent must be widened
    // first, as fetchMany does. The cells are addressed up to number 10 below, which needs at
    // least eleven columns.
    const int columns = parent.isValid() ? parentItem->columnCount() : columnCount();
    QList<QList<QStandardItem *>> rows;
    for (const QString &id : ids) {
        const auto found = values.constFind(id);
        if (found == values.constEnd())
            continue;
        const QVariantMap &value = found.value();
        const QVariantList zones = value.value(QStringLiteral("zone")).toList();
        // A refused name never shows, not even until the reader's result.
        if (!granted(zones))
            continue;
        const QByteArray doctype = value.value(QStringLiteral("doctype")).toByteArray();
        QList<QStandardItem *> items;
        for (int c = 0; c < columns; ++c)
            items.append(new QStandardItem());
        QStandardItem *first = items.at(0);
        first->setData(id, IdRole);
        first->setData(false, FetchedRole);
        // A guess that lets a row of a fitting doctype be expanded before its document arrives;
        // fillRow replaces it when the document carries haschild.
        first->setData(true, HasChildRole);
        first->setData(doctype, DoctypeRole);
        first->setData(icon(doctype, QVariantMap()), Qt::DecorationRole);
        first->setData(value.value(QStringLiteral("name")).toString(), Qt::EditRole);
        items.at(2)->setData(value.value(QStringLiteral("idnumber")).toString(), Qt::EditRole);
        items.at(3)->setData(value.value(QStringLiteral("mtime")).toDateTime(), Qt::EditRole);
        items.at(9)->setData(zones, Qt::EditRole);
        items.at(10)->setData(value.value(QStringLiteral("color")).toString(), Qt::EditRole);
        // Prepending turns the order round: for ids a, b, c with b refused, c lands in row 0 and a
        // in row 1.
        rows.prepend(items);
    }
    if (rows.isEmpty())
        return;
    // One insertion for the whole batch: the rows go in empty and are
    // filled silently, then announced as changed once.
    parentItem->insertRows(0, rows.size());
    {
        // Only the filling is silent. The insertion above must still signal, or views and
        // persistent indexes would not learn that rows have moved.
        const QSignalBlocker quiet(this);
        for (int r = 0; r < rows.size(); ++r) {
            for (int c = 0; c < rows.at(r).size(); ++c)
                parentItem->setChild(r, c, rows.at(r).at(c));
        }
    }
    emit dataChanged(
        index(0, 0, parentItem->index()), index(rows.size() - 1, columns - 1, parentItem->index()));
}

void PROJECTTREE_model::addChildRows(int jobid, const QSet<QString> &idSet, const QModelIndex &parentIndex)
{
    const QStringList ids = idSet.values();
    // The lock is released between batches, so the parent can move or disappear in the meantime; a
    // persistent index follows it.
    const QPersistentModelIndex parent(parentIndex);
    if (!lockJob(jobid))
        return;
    // Marked before the children are read, so that canFetchMore answers no while the batches are
    // still coming in.
    if (parent.isValid())
        setData(parent.sibling(parent.row(), 0), true, FetchedRole);
    unlockJob();
    if (ids.isEmpty())
        return;

    for (int start = 0; start < ids.size(); start += viewBatch) {
        const QStringList batch = ids.mid(start, viewBatch);
        const QHash<QString, QVariantMap> values = viewValues(batch);
        // parentIndex still looks valid after its row is gone, but the persistent copy does not.
        // Without this test the invalid copy would be taken for the top level, and the children
        // would be put there.
        if (parentIndex.isValid() && !parent.isValid())
            return;
        if (!lockJob(jobid))
            return;
        insertChildRows(parent, batch, values);
        unlockJob();
    }
}

void PROJECTTREE_model::reload()
{
    reload(QByteArray());
}

void PROJECTTREE_model::reload(const QByteArray &id)
{
    // A call that comes while a reload or a fetch is under way is dropped, not kept for later.
    if (m_busy)
        return;
    m_busy = true;
    emit refreshEnabled(false);
    Busy::set(true);

    // fetchAndAddOrdered returns the old number, so a count of 6 becomes job 7 here and in the
    // member. From this point lockJob refuses job 6, even before its rows are cleared.
    const int job = m_jobId.fetchAndAddOrdered(1) + 1;
    m_reader->interrupt();
    m_rootId = id.isEmpty() ? QByteArrayLiteral("root") : id;

    QVariantMap rootDoc;
    {
        REQUEST request;
        rootDoc = request.get(m_rootId);
    }
    emit projectChanged(id, rootDoc.value(QStringLiteral("name")).toString());

    // Each try waits up to 500 ms, which makes about a second in all before giving up.
    if (!lockJob(job) && !lockJob(job)) {
        // The reader is stuck holding the lock: the tree is left as it is.
        Busy::set(false);
        m_busy = false;
        emit refreshEnabled(true);
        return;
    }
    removeRows(0, rowCount(), QModelIndex());
    unlockJob();

    reloadCustomColumns();

    // A root that is no project falls back to the whole tree.
    if (id.isEmpty() || rootDoc.value(QStringLiteral("doctype")).toString() != QLatin1String("project"))
        m_rootId = QByteArrayLiteral("root");

    addChildRows(job, childIds(m_rootId), QModelIndex());
    // The rows stand before the reader is asked about them. The list holds one empty path, which
    // findRow resolves to the top level; a list without entries would name no level at all.
    askReader(job, { PROJECTTREE_rowpath() });

    emit rootIdChanged(m_rootId);
    Busy::set(false);
    m_busy = false;
    emit refreshEnabled(true);
}

// An unread row answers from HasChildRole, so a view can offer to expand it; once fetched, the
// rows really present decide.
bool PROJECTTREE_model::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return QStandardItemModel::hasChildren(parent);
    const QModelIndex first = parent.sibling(parent.row(), 0);
    const QByteArray doctype = first.data(DoctypeRole).toByteArray();
    if (DOCUMENT_PLUGINS::holdsChildren(doctype) && !first.data(FetchedRole).toBool())
        return first.data(HasChildRole).toBool();
    return QStandardItemModel::hasChildren(parent);
}

// The top level is refused because reload fills it itself. Otherwise the test matches hasChildren:
// unread, of a doctype that holds children, and not known to be childless.
bool PROJECTTREE_model::canFetchMore(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return false;
    const QModelIndex first = parent.sibling(parent.row(), 0);
    if (first.data(FetchedRole).toBool())
        return false;
    if (!DOCUMENT_PLUGINS::holdsChildren(first.data(DoctypeRole).toByteArray()))
        return false;
    return first.data(HasChildRole).toBool();
}

void PROJECTTREE_model::fetchMore(const QModelIndex &parentIndex)
{
    fetchMany({ parentIndex });
}

// Marks and widens all wanted rows under one lock, then reads and inserts their children in small
// portions with the lock free during the queries. If the first lock fails, nothing has been marked
// and the rows can be fetched later.
void PROJECTTREE_model::fetchMany(const QModelIndexList &parents)
{
    const int job = jobId();
    QModelIndexList wanted;
    for (const QModelIndex &parent : parents) {
        if (parent.isValid() && !parent.data(FetchedRole).toBool())
            wanted.append(parent);
    }
    if (wanted.isEmpty() || !takeLock(2500, -1))
        return;
    Busy::set(true);
    // The fetch may start inside a reload. Restoring the earlier state at the end, instead of
    // simply clearing it, keeps that reload marked as busy.
    const bool wasBusy = m_busy;
    m_busy = true;
    emit refreshEnabled(false);
    QList<QPersistentModelIndex> rows;
    QStringList ids;
    for (const QModelIndex &parent : qAsConst(wanted)) {
        const QModelIndex first = parent.sibling(parent.row(), 0);
        // Checked again because the list can name a row twice, for example through two of its
        // cells; the first pass has then already set the mark.
        if (first.data(FetchedRole).toBool())
            continue;
        setData(first, true, FetchedRole);
        // The row passed the zone test of its view values when it was made;
        // a refused row stays, fetched and without children.
        if (!granted(itemZones(first)))
            continue;
        itemFromIndex(first)->setColumnCount(columnCount());
        insertCustomColumns(first);
        rows.append(QPersistentModelIndex(first));
        ids.append(QString::fromUtf8(itemId(first)));
    }
    unlockJob();

    // Has to run on each way out from here on, or the busy state and the disabled refresh would
    // remain.
    auto end = [&] {
        m_busy = wasBusy;
        emit refreshEnabled(!wasBusy);
        Busy::set(false);
    };
    if (rows.isEmpty()) {
        end();
        return;
    }

    // One row reads its links in pages; several by keys queries of a few
    // parents each, whose rows go in before the next are read: the answer
    // for thousands of parents at once would be parsed and put in at one
    // go while the window waits.
    bool going = true;
    for (int first = 0; going && first < rows.size(); first += childParents) {
        const int last = qMin<int>(rows.size(), first + childParents);
        QHash<QString, QSet<QString>> children;
        if (rows.size() == 1)
            children.insert(ids.first(), childIds(ids.first().toUtf8()));
        else
            children = childIds(ids.mid(first, last - first));
        // Parents go in groups of about one view query of children; each
        // group goes to the reader as soon as its rows stand, so that it
        // reads while the next group's values are read here.
        int i = first;
        // With child counts of 60, 30 and 50 the first group takes two parents, 90 children,
        // because the third would make 140. A parent with 300 children is still accepted while the
        // group is empty, and viewValues splits its ids into three queries.
        while (i < last) {
            QStringList group;
            QList<int> members;
            for (; i < last
                 && (group.isEmpty() || group.size() + children.value(ids.at(i)).size() <= viewBatch);
                 ++i) {
                group += children.value(ids.at(i)).values();
                members.append(i);
            }
            const QHash<QString, QVariantMap> values = viewValues(group);
            if (!lockJob(job)) {
                going = false;
                break;
            }
            PROJECTTREE_rowpaths paths;
            // A parent removed during the queries is passed over. The path is taken while the lock
            // is still held, so its row numbers fit the tree as it stands.
            for (int member : qAsConst(members)) {
                if (!rows.at(member).isValid())
                    continue;
                insertChildRows(rows.at(member), children.value(ids.at(member)).values(), values);
                paths.append(pathOf(rows.at(member)));
            }
            unlockJob();
            if (!paths.isEmpty())
                askReader(job, paths);
        }
    }
    end();
}

// --- Results of the reader ---

void PROJECTTREE_model::askReader(int jobid, const PROJECTTREE_rowpaths &parents)
{
    ++m_pendingPasses;
    emit m_reader->sigReload(jobid, parents);
}

void PROJECTTREE_model::slotPassEnded()
{
    // The pass's results are queued before its end; the pass ends once
    // they are all filled in. While results wait, the slice already asked
    // for ends it: filling them in here as well would start a second chain
    // of slices beside the first, and the window would wait for one slice
    // of every chain in each turn of its event loop.
    ++m_endedPasses;
    if (!m_resultsPosted)
        endPasses();
}

// Settles all ends noted so far. With three passes pending and two ended, one stays pending and
// nothing is emitted.
void PROJECTTREE_model::endPasses()
{
    for (; m_endedPasses > 0; --m_endedPasses) {
        if (m_pendingPasses > 0 && --m_pendingPasses == 0)
            emit readingFinished();
    }
}

// Overwrites the name from the view and fills the cells that need the whole document; ID, mtime,
// zones and color keep their view values. It locks and announces nothing itself, so the caller
// holds the lock and emits the change.
void PROJECTTREE_model::fillRow(const QModelIndex &index, const QVariantMap &doc)
{
    const QByteArray doctype = doc.value(QStringLiteral("doctype")).toByteArray();
    const QModelIndex first = index.sibling(index.row(), 0);
    auto cell = [&](int column) { return index.sibling(index.row(), column); };
    // A document without this key says nothing about children, so the earlier answer stays.
    if (doc.contains(QStringLiteral("haschild")))
        setData(first, doc.value(QStringLiteral("haschild")).toBool(), HasChildRole);
    static const QIcon attachment(QStringLiteral(":/attachment.svg"));
    // Every editor stores the key, empty when the document has nothing
    // attached.
    const bool attached = !doc.value(QStringLiteral("_attachments")).toMap().isEmpty();
    setData(cell(1), attached ? QVariant(attachment) : QVariant(), Qt::DecorationRole);
    setData(cell(4), DOCUMENT_PLUGINS::status(doctype, doc), Qt::EditRole);
    const QVariant date = DOCUMENT_PLUGINS::date(doctype, doc);
    setData(cell(5), date.isValid() ? QVariant(date.toDateTime().date()) : QVariant(), Qt::EditRole);
    setData(cell(6), DOCUMENT_PLUGINS::emails(doctype, doc), Qt::EditRole);
    setData(cell(7), DOCUMENT_PLUGINS::phones(doctype, doc), Qt::EditRole);
    setData(cell(8), DOCUMENT_PLUGINS::price(doctype, doc), Qt::EditRole);
    setData(first, DOCUMENT_PLUGINS::name(doctype, doc), Qt::EditRole);
    setData(first, icon(doctype, doc), Qt::DecorationRole);

    // Global custom fields.
    const QVariantList custom = doc.value(QStringLiteral("custom")).toList();
    // A custom field finds its column by its description. Fields that are not global, or whose
    // description has no column, are left out.
    for (const QVariant &entry : custom) {
        const QVariantMap field = entry.toMap();
        if (!field.value(QStringLiteral("global")).toBool())
            continue;
        const auto column = m_globalFields.constFind(field.value(QStringLiteral("description")).toString());
        if (column == m_globalFields.constEnd())
            continue;
        setData(cell(column.value()), field.value(QStringLiteral("value")), Qt::EditRole);
    }
}

void PROJECTTREE_model::slotData(int jobid, PROJECTTREE_rowpath row, QVariant document)
{
    // An empty path would resolve to the top level, which is no row that could be filled or
    // removed.
    if (row.isEmpty() || jobid != jobId())
        return;
    m_results.push_back(ScriptRow { jobid, row, document.toMap() });
    // One queued call serves all results that arrive before it runs.
    if (!m_resultsPosted) {
        m_resultsPosted = true;
        QMetaObject::invokeMethod(this, &PROJECTTREE_model::takeResults, Qt::QueuedConnection);
    }
}

void PROJECTTREE_model::takeResults()
{
    m_resultsPosted = false;
    QList<ScriptRow> scripted;
    // Thousands of results waiting (a level of many rows, read while the
    // window was busy) are filled in slices, so that the window answers
    // between them; each slice takes them from the front of the queue.
    QElapsedTimer slice;
    slice.start();
    for (int taken = 0; !m_results.empty(); ++taken) {
        // The first result is taken without looking at the clock, so the queue shrinks with every
        // slice, however short the time allowed.
        if (taken > 0 && slice.elapsed() >= resultSliceMs) {
            m_resultsPosted = true;
            QMetaObject::invokeMethod(this, &PROJECTTREE_model::takeResults, Qt::QueuedConnection);
            break;
        }
        const ScriptRow result = std::move(m_results.front());
        m_results.pop_front();
        // A result is dropped here if its job has been replaced since it was queued, or if the
        // lock is not free in time.
        if (!lockJob(result.jobid))
            continue;
        QModelIndex index;
        if (!findRow(result.row, &index)) {
            unlockJob();
            continue;
        }
        // A document without an id tells that its row is to go.
        if (result.doc.value(QStringLiteral("_id")).toByteArray().isEmpty()) {
            removeRows(index.row(), 1, index.parent());
            unlockJob();
            continue;
        }
        {
            // One change per row, not one per cell.
            const QSignalBlocker quiet(this);
            fillRow(index, result.doc);
        }
        // The range spans all columns of the row, as any cell may have been set while signals were
        // blocked.
        emit dataChanged(index, index.sibling(index.row(), columnCount(index.parent()) - 1));
        unlockJob();
        if (!m_scripts.isEmpty())
            scripted.append(result);
    }
    // Scripts run after the unlock because takeLock refuses a second hold by this thread. The job
    // is compared again per row, so the rest is skipped once a reload has raised the number.
    for (const ScriptRow &result : qAsConst(scripted)) {
        if (jobId() == result.jobid)
            evaluateScripts(result.jobid, result.row, result.doc);
    }
    // Reached with the flag still set, a further slice is on its way and will end the passes;
    // otherwise the queue is empty and its scripts have run.
    if (!m_resultsPosted)
        endPasses();
}
