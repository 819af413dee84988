// Filling a persons list of 10,000 persons, each linked to two of 500
// companies, from reload() to sigReloaded, beside the floor: the same view
// GET by a bare QNetworkAccessManager and the parse of its JSON. Then the
// same fill with one active custom column.
// Run it: tests/support/run-test.sh bench/bench_listfill [persons] [rounds].

#include "benchsupport.h"
#include "database/globals.h"
#include "database/json.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/usercache.h"
#include "database/zonescache.h"
#include "listfixture.h"
#include "lists/documentlist.h"
#include "lists/documentlist_model.h"
#include "lists/documentlist_scripts.h"
#include "testpersonlist.h"
#include "testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopedPointer>
#include <QSignalSpy>
#include <QTextStream>

#include <algorithm>
#include <sys/resource.h>
#include <vector>

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

using BenchSupport::median;

void ratio(const char *what, double value, double limit)
{
    out() << "ratio " << what << ": " << QString::number(value, 'f', 2) << " (goal <= " << limit << ")\n";
    out().flush();
}

QByteArray authorization()
{
    REQUEST request;
    if (request.user.isEmpty() || request.password.isEmpty())
        return QByteArray();
    return "Basic " + (request.user.toLatin1() + ':' + request.password.toLatin1()).toBase64();
}

void populate(ListDb &db, int persons, int companies)
{
    QVariantList docs;
    auto flush = [&] {
        db.bulk(docs);
        docs.clear();
    };
    for (int c = 0; c < companies; ++c) {
        docs.append(QVariantMap { { "_id", QString("c%1").arg(c, 4, 10, QChar('0')) },
            { "doctype", "company" }, { "name", QString("Company %1").arg(c) } });
    }
    flush();
    for (int p = 0; p < persons; ++p) {
        const QString id = QString("p%1").arg(p, 5, 10, QChar('0'));
        docs.append(
            QVariantMap { { "_id", id }, { "doctype", "person" }, { "firstname", QString("First %1").arg(p) },
                { "surname", QString("Surname %1").arg((p * 7919) % persons) },
                { "zone", QStringList { "z1" } }, { "color", "#112233" } });
        for (int k = 0; k < 2; ++k) {
            const QString company = QString("c%1").arg((p * 3 + k * 251) % companies, 4, 10, QChar('0'));
            docs.append(QVariantMap { { "_id", id + "-" + company }, { "doctype", "link" }, { "id1", id },
                { "doctype1", "person" }, { "id2", company }, { "doctype2", "company" } });
        }
        if (docs.size() >= 3000)
            flush();
    }
    flush();
}

// One GET of the view and the parse of its answer, as bare as it gets.
double floorRound(QNetworkAccessManager &manager, const QUrl &url, const QByteArray &auth, int *rows)
{
    QElapsedTimer timer;
    timer.start();
    QNetworkRequest request(url);
    if (!auth.isEmpty())
        request.setRawHeader("Authorization", auth);
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QVariantMap answer = Json::parse(reply->readAll()).toMap();
    *rows = answer.value("rows").toList().size();
    reply->deleteLater();
    return double(timer.nsecsElapsed()) / 1e6;
}

double fillRound(DOCUMENTLIST *list, int *rows)
{
    QSignalSpy reloaded(list, &DOCUMENTLIST::sigReloaded);
    QElapsedTimer timer;
    timer.start();
    list->reload();
    if (reloaded.isEmpty())
        reloaded.wait(600000);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    *rows = list->listModel()->rowCount();
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchSupport::printServer();
    QCoreApplication::setApplicationName(QStringLiteral("bench_listfill"));
    TestSupport::initTestCase();
    ListDb::initCaches(&app);
    registerTestPersonList();

    const int persons = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 10000;
    const int rounds = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 5;
    const int companies = 500;

    ListDb db;
    db.create(QStringLiteral("benchfill"));
    populate(db, persons, companies);

    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    const QUrl url(QStringLiteral("%1://%2:%3/%4/_design/lists/_view/persons")
                       .arg(server.scheme, server.host)
                       .arg(server.port)
                       .arg(db.name));
    const QByteArray auth = authorization();
    QNetworkAccessManager manager;

    // Warm the view indexes the fill reads. CouchDB answers a read of an
    // index that is still being built with a time-out after a minute and
    // goes on building it: such a read is made again until it is answered,
    // else the fill and the zones of the user would meet the building index.
    {
        REQUEST warm;
        warm.timeout = 600000;
        warm.silent = true;
        for (const char *view : { "persons", "companies-only", "columns", "users-by-person", "zones-only" }) {
            QElapsedTimer waited;
            waited.start();
            while (!warm.get(QByteArray("_design/lists/_view/") + view, { { "limit", "1" } })
                        .contains(QStringLiteral("rows"))) {
                if (waited.elapsed() > 3600000) {
                    out() << "the index of " << view << " was not built within an hour\n";
                    db.drop();
                    return 1;
                }
            }
        }
    }
    // The zones of the user, read once the indexes are there.
    orvi::zonesCache->reload();
    orvi::userCache->reload();
    out() << persons << " persons, " << companies << " companies, " << rounds << " rounds\n";

    // The cells of the column headed header that have a text.
    auto computed = [](DOCUMENTLIST *list, const QString &header) {
        const QAbstractItemModel *model = list->listModel();
        int cells = 0;
        for (int column = 0; column < model->columnCount(); ++column) {
            if (model->headerData(column, Qt::Horizontal).toString() != header)
                continue;
            for (int row = 0; row < model->rowCount(); ++row)
                cells += model->index(row, column).data().toString().isEmpty() ? 0 : 1;
        }
        return cells;
    };
    auto measure = [&](const char *what, const char *ratioName, const QString &column) {
        auto *list = new TestPersonList(nullptr);
        int rows = 0;
        fillRound(list, &rows); // the first fill also sets the list up
        std::vector<double> fills;
        std::vector<double> floors;
        int viewRows = 0;
        double peakMb = 0;
        for (int r = 0; r < rounds; ++r) {
            floors.push_back(floorRound(manager, url, auth, &viewRows));
            BenchSupport::resetPeakMemory();
            fills.push_back(fillRound(list, &rows));
            peakMb = qMax(peakMb, BenchSupport::peakMemoryMb());
        }
        const double fill = median(fills);
        const double floor = median(floors);
        out() << what << ": " << rows << " rows from " << viewRows << " view rows\n";
        out() << "  fill (median):  " << QString::number(fill, 'f', 1) << " ms\n";
        out() << "  floor (median): " << QString::number(floor, 'f', 1) << " ms\n";
        out() << "  peak memory of a fill: " << QString::number(peakMb, 'f', 0) << " MB\n";
        if (!column.isEmpty())
            out() << "  cells of the column \"" << column << "\" computed: " << computed(list, column)
                  << "\n";
        ratio(ratioName, fill / std::max(1.0, floor), 1.5);
        list->stop();
        list->reload();
        QCoreApplication::processEvents();
    };

    measure("plain fill", "fill / floor", QString());

    db.put("col1", "column",
        { { "name", "Upper" }, { "doctypes", QStringList { "person" } }, { "active", true },
            { "documentlist", "function(r){return r.value.surname.toUpperCase()}" } });
    measure("fill with one custom column", "fill with column / floor", QStringLiteral("Upper"));
    // The scripts run in a process of their own; its peak is known once it
    // ended.
    DOCUMENTLIST_SCRIPTS::endWorker();
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    out() << "  peak memory of the scripts' process: " << usage.ru_maxrss / 1024 << " MB\n";

    db.drop();
    return 0;
}
