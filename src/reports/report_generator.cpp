#include "reports/report_generator.h"

#include "database/globals.h"
#include "database/json.h"
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/textfunctions.h"
#include "database/usercache.h"
#include "reports/logging.h"
#include "store/fields_report.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

QString s_rendererProgram;

// One renderer process and the folder of its settings and PDFs, which goes
// with everything in it when the process ends. It takes one job at a time.
class ReportRendererProcess
{
public:
    ReportRendererProcess() { process.setProcessChannelMode(QProcess::ForwardedErrorChannel); }

    // Its standard input closed, the renderer ends by itself once it has
    // finished what it does; one that does not is killed.
    ~ReportRendererProcess()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.closeWriteChannel();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // False when no folder could be made for it.
    bool start()
    {
        if (!folder.isValid())
            return false;
        process.setProgram(REPORT_generator::rendererProgram());
        process.setArguments({ QStringLiteral("--render-report"), folder.path() });
        process.start();
        return true;
    }

    QTemporaryDir folder;
    QProcess process;
    // What came on its standard output and is not yet a whole line.
    QByteArray output;
    bool busy = false;
};

// The renderer of this program run: started by the first report, used by
// every later one, replaced when it ran over its time or ended.
ReportRendererProcess *s_renderer = nullptr;

void endSharedRenderer()
{
    delete s_renderer;
    s_renderer = nullptr;
}

struct RendererRun
{
    // The outcome's line of JSON; empty when none came.
    QByteArray outcome;
    bool noFolder = false;
    bool failedToStart = false;
    bool overrun = false;
    // The renderer said it had read the job.
    bool taken = false;
    // The job went to a renderer that an earlier report had started.
    bool reused = false;
};

// Sends one job (a line of JSON) to the program's renderer, started when
// there is none, and waits for its outcome at most seconds. A report asked
// for while that renderer works (from the event loop of another report's
// wait) gets a renderer of its own for the time of this one.
RendererRun runOnRenderer(const QByteArray &job, int seconds)
{
    RendererRun run;
    std::unique_ptr<ReportRendererProcess> ownRenderer;
    ReportRendererProcess *renderer = s_renderer;
    if (renderer && renderer->busy) {
        ownRenderer = std::make_unique<ReportRendererProcess>();
        renderer = ownRenderer.get();
    } else if (!renderer || renderer->process.state() == QProcess::NotRunning
        || renderer->process.waitForFinished(0)) {
        endSharedRenderer();
        ownRenderer = std::make_unique<ReportRendererProcess>();
        renderer = ownRenderer.get();
    }
    QProcess &process = renderer->process;
    run.reused = process.state() != QProcess::NotRunning;
    if (!run.reused && !renderer->start()) {
        run.noFolder = true;
        return run;
    }
    if (ownRenderer && !s_renderer) {
        // Taken as the program's renderer; it ends with the application
        // object at the latest.
        static bool endsWithProgram = false;
        if (!endsWithProgram) {
            qAddPostRoutine(endSharedRenderer);
            endsWithProgram = true;
        }
        s_renderer = ownRenderer.release();
    }
    renderer->busy = true;
    renderer->output.clear();

    QEventLoop loop;
    // The outcome is the first whole line of JSON after the line "taken";
    // anything else the process may print is no part of it.
    const auto takeLines = [&] {
        renderer->output += process.readAllStandardOutput();
        int end;
        while (run.outcome.isEmpty() && (end = renderer->output.indexOf('\n')) >= 0) {
            const QByteArray line = renderer->output.left(end);
            renderer->output.remove(0, end + 1);
            bool valid = false;
            if (line == "taken")
                run.taken = true;
            else if (run.taken && Json::parse(line, &valid).type() == QVariant::Map && valid)
                run.outcome = line;
        }
        if (!run.outcome.isEmpty())
            loop.quit();
    };
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, takeLines);
    QObject::connect(
        &process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            run.failedToStart = true;
            loop.quit();
        }
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        run.overrun = true;
        loop.quit();
    });
    limit.start(std::max(1, seconds) * 1000);

    if (process.state() != QProcess::NotRunning) {
        process.write(job);
        loop.exec();
    } else {
        run.failedToStart = true;
    }
    if (run.outcome.isEmpty() && !run.overrun && !run.failedToStart)
        takeLines();
    renderer->busy = false;

    // A renderer that ran over its time is ended, one that ended is gone;
    // the next report starts a new one.
    if ((run.overrun || run.failedToStart || process.state() == QProcess::NotRunning)
        && renderer == s_renderer)
        endSharedRenderer();
    return run;
}

} // namespace

