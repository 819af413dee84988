#include "admin/replication_watch.h"
#include "database/msettings.h"
#include "database/request.h"
#include "standin.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using TestSupport::MessageLog;

namespace {

// Points the working connection at the stand-in.
void workOn(const StandIn &standIn)
{
    TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), standIn.port(), QStringLiteral("a"));
}

bool isPoll(const StandIn::Logged &request)
{
    return request.path == "/_active_tasks";
}

} // namespace

// Sending the replications and waiting for their end.
class tst_ReplicationWatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init()
    {
        TestSupport::resetState();
        REQUEST::setCacheOn(false);
    }

    // A one-off replication ends when its POST is answered, however long
    // that takes: neither the request time-out nor a poll cuts it short.
    void waitsForEveryReplicationToBeAnswered()
    {
        StandIn standIn;
        workOn(standIn);
        MSettings::instance()->setValue(QStringLiteral("general/db-timeout"), 1);
        QElapsedTimer clock;
        QList<qint64> arrivals;
        QList<QByteArray> order;
        standIn.setResponder([&](const StandIn::Logged &request, StandIn::Answer *answer) {
            // Where the working database stands before the replications.
            if (request.path == "/a") {
                *answer = StandIn::json(200, "{\"db_name\":\"a\"}");
                return true;
            }
            if (!clock.isValid())
                clock.start();
            arrivals.append(clock.elapsed());
            order.append(request.path);
            *answer = StandIn::json(200, isPoll(request) ? QByteArray("[]") : QByteArray("{\"ok\":true}"));
            if (!isPoll(request))
                answer->delayMs = 2000;
            return true;
        });

        auto *watch = new REPLICATION_WATCH(nullptr);
        QSignalSpy finished(watch, &REPLICATION_WATCH::replicationFinished);
        QSignalSpy destroyed(watch, &QObject::destroyed);
        watch->setReplications({ { { "source", "a" }, { "target", "http://127.0.0.1:1/b" } },
                                   { { "source", "http://127.0.0.1:1/b" }, { "target", "a" } } },
            QUrl());
        watch->start();
        QVERIFY(destroyed.wait(20000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(order, (QList<QByteArray> { "/_replicate", "/_replicate", "/_active_tasks" }));
        // Each request went out only after the answer to the one before,
        // not at the 1 s time-out (the stand-in's timer may fire a little
        // early).
        QVERIFY2(arrivals.at(1) >= 1500, QByteArray::number(arrivals.at(1)).constData());
        QVERIFY2(arrivals.at(2) >= 3000, QByteArray::number(arrivals.at(2)).constData());
        QList<StandIn::Logged> log = standIn.log();
        QCOMPARE(log.takeFirst().path, QByteArray("/a"));
        QCOMPARE(log.at(0).body, QByteArray("{\"source\":\"a\",\"target\":\"http://127.0.0.1:1/b\"}"));
        QCOMPARE(log.at(1).body, QByteArray("{\"source\":\"http://127.0.0.1:1/b\",\"target\":\"a\"}"));
        QVERIFY(REQUEST::cacheOn);
    }

    void tellsDocumentsTheTargetRefused_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("told");

        // Each entry carries over the counts of the one before it.
        QTest::newRow("CouchDB, refused in this run")
            << QByteArray(R"({"ok":true,"session_id":"s2","history":[)"
                          R"({"session_id":"s2","docs_written":12,"doc_write_failures":5},)"
                          R"({"session_id":"s1","docs_written":9,"doc_write_failures":4}]})")
            << "refused 1 of the documents of the replication (3 were written)";
        QTest::newRow("CouchDB, refused in an earlier run only")
            << QByteArray(R"({"ok":true,"session_id":"s3","history":[)"
                          R"({"session_id":"s3","docs_written":14,"doc_write_failures":5},)"
                          R"({"session_id":"s2","docs_written":12,"doc_write_failures":5},)"
                          R"({"session_id":"s1","docs_written":9,"doc_write_failures":4}]})")
            << QString();
        QTest::newRow("CouchDB, first run")
            << QByteArray(R"({"ok":true,"session_id":"s1","history":[)"
                          R"({"session_id":"s1","docs_written":2,"doc_write_failures":1}]})")
            << "refused 1 of the documents of the replication (2 were written)";
        // The entry is the earlier run's: this one wrote and refused nothing.
        QTest::newRow("CouchDB, nothing to do")
            << QByteArray(R"({"ok":true,"no_changes":true,"session_id":"s1","history":[)"
                          R"({"session_id":"s1","docs_written":2,"doc_write_failures":1}]})")
            << QString();
        QTest::newRow("CouchDB, all taken")
            << QByteArray(R"({"ok":true,"history":[{"docs_written":5,"doc_write_failures":0}]})")
            << QString();
        QTest::newRow("PouchDB, refused")
            << QByteArray(R"({"ok":true,"docs_written":2,"doc_write_failures":2,"errors":[],"history":[]})")
            << "refused 2 of the documents of the replication (2 were written)";
    }

    // The answer counts what the target did not take: the user is told how
    // much, of which database (never with its password) and why that is
    // likely; the end of the watch follows as for any replication.
    void tellsDocumentsTheTargetRefused()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, told);
        StandIn standIn;
        workOn(standIn);
        standIn.setResponder([&](const StandIn::Logged &request, StandIn::Answer *reply) {
            *reply = StandIn::json(200, request.path == "/_replicate" ? answer : QByteArray("[]"));
            return true;
        });
        auto *watch = new REPLICATION_WATCH(nullptr);
        QSignalSpy finished(watch, &REPLICATION_WATCH::replicationFinished);
        const QUrl partner(QStringLiteral("http://member:s3cret@127.0.0.1:1/b"));
        const QVariantMap target { { "url", "http://127.0.0.1:1/b" },
            { "auth",
                QVariantMap {
                    { "basic", QVariantMap { { "username", "member" }, { "password", "s3cret" } } } } } };
        watch->setReplications({ { { "source", "a" }, { "target", target } } }, partner);
        MessageLog messages;
        watch->start();
        QVERIFY(finished.wait(10000));
        if (told.isEmpty()) {
            QCOMPARE(messages.count(), 0);
            return;
        }
        QCOMPARE(messages.titles(), QStringList { QStringLiteral("Documents refused") });
        const QString text = messages.allText();
        QVERIFY2(text.contains(told), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("127.0.0.1:1/b")));
        QVERIFY(text.contains(QStringLiteral("administrator")));
        QVERIFY(!text.contains(QStringLiteral("s3cret")));
    }

    void offersToRunAnInterruptedReplicationAgain_data()
    {
        QTest::addColumn<bool>("again");
        QTest::newRow("run again") << true;
        QTest::newRow("left as it is") << false;
    }

    // The server goes away while it replicates: the watch tells the error,
    // and at its end that the replication is incomplete, with the offer to
    // run it again, which posts the same replication once more.
    void offersToRunAnInterruptedReplicationAgain()
    {
        QFETCH(bool, again);
        StandIn standIn;
        workOn(standIn);
        QList<QByteArray> posts;
        standIn.setResponder([&](const StandIn::Logged &request, StandIn::Answer *answer) {
            if (request.path != "/_replicate") {
                *answer = StandIn::json(200, isPoll(request) ? QByteArray("[]") : QByteArray("{}"));
                return true;
            }
            posts.append(request.body);
            if (posts.size() == 1)
                answer->closeWithoutAnswer = true;
            else
                *answer = StandIn::json(200, "{\"ok\":true}");
            return true;
        });
        DialogAnswerer::startAnswering();
        DialogAnswerer::answerYesNo(again);
        auto *watch = new REPLICATION_WATCH(nullptr);
        QSignalSpy finished(watch, &REPLICATION_WATCH::replicationFinished);
        watch->setReplications({ { { "source", "a" }, { "target", "http://127.0.0.1:1/b" } } }, QUrl());
        MessageLog messages;
        watch->start();
        QVERIFY(finished.wait(20000));
        const QList<DialogAnswerer::Question> questions = DialogAnswerer::questions();
        DialogAnswerer::stopAnswering();
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions.first().title, QStringLiteral("Replication incomplete"));
        QCOMPARE(messages.titles(), QStringList { QStringLiteral("An error occured requesting database") });
        QCOMPARE(posts.size(), again ? 2 : 1);
        if (again)
            QCOMPARE(posts.at(1), posts.at(0));
        QCOMPARE(finished.count(), 1);
        QVERIFY(REQUEST::cacheOn);
    }

    void pollsUntilNoReplicationRuns_data()
    {
        QTest::addColumn<QList<QByteArray>>("answers");
        QTest::addColumn<QList<int>>("intervals");

        const QByteArray running = "[{\"type\":\"replication\"}]";
        QTest::newRow("a replication thrice")
            << QList<QByteArray> { running, running, running, "[]" } << QList<int> { 1, 2, 3, 4 };
        QTest::newRow("continuous replication")
            << QList<QByteArray> { "[{\"type\":\"replication\",\"continuous\":true}]" } << QList<int> { 1 };
        QTest::newRow("indexer") << QList<QByteArray> { "[{\"type\":\"indexer\"}]" } << QList<int> { 1 };
        QTest::newRow("not JSON keeps the interval")
            << QList<QByteArray> { running, "<html>", "[]" } << QList<int> { 1, 2, 2 };
        QTest::newRow("refused") << QList<QByteArray> { "{\"error\":\"unauthorized\",\"reason\":\"no\"}" }
                                 << QList<int> { 1 };
    }

    void pollsUntilNoReplicationRuns()
    {
        QFETCH(QList<QByteArray>, answers);
        QFETCH(QList<int>, intervals);

        StandIn standIn;
        workOn(standIn);
        auto *watch = new REPLICATION_WATCH(nullptr);
        QList<int> waited;
        standIn.setResponder([&](const StandIn::Logged &, StandIn::Answer *answer) {
            waited.append(watch->timer->interval());
            const QByteArray body = answers.value(waited.size() - 1, "[]");
            *answer = StandIn::json(body.startsWith("{\"error") ? 401 : 200, body);
            return true;
        });
        QSignalSpy finished(watch, &REPLICATION_WATCH::replicationFinished);
        MessageLog messages;
        watch->start();
        QVERIFY(finished.wait(10000));
        QCOMPARE(waited, intervals);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(messages.count(), 0);
        QVERIFY(REQUEST::cacheOn);
    }

    // While the server does not answer, polls slow down and the user is
    // told once; the watch ends only on a list without replications.
    void slowsDownWhileTheServerDoesNotAnswer()
    {
        StandIn standIn;
        workOn(standIn);
        auto *watch = new REPLICATION_WATCH(nullptr);
        watch->retryMin = 2;
        watch->retryMax = 8;
        QList<int> waited;
        standIn.setResponder([&](const StandIn::Logged &, StandIn::Answer *answer) {
            waited.append(watch->timer->interval());
            if (waited.size() <= 5) {
                answer->raw = "garbage that is no HTTP";
            } else {
                *answer = StandIn::json(200, waited.size() == 6 ? "[{\"type\":\"replication\"}]" : "[]");
            }
            return true;
        });
        QSignalSpy finished(watch, &REPLICATION_WATCH::replicationFinished);
        MessageLog messages;
        watch->start();
        QVERIFY(finished.wait(20000));
        // After the failures the pace is the one the polls had before them.
        QCOMPARE(waited, (QList<int> { 1, 2, 4, 8, 8, 8, 2 }));
        QCOMPARE(messages.count(), 1);
        QVERIFY(REQUEST::cacheOn);
    }
};

QTEST_GUILESS_MAIN(tst_ReplicationWatch)
#include "tst_replication_watch.moc"
