#include "database/msettings.h"
#include "doctypes/doctypes.h"
#include "faultproxy.h"
#include "messagelog.h"
#include "store/ioorvi.h"
#include "store/relationlists.h"
#include "storefixture.h"
#include "testsupport.h"
#include "windowless.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <memory>

namespace {

QVariantMap named(const QString &name)
{
    return { { QStringLiteral("name"), name } };
}

void projectAndPersonUnderRoot(StoreDb &db)
{
    db.put("root", "project", named(QStringLiteral("root")));
    db.put("alpha", "project", named(QStringLiteral("Alpha")));
    db.link("l1", "root", "project", "alpha", "project");
    db.put("ada", "person",
        { { QStringLiteral("firstname"), QStringLiteral("Ada") },
            { QStringLiteral("surname"), QStringLiteral("Lovelace") } });
    db.link("l2", "root", "project", "ada", "person");
}

// A new task under the project, related to the person.
QVariantMap newTask()
{
    return { { QStringLiteral("doctype"), QStringLiteral("task") },
        { QStringLiteral("name"), QStringLiteral("Engine notes") },
        { QStringLiteral("parentid"), QStringLiteral("alpha") },
        { QStringLiteral("parentdoctype"), QStringLiteral("project") },
        { QStringLiteral("persons"), QVariantList { QStringLiteral("ada") } } };
}

// A new document of doctype under the project, related to the person
// where its type has a list of persons, with a 60 kB file that follows the
// JSON of its write.
QVariantMap newDocumentWithFile(const QString &doctype)
{
    QVariantMap doc { { QStringLiteral("doctype"), doctype },
        { QStringLiteral("parentid"), QStringLiteral("alpha") },
        { QStringLiteral("parentdoctype"), QStringLiteral("project") } };
    if (doctype == QLatin1String("person")) {
        doc.insert(QStringLiteral("firstname"), QStringLiteral("Charles"));
        doc.insert(QStringLiteral("surname"), QStringLiteral("Babbage"));
    } else {
        doc.insert(QStringLiteral("name"), QStringLiteral("Engine notes"));
    }
    for (const RELATION_LISTS::Entry &list : RELATION_LISTS::of(doctype)) {
        if (list.key == QLatin1String("persons"))
            doc.insert(list.key, QVariantList { QStringLiteral("ada") });
    }
    QByteArray bytes;
    for (int i = 0; bytes.size() < 60 * 1024; ++i)
        bytes.append(char(i * 7));
    doc.insert(QStringLiteral("_attachments"),
        QVariantMap { { QStringLiteral("drawing.bin"),
            QVariantMap { { QStringLiteral("content_type"), QStringLiteral("application/octet-stream") },
                { QStringLiteral("follows"), true }, { QStringLiteral("data"), bytes } } } });
    return doc;
}

QString childDoctype()
{
    return QProcessEnvironment::systemEnvironment().value(QStringLiteral("ORVI_TEST_DOCTYPE"));
}

} // namespace

