#include "admin/replication_watch.h"
#include "database/msettings.h"
#include "database/request.h"

#include "standin.h"
#include "testsupport.h"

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
        watch->setReplications({{{"source", "a"}, {"target", "http://127.0.0.1:1/b"}},
                                {{"source", "http://127.0.0.1:1/b"}, {"target", "a"}}},
                               QUrl());
        watch->start();
        QVERIFY(destroyed.wait(20000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(order, (QList<QByteArray>{"/_replicate", "/_replicate", "/_active_tasks"}));
        // Each request went out only after the answer to the one before,
        // not at the 1 s time-out (the stand-in's timer may fire a little
        // early).
        QVERIFY2(arrivals.at(1) >= 1500, QByteArray::number(arrivals.at(1)).constData());
        QVERIFY2(arrivals.at(2) >= 3000, QByteArray::number(arrivals.at(2)).constData());
        const QList<StandIn::Logged> log = standIn.log();
        QCOMPARE(log.at(0).body, QByteArray("{\"source\":\"a\",\"target\":\"http://127.0.0.1:1/b\"}"));
        QCOMPARE(log.at(1).body, QByteArray("{\"source\":\"http://127.0.0.1:1/b\",\"target\":\"a\"}"));
        QVERIFY(REQUEST::cacheOn);
    }

    void pollsUntilNoReplicationRuns_data()
    {
        QTest::addColumn<QList<QByteArray>>("answers");
        QTest::addColumn<QList<int>>("intervals");

        const QByteArray running = "[{\"type\":\"replication\"}]";
        QTest::newRow("a replication thrice")
            << QList<QByteArray>{running, running, running, "[]"} << QList<int>{1, 2, 3, 4};
        QTest::newRow("continuous replication")
            << QList<QByteArray>{"[{\"type\":\"replication\",\"continuous\":true}]"} << QList<int>{1};
        QTest::newRow("indexer") << QList<QByteArray>{"[{\"type\":\"indexer\"}]"} << QList<int>{1};
        QTest::newRow("not JSON keeps the interval")
            << QList<QByteArray>{running, "<html>", "[]"} << QList<int>{1, 2, 2};
        QTest::newRow("refused") << QList<QByteArray>{"{\"error\":\"unauthorized\",\"reason\":\"no\"}"}
                                 << QList<int>{1};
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
        QCOMPARE(waited, (QList<int>{1, 2, 4, 8, 8, 8, 2}));
        QCOMPARE(messages.count(), 1);
        QVERIFY(REQUEST::cacheOn);
    }
};

QTEST_GUILESS_MAIN(tst_ReplicationWatch)
#include "tst_replication_watch.moc"
