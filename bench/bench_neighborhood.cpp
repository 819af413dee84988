// "Show neighborhood" of the address tab over 10,000 positioned documents,
// 500 of them within the radius: time and requests from the tick until the
// last marker, beside the floor of one "all-positions" view read plus one
// _all_docs read of the 500 neighbours. All requests go through a stand-in
// that forwards them to the server and counts them.
// Run it: tests/support/run-test.sh bench/bench_neighborhood [rounds].

#include "benchsupport.h"
#include "database/request.h"
#include "records/document_form_map.h"
#include "records/documents_nearby.h"
#include "standin.h"
#include "storefixture.h"
#include "testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QScopedPointer>
#include <QSignalSpy>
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

constexpr int kDocuments = 10000;
constexpr int kNear = 500;
const double kLatitude = 50.0755;
const double kLongitude = 14.4378;

// kNear documents scattered within about 300 km of the centre, the rest
// far away (South America), a third each persons, companies and events.
void fill(const QString &dbname)
{
    QScopedPointer<REQUEST> request(TestSupport::adminRequest(dbname));
    const char *doctypes[] = { "person", "company", "event" };
    QVariantList docs;
    for (int i = 0; i < kDocuments; ++i) {
        const bool near = i < kNear;
        const double latitude = near ? kLatitude + (i % 50 - 25) * 0.1 : -20.0 - (i % 100) * 0.1;
        const double longitude = near ? kLongitude + (i / 50 - 5) * 0.3 : -60.0 - (i / 100) * 0.1;
        QVariantMap doc { { QStringLiteral("_id"), QStringLiteral("d%1").arg(i, 5, 10, QLatin1Char('0')) },
            { QStringLiteral("doctype"), QLatin1String(doctypes[i % 3]) },
            { QStringLiteral("name"), QStringLiteral("Document %1").arg(i) },
            { QStringLiteral("street"), QStringLiteral("Street %1").arg(i) },
            { QStringLiteral("city"), QStringLiteral("City") }, { QStringLiteral("latitude"), latitude },
            { QStringLiteral("longitude"), longitude } };
        docs.append(doc);
        if (docs.size() == 1000) {
            request->post(QByteArrayLiteral("_bulk_docs"), { { QStringLiteral("docs"), docs } });
            docs.clear();
        }
    }
    request->put({ { QStringLiteral("_id"), QStringLiteral("centre") },
        { QStringLiteral("doctype"), QStringLiteral("person") }, { QStringLiteral("latitude"), kLatitude },
        { QStringLiteral("longitude"), kLongitude } });
}

// As the program does without ORVI_DEBUG: diagnostics are made, then dropped.
void discardMessages(QtMsgType, const QMessageLogContext &, const QString &) { }

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    BenchSupport::printServer();
    TestSupport::initTestCase();
    if (qEnvironmentVariableIsEmpty("ORVI_DEBUG"))
        qInstallMessageHandler(discardMessages);
    const int rounds = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;

    StoreDb db;
    db.create(QStringLiteral("benchnear"));
    fill(db.name);
    StandIn standIn;
    db.routeThrough(standIn);

    const QVariantMap centre = db.read("centre");
    DOCUMENT_form_map tab;
    tab.fromMap(centre);
    QSignalSpy added(tab.f_browser, &MAPS_GOOGLE::signalAddPoint);
    // Warm-up: the view's index is built on its first read.
    documentsNearby(kLatitude, kLongitude, DOCUMENT_form_map::neighborhoodRadius);

    std::vector<double> tabTimes, floorTimes;
    int tabRequests = 0, floorRequests = 0, markers = 0;
    for (int round = 0; round < rounds; ++round) {
        REQUEST::documentCache.clear();
        if (tab.f_okoli->isChecked())
            tab.f_okoli->setChecked(false);
        added.clear();
        standIn.clearLog();
        QElapsedTimer timer;
        timer.start();
        tab.f_okoli->click();
        tabTimes.push_back(timer.nsecsElapsed() / 1e6);
        tabRequests = standIn.count();
        markers = added.count();

        standIn.clearLog();
        timer.restart();
        REQUEST request;
        const QVariantList rows = request.get(QByteArrayLiteral("_design/lists/_view/all-positions"))
                                      .value(QStringLiteral("rows"))
                                      .toList();
        QVariantList keys;
        for (int i = 0; i < kNear; ++i)
            keys.append(QStringLiteral("d%1").arg(i, 5, 10, QLatin1Char('0')));
        const QVariantMap bulk
            = request.post(QByteArrayLiteral("_all_docs"), { { QStringLiteral("keys"), keys } },
                { { QStringLiteral("include_docs"), QStringLiteral("true") } });
        floorTimes.push_back(timer.nsecsElapsed() / 1e6);
        floorRequests = standIn.count();
        if (rows.size() != kDocuments + 1 || bulk.value(QStringLiteral("rows")).toList().size() != kNear)
            out() << "floor read incomplete\n";
    }

    const double tabMs = median(tabTimes);
    const double floorMs = median(floorTimes);
    out() << "documents: " << kDocuments << ", in range: " << kNear << ", markers shown: " << markers << "\n";
    out() << "show neighborhood: " << QString::number(tabMs, 'f', 1) << " ms, " << tabRequests
          << " requests\n";
    out() << "floor: " << QString::number(floorMs, 'f', 1) << " ms, " << floorRequests << " requests\n";
    out() << "ratio time: " << QString::number(tabMs / floorMs, 'f', 2) << " (goal <= 1.5)\n";
    out() << "ratio requests: " << QString::number(double(tabRequests) / floorRequests, 'f', 2)
          << " (goal <= 1.5)\n";
    out().flush();
    db.drop();
    return markers == kNear ? 0 : 1;
}
