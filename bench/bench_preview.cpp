// A project preview with 300 linked tasks: a refresh with the document
// cache off (every task read), and one with the tasks in the cache, beside
// the floor: the 300 tasks read with one _all_docs?keys=...&include_docs=true.
// Requests are counted at a stand-in that forwards to the server.
// Run it: tests/support/run-test.sh bench/bench_preview [tasks] [rounds].

#include "benchsupport.h"
#include "database/request.h"
#include "listfixture.h"
#include "preview/document_preview.h"
#include "preview/document_preview_widget.h"
#include "standin.h"
#include "testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>
#include <vector>

namespace {

// Times three ways of getting at the same task documents: a preview refresh without the cache, one
// with it, and a single bulk read. The tasks are written straight to the server; then the
// connection is led through a logging forwarder and one preview is created that serves all rounds.
// Each round switches the cache for its refreshes and empties the forwarder's log before each
// reading, so a count belongs to that reading alone.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

using BenchSupport::median;

// The times gather over the rounds while the request count is overwritten, so a report shows a
// median beside the count of the last round.
struct Round
{
    std::vector<double> ms;
    int requests = 0;
};

void report(const char *what, const Round &round)
{
    // The negative width pads the label on its right and the numbers are padded on their left,
    // which keeps the three lines in columns.
    out() << QStringLiteral("%1 %2 requests  %3 ms (median)\n")
                 .arg(QString::fromLatin1(what), -28)
                 .arg(round.requests, 4)
                 .arg(median(round.ms), 8, 'f', 2);
    out().flush();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchSupport::printServer();
    QCoreApplication::setApplicationName(QStringLiteral("bench_preview"));
    TestSupport::initTestCase();
    ListDb::initCaches(&app);

    // A zero, a negative number or text that is no number becomes 1, so there is always a task to
    // read.
    const int tasks = argc > 1 ? qMax(1, QString::fromLatin1(argv[1]).toInt()) : 300;
    const int rounds = argc > 2 ? qMax(1, QString::fromLatin1(argv[2]).toInt()) : 5;

    ListDb db;
    db.create(QStringLiteral("benchpreview"));
    QVariantList docs;
    QVariantList ids;
    QStringList keys;
    for (int i = 0; i < tasks; ++i) {
        const QString id = QStringLiteral("t%1").arg(i, 4, 10, QLatin1Char('0'));
        const QStringList statuses { "notstarted", "started", "finished", "stopped" };
        QVariantMap task { { "_id", id }, { "doctype", "task" }, { "name", QStringLiteral("Task %1").arg(i) },
            { "status", statuses.at(i % statuses.size()) },
            { "begindate", QStringLiteral("2015-01-01T08:00:00") } };
        // Each seventh task from t0000 on stays without an end date, 43 of 300. The others are
        // spread over a year: task 1 ends on 7 February, task 10, with 370 % 365 = 5, on 6
        // January.
        if (i % 7)
            task.insert("enddate",
                QDateTime(QDate(2015, 1, 1), QTime(8, 0)).addDays((i * 37) % 365).toString(Qt::ISODate));
        docs.append(task);
        ids.append(id);
        keys.append(id);
    }
    db.bulk(docs);
    // Kept in memory and not stored, since setDocument() takes the map itself; the task ids in it
    // are what leads to the stored documents.
    const QVariantMap project { { "_id", "p" }, { "doctype", "project" }, { "name", "Benchmark project" },
        { "tasks", ids } };

    StandIn standIn;
    db.routeThrough(standIn);
    QWidget pane;
    DOCUMENT_PREVIEW *preview = DOCUMENT_PREVIEW_WIDGET::createPreview(QStringLiteral("project"), &pane);
    QCoreApplication::processEvents();
    out() << tasks << " linked tasks, " << rounds << " rounds\n";

    Round uncached;
    Round cached;
    Round floor;
    const QueryItems floorQuery { { "keys", QString::fromUtf8(REQUEST::json(keys)) },
        { "include_docs", "true" } };
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;

        // The switch is static, so it also reaches the requests that the preview makes for itself.
        REQUEST::setCacheOn(false);
        standIn.clearLog();
        timer.start();
        preview->setDocument(project);
        uncached.ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        uncached.requests = standIn.count();

        // The cache filled by one refresh, then the refresh measured.
        REQUEST::setCacheOn(true);
        preview->setDocument(project);
        // Cleared after the filling refresh, whose requests would otherwise count as those of the
        // cached one.
        standIn.clearLog();
        timer.start();
        preview->setDocument(project);
        cached.ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        cached.requests = standIn.count();

        standIn.clearLog();
        timer.start();
        int rows = 0;
        {
            REQUEST request;
            rows = request.get("_all_docs", floorQuery).value("rows").toList().size();
        }
        floor.ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        floor.requests = standIn.count();
        // A failed read shows here as a wrong number of rows, for instance 0 for an empty reply.
        if (rows != tasks)
            out() << "floor read " << rows << " rows\n";
    }
    report("refresh, cache off:", uncached);
    report("refresh, tasks cached:", cached);
    report("floor (one _all_docs):", floor);
    // The lower bound avoids a division by zero. A cached refresh of 6 ms over a floor of 4 ms
    // prints 1.50.
    const double ratio = median(cached.ms) / std::max(0.001, median(floor.ms));
    out() << "ratio refresh cached / floor: " << QString::number(ratio, 'f', 2) << " (goal <= 2)\n";
    out() << "ratio refresh cache off / floor: "
          << QString::number(median(uncached.ms) / std::max(0.001, median(floor.ms)), 'f', 2) << "\n";
    out().flush();
    db.drop();
    return 0;
}
