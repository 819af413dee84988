#ifndef ORVI_LISTS_DOCUMENTLIST_SCRIPTS_H
#define ORVI_LISTS_DOCUMENTLIST_SCRIPTS_H

#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QScriptEngine>
#include <QScriptProgram>
#include <QScriptValue>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <functional>

class QStandardItem;
class REPORT_SCRIPT;

// Runs the list scripts of custom columns for one fill of a list. The
// scripts come from shared column documents, so each evaluation runs under
// a time limit ("general/script-timeout", milliseconds): a script that runs
// over it is stopped and its column is left alone for the rest of the
// fill; so is one whose result (or thrown value) takes too long to become
// text. Memory is bounded the same way: the engine has no limit of its own,
// so while a script runs a watchdog looks at the process's resident memory
// and stops the script once it grew by more than memoryLimitBytes; a
// result whose text would be larger than that is refused before it is
// built, one longer than cellLimit characters is cut, and running out of
// memory on the way fails the column, not the list. Each column is reported
// at most once per fill. The row reaches the script as an object converted
// by the engine, never as source text.
//
// One engine serves the whole fill and each column's function is compiled
// once: a new engine per row costs more than the fill itself. Scripts reach
// the database through the report script object, published as "orvi".
class DOCUMENTLIST_SCRIPTS
{
public:
    explicit DOCUMENTLIST_SCRIPTS(int timeoutMs);
    ~DOCUMENTLIST_SCRIPTS();

    // Computes every column of scripts for the view row and writes the
    // results into cells (indexed by model column; null cells are skipped).
    void evaluateRow(
        const QVariantMap &row, const QMap<int, QString> &scripts, const QList<QStandardItem *> &cells);

    static int timeoutSetting();

    // What a script may add to the process's memory while it runs.
    static constexpr qint64 memoryLimitBytes = qint64(128) * 1024 * 1024;
    // The characters of a result that a cell shows.
    static constexpr int cellLimit = 64 * 1024;

private:
    enum class Outcome { Value, Thrown, Aborted, TooLarge };
    Outcome run(const std::function<QScriptValue()> &call, QScriptValue *result);
    // The text of a value a script gave, cut to cellLimit characters. An
    // object's text comes from its own toString() or valueOf(), script code
    // again, so it is taken under the limits as well; line receives the
    // line where that code threw.
    Outcome text(const QScriptValue &value, QString *out, int *line);
    Outcome textOfString(const QScriptValue &value, QString *out);
    void report(int column, const QString &text);
    void reportTimeout(int column);
    void reportMemory(int column);
    // Reports an outcome that leaves the column alone for the rest of the
    // fill; false for any other outcome.
    bool reportStop(int column, Outcome outcome);
    void watch();

    QScriptEngine m_engine;
    REPORT_SCRIPT *m_orvi = nullptr;
    QScriptProgram m_call;
    QScriptProgram m_toText;
    QScriptProgram m_cut;
    QTimer m_watchdog;
    QElapsedTimer m_clock;
    qint64 m_baseline = -1; // resident bytes when the watchdog first looked
    Outcome m_stopped = Outcome::Value;
    int m_timeout;
    QHash<int, QString> m_sources;
    QHash<int, QScriptValue> m_functions;
    QSet<int> m_broken; // compiling failed: nothing to call
    QSet<int> m_skipped; // ran over the time limit
    QSet<int> m_reported; // told the user once in this fill
};

#endif
