/*
 * Presses "f_set" in the entry dialog and checks both the requests that go out and the message the
 * user gets. A StandIn takes the place of the server: it logs each request and either answers from
 * a responder or passes it on to the real server in m_server. DialogAnswerer closes the message
 * box and keeps its title and text for the checks. Two tests script the server's answers to follow
 * the choice of address, while the last one writes to the real server and changes what later
 * requests may do there.
 */
#include "database/msettings.h"
#include "database/request.h"
#include "preferences/preferences_database.h"
#include "standin.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QPushButton>
#include <QTest>

// Setting a server administrator from the entry dialog, on a server that
// has none yet.
class tst_ServerAdminSet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void newerServersTakeTheAdministratorPerNode_data();
    void newerServersTakeTheAdministratorPerNode();
    void everyNodeOfAClusterIsAskedAndARefusalTold_data();
    void everyNodeOfAClusterIsAskedAndARefusalTold();
    // Ends the server's admin party: keep it last.
    void setCreatesTheAdministratorOnlyOnce();

private:
    // Presses the button and has the resulting message answered with OK.
    void set(PREFERENCES_database *dialog);
    // Sets the administrator "node-admin" with the password "pw" on the
    // server behind standIn.
    void setNodeAdmin(PREFERENCES_database *dialog, const StandIn &standIn);

    // Where the real server is. An empty user in it means that the server has no administrator
    // yet, which decides the course of the last test.
    TestSupport::Server m_server;
};

void tst_ServerAdminSet::initTestCase()
{
    TestSupport::initTestCase();
    m_server = TestSupport::Server::fromEnvironment();
}

void tst_ServerAdminSet::init()
{
    TestSupport::resetState();
    // The working connection's login never goes with the set.
    MSettings::instance()->setValue(QStringLiteral("db/user"), QStringLiteral("worker"));
    // With this login stored, the checks for an empty "Authorization" header have something to
    // catch.
    MSettings::instance()->setValue(QStringLiteral("db/password"), QStringLiteral("work-pw"));
    DialogAnswerer::startAnswering();
}

void tst_ServerAdminSet::cleanup()
{
    DialogAnswerer::stopAnswering();
}

// Answering is started anew so that each call has its own list of questions: the last test calls
// this twice and expects one question each time. The answer is set before the click because the
// message opens, and has to be closed, while click() is still running.
void tst_ServerAdminSet::set(PREFERENCES_database *dialog)
{
    DialogAnswerer::startAnswering();
    DialogAnswerer::answerButton(QMessageBox::Ok);
    dialog->findChild<QPushButton *>(QStringLiteral("f_set"))->click();
}

void tst_ServerAdminSet::setNodeAdmin(PREFERENCES_database *dialog, const StandIn &standIn)
{
    dialog->setHostname(QStringLiteral("127.0.0.1"));
    dialog->setPort(standIn.port());
    dialog->setSrvadmuser(QStringLiteral("node-admin"));
    dialog->setSrvadmpassword(QStringLiteral("pw"));
    set(dialog);
}

// Two ways in which a server without "_config" may refuse the first address. Either one must lead
// to a second try and not to an error message.
void tst_ServerAdminSet::newerServersTakeTheAdministratorPerNode_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("refusal");
    QTest::newRow("no such database name")
        << 400 << QByteArray(R"({"error":"illegal_database_name","reason":"Name: '_config'."})");
    QTest::newRow("not found") << 404
                               << QByteArray(R"({"error":"not_found","reason":"Database does not exist."})");
}

