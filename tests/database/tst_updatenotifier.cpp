/*
 * Tests how UPDATE_NOTIFIER gathers reported ids and announces them later in batches. The static
 * notify and notifyAll hand ids to the notifier through queued events; a timer then waits for a
 * quiet interval before updatedId is emitted for the distinct ids. All of this needs a running
 * event loop, which the tests provide with QSignalSpy::wait or processEvents. Until one of them
 * runs, reports stay in the queue.
 */
#include "database/updatenotifier.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QTimer>

// Each case uses a notifier of its own, so that ids of one case never reach
// the announcements of another.
class tst_UpdateNotifier : public QObject
{
    Q_OBJECT

private slots:
    void repeatedIdIsAnnouncedOnceAfterTheLastReport();
    void burstComesAsOneBatchOfDistinctIds();
    void quietIntervalSeparatesBatches();
    void reportFromWorkerThreadArrivesInGuiThread();
    void notifyAllWithEmptySetStartsNothing();
    void idReportedDuringAnnouncementWaitsForNextBatch();
    void missingNotifierIsIgnored();
};

// The reports come at about 0, 30 and 60 ms, and each has to restart the wait. This works as long
// as the notifier's interval is longer than the 30 ms gaps; a shorter one would put an
// announcement between the reports in events.
void tst_UpdateNotifier::repeatedIdIsAnnouncedOnceAfterTheLastReport()
{
    UPDATE_NOTIFIER notifier;
    QStringList events;
    connect(&notifier, &UPDATE_NOTIFIER::updatedId, this,
        [&events](const QByteArray &id) { events << QStringLiteral("announce ") + QString::fromLatin1(id); });

    auto report = [&notifier, &events] {
        events << QStringLiteral("report");
        UPDATE_NOTIFIER::notify(&notifier, QByteArrayLiteral("doc-a"));
    };
    report();
    QTimer::singleShot(30, this, report);
    QTimer::singleShot(60, this, report);

    // Creating the spy after the first report loses nothing, since no events are processed before
    // wait.
    QSignalSpy spy(&notifier, &UPDATE_NOTIFIER::updatedId);
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toByteArray(), QByteArrayLiteral("doc-a"));
    // Nothing was announced before the last report.
    QCOMPARE(events,
        QStringList() << QStringLiteral("report") << QStringLiteral("report") << QStringLiteral("report")
                      << QStringLiteral("announce doc-a"));

    // A later id comes in a batch of its own: doc-a is not announced again.
    UPDATE_NOTIFIER::notify(&notifier, QByteArrayLiteral("doc-b"));
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toByteArray(), QByteArrayLiteral("doc-b"));
}

void tst_UpdateNotifier::burstComesAsOneBatchOfDistinctIds()
{
    UPDATE_NOTIFIER notifier;
    QSignalSpy spy(&notifier, &UPDATE_NOTIFIER::updatedId);

    UPDATE_NOTIFIER::notify(&notifier, "a");
    UPDATE_NOTIFIER::notifyAll(&notifier, QSet<QByteArray> { "b", "a", "c" });
    UPDATE_NOTIFIER::notify(&notifier, "b");
    // The reports are queued: nothing is gathered, let alone announced, yet.
    QCOMPARE(spy.count(), 0);
    // This delivers the queued reports and starts the interval, but does not wait for its end, so
    // the count is still 0.
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), 0);

    // One wait sees the whole batch: it is emitted in one go.
    QVERIFY(spy.wait(5000));
    QSet<QByteArray> announced;
    for (const QList<QVariant> &args : qAsConst(spy))
        announced.insert(args.at(0).toByteArray());
    // Five ids were reported, a, b, a, c and b. The count rules out repeats, and the set leaves
    // the order within the batch open.
    QCOMPARE(spy.count(), 3);
    QCOMPARE(announced, (QSet<QByteArray> { "a", "b", "c" }));
}

