#include "database/request.h"
#include "portholder.h"
#include "standin.h"
#include "testsupport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

// The test support that stands in for a server, and the port on which
// nothing listens: a request a test did not expect is never answered as if
// it had been, and no stand-in of another test gets it.
class tst_StandIn : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init() { TestSupport::resetState(); }

    // The script answers each request once; one more fails the test
    // instead of taking the answer of the last.
    void unscriptedRequestFailsTheTest()
    {
        StandIn standIn;
        standIn.enqueue(StandIn::json(200, R"({"_id":"a","_rev":"1-a"})"));
        REQUEST request;
        pointAt(request, standIn);
        QCOMPARE(request.get("a").value(QStringLiteral("_id")).toString(), QStringLiteral("a"));
        QEXPECT_FAIL("", "the second request was not scripted", Continue);
        const QVariantMap second = request.get("b");
        QCOMPARE(second.value(QStringLiteral("error")).toString(), QStringLiteral("unscripted"));
        QCOMPARE(standIn.count(), 2);
        QCOMPARE(standIn.unscripted().size(), 1);
        QVERIFY(standIn.unscripted().first().path.endsWith("/b"));
    }

    void standingAnswerServesWhatIsBeyondTheScript()
    {
        StandIn standIn;
        standIn.enqueue(StandIn::json(200, R"({"_id":"first"})"));
        standIn.setStandingAnswer(StandIn::json(200, R"({"_id":"any"})"));
        REQUEST request;
        pointAt(request, standIn);
        QStringList ids;
        for (const char *id : { "a", "b", "c" })
            ids << request.get(id).value(QStringLiteral("_id")).toString();
        QCOMPARE(ids, (QStringList { "first", "any", "any" }));
        QVERIFY(standIn.unscripted().isEmpty());
    }

    // A closed port refuses connections and stays taken: no listener can
    // have it while the process runs.
    void closedPortRefusesAndIsNotHandedOut()
    {
        const int port = TestSupport::closedPort();
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
        QVERIFY(!socket.waitForConnected(5000));
        QCOMPARE(socket.error(), QAbstractSocket::ConnectionRefusedError);
        QTcpServer listener;
        QVERIFY(!listener.listen(QHostAddress::LocalHost, quint16(port)));
        QCOMPARE(listener.serverError(), QAbstractSocket::AddressInUseError);
        QVERIFY(TestSupport::closedPort() != port);
    }

private:
    static void pointAt(REQUEST &request, const StandIn &standIn)
    {
        request.hostname = QStringLiteral("127.0.0.1");
        request.port = standIn.port();
        request.dbname = QStringLiteral("db");
        request.user.clear();
        request.password.clear();
        request.silent = true;
        request.checkUnauthorized = false;
    }
};

QTEST_MAIN(tst_StandIn)
#include "tst_standin.moc"
