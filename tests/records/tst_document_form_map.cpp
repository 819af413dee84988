#include "database/json.h"
#include "database/msettings.h"
#include "records/address_retriever.h"
#include "records/document_form_map.h"
#include "standin.h"
#include "storefixture.h"
#include "testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

namespace {

QVariantMap placed(double latitude, double longitude)
{
    return { { QStringLiteral("latitude"), latitude }, { QStringLiteral("longitude"), longitude } };
}

// The signals' first argument is a document as JSON text. The ids keep the order of emission, so
// comparing the list checks order and number as well as content.
QStringList pointIds(const QSignalSpy &spy)
{
    QStringList ids;
    for (const QList<QVariant> &call : spy)
        ids.append(
            Json::parse(call.at(0).toString().toUtf8()).toMap().value(QStringLiteral("_id")).toString());
    return ids;
}

const QByteArray kTwoPlaces = R"({"results":[
  {"formatted_address":"Václavské náměstí, Praha","geometry":{"location":{"lat":50.0813,"lng":14.4280}}},
  {"formatted_address":"Praha, Czechia","geometry":{"location":{"lat":50.0755,"lng":14.4378}}}]})";

} // namespace

class tst_DocumentFormMap : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init() { TestSupport::resetState(); }

    void loadsAndSavesTheAddressKeys_data();
    void loadsAndSavesTheAddressKeys();
    void newDocumentSavesEmptyAddress();
    void markerFollowsTheCoordinates();
    void focusGoesToTheAddress();
    void neighborhoodShowsOthersReadInBulk();
    void lookUpSendsStreetCityStateAndSetsTheBoxes();
    void cancelledLookUpLeavesTheCoordinates();
    void lookUpNeedsAService();
};

void tst_DocumentFormMap::loadsAndSavesTheAddressKeys_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("savedLatitude");
    QTest::addColumn<double>("savedLongitude");

    // 50.0755381 becomes 50.07554 and 14.4378005 becomes 14.43780. QCOMPARE on doubles allows a
    // relative difference of about 1e-12, far too little to let an unrounded value pass.
    QTest::newRow("rounded to 5 decimals") << 50.0755381 << 14.4378005 << 50.07554 << 14.4378;
    QTest::newRow("within the ranges") << -33.5 << 120.5 << -33.5 << 120.5;
    // Values outside the ranges stop at the nearest end and do not wrap round: -200 becomes -180,
    // not 160.
    QTest::newRow("limited to the ranges") << 95.0 << -200.0 << 90.0 << -180.0;
}

void tst_DocumentFormMap::loadsAndSavesTheAddressKeys()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(double, savedLatitude);
    QFETCH(double, savedLongitude);

    DOCUMENT_form_map tab;
    QVariantMap document { { QStringLiteral("_id"), QStringLiteral("p1") },
        { QStringLiteral("doctype"), QStringLiteral("person") },
        { QStringLiteral("address"), QStringLiteral(" c/o Office ") },
        { QStringLiteral("street"), QStringLiteral("Na Příkopě 1") },
        { QStringLiteral("city"), QStringLiteral("Praha") },
        { QStringLiteral("zip"), QStringLiteral("110 00") },
        { QStringLiteral("county"), QStringLiteral("Praha 1") },
        { QStringLiteral("state"), QStringLiteral("CZ") }, { QStringLiteral("latitude"), latitude },
        { QStringLiteral("longitude"), longitude }, { QStringLiteral("zoom"), 12 } };
    tab.fromMap(document);
    QCOMPARE(tab.documentId(), QByteArray("p1"));
    // The view holds the document as it was given, so in the last row its latitude is still 95
    // while the saved value is 90.
    QCOMPARE(tab.f_browser->document(), document);
    QCOMPARE(tab.f_browser->zoom(), 12);

    // toMap writes into a map that already has content and must leave keys that are not its own
    // alone.
    QVariantMap saved { { QStringLiteral("name"), QStringLiteral("kept") } };
    tab.toMap(saved);
    QCOMPARE(saved.value(QStringLiteral("name")).toString(), QStringLiteral("kept"));
    for (const char *key : { "address", "street", "city", "zip", "county", "state" })
        QCOMPARE(saved.value(QLatin1String(key)).toString(), document.value(QLatin1String(key)).toString());
    QCOMPARE(saved.value(QStringLiteral("latitude")).toDouble(), savedLatitude);
    QCOMPARE(saved.value(QStringLiteral("longitude")).toDouble(), savedLongitude);
    QCOMPARE(saved.value(QStringLiteral("zoom")).toInt(), 12);
}

