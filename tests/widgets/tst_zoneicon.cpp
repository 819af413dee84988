/*
 * Checks the zone icon from the drawing up to the lookup by zone. First comes the SVG resource
 * with the two gradient colours that recolouring replaces, then zoneIconForColor() and
 * paintZoneIcon() with usable and unusable colours, then zoneIcon(), which takes its colour from
 * the cache in orvi::zonesCache. Pictures are judged by single pixels, one on the disc and one on
 * the padlock, or compared whole with the picture drawn for no colour. Only the last test sets the
 * global cache pointer, and it expects to find it null.
 */
#include "database/globals.h"
#include "database/zonescache.h"
#include "storefixture.h"
#include "testsupport.h"
#include "widgets/zoneicon.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTest>

namespace {

// Points of the drawing: one on the disc below the padlock, one on the
// padlock's body.
const QPoint kDisc(8, 14);
const QPoint kPadlock(5, 10);

// One fixed size and format, so that whole images can be compared with == and don't differ merely
// in how their pixels are stored.
QImage picture(const QIcon &icon)
{
    return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

QColor at(const QIcon &icon, const QPoint &point)
{
    return picture(icon).pixelColor(point);
}

} // namespace

class tst_ZoneIcon : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }

    void resourceIsPadlockOnGradientDisc();
    void recoloursDiscAndPicksSymbolByBrightness_data();
    void recoloursDiscAndPicksSymbolByBrightness();
    void unusableColourDrawsAsNoColour_data();
    void unusableColourDrawsAsNoColour();
    void oneSpellingOrAnotherGivesTheSamePicture();
    void zoneIconTakesColourFromZoneCache();
};

