#include "lists/documentlist_scripts_worker.h"

#include "database/json.h"
#include "database/message.h"
#include "database/workerprocess.h"
#include "lists/documentlist_scripts.h"
#include "store/report_script.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <memory>
#include <unistd.h>

namespace {

const char kWorkerArgument[] = "--column-scripts";

constexpr qint64 memoryLimitBytes = DOCUMENTLIST_SCRIPTS::memoryLimitBytes;
constexpr int cellLimit = DOCUMENTLIST_SCRIPTS::cellLimit;

// The process's resident memory in bytes; -1 where it cannot be read.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.read(128).split(' ');
    bool ok = false;
    const qint64 pages = fields.value(1).toLongLong(&ok);
    static const long pageSize = sysconf(_SC_PAGESIZE);
    return ok && pageSize > 0 ? pages * pageSize : -1;
}

// The longest text the engine may build for a result: its characters take
// two bytes each.
constexpr qint64 longestText = memoryLimitBytes / 2;

} // namespace

DOCUMENTLIST_SCRIPTS_worker::DOCUMENTLIST_SCRIPTS_worker(int timeoutMs)
    : m_call(QStringLiteral("__orviListFunction(__orviListRow)"))
    , m_toText(QStringLiteral("String(__orviListValue)"))
    , m_cut(QStringLiteral("__orviListValue.substring(0, %1)").arg(cellLimit))
    , m_timeout(std::max(1, timeoutMs))
{
    // The engine only looks at the clock while it processes events; the
    // watchdog that aborts a script runs from there.
    const int interval = std::max(1, std::min(m_timeout / 4, 20));
    m_engine.setProcessEventsInterval(interval);
    m_orvi = new REPORT_SCRIPT(&m_engine);
    m_engine.globalObject().setProperty(QStringLiteral("orvi"), m_engine.newQObject(m_orvi));
    m_watchdog.setInterval(interval);
    QObject::connect(&m_watchdog, &QTimer::timeout, &m_engine, [this] { watch(); });
}

DOCUMENTLIST_SCRIPTS_worker::~DOCUMENTLIST_SCRIPTS_worker() = default;

void DOCUMENTLIST_SCRIPTS_worker::watch()
{
    if (m_stopped != Run::Value)
        return;
    if (m_clock.elapsed() >= m_timeout) {
        m_stopped = Run::Aborted;
        m_engine.abortEvaluation();
        return;
    }
    // What the script adds counts from the first look on: a script that
    // ends before it allocated within one interval.
    const qint64 resident = residentBytes();
    if (resident < 0)
        return;
    if (m_baseline < 0) {
        m_baseline = resident;
    } else if (resident - m_baseline > memoryLimitBytes) {
        m_stopped = Run::TooLarge;
        m_engine.abortEvaluation();
    }
}

DOCUMENTLIST_SCRIPTS_worker::Run DOCUMENTLIST_SCRIPTS_worker::run(
    const std::function<QScriptValue()> &call, QScriptValue *result)
{
    m_engine.clearExceptions();
    m_stopped = Run::Value;
    m_baseline = -1;
    m_clock.start();
    m_watchdog.start();
    // Qt throws on memory it cannot have, in what the script calls and in
    // what becomes of its values: that stops this script only.
    try {
        *result = call();
    } catch (...) {
        *result = QScriptValue();
        m_engine.clearExceptions();
        m_stopped = Run::TooLarge;
    }
    m_watchdog.stop();
    if (m_stopped != Run::Value)
        return m_stopped;
    if (!m_engine.hasUncaughtException())
        return Run::Value;
    // The engine tells memory that it could not have as an error of its
    // own: the script needed more than the process may hold.
    const QScriptValue thrown = m_engine.uncaughtException();
    if (thrown.isError()
        && thrown.property(QStringLiteral("message")).toString() == QLatin1String("Out of memory")) {
        m_engine.clearExceptions();
        *result = QScriptValue();
        return Run::TooLarge;
    }
    return Run::Thrown;
}

