/*
 * Asks a configurable web service for the position of an address and delivers the parsed JSON
 * through the data() signal. lookUp() has requestUrl() build and check the URL, sends the request
 * and leaves the reply to finish(). A refused URL or a failed request is shown to the user and
 * delivers an empty map. m_reply marks the one reply that still counts.
 */
#include "records/geocoder.h"

#include "database/globals.h"
#include "database/json.h"
#include "database/message.h"
#include "database/msettings.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

GEOCODER::GEOCODER(QObject *parent)
    : QObject(parent), root(serviceRoot()), m_manager(new QNetworkAccessManager(this))
{
}

GEOCODER::~GEOCODER()
{
    if (m_reply) {
        QNetworkReply *running = m_reply;
        // Cleared and disconnected before abort(), which emits finished() at once and would run
        // finish() on an object being destroyed.
        m_reply = nullptr;
        running->disconnect(this);
        running->abort();
        running->deleteLater();
    }
}

QUrl GEOCODER::serviceRoot()
{
    const QString text
        = MSettings::instance()->value(QStringLiteral("maps/geocoder-url")).toString().trimmed();
    if (text.isEmpty())
        return QUrl();
    // Strict parsing turns a malformed setting into an invalid URL instead of repairing it.
    return QUrl(text, QUrl::StrictMode);
}

bool GEOCODER::isConfigured()
{
    return serviceRoot().isValid() && !serviceRoot().isEmpty();
}

QUrl GEOCODER::requestUrl(const QString &address) const
{
    if (!root.isValid() || root.host().isEmpty())
        return QUrl();
    const QString scheme = root.scheme().toLower();
    if (scheme != QLatin1String("https")
        && !(scheme == QLatin1String("http") && orvi::isLoopbackHost(root.host())))
        return QUrl();
    QUrl url = root;
    QString path = url.path();
    // A root path of /geo or /geo/ gives /geo/maps/api/geocode/json either way.
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + QStringLiteral("maps/api/geocode/json"));
    // Encoding turns an & in the address into %26, so it cannot begin another parameter.
    const QByteArray query = "address=" + QUrl::toPercentEncoding(address) + "&sensor=false";
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    url.setUserInfo(QString());
    url.setFragment(QString());
    return url;
}

void GEOCODER::lookUp(const QString &address)
{
    const QUrl url = requestUrl(address);
    if (url.isEmpty()) {
        MESSAGE::show(MESSAGE::plain(tr("An error occured"),
            tr("The geocoding service must be reached over https "
               "(plain http only on this computer):\n\n%1")
                .arg(root.toString(QUrl::RemoveUserInfo))));
        // Sent from the event loop, so the listener hears nothing before lookUp() has returned,
        // just as with a real reply.
        QTimer::singleShot(0, this, [this] { emit data(QVariantMap()); });
        return;
    }
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    // Redirects are not followed, because their target would not have gone through the scheme test
    // in requestUrl().
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (timeout > 0)
        request.setTransferTimeout(timeout);
    if (!caCertificates.isEmpty()) {
        QSslConfiguration ssl = request.sslConfiguration();
        ssl.setCaCertificates(caCertificates);
        request.setSslConfiguration(ssl);
    }
    QNetworkReply *reply = m_manager->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
}

void GEOCODER::finish(QNetworkReply *reply)
{
    reply->deleteLater();
    // A later lookUp() has taken over, so this answer is dropped without a signal.
    if (reply != m_reply)
        return;
    m_reply = nullptr;
    QVariantMap answer;
    if (reply->error() != QNetworkReply::NoError) {
        MESSAGE::show(MESSAGE::plain(tr("An error occured"),
            tr("Request:\n\n%1\n\nError:\n\n%2")
                .arg(reply->url().toString(QUrl::RemoveQuery), reply->errorString())));
    } else {
        answer = Json::parse(reply->readAll()).toMap();
    }
    emit data(answer);
}
