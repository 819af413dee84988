/*
 * Numbers the tree's custom columns, sizes rows and headers to match, and fills the script cells.
 * Two reads of the database's list views hand out consecutive column numbers, and the maps built
 * from them are what the other methods here go by. Script evaluation queues a row with its job
 * number, lets the engine compute into detached cells, then finds the row again under the model
 * lock and copies the results in. The maps must therefore be filled before columns are inserted or
 * scripts run.
 */
#include "projecttree/projecttree_model.h"

#include "database/request.h"
#include "lists/documentlist_scripts.h"

#include <QPointer>
#include <QStandardItem>

#include <memory>
#include <utility>
#include <vector>

// Custom columns of the tree: one per global custom field, then one per
// active column document with a tree script. The set is fixed when the
// model is built; a reload only reads the scripts again.

void PROJECTTREE_model::initCustomColumns()
{
    int next = columnCount();
    m_globalFields.clear();
    {
        QueryItems query;
        query.append(qMakePair(QStringLiteral("reduce"), QStringLiteral("true")));
        query.append(qMakePair(QStringLiteral("group_level"), QStringLiteral("2")));
        REQUEST request;
        const QVariantList rows
            = request.get("_design/lists/_view/custom-fields", query).value(QStringLiteral("rows")).toList();
        for (const QVariant &row : rows) {
            const QString description = row.toMap().value(QStringLiteral("key")).toList().value(1).toString();
            // The grouping covers the first two key parts, so one description can come back under
            // several first parts. It keeps its first column and uses up no second number.
            if (!m_globalFields.contains(description))
                m_globalFields.insert(description, next++);
        }
    }

    m_scriptNames.clear();
    m_scripts.clear();
    m_scriptIds.clear();
    REQUEST request;
    const QVariantList rows
        = request.get("_design/lists/_view/columns").value(QStringLiteral("rows")).toList();
    for (const QVariant &row : rows) {
        const QVariantMap map = row.toMap();
        const QVariantMap value = map.value(QStringLiteral("value")).toMap();
        if (!value.value(QStringLiteral("active")).toBool()
            || !value.value(QStringLiteral("projecttree")).toBool())
            continue;
        const QByteArray id = map.value(QStringLiteral("key")).toList().value(0).toByteArray();
        REQUEST reader;
        const QVariantMap column = reader.get(id);
        m_scriptNames.insert(next, column.value(QStringLiteral("name")).toString());
        m_scripts.insert(next, column.value(QStringLiteral("projecttree")).toString());
        // Lets a reload replace the script in place, without renumbering.
        m_scriptIds.insert(id, next);
        ++next;
    }
}

void PROJECTTREE_model::reloadCustomColumns()
{
    for (auto it = m_scriptIds.constBegin(); it != m_scriptIds.constEnd(); ++it) {
        REQUEST request;
        m_scripts.insert(it.value(), request.get(it.key()).value(QStringLiteral("projecttree")).toString());
    }
}

void PROJECTTREE_model::insertCustomColumns(const QModelIndex &parent)
{
    // With 2 fields and 3 scripts this is 11 + 2 + 3 = 16: fields in columns 11 and 12, scripts in
    // 13 to 15.
    const int total = FixedColumns + m_globalFields.size() + m_scriptNames.size();
    // Child rows hang on the item in column 0, whichever cell of the row was passed.
    if (parent.isValid())
        itemFromIndex(parent.sibling(parent.row(), 0))->setColumnCount(total);
    else
        setColumnCount(total);
    for (auto it = m_globalFields.constBegin(); it != m_globalFields.constEnd(); ++it)
        setHeaderData(it.value(), Qt::Horizontal, it.key(), Qt::EditRole);
    for (auto it = m_scriptNames.constBegin(); it != m_scriptNames.constEnd(); ++it)
        setHeaderData(it.key(), Qt::Horizontal, it.value(), Qt::EditRole);
}

void PROJECTTREE_model::evaluateScripts(int jobid, const PROJECTTREE_rowpath &row, const QVariantMap &doc)
{
    // Queued before the check, so a call arriving while scripts run leaves its row for the loop
    // already running.
    m_scriptQueue.append(ScriptRow { jobid, row, doc });
    if (m_inScripts)
        return;
    m_inScripts = true;
    QPointer<PROJECTTREE_model> self(this);
    while (!m_scriptQueue.isEmpty()) {
        // The rows waiting now go to the scripts' process together.
        const QList<ScriptRow> waiting = std::exchange(m_scriptQueue, {});
        const int job = jobId();
        // One engine per job: each column is reported once per reload.
        if (!m_engine || m_engineJob != job) {
            m_engine.reset(new DOCUMENTLIST_SCRIPTS(DOCUMENTLIST_SCRIPTS::timeoutSetting()));
            m_engineJob = job;
            m_engineMade = true;
        }
        // The scripts write into cells of their own, outside the model: no
        // script runs while the model lock is held.
        const int width = m_scripts.isEmpty() ? 0 : m_scripts.lastKey() + 1;
        struct Computed
        {
            // Points into the waiting list, which stays unchanged for the whole round while new
            // rows go to the emptied queue.
            const ScriptRow *row;
            std::vector<std::unique_ptr<QStandardItem>> owned;
            QList<QStandardItem *> cells;
        };
        std::vector<Computed> computed;
        for (const ScriptRow &next : waiting) {
            if (next.jobid != job)
                continue;
            Computed entry { &next, {}, {} };
            for (int c = 0; c < width; ++c) {
                if (m_scripts.contains(c)) {
                    entry.owned.emplace_back(new QStandardItem());
                    entry.cells.append(entry.owned.back().get());
                } else {
                    entry.cells.append(nullptr);
                }
            }
            computed.push_back(std::move(entry));
            // Takes the cells from the stored entry, since the local one has been moved from; the
            // items themselves stay at their addresses.
            m_engine->queueRow(next.doc, m_scripts, computed.back().cells);
        }
        // Waits for the cells in a local event loop, where the model may go.
        m_engine->finish();
        // Once the model is gone no member may be touched, not even the running flag.
        if (!self)
            return;
        for (const Computed &entry : computed) {
            // A reload during the wait makes the row's job outdated, and its values are dropped.
            if (!lockJob(entry.row->jobid))
                continue;
            QModelIndex index;
            if (findRow(entry.row->row, &index)) {
                for (int c = 0; c < width; ++c) {
                    QStandardItem *cell = entry.cells.at(c);
                    // A cell the script left without a value doesn't overwrite what the tree
                    // shows.
                    if (cell && cell->data(Qt::EditRole).isValid())
                        setData(index.sibling(index.row(), c), cell->data(Qt::EditRole), Qt::EditRole);
                }
            }
            unlockJob();
        }
    }
    m_inScripts = false;
}
