/*
 * Runs both ends of a line protocol between the program and a copy of itself. The parent's side
 * starts the process, writes to its input and cuts its output into lines, either in a local event
 * loop or by polling; between jobs a worker can rest in a table by mode, which owns it. The
 * worker's side first redirects its settings to the folder it was given, then reads one JSON job
 * per line and takes over the connection in it. connectionJob() and takeConnection() are the two
 * halves of one format, so their keys must change together.
 */
#include "database/workerprocess.h"

#include "database/globals.h"
#include "database/json.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/textfunctions.h"
#include "database/usercache.h"
#include "database/zonescache.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/resource.h>

namespace {

// The idle workers of the program run, by mode.
QHash<QString, WorkerProcess *> &idleWorkers()
{
    static QHash<QString, WorkerProcess *> workers;
    return workers;
}

void endIdleWorkers()
{
    // The table is emptied before the deletes, so it holds no pointer to a worker whose destructor
    // is still waiting.
    const QList<WorkerProcess *> workers = idleWorkers().values();
    idleWorkers().clear();
    qDeleteAll(workers);
}

} // namespace

WorkerProcess::WorkerProcess(const QString &program, const QString &mode) : m_program(program), m_mode(mode)
{
    // The worker's error output goes straight to the program's own; only standard output is kept
    // for the lines.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // It may be told outside a wait too (in pump()).
    QObject::connect(&m_process, &QProcess::errorOccurred, &m_process, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            m_failedToStart = true;
    });
}

WorkerProcess::~WorkerProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The closed channel is the end of input that readJob() reports as Ended. The wait after it
    // blocks the caller, for m_endGrace ms at most before kill().
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(m_endGrace))
        kill();
}

bool WorkerProcess::start()
{
    if (!m_folder.isValid())
        return false;
    // Cleared before the process starts, so that a failure told during the start is not wiped out.
    // True means only that the start was asked for: a program that cannot run shows later as
    // Wait::FailedToStart.
    m_failedToStart = false;
    m_output.clear();
    m_process.setProgram(m_program);
    m_process.setArguments({ m_mode, m_folder.path() });
    m_process.start();
    return true;
}

bool WorkerProcess::isRunning()
{
    // The wait of 0 ms lets QProcess notice an exit although no event loop has run since.
    return m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(0);
}

void WorkerProcess::write(const QByteArray &bytes)
{
    if (m_process.state() != QProcess::NotRunning)
        m_process.write(bytes);
}

WorkerProcess::Wait WorkerProcess::pollLines(QList<QByteArray> *lines)
{
    // Without an event loop the process writes and reads only in its
    // waits; none of them waits here.
    if (m_process.state() != QProcess::NotRunning) {
        if (m_process.bytesToWrite() > 0)
            m_process.waitForBytesWritten(0);
        m_process.waitForReadyRead(0);
    }
    return takeLines(lines);
}

// Lines go before the end: a worker that wrote "a\nb\n" and exited gives Lines with both first,
// and Ended on the next call. The list is appended to, so it must come in empty, or Lines is told
// with nothing new.
WorkerProcess::Wait WorkerProcess::takeLines(QList<QByteArray> *lines)
{
    if (!takeWholeLines(lines))
        return Wait::Overlong;
    if (!lines->isEmpty())
        return Wait::Lines;
    if (m_failedToStart)
        return Wait::FailedToStart;
    return m_process.state() == QProcess::NotRunning ? Wait::Ended : Wait::Pending;
}

bool WorkerProcess::takeWholeLines(QList<QByteArray> *lines)
{
    // From "ab\ncd\nef" the loop takes "ab" (from 0, end 2) and "cd" (from 3, end 5); from is then
    // 6 and "ef" stays for the next read.
    m_output += m_process.readAllStandardOutput();
    int from = 0;
    for (int end = m_output.indexOf('\n'); end >= 0; end = m_output.indexOf('\n', from)) {
        if (m_lineLimit > 0 && end - from > m_lineLimit)
            return false;
        lines->append(m_output.mid(from, end - from));
        from = end + 1;
    }
    m_output.remove(0, from);
    // The unfinished rest is measured too, otherwise a worker that never sends a line feed could
    // fill the parent's memory. A line of exactly the limit passes.
    return m_lineLimit <= 0 || m_output.size() <= m_lineLimit;
}

