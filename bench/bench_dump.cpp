// Import of a generated dump of 2,000 documents (persons, companies,
// projects and links between them, some persons with a picture) into an
// empty database, beside the floor: the same documents written with one
// _bulk_docs request per 500. Then the export of that database, beside the
// floor of reading its documents with their attachments in pages of
// _all_docs. Each phase runs in several rounds, in turn with the others,
// and prints its time, requests and peak resident memory. Run it with a
// server: tests/support/run-test.sh bench/bench_dump [documents] [rounds].

#include "benchsupport.h"
#include "database/request.h"
#include "store/db_create.h"
#include "store/dbimport_worker.h"
#include "store/dump_format.h"
#include "testsupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <algorithm>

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
    const QList<QVariantMap> docs = generate(count);
    QByteArray dump;
    for (const QVariantMap &doc : docs)
        dump += DUMP_FORMAT::serialize(doc) + '\n';

    Phase kept, renamed, floor, exported, read;
    QStringList databases;
    QByteArray written;
    bool sameLines = true;
    int failed = 0;
    for (int round = 0; round < rounds; ++round) {
        const QString keptDb = freshDatabase(QStringLiteral("benchimport"), true);
        const QString newDb = freshDatabase(QStringLiteral("benchimportnew"), true);
        // The floor writes into a database with the same design document:
        // the test server's writes cost more with one.
        const QString floorDb = freshDatabase(QStringLiteral("benchbulk"), true);
        databases << keptDb << newDb << floorDb;
        kept.run([&] { return importDump(keptDb, dump, false); });
        renamed.run([&] { return importDump(newDb, dump, true); });
        floor.run([&] { return bulkWrite(floorDb, docs); });

        // The database's export index is built once, as a database in use
        // has it; the export then reads it.
        {
            QScopedPointer<REQUEST> request(TestSupport::adminRequest(keptDb));
            request->timeout = 300000;
            request->get(QByteArrayLiteral("_design/lists/_view/all-documents-export"),
                { qMakePair(QStringLiteral("limit"), QStringLiteral("0")) });
        }
        exported.run([&] {
            QScopedPointer<REQUEST> request(TestSupport::adminRequest(keptDb));
            written.clear();
            QBuffer device(&written);
            device.open(QIODevice::WriteOnly);
            const DUMP_FORMAT::ExportResult result = DUMP_FORMAT::exportDatabase(request.data(), &device);
            failed += result.failed;
            return result.requests;
        });
        sameLines = sameLines && sortedLines(written) == sortedLines(dump);
        read.run([&] { return readPages(keptDb); });
    }

    out << "documents: " << docs.size() << " (" << dump.size() << " bytes of dump), " << rounds
        << " rounds\n";
    out << "import, ids kept:        " << kept.text(rounds) << "\n";
    out << "import, new ids, relink: " << renamed.text(rounds) << "\n";
    out << "floor, _bulk_docs x500:  " << floor.text(rounds) << "\n";
    out << BenchSupport::ratio("import kept / floor", kept, floor, 3);
    out << BenchSupport::ratio("import new / floor", renamed, floor, 3);
    out << "export:                  " << exported.text(rounds) << ", " << failed << " failed, "
        << (sameLines ? "same lines as the imported dump" : "lines differ from the imported dump") << "\n";
    out << "floor, _all_docs pages:  " << read.text(rounds) << "\n";
    out << BenchSupport::ratio("export / floor", exported, read, 3);
    out.flush();

    for (const QString &name : qAsConst(databases))
        TestSupport::dropDatabase(name);
    return 0;
}
