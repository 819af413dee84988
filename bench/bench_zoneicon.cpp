// 3,000 zoneIcon calls over three zones of three colours, as a list of
// 1,000 rows with three zones each paints them, beside the floor: three
// paintZoneIcon calls that each read and parse the picture (the pixmap
// cache emptied before each). Alternating rounds in the same run.
// Run it: tests/support/run-test.sh bench/bench_zoneicon [rounds].

#include "benchsupport.h"
#include "database/globals.h"
#include "database/zonescache.h"
#include "storefixture.h"
#include "testsupport.h"
#include "widgets/zoneicon.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmapCache>
#include <QTextStream>

#include <algorithm>
#include <vector>

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

using BenchSupport::median;

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Text that is not a number gives 0, and like a negative number it is raised to 1, so that
    // there is at least one round to take a median of.
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 20;
    TestSupport::initTestCase();

    StoreDb db;
    db.create(QStringLiteral("bench-zoneicon"));
    const QList<QByteArray> ids = { "zone-a", "zone-b", "zone-c" };
    const QStringList colors
        = { QStringLiteral("#c80000"), QStringLiteral("#808080"), QStringLiteral("#ffff00") };
    // Ids and colours belong together by position, so both lists must keep the same length and
    // order; the floor below paints from the same colours.
    for (int i = 0; i < ids.size(); ++i) {
        QVariantMap zone;
        zone.insert(QStringLiteral("name"), QString::fromLatin1(ids[i]));
        zone.insert(QStringLiteral("color"), colors[i]);
        db.put(ids[i], "zone", zone);
    }
    ZONES_CACHE cache;
    // The global points at a local object here, which is why it is set back to null before main()
    // returns at the end.
    orvi::zonesCache = &cache;
    cache.reload();
    // With a zone missing, the calls below would not measure three colours, so the run ends here
    // with an error code.
    if (cache.byId().size() != ids.size()) {
        out() << "zone cache not loaded\n";
        return 1;
    }

    std::vector<double> icons, floor;
    // Adds up the cache keys so that the results of the calls are used; its lowest byte is printed
    // as the checksum.
    qint64 sink = 0;
    for (int round = 0; round < rounds; ++round) {
        // Drops the pixmaps that the floor of the round before has left in Qt's cache, so each
        // round starts alike.
        QPixmapCache::clear();
        QElapsedTimer timer;
        timer.start();
        // The remainder walks through the zones in turn, which gives 1,000 calls for each of the
        // three.
        for (int call = 0; call < 3000; ++call)
            sink += zoneIcon(ids[call % 3]).cacheKey();
        icons.push_back(timer.nsecsElapsed() / 1e6);

        timer.restart();
        for (int i = 0; i < 3; ++i) {
            QPixmapCache::clear();
            QIcon icon;
            paintZoneIcon(icon, colors[i]);
            sink += icon.pixmap(16, 16).cacheKey();
        }
        floor.push_back(timer.nsecsElapsed() / 1e6);
    }
    orvi::zonesCache = nullptr;
    db.drop();

    const double iconMs = median(icons);
    const double floorMs = median(floor);
    out() << "rounds " << rounds << " (checksum " << (sink & 0xff) << ")\n";
    out() << "3000 zoneIcon calls, 3 colours: " << QString::number(iconMs, 'f', 3) << " ms (median)\n";
    out() << "3 paintZoneIcon parses (floor): " << QString::number(floorMs, 'f', 3) << " ms (median)\n";
    // A floor of zero prints a ratio of 0 instead of dividing by it.
    out() << "ratio zoneIcon / floor: " << QString::number(floorMs > 0 ? iconMs / floorMs : 0, 'f', 2)
          << " (goal <= 2)\n";
    return 0;
}
