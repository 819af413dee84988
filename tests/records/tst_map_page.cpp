/*
 * Loads the real map page into the widget and looks at both sides of the bridge between C++ and
 * JavaScript. Documents, points and moves go in through the widget's methods and signals; the
 * results are read by evaluating expressions on the page's orviMap object. What the page sends
 * back, such as a zoom, a picked position or a request to open a form, is read from the widget.
 * The page loads asynchronously, so a test goes on only after signalMapLoaded.
 */
#include "database/msettings.h"
#include "standin.h"
#include "storefixture.h"
#include "testeditor.h"
#include "testsupport.h"
#include "widgets/maps_google.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>

#include <algorithm>

namespace {

// Remembers every address the page asks for.
class RecordingManager : public QNetworkAccessManager
{
public:
    using QNetworkAccessManager::QNetworkAccessManager;
    QList<QUrl> urls;

protected:
    // Notes the address first and then lets the request run as usual, so that the page still
    // loads.
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *data) override
    {
        urls.append(request.url());
        return QNetworkAccessManager::createRequest(op, request, data);
    }
};

// The first name holds markup and the web address an ampersand and quotes, which the info window
// has to escape. Zoom 12 differs from the 10 that a map without a document starts with.
const QVariantMap kPerson { { QStringLiteral("_id"), QStringLiteral("p1") },
    { QStringLiteral("doctype"), QStringLiteral("person") },
    { QStringLiteral("firstname"), QStringLiteral("<b>x</b>") },
    { QStringLiteral("surname"), QStringLiteral("Novák") },
    { QStringLiteral("street"), QStringLiteral("Na Příkopě 1") },
    { QStringLiteral("zip"), QStringLiteral("110 00") }, { QStringLiteral("city"), QStringLiteral("Praha") },
    { QStringLiteral("www"), QStringLiteral("https://example.org/?a=1&b=\"2\"") },
    { QStringLiteral("latitude"), 50.0755 }, { QStringLiteral("longitude"), 14.4378 },
    { QStringLiteral("zoom"), 12 } };

// Runs the script in the page and returns the value of its last expression. An expression that
// yields nothing gives an invalid QVariant, which turns into 0 or an empty string in the callers.
QVariant js(MAPS_GOOGLE &view, const QString &script)
{
    return view.page()->mainFrame()->evaluateJavaScript(script);
}

bool loadPage(MAPS_GOOGLE &view, const QVariantMap &document)
{
    // The spy exists before the document is set, so it cannot miss an early signal. The result is
    // false after 15 seconds without one, and also when the signal came more than once.
    QSignalSpy loaded(&view, &MAPS_GOOGLE::signalMapLoaded);
    view.setDocument(document);
    return loaded.wait(15000) && loaded.count() == 1;
}

} // namespace

class tst_MapPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { TestSupport::resetState(); }

    void initialPointShowsTheDocument();
    void pageAsksForNothingOutsideTheResources();
    void firstIdleWaitsForTheFirstTiles();
    void textsFollowTheLanguage_data();
    void textsFollowTheLanguage();
    void newDocumentGetsARandomInitialPoint();
    void neighboursComeAndGo();
    void pickingAPositionTakesOneClick();
    void onlyWebAndMailAddressesAreOpened_data();
    void onlyWebAndMailAddressesAreOpened();
    void markerLinkOpensTheEditorAsAWindow();
};

void tst_MapPage::initTestCase()
{
    TestSupport::initTestCase();
    registerTestEditor();
}

