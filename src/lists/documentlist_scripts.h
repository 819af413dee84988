#ifndef ORVI_LISTS_DOCUMENTLIST_SCRIPTS_H
#define ORVI_LISTS_DOCUMENTLIST_SCRIPTS_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <deque>
#include <memory>

class QStandardItem;
class WorkerProcess;

// Runs the list scripts of custom columns for one fill of a list. The
// scripts come from shared column documents, and what they may cost cannot
// be bounded inside the list's process (a global kept from row to row, one
// native call that allocates or never returns), so they run in a script
// process of their own: this program started with --column-scripts (see
// DOCUMENTLIST_SCRIPTS_worker), with a data limit of memoryLimitBytes
// beyond what it holds when it starts, and a wall-clock limit per cell: the
// script's time limit ("general/script-timeout", milliseconds) and as much
// again, at most a second, for the process to stop it itself. What runs
// over a limit stops its column for the rest of the fill; a process that
// ended or was ended takes only the column it was computing with it, the
// cells computed before keep their values and a new process computes the
// rest. Each column is reported at most once per fill.
//
// Rows go to the process in batches as they are queued, and the cells come
// back while the list builds its next rows; finish() waits for the last
// ones in a local event loop, so the window stays live. One process serves
// fill after fill while it is idle. The process reads the database through
// the working connection and the current user's zones, as the list's own
// scripts would.
class DOCUMENTLIST_SCRIPTS
{
public:
    explicit DOCUMENTLIST_SCRIPTS(int timeoutMs);
    ~DOCUMENTLIST_SCRIPTS();
    DOCUMENTLIST_SCRIPTS(const DOCUMENTLIST_SCRIPTS &) = delete;
    DOCUMENTLIST_SCRIPTS &operator=(const DOCUMENTLIST_SCRIPTS &) = delete;

    // Gets a process ready for the scripts while the fill reads its rows;
    // nothing when every script is empty.
    void prepare(const QMap<int, QString> &scripts);
    // Queues the columns of scripts for the view row: their results go
    // into cells (indexed by model column; null cells are skipped) by
    // finish() at the latest. The cells stay alive until then.
    void queueRow(
        const QVariantMap &row, const QMap<int, QString> &scripts, const QList<QStandardItem *> &cells);
    // Waits until every queued row has its cells; returns at once when this
    // object goes meanwhile.
    void finish();
    // queueRow() and finish() for one row.
    void evaluateRow(
        const QVariantMap &row, const QMap<int, QString> &scripts, const QList<QStandardItem *> &cells);

    static int timeoutSetting();
    // The program started as script process; by default this program itself.
    static void setWorkerProgram(const QString &path);
    static QString workerProgram();
    // Ends the idle script process; the next fill starts a new one.
    static void endWorker();

    // What a script process may allocate beyond what it holds when it
    // starts: what the scripts of a fill may hold together.
    static constexpr qint64 memoryLimitBytes = qint64(128) * 1024 * 1024;
    // The characters of a result that a cell shows.
    static constexpr int cellLimit = 64 * 1024;

private:
    struct Row
    {
        int id;
        QVariantMap row;
        QList<QStandardItem *> cells;
        int after = -1; // the last column answered
        bool sent = false; // to the process that runs now
    };
    // The column of row that comes next, -1 when the row is done.
    int nextColumn(const Row &row) const;
    // Starts or takes a process when rows wait for one, hands it the fill
    // and the rows it has not seen; false when none can run.
    bool ensureWorker();
    void sendScripts();
    // Writes the rows the process has not seen, in batches.
    void sendRows();
    // Takes what the process wrote so far, without waiting.
    void poll();
    void take(const QList<QByteArray> &lines);
    void takeCell(const QVariantList &cell);
    // The process ended (overrun: it was ended for its time): the column it
    // was computing is stopped.
    void lost(bool overrun);
    // No process can run the scripts: every queued row is given up.
    void giveUp(const QString &reason);
    void dropDone();
    void report(int column, const QString &text);
    void stop(int column, bool time);
    int cellWaitMs() const;

    int m_timeout;
    QMap<int, QString> m_scripts;
    bool m_scriptsSet = false;
    std::deque<Row> m_rows;
    int m_nextId = 0;
    int m_unsent = 0; // rows queued since the last batch
    std::unique_ptr<WorkerProcess> m_worker;
    bool m_ready = false; // the process took the fill
    int m_fill = 0; // the id of the fill it was given last
    bool m_reused = false; // ... and served an earlier one
    bool m_givenUp = false;
    bool m_spent = false; // a script used up the process's memory
    int m_readyWait = 0; // how long the process may take to take the fill
    int m_idleLosses = 0; // processes that ended owing no cell
    QSet<int> m_stopped; // broken, or stopped by a limit
    QSet<int> m_reported; // told the user once in this fill
    // What outlives this object while finish() waits: a process given up
    // meanwhile is ended once the wait has returned.
    struct Life
    {
        bool alive = true;
        bool waiting = false;
        std::unique_ptr<WorkerProcess> orphan;
    };
    std::shared_ptr<Life> m_life;
};

#endif