// The program killed while a save of a new document is on its way: the
// save runs in a child process, which the test kills when one of its writes
// arrives, before the write reaches the server or after it has. Afterwards
// the new document is there with its parent and relations, or not at all.
class tst_KilledSave : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        // Which parents keep a saved document is the types' answer.
        DOCTYPES::registerAll();
    }
    void init()
    {
        if (TestSupport::readsSettingsOfParent())
            return;
        TestSupport::resetState();
        m_db.create(QStringLiteral("killed"));
        FaultProxy::warmViews(m_db.name);
    }
    void cleanup()
    {
        if (!TestSupport::readsSettingsOfParent())
            m_db.drop();
    }

    // Run by newDocumentIsAllThereOrNotThere in its child.
    void saveInChild()
    {
        if (!TestSupport::readsSettingsOfParent())
            QSKIP("the save of the child process");
        const QVariantMap answer = IOORVI::save(newTask(), IOORVI::Tell::Caller);
        QVERIFY2(answer.value(QStringLiteral("ok")).toBool(), qPrintable(REQUEST::json(answer)));
    }

    // Run by newDocumentWithAFileIsCompletedAtTheNextStart in its child.
    void saveWithFileInChild()
    {
        if (!TestSupport::readsSettingsOfParent())
            QSKIP("the save of the child process");
        const QVariantMap answer = IOORVI::save(newDocumentWithFile(childDoctype()), IOORVI::Tell::Caller);
        QVERIFY2(answer.value(QStringLiteral("ok")).toBool(), qPrintable(REQUEST::json(answer)));
    }

    void newDocumentIsAllThereOrNotThere_data()
    {
        QTest::addColumn<int>("atWrite");
        QTest::addColumn<bool>("reachesServer");
        for (int write = 1; write <= 2; ++write) {
            QTest::addRow("at write %d, before the server has it", write) << write << false;
            QTest::addRow("at write %d, after the server has it", write) << write << true;
        }
    }

    void newDocumentIsAllThereOrNotThere()
    {
        QFETCH(int, atWrite);
        QFETCH(bool, reachesServer);
        if (m_wanted.isEmpty())
            stateAfterSave(newTask(), &m_wanted);
        if (QTest::currentTestFailed())
            return;
        projectAndPersonUnderRoot(m_db);
        const QStringList before = FaultProxy::state(m_db.name);

        StandIn proxy;
        Child child;
        runKilledChild(proxy, QStringLiteral("saveInChild"), atWrite, reachesServer, QString(), &child);
        if (QTest::currentTestFailed())
            return;
        if (!child.killed) {
            // The save needed fewer writes: it finished.
            QVERIFY2(child.cleanExit, child.output.constData());
            QCOMPARE(FaultProxy::state(m_db.name), m_wanted);
        } else if (reachesServer) {
            // The forwarded write ends after the child: what it brings is
            // the whole document.
            QTRY_COMPARE_WITH_TIMEOUT(FaultProxy::state(m_db.name), m_wanted, 20000);
        } else {
            const QStringList now = FaultProxy::state(m_db.name);
            QVERIFY2(now == before || now == m_wanted, qPrintable(now.join(QLatin1Char('\n'))));
        }
        QCOMPARE(FaultProxy::damage(m_db.name), QStringList());
    }

    // A new document whose file goes in a write of its own, before its
    // links: killed between them, it is stored outside the tree, and the
    // next start puts it under its parent with its relations and says so.
    // Killed before the server has it, the start says it is not saved and
    // the user's repeat makes one document.
    void newDocumentWithAFileIsCompletedAtTheNextStart_data()
    {
        QTest::addColumn<QString>("doctype");
        QTest::addColumn<int>("atWrite");
        QTest::addColumn<bool>("reachesServer");
        for (const char *doctype :
            { "person", "company", "project", "task", "event", "note", "timesheet", "report", "file" })
            QTest::addRow("%s, killed between its writes", doctype)
                << QString::fromLatin1(doctype) << 2 << false;
        QTest::addRow("note, killed before the server has it") << QStringLiteral("note") << 1 << false;
        QTest::addRow("note, killed as the server takes it") << QStringLiteral("note") << 1 << true;
        QTest::addRow("note, killed as the server takes its links") << QStringLiteral("note") << 2 << true;
    }

    void newDocumentWithAFileIsCompletedAtTheNextStart()
    {
        QFETCH(QString, doctype);
        QFETCH(int, atWrite);
        QFETCH(bool, reachesServer);
        if (!m_wantedWithFile.contains(doctype)) {
            QStringList state;
            stateAfterSave(newDocumentWithFile(doctype), &state);
            if (QTest::currentTestFailed())
                return;
            m_wantedWithFile.insert(doctype, state);
        }
        const QStringList wanted = m_wantedWithFile.value(doctype);
        projectAndPersonUnderRoot(m_db);
        const QStringList before = FaultProxy::state(m_db.name);

        StandIn proxy;
        Child child;
        runKilledChild(proxy, QStringLiteral("saveWithFileInChild"), atWrite, reachesServer, doctype, &child);
        QVERIFY2(child.killed, child.output.constData());
        // What the dead program sent lands after it.
        if (reachesServer)
            QTRY_VERIFY_WITH_TIMEOUT(FaultProxy::state(m_db.name) != before, 20000);

        // The next start.
        MSettings::instance()->sync();
        TestSupport::MessageLog log;
        IOORVI::finishCutSaves();
        const QStringList now = FaultProxy::state(m_db.name);
        QVERIFY2(now == before || now == wanted, qPrintable(now.join(QLatin1Char('\n'))));
        QCOMPARE(FaultProxy::damage(m_db.name), QStringList());
        const QString name = doctype == QLatin1String("person") ? QStringLiteral("Charles Babbage")
                                                                : QStringLiteral("Engine notes");
        // Stored or not, the start tells it, naming the document.
        QCOMPARE(log.count(), 1);
        QVERIFY2(log.allText().contains(name), qPrintable(log.allText()));
        QVERIFY2(log.allText().contains(
                     now == before ? QStringLiteral("enter them again") : QStringLiteral("are written now")),
            qPrintable(log.allText()));
        // Told once: the start after it has nothing more to say.
        log.clear();
        IOORVI::finishCutSaves();
        QCOMPARE(log.count(), 0);

        if (now == before) {
            // The user enters it again.
            QVERIFY(IOORVI::save(newDocumentWithFile(doctype), IOORVI::Tell::Caller)
                        .value(QStringLiteral("ok"))
                        .toBool());
            QCOMPARE(FaultProxy::state(m_db.name), wanted);
        }
        QCOMPARE(FaultProxy::damage(m_db.name), QStringList());
    }

