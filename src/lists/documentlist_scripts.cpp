#include "lists/documentlist_scripts.h"

#include "database/message.h"
#include "database/msettings.h"
#include "store/report_script.h"

#include <QCoreApplication>
#include <QStandardItem>

#include <algorithm>

DOCUMENTLIST_SCRIPTS::DOCUMENTLIST_SCRIPTS(int timeoutMs)
    : m_call(QStringLiteral("__orviListFunction(__orviListRow)"))
    , m_toText(QStringLiteral("String(__orviListValue)"))
    , m_timeout(std::max(1, timeoutMs))
{
    // The engine only looks at the clock while it processes events; the
    // timer that aborts a script fires from there.
    m_engine.setProcessEventsInterval(std::max(1, std::min(m_timeout / 4, 50)));
    m_orvi = new REPORT_SCRIPT(&m_engine);
    m_engine.globalObject().setProperty(QStringLiteral("orvi"), m_engine.newQObject(m_orvi));
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, &m_engine, [this] {
        m_aborted = true;
        m_engine.abortEvaluation();
    });
}

DOCUMENTLIST_SCRIPTS::~DOCUMENTLIST_SCRIPTS() = default;

int DOCUMENTLIST_SCRIPTS::timeoutSetting()
{
    return MSettings::instance()->value(QStringLiteral("general/script-timeout"), 1000).toInt();
}

DOCUMENTLIST_SCRIPTS::Outcome DOCUMENTLIST_SCRIPTS::run(
    const std::function<QScriptValue()> &call, QScriptValue *result)
{
    m_engine.clearExceptions();
    m_aborted = false;
    m_timer.start(m_timeout);
    *result = call();
    m_timer.stop();
    if (m_aborted)
        return Outcome::Aborted;
    return m_engine.hasUncaughtException() ? Outcome::Thrown : Outcome::Value;
}

DOCUMENTLIST_SCRIPTS::Outcome DOCUMENTLIST_SCRIPTS::text(const QScriptValue &value, QString *out)
{
    if (!value.isObject()) {
        // Undefined, null, booleans, numbers and texts run no script code.
        *out = value.toString();
        return Outcome::Value;
    }
    // The value may be a thrown one: the exception goes before the call.
    m_engine.clearExceptions();
    m_engine.globalObject().setProperty(QStringLiteral("__orviListValue"), value);
    QScriptValue converted;
    const Outcome outcome = run([&] { return m_engine.evaluate(m_toText); }, &converted);
    m_engine.globalObject().setProperty(QStringLiteral("__orviListValue"), QScriptValue());
    // A thrown text or number is shown; a thrown object is not turned into
    // text again.
    if (outcome == Outcome::Value || (outcome == Outcome::Thrown && !converted.isObject()))
        *out = converted.toString();
    return outcome;
}

void DOCUMENTLIST_SCRIPTS::reportTimeout(int column)
{
    m_skipped.insert(column);
    report(column,
        QCoreApplication::translate("DOCUMENTLIST", "The script took longer than %1 ms and was stopped.")
            .arg(m_timeout));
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
            if (outcome == Outcome::Aborted) {
                reportTimeout(column);
                continue;
            }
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
                if (text(function, &shown) == Outcome::Aborted) {
                    reportTimeout(column);
                    continue;
                }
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
            rowObject = m_engine.toScriptValue(row);
            global.setProperty(QStringLiteral("__orviListRow"), rowObject);
        }
        global.setProperty(QStringLiteral("__orviListFunction"), m_functions.value(column));
        QScriptValue result;
        Outcome outcome = run([&] { return m_engine.evaluate(m_call); }, &result);
        int line = m_engine.uncaughtExceptionLineNumber();
        QString shown;
        if (outcome != Outcome::Aborted) {
            const Outcome converted = text(result, &shown);
            if (converted == Outcome::Thrown)
                line = m_engine.uncaughtExceptionLineNumber();
            if (converted != Outcome::Value)
                outcome = converted;
        }
        if (outcome == Outcome::Aborted) {
            reportTimeout(column);
            continue;
        }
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
