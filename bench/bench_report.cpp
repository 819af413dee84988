// A report rendered by REPORT_generator over 5,000 timesheets: the page
// calls orvi.begin(), orvi.timesheets(), writes the count and the first 100
// ids with their orvi.hash, shows one "orvi:" picture and calls orvi.end().
// Timed from setReportId() to pdf() returning, its requests going through a
// forwarding stand-in; the program's one renderer process serves every
// round, started by the first; beside it, in the same run and through the same
// stand-in, the floor: the same rows of timesheets-only read by one REQUEST
// in pages of 100 by key. Then, without a goal, a page of 200 "orvi:"
// pictures beside 200 REQUEST::getRaw of the same attachments.
// Run it: tests/support/run-test.sh bench/bench_report [rounds].

#include "benchsupport.h"
#include "database/globals.h"
#include "database/json.h"
#include "database/request.h"
#include "database/usercache.h"
#include "database/zonescache.h"
#include "reports/report_generator.h"
#include "standin.h"
#include "storefixture.h"
#include "testsupport.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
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

// Empties the caller's list after posting, so populate() can go on filling the same one.
void bulk(const QString &dbname, QVariantList &docs)
{
    QScopedPointer<REQUEST> request(TestSupport::adminRequest(dbname));
    request->timeout = 600000;
    request->post("_bulk_docs", QVariantMap { { QStringLiteral("docs"), docs } });
    docs.clear();
}

// CouchDB takes attachments inside a document's JSON as base64 text, hence the encoding of the PNG
// bytes.
QString png()
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

void populate(const QString &dbname)
{
    QVariantList docs;
    for (int t = 0; t < 5000; ++t) {
        // Four digits, ts0000 to ts4999, so that the ids sort in the order of their numbers.
        docs.append(
            QVariantMap { { "_id", QString("ts%1").arg(t, 4, 10, QChar('0')) }, { "doctype", "timesheet" },
                { "name", QString("Timesheet %1").arg(t) }, { "description", "Work" } });
        // Posts at every thousandth document. 5,000 divides evenly, so the list is empty after the
        // loop and the last bulk() carries just the three documents added below.
        if (docs.size() >= 1000)
            bulk(dbname, docs);
    }
    QVariantMap attachments;
    const QString picture = png();
    // All 200 attachments hold the same bytes under different names, so each picture in the page
    // needs a URL of its own.
    for (int i = 0; i < 200; ++i)
        attachments.insert(QString("logo%1.png").arg(i),
            QVariantMap { { "content_type", "image/png" }, { "data", picture } });
    docs.append(QVariantMap {
        { "_id", "P" }, { "doctype", "project" }, { "name", "Pictures" }, { "_attachments", attachments } });
    // The picture calls orvi.end() from onload and from onerror alike, so the page also ends when
    // the picture cannot be loaded.
    docs.append(QVariantMap { { "_id", "report" }, { "doctype", "report" }, { "name", "Timesheets" },
        { "source",
            "<html><body><script>orvi.begin(); var ids = orvi.timesheets();"
            "document.write('<p>' + ids.length + ' timesheets</p>');"
            "for (var i = 0; i < 100 && i < ids.length; ++i)"
            "  document.write('<div>' + ids[i] + ' ' + orvi.hash(ids[i]) + '</div>');"
            "</script><img src='orvi:P/logo0.png' onload='orvi.end()' "
            "onerror='orvi.end()'></body></html>" } });
    // left counts down once per picture, loaded or failed, and the 200th call ends the page. The
    // 200 here must match the number of img tags added by the loop below.
    QString pictures = "<html><body><script>orvi.begin(); var left = 200;"
                       "function done() { if (--left == 0) orvi.end(); }</script>";
    for (int i = 0; i < 200; ++i)
        pictures += QString("<img src='orvi:P/logo%1.png' onload='done()' onerror='done()'>").arg(i);
    pictures += "</body></html>";
    docs.append(QVariantMap {
        { "_id", "pictures" }, { "doctype", "report" }, { "name", "Pictures" }, { "source", pictures } });
    bulk(dbname, docs);
}

