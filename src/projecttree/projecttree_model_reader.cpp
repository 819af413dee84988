/*
 * Fetches the documents behind the tree's rows in a worker thread, so that waiting for the
 * database does not hold up the GUI. A queued sigReload reaches slotReload(), which runs pass()
 * under m_passLock: readLevel() copies ids out of the model, readRows() asks for the documents in
 * batches, and sigData carries each result out. goingOn() is asked between these steps, so an
 * interrupt, a shutdown or a new job number ends a pass early. Two locks share the work:
 * m_modelAccess covers short looks at the model, m_passLock a whole pass.
 */
#include "projecttree/projecttree_model_reader.h"

#include "database/globals.h"
#include "database/json.h"
#include "database/message.h"
#include "database/request.h"
#include "database/usercache.h"
#include "projecttree/logging.h"
#include "projecttree/projecttree_model.h"
#include "store/document_plugins.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QSet>

namespace {

bool zoneGranted(const QVariantMap &doc)
{
    if (!orvi::userCache)
        return true;
    return orvi::userCache->hasZoneAccess(doc.value(QStringLiteral("zone")).toList());
}

// The ids travel as one JSON array in a single parameter: ids a and b become keys=["a","b"].
QueryItems keysQuery(const QStringList &ids)
{
    QueryItems query;
    query.append(qMakePair(QStringLiteral("keys"), QString::fromUtf8(REQUEST::json(ids))));
    return query;
}

// How often a read that got no answer is sent before the user is told.
const int readAttempts = 3;

// Whether the answer is no list of rows: the read failed (no answer, a
// server error), whatever the documents are.
bool noRows(const QVariantMap &answer)
{
    // An empty map counts as a failure too, because its "rows" is an invalid value and no list. A
    // list without entries is a real answer.
    return answer.contains(QStringLiteral("error"))
        || answer.value(QStringLiteral("rows")).userType() != QMetaType::QVariantList;
}

} // namespace

int PROJECTTREE_model_reader::batchSize = 100;

PROJECTTREE_model_reader::PROJECTTREE_model_reader(QObject *parent) : QThread(parent)
{
    // Queued signals copy their arguments through the event loop, which needs these types
    // registered under the names the signals use.
    qRegisterMetaType<PROJECTTREE_rowpath>("PROJECTTREE_rowpath");
    qRegisterMetaType<PROJECTTREE_rowpaths>("PROJECTTREE_rowpaths");
    for (const QByteArray &doctype : DOCUMENT_PLUGINS::projectTreeDoctypes()) {
        if (DOCUMENT_PLUGINS::holdsChildren(doctype))
            m_holders.insert(doctype);
    }
    // A QThread object lives in the thread that created it; without this move the queued slots
    // below would run there and block it. Qt refuses to move an object that has a parent, so
    // parent has to stay null.
    moveToThread(this);
    connect(this, &PROJECTTREE_model_reader::sigReload, this, &PROJECTTREE_model_reader::slotReload,
        Qt::QueuedConnection);
    connect(this, &PROJECTTREE_model_reader::sigQuit, this, &PROJECTTREE_model_reader::slotQuit,
        Qt::QueuedConnection);
    start(QThread::InheritPriority);
}

PROJECTTREE_model_reader::~PROJECTTREE_model_reader()
{
    // Only ever reached once the thread has finished (shutdown()).
}

void PROJECTTREE_model_reader::setModel(PROJECTTREE_model *model)
{
    QMutexLocker locker(&m_modelAccess);
    m_model = model;
}

// An object can be pushed to another thread only from the one it lives in, so the way back is
// taken here, after the loop has ended and before the wait() in shutdown() returns.
void PROJECTTREE_model_reader::run()
{
    exec();
    // Back to the GUI thread, where the owner deletes the object.
    if (QCoreApplication::instance())
        moveToThread(QCoreApplication::instance()->thread());
}

// The raised flag makes goingOn() false, and the pass gives up m_passLock when it returns, so
// getting the lock means that the pass is over. After a timeout the flag is lowered all the same,
// and from then on a pass still waiting for its request is ended by a changed job number or by
// shutdown(). As the flag starts raised, the first call is also what lets passes run.
void PROJECTTREE_model_reader::interrupt()
{
    m_stopFlag.storeRelaxed(1);
    if (m_passLock.tryLock(500))
        m_passLock.unlock();
    m_stopFlag.storeRelaxed(0);
}

// The model pointer goes first, under its lock: readLevel() has then either finished with the
// model or finds null. The flags are raised before the signals, so that a read ended by
// sigAbortRequest is not sent again, since the retry loops ask goingOn() before each attempt.
void PROJECTTREE_model_reader::shutdown()
{
    {
        QMutexLocker locker(&m_modelAccess);
        m_model = nullptr;
    }
    m_quitting.storeRelaxed(1);
    m_stopFlag.storeRelaxed(1);
    emit sigAbortRequest();
    emit sigQuit();
    // A request in flight ends through sigAbortRequest or the loop's quit;
    // the object must not go while its thread runs.
    wait();
}

