#include "reports/report_renderer.h"

#include "database/globals.h"
#include "database/json.h"
#include "database/message.h"
#include "database/usercache.h"
#include "database/workerprocess.h"
#include "database/zonescache.h"
#include "reports/logging.h"
#include "reports/report_access_manager.h"
#include "store/report_script.h"
#include "widgets/globals.h"
#include "widgets/message_dialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QPrinter>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>

#include <cstdio>

namespace {

// What a report page may allocate beyond what the renderer holds when it
// starts, in bytes. Report pages are script of shared documents, and the
// web engine bounds neither their time nor their memory: the time is the
// generator's, the memory this process's data limit. A page that goes over
// it ends the renderer, and the report fails like one that ran over its
// time.
constexpr qint64 pageMemory = qint64(512) * 1024 * 1024;

const char kRenderArgument[] = "--render-report";
} // namespace

REPORT_renderer::REPORT_renderer(QObject *parent) : QObject(parent)
{
    script = new REPORT_SCRIPT(this);
    connect(script, &REPORT_SCRIPT::jobBegin, this, &REPORT_renderer::slotJobBegin);
    connect(script, &REPORT_SCRIPT::jobEnd, this, &REPORT_renderer::slotJobEnd);
    page = new QWebPage;
    page->setViewportSize(QSize(1024, 768));
    connect(page->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this,
        &REPORT_renderer::slotConnectJavaScript);
    connect(page, &QWebPage::loadFinished, this, &REPORT_renderer::slotLoadFinished);
    connect(page, &QWebPage::loadStarted, this, &REPORT_renderer::slotLoadStarted);
    REPORT_access_manager::install(page, this);
}

REPORT_renderer::~REPORT_renderer()
{
    delete page;
}

void REPORT_renderer::setSource(const QString &source)
{
    m_source = source;
}

void REPORT_renderer::setReportId(const QString &id)
{
    script->setId(id);
}

void REPORT_renderer::setContactId(const QString &id)
{
    script->setContactId(id);
}

void REPORT_renderer::slotJobBegin()
{
    qCDebug(lcReports) << "slotJobBegin";
    begun = true;
    endPassFor(&begun);
}

void REPORT_renderer::slotJobEnd()
{
    qCDebug(lcReports) << "slotJobEnd";
    ended = true;
    endPassFor(&ended);
}

void REPORT_renderer::slotConnectJavaScript()
{
    qCDebug(lcReports) << "slotConnectJavaScript";
    page->mainFrame()->addToJavaScriptWindowObject(QStringLiteral("orvi"), script);
}

void REPORT_renderer::slotLoadStarted()
{
    qCDebug(lcReports) << "slotLoadStarted";
}

void REPORT_renderer::slotLoadFinished(bool ok)
{
    qCDebug(lcReports) << "slotLoadFinished" << ok;
}

void REPORT_renderer::reload()
{
    qCDebug(lcReports) << "reload";
    begun = false;
    ended = false;
    page->mainFrame()->setHtml(m_source, QUrl());
}

void REPORT_renderer::pass(const bool *until)
{
    QCoreApplication::processEvents();
    if (until && *until)
        return;
    // A pass that waits for the page to begin or end is over as soon as it
    // does: the counts of passes, and so the time a page has, stay as they
    // are, without up to 50 ms more for each step.
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    m_passLoop = &loop;
    m_passUntil = until;
    loop.exec();
    m_passLoop = nullptr;
    m_passUntil = nullptr;
}

void REPORT_renderer::endPassFor(const bool *flag)
{
    if (m_passLoop && m_passUntil == flag)
        m_passLoop->quit();
}

bool REPORT_renderer::wait()
{
    for (int attempt = 1; attempt <= 5; ++attempt) {
        for (int i = 0; i < 10 && !begun; ++i)
            pass(&begun);
        if (begun) {
            qCDebug(lcReports) << "begun";
            for (int i = 0; i < 100 && !ended; ++i)
                pass(&ended);
            if (ended) {
                pass();
                return true;
            }
            begun = false;
        }
        reload();
    }
    return false;
}

QByteArray REPORT_renderer::pdf(const QString &folder, bool *gaveUp)
{
    reload();
    const bool finished = wait();
    if (gaveUp)
        *gaveUp = !finished;
    if (!finished)
        return QByteArray();

    QTemporaryFile file(folder + QStringLiteral("/report-XXXXXX.pdf"));
    if (!file.open())
        return QByteArray();
    file.close();
    qCDebug(lcReports) << file.fileName();
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file.fileName());
        page->mainFrame()->print(&printer);
    }
    if (!file.open())
        return QByteArray();
    const QByteArray bytes = file.readAll();
    file.close();
    return bytes.startsWith("%PDF") ? bytes : QByteArray();
}

bool REPORT_renderer::isRenderMode(int argc, char **argv)
{
    return WorkerProcess::isMode(argc, argv, kRenderArgument);
}

// One job: the connection (password included: it never goes on a command
// line or into the environment), the current user, the page and its ids.
// Nothing of an earlier job counts: the settings are written anew, the
// caches are read again and the page is a new one.
QVariantMap REPORT_renderer::runJob(const QVariantMap &job, const QString &folder)
{
    // What the user is told on the way, the reads of the caches' included,
    // goes back with the outcome.
    QVariantList messages;
    MESSAGE::setShowHook([&messages](const MESSAGE &message) {
        messages.append(QVariant(QStringList { message.title(), message.text() }));
    });
    WorkerProcess::takeConnection(job);
    // Pictures read for an earlier report may have changed since.
    QWebSettings::clearMemoryCaches();

    bool gaveUp = false;
    QByteArray bytes;
    {
        REPORT_renderer renderer;
        renderer.setSource(job.value(QStringLiteral("source")).toString());
        renderer.setReportId(job.value(QStringLiteral("reportId")).toString());
        renderer.setContactId(job.value(QStringLiteral("contactId")).toString());
        bytes = renderer.pdf(folder, &gaveUp);
    }
    MESSAGE::setShowHook(nullptr);

    QVariantMap outcome;
    outcome.insert(QStringLiteral("gaveUp"), gaveUp);
    outcome.insert(QStringLiteral("messages"), messages);
    outcome.insert(QStringLiteral("pdf"), QString::fromLatin1(bytes.toBase64()));
    return outcome;
}

// The process serves one job after the other until its standard input
// ends: each job one line of JSON in; out the line "taken" once it is read,
// then its outcome as one line of JSON. Its
// settings and PDFs live in the folder the parent made for it, the second
// argument.
int REPORT_renderer::main(int argc, char **argv)
{
    // Nothing of the renderer is ever shown.
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    const QString folder = WorkerProcess::setUpWorker(argc, argv, QStringLiteral("orvi-renderer"));
    if (folder.isEmpty())
        return 2;
    orvi::initResources();
    MESSAGE_dialog::install();
    WorkerProcess::boundData(pageMemory);

    QFile output;
    if (!output.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered))
        return 2;
    QVariantMap job;
    WorkerProcess::Input input;
    while ((input = WorkerProcess::readJob(&job)) == WorkerProcess::Input::Job) {
        output.write("taken\n");
        std::fflush(stdout);
        output.write(Json::serialize(runJob(job, folder)) + '\n');
        std::fflush(stdout);
    }
    delete orvi::userCache;
    orvi::userCache = nullptr;
    delete orvi::zonesCache;
    orvi::zonesCache = nullptr;
    // A line that is no job comes only from a parent that lost its way.
    return input == WorkerProcess::Input::Invalid ? 2 : 0;
}