REPORT_generator::REPORT_generator(QObject *parent) : QObject(parent) { }

REPORT_generator::~REPORT_generator() = default;

void REPORT_generator::setRendererProgram(const QString &path)
{
    s_rendererProgram = path;
}

QString REPORT_generator::rendererProgram()
{
    return s_rendererProgram.isEmpty() ? QCoreApplication::applicationFilePath() : s_rendererProgram;
}

void REPORT_generator::setReportId(const QByteArray &id)
{
    REQUEST request;
    const QVariantMap doc = request.get(id);
    reportName = doc.value(ReportFields::name).toString();
    source = doc.value(ReportFields::source).toString();
    reportId = id;
}

void REPORT_generator::setContactId(const QByteArray &id)
{
    contactId = id;
}

QString REPORT_generator::name() const
{
    return reportName;
}

void REPORT_generator::reportProblem()
{
    MESSAGE::show(MESSAGE::plain(tr("Problem creating report"),
        tr("Report could not be created. It lasts too long.\n\nIs your JavaScript code "
           "in the report error free?\n\nid: ")
            + QString::fromUtf8(contactId)));
}

void REPORT_generator::endRenderer()
{
    if (s_renderer && !s_renderer->busy)
        endSharedRenderer();
}

QByteArray REPORT_generator::pdf()
{
    const REQUEST connection;
    QVariantMap job;
    job.insert(QStringLiteral("hostname"), connection.hostname);
    job.insert(QStringLiteral("port"), connection.port);
    job.insert(QStringLiteral("dbname"), connection.dbname);
    job.insert(QStringLiteral("user"), connection.user);
    job.insert(QStringLiteral("password"), connection.password);
    job.insert(QStringLiteral("ssl"), connection.scheme == QLatin1String("https"));
    job.insert(QStringLiteral("dbTimeout"), std::max(1, connection.timeout / 1000));
    job.insert(QStringLiteral("replyLimit"), qMax<qint64>(1, connection.replyLimit / (1024 * 1024)));
    job.insert(QStringLiteral("zones"), orvi::userCache != nullptr);
    job.insert(QStringLiteral("owner"), orvi::userCache ? textUpToZero(orvi::userCache->owner) : QString());
    job.insert(QStringLiteral("source"), source);
    job.insert(QStringLiteral("reportId"), textUpToZero(reportId));
    job.insert(QStringLiteral("contactId"), textUpToZero(contactId));

    const QByteArray line = Json::serialize(job) + '\n';
    const int seconds = MSettings::instance()->value(QStringLiteral("general/report-timeout"), 60).toInt();
    RendererRun run = runOnRenderer(line, seconds);
    // A renderer that had ended before it read the job never saw it.
    if (run.reused && !run.taken && !run.overrun)
        run = runOnRenderer(line, seconds);
    if (run.noFolder)
        return QByteArray();
    if (run.overrun || run.failedToStart) {
        qCDebug(lcReports) << "renderer" << (run.overrun ? "ran over its time" : "did not start");
        reportProblem();
        return QByteArray();
    }

    bool valid = false;
    const QVariantMap outcome = Json::parse(run.outcome, &valid).toMap();
    const QVariantList messages = outcome.value(QStringLiteral("messages")).toList();
    for (const QVariant &message : messages) {
        const QStringList parts = message.toStringList();
        if (parts.size() == 2)
            MESSAGE::show(MESSAGE::plain(parts.at(0), parts.at(1)));
    }
    // A whole outcome counts however the renderer ended after writing it
    // (the web engine's own tear-down is no concern of the report).
    if (!valid || outcome.value(QStringLiteral("gaveUp")).toBool()) {
        reportProblem();
        return QByteArray();
    }
    const QByteArray bytes
        = QByteArray::fromBase64(outcome.value(QStringLiteral("pdf")).toString().toLatin1());
    return bytes.startsWith("%PDF") ? bytes : QByteArray();
}
