#include "database/globals.h"
#include "database/message.h"
#include "database/passwordasker.h"
#include "database/request.h"
#include "database/updatenotifier.h"

#include <QApplication>
#include <QStyleFactory>
#include <QTextCodec>
#include <QTimer>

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
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Plastique")))
        QApplication::setStyle(style);
    if (qEnvironmentVariableIsEmpty("ORVI_DEBUG"))
        qInstallMessageHandler(discardMessages);

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Orvi"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("orvi.org"));
    QCoreApplication::setApplicationName(QStringLiteral("orvi"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.3.15"));
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    QApplication::setStartDragDistance(8);

    orvi::initResources();
    orvi::registerMetaTypes();

    orvi::passwordAsker = new PASSWORDASKER(nullptr);
    orvi::updateNotifier = new UPDATE_NOTIFIER(&app);

    // Until the main window exists, the program checks that the working
    // database answers and says so.
    QTimer::singleShot(0, [] {
        REQUEST request;
        if (request.checkAccess(REQUEST::AccessRead)) {
            MESSAGE::show(MESSAGE::plain(QCoreApplication::translate("main", "Orvi"),
                                         QCoreApplication::translate("main", "Connected to database\n\n%1")
                                             .arg(request.url())));
        } else if (request.hostname.isEmpty() || request.port == 0 || request.dbname.isEmpty()) {
            MESSAGE::show(MESSAGE::plain(QCoreApplication::translate("main", "Orvi"),
                                         QCoreApplication::translate("main", "No working database is set up yet.")));
        }
    });

    const int result = app.exec();
    delete orvi::passwordAsker;
    orvi::passwordAsker = nullptr;
    return result;
}