void tst_MapPage::initialPointShowsTheDocument()
{
    MAPS_GOOGLE view;
    view.resize(400, 300);
    QVERIFY(loadPage(view, kPerson));

    QCOMPARE(js(view, QStringLiteral("orviMap.points.size")).toInt(), 1);
    QCOMPARE(js(view, QStringLiteral("orviMap.getInitPointId()")).toString(), QStringLiteral("p1"));
    // The initial point has a colour of its own. The same person added as a neighbour gets FFEA00,
    // as textsFollowTheLanguage() shows.
    QCOMPARE(
        js(view, QStringLiteral("orviMap.getInitPoint().pin.color")).toString(), QStringLiteral("FF3000"));
    QCOMPARE(js(view, QStringLiteral("orviMap.getInitPoint().pin.letter")).toString(), QStringLiteral("P"));
    QCOMPARE(js(view, QStringLiteral("orviMap.getZoom()")).toInt(), 12);
    QCOMPARE(view.zoom(), 12);
    // Rounded to four decimals in the page, because the centre passes through the map's projection
    // and need not come back to the last digit.
    QCOMPARE(js(view, QStringLiteral("orviMap.map.getCenter().lat.toFixed(4)")).toString(),
        QStringLiteral("50.0755"));

    // Every field is text in the info window, whatever it holds.
    const QString content
        = js(view, QStringLiteral("orviMap.getInitPoint().infoWindow.getContent()")).toString();
    QVERIFY2(content.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt; Novák")), qPrintable(content));
    QVERIFY(!content.contains(QStringLiteral("<b>x</b>")));
    // Inside the attribute the quotes must be escaped too, or the first one would end the href.
    QVERIFY(content.contains(QStringLiteral("href=\"https://example.org/?a=1&amp;b=&quot;2&quot;\"")));
    QVERIFY(content.contains(QStringLiteral("110 00 Praha")));
    // The link carries the document's id behind "id:", the form that slotOpenForm() gets in
    // markerLinkOpensTheEditorAsAWindow().
    QVERIFY(content.contains(QStringLiteral("href=\"id:p1\"")));
    QVERIFY(content.contains(QStringLiteral(">Change person</a>")));

    // The page's zoom changes reach the view.
    js(view, QStringLiteral("slotSetZoom(7)"));
    // Waits, since the new zoom may reach the view only after the script has returned.
    QTRY_COMPARE(view.zoom(), 7);
}

void tst_MapPage::pageAsksForNothingOutsideTheResources()
{
    MAPS_GOOGLE view;
    RecordingManager manager;
    // Set before the page is loaded; requests made earlier would not be noted.
    view.page()->setNetworkAccessManager(&manager);
    // Earlier pages of this process would serve the scripts from memory.
    QWebSettings::clearMemoryCaches();
    view.resize(400, 300);
    QVERIFY(loadPage(view, kPerson));
    // Opening the info window brings in whatever its content refers to, so those addresses are
    // checked as well.
    js(view, QStringLiteral("orviMap.showInfoWindow('p1')"));
    QCoreApplication::processEvents();

    // With an empty list the loop below would pass without having checked anything.
    QVERIFY(!manager.urls.isEmpty());
    for (const QUrl &url : qAsConst(manager.urls))
        QVERIFY2(url.scheme() == QLatin1String("qrc") || url.scheme() == QLatin1String("data"),
            qPrintable(url.toString()));
    // Shows that the page's own scripts went through this manager, so the list covers the load
    // from its start.
    const bool leaflet = std::any_of(manager.urls.cbegin(), manager.urls.cend(),
        [](const QUrl &url) { return url.path() == QLatin1String("/leaflet/leaflet.js"); });
    QVERIFY2(leaflet, qPrintable(QUrl::toStringList(manager.urls).join(QLatin1Char(' '))));
}

void tst_MapPage::firstIdleWaitsForTheFirstTiles()
{
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(Qt::white);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    tile.save(&png, "PNG");
    StandIn tiles;
    StandIn::Answer answer;
    answer.body = png.data();
    answer.headers = { { "Content-Type", "image/png" } };
    // The delay leaves a gap between the load of the page and the first tile, in which a signal
    // sent too early would show.
    answer.delayMs = 200;
    tiles.setStandingAnswer(answer);
    // Must be set before the view loads its page, so that the map takes its tiles from the local
    // server.
    MSettings::instance()->setValue(
        QStringLiteral("maps/tile-url"), tiles.baseUrl() + QStringLiteral("/{z}/{x}/{y}.png"));

    MAPS_GOOGLE view;
    view.resize(400, 300);
    QSignalSpy loaded(&view, &MAPS_GOOGLE::signalMapLoaded);
    // Stays at -1 if the signal does not come, which is different from a signal that came before
    // any tile.
    int tilesWhenLoaded = -1;
    // The count is taken at the moment of the signal. By the time wait() returns, more tiles may
    // have been counted.
    connect(&view, &MAPS_GOOGLE::signalMapLoaded, this, [&] { tilesWhenLoaded = tiles.count(); });
    view.setDocument(kPerson);
    QVERIFY(loaded.wait(15000));
    QVERIFY(tilesWhenLoaded > 0);
    // The template puts the zoom first, so the document's zoom of 12 starts the path.
    QVERIFY(tiles.log().at(0).path.startsWith("/12/"));
}

void tst_MapPage::textsFollowTheLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("letter");
    QTest::addColumn<QString>("link");

    QTest::newRow("Czech") << QStringLiteral("cs_CZ") << QStringLiteral("O")
                           << QStringLiteral("Změnit osobu");
    QTest::newRow("English") << QStringLiteral("en_US") << QStringLiteral("P")
                             << QStringLiteral("Change person");
    QTest::newRow("C") << QStringLiteral("C") << QStringLiteral("P") << QStringLiteral("Change person");
    // There are no German texts, so the page must fall back to English and not to empty strings.
    QTest::newRow("German: English texts")
        << QStringLiteral("de_DE") << QStringLiteral("P") << QStringLiteral("Change person");
}

