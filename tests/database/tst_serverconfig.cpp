/*
 * Checks where SERVER_CONFIG::write sends a setting, by reading the PUT requests a StandIn has
 * logged. One test has the StandIn forward to the real test server and reads the value back; the
 * two data-driven tests let a responder play a cluster or a server without nodes. pointAt aims a
 * request at the StandIn with the login held in m_server, so initTestCase has to fill m_server
 * first. An empty result.nodes tells that the write went by the server's own configuration, not by
 * a list of nodes.
 */
#include "database/request.h"
#include "database/serverconfig.h"
#include "standin.h"
#include "testsupport.h"

#include <QTest>

// A setting of the server's configuration goes to every node of a cluster.
class tst_ServerConfig : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        m_server = TestSupport::Server::fromEnvironment();
    }
    void init() { TestSupport::resetState(); }

    void everyNodeOfTheServerTakesIt();
    void everyNodeIsWrittenAndARefusalNamesItsNode_data();
    void everyNodeIsWrittenAndARefusalNamesItsNode();
    void aServerWithoutNodesTakesItUnderItsConfiguration_data();
    void aServerWithoutNodesTakesItUnderItsConfiguration();

private:
    // The login is that of the real server, since everyNodeOfTheServerTakesIt passes its requests
    // on to it; the scripted responders do not look at it. silent is false, so an empty message
    // log does not come from a request told to be silent.
    void pointAt(REQUEST &request, const StandIn &standIn) const
    {
        request.hostname = QStringLiteral("127.0.0.1");
        request.port = standIn.port();
        request.user = m_server.user;
        request.password = m_server.password;
        request.silent = false;
        request.checkUnauthorized = false;
    }

    TestSupport::Server m_server;
};

// The test server is one node (CouchDB lists itself in "_membership"), a
// cluster, or a server without nodes (the in-memory one): the setting is
// written once where each keeps it, and reads back there.
void tst_ServerConfig::everyNodeOfTheServerTakesIt()
{
    StandIn standIn;
    standIn.forwardTo(m_server.host, m_server.port);
    REQUEST request;
    pointAt(request, standIn);
    TestSupport::MessageLog log;
    // The first name is the section used under /_config, the second the one used under /_node, as
    // the paths in the other tests show. Both are equal here, so the section is orvi_probe on
    // either kind of server.
    const SERVER_CONFIG::Result result = SERVER_CONFIG::write(request, QStringLiteral("orvi_probe"),
        QStringLiteral("orvi_probe"), QStringLiteral("set"), "\"yes\"");
    QVERIFY2(result.ok(), qPrintable(result.refusalLines()));
    QCOMPARE(log.count(), 0);

    // Where it went: the node of a single CouchDB, each node of a cluster,
    // the own configuration of a server without nodes.
    const QList<StandIn::Logged> written = standIn.log("PUT");
    QList<QByteArray> paths;
    if (result.nodes.isEmpty()) {
        QVERIFY(!written.isEmpty());
        // A refused attempt can come before the one that worked, as with /_config and then
        // /_node/_local, so the last PUT names the place that holds the value.
        paths.append(written.last().path);
    } else {
        QCOMPARE(written.size(), result.nodes.size());
        for (int i = 0; i < written.size(); ++i) {
            // The encoding turns the @ of a node name into %40. Comparing by index also fixes the
            // order: PUT i belongs to node i of the result.
            QCOMPARE(written.at(i).path,
                "/_node/" + QUrl::toPercentEncoding(result.nodes.at(i)) + "/_config/orvi_probe/set");
            paths.append(written.at(i).path);
        }
    }
    QCOMPARE(written.last().body, QByteArray("\"yes\""));

    // Each holds it now.
    QScopedPointer<REQUEST> admin(TestSupport::adminRequest(QString()));
    for (const QByteArray &path : qAsConst(paths)) {
        // /_node/n%40h/_config/orvi_probe/set becomes _node/n@h/_config/orvi_probe/set. The next
        // line cuts off /set and reads the section as a map, where the value stands under its key.
        const QByteArray stored = QByteArray::fromPercentEncoding(path.mid(1));
        const QVariantMap section = admin->get(stored.left(stored.lastIndexOf('/')));
        QCOMPARE(section.value(QStringLiteral("set")).toString(), QStringLiteral("yes"));
        admin->remove(stored, QueryItems());
    }
}

void tst_ServerConfig::everyNodeIsWrittenAndARefusalNamesItsNode_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("told");

    QTest::newRow("all take it") << 200 << QByteArray("\"\"") << QString();
    QTest::newRow("a node refuses the login")
        << 401 << QByteArray(R"({"error":"unauthorized","reason":"You are not a server admin."})")
        << QStringLiteral("couchdb-2@127.0.0.1: unauthorized: You are not a server admin.");
    QTest::newRow("a node fails") << 500 << QByteArray(R"({"error":"badrpc","reason":"nodedown"})")
                                  << QStringLiteral("couchdb-2@127.0.0.1: badrpc: nodedown");
}

