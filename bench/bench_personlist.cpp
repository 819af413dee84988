// Filling the person list: 10,000 persons, 2,000 companies and 20,000
// links (two a person, half of them from the company's side), three zones
// of which the user holds two. Times DOCUMENTLIST_PERSON from reload() until
// the base has handled sigReloaded, beside the floor in alternating rounds:
// a bare GET of the view "persons" and the "companies-only" GETs of 100
// keys for the same companies, each parsed with QJsonDocument. Then the
// requests of one fill by path, and the fill with two custom columns.
// Run it: tests/support/run-test.sh bench/bench_personlist [persons] [rounds].

#include "benchsupport.h"
#include "database/globals.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/usercache.h"
#include "database/zonescache.h"
#include "doctypes/doctypes.h"
#include "listfixture.h"
#include "lists/documentlist_model.h"
#include "lists/documentlist_person.h"
#include "standin.h"
#include "testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTextStream>
#include <QUrlQuery>

#include <algorithm>
#include <vector>

namespace {

// Compares refilling a list widget with plain HTTP reads of the data behind it and prints the
// medians. Generated documents go into a new database, the view indexes and caches are brought up
// to date, and then one routine measures twice, before and after two column documents are stored.
// Between the two measurements a single fill runs through a logging forwarder to count its
// requests, and the direct connection is restored afterwards. The results share one buffered text
// stream, which is flushed after each of these parts so that they appear as they are finished.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

using BenchSupport::median;

// Takes the login that a new REQUEST carries, so the plain reads are made as the same user. An
// empty result stands for no login, and get() then leaves the header out.
QByteArray authorization()
{
    REQUEST request;
    if (request.user.isEmpty() || request.password.isEmpty())
        return QByteArray();
    return "Basic " + (request.user.toLatin1() + ':' + request.password.toLatin1()).toBase64();
}

// Pads to four digits, 7 becoming c0007. The company documents and the links both take their ids
// from here, so they always match.
QString companyId(int c)
{
    return QString("c%1").arg(c, 4, 10, QChar('0'));
}

// Everything is derived from the running numbers and nothing is random, so equal arguments give
// equal data. The number of companies must be above zero, because the links take a remainder by
// it.
void populate(ListDb &db, int persons, int companies)
{
    const QStringList zones { "z1", "z2", "z3" };
    QVariantList docs;
    auto flush = [&] {
        db.bulk(docs);
        docs.clear();
    };
    for (int c = 0; c < companies; ++c) {
        // The zones go round in turn: of 2,000 companies, z1 and z2 get 667 each and z3 gets 666.
        docs.append(QVariantMap { { "_id", companyId(c) }, { "doctype", "company" },
            { "name", QString("Company %1").arg(c) }, { "zone", QStringList { zones.at(c % 3) } } });
    }
    flush();
    for (int p = 0; p < persons; ++p) {
        const QString id = QString("p%1").arg(p, 5, 10, QChar('0'));
        // The factor 7919 is a prime, so the surname numbers are all different unless persons is a
        // multiple of it, and they do not follow the ids: of 10,000 persons, number 1 gets 7919
        // and number 2 gets 5838.
        docs.append(
            QVariantMap { { "_id", id }, { "doctype", "person" }, { "firstname", QString("First %1").arg(p) },
                { "surname", QString("Surname %1").arg((p * 7919) % persons) },
                { "zone", QStringList { zones.at(p % 3) } }, { "color", "#112233" } });
        for (int k = 0; k < 2; ++k) {
            // Person 0 is linked to companies 0 and 1, person 1 to 2 and 3. With 2,000 companies
            // person 1,000 begins at 0 again, so 10,000 persons give each company ten links.
            const QString company = companyId((p * 2 + k) % companies);
            // The parity turns one of a person's two links round: person 0 is id1 in the first and
            // id2 in the second, person 1 the other way.
            const bool fromPerson = (p + k) % 2 == 0;
            docs.append(QVariantMap { { "_id", id + "-" + company }, { "doctype", "link" },
                { "id1", fromPerson ? id : company }, { "doctype1", fromPerson ? "person" : "company" },
                { "id2", fromPerson ? company : id }, { "doctype2", fromPerson ? "company" : "person" } });
        }
        // Looked at after a whole person, who adds three documents, so a batch holds exactly 1,000
        // persons with their links.
        if (docs.size() >= 3000)
            flush();
    }
    // Sends what stayed below the batch size, such as the last 500 of 2,500 persons.
    flush();
}

// Turns the asynchronous request into a blocking one with an event loop of its own. The finished
// signal comes after a failure too, so the loop ends then as well and the body is whatever had
// arrived.
QByteArray get(QNetworkAccessManager &manager, const QUrl &url, const QByteArray &auth)
{
    QNetworkRequest request(url);
    if (!auth.isEmpty())
        request.setRawHeader("Authorization", auth);
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

// The view, then the lookups of its linked companies, as bare as it gets.
double floorRound(QNetworkAccessManager &manager, const QString &base, const QByteArray &auth, int *rows)
{
    QElapsedTimer timer;
    timer.start();
    const QJsonDocument view = QJsonDocument::fromJson(get(manager, QUrl(base + "persons"), auth));
    const QJsonArray viewRows = view.object().value("rows").toArray();
    *rows = viewRows.size();
    QStringList companies;
    for (const QJsonValue &row : viewRows) {
        const QJsonArray key = row.toObject().value("key").toArray();
        // Rows with 2 in second place of the key carry the id of a linked company in their value.
        // A shorter key gives 0 here and is passed over.
        if (key.at(1).toInt() == 2)
            companies.append(row.toObject().value("value").toObject().value("id").toString());
    }
    // Several persons share a company, and without this its id would be looked up once for each
    // link.
    companies.removeDuplicates();
    // mid() stops at the end of the list, so 250 ids are asked for as 100, 100 and 50.
    for (int offset = 0; offset < companies.size(); offset += 100) {
        QUrl url(base + "companies-only");
        QUrlQuery query;
        query.addQueryItem("keys",
            QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(companies.mid(offset, 100)))
                                  .toJson(QJsonDocument::Compact)));
        url.setQuery(query);
        // The result is dropped; the parsing is done for the time it takes.
        QJsonDocument::fromJson(get(manager, url, auth));
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

double fillRound(DOCUMENTLIST *list, int *rows)
{
    // The spy has to exist before reload(), which may emit the signal before it returns.
    QSignalSpy reloaded(list, &DOCUMENTLIST::sigReloaded);
    QElapsedTimer timer;
    timer.start();
    list->reload();
    // wait() looks for a new emission, so calling it after the signal has come would sit out the
    // full ten minutes.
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
    QCoreApplication::setApplicationName(QStringLiteral("bench_personlist"));
    TestSupport::initTestCase();
    ListDb::initCaches(&app);
    DOCTYPES::registerAll();

    const int persons = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 10000;
    const int rounds = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 5;
    // One company at least, which keeps the remainder in populate() defined: 3 persons give 1
    // company, 10,000 give 2,000.
    const int companies = std::max(1, persons / 5);

    ListDb db;
    db.create(QStringLiteral("benchpersons"));
    db.put("z3", "zone", { { "name", "Three" } });
    // Read, changed and posted back whole, since an update in CouchDB replaces the document and
    // needs its current revision.
    QVariantMap user = db.read("u1");
    user.insert("zone", QStringList { "z1", "z3" });
    db.bulk({ user });
    populate(db, persons, companies);

    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    const QString base = QStringLiteral("%1://%2:%3/%4/_design/lists/_view/")
                             .arg(server.scheme, server.host)
                             .arg(server.port)
                             .arg(db.name);
    const QByteArray auth = authorization();
    // One manager for all plain reads, so that connections can be reused from round to round.
    QNetworkAccessManager manager;

    // Warm the view indexes the fill reads.
    {
        REQUEST warm;
        warm.timeout = 600000;
        for (const QByteArray view : { "persons", "companies-only", "events-only", "projects-only", "columns",
                 "users-by-person", "zones-only" })
            warm.get("_design/lists/_view/" + view, { { "limit", "1" } });
    }
    // The caches were made before the database was filled, so they are read again now that the
    // user's zones are stored.
    orvi::zonesCache->reload();
    orvi::userCache->reload();
    out() << persons << " persons, " << companies << " companies, " << persons * 2 << " links, " << rounds
          << " rounds\n";

    auto measure = [&](const char *what, bool goal) {
        auto *list = new DOCUMENTLIST_PERSON(nullptr, false);
        int rows = 0;
        fillRound(list, &rows); // the first fill also sets the list up
        std::vector<double> fills;
        std::vector<double> floors;
        int viewRows = 0;
        for (int r = 0; r < rounds; ++r) {
            // Taking turns lets a slow change in the load of the machine fall on both medians
            // alike.
            floors.push_back(floorRound(manager, base, auth, &viewRows));
            fills.push_back(fillRound(list, &rows));
        }
        const double fill = median(fills);
        const double floor = median(floors);
        out() << what << ": " << rows << " rows from " << viewRows << " view rows\n";
        out() << "  fill (median):  " << QString::number(fill, 'f', 1) << " ms\n";
        out() << "  floor (median): " << QString::number(floor, 'f', 1) << " ms\n";
        // A floor under one millisecond counts as one, so a fill of 3 ms over 0.4 ms prints 3.00.
        out() << "  ratio fill / floor: " << QString::number(fill / std::max(1.0, floor), 'f', 2)
              << (goal ? " (goal <= 1.5)\n" : " (no goal)\n");
        out().flush();
        list->stop();
        QCoreApplication::processEvents();
    };

    measure("plain fill", true);

    // The requests of one fill, by path, at a forwarding stand-in.
    {
        StandIn standIn;
        // Set before the list is made, so the log also holds what its first set-up asks for.
        db.routeThrough(standIn);
        auto *list = new DOCUMENTLIST_PERSON(nullptr, false);
        int rows = 0;
        fillRound(list, &rows);
        QMap<QString, int> byPath;
        // Equal methods and paths add up under one key, and the map prints them in sorted order.
        for (const StandIn::Logged &request : standIn.log())
            ++byPath[request.method + ' ' + QUrl::fromPercentEncoding(request.path)];
        out() << "requests of one fill:\n";
        for (auto it = byPath.constBegin(); it != byPath.constEnd(); ++it)
            out() << "  " << it.value() << "  " << it.key() << "\n";
        out().flush();
        list->stop();
        QCoreApplication::processEvents();
        TestSupport::configureWorkingDatabase(server.host, server.port, db.name);
    }

    // Stored only now, so the plain fills ran without it. The function turns "Surname 7" into
    // "SURNAME 7", and the next one makes "FS" of "First 7" and "Surname 7".
    db.put("col1", "column",
        { { "name", "Upper" }, { "doctypes", QStringList { "person" } }, { "active", true },
            { "documentlist", "function(r){return r.value.surname.toUpperCase()}" } });
    db.put("col2", "column",
        { { "name", "Initials" }, { "doctypes", QStringList { "person" } }, { "active", true },
            { "documentlist",
                "function(r){return r.value.firstname.charAt(0) + r.value.surname.charAt(0)}" } });
    measure("fill with two custom columns", false);

    db.drop();
    return 0;
}