DOCUMENTLIST_SCRIPTS_worker::Run DOCUMENTLIST_SCRIPTS_worker::textOfString(
    const QScriptValue &value, QString *out)
{
    // A text built by joining is not laid out yet: its length is known
    // without building it, the characters only by building them.
    QScriptValue length;
    try {
        length = m_engine.toObject(value).property(QStringLiteral("length"));
    } catch (...) {
        return Run::TooLarge;
    }
    const qint64 characters = qint64(length.toNumber());
    if (characters > longestText)
        return Run::TooLarge;
    if (characters <= cellLimit) {
        try {
            *out = value.toString();
        } catch (...) {
            return Run::TooLarge;
        }
        return Run::Value;
    }
    m_engine.globalObject().setProperty(QStringLiteral("__orviListValue"), value);
    QScriptValue cut;
    const Run outcome = run([&] { return m_engine.evaluate(m_cut); }, &cut);
    m_engine.globalObject().setProperty(QStringLiteral("__orviListValue"), QScriptValue());
    if (outcome != Run::Value)
        return outcome == Run::Aborted ? outcome : Run::TooLarge;
    // substring() is the scripts' to replace: what it gave is taken only
    // when it is what a cut gives.
    if (!cut.isString() || m_engine.toObject(cut).property(QStringLiteral("length")).toNumber() > cellLimit)
        return Run::TooLarge;
    *out = cut.toString();
    return Run::Value;
}

DOCUMENTLIST_SCRIPTS_worker::Run DOCUMENTLIST_SCRIPTS_worker::text(
    const QScriptValue &value, QString *out, int *line)
{
    if (value.isString())
        return textOfString(value, out);
    if (!value.isObject()) {
        // Undefined, null, booleans and numbers run no script code.
        *out = value.toString();
        return Run::Value;
    }
    // The value may be a thrown one: the exception goes before the call.
    m_engine.clearExceptions();
    m_engine.globalObject().setProperty(QStringLiteral("__orviListValue"), value);
    QScriptValue converted;
    const Run outcome = run([&] { return m_engine.evaluate(m_toText); }, &converted);
    m_engine.globalObject().setProperty(QStringLiteral("__orviListValue"), QScriptValue());
    if (outcome == Run::Thrown && line)
        *line = m_engine.uncaughtExceptionLineNumber();
    // A thrown text or number is shown; a thrown object is not turned into
    // text again.
    if (outcome == Run::Value || (outcome == Run::Thrown && !converted.isObject())) {
        const Run shown = text(converted, out, nullptr);
        if (shown != Run::Value)
            return shown;
    }
    return outcome;
}

bool DOCUMENTLIST_SCRIPTS_worker::stopped(int column, Run outcome, Cell *cell)
{
    if (outcome != Run::Aborted && outcome != Run::TooLarge)
        return false;
    m_skipped.insert(column);
    cell->outcome = outcome == Run::Aborted ? Outcome::Aborted : Outcome::TooLarge;
    return true;
}

void DOCUMENTLIST_SCRIPTS_worker::evaluateRow(const QVariantMap &row, const QMap<int, QString> &scripts,
    int after, const std::function<void(const Cell &)> &done)
{
    QScriptValue rowObject;
    for (auto it = scripts.upperBound(after); it != scripts.constEnd(); ++it) {
        const int column = it.key();
        const QString &source = it.value();
        if (source.isEmpty() || m_skipped.contains(column))
            continue;
        Cell cell;
        cell.column = column;

        // A column whose script changed since it was compiled (a reload
        // read it again) is compiled afresh.
        if (m_sources.value(column) != source || !m_functions.contains(column)) {
            m_sources.insert(column, source);
            m_functions.remove(column);
            QScriptValue function;
            const QString expression = QLatin1Char('(') + source + QLatin1Char(')');
            const Run outcome = run([&] { return m_engine.evaluate(expression, QString(), 1); }, &function);
            if (stopped(column, outcome, &cell)) {
                done(cell);
                continue;
            }
            if (outcome == Run::Thrown) {
                m_skipped.insert(column);
                cell.outcome = Outcome::Broken;
                cell.line = m_engine.uncaughtExceptionLineNumber();
                done(cell);
                continue;
            }
            if (!function.isFunction()) {
                m_skipped.insert(column);
                QString shown;
                if (!stopped(column, text(function, &shown, nullptr), &cell)) {
                    cell.outcome = Outcome::Broken;
                    cell.line = 1;
                    cell.text = shown;
                }
                done(cell);
                continue;
            }
            m_functions.insert(column, function);
        }

        // The call runs as a program of its own: only evaluate() looks at
        // the clock, QScriptValue::call() would run unbounded.
        QScriptValue global = m_engine.globalObject();
        if (!rowObject.isValid()) {
            // The row is the server's: memory it cannot have stops the
            // column, not the process.
            try {
                rowObject = m_engine.toScriptValue(row);
            } catch (...) {
                stopped(column, Run::TooLarge, &cell);
                done(cell);
                continue;
            }
            global.setProperty(QStringLiteral("__orviListRow"), rowObject);
        }
        global.setProperty(QStringLiteral("__orviListFunction"), m_functions.value(column));
        QScriptValue result;
        Run outcome = run([&] { return m_engine.evaluate(m_call); }, &result);
        int line = m_engine.uncaughtExceptionLineNumber();
        QString shown;
        if (outcome == Run::Value || outcome == Run::Thrown) {
            const Run converted = text(result, &shown, &line);
            if (converted != Run::Value)
                outcome = converted;
        }
        if (!stopped(column, outcome, &cell)) {
            cell.outcome = outcome == Run::Thrown ? Outcome::Thrown : Outcome::Value;
            cell.line = line;
            cell.text = shown;
        }
        done(cell);
    }
}

