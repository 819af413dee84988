// The project tree of 2,000 projects (or as many as asked: a fiftieth under
// "root", 49 under each of those), the top ones remembered as expanded: the
// time and the requests from the tab's reload until every row has its
// result (document cache emptied), the documents read twice or more, the
// longest stall of the GUI thread and the peak memory. Beside it, in the
// same run, the floor: the same links and documents read by keys queries of
// 100. Run it with a server:
//   QT_QPA_PLATFORM=offscreen tests/support/run-test.sh <exe> [projects] [rounds]

#include "benchsupport.h"
#include "database/json.h"
#include "database/msettings.h"
#include "database/request.h"
#include "doctypes/doctypes.h"
#include "projecttree/projecttree.h"
#include "projecttree/projecttree_model.h"
#include "standin.h"
#include "testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QSignalSpy>
#include <QTextStream>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

namespace {

// Only a starting value: main() replaces it before the fixture is written. The fixture, the list
// of expanded rows and the expected row count all depend on it, so it must not change after
// writeFixture() has run.
int topCount = 40;
const int childCount = 49;

// Pads to two digits, so 7 gives "top07"; a larger number keeps its full width, so 100 gives
// "top100". The fixture and the expanded list both build their ids here, which keeps them in step.
QString topId(int i)
{
    return QStringLiteral("top%1").arg(i, 2, 10, QLatin1Char('0'));
}

void writeFixture(const QString &db)
{
    QScopedPointer<REQUEST> writer(TestSupport::adminRequest(db));
    QVariantList docs;
    // Adds two documents per project: the project itself and the link that hangs it under its
    // parent. With "root", 2,000 projects therefore make 4,001 documents.
    auto project = [&](const QString &id, const QString &parent) {
        docs.append(QVariantMap { { "_id", id }, { "doctype", "project" }, { "name", "Project " + id },
            { "status", "open" }, { "enddate", "2026-01-01T00:00:00" },
            { "description", QString(200, QLatin1Char('x')) } });
        // The direction carries the tree: id1 is the parent and id2 the child.
        docs.append(QVariantMap { { "_id", "l-" + id }, { "doctype", "link" }, { "id1", parent },
            { "doctype1", "project" }, { "id2", id }, { "doctype2", "project" } });
    };
    docs.append(QVariantMap { { "_id", "root" }, { "doctype", "project" }, { "name", "Root" } });
    for (int i = 0; i < topCount; ++i) {
        project(topId(i), "root");
        for (int k = 0; k < childCount; ++k)
            project(QStringLiteral("%1-%2").arg(topId(i)).arg(k, 2, 10, QLatin1Char('0')), topId(i));
    }
    // Posts in slices of 1,000; mid() shortens the last one, so 4,001 documents go out as four
    // full posts and one with a single document.
    for (int start = 0; start < docs.size(); start += 1000)
        writer->post("_bulk_docs", { { "docs", docs.mid(start, 1000) } });
}

// How often each document was read: plain GETs and _all_docs keys.
int readTwice(const StandIn &standIn, const QString &db)
{
    QHash<QString, int> reads;
    // The closing slash keeps out a database whose name merely begins with this one.
    const QByteArray prefix = "/" + db.toUtf8() + "/";
    for (const StandIn::Logged &entry : standIn.log()) {
        if (entry.method != "GET" || !entry.path.startsWith(prefix))
            continue;
        const QString rest = QUrl::fromPercentEncoding(entry.path.mid(prefix.size()));
        if (rest == QLatin1String("_all_docs")) {
            const QUrlQuery query(QString::fromLatin1(entry.rawQuery));
            const QVariantList keys
                = Json::parse(query.queryItemValue("keys", QUrl::FullyDecoded).toUtf8()).toList();
            // A key listed in several requests, or twice in one, counts each time.
            for (const QVariant &key : keys)
                ++reads[key.toString()];
        } else if (!rest.contains(QLatin1Char('/')) && !rest.startsWith(QLatin1Char('_'))
            && entry.rawQuery.isEmpty()) {
            // Reached only by a plain document path: the conditions above drop views, attachments
            // and reads with parameters.
            ++reads[rest];
        }
    }
    // Counts documents, not surplus reads: one that was read five times adds 1.
    return int(std::count_if(reads.cbegin(), reads.cend(), [](int n) { return n >= 2; }));
}

QueryItems keys(const QStringList &ids)
{
    QueryItems query;
    query.append(qMakePair(QStringLiteral("keys"), QString::fromUtf8(REQUEST::json(ids))));
    return query;
}

// The same links and documents, read by keys queries of 100.
void floorRead()
{
    REQUEST request;
    request.silent = true;
    QStringList parents { "root" };
    QStringList children;
    const QVariantList top
        = request.get("_design/lists/_view/links-from-me", keys({ "root" })).value("rows").toList();
    QStringList level;
    for (const QVariant &row : top)
        level.append(row.toMap().value("value").toMap().value("docid").toString());
    // The first level is copied before the loop below appends the second, so that loop can walk
    // level while children grows.
    children += level;
    for (int start = 0; start < level.size(); start += 100) {
        const QVariantList rows
            = request.get("_design/lists/_view/links-from-me", keys(level.mid(start, 100)))
                  .value("rows")
                  .toList();
        for (const QVariant &row : rows)
            children.append(row.toMap().value("value").toMap().value("docid").toString());
    }
    // With 40 top projects children holds 40 + 40 × 49 = 2,000 ids, so this runs 20 times with two
    // reads each. Together with the two link queries above, the floor makes 42 get() calls.
    for (int start = 0; start < children.size(); start += 100) {
        QueryItems docs = keys(children.mid(start, 100));
        docs.append(qMakePair(QStringLiteral("include_docs"), QStringLiteral("true")));
        request.get("_all_docs", docs);
        request.get("_design/lists/_view/links-from-me", keys(children.mid(start, 100)));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    BenchSupport::printServer();
    QCoreApplication::setApplicationName(QStringLiteral("bench_projecttree"));
    TestSupport::initTestCase();
    DOCTYPES::registerAll();
    QTextStream out(stdout);

    // At least 50, so there is one top project with its children; an argument that is not a number
    // reads as 0 and becomes 50 too.
    const int projects = argc > 1 ? qMax(childCount + 1, QString::fromLatin1(argv[1]).toInt()) : 2000;
    // Whole groups of 50 only: 2,030 gives 40 groups, and the line printed below then says 2000.
    topCount = projects / (childCount + 1);
    // Never below 1, because the totals are divided by rounds at the end.
    const int rounds = argc > 2 ? qMax(1, QString::fromLatin1(argv[2]).toInt()) : 3;
    out << "projects: " << topCount * (childCount + 1) << "\n";
    out.flush();
    const QString db = TestSupport::createWorkingDatabase(QStringLiteral("benchtree"));
    if (!TestSupport::uploadViews(db)) {
        out << "the views could not be uploaded\n";
        return 1;
    }
    writeFixture(db);

    StandIn standIn;
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    standIn.forwardTo(server.host, server.port);
    TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), standIn.port(), db);