void tst_MapPage::textsFollowTheLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, letter);
    QFETCH(QString, link);

    MAPS_GOOGLE view;
    QVERIFY(loadPage(view, QVariantMap()));
    // Sent before the point is added, so that the pin letter and the link text are made in the
    // chosen language.
    emit view.signalSetLanguage(language);
    QVariantMap neighbour = kPerson;
    // Another id makes this a point of its own beside the initial one.
    neighbour.insert(QStringLiteral("_id"), QStringLiteral("p2"));
    emit view.signalAddPoint(MAPS_GOOGLE::pointText(neighbour));
    QCOMPARE(js(view, QStringLiteral("orviMap.getPoint('p2').pin.letter")).toString(), letter);
    QCOMPARE(
        js(view, QStringLiteral("orviMap.getPoint('p2').pin.color")).toString(), QStringLiteral("FFEA00"));
    QVERIFY(
        js(view, QStringLiteral("orviMap.getPoint('p2').infoWindow.getContent()")).toString().contains(link));
}

void tst_MapPage::newDocumentGetsARandomInitialPoint()
{
    MAPS_GOOGLE view;
    QVERIFY(loadPage(view, QVariantMap()));
    const QString id = js(view, QStringLiteral("orviMap.getInitPointId()")).toString();
    QCOMPARE(id.size(), 32);
    // A document without an id still needs a key for its point, so the page makes one up: 32
    // letters and digits.
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{32}$")).match(id).hasMatch());
    // With no doctype to take a letter from, the pin shows a bullet.
    QCOMPARE(
        js(view, QStringLiteral("orviMap.getInitPoint().pin.letter")).toString(), QStringLiteral("\u2022"));
    QCOMPARE(
        js(view, QStringLiteral("orviMap.getInitPoint().pin.color")).toString(), QStringLiteral("FF3000"));
    QCOMPARE(js(view, QStringLiteral("orviMap.getZoom()")).toInt(), 10);
    // The page's starting zoom is not reported as a zoom of the document: the view stays at 0
    // until one is set.
    QCOMPARE(view.zoom(), 0);

    // The empty id moves the initial point, though its id is random.
    view.movePoint(48.5, 17.25);
    QCOMPARE(js(view, QStringLiteral("orviMap.getInitPoint().marker.getLatLng().lat")).toDouble(), 48.5);
    QCOMPARE(js(view, QStringLiteral("orviMap.getInitPoint().marker.getLatLng().lng")).toDouble(), 17.25);
}

void tst_MapPage::neighboursComeAndGo()
{
    MAPS_GOOGLE view;
    QVERIFY(loadPage(view, kPerson));
    const QVariantMap company { { QStringLiteral("_id"), QStringLiteral("c1") },
        { QStringLiteral("doctype"), QStringLiteral("company") },
        { QStringLiteral("name"), QStringLiteral("Firma") }, { QStringLiteral("latitude"), 49.2 },
        { QStringLiteral("longitude"), 16.6 } };
    emit view.signalAddPoint(MAPS_GOOGLE::pointText(company));
    emit view.signalAddPoint(MAPS_GOOGLE::pointText(company));
    // The initial point and the company. Adding the same id again must not make a third point.
    QCOMPARE(js(view, QStringLiteral("orviMap.points.size")).toInt(), 2);
    QCOMPARE(
        js(view, QStringLiteral("orviMap.getPoint('c1').pin.color")).toString(), QStringLiteral("0066FF"));
    QCOMPARE(js(view, QStringLiteral("orviMap.getPoint('c1').pin.letter")).toString(), QStringLiteral("C"));
    // Counts the drawn icons as well: a second icon under the same id would not show in the size
    // of the table.
    QCOMPARE(js(view, QStringLiteral("document.querySelectorAll('.leaflet-marker-icon').length")).toInt(), 2);

    // Points without id or position change nothing on a map that has points.
    emit view.signalAddPoint(QStringLiteral("not json"));
    // An id without a position is refused on adding, and an id the page does not know is ignored
    // on removing and on moving.
    emit view.signalAddPoint(QStringLiteral("{\"_id\":\"x\"}"));
    emit view.signalRemovePoint(QStringLiteral("{\"_id\":\"unknown\"}"));
    view.setId("unknown");
    view.movePoint(1.0, 1.0);
    QCOMPARE(js(view, QStringLiteral("orviMap.points.size")).toInt(), 2);

    // Removing takes the same JSON text as adding, and both the entry and its icon must go.
    emit view.signalRemovePoint(MAPS_GOOGLE::pointText(company));
    QCOMPARE(js(view, QStringLiteral("orviMap.points.size")).toInt(), 1);
    QCOMPARE(js(view, QStringLiteral("document.querySelectorAll('.leaflet-marker-icon').length")).toInt(), 1);
}