bool DOCUMENTLIST_SCRIPTS_worker::isWorkerMode(int argc, char **argv)
{
    return WorkerProcess::isMode(argc, argv, kWorkerArgument);
}

// The process serves one fill after the other until its standard input
// ends (see the lines in documentlist_scripts.cpp). Each cell goes out as
// soon as it is computed: when a limit ends the process, the list knows
// the cell it was computing and keeps those before it.
int DOCUMENTLIST_SCRIPTS_worker::main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (WorkerProcess::setUpWorker(argc, argv, QStringLiteral("orvi-columns")).isEmpty())
        return 2;
    // Straight to the descriptor, each line in one write: a line that
    // waited in a buffer would go with the process.
    QFile output;
    if (!output.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered))
        return 2;
    const auto send = [&output](const QVariant &value) { output.write(Json::serialize(value) + '\n'); };
    MESSAGE::setShowHook([&send](const MESSAGE &message) {
        send(QVariantMap { { QStringLiteral("message"), QStringList { message.title(), message.text() } } });
    });

    std::unique_ptr<DOCUMENTLIST_SCRIPTS_worker> scripts;
    QMap<int, QString> sources;
    // What the process may hold: what it held once it was set up for its
    // first fill, and what the scripts may add.
    qint64 bound = -1;
    QVariantMap job;
    WorkerProcess::Input input;
    while ((input = WorkerProcess::readJob(&job)) == WorkerProcess::Input::Job) {
        if (job.contains(QStringLiteral("fill"))) {
            // A process that used up half of what it may hold gives its
            // place to a new one: what a fill's scripts keep is theirs.
            if (bound >= 0 && WorkerProcess::dataBytes() > bound - memoryLimitBytes / 2)
                return 0;
            scripts.reset();
            sources.clear();
            const QVariantMap fill = job.value(QStringLiteral("fill")).toMap();
            WorkerProcess::takeConnection(fill);
            scripts = std::make_unique<DOCUMENTLIST_SCRIPTS_worker>(
                fill.value(QStringLiteral("timeout")).toInt());
            // Only now: the engine reserves what its compiled code takes
            // (two gigabytes of address space that it mostly never uses)
            // once a process, when the first one is made.
            if (bound < 0) {
                const qint64 data = WorkerProcess::dataBytes();
                bound = data < 0 ? 0 : data + memoryLimitBytes;
                WorkerProcess::boundData(memoryLimitBytes);
            }
            send(QVariantMap { { QStringLiteral("ready"), fill.value(QStringLiteral("id")) } });
        } else if (job.contains(QStringLiteral("scripts"))) {
            sources.clear();
            const QVariantMap given = job.value(QStringLiteral("scripts")).toMap();
            for (auto it = given.constBegin(); it != given.constEnd(); ++it)
                sources.insert(it.key().toInt(), it.value().toString());
        } else if (job.contains(QStringLiteral("rows"))) {
            if (!scripts)
                return 2;
            for (const QVariant &entry : job.value(QStringLiteral("rows")).toList()) {
                const QVariantMap queued = entry.toMap();
                const int id = queued.value(QStringLiteral("r")).toInt();
                scripts->evaluateRow(queued.value(QStringLiteral("row")).toMap(), sources,
                    queued.value(QStringLiteral("a")).toInt(), [&](const Cell &cell) {
                        static const char *const kinds[] = { "v", "t", "b", "a", "m" };
                        send(QVariantList { id, cell.column, QString::fromLatin1(kinds[int(cell.outcome)]),
                            cell.text, cell.line });
                    });
            }
        }
    }
    MESSAGE::setShowHook(nullptr);
    // A line that is no job comes only from a parent that lost its way.
    return input == WorkerProcess::Input::Invalid ? 2 : 0;
}