void tst_ZoneIcon::resourceIsPadlockOnGradientDisc()
{
    QFile file(QStringLiteral(":/zone.svg"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString svg = QString::fromUtf8(file.readAll());

    QSvgRenderer renderer(svg.toUtf8());
    QVERIFY(renderer.isValid());
    QCOMPARE(renderer.defaultSize(), QSize(16, 16));

    // The gradient's stops are exactly the two colour texts that get replaced.
    QStringList stops;
    QRegularExpressionMatchIterator it
        = QRegularExpression(QStringLiteral("<stop[^>]*stop-color=\"([^\"]*)\"")).globalMatch(svg);
    while (it.hasNext())
        stops << it.next().captured(1);
    // Sorted, so the order of the stops in the drawing doesn't matter.
    stops.sort();
    QCOMPARE(stops, QStringList({ QStringLiteral("#c80000"), QStringLiteral("#ff9191") }));
    QVERIFY(svg.contains(QLatin1String("linearGradient")));

    // Unrecoloured: the padlock is white, the disc runs from light to dark red.
    const QImage image = picture(QIcon(QStringLiteral(":/zone.svg")));
    QCOMPARE(image.pixelColor(kPadlock), QColor(Qt::white));
    const QColor top = image.pixelColor(8, 1);
    const QColor bottom = image.pixelColor(kDisc);
    // The limits leave room for the gradient's blending: the light stop #ff9191 has green 145, the
    // dark one #c80000 has green 0 and red 200, and neither pixel need match a stop exactly.
    QVERIFY2(top.green() > 100 && bottom.green() < 50 && bottom.red() > 180,
        qPrintable(top.name() + QLatin1Char(' ') + bottom.name()));
}

void tst_ZoneIcon::recoloursDiscAndPicksSymbolByBrightness_data()
{
    QTest::addColumn<QString>("color");
    QTest::addColumn<QColor>("disc");
    QTest::addColumn<QColor>("symbol");

    const QColor white(Qt::white);
    const QColor black(Qt::black);
    // The sums in the row names fit 11 * red + 16 * green + 5 * blue: grey 128 gives 32 * 128 =
    // 4096, yellow 27 * 255 = 6885. The first two rows hold the limit from both sides: 4096 still
    // gets a white symbol, 4128 a black one.
    QTest::newRow("grey 128, sum 4096") << QStringLiteral("#808080") << QColor(128, 128, 128) << white;
    QTest::newRow("grey 129, sum 4128") << QStringLiteral("#818181") << QColor(129, 129, 129) << black;
    QTest::newRow("green, sum 4080") << QStringLiteral("#00ff00") << QColor(0, 255, 0) << white;
    QTest::newRow("yellow, sum 6885") << QStringLiteral("#ffff00") << QColor(255, 255, 0) << black;
    QTest::newRow("red, sum 2805") << QStringLiteral("#ff0000") << QColor(255, 0, 0) << white;
    QTest::newRow("keyword") << QStringLiteral("yellow") << QColor(255, 255, 0) << black;
    QTest::newRow("upper-case digits") << QStringLiteral("#0000FF") << QColor(0, 0, 255) << white;
    QTest::newRow("white zone keeps a black symbol") << QStringLiteral("#ffffff") << white << black;
    QTest::newRow("three digits") << QStringLiteral("#f00") << QColor(255, 0, 0) << white;
}

void tst_ZoneIcon::recoloursDiscAndPicksSymbolByBrightness()
{
    QFETCH(QString, color);
    QFETCH(QColor, disc);
    QFETCH(QColor, symbol);

    const QIcon icon = zoneIconForColor(color);
    QCOMPARE(icon.availableSizes(), QList<QSize> { QSize(16, 16) });
    QCOMPARE(at(icon, kDisc), disc);
    QCOMPARE(at(icon, kPadlock), symbol);

    // paintZoneIcon adds to what the icon holds.
    QIcon existing;
    existing.addPixmap(QPixmap(32, 32));
    paintZoneIcon(existing, color);
    // The 32 pixel pixmap must survive beside the new 16 pixel one; a count of 1 would mean it was
    // replaced or nothing was added.
    QCOMPARE(existing.availableSizes().size(), 2);
    QCOMPARE(existing.pixmap(16, 16).toImage().pixelColor(kDisc), disc);
}

void tst_ZoneIcon::unusableColourDrawsAsNoColour_data()
{
    QTest::addColumn<QString>("color");

    QTest::newRow("unknown word") << QStringLiteral("notacolour");
    QTest::newRow("five digits") << QStringLiteral("#12345");
    // The quote in this row and the next would end the stop-color attribute if the text went into
    // the drawing as it is. This one would then add a green rectangle over the whole icon, the
    // next an opacity attribute.
    QTest::newRow("markup in the name")
        << QStringLiteral("red\"/></linearGradient></defs><rect width=\"16\" height=\"16\" "
                          "fill=\"#00ff00\"/><defs><linearGradient><stop stop-color=\"red");
    QTest::newRow("quote and attribute") << QStringLiteral("#ff0000\" opacity=\"0");
}

void tst_ZoneIcon::unusableColourDrawsAsNoColour()
{
    QFETCH(QString, color);

    const QImage none = picture(zoneIconForColor(QString()));
    QVERIFY(!none.isNull());
    QCOMPARE(none.pixelColor(kPadlock), QColor(Qt::white));
    // The whole picture is compared, so anything drawn beside the two sample points shows as well.
    QCOMPARE(picture(zoneIconForColor(color)), none);
}

void tst_ZoneIcon::oneSpellingOrAnotherGivesTheSamePicture()
{
    // Equal cache keys mean the very same pixmap, not just one that looks alike: drawing it again
    // would give a new key. So icons have to be shared by the colour meant, whether written
    // #00ff00, #00FF00 or lime, while #00ff01, one step of blue away, needs its own.
    const qint64 key = zoneIconForColor(QStringLiteral("#00ff00")).pixmap(16, 16).cacheKey();
    QCOMPARE(zoneIconForColor(QStringLiteral("#00ff00")).pixmap(16, 16).cacheKey(), key);
    QCOMPARE(zoneIconForColor(QStringLiteral("#00FF00")).pixmap(16, 16).cacheKey(), key);
    QCOMPARE(zoneIconForColor(QStringLiteral("lime")).pixmap(16, 16).cacheKey(), key);
    QVERIFY(zoneIconForColor(QStringLiteral("#00ff01")).pixmap(16, 16).cacheKey() != key);
}

void tst_ZoneIcon::zoneIconTakesColourFromZoneCache()
{
    const QColor none = at(zoneIconForColor(QString()), kDisc);
    // Without a cache the icon must still be drawn, as for a zone without a colour.
    QVERIFY(!orvi::zonesCache);
    QCOMPARE(at(zoneIcon("blue"), kDisc), none);

    TestSupport::resetState();
    StoreDb db;
    db.create(QStringLiteral("zoneicon"));
    db.put("blue", "zone",
        { { QStringLiteral("name"), QStringLiteral("Blue") },
            { QStringLiteral("color"), QStringLiteral("#0000ff") } });
    db.put("plain", "zone", { { QStringLiteral("name"), QStringLiteral("No colour") } });
    ZONES_CACHE cache;
    cache.reload();
    QVERIFY(cache.isLoaded());
    // The global only borrows this local object, so it has to be reset before the object goes out
    // of scope.
    orvi::zonesCache = &cache;

    QCOMPARE(at(zoneIcon("blue"), kDisc), QColor(0, 0, 255));
    QCOMPARE(at(zoneIcon("plain"), kDisc), none);
    QCOMPARE(at(zoneIcon("deleted"), kDisc), none);

    // A zone recoloured by another copy: the icon follows once the cache
    // has read the zones again, and a cache that replaces this one is
    // not answered from the first one's icons.
    db.put("blue", "zone",
        { { QStringLiteral("name"), QStringLiteral("Blue") },
            { QStringLiteral("color"), QStringLiteral("#00ff00") } });
    // The store already says green, but the icon goes by what the cache last read.
    QCOMPARE(at(zoneIcon("blue"), kDisc), QColor(0, 0, 255));
    cache.reload();
    QCOMPARE(at(zoneIcon("blue"), kDisc), QColor(0, 255, 0));

    db.put("plain", "zone",
        { { QStringLiteral("name"), QStringLiteral("Now red") },
            { QStringLiteral("color"), QStringLiteral("#ff0000") } });
    {
        // Only this cache has read the red: the first one was not reloaded after the change. An
        // icon kept from the first cache would still be colourless here.
        ZONES_CACHE replacement;
        replacement.reload();
        orvi::zonesCache = &replacement;
        QCOMPARE(at(zoneIcon("plain"), kDisc), QColor(255, 0, 0));
        // Reset inside the block, as the replacement is destroyed at its end. The check after the
        // block then shows that the red icon isn't handed out once the cache is gone.
        orvi::zonesCache = nullptr;
    }
    QCOMPARE(at(zoneIcon("plain"), kDisc), none);

    orvi::zonesCache = nullptr;
    db.drop();
}

QTEST_MAIN(tst_ZoneIcon)
#include "tst_zoneicon.moc"
