#include "reports/report_generator.h"

#include "database/json.h"
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/textfunctions.h"
#include "database/workerprocess.h"
#include "reports/logging.h"
#include "store/fields_report.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLoggingCategory>

#include <memory>

namespace {

QString s_rendererProgram;

const QString kRendererMode = QStringLiteral("--render-report");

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
// wait) gets a renderer of its own; the renderer that ends its report
// first is kept for the next one.
RendererRun runOnRenderer(const QByteArray &job, int seconds)
{
    RendererRun run;
    std::unique_ptr<WorkerProcess> renderer = WorkerProcess::takeIdle(kRendererMode);
    run.reused = renderer != nullptr;
    if (!renderer) {
        renderer = std::make_unique<WorkerProcess>(REPORT_generator::rendererProgram(), kRendererMode);
        if (!renderer->start()) {
            run.noFolder = true;
            return run;
        }
    }
    renderer->write(job);

    // The outcome is the first whole line of JSON after the line "taken";
    // anything else the process may print is no part of it.
    const QDeadlineTimer deadline(std::max(1, seconds) * 1000);
    bool ended = false;
    while (run.outcome.isEmpty() && !ended) {
        QList<QByteArray> lines;
        const WorkerProcess::Wait wait = renderer->waitForLines(int(deadline.remainingTime()), &lines);
        for (const QByteArray &line : qAsConst(lines)) {
            bool valid = false;
            if (line == "taken") {
                run.taken = true;
            } else if (run.taken && Json::parse(line, &valid).type() == QVariant::Map && valid) {
                run.outcome = line;
                break;
            }
        }
        switch (wait) {
        case WorkerProcess::Wait::Lines:
            if (deadline.hasExpired() && run.outcome.isEmpty())
                run.overrun = true;
            break;
        case WorkerProcess::Wait::Overrun:
            run.overrun = true;
            break;
        case WorkerProcess::Wait::FailedToStart:
            run.failedToStart = true;
            break;
        default:
            ended = true;
            break;
        }
        ended = ended || run.overrun || run.failedToStart;
    }

    // A renderer that ran over its time is ended, one that ended is gone;
    // the next report starts a new one.
    if (run.overrun)
        renderer->kill();
    else if (!run.failedToStart)
        WorkerProcess::keepIdle(std::move(renderer));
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
    WorkerProcess::endIdle(kRendererMode);
}

QByteArray REPORT_generator::pdf()
{
    QVariantMap job = WorkerProcess::connectionJob();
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
