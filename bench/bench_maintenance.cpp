// The relation steps of the maintenance run (root, dangling links, orphans,
// duplicates: everything the run does before its compaction request) on a
// database of 20,000 documents under one parent each, 20 dangling links, 20
// orphans and 20 duplicated pairs, its indexes warmed; beside the floor of
// the same run: all-documents, all-links, projecttree-parents and
// links-duplicates (grouped) read once each by a bare QNetworkAccessManager
// with JSON parse. The run is timed on one copy of the database and its
// requests are counted on another, through a forwarding stand-in. Then the
// time of one consistency-check sample at 20,000 documents beside 200.
// Run it with a server:
//   tests/support/run-test.sh bench/bench_maintenance [documents]

#include "admin/maintenancedb.h"
#include "benchsupport.h"
#include "database/json.h"
#include "database/msettings.h"
#include "database/request.h"
#include "standin.h"
#include "store/maintenancedb_test.h"
#include "testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTextStream>
#include <QTimer>

namespace {

using BenchSupport::peakMemoryMb;
using BenchSupport::resetPeakMemory;

QVariantMap doc(const QString &id, const QString &doctype)
{
    return { { "_id", id }, { "doctype", doctype }, { "name", id } };
}

// The parent is id1, given as a project, and the child is id2, given as a note.
QVariantMap link(const QString &id, const QString &id1, const QString &id2)
{
    return { { "_id", id }, { "doctype", "link" }, { "id1", id1 }, { "doctype1", "project" }, { "id2", id2 },
        { "doctype2", "note" } };
}

// The database of the benchmark; returns its name.
QString makeDatabase(int documents, int faults)
{
    const QString name = TestSupport::freshDatabaseName(QStringLiteral("bench-maint"));
    QScopedPointer<REQUEST> admin(TestSupport::adminRequest(name));
    admin->timeout = 600000;
    admin->putRaw(QByteArray(), QByteArray());
    TestSupport::uploadViews(name);

    QVariantList batch;
    // Sends the batch once it holds 2,000 documents, or whatever is left when always is true. A
    // note and its link are added between two checks, so a batch can hold 2,001.
    const auto flush = [&](bool always) {
        if (batch.isEmpty() || (!always && batch.size() < 2000))
            return;
        admin->post(QByteArrayLiteral("_bulk_docs"), { { "docs", batch } });
        batch.clear();
    };
    batch.append(doc("root", "project"));
    for (int i = 0; i < documents; ++i) {
        const QString id = QStringLiteral("n%1").arg(i, 6, 10, QLatin1Char('0'));
        batch.append(doc(id, "note"));
        if (i >= faults)
            batch.append(link("l" + id, "root", id));
        flush(false);
    }
    // The first `faults` notes are the orphans; then dangling links and
    // duplicated pairs.
    for (int i = 0; i < faults; ++i) {
        // The link is written but no document with the id in id2 is, which makes it dangling.
        batch.append(link(QStringLiteral("dangling%1").arg(i), "root", QStringLiteral("gone%1").arg(i)));
        // These notes follow the orphans: with 20 faults, n000020 to n000039 already have an "l"
        // link from the root and get an "m" link with the same ends. There must be at least 2 *
        // faults documents, or these links would point to notes that do not exist.
        const QString id = QStringLiteral("n%1").arg(faults + i, 6, 10, QLatin1Char('0'));
        batch.append(link("m" + id, "root", id));
    }
    flush(true);
    return name;
}

QVariantMap entryFor(const QString &host, int port, const QString &name)
{
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    return { { "hostname", host }, { "port", port }, { "database", name }, { "ssl", false },
        { "flag", "local" }, { "user", server.user }, { "password", server.password } };
}

void warm(const QString &name)
{
    QScopedPointer<REQUEST> admin(TestSupport::adminRequest(name));
    admin->timeout = 600000;
    // CouchDB brings a view's index up to date when the view is read, so one row per view is
    // enough to have the whole index built.
    for (const char *view :
        { "all-documents", "all-links", "links-to-me", "projecttree-parents", "links-duplicates" })
        admin->get(QByteArray("_design/lists/_view/") + view, { { "limit", "1" } });
}

// The floor: the four views read once by a bare client, each parsed.
qint64 floorMs(const QString &name, int *rows)
{
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    QNetworkAccessManager manager;
    const QByteArray auth = "Basic " + (server.user + ':' + server.password).toUtf8().toBase64();
    // Grouping makes the server send one row per distinct key prefix, of one element for the
    // parents and two for the duplicates, instead of one per link.
    const QStringList queries { "all-documents", "all-links", "projecttree-parents?reduce=true&group_level=1",
        "links-duplicates?reduce=true&group_level=2" };
    QElapsedTimer timer;
    timer.start();
    *rows = 0;
    for (const QString &query : queries) {
        QNetworkRequest request(QUrl(QStringLiteral("http://%1:%2/%3/_design/lists/_view/%4")
                                         .arg(server.host)
                                         .arg(server.port)
                                         .arg(name, query)));
        if (!server.user.isEmpty())
            request.setRawHeader("Authorization", auth);
        QNetworkReply *reply = manager.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Waits for each reply before the next query is sent, so the floor is the sum of four
        // reads, one after another.
        loop.exec();
        *rows += Json::parse(reply->readAll()).toMap().value("rows").toList().size();
        reply->deleteLater();
    }
    return timer.elapsed();
}

// Time of one sample of the consistency check, past the reading of ids.
double sampleMs(int documents)
{
    const QString name = makeDatabase(documents, 0);
    warm(name);
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    TestSupport::configureWorkingDatabase(server.host, server.port, name);
    MAINTENANCEDB_TEST check(nullptr);
    // Takes out the pause between samples, so that the work is measured and not the waiting.
    check.sampleTimer->setInterval(0);
    QElapsedTimer timer;
    timer.start();
    // -1 means that no result has been counted yet.
    qint64 idsRead = -1;
    int samples = 0;
    QTimer watch;
    // Runs on each turn of the event loop and notes the time of the first counted result; what
    // came before it is subtracted below as the reading of the ids.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (idsRead < 0 && check.goodCount + check.badCount > 0)
            idsRead = timer.elapsed();
    });
    watch.start(0);
    check.reload();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // An active passTimer is taken as the sign that the pass is over.
        if (check.passTimer->isActive())
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    const qint64 total = timer.elapsed();
    // Three counted results make one sample: 300 good and bad results are 100 samples. With no
    // sample the function returns 0 instead of dividing by it.
    samples = (check.goodCount + check.badCount) / 3;
    TestSupport::dropDatabase(name);
    return samples ? double(total - qMax<qint64>(idsRead, 0)) / samples : 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchSupport::printServer();
    TestSupport::initTestCase();
    const int documents = argc > 1 ? QByteArray(argv[1]).toInt() : 20000;
    const int faults = 20;
    QTextStream out(stdout);
    // Static, so it holds for both dialogs below.
    MAINTENANCEDB::pollInterval = 0;
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();

    // Requests, counted on a copy of their own.
    int requests = 0;
    {
        const QString name = makeDatabase(documents, faults);
        warm(name);
        StandIn standIn;
        standIn.forwardTo(server.host, server.port);
        MSettings::instance()->setValue(
            QStringLiteral("db/databases"), QVariantList { entryFor("127.0.0.1", standIn.port(), name) });
        MAINTENANCEDB dialog(nullptr);
        REQUEST request;
        MAINTENANCEDB::connectTo(&request, dialog.currentEntry());
        request.timeout = 600000;
        // Drops what was logged while the dialog and the connection were set up; only the repair
        // is counted.
        standIn.clearLog();
        dialog.repair(&request);
        requests = standIn.count();
        TestSupport::dropDatabase(name);
    }

    const QString name = makeDatabase(documents, faults);
    warm(name);
    int rows = 0;
    // The time of this first read is thrown away, so that the three timed rounds find the server's
    // caches filled.
    floorMs(name, &rows);
    MSettings::instance()->setValue(
        QStringLiteral("db/databases"), QVariantList { entryFor(server.host, server.port, name) });
    qint64 floor = 0;
    for (int round = 0; round < 3; ++round)
        floor += floorMs(name, &rows);
    floor /= 3;

    MAINTENANCEDB dialog(nullptr);
    REQUEST request;
    MAINTENANCEDB::connectTo(&request, dialog.currentEntry());
    request.timeout = 600000;
    // Keeps the memory used for building the database and reading the floor out of the peak.
    resetPeakMemory();
    QElapsedTimer timer;
    timer.start();
    const bool done = dialog.repair(&request);
    const qint64 run = timer.elapsed();
    const double peak = peakMemoryMb();

    QScopedPointer<REQUEST> admin(TestSupport::adminRequest(name));
    // With a limit of 0 the server sends no rows, but total_rows still gives the size of the view.
    const int links
        = int(admin->get("_design/lists/_view/all-links", { { "limit", "0" } }).value("total_rows").toInt());

    out << "documents: " << documents << ", faults of each kind: " << faults << "\n";
    out << "maintenance up to the compaction: " << run << " ms, " << requests << " requests, "
        << QString::number(peak, 'f', 1) << " MB peak" << (done ? "" : " (stopped)") << "\n";
    // With 20,000 documents and 20 faults there are 19,980 first links, 20 dangling and 20
    // duplicates, 20,020 in all. Removing the last two groups and linking the 20 orphans gives
    // 20,000, the number of documents.
    out << "links after the run: " << links << " (expected " << documents << ")\n";
    out << "floor (four views, bare client, parsed, " << rows << " rows): " << floor << " ms\n";
    out << "fixed waits of the run, not included: " << 3000
        << " ms between compaction polls while compacting, 3000 ms before the dialog closes\n";
    // The lower bound of 1 avoids a division by zero when the floor rounds down to 0 ms.
    out << "ratio maintenance / floor: " << QString::number(double(run) / qMax<qint64>(1, floor), 'f', 2)
        << " (goal <= 2)\n";
    out.flush();
    TestSupport::dropDatabase(name);

    // Each call makes and drops its own database, so the check does not depend on the repaired
    // one.
    out << "check sample at " << documents << " documents: " << QString::number(sampleMs(documents), 'f', 2)
        << " ms; at 200: " << QString::number(sampleMs(200), 'f', 2) << " ms\n";
    return 0;
}
