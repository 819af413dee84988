// Import of a generated dump of 2,000 documents (persons, companies,
// projects and links between them) into an empty database, beside the floor:
// the same documents written with one _bulk_docs request per 500. Then the
// export of that database. Run it with a server:
// tests/support/run-test.sh bench/bench_dump [documents].

#include "database/request.h"
#include "store/db_create.h"
#include "store/dbimport_worker.h"
#include "store/dump_format.h"

#include "testsupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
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
    return doc;
}

// A quarter each of persons, companies and projects, the rest links from a
// project to a person or a company, in the order an export writes them.
QList<QVariantMap> generate(int count)
{
    const int each = count / 4;
    QList<QVariantMap> docs;
    for (int i = 0; i < each; ++i)
        docs.append(document(QStringLiteral("project-%1").arg(i), QStringLiteral("project"), QStringLiteral("Project %1").arg(i)));
    for (int i = 0; i < each; ++i)
        docs.append(document(QStringLiteral("company-%1").arg(i), QStringLiteral("company"), QStringLiteral("Company %1").arg(i)));
    for (int i = 0; i < each; ++i)
        docs.append(document(QStringLiteral("person-%1").arg(i), QStringLiteral("person"), QStringLiteral("Person %1").arg(i)));
    for (int i = 0; docs.size() < count; ++i) {
        const bool toPerson = i % 2 == 0;
        QVariantMap link;
        link.insert(QStringLiteral("_id"), QStringLiteral("link-%1").arg(i));
        link.insert(QStringLiteral("doctype"), QStringLiteral("link"));
        link.insert(QStringLiteral("id1"), QStringLiteral("project-%1").arg(i % each));
        link.insert(QStringLiteral("doctype1"), QStringLiteral("project"));
        link.insert(QStringLiteral("id2"), (toPerson ? QStringLiteral("person-%1") : QStringLiteral("company-%1")).arg(i % each));
        link.insert(QStringLiteral("doctype2"), toPerson ? QStringLiteral("person") : QStringLiteral("company"));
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench_dump"));
    TestSupport::initTestCase();
    QTextStream out(stdout);

    const int count = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 2000;
    const QList<QVariantMap> docs = generate(count);
    QByteArray dump;
    for (const QVariantMap &doc : docs)
        dump += DUMP_FORMAT::serialize(doc) + '\n';

    QElapsedTimer timer;

    // Import as database creation does it: ids kept.
    const QString kept = freshDatabase(QStringLiteral("benchimport"), true);
    qint64 keptMs = 0;
    int keptRequests = 0;
    {
        QScopedPointer<REQUEST> request(TestSupport::adminRequest(kept));
        DBIMPORT_worker worker;
        worker.setRequest(request.data());
        worker.newIds = false;
        worker.relink = false;
        QBuffer device(&dump);
        device.open(QIODevice::ReadOnly);
        timer.start();
        worker.import(&device);
        keptMs = timer.elapsed();
        keptRequests = worker.requests();
    }

    // Import as the import dialog does it: new ids, links relinked.
    const QString renamed = freshDatabase(QStringLiteral("benchimportnew"), true);
    qint64 newMs = 0;
    int newRequests = 0;
    {
        QScopedPointer<REQUEST> request(TestSupport::adminRequest(renamed));
        DBIMPORT_worker worker;
        worker.setRequest(request.data());
        worker.setParentId(QByteArrayLiteral("root"));
        QBuffer device(&dump);
        device.open(QIODevice::ReadOnly);
        timer.start();
        worker.import(&device);
        newMs = timer.elapsed();
        newRequests = worker.requests();
    }

    const QString floor = freshDatabase(QStringLiteral("benchbulk"), false);
    qint64 floorMs = 0;
    int floorRequests = 0;
    {
        QScopedPointer<REQUEST> request(TestSupport::adminRequest(floor));
        timer.start();
        for (int start = 0; start < docs.size(); start += 500) {
            QVariantList batch;
            for (int i = start; i < qMin(docs.size(), start + 500); ++i)
                batch.append(docs.at(i));
            request->post(QByteArrayLiteral("_bulk_docs"), QVariantMap{{QStringLiteral("docs"), batch}});
            ++floorRequests;
        }
        floorMs = timer.elapsed();
    }

    qint64 exportMs = 0;
    DUMP_FORMAT::ExportResult exported;
    QByteArray written;
    {
        QScopedPointer<REQUEST> request(TestSupport::adminRequest(kept));
        QBuffer device(&written);
        device.open(QIODevice::WriteOnly);
        timer.start();
        exported = DUMP_FORMAT::exportDatabase(request.data(), &device);
        exportMs = timer.elapsed();
    }

    out << "documents: " << docs.size() << " (" << dump.size() << " bytes of dump)\n";
    out << "import, ids kept:        " << keptMs << " ms, " << keptRequests << " requests\n";
    out << "import, new ids, relink: " << newMs << " ms, " << newRequests << " requests\n";
    out << "floor, _bulk_docs x500:  " << floorMs << " ms, " << floorRequests << " requests\n";
    out << "export:                  " << exportMs << " ms, " << exported.requests << " requests, "
        << exported.written << " written, " << exported.failed << " failed, "
        << (sortedLines(written) == sortedLines(dump) ? "same lines as the imported dump" : "lines differ from the imported dump")
        << "\n";
    out.flush();

    for (const QString &name : {kept, renamed, floor})
        TestSupport::dropDatabase(name);
    return 0;
}
