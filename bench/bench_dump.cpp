// Import of a generated dump of 2,000 documents or as many as asked
// (persons, companies, projects and links between them, some persons with a
// picture) into an empty database, beside the floor: the same documents written with one
// _bulk_docs request per 500. Then the export of that database into a file,
// beside the floor of reading its documents with their attachments in pages
// of _all_docs, and beside couchbackup when it is at hand (ORVI_COUCHBACKUP,
// else "couchbackup" on PATH). Each phase runs in several rounds, in turn
// with the others, and prints its time, requests and peak resident memory.
// Run it with a server:
//   tests/support/run-test.sh bench/bench_dump [documents] [rounds] [export]
// "export" leaves out the import phases: the database is written with
// _bulk_docs, as the floor of the import writes it.

#include "benchsupport.h"
#include "database/request.h"
#include "store/db_create.h"
#include "store/dbimport_worker.h"
#include "store/dump_format.h"
#include "testserver.h"
#include "testsupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>

#include <algorithm>
#include <sys/resource.h>

namespace {

QVariantMap document(const QString &id, const QString &doctype, const QString &name)
{
    QVariantMap doc;
    doc.insert(QStringLiteral("_id"), id);
    doc.insert(QStringLiteral("doctype"), doctype);
    if (doctype == QLatin1String("person")) {
        doc.insert(QStringLiteral("firstname"), QStringLiteral("Jan"));
        doc.insert(QStringLiteral("surname"), name);
    } else {
        doc.insert(QStringLiteral("name"), name);
    }
    doc.insert(QStringLiteral("zone"), QVariantList());
    if (doctype == QLatin1String("person") && name.endsWith(QLatin1Char('0'))) {
        const QByteArray picture = "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>"
            + name.toUtf8().repeated(40) + "</text></svg>";
        QVariantMap attachment { { QStringLiteral("content_type"), QStringLiteral("image/svg+xml") },
            { QStringLiteral("data"), QString::fromLatin1(picture.toBase64()) } };
        doc.insert(
            QStringLiteral("_attachments"), QVariantMap { { QStringLiteral("photo.svg"), attachment } });
    }
    return doc;
}

// A quarter each of persons, companies and projects, the rest links from a
// project to a person or a company, in the order an export writes them.
QList<QVariantMap> generate(int count)
{
    const int each = count / 4;
    QList<QVariantMap> docs;
    for (int i = 0; i < each; ++i)
        docs.append(document(QStringLiteral("project-%1").arg(i), QStringLiteral("project"),
            QStringLiteral("Project %1").arg(i)));
    for (int i = 0; i < each; ++i)
        docs.append(document(QStringLiteral("company-%1").arg(i), QStringLiteral("company"),
            QStringLiteral("Company %1").arg(i)));
    for (int i = 0; i < each; ++i)
        docs.append(document(QStringLiteral("person-%1").arg(i), QStringLiteral("person"),
            QStringLiteral("Person %1").arg(i)));
    for (int i = 0; docs.size() < count; ++i) {
        const bool toPerson = i % 2 == 0;
        QVariantMap link;
        link.insert(QStringLiteral("_id"), QStringLiteral("link-%1").arg(i));
        link.insert(QStringLiteral("doctype"), QStringLiteral("link"));
        link.insert(QStringLiteral("id1"), QStringLiteral("project-%1").arg(i % each));
        link.insert(QStringLiteral("doctype1"), QStringLiteral("project"));
        link.insert(QStringLiteral("id2"),
            (toPerson ? QStringLiteral("person-%1") : QStringLiteral("company-%1")).arg(i % each));
        link.insert(
            QStringLiteral("doctype2"), toPerson ? QStringLiteral("person") : QStringLiteral("company"));
        docs.append(link);
    }
    return docs;
}

QString freshDatabase(const QString &prefix, bool withViews)
{
    const QString name = TestSupport::freshDatabaseName(prefix);
    QScopedPointer<REQUEST> request(TestSupport::adminRequest(name));
    request->putRaw(QByteArray(), QByteArray());
    if (withViews)
        TestSupport::uploadViews(name);
    return name;
}

// The export writes in the server's collation of ids, not in generation order.
QList<QByteArray> sortedLines(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    std::sort(lines.begin(), lines.end());
    return lines;
}

using BenchSupport::Phase;

int importDump(const QString &db, const QByteArray &dump, bool newIds)
{
    QScopedPointer<REQUEST> request(TestSupport::adminRequest(db));
    DBIMPORT_worker worker;
    worker.setRequest(request.data());
    // As database creation imports (ids kept), or as the import dialog does.
    worker.newIds = newIds;
    worker.relink = newIds;
    worker.setParentId(QByteArrayLiteral("root"));
    QByteArray bytes = dump;
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    worker.import(&device);
    if (worker.failed())
        QTextStream(stdout) << "import failed for " << worker.failed() << " lines\n";
    return worker.requests();
}

int bulkWrite(const QString &db, const QList<QVariantMap> &docs)
{
    QScopedPointer<REQUEST> request(TestSupport::adminRequest(db));
    int requests = 0;
    for (int start = 0; start < docs.size(); start += 500) {
        QVariantList batch;
        for (int i = start; i < qMin(docs.size(), start + 500); ++i)
            batch.append(docs.at(i));
        request->post(QByteArrayLiteral("_bulk_docs"), QVariantMap { { QStringLiteral("docs"), batch } });
        ++requests;
    }
    return requests;
}

int readPages(const QString &db)
{
    QScopedPointer<REQUEST> request(TestSupport::adminRequest(db));
    int requests = 0;
    QString startKey;
    for (;;) {
        QueryItems query { { QStringLiteral("include_docs"), QStringLiteral("true") },
            { QStringLiteral("attachments"), QStringLiteral("true") },
            { QStringLiteral("limit"), QStringLiteral("201") } };
        if (!startKey.isEmpty())
            query.append(qMakePair(QStringLiteral("startkey"), QString::fromUtf8(REQUEST::json(startKey))));
        const QVariantList rows
            = request->get(QByteArrayLiteral("_all_docs"), query).value(QStringLiteral("rows")).toList();
        ++requests;
        if (rows.size() <= 200)
            break;
        startKey = rows.last().toMap().value(QStringLiteral("id")).toString();
    }
    return requests;
}

// The peak resident memory of the process, in MB, as getrusage() tells it;
// since the last BenchSupport::resetPeakMemory() on Linux.
double maxRssMb()
{
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

QString couchbackup()
{
    const QString named = qEnvironmentVariable("ORVI_COUCHBACKUP");
    return named.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("couchbackup")) : named;
}

// couchbackup of db into path; 1 for its one run.
int runCouchbackup(const QString &program, const QString &db, const QString &path)
{
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    QUrl url;
    url.setScheme(server.scheme.isEmpty() ? QStringLiteral("http") : server.scheme);
    url.setHost(server.host);
    url.setPort(server.port);
    url.setUserName(server.user);
    url.setPassword(server.password);
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program,
        { QStringLiteral("--url"), url.toString(), QStringLiteral("--db"), db, QStringLiteral("--output"),
            path });
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        QTextStream(stdout) << "couchbackup failed: " << process.exitCode() << "\n";
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchSupport::printServer();
    QCoreApplication::setApplicationName(QStringLiteral("bench_dump"));
    TestSupport::initTestCase();
    QTextStream out(stdout);