void tst_UpdateNotifier::quietIntervalSeparatesBatches()
{
    UPDATE_NOTIFIER notifier;
    QSignalSpy spy(&notifier, &UPDATE_NOTIFIER::updatedId);

    UPDATE_NOTIFIER::notify(&notifier, "first");
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.count(), 1);

    UPDATE_NOTIFIER::notify(&notifier, "second");
    UPDATE_NOTIFIER::notify(&notifier, "first");
    QVERIFY(spy.wait(5000));
    // 1 + 2: "first" is announced again, so an id is forgotten once its batch is out.
    QCOMPARE(spy.count(), 3);
    QSet<QByteArray> second { spy.at(1).at(0).toByteArray(), spy.at(2).at(0).toByteArray() };
    QCOMPARE(second, (QSet<QByteArray> { "first", "second" }));
}

void tst_UpdateNotifier::reportFromWorkerThreadArrivesInGuiThread()
{
    UPDATE_NOTIFIER notifier;
    QList<QThread *> threads;
    QList<QByteArray> ids;
    // The direct connection runs the lambda in whichever thread emits updatedId, so currentThread
    // tells where that happens. A queued one would move the call to the notifier's thread and hide
    // an emission from the worker.
    connect(
        &notifier, &UPDATE_NOTIFIER::updatedId, &notifier,
        [&](const QByteArray &id) {
            threads << QThread::currentThread();
            ids << id;
        },
        Qt::DirectConnection);
    QSignalSpy spy(&notifier, &UPDATE_NOTIFIER::updatedId);

    QScopedPointer<QThread> worker(QThread::create([&notifier] {
        UPDATE_NOTIFIER::notify(&notifier, "from-worker");
        UPDATE_NOTIFIER::notifyAll(&notifier, QSet<QByteArray> { "set-1", "set-2" });
    }));
    worker->start();
    // wait blocks without running the event loop, so the reports are delivered after the worker
    // has ended and must not depend on it.
    QVERIFY(worker->wait(10000));

    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 3, 5000);
    for (QThread *thread : qAsConst(threads))
        QCOMPARE(thread, QCoreApplication::instance()->thread());
    QCOMPARE(
        QSet<QByteArray>(ids.cbegin(), ids.cend()), (QSet<QByteArray> { "from-worker", "set-1", "set-2" }));
}

void tst_UpdateNotifier::notifyAllWithEmptySetStartsNothing()
{
    UPDATE_NOTIFIER notifier;
    // sigUpdateId carries the reports to the notifier, so a count of 0 shows that none was sent.
    // The idle timer, found as a child of the notifier, shows that no interval began either.
    QSignalSpy reports(&notifier, &UPDATE_NOTIFIER::sigUpdateId);
    UPDATE_NOTIFIER::notifyAll(&notifier, QSet<QByteArray>());
    QCoreApplication::processEvents();
    QCOMPARE(reports.count(), 0);
    QTimer *timer = notifier.findChild<QTimer *>();
    QVERIFY(timer);
    QVERIFY(!timer->isActive());
}

void tst_UpdateNotifier::idReportedDuringAnnouncementWaitsForNextBatch()
{
    UPDATE_NOTIFIER notifier;
    QList<QByteArray> announced;
    connect(&notifier, &UPDATE_NOTIFIER::updatedId, this, [&](const QByteArray &id) {
        announced << id;
        // Without this condition "late" would report itself again and again.
        if (id == "first") {
            // A receiver that runs a nested event loop lets the new report
            // reach the notifier while the batch is being announced.
            UPDATE_NOTIFIER::notify(&notifier, "late");
            QCoreApplication::processEvents();
        }
    });
    QSignalSpy spy(&notifier, &UPDATE_NOTIFIER::updatedId);

    UPDATE_NOTIFIER::notify(&notifier, "first");
    QVERIFY(spy.wait(5000));
    QCOMPARE(announced, QList<QByteArray>() << "first");
    QVERIFY(spy.wait(5000));
    // "late" must not join the batch being walked through, nor get lost when that batch is
    // cleared.
    QCOMPARE(announced,
        QList<QByteArray>() << "first"
                            << "late");
}

void tst_UpdateNotifier::missingNotifierIsIgnored()
{
    // Code that runs before the start-up made the notifier reports to null.
    UPDATE_NOTIFIER::notify(nullptr, "x");
    // The set holds an id, so the call cannot end early just because there is nothing to report.
    UPDATE_NOTIFIER::notifyAll(nullptr, QSet<QByteArray> { "x" });
}

QTEST_GUILESS_MAIN(tst_UpdateNotifier)
#include "tst_updatenotifier.moc"
