#include "lists/documentlist_scripts.h"

#include "database/json.h"
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/workerprocess.h"

#include <QCoreApplication>
#include <QStandardItem>

#include <algorithm>

// The lines between the list and its script process, each one JSON value.
// To the process: {"fill": connection, "timeout" and "id"} for each fill
// (it answers {"ready": id}), {"scripts": {column: source}}, and {"rows":
// [{"r": row id, "a": the last column already computed, "row": view row}]}.
// From the process: one line per computed cell, [row id, column, kind, text,
// line] with kind "v" (value), "t" (thrown), "b" (no function), "a" (time)
// or "m" (memory), in the order of the rows and their columns, and
// {"message": [title, text]} for what the process would tell the user.

namespace {

QString s_workerProgram;

const QString kWorkerMode = QStringLiteral("--column-scripts");

// Rows a batch carries to the process: enough that each line pays for
// itself, few enough that the process starts on them while the list builds
// the next ones.
constexpr int kBatchRows = 100;
// Rows queued between two looks at what the process wrote.
constexpr int kPollRows = 20;

// The longest line the process writes: a cell of cellLimit characters, each
// escaped in six bytes at most, and what goes with it.
constexpr qint64 kLineLimit = qint64(DOCUMENTLIST_SCRIPTS::cellLimit) * 6 + 4096;

// How long the list waits for a process that is done with its rows to end
// by itself once its input is closed.
constexpr int kEndGraceMs = 100;

QString scriptError(int line, const QString &text)
{
    return QCoreApplication::translate("DOCUMENTLIST", "Script error at line %1:\n\n%2").arg(line).arg(text);
}

} // namespace

DOCUMENTLIST_SCRIPTS::DOCUMENTLIST_SCRIPTS(int timeoutMs)
    : m_timeout(std::max(1, timeoutMs)), m_life(std::make_shared<Life>())
{
}

DOCUMENTLIST_SCRIPTS::~DOCUMENTLIST_SCRIPTS()
{
    m_life->alive = false;
    if (!m_worker)
        return;
    if (m_life->waiting) {
        // finish() waits on the process: it ends it once its wait returned.
        m_worker->abandon();
        m_life->orphan = std::move(m_worker);
        return;
    }
    // A process that gave back every row it was sent serves the next fill,
    // even one still taking this fill; one that works on rows nobody waits
    // for is ended at once.
    if (std::none_of(m_rows.begin(), m_rows.end(), [](const Row &row) { return row.sent; }))
        WorkerProcess::keepIdle(std::move(m_worker));
    else
        m_worker->kill();
}

int DOCUMENTLIST_SCRIPTS::timeoutSetting()
{
    return MSettings::instance()->value(QStringLiteral("general/script-timeout"), 1000).toInt();
}

void DOCUMENTLIST_SCRIPTS::setWorkerProgram(const QString &path)
{
    s_workerProgram = path;
}

QString DOCUMENTLIST_SCRIPTS::workerProgram()
{
    return s_workerProgram.isEmpty() ? QCoreApplication::applicationFilePath() : s_workerProgram;
}

void DOCUMENTLIST_SCRIPTS::endWorker()
{
    WorkerProcess::endIdle(kWorkerMode);
}

int DOCUMENTLIST_SCRIPTS::cellWaitMs() const
{
    // The process stops a script at its time limit itself; one stuck in a
    // native call is ended after as much again, at most a second more.
    return m_timeout + std::min(m_timeout, 1000);
}

int DOCUMENTLIST_SCRIPTS::nextColumn(const Row &row) const
{
    for (auto it = m_scripts.upperBound(row.after); it != m_scripts.constEnd(); ++it) {
        if (!it.value().isEmpty() && !m_stopped.contains(it.key()))
            return it.key();
    }
    return -1;
}

void DOCUMENTLIST_SCRIPTS::dropDone()
{
    while (!m_rows.empty() && nextColumn(m_rows.front()) < 0)
        m_rows.pop_front();
}

void DOCUMENTLIST_SCRIPTS::report(int column, const QString &text)
{
    if (m_reported.contains(column))
        return;
    m_reported.insert(column);
    MESSAGE::show(MESSAGE::plain(QCoreApplication::translate("DOCUMENTLIST", "Script error"), text));
}

void DOCUMENTLIST_SCRIPTS::stop(int column, bool time)
{
    m_stopped.insert(column);
    if (time) {
        report(column,
            QCoreApplication::translate("DOCUMENTLIST", "The script took longer than %1 ms and was stopped.")
                .arg(m_timeout));
    } else {
        report(column,
            QCoreApplication::translate(
                "DOCUMENTLIST", "The script needed more than %1 MB of memory and was stopped.")
                .arg(memoryLimitBytes / (1024 * 1024)));
    }
}