    const int count = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 2000;
    const int rounds = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 5;
    const bool importing = argc <= 3 || QLatin1String(argv[3]) != QLatin1String("export");
    const QString peer = couchbackup();
    const QList<QVariantMap> docs = generate(count);
    QByteArray dump;
    for (const QVariantMap &doc : docs)
        dump += DUMP_FORMAT::serialize(doc) + '\n';
    const QList<QByteArray> dumpLines = sortedLines(dump);
    QTemporaryDir folder;
    const QString exportPath = folder.filePath(QStringLiteral("export.json"));

    Phase kept, renamed, floor, exported, read, peerRun;
    QStringList databases;
    bool sameLines = true;
    int failed = 0;
    double startMb = 0;
    double exportMaxRss = 0;
    for (int round = 0; round < rounds; ++round) {
        const QString keptDb = freshDatabase(QStringLiteral("benchimport"), true);
        databases << keptDb;
        if (importing) {
            const QString newDb = freshDatabase(QStringLiteral("benchimportnew"), true);
            // The floor writes into a database with the same design document:
            // the test server's writes cost more with one.
            const QString floorDb = freshDatabase(QStringLiteral("benchbulk"), true);
            databases << newDb << floorDb;
            kept.run([&] { return importDump(keptDb, dump, false); });
            renamed.run([&] { return importDump(newDb, dump, true); });
            floor.run([&] { return bulkWrite(floorDb, docs); });
        } else {
            bulkWrite(keptDb, docs);
        }

        // The database's export index is built once, as a database in use
        // has it; the export then reads it.
        {
            QScopedPointer<REQUEST> request(TestSupport::adminRequest(keptDb));
            request->timeout = 3000000;
            request->get(QByteArrayLiteral("_design/lists/_view/all-documents-export"),
                { qMakePair(QStringLiteral("limit"), QStringLiteral("0")) });
        }
        startMb = qMax(startMb, BenchSupport::residentMemoryMb());
        exported.run([&] {
            QScopedPointer<REQUEST> request(TestSupport::adminRequest(keptDb));
            QFile device(exportPath);
            device.open(QIODevice::WriteOnly | QIODevice::Truncate);
            const DUMP_FORMAT::ExportResult result = DUMP_FORMAT::exportDatabase(request.data(), &device);
            failed += result.failed + (result.complete() ? 0 : 1);
            exportMaxRss = qMax(exportMaxRss, maxRssMb());
            return result.requests;
        });
        {
            QFile file(exportPath);
            file.open(QIODevice::ReadOnly);
            sameLines = sameLines && sortedLines(file.readAll()) == dumpLines;
        }
        read.run([&] { return readPages(keptDb); });
        if (!peer.isEmpty())
            peerRun.run([&] {
                return runCouchbackup(peer, keptDb, folder.filePath(QStringLiteral("couchbackup.txt")));
            });
    }

