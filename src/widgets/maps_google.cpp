#include "widgets/maps_google.h"

#include "database/msettings.h"
#include "database/request.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QLocale>
#include <QTimer>
#include <QUrl>
#include <QWebFrame>
#include <QWebPage>

// The map page and the Leaflet files it draws with are resource bundles of
// the library of their own; a static library keeps them only when named.
static void initMapResources()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    Q_INIT_RESOURCE(maps);
    Q_INIT_RESOURCE(leaflet);
}

MAPS_GOOGLE::MAPS_GOOGLE(QWidget *parent) : QWebView(parent)
{
    initMapResources();
    // Links in the page never navigate the view away from the map; the page
    // hands the ones it offers to openUrl() and openForm().
    page()->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
    connect(page()->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this,
        &MAPS_GOOGLE::slotConnectJavaScript);
}

MAPS_GOOGLE::~MAPS_GOOGLE() = default;

QString MAPS_GOOGLE::pointText(const QVariantMap &document)
{
    return QString::fromUtf8(REQUEST::json(document));
}

void MAPS_GOOGLE::setDocument(const QVariantMap &document)
{
    m_document = document;
    m_id = document.value(QStringLiteral("_id")).toString().toUtf8();
    m_latitude = document.value(QStringLiteral("latitude")).toDouble();
    m_longitude = document.value(QStringLiteral("longitude")).toDouble();
    m_zoom = document.value(QStringLiteral("zoom")).toInt();
    load(QUrl(QStringLiteral("qrc:///maps.google.html")));
}

void MAPS_GOOGLE::movePoint(double latitude, double longitude)
{
    emit signalPositionChanged(latitude, longitude);
    emit signalSetPointPosition(QString::fromUtf8(m_id), latitude, longitude);
}

QImage MAPS_GOOGLE::renderToImage(const QVariantMap &document, int width, int height)
{
    setMinimumSize(width, height);
    setMaximumSize(width, height);
    resize(width, height);
    setDocument(document);

    QEventLoop loop;
    connect(this, &MAPS_GOOGLE::signalMapLoaded, &loop, &QEventLoop::quit);
    // The long timer is not stopped when the map comes first: it may end the
    // second wait early, which only shortens the grace period.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    QTimer::singleShot(1500, &loop, &QEventLoop::quit);
    loop.exec();

    return grab().toImage();
}

void MAPS_GOOGLE::getLanguage()
{
    emit signalSetLanguage(QLocale::system().name());
}

void MAPS_GOOGLE::getInitPoint()
{
    emit signalAddPoint(pointText(m_document));
    if (m_zoom > 0)
        emit signalSetZoom(m_zoom);
}

void MAPS_GOOGLE::setZoom(int x)
{
    m_zoom = x;
}

void MAPS_GOOGLE::slotLoadFinished(bool ok)
{
    Q_UNUSED(ok)
    emit signalMapLoaded();
}

void MAPS_GOOGLE::setLocation(double latitude, double longitude)
{
    m_latitude = latitude;
    m_longitude = longitude;
    emit signalPositionChanged(m_latitude, m_longitude);
}

QString MAPS_GOOGLE::tileUrl() const
{
    return MSettings::instance()->value(QStringLiteral("maps/tile-url")).toString();
}

void MAPS_GOOGLE::openForm(QString id)
{
    if (id.isEmpty() || !m_opener)
        return;
    m_opener(id.toUtf8(), this);
}

bool MAPS_GOOGLE::isOpenableUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https")
            || scheme == QLatin1String("mailto"));
}

void MAPS_GOOGLE::openUrl(QString url)
{
    // The address comes from a document: only web and mail addresses are
    // handed to the desktop, never files or programs.
    const QUrl target = QUrl::fromUserInput(url);
    if (isOpenableUrl(target))
        QDesktopServices::openUrl(target);
}

void MAPS_GOOGLE::slotGetPosition()
{
    emit signalGetPosition();
}

void MAPS_GOOGLE::setLatitude(QString latitude)
{
    m_latitude = latitude.toDouble();
    emit signalPositionChanged(m_latitude, m_longitude);
}

void MAPS_GOOGLE::setLongitude(QString longitude)
{
    m_longitude = longitude.toDouble();
    emit signalPositionChanged(m_latitude, m_longitude);
}

void MAPS_GOOGLE::slotConnectJavaScript()
{
    page()->mainFrame()->addToJavaScriptWindowObject(QStringLiteral("form"), this);
}
