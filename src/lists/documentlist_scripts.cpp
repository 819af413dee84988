#include "lists/documentlist_scripts.h"

#include "database/message.h"
#include "database/msettings.h"
#include "store/report_script.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardItem>

#include <algorithm>
#include <unistd.h>

namespace {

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
constexpr qint64 longestText = DOCUMENTLIST_SCRIPTS::memoryLimitBytes / 2;

} // namespace

DOCUMENTLIST_SCRIPTS::DOCUMENTLIST_SCRIPTS(int timeoutMs)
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

DOCUMENTLIST_SCRIPTS::~DOCUMENTLIST_SCRIPTS() = default;

int DOCUMENTLIST_SCRIPTS::timeoutSetting()
{
    return MSettings::instance()->value(QStringLiteral("general/script-timeout"), 1000).toInt();
}

void DOCUMENTLIST_SCRIPTS::watch()
{
    if (m_stopped != Outcome::Value)
        return;
    if (m_clock.elapsed() >= m_timeout) {
        m_stopped = Outcome::Aborted;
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
        m_stopped = Outcome::TooLarge;
        m_engine.abortEvaluation();
    }
}

DOCUMENTLIST_SCRIPTS::Outcome DOCUMENTLIST_SCRIPTS::run(
    const std::function<QScriptValue()> &call, QScriptValue *result)
{
    m_engine.clearExceptions();
    m_stopped = Outcome::Value;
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
        m_stopped = Outcome::TooLarge;
    }
    m_watchdog.stop();
    if (m_stopped != Outcome::Value)
        return m_stopped;
    return m_engine.hasUncaughtException() ? Outcome::Thrown : Outcome::Value;
}

DOCUMENTLIST_SCRIPTS::Outcome DOCUMENTLIST_SCRIPTS::textOfString(const QScriptValue &value, QString *out)
{
    // A text built by joining is not laid out yet: its length is known
    // without building it, the characters only by building them.
    QScriptValue length;
    try {
        length = m_engine.toObject(value).property(QStringLiteral("length"));
    } catch (...) {
        return Outcome::TooLarge;
    }
    const qint64 characters = qint64(length.toNumber());
    if (characters > longestText)
        return Outcome::TooLarge;
    if (characters <= cellLimit) {
        try {
            *out = value.toString();
        } catch (...) {
            return Outcome::TooLarge;
        }
        return Outcome::Value;
    }
    m_engine.globalObject().setProperty(QStringLiteral("__orviListValue"), value);
    QScriptValue cut;
    const Outcome outcome = run([&] { return m_engine.evaluate(m_cut); }, &cut);
    m_engine.globalObject().setProperty(QStringLiteral("__orviListValue"), QScriptValue());
    if (outcome != Outcome::Value)
        return outcome == Outcome::Aborted ? outcome : Outcome::TooLarge;
    // substring() is the scripts' to replace: what it gave is taken only
    // when it is what a cut gives.
    if (!cut.isString() || m_engine.toObject(cut).property(QStringLiteral("length")).toNumber() > cellLimit)
        return Outcome::TooLarge;
    *out = cut.toString();
    return Outcome::Value;
}

DOCUMENTLIST_SCRIPTS::Outcome DOCUMENTLIST_SCRIPTS::text(const QScriptValue &value, QString *out, int *line)
{
    if (value.isString())
        return textOfString(value, out);
    if (!value.isObject()) {
        // Undefined, null, booleans and numbers run no script code.
        *out = value.toString();
        return Outcome::Value;
    }
    // The value may be a thrown one: the exception goes before the call.
    m_engine.clearExceptions();
    m_engine.globalObject().setProperty(QStringLiteral("__orviListValue"), value);
    QScriptValue converted;
    const Outcome outcome = run([&] { return m_engine.evaluate(m_toText); }, &converted);
    m_engine.globalObject().setProperty(QStringLiteral("__orviListValue"), QScriptValue());
    if (outcome == Outcome::Thrown && line)
        *line = m_engine.uncaughtExceptionLineNumber();
    // A thrown text or number is shown; a thrown object is not turned into
    // text again.
    if (outcome == Outcome::Value || (outcome == Outcome::Thrown && !converted.isObject())) {
        const Outcome shown = text(converted, out, nullptr);
        if (shown != Outcome::Value)
            return shown;
    }
    return outcome;
}

