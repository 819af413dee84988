#include "reports/report_generator.h"

#include "database/globals.h"
#include "database/json.h"
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/textfunctions.h"
#include "database/usercache.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(lcReports)

namespace {

QString s_rendererProgram;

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
    reportName = doc.value(QStringLiteral("name")).toString();
    source = doc.value(QStringLiteral("source")).toString();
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

QByteArray REPORT_generator::pdf()
{
    // The renderer's settings and its PDF live in this folder, which goes
    // with everything in it however the renderer ends.
    QTemporaryDir folder;
    if (!folder.isValid())
        return QByteArray();

    const REQUEST connection;
    QVariantMap job;
    job.insert(QStringLiteral("folder"), folder.path());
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

    QProcess process;
    process.setProgram(rendererProgram());
    process.setArguments({ QStringLiteral("--render-report") });
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QByteArray output;
    QEventLoop loop;
    bool overrun = false;
    bool failed = false;
    connect(&process, &QProcess::readyReadStandardOutput, &loop,
        [&] { output += process.readAllStandardOutput(); });
    connect(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop, &QEventLoop::quit);
    connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            failed = true;
            loop.quit();
        }
    });
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, [&] {
        overrun = true;
        loop.quit();
    });
    const int seconds = MSettings::instance()->value(QStringLiteral("general/report-timeout"), 60).toInt();
    limit.start(std::max(1, seconds) * 1000);

    process.start();
    if (!failed) {
        process.write(Json::serialize(job));
        process.closeWriteChannel();
        loop.exec();
    }
    if (overrun || failed) {
        qCDebug(lcReports) << "renderer" << (overrun ? "ran over its time" : "did not start");
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
        reportProblem();
        return QByteArray();
    }
    output += process.readAllStandardOutput();

    bool valid = false;
    const QVariantMap outcome = Json::parse(output, &valid).toMap();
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
