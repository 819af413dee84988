#ifndef ORVI_RECORDS_GEOCODER_H
#define ORVI_RECORDS_GEOCODER_H

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <QVariantMap>

class QNetworkAccessManager;
class QNetworkReply;

// The client of the geocoding service under the root URL of the setting
// "maps/geocoder-url": a GET of "maps/api/geocode/json" with "address" and
// "sensor" "false". It sends no credentials of the database and opens no
// prompt. The service is reached over HTTPS with the certificate checked;
// plain HTTP is accepted only for a service on this machine (loopback).
//
// lookUp() returns at once; data() brings the parsed answer (an empty map
// when the request was refused, failed or brought no JSON object). Deleting
// the client aborts a running request, whose answer then never comes.
class GEOCODER : public QObject
{
    Q_OBJECT
public:
    explicit GEOCODER(QObject *parent = nullptr);
    ~GEOCODER() override;

    // The service root from the settings; empty when none is set.
    static QUrl serviceRoot();
    // Whether a service is set up at all (the look-up is offered only then).
    static bool isConfigured();

    // The full request URL for an address (empty when the root is unusable:
    // not https, or plain http to another machine).
    QUrl requestUrl(const QString &address) const;

    void lookUp(const QString &address);

    // Authorities that the service's certificate must come from in place of
    // the system's (empty: the system's).
    QList<QSslCertificate> caCertificates;
    QUrl root;
    // Milliseconds without progress after which the look-up fails; 0: it
    // waits until the dialog is closed.
    int timeout = 0;

signals:
    void data(QVariantMap answer);

private:
    void finish(QNetworkReply *reply);

    QNetworkAccessManager *m_manager;
    QNetworkReply *m_reply = nullptr;
};

#endif