void DOCUMENTLIST_SCRIPTS::giveUp(const QString &reason)
{
    m_givenUp = true;
    m_rows.clear();
    if (m_worker)
        m_worker->kill();
    m_worker.reset();
    report(-1,
        QCoreApplication::translate("DOCUMENTLIST", "The scripts of the custom columns could not run: %1")
            .arg(reason));
}

bool DOCUMENTLIST_SCRIPTS::ensureWorker()
{
    if (m_givenUp)
        return false;
    if (m_worker)
        return true;
    m_ready = false;
    m_worker = WorkerProcess::takeIdle(kWorkerMode);
    m_reused = m_worker != nullptr;
    if (!m_worker) {
        m_worker = std::make_unique<WorkerProcess>(workerProgram(), kWorkerMode);
        m_worker->setEndGrace(kEndGraceMs);
        m_worker->setLineLimit(kLineLimit);
        if (!m_worker->start()) {
            giveUp(QCoreApplication::translate("DOCUMENTLIST", "no folder could be made for their process."));
            return false;
        }
    }
    // The connection's reads (the user and the zones) each have the
    // request's time-out.
    m_readyWait = REQUEST().timeout * 3 + 10000;
    QVariantMap fill = WorkerProcess::connectionJob();
    fill.insert(QStringLiteral("timeout"), m_timeout);
    // A process kept before it took an earlier fill answers that one too.
    static int fills = 0;
    m_fill = ++fills;
    fill.insert(QStringLiteral("id"), m_fill);
    m_worker->write(Json::serialize(QVariantMap { { QStringLiteral("fill"), fill } }) + '\n');
    sendScripts();
    for (Row &row : m_rows)
        row.sent = false;
    return true;
}

void DOCUMENTLIST_SCRIPTS::sendScripts()
{
    // A new process does not run again what an earlier one was stopped in.
    QVariantMap sources;
    for (auto it = m_scripts.constBegin(); it != m_scripts.constEnd(); ++it) {
        if (!m_stopped.contains(it.key()))
            sources.insert(QString::number(it.key()), it.value());
    }
    m_worker->write(Json::serialize(QVariantMap { { QStringLiteral("scripts"), sources } }) + '\n');
}

void DOCUMENTLIST_SCRIPTS::sendRows()
{
    QVariantList batch;
    const auto flush = [&] {
        if (batch.isEmpty())
            return;
        m_worker->write(Json::serialize(QVariantMap { { QStringLiteral("rows"), batch } }) + '\n');
        batch.clear();
    };
    for (Row &row : m_rows) {
        if (row.sent)
            continue;
        row.sent = true;
        batch.append(QVariantMap { { QStringLiteral("r"), row.id }, { QStringLiteral("a"), row.after },
            { QStringLiteral("row"), row.row } });
        if (batch.size() >= kBatchRows)
            flush();
    }
    flush();
    m_unsent = 0;
}

void DOCUMENTLIST_SCRIPTS::takeCell(const QVariantList &cell)
{
    const int id = cell.value(0).toInt();
    const int column = cell.value(1).toInt();
    // The process computes the rows in order: the rows before this one are
    // done.
    while (!m_rows.empty() && m_rows.front().id < id)
        m_rows.pop_front();
    if (m_rows.empty() || m_rows.front().id != id)
        return;
    Row &row = m_rows.front();
    if (column <= row.after)
        return;
    row.after = column;
    const QString kind = cell.value(2).toString();
    const QString text = cell.value(3).toString().left(cellLimit);
    if (kind == QLatin1String("v")) {
        if (column < row.cells.size() && row.cells.at(column))
            row.cells.at(column)->setData(text, Qt::EditRole);
    } else if (kind == QLatin1String("t") || kind == QLatin1String("b")) {
        if (kind == QLatin1String("b"))
            m_stopped.insert(column);
        report(column, scriptError(cell.value(4).toInt(), text));
    } else if (kind == QLatin1String("a") || kind == QLatin1String("m")) {
        stop(column, kind == QLatin1String("a"));
        // What the script holds stays in the process's memory: the other
        // columns get a new process.
        m_spent = m_spent || kind == QLatin1String("m");
    }
    dropDone();
}

