// One reload of the dashboard tab over 10,000 documents (the first argument
// changes the count): half of them events (a tenth of those repeating, every
// rule shape), half tasks, and beside them a fiftieth as many birthdays, a
// hundredth as many projects and 50 pinned notes: from reload() until the tab has every line, beside the
// floor of the same view reads (the targets a reload sent, taken from a forwarding stand-in) each made once
// with REQUEST::get and parsed. Then the same with "general/dashboard-show-foreign" false, where the owner's
// links are read. Run it: tests/support/run-test.sh bench/bench_dashboard [documents [rounds]].

#include "benchsupport.h"
#include "dashboard/dashboard.h"
#include "database/clock.h"
#include "database/globals.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/usercache.h"
#include "database/zonescache.h"
#include "doctypes/doctypes.h"
#include "standin.h"
#include "storefixture.h"
#include "testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QScopedPointer>
#include <QSignalSpy>
#include <QTextStream>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <vector>

namespace {

// One stream is shared by all functions here and made at the first call. It buffers, so callers
// flush it where the text should appear.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

using BenchSupport::median;

// Posts the collected documents as one batch and empties the caller's list. Below atLeast it
// returns and leaves the list alone, so a loop can call it at every turn; a last call without
// atLeast sends the remainder.
void bulk(const QString &dbname, QVariantList &docs, int atLeast = 0)
{
    if (docs.size() < atLeast)
        return;
    QScopedPointer<REQUEST> request(TestSupport::adminRequest(dbname));
    request->timeout = 600000;
    request->post("_bulk_docs", QVariantMap { { QStringLiteral("docs"), docs } });
    docs.clear();
}

// Turns minutes since midnight into a local ISO time: 555 gives "T09:15:00". Hours wrap at 24
// without moving the day, so callers stay below 1440; the largest value used here is 480 + 599 =
// 1079, or 17:59.
QString at(const QDate &day, int minutes)
{
    return day.toString(Qt::ISODate)
        + QStringLiteral("T%1:%2:00")
              .arg(minutes / 60 % 24, 2, 10, QChar('0'))
              .arg(minutes % 60, 2, 10, QChar('0'));
}

// Builds the k-th repeating rule, the same for the same k and day. Multiples of 3 get a "special",
// the others a type with an interval of 2 or 3, since k % 3 is never 0 there. For k = 5 that is
// "weekly" with interval 3, ended five days ago.
QVariantMap rule(int k)
{
    static const char *const specials[]
        = { "mon", "tue", "wed", "thu", "fri", "sat", "sun", "last-month-day" };
    static const char *const types[] = { "daily", "weekly", "monthly", "yearly" };
    QVariantMap repeating;
    if (k % 3 == 0)
        repeating.insert("special", specials[k % 8]);
    else
        repeating.insert("type", types[k % 4]), repeating.insert("interval", 1 + k % 3);
    // Here k % 20 is 0, 5, 10 or 15, so the end falls 10 or 5 days ago, today or in 5 days: some
    // rules are over and some still run.
    if (k % 5 == 0)
        repeating.insert("enddate", Clock::today().addDays(k % 20 - 10).toString(Qt::ISODate));
    return repeating;
}

void populate(const QString &dbname, int documents)
{
    const int events = documents / 2, tasks = documents / 2;
    const QDate today = Clock::today();
    QVariantList docs;
    // The person "me" is the one main() sets as "db/owner", and one end of every link written
    // below.
    docs.append(QVariantMap {
        { "_id", "me" }, { "doctype", "person" }, { "firstname", "Jana" }, { "surname", "Nová" } });
    for (int e = 0; e < events; ++e) {
        QVariantMap event { { "_id", QString("ev%1").arg(e, 6, 10, QChar('0')) }, { "doctype", "event" },
            { "name", QString("Event %1").arg(e) }, { "description", "<p>An event</p>" },
            { "color", "#3366ff" }, { "datetime", at(today.addDays(e % 121 - 60), 8 * 60 + e % 600) },
            { "alarm", e % 7 == 0 } };
        // The first tenth repeat, and their start is moved to today or up to 89 days back, so that
        // occurrences can follow from it. The other events keep a single date within 60 days of
        // today.
        if (e < events / 10) {
            event.insert("repeating", rule(e));
            event.insert("datetime", at(today.addDays(-(e % 90)), 8 * 60 + e % 600));
        }
        docs.append(event);
        // Every tenth event is linked to the owner with the event as id1; the task links below
        // have the owner as id1 instead.
        if (e % 10 == 0)
            docs.append(QVariantMap { { "_id", QString("le%1").arg(e) }, { "doctype", "link" },
                { "id1", event.value("_id") }, { "doctype1", "event" }, { "id2", "me" },
                { "doctype2", "person" } });
        // With 10,000 documents, 5,000 events and 500 links come up: one batch goes out here on
        // reaching 5,000 and the call after the loop sends the rest.
        bulk(dbname, docs, 5000);
    }
    bulk(dbname, docs);
    for (int t = 0; t < tasks; ++t) {
        QVariantMap task { { "_id", QString("ta%1").arg(t, 6, 10, QChar('0')) }, { "doctype", "task" },
            { "name", QString("Task %1").arg(t) }, { "description", "<p>A task</p>" }, { "color", "#ff8800" },
            { "status", t % 10 == 1 ? "finished" : "inprogress" } };
        // The last digit of t sets the kind of task: 0 has no end date, 1 is finished, 3 is linked
        // to the owner.
        if (t % 10 != 0)
            task.insert("enddate", at(today.addDays(t % 121 - 60), 9 * 60 + t % 480));
        docs.append(task);
        if (t % 10 == 3)
            docs.append(
                QVariantMap { { "_id", QString("lt%1").arg(t) }, { "doctype", "link" }, { "id1", "me" },
                    { "doctype1", "person" }, { "id2", task.value("_id") }, { "doctype2", "task" } });
        bulk(dbname, docs, 5000);
    }
    bulk(dbname, docs);
    const int birthdays = qMax(1, documents / 50);
    // The birthdays are spread evenly over the year: of 200, number 100 falls 100 * 365 / 200 =
    // 182 days after 1 January 1990.
    for (int b = 0; b < birthdays; ++b)
        docs.append(QVariantMap { { "_id", QString("pe%1").arg(b) }, { "doctype", "person" },
            { "firstname", "First" }, { "surname", QString("Surname %1").arg(b) },
            { "displayname", QString("p%1").arg(b) },
            { "birthday", QDate(1970 + b % 40, 1, 1).addDays(b * 365 / birthdays).toString(Qt::ISODate) } });
    for (int p = 0; p < qMax(1, documents / 100); ++p)
        docs.append(QVariantMap { { "_id", QString("pr%1").arg(p) }, { "doctype", "project" },
            { "name", QString("Project %1").arg(p) },
            { "enddate", today.addDays(p % 30 - 10).toString(Qt::ISODate) } });
    for (int n = 0; n < 50; ++n)
        docs.append(QVariantMap { { "_id", QString("no%1").arg(n) }, { "doctype", "note" },
            { "name", QString("Note %1").arg(n) }, { "dashboard", true }, { "icon", "note" } });
    bulk(dbname, docs);
}

// Lets the window lay out and paint what it got, outside the times taken.
void settle()
{
    // Handling events can post new ones, hence several passes. Deferred deletions are sent
    // explicitly because processEvents() alone may leave them waiting, and replaced widgets would
    // then pile up from round to round.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// wait() counts only a signal that arrives while it runs its event loop, so readFinished has to
// come after reload() has returned. False means that none came within 600000 ms.
bool waitRead(DASHBOARD &tab)
{
    QSignalSpy read(&tab, &DASHBOARD::readFinished);
    tab.reload();
    return read.wait(600000);
}

// What one reload asks for, as paths below the database with their query.
QList<QPair<QByteArray, QueryItems>> targets(DASHBOARD &tab, const QString &dbname)
{
    StandIn standIn;
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    standIn.forwardTo(server.host, server.port);
    TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), standIn.port(), dbname);
    waitRead(tab);
    TestSupport::configureWorkingDatabase(server.host, server.port, dbname);
    QList<QPair<QByteArray, QueryItems>> result;
    // REQUEST::get takes paths below the database, so "/db/_design/x/_view/y" is cut to
    // "_design/x/_view/y". The cut goes by length alone and relies on every logged path starting
    // with this prefix.
    const QByteArray prefix = "/" + dbname.toUtf8() + "/";
    for (const StandIn::Logged &request : standIn.log()) {
        QueryItems query;
        const QUrlQuery parsed(QString::fromLatin1(request.rawQuery));
        for (const auto &item : parsed.queryItems(QUrl::FullyDecoded))
            query.append(item);
        result.append({ request.path.mid(prefix.size()), query });
    }
    return result;
}