void tst_ServerAdminSet::newerServersTakeTheAdministratorPerNode()
{
    QFETCH(int, status);
    QFETCH(QByteArray, refusal);
    // A server without "_config" takes the first address for a database
    // name; the same request then goes to the node's configuration.
    StandIn standIn;
    // Returning true means that the answer is filled in; false leaves the request to the server
    // named in forwardTo().
    standIn.setResponder([&](const StandIn::Logged &request, StandIn::Answer *answer) {
        // Without a login it shows no nodes.
        if (request.path == "/_membership") {
            *answer
                = StandIn::json(401, R"({"error":"unauthorized","reason":"You are not a server admin."})");
            return true;
        }
        // Only the direct address begins like this. The per-node address holds "/_config/" further
        // in and falls to the next branch.
        if (request.path.startsWith("/_config/")) {
            *answer = StandIn::json(status, refusal);
            return true;
        }
        // CouchDB answers a configuration write with the former value as JSON, here an empty
        // string.
        if (request.path.startsWith("/_node/")) {
            *answer = StandIn::json(200, "\"\"");
            return true;
        }
        return false;
    });
    standIn.forwardTo(m_server.host, m_server.port);
    PREFERENCES_database dialog(nullptr);
    setNodeAdmin(&dialog, standIn);
    const QList<StandIn::Logged> log = standIn.log("PUT");
    // Checked first because at(1) below needs two entries.
    QVERIFY(log.size() >= 2);
    QCOMPARE(log.at(0).method, QByteArray("PUT"));
    QCOMPARE(log.at(0).path, QByteArray("/_config/admins/node-admin"));
    QCOMPARE(log.at(1).method, QByteArray("PUT"));
    // The refused "/_membership" gave no node names, so the request goes to "_local", CouchDB's
    // alias for the node that answers.
    QCOMPARE(log.at(1).path, QByteArray("/_node/_local/_config/admins/node-admin"));
    // The body is a JSON string, so the quotes belong to it.
    QCOMPARE(log.at(1).body, QByteArray("\"pw\""));
}

void tst_ServerAdminSet::everyNodeOfAClusterIsAskedAndARefusalTold_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("every node takes it") << false;
    QTest::newRow("the second node refuses") << true;
}

// Each node of a cluster keeps its own administrators: the stand-in answers
// as a cluster of three whose second node may refuse.
void tst_ServerAdminSet::everyNodeOfAClusterIsAskedAndARefusalTold()
{
    QFETCH(bool, refused);
    StandIn standIn;
    standIn.setResponder([&](const StandIn::Logged &request, StandIn::Answer *answer) {
        if (request.path == "/_membership") {
            *answer = StandIn::json(
                200, R"({"all_nodes":["n1@h","n2@h","n3@h"],"cluster_nodes":["n1@h","n2@h","n3@h"]})");
        } else if (refused && request.path.startsWith("/_node/n2%40h/")) {
            *answer = StandIn::json(500, R"({"error":"badrpc","reason":"nodedown"})");
        } else if (request.path == "/_session") {
            *answer = StandIn::json(200, R"({"ok":true,"userCtx":{"name":"node-admin","roles":["_admin"]}})");
        } else {
            *answer = StandIn::json(200, "\"\"");
        }
        // Each request is answered here, so no forwardTo() is needed and the real server is not
        // touched.
        return true;
    });
    PREFERENCES_database dialog(nullptr);
    setNodeAdmin(&dialog, standIn);

    QStringList paths;
    for (const StandIn::Logged &put : standIn.log("PUT")) {
        paths.append(QString::fromLatin1(put.path));
        QCOMPARE(put.body, QByteArray("\"pw\""));
        // Looked at for each node, since one request carrying the stored login would be enough to
        // give it away.
        QVERIFY(put.header("Authorization").isEmpty());
    }
    // The same three addresses are expected in both rows: a refusal by n2 must not keep n3 from
    // being asked. With the node names known there is no try at plain "/_config" either.
    QCOMPARE(paths,
        (QStringList { "/_node/n1%40h/_config/admins/node-admin", "/_node/n2%40h/_config/admins/node-admin",
            "/_node/n3%40h/_config/admins/node-admin" }));
    // One message sums up the whole cluster, however many nodes were asked.
    QCOMPARE(DialogAnswerer::questions().size(), 1);
    const QString told = DialogAnswerer::questions().first().initial.toString();
    if (!refused) {
        QCOMPARE(told, QStringLiteral("Your server administrator is set."));
        return;
    }
    QCOMPARE(
        DialogAnswerer::questions().first().title, QStringLiteral("An error occured requesting database"));
    // With n2 answering 500, one of the three failed. The text counts it and joins the node, the
    // error and the reason; the nodes that took the administrator are not listed.
    QVERIFY2(told.contains(QStringLiteral("1 of 3 nodes")), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("n2@h: badrpc: nodedown")), qPrintable(told));
    QVERIFY2(
        !told.contains(QStringLiteral("n1@h")) && !told.contains(QStringLiteral("n3@h")), qPrintable(told));
}

