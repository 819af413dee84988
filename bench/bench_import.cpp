// Import of 10,000 persons (two phones and an e-mail each) under a project
// from a generated CSV file and from the same persons as vCards, beside the
// floor: the same persons and their links written with one _bulk_docs
// request per 500 documents. Every request goes through a stand-in that
// forwards it to the server and counts it. Prints the time, requests and
// peak resident memory of each. Run it with a server:
// tests/support/run-test.sh bench/bench_import [persons] [rounds].

#include "benchsupport.h"
#include "database/request.h"
#include "import/import_data_csv.h"
#include "import/import_data_vcf.h"
#include "standin.h"
#include "testsupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTextStream>

namespace {

using BenchSupport::Phase;

// One header line, then one line per person. Every %1 takes the same number, so person 7 is Jan7
// Novák7 with the phones +420 600 7 and +420 200 7. The header names are the ones importCsv maps
// to fields, so the two must change together.
QByteArray csvFile(int persons)
{
    QByteArray csv = "first,last,mobile,office,mail\n";
    for (int i = 0; i < persons; ++i)
        csv += QStringLiteral("Jan%1,Novák%1,+420 600 %1,+420 200 %1,jan%1@example.test\n").arg(i).toUtf8();
    return csv;
}

// The same persons as csvFile, with the same numbers in names, phones and e-mail, so that both
// imports carry equal data. The lines end in CRLF, as the vCard format asks.
QByteArray vcfFile(int persons)
{
    QByteArray vcf;
    for (int i = 0; i < persons; ++i) {
        vcf += QStringLiteral(
            "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Novák%1;Jan%1;;;\r\nTEL;TYPE=CELL:+420 600 %1\r\n"
            "TEL;TYPE=WORK:+420 200 %1\r\nEMAIL;TYPE=INTERNET:jan%1@example.test\r\nEND:VCARD\r\n")
                   .arg(i)
                   .toUtf8();
    }
    return vcf;
}

// Call it after startImport(). The local event loop keeps this thread's events served while the
// importer works, which a bare wait() would not do.
void waitFor(IMPORT_DATA_plugin *importer)
{
    QEventLoop loop;
    QObject::connect(importer, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    loop.exec();
    // The finished signal is emitted shortly before the thread has really ended. Waiting here lets
    // the caller delete the importer, since destroying a QThread that still runs aborts the
    // program.
    importer->wait();
    // An incomplete import is only reported, with the start of its report; its time still goes
    // into the phase.
    if (!importer->isClean())
        QTextStream(stdout) << "import incomplete: " << importer->report().left(300) << "\n";
}

void importCsv(const QByteArray &bytes)
{
    // QBuffer needs a byte array it may modify, hence the copy. Data, buffer and stream are
    // declared before the importer, so they are destroyed after it and the stream pointer it was
    // given stays valid.
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QTextStream stream(&buffer);
    // From the field of a person to the header of the CSV column. The phone takes two columns,
    // which gives the two phones per person that bulkWrite also writes.
    const QHash<QString, QString> mapping { { QStringLiteral("firstname"), QStringLiteral("first") },
        { QStringLiteral("surname"), QStringLiteral("last") },
        { QStringLiteral("phone"), QStringLiteral("mobile,office") },
        { QStringLiteral("email"), QStringLiteral("mail") } };
    QScopedPointer<IMPORT_DATA_csv> importer(new IMPORT_DATA_csv(
        &stream, QByteArrayLiteral("P"), QByteArrayLiteral("UTF-8"), QStringLiteral(","), mapping));
    importer->startImport();
    waitFor(importer.data());
}

void importVcf(const QByteArray &bytes)
{
    // The same order of declarations as in importCsv, for the same reason: the importer has to go
    // before the stream it was given.
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QTextStream stream(&buffer);
    QScopedPointer<IMPORT_DATA_vcf> importer(new IMPORT_DATA_vcf(&stream, QByteArrayLiteral("P")));
    importer->startImport();
    waitFor(importer.data());
}

// The floor: what an import writes, built here and sent in batches of 500.
void bulkWrite(StandIn &standIn, const QString &db, int persons)
{
    QScopedPointer<REQUEST> request(TestSupport::adminRequest(db));
    request->hostname = QStringLiteral("127.0.0.1");
    request->port = standIn.port();
    QVariantList batch;
    auto flush = [&] {
        // When the count is a multiple of 500, the last full batch has already been sent and the
        // closing flush finds nothing; without this check it would post an empty batch and add a
        // request to the floor.
        if (batch.isEmpty())
            return;
        request->post(QByteArrayLiteral("_bulk_docs"), QVariantMap { { QStringLiteral("docs"), batch } });
        batch.clear();
    };
    for (int i = 0; i < persons; ++i) {
        // The id is derived from the number alone, so the loop for the links can name the person
        // again without reading the server's answers.
        const QString id = QStringLiteral("person-%1").arg(i);
        QVariantMap person { { QStringLiteral("_id"), id },
            { QStringLiteral("doctype"), QStringLiteral("person") },
            { QStringLiteral("firstname"), QStringLiteral("Jan%1").arg(i) },
            { QStringLiteral("surname"), QStringLiteral("Novák%1").arg(i) },
            { QStringLiteral("zone"), QVariantList() } };
        // The notes repeat the CSV headers mobile, office and mail.
        person.insert(QStringLiteral("phone"),
            QVariantList { QVariantMap { { QStringLiteral("phone"), QStringLiteral("+420 600 %1").arg(i) },
                               { QStringLiteral("note"), QStringLiteral("mobile") } },
                QVariantMap { { QStringLiteral("phone"), QStringLiteral("+420 200 %1").arg(i) },
                    { QStringLiteral("note"), QStringLiteral("office") } } });
        person.insert(QStringLiteral("email"),
            QVariantList {
                QVariantMap { { QStringLiteral("email"), QStringLiteral("jan%1@example.test").arg(i) },
                    { QStringLiteral("note"), QStringLiteral("mail") } } });
        batch.append(person);
        if (batch.size() == 500)
            flush();
    }
    // Sends the remaining persons before the first link, so the two kinds never share a batch:
    // 1,200 persons make three requests for persons and three for links, 10,000 make 20 and 20.
    flush();
    for (int i = 0; i < persons; ++i) {
        batch.append(QVariantMap { { QStringLiteral("_id"), QStringLiteral("link-%1").arg(i) },
            { QStringLiteral("doctype"), QStringLiteral("link") },
            { QStringLiteral("id1"), QStringLiteral("P") },
            { QStringLiteral("doctype1"), QStringLiteral("project") },
            { QStringLiteral("id2"), QStringLiteral("person-%1").arg(i) },
            { QStringLiteral("doctype2"), QStringLiteral("person") } });
        if (batch.size() == 500)
            flush();
    }
    flush();
}

// The PUT with an empty path addresses the database itself and creates it; the views can be
// uploaded only after that. The caller has to drop the database.
QString freshDatabase(const QString &prefix)
{
    const QString name = TestSupport::freshDatabaseName(prefix);
    QScopedPointer<REQUEST> request(TestSupport::adminRequest(name));
    request->putRaw(QByteArray(), QByteArray());
    TestSupport::uploadViews(name);
    return name;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchSupport::printServer();
    QCoreApplication::setApplicationName(QStringLiteral("bench_import"));
    TestSupport::initTestCase();
    QTextStream out(stdout);

    const int persons = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 10000;
    const int rounds = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 3;
    // Both inputs are built once, before the rounds, so generating them is in no timing.
    const QByteArray csv = csvFile(persons);
    const QByteArray vcf = vcfFile(persons);

    StandIn standIn;
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    standIn.forwardTo(server.host, server.port);
    standIn.setKeepAlive(true);

    Phase csvPhase, vcfPhase, floor;
    // A phase's requests are those the stand-in saw during its work.
    const auto counted = [&standIn](Phase &phase, auto work) {
        // Cleared right before the work, so requests made for setting up or by the phase before
        // are not counted; the count is read once the work has returned.
        standIn.clearLog();
        phase.run([&] {
            work();
            return standIn.count();
        });
    };
    QStringList databases;
    for (int round = 0; round < rounds; ++round) {
        // New databases for every round, created outside the timed work. The floor writes fixed
        // ids such as person-0, which would meet conflicts in a database already filled by an
        // earlier round.
        const QString csvDb = freshDatabase(QStringLiteral("benchcsv"));
        const QString vcfDb = freshDatabase(QStringLiteral("benchvcf"));
        const QString floorDb = freshDatabase(QStringLiteral("benchfloor"));
        databases << csvDb << vcfDb << floorDb;
        // The importers get no database as an argument, so the working database is switched before
        // each one. The floor needs no switch, as bulkWrite is told its database.
        TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), standIn.port(), csvDb);
        counted(csvPhase, [&] { importCsv(csv); });
        TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), standIn.port(), vcfDb);
        counted(vcfPhase, [&] { importVcf(vcf); });
        counted(floor, [&] { bulkWrite(standIn, floorDb, persons); });
    }

    out << "persons: " << persons << " (CSV " << csv.size() << " bytes, vCard " << vcf.size() << " bytes), "
        << rounds << " rounds\n";
    out << "csv import:              " << csvPhase.text(rounds) << "\n";
    out << "vcf import:              " << vcfPhase.text(rounds) << "\n";
    out << "floor, _bulk_docs x500:  " << floor.text(rounds) << "\n";
    out << BenchSupport::ratio("csv import / floor", csvPhase, floor, 3);
    out << BenchSupport::ratio("vcf import / floor", vcfPhase, floor, 3);
    out.flush();
    // Dropped only now, after the last measurement, so that no round runs beside the clearing up
    // of another.
    for (const QString &db : qAsConst(databases))
        TestSupport::dropDatabase(db);
    return 0;
}