// The showForeign argument only labels the output; the caller must have changed the setting
// already. The reads are recorded anew at each call, so that the floor matches what a reload asks
// for under that setting.
void measure(DASHBOARD &tab, const QString &dbname, int rounds, bool showForeign)
{
    const QList<QPair<QByteArray, QueryItems>> reads = targets(tab, dbname);
    int views = 0, repeating = 0;
    for (const auto &read : reads) {
        views += read.first.contains("/_view/") ? 1 : 0;
        repeating += read.first.endsWith("events-by-repeating") ? 1 : 0;
    }
    waitRead(tab); // warm-up
    std::vector<double> reloads, floors;
    int lines = 0;
    double peakMb = 0;
    for (int round = 0; round < rounds; ++round) {
        BenchSupport::resetPeakMemory();
        QElapsedTimer timer;
        timer.start();
        if (!waitRead(tab))
            out() << "reload did not end\n";
        reloads.push_back(timer.nsecsElapsed() / 1e6);
        lines = tab.buttonIds.size();
        settle();
        // The peak is read after settle() but before the floor's reads: painting counts towards
        // memory though not towards time, and the floor adds nothing to it.
        peakMb = qMax(peakMb, BenchSupport::peakMemoryMb());

        timer.restart();
        int rows = 0;
        // The reads are made one after another, each with a REQUEST of its own, and taking the
        // rows out of the answer includes the parsing in the floor.
        for (const auto &read : reads) {
            REQUEST request;
            request.silent = true;
            rows += request.get(read.first, read.second).value(QStringLiteral("rows")).toList().size();
        }
        floors.push_back(timer.nsecsElapsed() / 1e6);
        settle();
        Q_UNUSED(rows)
    }
    const double reload = median(reloads);
    const double floor = median(floors);
    out() << "show-foreign " << (showForeign ? "true" : "false") << ": " << lines
          << " lines; requests of one reload: " << reads.size() << " (" << views
          << " view GETs, events-by-repeating " << repeating << ")\n";
    out() << "  reload " << QString::number(reload, 'f', 1) << " ms, floor " << QString::number(floor, 'f', 1)
          << " ms (medians of " << rounds << "); peak memory of a reload " << QString::number(peakMb, 'f', 0)
          << " MB\n";
    out() << "ratio reload / floor" << (showForeign ? "" : " (show-foreign false)") << ": "
          << QString::number(reload / floor, 'f', 2) << " (goal <= 2)\n";
    out().flush();
}

} // namespace