    QVariantList expanded;
    for (int i = 0; i < topCount; ++i)
        expanded.append(topId(i).toUtf8());

    // The server builds its view indexes on their first query: not measured.
    floorRead();
    {
        REQUEST warm;
        warm.silent = true;
        warm.get("_design/lists/_view/projecttree", keys({ "root" }));
        warm.get("_design/lists/_view/columns");
        QueryItems reduce;
        reduce.append(qMakePair(QStringLiteral("reduce"), QStringLiteral("true")));
        warm.get("_design/lists/_view/custom-fields", reduce);
    }

    // Nor does the first tree of the process (fonts, icons, the credential
    // store's first read in a new thread).
    {
        // The settings key starts with the name given to the tab, so this warm-up has its own
        // entry and opens just one top project.
        MSettings::instance()->setValue("warm-projecttree-expanded", QVariantList { topId(0).toUtf8() });
        PROJECTTREE tab(nullptr, QStringLiteral("warm"));
        tab.show();
        tab.reload();
        // If the reload is already over, its signal has passed and wait() would sit out the whole
        // timeout; so the spy is used only while reading is under way.
        if (tab.treeModel()->isReading()) {
            QSignalSpy finished(tab.treeModel(), &PROJECTTREE_model::readingFinished);
            finished.wait(600000);
        }
    }