WorkerProcess::Wait WorkerProcess::waitForLines(int ms, QList<QByteArray> *lines)
{
    m_abandoned = false;
    // Output that is already buffered may bring no further signal, so it is taken before the loop
    // starts.
    const Wait now = takeLines(lines);
    if (now != Wait::Pending)
        return now;

    Wait outcome = Wait::Overrun;
    // The loop is the context object of the connections below: they end with it on return, which
    // they must, as their lambdas refer to locals of this call.
    QEventLoop loop;
    const auto stop = [&loop, &outcome](Wait why) {
        outcome = why;
        loop.quit();
    };
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &loop, [&] {
        if (!takeWholeLines(lines))
            stop(Wait::Overlong);
        else if (!lines->isEmpty())
            stop(Wait::Lines);
    });
    QObject::connect(&m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop,
        [&] { stop(Wait::Ended); });
    QObject::connect(&m_process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        // Other errors do not stop the wait here; a crash also brings finished(), which does.
        if (error == QProcess::FailedToStart)
            stop(Wait::FailedToStart);
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] { stop(Wait::Overrun); });
    // A limit of 0 or less becomes 1 ms, so the loop still runs briefly and then ends.
    limit.start(std::max(1, ms));
    // There is room for one wait: another one begun from an event of this loop would overwrite the
    // pointer that abandon() needs.
    m_loop = &loop;
    loop.exec();
    m_loop = nullptr;
    // Comes before any other outcome, even if lines arrived in the same round; those are in the
    // list all the same.
    if (m_abandoned)
        return Wait::Abandoned;
    // What the worker wrote before it ended still counts.
    if (outcome == Wait::Ended && !takeWholeLines(lines))
        return Wait::Overlong;
    return outcome;
}

void WorkerProcess::abandon()
{
    // The flag outlasts the loop, so the wait can tell this quit from its other ends. Without a
    // running wait it has no effect, as the next waitForLines() clears it.
    m_abandoned = true;
    if (m_loop)
        m_loop->quit();
}

void WorkerProcess::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    // Waits for the process to be gone, so that the destructor normally finds nothing left to end.
    m_process.waitForFinished(5000);
}

std::unique_ptr<WorkerProcess> WorkerProcess::takeIdle(const QString &mode)
{
    // take() removes the entry, so the caller becomes the only owner. A worker that died while
    // idle is deleted here, and the caller gets null as if none had been kept.
    std::unique_ptr<WorkerProcess> worker(idleWorkers().take(mode));
    if (worker && !worker->isRunning())
        worker.reset();
    return worker;
}

void WorkerProcess::keepIdle(std::unique_ptr<WorkerProcess> worker)
{
    // Returning destroys the worker, as the pointer came by value; its destructor closes the input
    // and waits.
    if (!worker || !worker->isRunning() || idleWorkers().contains(worker->mode()))
        return;
    static bool endsWithProgram = false;
    if (!endsWithProgram) {
        // Registered once, however many workers are kept: the routine ends whatever the table
        // holds when the application object goes.
        qAddPostRoutine(endIdleWorkers);
        endsWithProgram = true;
    }
    // Copied first: within one call, release() could empty the pointer before mode() is read
    // through it.
    const QString mode = worker->mode();
    idleWorkers().insert(mode, worker.release());
}

void WorkerProcess::endIdle(const QString &mode)
{
    delete idleWorkers().take(mode);
}

bool WorkerProcess::isMode(int argc, char **argv, const char *mode)
{
    return argc >= 2 && std::strcmp(argv[1], mode) == 0;
}

QString WorkerProcess::setUpWorker(int argc, char **argv, const QString &applicationName)
{
    // Mirrors the arguments of start(): argv[1] is the mode, argv[2] the folder.
    const QString folder = argc >= 3 ? QFile::decodeName(argv[2]) : QString();
    if (folder.isEmpty())
        return folder;
    // The data limit that came with the process was its parent's, made for
    // what the parent holds: this process sets its own (boundData()).
    rlimit limit {};
    if (getrlimit(RLIMIT_DATA, &limit) == 0 && limit.rlim_cur != limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_DATA, &limit);
    }
    QCoreApplication::setOrganizationName(QStringLiteral("Orvi"));
    QCoreApplication::setApplicationName(applicationName);
    // Must come before the first QSettings object is made, since setPath() does not affect
    // existing ones.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    orvi::registerMetaTypes();
    return folder;
}

WorkerProcess::Input WorkerProcess::readJob(QVariantMap *job)
{
    // Kept in step with C's stdin, std::cin reads a character at a time:
    // a batch of rows costs as much to read as to parse.
    static const bool unsynced = [] {
        std::ios::sync_with_stdio(false);
        return true;
    }();
    Q_UNUSED(unsynced);
    std::string line;
    // The line is consumed even when it proves invalid, so the next call goes on with the one
    // after it. job is written only for Input::Job.
    if (!std::getline(std::cin, line))
        return Input::Ended;
    bool valid = false;
    const QVariant value = Json::parse(QByteArray::fromStdString(line), &valid);
    if (!valid || value.userType() != QMetaType::QVariantMap)
        return Input::Invalid;
    *job = value.toMap();
    return Input::Job;
}

