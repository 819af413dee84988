// A reload of the time tracker over 5,000 timesheets of which 1,000 are
// trackable, with 10,000 links to projects and persons and 10 clocks
// running, beside the floor: one GET of the view by a bare
// QNetworkAccessManager and the parse of its JSON. Also the requests of one
// reload and the time of one tick.
// Run it: tests/support/run-test.sh bench/bench_timetracker [rounds].

#include "benchsupport.h"
#include "database/clock.h"
#include "database/globals.h"
#include "database/json.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/usercache.h"
#include "database/zonescache.h"
#include "standin.h"
#include "storefixture.h"
#include "testsupport.h"
#include "timetracking/timetracker.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopedPointer>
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

// Builds the Basic header from the user and password that a newly made REQUEST holds, so the bare
// manager of the floor signs in with the same account. If either is empty the result is empty too,
// and floorRound() then sends no header.
QByteArray authorization()
{
    REQUEST request;
    if (request.user.isEmpty() || request.password.isEmpty())
        return QByteArray();
    return "Basic " + (request.user.toLatin1() + ':' + request.password.toLatin1()).toBase64();
}

// Sends the gathered documents in one request and empties the caller's list, so populate() can go
// on filling the same variable. The timeout is raised because one batch can hold thousands of
// documents.
void bulk(const QString &dbname, QVariantList &docs)
{
    QScopedPointer<REQUEST> request(TestSupport::adminRequest(dbname));
    request->timeout = 600000;
    request->post("_bulk_docs", QVariantMap { { QStringLiteral("docs"), docs } });
    docs.clear();
}

// Each pass of the timesheet loop adds three documents, the timesheet and its two links, so a
// batch goes out after every 1,000 timesheets. The call after the loop takes up a remainder if the
// counts are changed.
void populate(const QString &dbname)
{
    QVariantList docs;
    for (int p = 0; p < 200; ++p)
        docs.append(QVariantMap { { "_id", QString("pr%1").arg(p) }, { "doctype", "project" },
            { "name", QString("Project %1").arg(p) } });
    for (int p = 0; p < 100; ++p)
        docs.append(QVariantMap { { "_id", QString("pe%1").arg(p) }, { "doctype", "person" },
            { "firstname", "First" }, { "surname", QString("Surname %1").arg(p) },
            { "displayname", QString("p%1").arg(p) } });
    bulk(dbname, docs);
    for (int t = 0; t < 5000; ++t) {
        // Padded to four digits, so timesheet 7 is "ts0007" and the ids sort as text in the order
        // of their numbers.
        const QString id = QString("ts%1").arg(t, 4, 10, QChar('0'));
        QVariantList tracks;
        // Five tracks of an hour and a half on the days 10 to 14, which makes 7.5 hours for each
        // timesheet.
        for (int k = 0; k < 5; ++k)
            tracks.append(QVariantMap { { "from", QString("2014-05-%1T08:00:00").arg(10 + k) },
                { "to", QString("2014-05-%1T09:30:00").arg(10 + k) } });
        docs.append(QVariantMap { { "_id", id }, { "doctype", "timesheet" },
            { "name", QString("Timesheet %1").arg(t) }, { "description", "Work" },
            { "trackable", t % 5 == 0 }, { "timetrack", tracks } });
        // The remainders spread the links evenly: timesheet 205 is trackable (205 % 5 is 0) and
        // hangs on project pr5 (205 % 200) and person pe5 (205 % 100).
        docs.append(QVariantMap { { "_id", id + "-pr" }, { "doctype", "link" }, { "id1", id },
            { "doctype1", "timesheet" }, { "id2", QString("pr%1").arg(t % 200) },
            { "doctype2", "project" } });
        docs.append(QVariantMap { { "_id", id + "-pe" }, { "doctype", "link" }, { "id1", id },
            { "doctype1", "timesheet" }, { "id2", QString("pe%1").arg(t % 100) }, { "doctype2", "person" } });
        if (docs.size() >= 3000)
            bulk(dbname, docs);
    }
    bulk(dbname, docs);
}