int main(int argc, char **argv)
{
    // A platform named in the environment is kept, so the tab can be watched on a real display. It
    // must be set before QApplication is constructed.
    qputenv(
        "QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    BenchSupport::printServer();
    // Text that isn't a number reads as 0 and so gives 100 documents, not the default. The minimum
    // keeps some of each kind: 50 events, 5 of them repeating, 50 tasks, 2 birthdays and a
    // project.
    const int documents = argc > 1 ? qMax(100, QString::fromLocal8Bit(argv[1]).toInt()) : 10000;
    const int rounds = argc > 2 ? qMax(1, QString::fromLocal8Bit(argv[2]).toInt()) : 5;
    TestSupport::initTestCase();
    DOCTYPES::registerAll();
    StoreDb db;
    db.create(QStringLiteral("benchdash"));
    out() << "populating " << documents << " documents...\n";
    out().flush();
    populate(db.name, documents);
    MSettings::instance()->setValue(QStringLiteral("db/owner"), QStringLiteral("me"));
    // Both caches are filled after populate() and before the tab is made, so they read the
    // finished database.
    orvi::zonesCache = new ZONES_CACHE(&app);
    orvi::userCache = new USER_CACHE(&app);
    orvi::zonesCache->reload();
    orvi::userCache->reload();

    {
        DASHBOARD tab;
        // The spy is attached before show(), so that the wait below can see the tab's own first
        // read end.
        QSignalSpy first(&tab, &DASHBOARD::readFinished);
        tab.resize(1200, 800);
        tab.show();
        first.wait(600000); // the tab's own first read builds the indexes
        measure(tab, db.name, rounds, true);
        // The setting changes between the two measurements on the same tab; the recording reload
        // inside measure() is the first to run with it.
        MSettings::instance()->setValue(QStringLiteral("general/dashboard-show-foreign"), false);
        measure(tab, db.name, rounds, false);
    }
    db.drop();
    return 0;
}
