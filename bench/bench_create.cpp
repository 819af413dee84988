// The database that the setup wizard's default road makes, by
// DB_CREATE::create (a missing database, the initial data and the design
// document), beside the floor: the same design document written with one
// PUT and the same initial documents with one _bulk_docs, into a database
// made for them. The two run in turn, each on a database of its own. Run it
// with a server: tests/support/run-test.sh bench/bench_create [rounds].

#include "benchsupport.h"
#include "database/json.h"
#include "database/request.h"
#include "standin.h"
#include "store/db_create.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

namespace {

using BenchSupport::Phase;

QVariantList initialDocuments()
{
    QVariantList docs;
    QFile dump(QStringLiteral(":/orvi.dump.json"));
    if (!dump.open(QIODevice::ReadOnly))
        return docs;
    while (!dump.atEnd()) {
        const QByteArray line = dump.readLine().trimmed();
        if (!line.isEmpty())
            docs.append(Json::parse(line));
    }
    return docs;
}

bool create(const QString &db, int port = 0)
{
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    DB_CREATE creator;
    return creator.create(port ? QByteArrayLiteral("127.0.0.1") : server.host.toUtf8(),
        port ? port : server.port, server.scheme == QLatin1String("https"), db.toUtf8(), server.user.toUtf8(),
        server.password.toUtf8());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchSupport::printServer();
    QCoreApplication::setApplicationName(QStringLiteral("bench_create"));
    TestSupport::initTestCase();
    QTextStream out(stdout);

    const int rounds = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 10;
    const QVariantList docs = initialDocuments();
    const QVariantMap design = DB_CREATE::withResourceViews(QVariantMap());

    // One creation first, unmeasured, through a stand-in that counts its
    // requests; the server's first creation also warms it up.
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    StandIn counter;
    counter.forwardTo(server.host, server.port);
    const QString counted = TestSupport::freshDatabaseName(QStringLiteral("benchcount"));
    const bool countedOk = create(counted, counter.port());
    int writes = 0;
    for (const StandIn::Logged &logged : counter.log())
        writes += StandIn::isWrite(logged.method, logged.path);
    QString revision;
    {
        QScopedPointer<REQUEST> request(TestSupport::adminRequest(counted));
        revision = request->get(QByteArrayLiteral("_design/lists")).value(QStringLiteral("_rev")).toString();
    }
    TestSupport::dropDatabase(counted);

    Phase created, made, floor;
    int failed = countedOk ? 0 : 1;
    QStringList databases;
    for (int round = 0; round < rounds; ++round) {
        const QString createdDb = TestSupport::freshDatabaseName(QStringLiteral("benchcreate"));
        const QString floorDb = TestSupport::freshDatabaseName(QStringLiteral("benchfloor"));
        databases << createdDb << floorDb;
        created.run([&] {
            failed += create(createdDb) ? 0 : 1;
            return counter.count();
        });
        QScopedPointer<REQUEST> request(TestSupport::adminRequest(floorDb));
        made.run([&] {
            failed
                += request->putRaw(QByteArray(), QByteArray()).value(QStringLiteral("ok")).toBool() ? 0 : 1;
            return 1;
        });
        floor.run([&] {
            failed += request->put(design).value(QStringLiteral("ok")).toBool() ? 0 : 1;
            request->post(QByteArrayLiteral("_bulk_docs"), QVariantMap { { QStringLiteral("docs"), docs } });
            return 2;
        });
    }

    out << "initial documents: " << docs.size()
        << ", views: " << design.value(QStringLiteral("views")).toMap().size() << ", " << rounds
        << " rounds\n";
    out << "one creation: " << counter.count() << " requests, " << writes
        << " writes, design document at revision " << revision << "\n";
    out << "DB_CREATE::create:           " << created.text(rounds) << "\n";
    out << "database PUT (not in floor): " << made.text(rounds) << "\n";
    out << "floor, design PUT + bulk:    " << floor.text(rounds) << "\n";
    if (failed)
        out << failed << " steps failed\n";
    out << BenchSupport::ratio("create / floor", created, floor, 2);
    out.flush();

    for (const QString &name : qAsConst(databases))
        TestSupport::dropDatabase(name);
    return 0;
}