void PROJECTTREE_model_reader::slotQuit()
{
    quit();
}

// A pass started for job 7 ends as soon as the model reports job 8. This takes m_modelAccess,
// which is not recursive, so it must not be called while that lock is held.
bool PROJECTTREE_model_reader::goingOn(int jobid) const
{
    if (m_quitting.loadRelaxed() || m_stopFlag.loadRelaxed())
        return false;
    QMutexLocker locker(const_cast<QMutex *>(&m_modelAccess));
    return m_model && m_model->jobId() == jobid;
}

// Ids and row numbers are copied so that the pass holds no model lock while it waits for the
// network. Once lockJob() has succeeded, every way out has to go through unlockJob().
bool PROJECTTREE_model_reader::readLevel(int jobid, const PROJECTTREE_rowpath &parent, Level *level)
{
    QMutexLocker locker(&m_modelAccess);
    if (!m_model || !m_model->lockJob(jobid))
        return false;
    QModelIndex index;
    level->found = m_model->findRow(parent, &index);
    if (level->found) {
        const int n = m_model->rowCount(index);
        level->rows.reserve(n);
        for (int i = 0; i < n; ++i)
            level->rows.append(PROJECTTREE_rowref { m_model->itemId(m_model->index(i, 0, index)), i });
    }
    m_model->unlockJob();
    return level->found;
}

void PROJECTTREE_model_reader::slotReload(int jobid, PROJECTTREE_rowpaths parents)
{
    {
        QMutexLocker pass(&m_passLock);
        this->pass(jobid, parents);
    }
    // Reached on each way out of pass(), early returns included, and only once m_passLock is free
    // again.
    emit sigPassEnded(jobid);
}

void PROJECTTREE_model_reader::readSingle(int jobid, const PROJECTTREE_rowpath &parent)
{
    REQUEST request;
    request.silent = true;
    // The connection ends with the local request, so a later abort cannot reach a finished read.
    connect(this, &PROJECTTREE_model_reader::sigAbortRequest, &request, &REQUEST::abort);
    const QByteArray id = parent.last().id;
    QVariantMap doc;
    for (int attempt = 0; attempt < readAttempts && goingOn(jobid); ++attempt) {
        doc = request.get(id);
        if (!request.unanswered() && !doc.isEmpty())
            break;
    }
    // Asked before the result is judged: a read that was cut short leaves no usable document and
    // must not be told to the user as a failure.
    if (!goingOn(jobid))
        return;
    // Only the server's "not_found" says that the document is gone; any
    // other failure leaves the row as it stands.
    if (doc.isEmpty()
        || (doc.contains(QStringLiteral("error"))
            && doc.value(QStringLiteral("error")).toString() != QLatin1String("not_found"))) {
        tellReadFailed(request.lastError());
        return;
    }
    if (doc.contains(QStringLiteral("error"))) {
        qCDebug(lcProjecttree) << "PROJECTTREE_model_reader::slotReload() chyba ID neexistuje: " << id;
        emit sigData(jobid, parent, QVariant());
        return;
    }
    emit sigData(jobid, parent, doc);
}

// When the job is over before the first attempt, the result is an empty map, which noRows() takes
// for a failure. Callers therefore ask goingOn() before they judge the answer.
QVariantMap PROJECTTREE_model_reader::readRows(
    int jobid, REQUEST &request, const QByteArray &path, const QueryItems &query)
{
    QVariantMap answer;
    for (int attempt = 0; attempt < readAttempts && goingOn(jobid); ++attempt) {
        answer = request.get(path, query);
        if (!noRows(answer))
            break;
    }
    return answer;
}

void PROJECTTREE_model_reader::tellReadFailed(const QString &error)
{
    // Once per pass: a server that is away fails every batch.
    if (m_failureTold)
        return;
    m_failureTold = true;
    MESSAGE::show(MESSAGE::plain(tr("Could not read the project tree"),
        tr("Some rows could not be read from the database and show what they showed before. "
           "Reload the tree to read them again.\n\nError: %1")
            .arg(error.isEmpty() ? tr("no answer") : error)));
}