void tst_DocumentFormMap::newDocumentSavesEmptyAddress()
{
    DOCUMENT_form_map tab;
    // The first load leaves text behind for the second to clear; without it, a tab that skips
    // missing keys would pass.
    tab.fromMap({ { QStringLiteral("street"), QStringLiteral("old") } });
    tab.fromMap(QVariantMap());
    QVERIFY(tab.documentId().isEmpty());
    QVariantMap saved;
    tab.toMap(saved);
    // Six address keys, two coordinates and the zoom make 9; the empty id adds no key.
    QCOMPARE(saved.size(), 9);
    for (const char *key : { "address", "street", "city", "zip", "county", "state" }) {
        // A missing key also reads as an empty string, so the type is checked too: it has to be a
        // real string.
        QVERIFY(saved.value(QLatin1String(key)).userType() == QMetaType::QString);
        QVERIFY(saved.value(QLatin1String(key)).toString().isEmpty());
    }
    QCOMPARE(saved.value(QStringLiteral("latitude")).toDouble(), 0.0);
    QCOMPARE(saved.value(QStringLiteral("longitude")).toDouble(), 0.0);
    QCOMPARE(saved.value(QStringLiteral("zoom")).toInt(), 0);
}

void tst_DocumentFormMap::markerFollowsTheCoordinates()
{
    DOCUMENT_form_map tab;
    tab.fromMap({ { QStringLiteral("_id"), QStringLiteral("c1") } });
    // Made after the load, so that signals sent while loading are not counted.
    QSignalSpy moved(tab.f_browser, &MAPS_GOOGLE::signalSetPointPosition);

    tab.f_latitude->setValue(49.5);
    QCOMPARE(moved.count(), 1);
    QCOMPARE(moved.last(), QVariantList({ QStringLiteral("c1"), 49.5, 0.0 }));

    // A click on the map comes back through the view's setLocation.
    tab.f_browser->setLocation(48.123456, 17.5);
    // The box rounds the click's 48.123456, and the signal below carries the rounded value: the
    // marker goes where the saved coordinates will be, not to the exact click.
    QCOMPARE(tab.f_latitude->value(), 48.12346);
    QCOMPARE(tab.f_longitude->value(), 17.5);
    QCOMPARE(moved.last(), QVariantList({ QStringLiteral("c1"), 48.12346, 17.5 }));
}

void tst_DocumentFormMap::focusGoesToTheAddress()
{
    QWidget window;
    DOCUMENT_form_map *tab = new DOCUMENT_form_map(&window);
    tab->setFocusPolicy(Qt::StrongFocus);
    window.show();
    QApplication::setActiveWindow(&window);
    tab->setFocus(Qt::ShortcutFocusReason);
    // The window becomes active through the event loop, so the focus is polled for. The tab passes
    // it on to its address box.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(tab->f_address));
}

void tst_DocumentFormMap::neighborhoodShowsOthersReadInBulk()
{
    StoreDb db;
    db.create(QStringLiteral("neighbours"));
    db.put("me", "person", placed(50.0755, 14.4378));
    db.put("brno", "company", placed(49.1951, 16.6068));
    db.put("berlin", "event", placed(52.52, 13.405));
    db.put("paris", "person", placed(48.8566, 2.3522));
    StandIn standIn;
    db.routeThrough(standIn);

    DOCUMENT_form_map tab;
    QSignalSpy loaded(tab.f_browser, &MAPS_GOOGLE::signalMapLoaded);
    tab.fromMap(db.read("me"));
    QVERIFY(loaded.wait());
    QSignalSpy added(tab.f_browser, &MAPS_GOOGLE::signalAddPoint);
    QSignalSpy removed(tab.f_browser, &MAPS_GOOGLE::signalRemovePoint);

    standIn.clearLog();
    tab.f_okoli->click();
    // Brno is roughly 185 km from the document and Berlin 280, while Paris at about 880 lies too
    // far. The document itself is left out too, and the rest come in order of id.
    QCOMPARE(pointIds(added), (QStringList { QStringLiteral("berlin"), QStringLiteral("brno") }));
    QCOMPARE(Json::parse(added.at(1).at(0).toString().toUtf8())
                 .toMap()
                 .value(QStringLiteral("doctype"))
                 .toString(),
        QStringLiteral("company"));
    // One view read finds the ids and one bulk read fetches both documents; a read per neighbour
    // would show up here as further requests.
    QCOMPARE(requestSummary(standIn),
        (QStringList { QStringLiteral("GET view:all-positions"), QStringLiteral("POST doc:_all_docs") }));
    const QVariantMap bulk = Json::parse(standIn.log().at(1).body).toMap();
    QCOMPARE(bulk.value(QStringLiteral("keys")).toStringList(),
        (QStringList { QStringLiteral("berlin"), QStringLiteral("brno") }));
    QVERIFY(standIn.log().at(1).rawQuery.contains("include_docs=true"));

    // The same button works as a switch: the second click takes the two points away and adds none.
    tab.f_okoli->click();
    QCOMPARE(pointIds(removed), (QStringList { QStringLiteral("berlin"), QStringLiteral("brno") }));
    QCOMPARE(added.count(), 2);

    // Around 0/0 nobody lives: one view read and nothing else.
    tab.fromMap(QVariantMap());
    QVERIFY(loaded.wait());
    added.clear();
    standIn.clearLog();
    tab.f_okoli->click();
    QCOMPARE(requestSummary(standIn), QStringList { QStringLiteral("GET view:all-positions") });
    QCOMPARE(added.count(), 0);
    db.drop();
}

