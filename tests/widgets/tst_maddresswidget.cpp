/*
 * Feeds the address block with documents and checks what its child widgets then show. A document
 * enters through setAddress, which builds the text line from the address keys, decides from the
 * coordinates whether the map view appears, and hides the whole block when neither is there. The
 * children are found by object name or type, so renaming one in the widget breaks these tests.
 * Folding is separate state: it belongs to the widget and not to the document, and must outlast
 * the next setAddress.
 */
#include "testsupport.h"
#include "widgets/maddresswidget.h"
#include "widgets/maps_google.h"

#include <QFrame>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QWebFrame>
#include <QWebPage>

class tst_MAddressWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }

    void addressLine_data();
    void addressLine();
    void position_data();
    void position();
    void startsUnfoldedWithPlaceholder();
    void foldStateSurvivesNextDocument();
};

void tst_MAddressWidget::addressLine_data()
{
    QTest::addColumn<QVariantMap>("document");
    QTest::addColumn<QString>("text");

    QTest::newRow("city and state") << QVariantMap { { "city", "City" }, { "state", "State" } }
                                    << "City, State";
    // QVariantMap keeps its keys sorted, so neither the order written here nor the map's own order
    // gives the expected text. The widget has to follow its own fixed order: address, street,
    // city, zip, county, state.
    QTest::newRow("all six in order") << QVariantMap { { "state", "F" }, { "county", "E" }, { "zip", "D" },
        { "city", "C" }, { "street", "B" }, { "address", "A" } }
                                      << "A, B, C, D, E, F";
    // An empty value must take its separator with it; otherwise the text would read "Home, ,
    // Brno".
    QTest::newRow("empty street between")
        << QVariantMap { { "address", "Home" }, { "street", "" }, { "city", "Brno" } } << "Home, Brno";
    QTest::newRow("double comma in a value") << QVariantMap { { "street", "Main,,Side" } } << "Main, Side";
    // The comma gains a blank and the blank already in the value stays, hence two blanks in the
    // expected text.
    QTest::newRow("comma and blank in a value") << QVariantMap { { "street", "Main, 5" } } << "Main,  5";
    QTest::newRow("value of commas only")
        << QVariantMap { { "street", ",,," }, { "city", "Brno" } } << "Brno";
    QTest::newRow("number as text") << QVariantMap { { "zip", 60200 } } << "60200";
    QTest::newRow("other keys only") << QVariantMap { { "name", "Acme" } } << "";
}

void tst_MAddressWidget::addressLine()
{
    QFETCH(QVariantMap, document);
    QFETCH(QString, text);

    MAddressWidget block;
    block.setAddress(document);
    auto *label = block.findChild<QLabel *>(QStringLiteral("f_address"));
    QCOMPARE(label->text(), text);
    QVERIFY(label->wordWrap());
    // isHidden tells the state of the widget itself, while isVisible would also be false because a
    // parent is hidden.
    QCOMPARE(label->isHidden(), text.isEmpty());
    // Without a position, the block is there exactly when it has an address.
    QCOMPARE(block.isHidden(), text.isEmpty());
    QVERIFY(block.findChild<MAPS_GOOGLE *>()->isHidden());
}

void tst_MAddressWidget::position_data()
{
    QTest::addColumn<QVariantMap>("document");
    QTest::addColumn<bool>("map");

    QTest::newRow("both coordinates") << QVariantMap { { "latitude", 49.2 }, { "longitude", 16.6 } } << true;
    QTest::newRow("negative coordinates")
        << QVariantMap { { "latitude", -33.9 }, { "longitude", -70.6 } } << true;
    QTest::newRow("numbers as text") << QVariantMap { { "latitude", "49.2" }, { "longitude", "16.6" } }
                                     << true;
    QTest::newRow("latitude 0") << QVariantMap { { "latitude", 0 }, { "longitude", 16.6 } } << false;
    QTest::newRow("longitude missing") << QVariantMap { { "latitude", 49.2 } } << false;
    QTest::newRow("latitude not a number")
        << QVariantMap { { "latitude", "north" }, { "longitude", 16.6 } } << false;
}

void tst_MAddressWidget::position()
{
    QFETCH(QVariantMap, document);
    QFETCH(bool, map);

    MAddressWidget block;
    block.setAddress(document);
    auto *view = block.findChild<MAPS_GOOGLE *>(QStringLiteral("f_browser"));
    QCOMPARE(view->isHidden(), !map);
    QCOMPARE(block.isHidden(), !map);
    // The map is given the document only when it shows it.
    QCOMPARE(view->document(), map ? document : QVariantMap());
    // The requested URL stays empty until a page is asked for, so a document without a position
    // must not start a load.
    QCOMPARE(view->page()->mainFrame()->requestedUrl().isEmpty(), !map);
    QCOMPARE(MAddressWidget::hasPosition(document), map);

    // The second call goes to the same widget. A city alone must bring back a block that was
    // hidden for lack of a position, while the map keeps following the coordinates only.
    document.insert(QStringLiteral("city"), QStringLiteral("Brno"));
    block.setAddress(document);
    QVERIFY(!block.isHidden());
    QCOMPARE(view->isHidden(), !map);
}

// No setAddress here: this is the state straight after construction, where a checked toggle with a
// down arrow means unfolded.
void tst_MAddressWidget::startsUnfoldedWithPlaceholder()
{
    MAddressWidget block;
    QCOMPARE(block.objectName(), QStringLiteral("MAddressWidget"));
    QCOMPARE(
        block.findChild<QLabel *>(QStringLiteral("f_address"))->text(), QStringLiteral("#address unknown"));
    QCOMPARE(block.findChild<QLabel *>(QStringLiteral("f_label"))->text(), QStringLiteral("Address"));
    auto *toggle = block.findChild<QToolButton *>(QStringLiteral("f_toggle_button"));
    QVERIFY(toggle->isChecked());
    QCOMPARE(toggle->arrowType(), Qt::DownArrow);
    QCOMPARE(block.findChild<MAPS_GOOGLE *>()->maximumHeight(), 200);
}

void tst_MAddressWidget::foldStateSurvivesNextDocument()
{
    MAddressWidget block;
    block.show();
    // isVisible is false for every child of a window that is not shown, so the checks below mean
    // something only once the block is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&block));
    block.setAddress({ { "city", "Brno" } });
    auto *toggle = block.findChild<QToolButton *>(QStringLiteral("f_toggle_button"));
    auto *frame = block.findChild<QFrame *>(QStringLiteral("f_frame"));
    toggle->click();
    QVERIFY(!frame->isVisible());
    QCOMPARE(toggle->arrowType(), Qt::RightArrow);

    block.setAddress({ { "city", "Praha" } });
    QVERIFY(!frame->isVisible());
    QVERIFY(toggle->isVisible());

    // An empty document hides the block, toggle included. The next address brings the toggle back,
    // but the frame stays folded because only a click may unfold it.
    block.setAddress({});
    QVERIFY(!block.isVisible());
    block.setAddress({ { "street", "Main 1" } });
    QVERIFY(toggle->isVisible());
    QVERIFY(!frame->isVisible());

    toggle->click();
    QVERIFY(frame->isVisible());
    QCOMPARE(toggle->arrowType(), Qt::DownArrow);
}

QTEST_MAIN(tst_MAddressWidget)
#include "tst_maddresswidget.moc"
