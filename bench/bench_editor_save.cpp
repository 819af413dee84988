// Save in an editor window, from the click until documentSaved, for a
// person whose name changed, a project with ten relation lists shown and
// one of them changed, and a new note under the project, on a database of
// 2,000 documents (or as many as asked). Each beside the same floor in the same round: one view
// query of the document's links (its children for the project, its parents
// for the others) and one PUT of the same document. Requests
// are counted at a stand-in that forwards to the server.
// Run it with a server: tests/support/run-test.sh bench/bench_editor_save [rounds] [documents].

#include "benchsupport.h"
#include "database/request.h"
#include "doctypes/doctypes.h"
#include "document/document.h"
#include "lists/documentlist.h"
#include "lists/documentlist_form_adapter.h"
#include "lists/documentlist_model.h"
#include "recordsfixture.h"
#include "standin.h"
#include "store/relationlists.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScopedPointer>
#include <QTabWidget>
#include <QTest>
#include <QTextStream>

#include <algorithm>

namespace {

// The documents of the database (the second argument).
int documents = 2000;

// 2,000 documents: persons, projects, notes and the links between them,
// written past the program in batches. Among them the person "bp" under
// the project "bproj", which has three documents in each of its ten lists.
void writeFixture(StoreDb &db)
{
    QScopedPointer<REQUEST> writer(TestSupport::adminRequest(db.name));
    QVariantList docs;
    const auto add = [&docs](const QString &id, const QString &doctype, const QVariantMap &fields) {
        QVariantMap doc = fields;
        doc.insert(QStringLiteral("_id"), id);
        doc.insert(QStringLiteral("doctype"), doctype);
        docs.append(doc);
    };
    const auto link
        = [&add](const QString &id1, const QString &doctype1, const QString &id2, const QString &doctype2) {
              static int n = 0;
              add(QStringLiteral("link-%1").arg(n++, 5, 10, QLatin1Char('0')), QStringLiteral("link"),
                  { { QStringLiteral("id1"), id1 }, { QStringLiteral("doctype1"), doctype1 },
                      { QStringLiteral("id2"), id2 }, { QStringLiteral("doctype2"), doctype2 } });
          };
    const QString text = QString(300, QLatin1Char('x'));
    add(QStringLiteral("root"), QStringLiteral("project"),
        { { QStringLiteral("name"), QStringLiteral("Root") } });
    add(QStringLiteral("bproj"), QStringLiteral("project"),
        { { QStringLiteral("name"), QStringLiteral("Benchmark project") },
            { QStringLiteral("description"), text } });
    link(QStringLiteral("root"), QStringLiteral("project"), QStringLiteral("bproj"),
        QStringLiteral("project"));
    for (const RELATION_LISTS::Entry &list : RELATION_LISTS::of(QStringLiteral("project"))) {
        const QString doctype = QString::fromLatin1(list.doctype);
        for (int i = 0; i < 3; ++i) {
            const QString other = QStringLiteral("%1-%2").arg(list.key).arg(i);
            add(other, doctype, { { QStringLiteral("name"), other } });
            if (list.documentIsId1)
                link(QStringLiteral("bproj"), QStringLiteral("project"), other, doctype);
            else
                link(other, doctype, QStringLiteral("bproj"), QStringLiteral("project"));
        }
    }
    add(QStringLiteral("bp"), QStringLiteral("person"),
        { { QStringLiteral("firstname"), QStringLiteral("Bench") },
            { QStringLiteral("surname"), QStringLiteral("Person") },
            { QStringLiteral("description"), text } });
    link(QStringLiteral("bproj"), QStringLiteral("project"), QStringLiteral("bp"), QStringLiteral("person"));
    add(QStringLiteral("spare"), QStringLiteral("person"),
        { { QStringLiteral("firstname"), QStringLiteral("Spare") } });
    link(
        QStringLiteral("root"), QStringLiteral("project"), QStringLiteral("spare"), QStringLiteral("person"));
    // The rest: projects under the root, each with persons and notes.
    int project = 0;
    while (docs.size() < documents) {
        const QString id = QStringLiteral("project-%1").arg(project++);
        add(id, QStringLiteral("project"),
            { { QStringLiteral("name"), id }, { QStringLiteral("description"), text } });
        link(QStringLiteral("root"), QStringLiteral("project"), id, QStringLiteral("project"));
        for (int i = 0; i < 3 && docs.size() < documents - 1; ++i) {
            const QString person = QStringLiteral("%1-person-%2").arg(id).arg(i);
            add(person, QStringLiteral("person"), { { QStringLiteral("firstname"), person } });
            link(id, QStringLiteral("project"), person, QStringLiteral("person"));
        }
    }
    for (int start = 0; start < docs.size(); start += 500) {
        QVariantMap body;
        body.insert(QStringLiteral("docs"), docs.mid(start, 500));
        writer->post("_bulk_docs", body);
    }
}

// Every write leaves the design document's index behind, and the next
// view query of any kind brings it up to date: each timed part starts with
// an index that is up to date, so that none pays for another's write.
//
// CouchDB answers a query of an index that is still being built with a
// time-out after a minute, and goes on building it: the first warm-up of a
// large database asks again until it is answered.
void warmIndex()
{
    REQUEST request;
    request.timeout = 600000;
    request.silent = true;
    for (int tries = 0; tries < 60; ++tries) {
        if (request
                .get("_design/lists/_view/links-to-me",
                    { { QStringLiteral("key"), QStringLiteral("\"none\"") },
                        { QStringLiteral("limit"), QStringLiteral("1") } })
                .contains(QStringLiteral("rows")))
            return;
    }
}

struct Case
{
    explicit Case(const QString &name) : what(name) { }
    QString what;
    QList<qint64> save;
    QList<qint64> floor;
    int requests = 0;
    int floorRequests = 0;
    int failures = 0;
};

qint64 median(QList<qint64> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Until the lists of the shown tabs have been filled: no request for
// 100 ms.
void settle(StandIn &standIn)
{
    for (int i = 0; i < 50; ++i) {
        standIn.clearLog();
        QTest::qWait(100);
        if (standIn.count() == 0)
            return;
    }
}

DOCUMENT *openEditor(const QByteArray &doctype, const QByteArray &id, bool everyTab, StandIn &standIn)
{
    DOCUMENT *window = DOCUMENT::create(nullptr, doctype);
    window->show();
    if (id.isEmpty())
        window->setParentId("bproj", "project");
    window->slotLoad(id);
    for (DOCUMENTLIST_FORM_ADAPTER *adapter : window->findChildren<DOCUMENTLIST_FORM_ADAPTER *>())
        if (!QTest::qWaitFor([adapter] { return adapter->list() && adapter->list()->listModel(); }, 60000))
            qFatal("a relation list of the editor did not load");
    if (everyTab) {
        for (QTabWidget *tabs : window->findChildren<QTabWidget *>()) {
            for (int i = 0; i < tabs->count(); ++i)
                tabs->setCurrentIndex(i);
        }
    }
    settle(standIn);
    return window;
}

// One save of the window, timed from the click until documentSaved.
qint64 timeSave(DOCUMENT *window, StandIn &standIn, Case &result)
{
    QElapsedTimer timer;
    qint64 elapsed = -1;
    QByteArray savedId;
    QObject::connect(window, &DOCUMENT::documentSaved, window, [&](const QByteArray &id, const QByteArray &) {
        elapsed = timer.nsecsElapsed();
        savedId = id;
    });
    warmIndex();
    standIn.clearLog();
    timer.start();
    window->actionSave->trigger();
    result.requests += standIn.count();
    if (elapsed < 0 || savedId.isEmpty())
        ++result.failures;
    return qMax<qint64>(0, elapsed);
}

// The floor: one view query of the document's links (view: "links-from-me"
// or "links-to-me") and one PUT of the same document as the save stored it.
qint64 timeFloor(const QByteArray &id, const QByteArray &view, StandIn &standIn, Case &result)
{
    QVariantMap doc;
    {
        REQUEST reader;
        reader.caching = false;
        doc = reader.get(id);
    }
    warmIndex();
    standIn.clearLog();
    QElapsedTimer timer;
    timer.start();
    REQUEST request;
    const QVariantMap rows = request.get("_design/lists/_view/" + view,
        { { QStringLiteral("key"), QString::fromUtf8(REQUEST::json(QVariant(id))) } });
    const QVariantMap answer = request.put(doc);
    const qint64 elapsed = timer.nsecsElapsed();
    result.floorRequests += standIn.count();
    if (!rows.contains(QStringLiteral("rows")) || !answer.value(QStringLiteral("ok")).toBool())
        ++result.failures;
    return elapsed;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchSupport::printServer();
    QCoreApplication::setApplicationName(QStringLiteral("bench_editor_save"));
    TestSupport::initTestCase();
    DOCTYPES::registerAll();
    registerRelationLists();
    QTextStream out(stdout);

    const int rounds = argc > 1 ? qMax(1, QString::fromLatin1(argv[1]).toInt()) : 10;
    if (argc > 2)
        documents = qMax(200, QString::fromLatin1(argv[2]).toInt());
    RecordsDb db;
    db.create(QStringLiteral("bencheditorsave"));
    writeFixture(db);
    DialogAnswerer::startAnswering();

    StandIn standIn;
    db.routeThrough(standIn);
    warmIndex();

    Case person { QStringLiteral("person save / floor") };
    Case project { QStringLiteral("project save / floor") };
    Case note { QStringLiteral("note save / floor") };
    for (int round = 0; round < rounds; ++round) {
        {
            QScopedPointer<DOCUMENT> window(openEditor("person", "bp", false, standIn));
            window->findChild<QLineEdit *>(QStringLiteral("f_firstname"))
                ->setText(QStringLiteral("Bench %1").arg(round));
            person.save.append(timeSave(window.data(), standIn, person));
        }
        person.floor.append(timeFloor("bp", "links-to-me", standIn, person));

        {
            // Every tab shown, so that every list is read; the persons
            // gain the spare person in one round and lose it in the next.
            QScopedPointer<DOCUMENT> window(openEditor("project", "bproj", true, standIn));
            window->findChild<QLineEdit *>(QStringLiteral("f_name"))
                ->setText(QStringLiteral("Bench %1").arg(round));
            auto *persons = window->findChild<DOCUMENTLIST_FORM_ADAPTER *>(QStringLiteral("f_persons"));
            QVariantList ids = persons->filter();
            if (round % 2 == 0)
                ids.append(QStringLiteral("spare"));
            else
                ids.removeAll(QVariant(QByteArray("spare")));
            persons->setFilter(ids);
            project.save.append(timeSave(window.data(), standIn, project));
        }
        project.floor.append(timeFloor("bproj", "links-from-me", standIn, project));

        QByteArray noteId;
        {
            QScopedPointer<DOCUMENT> window(openEditor("note", QByteArray(), false, standIn));
            window->findChild<QLineEdit *>(QStringLiteral("f_name"))
                ->setText(QStringLiteral("Note %1").arg(round));
            QObject::connect(window.data(), &DOCUMENT::documentSaved, window.data(),
                [&noteId](const QByteArray &id, const QByteArray &) { noteId = id; });
            note.save.append(timeSave(window.data(), standIn, note));
        }
        note.floor.append(timeFloor(noteId, "links-to-me", standIn, note));
    }

    out << "bench_editor_save: " << documents << " documents, " << rounds
        << " rounds, medians; requests per save counted at the forwarding stand-in\n";
    for (const Case *each : { &person, &project, &note }) {
        out << QStringLiteral("%1 save %2 ms (%3 requests), floor %4 ms (%5 requests)%6\n")
                   .arg(each->what.section(QLatin1Char(' '), 0, 0), -8)
                   .arg(median(each->save) / 1e6, 7, 'f', 2)
                   .arg(each->requests / rounds)
                   .arg(median(each->floor) / 1e6, 7, 'f', 2)
                   .arg(each->floorRequests / rounds)
                   .arg(each->failures ? QStringLiteral(", %1 failures").arg(each->failures) : QString());
    }
    for (const Case *each : { &person, &project, &note }) {
        out << "ratio " << each->what << ": "
            << QString::number(double(median(each->save)) / qMax<qint64>(1, median(each->floor)), 'f', 2)
            << " (goal <= 1.5)\n";
    }
    out << "peak memory: " << QString::number(BenchSupport::peakMemoryMb(), 'f', 0) << " MB\n";
    out.flush();

    DialogAnswerer::stopAnswering();
    TestSupport::configureWorkingDatabase(
        TestSupport::Server::fromEnvironment().host, TestSupport::Server::fromEnvironment().port, db.name);
    db.drop();
    return (person.failures || project.failures || note.failures) ? 1 : 0;
}
