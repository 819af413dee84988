/*
 * Checks the map view as the link between a document and the script of a web page. setDocument
 * takes over id, position and zoom and requests the page; a page script then calls slots such as
 * getInitPoint, and the view answers with signals. Most tests play the page themselves by calling
 * those slots directly, so no map has to load. A QSignalSpy sees only what is emitted after it is
 * built, so each one stands before the calls it counts and after those it must ignore.
 */
#include "database/json.h"
#include "testsupport.h"
#include "widgets/maps_google.h"

#include <QApplication>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebFrame>
#include <QWebPage>

class tst_MapsGoogle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }

    void newViewIsEmpty();
    void documentBecomesInitialPoint();
    void zoomIsSentOnlyWhenKnown_data();
    void zoomIsSentOnlyWhenKnown();
    void positionSlotsAnnounceChanges();
    void pageScriptsReachTheViewAsForm();
    void renderToImageGivesRequestedSize();
};

void tst_MapsGoogle::newViewIsEmpty()
{
    MAPS_GOOGLE view;
    QVERIFY(view.id().isEmpty());
    QCOMPARE(view.latitude(), 0.0);
    QCOMPARE(view.longitude(), 0.0);
    QCOMPARE(view.zoom(), 0);
    QVERIFY(view.url().isEmpty());

    QSignalSpy points(&view, &MAPS_GOOGLE::signalAddPoint);
    QSignalSpy zooms(&view, &MAPS_GOOGLE::signalSetZoom);
    // Even without a document the page gets an answer, an empty JSON object. The zoom signal is
    // left out because a zoom of 0 counts as unknown.
    view.getInitPoint();
    QCOMPARE(points.count(), 1);
    QCOMPARE(points.at(0).at(0).toString(), QStringLiteral("{}"));
    QCOMPARE(zooms.count(), 0);
}

void tst_MapsGoogle::documentBecomesInitialPoint()
{
    MAPS_GOOGLE view;
    const QVariantMap document { { "_id", "person-1" }, { "doctype", "person" }, { "latitude", 49.19 },
        { "longitude", 16.61 }, { "zoom", 12 }, { "firstname", "Jan" } };
    view.setDocument(document);
    QCOMPARE(view.id(), QByteArray("person-1"));
    QCOMPARE(view.latitude(), 49.19);
    QCOMPARE(view.longitude(), 16.61);
    QCOMPARE(view.zoom(), 12);
    // requestedUrl holds the address asked for, so this check needs no finished load.
    QCOMPARE(view.page()->mainFrame()->requestedUrl(), QUrl(QStringLiteral("qrc:///maps.google.html")));
    QCOMPARE(view.property("id").toByteArray(), QByteArray("person-1"));

    // A later change of position does not alter the point the page gets.
    view.setLocation(1.0, 2.0);
    QSignalSpy points(&view, &MAPS_GOOGLE::signalAddPoint);
    view.getInitPoint();
    // The text is parsed back and compared as a map, so key order and spacing in the JSON do not
    // matter. The whole document travels, including keys the view has no getter for, such as
    // firstname.
    QCOMPARE(Json::parse(points.at(0).at(0).toString().toUtf8()).toMap(), document);

    // Moving the marker tells the page which point, and stores nothing.
    QSignalSpy moved(&view, &MAPS_GOOGLE::signalSetPointPosition);
    QSignalSpy changed(&view, &MAPS_GOOGLE::signalPositionChanged);
    view.movePoint(10.5, 20.5);
    QCOMPARE(moved.count(), 1);
    QCOMPARE(moved.at(0), QVariantList({ QStringLiteral("person-1"), 10.5, 20.5 }));
    QCOMPARE(changed.at(0), QVariantList({ 10.5, 20.5 }));
    // Both signals carried 10.5 and 20.5, yet the latitude is still the 1.0 from setLocation.
    QCOMPARE(view.latitude(), 1.0);
}

void tst_MapsGoogle::zoomIsSentOnlyWhenKnown_data()
{
    // The column is a QVariant so that a row can hold no value at all; an invalid one leaves the
    // key out of the document. A 0 under "sent" means that no signal is expected.
    QTest::addColumn<QVariant>("zoom");
    QTest::addColumn<int>("sent");

    QTest::newRow("positive") << QVariant(7) << 7;
    QTest::newRow("zero") << QVariant(0) << 0;
    QTest::newRow("negative") << QVariant(-3) << 0;
    QTest::newRow("missing") << QVariant() << 0;
}