    out << "documents: " << docs.size() << " (" << dump.size() << " bytes of dump), " << rounds
        << " rounds\n";
    if (importing) {
        out << "import, ids kept:        " << kept.text(rounds) << "\n";
        out << "import, new ids, relink: " << renamed.text(rounds) << "\n";
        out << "floor, _bulk_docs x500:  " << floor.text(rounds) << "\n";
        out << BenchSupport::ratio("import kept / floor", kept, floor, 3);
        out << BenchSupport::ratio("import new / floor", renamed, floor, 3);
    }
    out << "export:                  " << exported.text(rounds) << ", " << failed << " failed, "
        << (sameLines ? "same lines as the imported dump" : "lines differ from the imported dump") << "\n";
    out << "export memory:           " << QString::number(startMb, 'f', 1) << " MB resident at the start, "
        << QString::number(exportMaxRss, 'f', 1) << " MB peak (ru_maxrss)\n";
    out << "floor, _all_docs pages:  " << read.text(rounds) << "\n";
    out << BenchSupport::ratio("export / floor", exported, read, 1.5);
    if (peer.isEmpty()) {
        out << "ratio export / couchbackup: not measured (couchbackup is not installed)\n";
    } else {
        out << "peer, couchbackup:       " << peerRun.text(rounds) << " (" << peer << ")\n";
        out << BenchSupport::ratio("export / couchbackup", exported, peerRun, 1.2);
    }
    out.flush();

    for (const QString &name : qAsConst(databases))
        TestSupport::dropDatabase(name);
    return 0;
}