qint64 WorkerProcess::dataBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith("VmData:"))
            continue;
        bool ok = false;
        // "VmData:  2048 kB" without its 7 leading characters and trimmed is "2048 kB"; the first
        // word times 1024 gives 2097152.
        const qint64 kb = line.mid(7).trimmed().split(' ').value(0).toLongLong(&ok);
        return ok ? kb * 1024 : -1;
    }
    return -1;
}

void WorkerProcess::boundData(qint64 bytes)
{
#if !defined(__SANITIZE_ADDRESS__)
    const qint64 data = dataBytes();
    rlimit limit {};
    if (data < 0 || getrlimit(RLIMIT_DATA, &limit) != 0)
        return;
    const rlim_t bound = rlim_t(data + bytes);
    // The limit is only ever lowered. With 100 MB held, a call for 50 MB sets 150; a later call at
    // 120 MB would want 170 and leaves 150.
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > bound) {
        limit.rlim_cur = bound;
        setrlimit(RLIMIT_DATA, &limit);
    }
#else
    Q_UNUSED(bytes)
#endif
}

QVariantMap WorkerProcess::connectionJob()
{
    const REQUEST connection;
    QVariantMap job;
    job.insert(QStringLiteral("hostname"), connection.hostname);
    job.insert(QStringLiteral("port"), connection.port);
    job.insert(QStringLiteral("dbname"), connection.dbname);
    job.insert(QStringLiteral("user"), connection.user);
    job.insert(QStringLiteral("password"), connection.password);
    job.insert(QStringLiteral("ssl"), connection.scheme == QLatin1String("https"));
    // Whole units, at least 1: a timeout of 2500 travels as 2, and one of 400 as 1 instead of 0.
    job.insert(QStringLiteral("dbTimeout"), std::max(1, connection.timeout / 1000));
    job.insert(QStringLiteral("replyLimit"), qMax<qint64>(1, connection.replyLimit / (1024 * 1024)));
    job.insert(QStringLiteral("zones"), orvi::userCache != nullptr);
    job.insert(QStringLiteral("owner"), orvi::userCache ? textUpToZero(orvi::userCache->owner) : QString());
    return job;
}

void WorkerProcess::takeConnection(const QVariantMap &job)
{
    const QString hostname = job.value(QStringLiteral("hostname")).toString();
    const int port = job.value(QStringLiteral("port")).toInt();
    const QString dbname = job.value(QStringLiteral("dbname")).toString();
    MSettings *settings = MSettings::instance();
    // Each write goes to the settings file: only what changed since the
    // last job is written.
    const auto set = [settings](const QString &key, const QVariant &value) {
        const QVariant current = settings->value(key);
        // Compared as text, because a settings file may give back a number as a string. A key not
        // yet set is written even when the new value is empty, which would otherwise look
        // unchanged.
        if (!current.isValid() || current.toString() != value.toString())
            settings->setValue(key, value);
    };
    set(QStringLiteral("db/hostname"), hostname);
    set(QStringLiteral("db/port"), port);
    set(QStringLiteral("db/dbname"), dbname);
    set(QStringLiteral("db/user"), job.value(QStringLiteral("user")));
    set(QStringLiteral("db/ssl"), job.value(QStringLiteral("ssl")));
    set(QStringLiteral("db/owner"), job.value(QStringLiteral("owner")));
    set(QStringLiteral("general/db-timeout"), job.value(QStringLiteral("dbTimeout")));
    set(QStringLiteral("general/db-reply-limit"), job.value(QStringLiteral("replyLimit")));
    MSettings::rememberPassword(
        hostname, port, dbname, QStringLiteral("password"), job.value(QStringLiteral("password")).toString());

    // Documents read for an earlier job may have changed since; this
    // process sees no change notices.
    REQUEST::setCacheOn(false);
    REQUEST::setCacheOn(true);

    // The connection is in place by now, which the reloads below need for their requests. Without
    // "zones" both pointers stay null, the state that connectionJob() tests for.
    delete orvi::userCache;
    orvi::userCache = nullptr;
    delete orvi::zonesCache;
    orvi::zonesCache = nullptr;
    if (job.value(QStringLiteral("zones")).toBool()) {
        orvi::zonesCache = new ZONES_CACHE;
        orvi::zonesCache->reload();
        orvi::userCache = new USER_CACHE;
        orvi::userCache->reload();
    }
}
