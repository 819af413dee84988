#ifndef ORVI_REPORTS_REPORT_REPLY_H
#define ORVI_REPORTS_REPORT_REPLY_H

#include <QByteArray>
#include <QNetworkReply>
#include <QUrl>

// The answer to a report page's GET of an "orvi" address, read from the
// working database while it is constructed:
//   orvi:<id>                  the document's JSON text
//   orvi:<id>/<attachment>     the attachment's bytes, with its Content-Type
//   orvi:<id>?<field>[&...]    the document's field as UTF-8 text
// Only documents the user's zones grant are delivered. A refused, missing
// or unreadable one ends as a failed reply (its HTTP status attribute set
// and a network error), so that the page sees onerror.
class REPORT_reply : public QNetworkReply
{
    Q_OBJECT
public:
    explicit REPORT_reply(const QUrl &url);

    bool isSequential() const override;
    qint64 bytesAvailable() const override;
    void abort() override;

    QByteArray content;
    qint64 offset = 0;

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    void fail(int status, NetworkError code);
};

#endif