// The rows of timesheets-only, by key in pages of 100, through one REQUEST.
int floorRead()
{
    REQUEST request;
    request.silent = true;
    int count = 0;
    // Stays invalid until a row has been read, which is how the first page is told from the later
    // ones.
    QVariant lastKey;
    QString lastId;
    for (;;) {
        QueryItems query { { "limit", "100" } };
        // Later pages start at the last row already read. The document id is needed beside the key
        // because several rows may share a key, and skip=1 leaves out that row itself.
        if (lastKey.isValid()) {
            query.append(qMakePair(QStringLiteral("startkey"), QString::fromUtf8(REQUEST::json(lastKey))));
            query.append(qMakePair(QStringLiteral("startkey_docid"), lastId));
            query.append(qMakePair(QStringLiteral("skip"), QStringLiteral("1")));
        }
        const QVariantList rows = request.get("_design/lists/_view/timesheets-only", query)
                                      .value(QStringLiteral("rows"))
                                      .toList();
        for (const QVariant &row : rows) {
            lastKey = row.toMap().value(QStringLiteral("key"));
            lastId = row.toMap().value(QStringLiteral("id")).toString();
            ++count;
        }
        // A short page is the last one. 5,000 rows fill 50 pages exactly, so a 51st request
        // returns none and ends the loop; a failed request without rows ends it too, with the
        // count so far.
        if (rows.size() < 100)
            return count;
    }
}

// Returns milliseconds and hands the PDF's size back through size. Making the generator is part of
// the time, its destruction is not, since the timer is read before the locals go away.
double render(const QByteArray &id, const QByteArray &contact, int *size)
{
    QElapsedTimer timer;
    timer.start();
    REPORT_generator generator;
    generator.setReportId(id);
    generator.setContactId(contact);
    *size = generator.pdf().size();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QApplication is constructed, because that is when Qt picks its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchSupport::printServer();
    QCoreApplication::setApplicationName(QStringLiteral("bench_report"));
    TestSupport::initTestCase();
    REPORT_generator::setRendererProgram(QStringLiteral(ORVI_PROGRAM));
    orvi::zonesCache = new ZONES_CACHE(&app);
    orvi::userCache = new USER_CACHE(&app);
    const int rounds = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 5;

    StoreDb db;
    db.create(QStringLiteral("benchreport"));
    populate(db.name);
    {
        REQUEST warm;
        warm.timeout = 600000;
        // One row is enough: CouchDB brings the whole view index up to date before it answers, so
        // the timed rounds do not pay for building it.
        for (const char *view : { "timesheets-only", "zones-only", "users-by-person" })
            warm.get(QByteArray("_design/lists/_view/") + view, { { "limit", "1" } });
    }
    orvi::zonesCache->reload();
    orvi::userCache->reload();

    StandIn standIn;
    db.routeThrough(standIn);

    std::vector<double> reports;
    std::vector<double> floors;
    int pdfSize = 0;
    int rows = 0;
    int reportRequests = 0;
    int floorRequests = 0;
    for (int r = 0; r < rounds; ++r) {
        // The log is cleared before each of the two measurements, so each count belongs to one
        // operation. The counts are overwritten, not summed: the printed ones are those of the
        // last round.
        standIn.clearLog();
        QElapsedTimer timer;
        timer.start();
        // Floor and report take turns within a round, so a slow spell of the server tends to touch
        // both.
        rows = floorRead();
        floors.push_back(double(timer.nsecsElapsed()) / 1e6);
        floorRequests = standIn.count();
        standIn.clearLog();
        reports.push_back(render("report", "contact", &pdfSize));
        reportRequests = standIn.count();
    }

    std::vector<double> pictures;
    std::vector<double> raws;
    int picturesSize = 0;
    for (int r = 0; r < rounds; ++r) {
        pictures.push_back(render("pictures", "contact", &picturesSize));
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 200; ++i) {
            // A new REQUEST for each picture, so the time includes making the object 200 times.
            REQUEST request;
            request.getRaw("P", QString("logo%1.png").arg(i));
        }
        raws.push_back(double(timer.nsecsElapsed()) / 1e6);
    }

    // The median keeps a single slow round, such as the first with its process start, from moving
    // the result: 900, 300, 310, 305 and 295 ms give 305.
    const double report = median(reports);
    const double floor = median(floors);
    out() << rows << " timesheet rows, " << rounds << " rounds, PDF of " << pdfSize << " bytes\n";
    out() << "  report (median): " << QString::number(report, 'f', 1) << " ms, " << reportRequests
          << " requests\n";
    out() << "  floor (median):  " << QString::number(floor, 'f', 1) << " ms, " << floorRequests
          << " requests\n";
    // The lower bound of 1 ms keeps the division sound when the floor is next to nothing.
    out() << "ratio report / floor: " << QString::number(report / std::max(1.0, floor), 'f', 2)
          << " (goal <= 1.5)\n";
    out() << "200 pictures page (median): " << QString::number(median(pictures), 'f', 1) << " ms, PDF of "
          << picturesSize << " bytes\n";
    out() << "200 REQUEST::getRaw (median): " << QString::number(median(raws), 'f', 1) << " ms\n";
    // Everything printed above may still sit in the stream's buffer; this brings it out before the
    // database is dropped.
    out().flush();
    db.drop();
    return 0;
}
