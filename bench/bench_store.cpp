// Load and unchanged save of a project with all ten relation lists and 50
// links through the document store, beside two floors: for the load, the
// same data read with one _all_docs request (the project and its link
// documents) and one view query; for the save, one PUT of the same
// document and one view query of its links. Requests are counted at a
// stand-in that forwards to the server. Run it with a server:
// tests/support/run-test.sh <exe> [rounds].

#include "benchsupport.h"
#include "database/request.h"
#include "standin.h"
#include "store/ioorvi.h"
#include "store/relationlists.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

namespace {

struct Figure
{
    int requests = 0;
    qint64 nanoseconds = 0;
};

void writeFixture(const QString &db, QStringList *linkIds)
{
    QScopedPointer<REQUEST> writer(TestSupport::adminRequest(db));
    const auto put = [&](const QString &id, const QString &doctype, const QVariantMap &extra) {
        QVariantMap doc = extra;
        doc.insert(QStringLiteral("_id"), id);
        doc.insert(QStringLiteral("doctype"), doctype);
        writer->put(doc);
    };
    QVariantMap fields;
    fields.insert(QStringLiteral("name"), QStringLiteral("Benchmark project"));
    fields.insert(QStringLiteral("description"), QString(400, QLatin1Char('x')));
    put(QStringLiteral("p"), QStringLiteral("project"), fields);

    int n = 0;
    for (const RELATION_LISTS::Entry &list : RELATION_LISTS::of(QStringLiteral("project"))) {
        for (int i = 0; i < 5; ++i) {
            const QString other = QStringLiteral("%1-%2").arg(list.key).arg(i);
            const QString doctype = QString::fromLatin1(list.doctype);
            put(other, doctype, QVariantMap());
            QVariantMap link;
            link.insert(QStringLiteral("id1"), list.documentIsId1 ? QStringLiteral("p") : other);
            link.insert(QStringLiteral("doctype1"), list.documentIsId1 ? QStringLiteral("project") : doctype);
            link.insert(QStringLiteral("id2"), list.documentIsId1 ? other : QStringLiteral("p"));
            link.insert(QStringLiteral("doctype2"), list.documentIsId1 ? doctype : QStringLiteral("project"));
            const QString linkId = QStringLiteral("link-%1").arg(n++, 2, 10, QLatin1Char('0'));
            put(linkId, QStringLiteral("link"), link);
            linkIds->append(linkId);
        }
    }
}

QString line(const QString &what, const Figure &figure, int rounds)
{
    return QStringLiteral("%1 %2 requests  %3 ms")
        .arg(what, -34)
        .arg(figure.requests / rounds, 3)
        .arg(double(figure.nanoseconds) / rounds / 1e6, 8, 'f', 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchSupport::printServer();
    QCoreApplication::setApplicationName(QStringLiteral("bench_store"));
    TestSupport::initTestCase();
    QTextStream out(stdout);

    const int rounds = argc > 1 ? qMax(1, QString::fromLatin1(argv[1]).toInt()) : 20;
    const QString db = TestSupport::createWorkingDatabase(QStringLiteral("benchstore"));
    if (!TestSupport::uploadViews(db)) {
        out << "the views could not be uploaded\n";
        return 1;
    }
    QStringList linkIds;
    writeFixture(db, &linkIds);

    StandIn standIn;
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    standIn.forwardTo(server.host, server.port);
    TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), standIn.port(), db);

    // Builds every view index before anything is timed.
    const QVariantMap warm = IOORVI::load("p");
    IOORVI::save(warm);

    QueryItems allDocs;
    allDocs.append(qMakePair(QStringLiteral("keys"),
        QString::fromUtf8(REQUEST::json(QStringList(QStringList { "p" } + linkIds)))));
    allDocs.append(qMakePair(QStringLiteral("include_docs"), QStringLiteral("true")));
    QueryItems key;
    key.append(
        qMakePair(QStringLiteral("key"), QString::fromUtf8(REQUEST::json(QVariant(QStringLiteral("p"))))));

