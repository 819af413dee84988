#ifndef ORVI_DATABASE_WORKERPROCESS_H
#define ORVI_DATABASE_WORKERPROCESS_H

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

class QEventLoop;

// A helper process of the program: the program itself started again with
// a mode argument and a folder of its own (its settings and files, which go
// with it), for work that cannot be bounded from outside and whose failure
// must end only itself (a report page, the scripts of custom columns). The
// parent writes lines to the worker's standard input and reads lines from
// its standard output; the connection reaches the worker there too
// (connectionJob()), never on a command line or in the environment.
//
// Waits run a local event loop, so the window stays live, and end after a
// wall-clock limit; the caller then ends the worker (kill()). Idle workers
// are kept for the program run, one per mode (keepIdle(), takeIdle()), so
// that later work does not pay for a start; they end with the application
// object at the latest.
//
// The worker's side: isMode() and setUpWorker() at the start of its main,
// boundData() for its memory, takeConnection() for each job.
class WorkerProcess
{
public:
    // mode: the argument that makes the program a worker ("--render-report").
    WorkerProcess(const QString &program, const QString &mode);
    // Its standard input closed, the worker ends by itself once it has
    // finished what it does; one that does not within the end grace is
    // killed. Not while a wait of its own runs: whoever may lose it from an
    // event of that wait keeps it alive meanwhile.
    ~WorkerProcess();
    WorkerProcess(const WorkerProcess &) = delete;
    WorkerProcess &operator=(const WorkerProcess &) = delete;

    QString mode() const { return m_mode; }
    void setEndGrace(int ms) { m_endGrace = ms; }
    // A line longer than this (bytes, 0: no bound) ends the wait with
    // Wait::Overlong.
    void setLineLimit(qint64 bytes) { m_lineLimit = bytes; }

    // Starts the program as "<program> <mode> <folder>"; false when no folder
    // could be made for it.
    bool start();
    // Started and not seen to end.
    bool isRunning();
    qint64 processId() const { return m_process.processId(); }

    void write(const QByteArray &bytes);

    enum class Wait {
        Lines, // at least one whole line came
        Ended, // the worker ended (its last whole lines are in lines)
        Overrun, // ms passed without a whole line
        FailedToStart,
        Overlong, // a line passed the line limit
        Abandoned, // abandon() was called meanwhile
        Pending, // pollLines(): no whole line yet
    };
    // The whole lines that came (without their line feeds); waits at most
    // ms for the first one when none is there.
    Wait waitForLines(int ms, QList<QByteArray> *lines);
    // The same without waiting and without an event loop: hands what was
    // written to the pipe and takes what the worker wrote so far, for a
    // caller that keeps the worker busy while it works on.
    Wait pollLines(QList<QByteArray> *lines);
    // Ends a wait that runs, from an event it lets through.
    void abandon();
    // Ends the worker at once.
    void kill();

    // The idle worker kept for mode, running; null when there is none.
    static std::unique_ptr<WorkerProcess> takeIdle(const QString &mode);
    // Keeps a running worker for later work of its mode; one that cannot be
    // kept (one is kept already, or it ended) is ended.
    static void keepIdle(std::unique_ptr<WorkerProcess> worker);
    static void endIdle(const QString &mode);

    // --- The worker's side ---

    // Whether the program was started as a worker of mode.
    static bool isMode(int argc, char **argv, const char *mode);
    // Settings of this process alone, in the folder the parent made for it
    // (the second argument), under applicationName, and no data limit but
    // the hard one until boundData(). The folder; empty when none was given.
    static QString setUpWorker(int argc, char **argv, const QString &applicationName);
    enum class Input {
        Job,
        Ended, // the parent closed the input
        Invalid, // a line that is no JSON object
    };
    // The parent's next job: one line of JSON on the standard input.
    static Input readJob(QVariantMap *job);
    // What the process may allocate from now on: bytes more than it holds
    // (its data limit). Past it an allocation fails and the worker ends, as
    // nothing of it is the parent's. Not in builds with the address
    // sanitizer, whose shadow memory counts as data.
    static void boundData(qint64 bytes);
    // The data the process holds now (VmData), in bytes; -1 where the
    // system does not tell.
    static qint64 dataBytes();

    // The working connection (password included) and the current user, as
    // the parent has them, for takeConnection().
    static QVariantMap connectionJob();
    // Makes a job's connection and user this process's: the settings are
    // written anew where they changed, the document cache is emptied (this
    // process sees no change notices) and the caches of the user and the
    // zones are read again.
    static void takeConnection(const QVariantMap &job);

private:
    // Takes the whole lines of m_output; false when a line passed the limit.
    bool takeWholeLines(QList<QByteArray> *lines);
    // What the worker gave so far tells: its lines, or how it ended;
    // Pending while it runs and owes a line.
    Wait takeLines(QList<QByteArray> *lines);

    QString m_program;
    QString m_mode;
    QTemporaryDir m_folder;
    QProcess m_process;
    // What came on its standard output and is not yet a whole line.
    QByteArray m_output;
    int m_endGrace = 3000;
    qint64 m_lineLimit = 0;
    bool m_failedToStart = false;
    // The wait that runs, to end from abandon().
    QEventLoop *m_loop = nullptr;
    bool m_abandoned = false;
};

#endif