void tst_MapPage::pickingAPositionTakesOneClick()
{
    MAPS_GOOGLE view;
    QVERIFY(loadPage(view, kPerson));
    QSignalSpy changed(&view, &MAPS_GOOGLE::signalPositionChanged);
    view.slotGetPosition();
    // The cursor shows that the next click will be taken as the position.
    QCOMPARE(js(view, QStringLiteral("orviMap.map.getContainer().style.cursor")).toString(),
        QStringLiteral("crosshair"));
    // Fires the event on the map object with the coordinates in it, so no pixel has to be worked
    // out for a place.
    const QString click = QStringLiteral("orviMap.map.fire('click', {latlng: L.latLng(%1, %2)})");
    js(view, click.arg(49.5).arg(16.5));
    // The second click comes after picking has ended. It must neither send a signal nor move the
    // marker to 10, 10.
    js(view, click.arg(10).arg(10));
    QCOMPARE(changed.count(), 1);
    // One click updates three places: the signal's arguments, the view's own latitude and the
    // marker on the page.
    QCOMPARE(changed.at(0), QVariantList({ 49.5, 16.5 }));
    QCOMPARE(view.latitude(), 49.5);
    QCOMPARE(js(view, QStringLiteral("orviMap.getInitPoint().marker.getLatLng().lat")).toDouble(), 49.5);
    QVERIFY(js(view, QStringLiteral("orviMap.map.getContainer().style.cursor")).toString().isEmpty());
}

void tst_MapPage::onlyWebAndMailAddressesAreOpened_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opened");

    QTest::newRow("web address without scheme") << QStringLiteral("www.example.org") << true;
    QTest::newRow("https") << QStringLiteral("https://example.org/x") << true;
    QTest::newRow("mail") << QStringLiteral("mailto:eva@example.org") << true;
    QTest::newRow("local file") << QStringLiteral("file:///etc/passwd") << false;
    QTest::newRow("path") << QStringLiteral("/usr/bin/xterm") << false;
    QTest::newRow("script") << QStringLiteral("javascript:alert(1)") << false;
    QTest::newRow("empty") << QString() << false;
}

void tst_MapPage::onlyWebAndMailAddressesAreOpened()
{
    QFETCH(QString, url);
    QFETCH(bool, opened);
    QCOMPARE(MAPS_GOOGLE::isOpenableUrl(QUrl::fromUserInput(url)), opened);
}

void tst_MapPage::markerLinkOpensTheEditorAsAWindow()
{
    StoreDb db;
    db.create(QStringLiteral("mapform"));
    db.put("n1", "note", { { QStringLiteral("name"), QStringLiteral("Call back") } });

    QWidget holder;
    // The holder owns the view and deletes it at the end of the test, together with the editor
    // opened below it.
    MAPS_GOOGLE *view = new MAPS_GOOGLE(&holder);
    view->setDocumentOpener(&DOCUMENT::openStored); // as the map tab of the editors does
    QVERIFY(loadPage(*view, kPerson));
    // What the page's change link does.
    js(*view, QStringLiteral("slotOpenForm('id:n1')"));
    DOCUMENT *editor = view->findChild<DOCUMENT *>();
    QVERIFY(editor);
    // The editor is a child of the view and still has to be a window of its own, not a widget
    // drawn inside the map.
    QVERIFY(editor->isWindow());
    QVERIFY(editor->isVisible());
    QTRY_COMPARE(editor->id, QByteArray("n1"));
    QVERIFY(QApplication::topLevelWidgets().contains(editor));

    // Documents that are gone, or of no doctype, open nothing.
    view->openForm(QStringLiteral("missing"));
    db.put("plain", QByteArray(), { { QStringLiteral("name"), QStringLiteral("no doctype") } });
    view->openForm(QStringLiteral("plain"));
    // Still the one editor from before: neither of the two calls left another behind.
    QCOMPARE(view->findChildren<DOCUMENT *>().size(), 1);
    db.drop();
}

QTEST_MAIN(tst_MapPage)
#include "tst_map_page.moc"