void tst_DocumentFormMap::lookUpSendsStreetCityStateAndSetsTheBoxes()
{
    StandIn geocoder;
    geocoder.enqueue(StandIn::json(200, kTwoPlaces));
    // This setting makes the look-up button usable; lookUpNeedsAService leaves it unset and finds
    // the button disabled.
    MSettings::instance()->setValue(QStringLiteral("maps/geocoder-url"), geocoder.baseUrl());
    // The database's credentials stay with the database.
    MSettings::instance()->setValue(QStringLiteral("db/user"), QStringLiteral("eva"));
    MSettings::instance()->setValue(QStringLiteral("db/password"), QStringLiteral("secret"));

    DOCUMENT_form_map tab;
    tab.fromMap({ { QStringLiteral("_id"), QStringLiteral("p1") },
        { QStringLiteral("street"), QStringLiteral("Street") },
        { QStringLiteral("city"), QStringLiteral("City") } });
    QVERIFY(tab.f_retrieve->isEnabled());
    tab.f_retrieve->click();
    ADDRESS_RETRIEVER *dialog = tab.findChild<ADDRESS_RETRIEVER *>();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isModal());
    QTRY_COMPARE(geocoder.count(), 1);

    const StandIn::Logged request = geocoder.log().at(0);
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, QByteArray("/maps/api/geocode/json"));
    const QUrlQuery query(QString::fromLatin1(request.rawQuery));
    // The document has no state, but its place is kept, hence the comma after City. The whole list
    // is compared, so a further query item would fail the test.
    QCOMPARE(query.queryItems(QUrl::FullyDecoded),
        (QList<QPair<QString, QString>> { { QStringLiteral("address"), QStringLiteral("Street,City,") },
            { QStringLiteral("sensor"), QStringLiteral("false") } }));
    QVERIFY(request.header("Authorization").isEmpty());

    QComboBox *results = dialog->findChild<QComboBox *>(QStringLiteral("f_results"));
    QTRY_COMPARE(results->count(), 2);
    QCOMPARE(results->itemText(0), QStringLiteral("Václavské náměstí, Praha"));
    results->setCurrentIndex(1);
    // Choosing a result does not touch the boxes yet; they take the place over when OK is clicked.
    QCOMPARE(tab.f_latitude->value(), 0.0);
    dialog->findChild<QPushButton *>(QStringLiteral("f_ok"))->click();
    QCOMPARE(tab.f_latitude->value(), 50.0755);
    QCOMPARE(tab.f_longitude->value(), 14.4378);
    QTRY_VERIFY(!tab.findChild<ADDRESS_RETRIEVER *>());
}

void tst_DocumentFormMap::cancelledLookUpLeavesTheCoordinates()
{
    StandIn geocoder;
    geocoder.enqueue(StandIn::json(200, kTwoPlaces));
    MSettings::instance()->setValue(QStringLiteral("maps/geocoder-url"), geocoder.baseUrl());

    DOCUMENT_form_map tab;
    tab.fromMap({ { QStringLiteral("_id"), QStringLiteral("p1") }, { QStringLiteral("latitude"), 49.0 },
        { QStringLiteral("longitude"), 16.0 } });
    tab.f_retrieve->click();
    ADDRESS_RETRIEVER *dialog = tab.findChild<ADDRESS_RETRIEVER *>();
    QComboBox *results = dialog->findChild<QComboBox *>(QStringLiteral("f_results"));
    QTRY_COMPARE(results->count(), 2);

    // Made after the results arrived, so it sees the cancel alone: one signal that puts the marker
    // at the coordinates in the boxes, even though those did not change.
    QSignalSpy moved(tab.f_browser, &MAPS_GOOGLE::signalSetPointPosition);
    dialog->findChild<QPushButton *>(QStringLiteral("f_cancel"))->click();
    QCOMPARE(tab.f_latitude->value(), 49.0);
    QCOMPARE(tab.f_longitude->value(), 16.0);
    QCOMPARE(moved.count(), 1);
    QCOMPARE(moved.last(), QVariantList({ QStringLiteral("p1"), 49.0, 16.0 }));
    QTRY_VERIFY(!tab.findChild<ADDRESS_RETRIEVER *>());
}

void tst_DocumentFormMap::lookUpNeedsAService()
{
    DOCUMENT_form_map tab;
    tab.fromMap(QVariantMap());
    QVERIFY(!tab.f_retrieve->isEnabled());
}

QTEST_MAIN(tst_DocumentFormMap)
#include "tst_document_form_map.moc"