// Times one GET from building the request to counting the parsed rows, in milliseconds with
// fractions. The row count goes out through rows, which must not be null.
double floorRound(QNetworkAccessManager &manager, const QUrl &url, const QByteArray &auth, int *rows)
{
    QElapsedTimer timer;
    timer.start();
    QNetworkRequest request(url);
    if (!auth.isEmpty())
        request.setRawHeader("Authorization", auth);
    QNetworkReply *reply = manager.get(request);
    // The reply reports its end through the event loop, so connecting after get() is still in
    // time, and the local loop turns the asynchronous call into a blocking one.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    *rows = Json::parse(reply->readAll()).toMap().value("rows").toList().size();
    reply->deleteLater();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before the QApplication is made, because Qt picks its platform plugin there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchSupport::printServer();
    QCoreApplication::setApplicationName(QStringLiteral("bench_timetracker"));
    TestSupport::initTestCase();
    // Both caches are children of app, which is declared first and so destroyed last: they outlive
    // the tracker below.
    orvi::zonesCache = new ZONES_CACHE(&app);
    orvi::userCache = new USER_CACHE(&app);
    const int rounds = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 5;

    StoreDb db;
    db.create(QStringLiteral("benchtracker"));
    populate(db.name);
    {
        // CouchDB builds the index of a view when it is first read. One row of each view is enough
        // to set that off, and it keeps the indexing out of the first measured round.
        REQUEST warm;
        warm.timeout = 600000;
        for (const char *view :
            { "timesheets-trackable", "projects-only", "persons-only", "zones-only", "users-by-person" })
            warm.get(QByteArray("_design/lists/_view/") + view, { { "limit", "1" } });
    }
    orvi::zonesCache->reload();
    orvi::userCache->reload();

    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    const QUrl url(QStringLiteral("%1://%2:%3/%4/_design/lists/_view/timesheets-trackable")
                       .arg(server.scheme, server.host)
                       .arg(server.port)
                       .arg(db.name));
    const QByteArray auth = authorization();
    QNetworkAccessManager manager;

    StandIn standIn;
    TIMETRACKER tracker;
    tracker.reload();
    // Steps of 97 spread the clocks over the list: with 1,000 rows they hit 0, 97, 194 and so on
    // up to 873, ten different rows. The modulo keeps the index in range for shorter lists.
    for (int row = 0; row < 10 && row < tracker.rowCount(); ++row)
        tracker.slotStartStop(tracker.index(row * 97 % tracker.rowCount(), 0));
    // Counts the clocks that really run, so the printed figure does not rely on ten starts having
    // worked.
    int running = 0;
    for (int row = 0; row < tracker.rowCount(); ++row)
        running += tracker.isRunning(row) ? 1 : 0;

    std::vector<double> reloads;
    std::vector<double> floors;
    int viewRows = 0;
    // Floor and reload take turns within each round, so a server that slows down or speeds up over
    // the run affects both medians alike.
    for (int r = 0; r < rounds; ++r) {
        floors.push_back(floorRound(manager, url, auth, &viewRows));
        QElapsedTimer timer;
        timer.start();
        tracker.reload();
        reloads.push_back(double(timer.nsecsElapsed()) / 1e6);
    }

    db.routeThrough(standIn);
    tracker.reload();
    const int requests = standIn.count();

    std::vector<double> ticks;
    for (int r = 0; r < 20; ++r) {
        QElapsedTimer timer;
        timer.start();
        // Called by name through the meta-object. Tracker and caller share a thread, so the slot
        // runs directly and has returned before the time is read.
        QMetaObject::invokeMethod(&tracker, "slotTimer");
        ticks.push_back(double(timer.nsecsElapsed()) / 1e6);
    }

    const double reload = median(reloads);
    const double floor = median(floors);
    out() << tracker.rowCount() << " rows from " << viewRows << " view rows, " << running
          << " clocks running, " << rounds << " rounds\n";
    out() << "  reload (median): " << QString::number(reload, 'f', 1) << " ms\n";
    out() << "  floor (median):  " << QString::number(floor, 'f', 1) << " ms\n";
    // The floor counts as at least 1 ms here, which keeps a very small or zero median from blowing
    // up the ratio.
    out() << "ratio reload / floor: " << QString::number(reload / std::max(1.0, floor), 'f', 2)
          << " (goal <= 2)\n";
    out() << "requests of one reload: " << requests << " (goal 3)\n";
    out() << "tick (median): " << QString::number(median(ticks), 'f', 3) << " ms\n";
    out().flush();
    // Has to come before the drop, while the database of the running clocks still exists.
    tracker.saveRunning();
    db.drop();
    return 0;
}