void DOCUMENTLIST_SCRIPTS::take(const QList<QByteArray> &lines)
{
    for (const QByteArray &line : lines) {
        bool valid = false;
        const QVariant value = Json::parse(line, &valid);
        if (!valid)
            continue;
        if (value.userType() == QMetaType::QVariantList) {
            takeCell(value.toList());
            continue;
        }
        const QVariantMap map = value.toMap();
        if (map.contains(QStringLiteral("ready"))) {
            m_ready = m_ready || map.value(QStringLiteral("ready")).toInt() == m_fill;
        } else if (map.contains(QStringLiteral("message"))) {
            const QStringList message = map.value(QStringLiteral("message")).toStringList();
            MESSAGE::show(MESSAGE::plain(message.value(0), message.value(1)));
        }
    }
    if (m_spent && m_worker) {
        m_spent = false;
        m_worker->kill();
        m_worker.reset();
    }
}

void DOCUMENTLIST_SCRIPTS::lost(bool overrun)
{
    const std::unique_ptr<WorkerProcess> gone = std::move(m_worker);
    if (gone)
        gone->kill();
    if (!m_ready) {
        // A process kept from an earlier fill may have gone while it was
        // idle: a new one gets the fill.
        if (m_reused)
            return;
        giveUp(overrun ? QCoreApplication::translate("DOCUMENTLIST", "their process did not answer.")
                       : QCoreApplication::translate("DOCUMENTLIST", "their process did not start."));
        return;
    }
    // The cell the process was computing is the first one it owed.
    const auto owed = std::find_if(m_rows.begin(), m_rows.end(), [](const Row &row) { return row.sent; });
    const int column = owed == m_rows.end() ? -1 : nextColumn(*owed);
    if (column >= 0) {
        stop(column, overrun);
    } else if (++m_idleLosses > 2) {
        giveUp(QCoreApplication::translate("DOCUMENTLIST", "their process ended again and again."));
        return;
    }
    dropDone();
}

void DOCUMENTLIST_SCRIPTS::poll()
{
    if (!m_worker)
        return;
    QList<QByteArray> lines;
    const WorkerProcess::Wait wait = m_worker->pollLines(&lines);
    take(lines);
    if (m_worker && wait != WorkerProcess::Wait::Lines && wait != WorkerProcess::Wait::Pending)
        lost(false);
}

void DOCUMENTLIST_SCRIPTS::prepare(const QMap<int, QString> &scripts)
{
    if (m_scriptsSet || m_givenUp || std::all_of(scripts.begin(), scripts.end(), [](const QString &source) {
            return source.isEmpty();
        }))
        return;
    m_scripts = scripts;
    m_scriptsSet = true;
    ensureWorker();
}

void DOCUMENTLIST_SCRIPTS::queueRow(
    const QVariantMap &row, const QMap<int, QString> &scripts, const QList<QStandardItem *> &cells)
{
    if (m_givenUp)
        return;
    if (!m_scriptsSet || scripts != m_scripts) {
        // The rows queued so far belong to the scripts they were queued
        // with.
        if (m_scriptsSet) {
            const std::shared_ptr<Life> life = m_life;
            finish();
            if (!life->alive || m_givenUp)
                return;
        }
        m_scripts = scripts;
        m_scriptsSet = true;
        if (m_worker)
            sendScripts();
    }
    Row queued { m_nextId++, row, cells };
    bool wanted = false;
    for (auto it = m_scripts.constBegin(); it != m_scripts.constEnd() && !wanted; ++it)
        wanted = !it.value().isEmpty() && it.key() < cells.size() && cells.at(it.key());
    if (!wanted || nextColumn(queued) < 0)
        return;
    m_rows.push_back(std::move(queued));
    // The process starts with the first row, so that it is ready by the
    // time the first batch goes.
    if (!ensureWorker())
        return;
    if (++m_unsent >= kBatchRows)
        sendRows();
    // What came back is taken now and then, not for every row.
    if (m_unsent % kPollRows == 0)
        poll();
}

void DOCUMENTLIST_SCRIPTS::finish()
{
    const std::shared_ptr<Life> life = m_life;
    for (;;) {
        dropDone();
        if (m_rows.empty() || m_givenUp || !ensureWorker())
            break;
        sendRows();
        QList<QByteArray> lines;
        life->waiting = true;
        const WorkerProcess::Wait wait = m_worker->waitForLines(m_ready ? cellWaitMs() : m_readyWait, &lines);
        life->waiting = false;
        if (!life->alive) {
            life->orphan.reset();
            return;
        }
        take(lines);
        if (!m_worker || wait == WorkerProcess::Wait::Lines)
            continue;
        lost(wait == WorkerProcess::Wait::Overrun);
    }
    m_rows.clear();
}

void DOCUMENTLIST_SCRIPTS::evaluateRow(
    const QVariantMap &row, const QMap<int, QString> &scripts, const QList<QStandardItem *> &cells)
{
    const std::shared_ptr<Life> life = m_life;
    queueRow(row, scripts, cells);
    if (life->alive)
        finish();
}
