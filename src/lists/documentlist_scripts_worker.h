#ifndef ORVI_LISTS_DOCUMENTLIST_SCRIPTS_WORKER_H
#define ORVI_LISTS_DOCUMENTLIST_SCRIPTS_WORKER_H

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

class REPORT_SCRIPT;

// The list scripts of custom columns as the script process runs them (the
// program started with --column-scripts, see DOCUMENTLIST_SCRIPTS): one
// object per fill. Each evaluation runs under the time limit it is given: a
// script that runs over it is stopped and its column is left alone for the
// rest of the fill; so is one whose result (or thrown value) takes too long
// to become text. While a script runs a watchdog looks at the process's
// resident memory and stops the script once it grew by more than
// DOCUMENTLIST_SCRIPTS::memoryLimitBytes; a result whose text would be
// larger than that is refused before it is built, one longer than
// DOCUMENTLIST_SCRIPTS::cellLimit characters is cut, and running out of
// memory on the way stops the column. What these watches do not see (a
// global that grows from row to row, one native call that allocates) meets
// the process's data limit, which ends the process. The row reaches the
// script as an object converted by the engine, never as source text.
//
// One engine serves the whole fill and each column's function is compiled
// once: a new engine per row costs more than the fill itself. Scripts reach
// the database through the report script object, published as "orvi".
class DOCUMENTLIST_SCRIPTS_worker
{
public:
    // How the evaluation of one cell ended. Value: text holds the cell.
    // Thrown: the script threw (line and text tell where and what), the
    // column goes on. Broken: the script is no function or could not be
    // compiled; Aborted (its time) and TooLarge (its memory): the column is
    // left alone from here on.
    enum class Outcome { Value, Thrown, Broken, Aborted, TooLarge };
    struct Cell
    {
        int column = 0;
        Outcome outcome = Outcome::Value;
        int line = 0;
        QString text;
    };

    explicit DOCUMENTLIST_SCRIPTS_worker(int timeoutMs);
    ~DOCUMENTLIST_SCRIPTS_worker();

    // Computes the columns of scripts after column after (all of them for
    // -1) for the view row, in column order; done gets each cell as soon as
    // it is computed. Empty scripts and columns left alone give no cell.
    void evaluateRow(const QVariantMap &row, const QMap<int, QString> &scripts, int after,
        const std::function<void(const Cell &)> &done);

    // The script process: reads fills and rows from standard input, writes
    // the cells to standard output (see DOCUMENTLIST_SCRIPTS).
    static bool isWorkerMode(int argc, char **argv);
    static int main(int argc, char **argv);

private:
    enum class Run { Value, Thrown, Aborted, TooLarge };
    Run run(const std::function<QScriptValue()> &call, QScriptValue *result);
    // The text of a value a script gave, cut to the cell limit. An object's
    // text comes from its own toString() or valueOf(), script code again,
    // so it is taken under the limits as well; line receives the line where
    // that code threw.
    Run text(const QScriptValue &value, QString *out, int *line);
    Run textOfString(const QScriptValue &value, QString *out);
    // The cell of a run that leaves the column alone from here on; false
    // for any other run.
    bool stopped(int column, Run outcome, Cell *cell);
    void watch();

    QScriptEngine m_engine;
    REPORT_SCRIPT *m_orvi = nullptr;
    QScriptProgram m_call;
    QScriptProgram m_toText;
    QScriptProgram m_cut;
    QTimer m_watchdog;
    QElapsedTimer m_clock;
    qint64 m_baseline = -1; // resident bytes when the watchdog first looked
    Run m_stopped = Run::Value;
    int m_timeout;
    QHash<int, QString> m_sources;
    QHash<int, QScriptValue> m_functions;
    QSet<int> m_skipped; // broken, or stopped by a limit
};

#endif