    // Times and requests of expand and floor are summed over the rounds and averaged when printed;
    // the stall, the peak memory and the double reads keep the worst round.
    qint64 expandNs = 0, floorNs = 0, stallNs = 0;
    double peakMb = 0;
    int expandRequests = 0, floorRequests = 0, twice = 0, rows = 0;
    for (int round = 0; round < rounds; ++round) {
        // Written again before each tab is built, so every round starts from the same expanded
        // rows, whatever an earlier tab left in the settings.
        MSettings::instance()->setValue("bench-projecttree-expanded", expanded);
        MSettings::instance()->setValue("bench-projecttree-rootid", "root");
        PROJECTTREE tab(nullptr, QStringLiteral("bench"));
        tab.resize(900, 600);
        tab.show();
        // Lets the events of showing the empty window run now, so that they are not charged to the
        // reload.
        QCoreApplication::processEvents();

        // The cache is shared by all REQUEST objects; left filled, later rounds would be answered
        // from memory.
        REQUEST::documentCache.clear();
        standIn.clearLog();
        BenchSupport::resetPeakMemory();
        // The largest gap between the ticks of a 10 ms timer: how long the
        // window could not answer.
        QElapsedTimer stall;
        qint64 longest = 0;
        QTimer tick;
        // Qt's default coarse timer may drift by some percent, which would blur the gaps measured
        // here.
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(10);
        QElapsedTimer clock;
        // Each tick records the time since the one before, so even an idle thread shows about 10
        // ms. The captured variables are declared before the timer and outlive it.
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, stall.nsecsElapsed());
            stall.restart();
        });
        clock.start();
        stall.start();
        tick.start();
        tab.reload();
        PROJECTTREE_model *model = tab.treeModel();
        if (model->isReading()) {
            QSignalSpy finished(model, &PROJECTTREE_model::readingFinished);
            finished.wait(600000);
        }
        expandNs += clock.nsecsElapsed();
        tick.stop();
        // Covers the stretch after the last tick. If reload() did all its work without returning
        // to the event loop, no tick fired and this is the only measurement.
        longest = std::max(longest, stall.nsecsElapsed());
        peakMb = std::max(peakMb, BenchSupport::peakMemoryMb());
        out << "  round " << round + 1 << ": " << clock.elapsed() << " ms, longest stall "
            << QString::number(double(longest) / 1e6, 'f', 1) << " ms\n";
        out.flush();
        stallNs = std::max(stallNs, longest);
        expandRequests += standIn.count();

        // Has to come before the log is cleared for the floor, which reads the same documents.
        twice = std::max(twice, readTwice(standIn, db));
        // Starts afresh each round, so the printed number is that of the last one: each top row
        // plus its children, 40 × (1 + 49) = 2,000 with the default size.
        rows = 0;
        for (int r = 0; r < model->rowCount(); ++r)
            rows += 1 + model->rowCount(model->index(r, 0));

        // The floor starts with an empty cache and an empty log as well, so both sides are
        // measured alike.
        REQUEST::documentCache.clear();
        standIn.clearLog();
        clock.restart();
        floorRead();
        floorNs += clock.nsecsElapsed();
        floorRequests += standIn.count();
    }

    out << "rows shown: " << rows << " (expected " << topCount * (childCount + 1) << ")\n";
    out << "expand (reload until every row has its result): " << expandRequests / rounds << " requests  "
        << QString::number(double(expandNs) / rounds / 1e6, 'f', 1) << " ms\n";
    out << "floor (keys queries of 100):                      " << floorRequests / rounds << " requests  "
        << QString::number(double(floorNs) / rounds / 1e6, 'f', 1) << " ms\n";
    out << "documents read twice or more: " << twice << "\n";
    out << "longest GUI stall: " << QString::number(double(stallNs) / 1e6, 'f', 1) << " ms (goal < 200)\n";
    out << "peak memory: " << QString::number(peakMb, 'f', 1) << " MB\n";
    out << "ratio expand / floor: " << QString::number(double(expandNs) / qMax<qint64>(1, floorNs), 'f', 2)
        << " (goal <= 2)\n";

    TestSupport::configureWorkingDatabase(server.host, server.port, db);
    TestSupport::dropDatabase(db);
    return 0;
}