void tst_MapsGoogle::zoomIsSentOnlyWhenKnown()
{
    QFETCH(QVariant, zoom);
    QFETCH(int, sent);

    MAPS_GOOGLE view;
    QVariantMap document { { "latitude", 1.5 }, { "longitude", 2.5 } };
    if (zoom.isValid())
        document.insert(QStringLiteral("zoom"), zoom);
    view.setDocument(document);
    QSignalSpy zooms(&view, &MAPS_GOOGLE::signalSetZoom);
    view.getInitPoint();
    QCOMPARE(zooms.count(), sent > 0 ? 1 : 0);
    if (sent > 0)
        QCOMPARE(zooms.at(0).at(0).toInt(), sent);

    // The page reports zoom changes; the next initial point carries them.
    view.setZoom(9);
    view.getInitPoint();
    // The row with zoom 7 already has one signal in the spy, so the newest entry is read and not
    // the first.
    QCOMPARE(zooms.last().at(0).toInt(), 9);
}

void tst_MapsGoogle::positionSlotsAnnounceChanges()
{
    MAPS_GOOGLE view;
    QSignalSpy changed(&view, &MAPS_GOOGLE::signalPositionChanged);
    view.setLatitude(QStringLiteral("49.5"));
    // The slots take text. "east" is no number and becomes 0.0, and the change is announced all
    // the same, together with the 49.5 set before.
    view.setLongitude(QStringLiteral("east"));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(1), QVariantList({ 49.5, 0.0 }));
    // Writing through the Qt property stores the value silently: the spy stays at the two signals
    // from the slots.
    view.setProperty("latitude", 3.0);
    QCOMPARE(view.latitude(), 3.0);
    QCOMPARE(changed.count(), 2);

    QSignalSpy language(&view, &MAPS_GOOGLE::signalSetLanguage);
    view.getLanguage();
    QCOMPARE(language.at(0).at(0).toString(), QLocale::system().name());

    QSignalSpy position(&view, &MAPS_GOOGLE::signalGetPosition);
    view.slotGetPosition();
    QCOMPARE(position.count(), 1);

    QSignalSpy loaded(&view, &MAPS_GOOGLE::signalMapLoaded);
    // A failed load is announced as well, so code waiting for this signal does not hang on a page
    // that cannot be loaded.
    view.slotLoadFinished(false);
    QCOMPARE(loaded.count(), 1);

    // A marker's link to no document opens nothing.
    const int windows = QApplication::topLevelWidgets().size();
    view.openForm(QString());
    view.openForm(QStringLiteral("person-1"));
    QCOMPARE(QApplication::topLevelWidgets().size(), windows);
}

void tst_MapsGoogle::pageScriptsReachTheViewAsForm()
{
    MAPS_GOOGLE view;
    QSignalSpy points(&view, &MAPS_GOOGLE::signalAddPoint);
    QSignalSpy loaded(view.page()->mainFrame(), &QWebFrame::loadFinished);
    // The inline script runs while the page loads, so the view must already be known to it as
    // "form". The script connects before it calls getInitPoint; a signal sent earlier would be
    // lost to it.
    view.setHtml(QStringLiteral("<html><body><script>"
                                "var received = '';"
                                "form.signalAddPoint.connect(function(json) { received = json; });"
                                "form.setZoom(4);"
                                "form.getInitPoint();"
                                "</script></body></html>"));
    // The load may end inside setHtml. wait() notices only later signals and would then run into
    // its timeout, so the count is looked at first.
    QVERIFY(loaded.count() > 0 || loaded.wait());
    QCOMPARE(view.zoom(), 4);
    QCOMPARE(points.count(), 1);
    QCOMPARE(view.page()->mainFrame()->evaluateJavaScript(QStringLiteral("received")).toString(),
        QStringLiteral("{}"));
}

void tst_MapsGoogle::renderToImageGivesRequestedSize()
{
    MAPS_GOOGLE view;
    // No map page answers here; the load is announced by hand.
    QTimer::singleShot(0, &view, [&view]() { view.slotLoadFinished(true); });
    const QImage image = view.renderToImage({ { "latitude", 49.2 }, { "longitude", 16.6 } }, 120, 90);
    QCOMPARE(image.size(), QSize(120, 90));
    QCOMPARE(view.latitude(), 49.2);
    // Rendering leaves the view fixed at the requested size, with minimum and maximum equal.
    QCOMPARE(view.minimumSize(), QSize(120, 90));
    QCOMPARE(view.maximumSize(), QSize(120, 90));
}

QTEST_MAIN(tst_MapsGoogle)
#include "tst_maps_google.moc"
