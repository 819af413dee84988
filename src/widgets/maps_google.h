#ifndef ORVI_WIDGETS_MAPS_GOOGLE_H
#define ORVI_WIDGETS_MAPS_GOOGLE_H

#include <QByteArray>
#include <QImage>
#include <QVariantMap>
#include <QWebView>

// The map widget: a web view of the map page "qrc:///maps.google.html".
// The view puts itself into the page's script context as the window object
// "form"; the page calls the public slots below and connects its own
// functions to the signals. The first seven slots are the page's calls.
//
// A document travels to the page as its JSON text (the "point text"); the
// document given to setDocument() is the page's initial point.
class MAPS_GOOGLE : public QWebView
{
    Q_OBJECT
    Q_PROPERTY(double latitude READ latitude WRITE setLatitudeValue)
    Q_PROPERTY(double longitude READ longitude WRITE setLongitudeValue)
    Q_PROPERTY(int zoom READ zoom WRITE setZoom)
    Q_PROPERTY(QByteArray id READ id WRITE setId)
    // The tile address of the setting "maps/tile-url" ({z}/{x}/{y}), which
    // the page reads; empty: the map draws no tiles.
    Q_PROPERTY(QString tileUrl READ tileUrl CONSTANT)
public:
    explicit MAPS_GOOGLE(QWidget *parent = nullptr);
    ~MAPS_GOOGLE() override;

    // Keeps document as the initial point and (re)loads the map page.
    void setDocument(const QVariantMap &document);
    // Asks the page to move the initial point's marker; stores nothing.
    void movePoint(double latitude, double longitude);
    // Loads document into a view of width x height and grabs it once the map
    // is idle (or after 10 s at the latest), 1.5 s later.
    QImage renderToImage(const QVariantMap &document, int width, int height);

    double latitude() const { return m_latitude; }
    double longitude() const { return m_longitude; }
    int zoom() const { return m_zoom; }
    QByteArray id() const { return m_id; }
    QVariantMap document() const { return m_document; }
    void setLatitudeValue(double latitude) { m_latitude = latitude; }
    void setLongitudeValue(double longitude) { m_longitude = longitude; }
    void setId(const QByteArray &id) { m_id = id; }
    QString tileUrl() const;

    // What a marker's change link calls with its document's id and this
    // view, given by the view's owner (DOCUMENT::openStored); without one
    // the link opens nothing.
    using DocumentOpener = void (*)(const QByteArray &id, QWidget *parent);
    void setDocumentOpener(DocumentOpener opener) { m_opener = opener; }

    // Whether openUrl() passes url on: only web and mail addresses.
    static bool isOpenableUrl(const QUrl &url);

    // The JSON text in which a document travels to the page.
    static QString pointText(const QVariantMap &document);

signals:
    void signalAddPoint(QString json);
    void signalRemovePoint(QString json);
    void signalGetPosition();
    void signalSetLanguage(QString language);
    void signalPositionChanged(double latitude, double longitude);
    void signalSetPointPosition(QString id, double latitude, double longitude);
    void signalMapLoaded();
    void signalSetZoom(int zoom);

public slots:
    void getLanguage();
    void getInitPoint();
    void setZoom(int x);
    void slotLoadFinished(bool ok);
    void setLocation(double latitude, double longitude);
    void openForm(QString id);
    void openUrl(QString url);
    void slotGetPosition();
    void setLatitude(QString latitude);
    void setLongitude(QString longitude);

private slots:
    void slotConnectJavaScript();

private:
    QByteArray m_id;
    double m_latitude = 0.0;
    double m_longitude = 0.0;
    int m_zoom = 0;
    QVariantMap m_document;
    DocumentOpener m_opener = nullptr;
};

#endif
