#include "app/orvisplash.h"
#include "app/startup.h"
#include "app/terminationwatcher.h"
#include "database/globals.h"
#include "database/msettings.h"
#include "lists/documentlist_scripts_worker.h"
#include "reports/report_renderer.h"
#include "widgets/globals.h"
#include "widgets/message_dialog.h"
#include "widgets/webworkqueueguard.h"

#include <QApplication>
#include <QLocale>
#include <QTextCodec>
#include <QTranslator>

namespace {

// Debug output and warnings are diagnostics for developers only.
void discardMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("ORVI_DEBUG"))
        qInstallMessageHandler(discardMessages);
    // Before any thread that may deliver events exists.
    WebWorkQueueGuard::install();
    // A report renderer started by REPORT_generator: no window, no start-up.
    if (REPORT_renderer::isRenderMode(argc, argv))
        return REPORT_renderer::main(argc, argv);
    // The process of the custom columns' scripts started by a list.
    if (DOCUMENTLIST_SCRIPTS_worker::isWorkerMode(argc, argv))
        return DOCUMENTLIST_SCRIPTS_worker::main(argc, argv);
    if (QStyle *style = STARTUP::createStyle())
        QApplication::setStyle(style);

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Orvi"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("orvi.org"));
    QCoreApplication::setApplicationName(QStringLiteral("orvi"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVI_VERSION));
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    QApplication::setStartDragDistance(8);

    orvi::initResources();
    orvi::registerMetaTypes();
    MESSAGE_dialog::install();

    const QString systemLanguage = QLocale::system().name();
    QTranslator translator;
    STARTUP::loadTranslator(
        &translator, STARTUP::language(QCoreApplication::arguments(), systemLanguage), systemLanguage);
    QCoreApplication::installTranslator(&translator);

    // Ended by the desktop session, the program ends as on Exit; the splash,
    // made after it, goes first.
    TerminationWatcher termination;
    ORVISPLASH splash;
    orvi::splashWindow = &splash;
    new MSettings(&splash);
    splash.show();
    return app.exec();
}
