#include "reports/report_access_manager.h"

#include "reports/logging.h"
#include "reports/report_reply.h"
#include "widgets/websocketblock.h"
#include "widgets/webworkqueueguard.h"

#include <QLoggingCategory>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QTimer>
#include <QWebPage>
#include <QWebSettings>

namespace {

// The answer to everything a report page may not ask for: it fails at
// once and never touches the network.
class RefusedReply : public QNetworkReply
{
public:
    RefusedReply(QNetworkAccessManager::Operation op, const QNetworkRequest &request)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(op);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        setError(ContentAccessDenied, QStringLiteral("Report pages reach only orvi: addresses"));
        setFinished(true);
        QMetaObject::invokeMethod(
            this,
            [this] {
                emit errorOccurred(ContentAccessDenied);
                QT_WARNING_PUSH
                QT_WARNING_DISABLE_DEPRECATED
                emit error(ContentAccessDenied);
                QT_WARNING_POP
                emit finished();
            },
            Qt::QueuedConnection);
    }

    void abort() override { }
    qint64 bytesAvailable() const override { return 0; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

} // namespace

REPORT_access_manager::REPORT_access_manager(QNetworkAccessManager *oldManager, QObject *parent)
    : QNetworkAccessManager(parent)
{
    // The page's own cache and proxy factory stay with its old manager:
    // nothing here goes out to a network that could use them.
    if (oldManager) {
        if (QNetworkCookieJar *jar = oldManager->cookieJar())
            setCookieJar(jar);
        setProxy(oldManager->proxy());
    }
}

REPORT_access_manager *REPORT_access_manager::install(QWebPage *page, QObject *owner)
{
    auto *manager = new REPORT_access_manager(page->networkAccessManager(), owner);
    page->setNetworkAccessManager(manager);
    QWebSettings *settings = page->settings();
    for (QWebSettings::WebAttribute attribute :
        { QWebSettings::PluginsEnabled, QWebSettings::JavaEnabled, QWebSettings::JavascriptCanOpenWindows,
            QWebSettings::LocalContentCanAccessFileUrls, QWebSettings::LocalContentCanAccessRemoteUrls,
            QWebSettings::LocalStorageEnabled, QWebSettings::OfflineStorageDatabaseEnabled,
            QWebSettings::OfflineWebApplicationCacheEnabled, QWebSettings::DnsPrefetchEnabled,
            QWebSettings::DeveloperExtrasEnabled, QWebSettings::XSSAuditingEnabled,
            QWebSettings::JavascriptCanAccessClipboard, QWebSettings::WebGLEnabled })
        settings->setAttribute(attribute, false);
    settings->setAttribute(QWebSettings::XSSAuditingEnabled, true);
    // WebSockets pass by the manager; they are refused below it.
    WebSocketBlock::install();
    // A page's Web Worker may go while it runs.
    WebWorkQueueGuard::install();
    return manager;
}

QNetworkReply *REPORT_access_manager::createRequest(
    Operation op, const QNetworkRequest &request, QIODevice *outgoingData)
{
    const QUrl url = request.url();
    qCDebug(lcReports) << url.toString();
    const QString scheme = url.scheme().toLower();
    if (op == GetOperation && scheme == QLatin1String("orvi"))
        return new REPORT_reply(url);
    // Inline data is decoded by the base without any connection.
    if (op == GetOperation && scheme == QLatin1String("data"))
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    return new RefusedReply(op, request);
}