// Sets the first administrator on the real server, logs in as that administrator and then tries to
// set one again without a login. Where the server already has an administrator, only the refusal
// is tested.
void tst_ServerAdminSet::setCreatesTheAdministratorOnlyOnce()
{
    // The slash would split the path if it were not encoded, and the quote and backslash in the
    // password would break the JSON body if they were not escaped.
    const QString name = QStringLiteral("a/b");
    const QString password = QStringLiteral("p\"w\\x");
    StandIn standIn;
    standIn.forwardTo(m_server.host, m_server.port);
    PREFERENCES_database dialog(nullptr);
    dialog.setHostname(QStringLiteral("127.0.0.1"));
    dialog.setPort(standIn.port());
    // The entry's own login is filled in as well, a second one besides the stored "db/user" that
    // must not be sent.
    dialog.setUser(QStringLiteral("entry-user"));
    dialog.setPassword(QStringLiteral("entry-pw"));
    dialog.setSrvadmuser(name);
    dialog.setSrvadmpassword(password);

    // A server without an administrator takes the first one from anybody.
    // CouchDB 3 always has one (it does not start without): there only the
    // refusal below is to be seen.
    if (!m_server.user.isEmpty()) {
        set(&dialog);
        QCOMPARE(DialogAnswerer::questions().size(), 1);
        QCOMPARE(DialogAnswerer::questions().first().title,
            QStringLiteral("An error occured requesting database"));
        QVERIFY(DialogAnswerer::questions().first().initial.toString().startsWith(
            QStringLiteral("Could not set administrator password.\n\nError:\n\nunauthorized")));
        // All requests are checked here, not just the writes.
        for (const StandIn::Logged &request : standIn.log())
            QVERIFY(request.header("Authorization").isEmpty());
        return;
    }
    set(&dialog);
    QCOMPARE(DialogAnswerer::questions().size(), 1);
    QCOMPARE(DialogAnswerer::questions().first().title, QStringLiteral("Server administrator"));
    QCOMPARE(DialogAnswerer::questions().first().initial.toString(),
        QStringLiteral("Your server administrator is set."));
    // The in-memory server names a node but keeps its configuration under
    // "_config" alone: the last write went there.
    const StandIn::Logged put = standIn.log("PUT").last();
    QCOMPARE(put.method, QByteArray("PUT"));
    QCOMPARE(put.path, QByteArray("/_config/admins/a%2Fb"));
    // The password p"w\x becomes "p\"w\\x" in JSON, with a backslash before the quote and before
    // the backslash.
    QCOMPARE(put.body, QByteArray("\"p\\\"w\\\\x\""));
    QVERIFY(put.header("Authorization").isEmpty());

    // The server has its administrator now, under the whole name.
    QScopedPointer<REQUEST> check(TestSupport::adminRequest(QString()));
    // Logging in with the unescaped name and password shows that the server decoded both to what
    // was typed.
    check->user = name;
    check->password = password;
    const QVariantMap session = check->get(QByteArrayLiteral("_session"));
    // The session names the user as "a/b", so the slash was taken as part of the name.
    QCOMPARE(session.value(QStringLiteral("userCtx")).toMap().value(QStringLiteral("name")).toString(), name);

    // A second administrator is not for anybody to set.
    standIn.clearLog();
    set(&dialog);
    QCOMPARE(DialogAnswerer::questions().size(), 1);
    QCOMPARE(
        DialogAnswerer::questions().first().title, QStringLiteral("An error occured requesting database"));
    // Only the beginning is compared, up to the error name, as the server's reason follows it.
    QVERIFY(DialogAnswerer::questions().first().initial.toString().startsWith(
        QStringLiteral("Could not set administrator password.\n\nError:\n\nunauthorized")));
    for (const StandIn::Logged &request : standIn.log())
        QVERIFY(request.header("Authorization").isEmpty());
}

QTEST_MAIN(tst_ServerAdminSet)
#include "tst_server_admin_set.moc"