void DOCUMENTLIST_SCRIPTS::reportTimeout(int column)
{
    m_skipped.insert(column);
    report(column,
        QCoreApplication::translate("DOCUMENTLIST", "The script took longer than %1 ms and was stopped.")
            .arg(m_timeout));
}

void DOCUMENTLIST_SCRIPTS::reportMemory(int column)
{
    m_skipped.insert(column);
    report(column,
        QCoreApplication::translate(
            "DOCUMENTLIST", "The script needed more than %1 MB of memory and was stopped.")
            .arg(memoryLimitBytes / (1024 * 1024)));
}

bool DOCUMENTLIST_SCRIPTS::reportStop(int column, Outcome outcome)
{
    if (outcome == Outcome::Aborted)
        reportTimeout(column);
    else if (outcome == Outcome::TooLarge)
        reportMemory(column);
    else
        return false;
    return true;
}

void DOCUMENTLIST_SCRIPTS::report(int column, const QString &text)
{
    if (m_reported.contains(column))
        return;
    m_reported.insert(column);
    MESSAGE::show(MESSAGE::plain(QCoreApplication::translate("DOCUMENTLIST", "Script error"), text));
}

void DOCUMENTLIST_SCRIPTS::evaluateRow(
    const QVariantMap &row, const QMap<int, QString> &scripts, const QList<QStandardItem *> &cells)
{
    QScriptValue rowObject;
    for (auto it = scripts.constBegin(); it != scripts.constEnd(); ++it) {
        const int column = it.key();
        const QString &source = it.value();
        if (source.isEmpty() || column >= cells.size() || !cells.at(column) || m_skipped.contains(column))
            continue;

        // A column whose script changed since it was compiled (a reload
        // read it again) is compiled afresh.
        if (m_sources.value(column) != source
            || (!m_functions.contains(column) && !m_broken.contains(column))) {
            m_sources.insert(column, source);
            m_functions.remove(column);
            m_broken.remove(column);
            QScriptValue function;
            const QString expression = QLatin1Char('(') + source + QLatin1Char(')');
            const Outcome outcome
                = run([&] { return m_engine.evaluate(expression, QString(), 1); }, &function);
            if (reportStop(column, outcome))
                continue;
            if (outcome == Outcome::Thrown) {
                m_broken.insert(column);
                report(column,
                    QCoreApplication::translate("DOCUMENTLIST", "Script error at line %1:\n\n%2")
                        .arg(m_engine.uncaughtExceptionLineNumber())
                        .arg(QString()));
                continue;
            }
            if (!function.isFunction()) {
                m_broken.insert(column);
                QString shown;
                if (reportStop(column, text(function, &shown, nullptr)))
                    continue;
                report(column,
                    QCoreApplication::translate("DOCUMENTLIST", "Script error at line %1:\n\n%2")
                        .arg(1)
                        .arg(shown));
                continue;
            }
            m_functions.insert(column, function);
        }
        if (m_broken.contains(column))
            continue;

        // The call runs as a program of its own: only evaluate() looks at
        // the clock, QScriptValue::call() would run unbounded.
        QScriptValue global = m_engine.globalObject();
        if (!rowObject.isValid()) {
            // The row is the server's: memory it cannot have fails its
            // columns, not the list.
            try {
                rowObject = m_engine.toScriptValue(row);
            } catch (...) {
                reportMemory(column);
                continue;
            }
            global.setProperty(QStringLiteral("__orviListRow"), rowObject);
        }
        global.setProperty(QStringLiteral("__orviListFunction"), m_functions.value(column));
        QScriptValue result;
        Outcome outcome = run([&] { return m_engine.evaluate(m_call); }, &result);
        int line = m_engine.uncaughtExceptionLineNumber();
        QString shown;
        if (outcome == Outcome::Value || outcome == Outcome::Thrown) {
            const Outcome converted = text(result, &shown, &line);
            if (converted != Outcome::Value)
                outcome = converted;
        }
        if (reportStop(column, outcome))
            continue;
        if (outcome == Outcome::Thrown) {
            report(column,
                QCoreApplication::translate("DOCUMENTLIST", "Script error at line %1:\n\n%2")
                    .arg(line)
                    .arg(shown));
            continue;
        }
        cells.at(column)->setData(shown, Qt::EditRole);
    }
}