void PROJECTTREE_model_reader::pass(int jobid, const PROJECTTREE_rowpaths &parents)
{
    if (m_quitting.loadRelaxed())
        return;
    m_failureTold = false;
    // The rows of every level, in level and row order; a level without rows
    // re-reads its parent's own document.
    QList<PROJECTTREE_rowpath> rows;
    // The ways are gathered over all levels before the queries start, so small levels share a
    // query: three levels of 40 rows make 120 ways, read as 100 and 20.
    for (const PROJECTTREE_rowpath &parent : parents) {
        Level level;
        if (!readLevel(jobid, parent, &level)) {
            // A false result has two causes: when the job is over the pass ends, but when just
            // this parent has gone from the model the other levels are still read.
            if (!goingOn(jobid))
                return;
            continue;
        }
        if (level.rows.isEmpty()) {
            // The top level has no parent document to read again.
            if (!parent.isEmpty())
                readSingle(jobid, parent);
            continue;
        }
        for (const PROJECTTREE_rowref &row : qAsConst(level.rows)) {
            PROJECTTREE_rowpath path = parent;
            path.append(row);
            rows.append(path);
        }
    }
    if (rows.isEmpty())
        return;

    REQUEST request;
    request.silent = true;
    connect(this, &PROJECTTREE_model_reader::sigAbortRequest, &request, &REQUEST::abort);

    // With a size of 100, 250 rows are read as 100, 100 and 50. The loop advances by batchSize,
    // which must stay above 0.
    for (int start = 0; start < rows.size(); start += batchSize) {
        if (!goingOn(jobid))
            return;
        const QList<PROJECTTREE_rowpath> batch = rows.mid(start, batchSize);
        QStringList ids;
        for (const PROJECTTREE_rowpath &row : batch) {
            const QString id = QString::fromUtf8(row.last().id);
            // A document can stand in several rows of a batch; it is asked for once and its answer
            // serves them all.
            if (!ids.contains(id))
                ids.append(id);
        }

        // The documents of the batch, by id.
        QueryItems docsQuery = keysQuery(ids);
        // Without this, _all_docs returns only ids and revisions.
        docsQuery.append(qMakePair(QStringLiteral("include_docs"), QStringLiteral("true")));
        const QVariantMap answer = readRows(jobid, request, "_all_docs", docsQuery);
        if (!goingOn(jobid))
            return;
        if (noRows(answer)) {
            // No answer is no proof that the documents are gone: the rows
            // keep what they show.
            tellReadFailed(request.lastError());
            continue;
        }
        const QVariantList docRows = answer.value(QStringLiteral("rows")).toList();
        QHash<QByteArray, QVariantMap> docs;
        for (const QVariant &row : docRows) {
            const QVariantMap map = row.toMap();
            const QVariantMap doc = map.value(QStringLiteral("doc")).toMap();
            // A deleted document is answered by its tombstone.
            const bool deleted
                = map.value(QStringLiteral("value")).toMap().value(QStringLiteral("deleted")).toBool()
                || doc.value(QStringLiteral("_deleted")).toBool();
            // A key that the database does not know is answered by a row with "error". Such ids
            // and deleted ones stay out of docs, and that absence is what marks their rows as gone
            // below.
            if (!doc.isEmpty() && !deleted && !map.contains(QStringLiteral("error")))
                docs.insert(map.value(QStringLiteral("key")).toByteArray(), doc);
        }

        // Which of the granted containers have a child link.
        QStringList containers;
        // Documents that cannot hold children are left out, and a batch without containers needs
        // no second query.
        for (auto it = docs.constBegin(); it != docs.constEnd(); ++it) {
            if (zoneGranted(it.value())
                && m_holders.contains(it.value().value(QStringLiteral("doctype")).toByteArray()))
                containers.append(QString::fromUtf8(it.key()));
        }
        QSet<QByteArray> withChildren;
        bool childrenKnown = true;
        if (!containers.isEmpty()) {
            const QVariantMap links
                = readRows(jobid, request, "_design/lists/_view/links-from-me", keysQuery(containers));
            if (!goingOn(jobid))
                return;
            // Unknown children leave the rows' expanders as they are.
            childrenKnown = !noRows(links);
            if (!childrenKnown)
                tellReadFailed(request.lastError());
            // A container may come back in several rows, which the set folds into one. Asked for A
            // and B and answered with A, A, it holds just A: A gets "haschild" true and B false.
            for (const QVariant &link : links.value(QStringLiteral("rows")).toList())
                withChildren.insert(link.toMap().value(QStringLiteral("key")).toByteArray());
        }

        for (const PROJECTTREE_rowpath &path : batch) {
            // Asked for each row, so that a job that ends in the middle of a batch sends no
            // further results from it.
            if (!goingOn(jobid))
                return;
            const QByteArray id = path.last().id;
            QVariantMap doc = docs.value(id);
            if (doc.isEmpty()) {
                qCDebug(lcProjecttree)
                    << "PROJECTTREE_model_reader::slotReload() chyba ID neexistuje: " << id;
                emit sigData(jobid, path, QVariant());
                continue;
            }
            if (!zoneGranted(doc)) {
                // The receiver gets the same invalid value as for a missing document and cannot
                // tell the two apart here.
                emit sigData(jobid, path, QVariant());
                continue;
            }
            const bool container = m_holders.contains(doc.value(QStringLiteral("doctype")).toByteArray());
            // A container without links gets an explicit false. When the link query failed nothing
            // is inserted, so that unknown is not mistaken for empty.
            if (container && childrenKnown)
                doc.insert(QStringLiteral("haschild"), withChildren.contains(id));
            emit sigData(jobid, path, doc);
        }
    }
}