void tst_ServerConfig::everyNodeIsWrittenAndARefusalNamesItsNode()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(QString, told);

    StandIn standIn;
    // The captures are references, which holds because status and answer outlive standIn. The
    // second node alone gets the answer of the row, so the PUT to the third shows that a refusal
    // in the middle does not end the round.
    standIn.setResponder([&](const StandIn::Logged &request, StandIn::Answer *reply) {
        if (request.path == "/_membership") {
            *reply = StandIn::json(200,
                R"({"all_nodes":["couchdb-1@127.0.0.1","couchdb-2@127.0.0.1",)"
                R"("couchdb-3@127.0.0.1"],"cluster_nodes":["couchdb-1@127.0.0.1",)"
                R"("couchdb-2@127.0.0.1","couchdb-3@127.0.0.1"]})");
        } else if (request.path.startsWith("/_node/couchdb-2%40127.0.0.1/")) {
            *reply = StandIn::json(status, answer);
        } else {
            *reply = StandIn::json(200, "\"\"");
        }
        return true;
    });
    REQUEST request;
    pointAt(request, standIn);
    TestSupport::MessageLog log;
    const SERVER_CONFIG::Result result = SERVER_CONFIG::write(request, QStringLiteral("httpd"),
        QStringLiteral("chttpd"), QStringLiteral("bind_address"), "\"0.0.0.0\"");

    QStringList paths;
    for (const StandIn::Logged &logged : standIn.log("PUT")) {
        paths.append(QString::fromLatin1(logged.path));
        QCOMPARE(logged.body, QByteArray("\"0.0.0.0\""));
    }
    QCOMPARE(paths,
        (QStringList { "/_node/couchdb-1%40127.0.0.1/_config/chttpd/bind_address",
            "/_node/couchdb-2%40127.0.0.1/_config/chttpd/bind_address",
            "/_node/couchdb-3%40127.0.0.1/_config/chttpd/bind_address" }));
    // A node that refuses still counts among the nodes; ok and refusalLines carry the failure.
    QCOMPARE(result.nodes.size(), 3);
    QCOMPARE(result.ok(), told.isEmpty());
    QCOMPARE(result.refusalLines(), told);
    // The caller tells it, once.
    QCOMPARE(log.count(), 0);
}

void tst_ServerConfig::aServerWithoutNodesTakesItUnderItsConfiguration_data()
{
    QTest::addColumn<QByteArray>("membership");
    QTest::addColumn<int>("configStatus");
    QTest::addColumn<QStringList>("paths");

    const QByteArray refusal = R"({"error":"unauthorized","reason":"You are not a server admin."})";
    const QByteArray missing = R"({"error":"not_found","reason":"missing"})";
    QTest::newRow("an older server") << missing << 200 << QStringList { "/_config/httpd/bind_address" };
    // A 401 for the membership and then a 400 for /_config lead to a second PUT under
    // /_node/_local, which the responder takes with 200.
    QTest::newRow("nodes not shown to the login")
        << refusal << 400
        << QStringList { "/_config/httpd/bind_address", "/_node/_local/_config/chttpd/bind_address" };
}

void tst_ServerConfig::aServerWithoutNodesTakesItUnderItsConfiguration()
{
    QFETCH(QByteArray, membership);
    QFETCH(int, configStatus);
    QFETCH(QStringList, paths);

    StandIn standIn;
    standIn.setResponder([&](const StandIn::Logged &request, StandIn::Answer *reply) {
        if (request.path == "/_membership")
            *reply = StandIn::json(membership.contains("unauthorized") ? 401 : 404, membership);
        else if (request.path.startsWith("/_config/") && configStatus != 200)
            *reply = StandIn::json(
                configStatus, R"({"error":"illegal_database_name","reason":"Name: '_config'."})");
        else
            *reply = StandIn::json(200, "\"\"");
        return true;
    });
    REQUEST request;
    pointAt(request, standIn);
    const SERVER_CONFIG::Result result = SERVER_CONFIG::write(request, QStringLiteral("httpd"),
        QStringLiteral("chttpd"), QStringLiteral("bind_address"), "\"::1\"");
    // ok judges the outcome, not the first PUT: in the second row a 400 came before the success.
    // nodes stays empty even when /_node/_local took the value.
    QVERIFY(result.ok());
    QVERIFY(result.nodes.isEmpty());
    QStringList sent;
    for (const StandIn::Logged &logged : standIn.log("PUT"))
        sent.append(QString::fromLatin1(logged.path));
    QCOMPARE(sent, paths);
}

QTEST_MAIN(tst_ServerConfig)
#include "tst_serverconfig.moc"