private:
    // What a database of the fixture holds after a save of doc that nothing
    // disturbed.
    void stateAfterSave(const QVariantMap &doc, QStringList *state)
    {
        StoreDb reference;
        reference.create(QStringLiteral("reference"));
        projectAndPersonUnderRoot(reference);
        const QVariantMap answer = IOORVI::save(doc, IOORVI::Tell::Caller);
        QVERIFY2(answer.value(QStringLiteral("ok")).toBool(), qPrintable(REQUEST::json(answer)));
        *state = FaultProxy::state(reference.name);
        reference.drop();
    }

    struct Child
    {
        bool killed = false;
        bool cleanExit = false; // not killed, and it ended with 0
        QByteArray output;
    };
    // Runs the test function of this program in a child process that saves
    // on m_db through proxy (of doctype, given in ORVI_TEST_DOCTYPE). The
    // proxy kills the child when the atWrite-th write arrives: before the
    // write reaches the server, or, with reachesServer, forwarding it once
    // the child is dead, as a server carries out what a dead program sent.
    // The proxy stays the working database's.
    void runKilledChild(StandIn &proxy, const QString &function, int atWrite, bool reachesServer,
        const QString &doctype, Child *result)
    {
        const TestSupport::Server server = TestSupport::Server::fromEnvironment();
        proxy.forwardTo(server.host, server.port);
        auto child = std::make_shared<QProcess>();
        auto writes = std::make_shared<int>(0);
        auto killed = std::make_shared<bool>(false);
        proxy.setResponder([=](const StandIn::Logged &request, StandIn::Answer *answer) {
            if (!StandIn::isWrite(request.method, request.path) || ++*writes != atWrite)
                return false;
            child->kill();
            child->waitForFinished(30000);
            *killed = true;
            if (reachesServer)
                return false; // forwarded: the server carries out what the dead program sent
            answer->closeWithoutAnswer = true;
            return true;
        });
        TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), proxy.port(), m_db.name);
        MSettings::instance()->sync();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVI_TEST_PARENT_SETTINGS"), TestSupport::settingsFolder());
        if (!doctype.isEmpty())
            env.insert(QStringLiteral("ORVI_TEST_DOCTYPE"), doctype);
        child->setProcessEnvironment(env);
        child->setProcessChannelMode(QProcess::MergedChannels);
        child->start(QCoreApplication::applicationFilePath(), { function });
        QVERIFY(child->waitForStarted(30000));
        QTRY_VERIFY_WITH_TIMEOUT(child->state() == QProcess::NotRunning, 120000);
        result->killed = *killed;
        result->cleanExit = !*killed && child->exitStatus() == QProcess::NormalExit && child->exitCode() == 0;
        result->output = child->readAll();
    }

    StoreDb m_db;
    QStringList m_wanted;
    QHash<QString, QStringList> m_wantedWithFile;
};

QTEST_MAIN(tst_KilledSave)
#include "tst_killed_save.moc"
