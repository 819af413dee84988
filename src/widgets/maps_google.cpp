#include "widgets/maps_google.h"

#include "database/request.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QLocale>
#include <QTimer>
#include <QUrl>
#include <QWebFrame>
#include <QWebPage>

MAPS_GOOGLE::MAPS_GOOGLE(QWidget *parent) : QWebView(parent)
{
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

void MAPS_GOOGLE::openForm(QString id)
{
    // Opening a document's editor window from the map needs the document
    // store and the editor windows; until they are part of the program a
    // marker's link opens nothing.
    Q_UNUSED(id)
}

void MAPS_GOOGLE::openUrl(QString url)
{
    QDesktopServices::openUrl(QUrl::fromUserInput(url));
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
