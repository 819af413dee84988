#ifndef ORVI_REPORTS_REPORT_ACCESS_MANAGER_H
#define ORVI_REPORTS_REPORT_ACCESS_MANAGER_H

#include <QNetworkAccessManager>

class QWebPage;

// The network of a report page. Report sources are shared documents, so a
// page may reach nothing but the working database through "orvi"
// addresses (answered by REPORT_reply) and inline data: URLs. Everything
// else (other schemes, other hosts, other operations) gets a failed reply
// at once, and no connection is made.
class REPORT_access_manager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    REPORT_access_manager(QNetworkAccessManager *oldManager, QObject *parent);

    // Gives page a new manager (a child of owner) and switches off what a
    // report page must not have: plugins, Java, new windows, local files,
    // local storage, DNS prefetch, WebSockets (WebSocketBlock); a Web
    // Worker that goes while it runs cannot end the program
    // (WebWorkQueueGuard).
    static REPORT_access_manager *install(QWebPage *page, QObject *owner);

protected:
    QNetworkReply *createRequest(
        Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;
};

#endif