    // Every write leaves the design document's index behind; the next view
    // query of any kind brings it up to date. Each timed operation starts
    // with an index that is up to date, so that none pays for another's
    // write.
    const auto warmIndex = [&key]() {
        REQUEST request;
        request.get("_design/lists/_view/links-to-me", key);
    };

    Figure load;
    Figure save;
    Figure floor;
    Figure writeFloor;
    int lists = 0;
    int links = 0;
    QElapsedTimer timer;
    // The three run in turn within each round, so that none profits from a
    // server warmed up by the others.
    for (int round = 0; round < rounds; ++round) {
        warmIndex();
        standIn.clearLog();
        timer.start();
        const QVariantMap project = IOORVI::load("p");
        load.nanoseconds += timer.nsecsElapsed();
        load.requests += standIn.count();

        warmIndex();
        standIn.clearLog();
        timer.start();
        const QVariantMap answer = IOORVI::save(project);
        save.nanoseconds += timer.nsecsElapsed();
        save.requests += standIn.count();
        if (!answer.value(QStringLiteral("ok")).toBool()) {
            out << "save failed\n";
            return 1;
        }

        warmIndex();
        standIn.clearLog();
        timer.start();
        REQUEST request;
        const QVariantMap docs = request.get("_all_docs", allDocs);
        const QVariantMap view = request.get("_design/lists/_view/links-from-me", key);
        floor.nanoseconds += timer.nsecsElapsed();
        floor.requests += standIn.count();

        // The document as the save writes it, under the revision it made.
        QVariantMap stored = project;
        for (const RELATION_LISTS::Entry &list : RELATION_LISTS::of(QStringLiteral("project")))
            stored.remove(list.key);
        stored.insert(QStringLiteral("_rev"), answer.value(QStringLiteral("rev")));
        warmIndex();
        standIn.clearLog();
        timer.start();
        REQUEST writer;
        // In the order of the save: the read, then the write.
        const QVariantMap linkRows = writer.get("_design/lists/_view/links-from-me", key);
        const QVariantMap written = writer.put(stored);
        writeFloor.nanoseconds += timer.nsecsElapsed();
        writeFloor.requests += standIn.count();
        if (!written.value(QStringLiteral("ok")).toBool()
            || linkRows.value(QStringLiteral("rows")).toList().isEmpty()) {
            out << "the floor write failed\n";
            return 1;
        }

        if (round == 0) {
            for (const RELATION_LISTS::Entry &list : RELATION_LISTS::of(QStringLiteral("project"))) {
                ++lists;
                links += project.value(list.key).toList().size();
            }
            if (docs.value(QStringLiteral("rows")).toList().size() != 1 + linkIds.size()
                || view.value(QStringLiteral("rows")).toList().isEmpty()) {
                out << "the floor read did not see the data\n";
                return 1;
            }
        }
    }

    out << QStringLiteral(
        "bench_store: project with %1 relation lists and %2 links, %3 rounds, requests counted "
        "at the forwarding stand-in, mean per operation\n")
               .arg(lists)
               .arg(links)
               .arg(rounds);
    out << line(QStringLiteral("IOORVI::load"), load, rounds) << '\n';
    out << line(QStringLiteral("IOORVI::save (unchanged)"), save, rounds) << '\n';
    out << line(QStringLiteral("floor: _all_docs keys + 1 view"), floor, rounds) << '\n';
    out << line(QStringLiteral("floor: PUT + 1 view"), writeFloor, rounds) << '\n';
    out << "ratio save / floor: "
        << QString::number(double(save.nanoseconds) / qMax<qint64>(1, writeFloor.nanoseconds), 'f', 2)
        << " (goal <= 1.5)\n";
    out.flush();

    TestSupport::configureWorkingDatabase(server.host, server.port, db);
    TestSupport::dropDatabase(db);
    return 0;
}
