#include "app/couchdbinfo.h"
#include "database/globals.h"
#include "database/localserver.h"
#include "database/msettings.h"
#include "database/request.h"
#include "portholder.h"
#include "standin.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"
#include "widgets/passwordasker.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

QLabel *label(QWidget *dialog, const char *name)
{
    return dialog->findChild<QLabel *>(QLatin1String(name));
}

QPushButton *button(QWidget *dialog, const char *name)
{
    return dialog->findChild<QPushButton *>(QLatin1String(name));
}

// Gives the Authorization header expected for a login: user "a" with password "b" makes "Basic
// YTpi", the Base64 form of "a:b".
QByteArray basic(const QString &user, const QString &password)
{
    return "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

using TestSupport::closedPort;

} // namespace

// The database-server information dialog against the test server: the
// listener's address, rebinding it as the server administrator, and the
// local address seen by the outside world.
class tst_CouchDbInfo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void buttonsFollowTheBindAddress_data();
    void buttonsFollowTheBindAddress();
    void setAllAsksThenRebindsAsAdministrator_data();
    void setAllAsksThenRebindsAsAdministrator();
    void setAllWarnsOfAServerWithoutAdministrator();
    void newerServersAreReadAndReboundPerNode();
    void everyNodeOfAClusterIsReboundAndARefusalTold();
    void refusedAdministratorIsAskedForByBothRequests();
    void resolverGivesTheLocalAddress_data();
    void resolverGivesTheLocalAddress();
    void closingNeverWaitsForAProbe();
    void localServerCannotBeMadeReachable();

private:
    REQUEST *admin(QObject *parent = nullptr) const;
    void setBindAddress(const QString &address);
    QString bindAddress() const;
    // The working database's server is reached at port (the server itself,
    // or a stand-in in front of it), with the administrator's login.
    void useServerAt(int port, const QString &adminPassword);

    TestSupport::Server m_server;
    // The login of the tests' own requests, which is also the one expected in the headers the
    // dialog sends.
    QString m_admin;
    QString m_adminPassword;
    // Set when this run added the administrator, so that cleanupTestCase() removes no account that
    // was there before.
    bool m_createdAdmin = false;
    // Whether the server shows an "httpd" section under "_config", as CouchDB 1 does; it decides
    // which cases are skipped.
    bool m_hasConfig = false;
    // Open for the whole run: a probe that a closed dialog left running may
    // still ask for a password during a later case.
};

// Makes a request to the server itself, with no database, under the tests' administrator. Without
// a parent the caller owns it, which is why the callers hold it in a QScopedPointer.
REQUEST *tst_CouchDbInfo::admin(QObject *parent) const
{
    REQUEST *request = TestSupport::adminRequest(QString(), parent);
    request->user = m_admin;
    request->password = m_adminPassword;
    return request;
}

void tst_CouchDbInfo::initTestCase()
{
    TestSupport::initTestCase();
    m_server = TestSupport::Server::fromEnvironment();
    m_admin = m_server.user;
    m_adminPassword = m_server.password;
    if (m_admin.isEmpty()) {
        // A server in "admin party" gets an administrator for these cases.
        m_admin = QStringLiteral("info-admin");
        // A 64-bit number in base 36, so at most 13 digits and lower-case letters.
        m_adminPassword = QString::number(QRandomGenerator::global()->generate64(), 36);
        // Not taken from admin(), which would log in as the administrator that this very request
        // creates.
        QScopedPointer<REQUEST> request(TestSupport::adminRequest(QString()));
        request->putRaw("_config/admins/" + m_admin.toLatin1(), REQUEST::json(QVariant(m_adminPassword)));
        m_createdAdmin = true;
    }
    QScopedPointer<REQUEST> request(admin());
    m_hasConfig = request->get(QByteArrayLiteral("_config")).contains(QStringLiteral("httpd"));
}

void tst_CouchDbInfo::cleanupTestCase()
{
    if (m_hasConfig) {
        QScopedPointer<REQUEST> request(admin());
        // Deleted before the administrator is, because this request still needs that login.
        request->remove(QByteArrayLiteral("_config/httpd/bind_address"), QueryItems());
    }
    if (m_createdAdmin) {
        QScopedPointer<REQUEST> request(admin());
        request->remove("_config/admins/" + m_admin.toLatin1(), QueryItems());
    }
}

void tst_CouchDbInfo::init()
{
    TestSupport::resetState();
    DialogAnswerer::startAnswering();
    // Nothing listens there, so the cases do not depend on an outside network;
    // resolverGivesTheLocalAddress() puts in its own value.
    MSettings::instance()->setValue(
        QStringLiteral("general/ip-probe"), QStringLiteral("127.0.0.1:%1").arg(closedPort()));
    useServerAt(m_server.port, m_adminPassword);
}

void tst_CouchDbInfo::cleanup()
{
    DialogAnswerer::stopAnswering();
}

void tst_CouchDbInfo::useServerAt(int port, const QString &adminPassword)
{
    // The dialog reaches the server itself, not a database of it.
    const QString dbname = TestSupport::freshDatabaseName(QStringLiteral("info"));
    TestSupport::configureWorkingDatabase(m_server.host, port, dbname);
    MSettings::instance()->setValue(QStringLiteral("db/srvadmuser"), m_admin);
    // The password is filed under host, port and database name, so these must equal the ones
    // configured above or the dialog finds no password. A failed check leaves this helper alone;
    // the calling test goes on.
    QVERIFY(MSettings::writePassword(
        m_server.host, port, dbname, QStringLiteral("srvadmpassword"), adminPassword));
}

// Writes the listener's address under "_config", so it suits only a server with m_hasConfig set.
// The value is sent as a JSON string, quotes included.
void tst_CouchDbInfo::setBindAddress(const QString &address)
{
    QScopedPointer<REQUEST> request(admin());
    request->putRaw(QByteArrayLiteral("_config/httpd/bind_address"), REQUEST::json(QVariant(address)));
    // Read back, so that a case starts from an address the server has really stored.
    QCOMPARE(bindAddress(), address);
}

// Asks the server with a request of its own and so tells what is stored, whatever the dialog
// shows. It is empty if the answer has no such key.
QString tst_CouchDbInfo::bindAddress() const
{
    QScopedPointer<REQUEST> request(admin());
    return request->get(QByteArrayLiteral("_config/httpd")).value(QStringLiteral("bind_address")).toString();
}

void tst_CouchDbInfo::buttonsFollowTheBindAddress_data()
{
    QTest::addColumn<QString>("bind");
    QTest::addColumn<bool>("local");
    QTest::addColumn<bool>("all");

    QTest::newRow("loopback") << QStringLiteral("127.0.0.1") << false << true;
    QTest::newRow("every address") << QStringLiteral("0.0.0.0") << true << false;
    QTest::newRow("IPv6 loopback") << QStringLiteral("::1") << false << true;
    QTest::newRow("every IPv6 address") << QStringLiteral("::") << true << false;
    QTest::newRow("one address") << QStringLiteral("192.0.2.7") << true << true;
}

void tst_CouchDbInfo::buttonsFollowTheBindAddress()
{
    QFETCH(QString, bind);
    QFETCH(bool, local);
    QFETCH(bool, all);
    if (!m_hasConfig)
        QSKIP("the server keeps no \"_config\": its real listener is not changed by tests");

    setBindAddress(bind);
    COUCHDBINFO dialog(nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Information about this computer"));
    // Checked before the event loop runs again, so the result of the background read cannot be in
    // yet: the dialog must open with a dash and both buttons off.
    QCOMPARE(label(&dialog, "f_bind")->text(), QStringLiteral("-"));
    QVERIFY(!button(&dialog, "f_button_local")->isEnabled());
    QVERIFY(!button(&dialog, "f_button_all")->isEnabled());

    QTRY_COMPARE(label(&dialog, "f_bind")->text(), bind);
    QCOMPARE(button(&dialog, "f_button_local")->isEnabled(), local);
    QCOMPARE(button(&dialog, "f_button_all")->isEnabled(), all);
    QCOMPARE(label(&dialog, "f_ipv6")->text(), QStringLiteral("-"));
}

void tst_CouchDbInfo::setAllAsksThenRebindsAsAdministrator_data()
{
    QTest::addColumn<bool>("confirmed");

    QTest::newRow("confirmed") << true;
    QTest::newRow("declined") << false;
}

void tst_CouchDbInfo::setAllAsksThenRebindsAsAdministrator()
{
    QFETCH(bool, confirmed);
    if (!m_hasConfig)
        QSKIP("the server keeps no \"_config\": its real listener is not changed by tests");

    setBindAddress(QStringLiteral("127.0.0.1"));
    StandIn wire;
    wire.forwardTo(m_server.host, m_server.port);
    useServerAt(wire.port(), m_adminPassword);

    COUCHDBINFO dialog(nullptr);
    QTRY_VERIFY(button(&dialog, "f_button_all")->isEnabled());
    QVERIFY(!button(&dialog, "f_button_local")->isEnabled());
    // Forgets the first read, so the "GET /_config" looked for below can only be one made after
    // the change.
    wire.clearLog();

    DialogAnswerer::answerYesNo(confirmed);
    button(&dialog, "f_button_all")->click();
    QCOMPARE(DialogAnswerer::questions().size(), 1);
    // The server has an administrator, so the question must come without the warning tested in
    // setAllWarnsOfAServerWithoutAdministrator().
    QVERIFY(
        !DialogAnswerer::questions().first().initial.toString().contains(QStringLiteral("no administrator")));

    // Read without waiting: the requests that change the address are finished when click()
    // returns.
    const QList<StandIn::Logged> puts = wire.log("PUT");
    if (!confirmed) {
        QCOMPARE(puts.size(), 0);
        QCOMPARE(bindAddress(), QStringLiteral("127.0.0.1"));
        return;
    }
    // A server may name a node that keeps no configuration of its own (the
    // in-memory one does): the address then goes under "_config", last.
    QVERIFY(!puts.isEmpty() && puts.size() <= 2);
    QCOMPARE(puts.last().path, QByteArray("/_config/httpd/bind_address"));
    for (const StandIn::Logged &put : puts) {
        QCOMPARE(put.body, QByteArray("\"0.0.0.0\""));
        QCOMPARE(put.header("Authorization"), basic(m_admin, m_adminPassword));
    }
    QCOMPARE(bindAddress(), QStringLiteral("0.0.0.0"));

    // The probe that follows reads the new address with the same login.
    QTRY_COMPARE(label(&dialog, "f_bind")->text(), QStringLiteral("0.0.0.0"));
    QVERIFY(!button(&dialog, "f_button_all")->isEnabled());
    QVERIFY(button(&dialog, "f_button_local")->isEnabled());
    // Without this flag the loop would pass even if no such request had been made.
    bool probed = false;
    for (const StandIn::Logged &logged : wire.log()) {
        if (logged.method == "GET" && logged.path == "/_config") {
            probed = true;
            QCOMPARE(logged.header("Authorization"), basic(m_admin, m_adminPassword));
        }
    }
    QVERIFY(probed);

    // Back to the loopback address: no question.
    button(&dialog, "f_button_local")->click();
    // Still the one question from before, so the second button asked nothing.
    QCOMPARE(DialogAnswerer::questions().size(), 1);
    QCOMPARE(bindAddress(), QStringLiteral("127.0.0.1"));
    QTRY_COMPARE(label(&dialog, "f_bind")->text(), QStringLiteral("127.0.0.1"));
    QVERIFY(!button(&dialog, "f_button_local")->isEnabled());
}

void tst_CouchDbInfo::setAllWarnsOfAServerWithoutAdministrator()
{
    // The stand-in answers the anonymous session as a server in "admin
    // party" does; everything else goes to the test server.
    StandIn wire;
    wire.forwardTo(m_server.host, m_server.port);
    // Returning false leaves the request to the forwarding set up above; true sends the answer
    // given here.
    wire.setResponder([](const StandIn::Logged &request, StandIn::Answer *answer) {
        if (request.path != "/_session")
            return false;
        *answer = StandIn::json(200, R"({"ok":true,"userCtx":{"name":null,"roles":["_admin"]}})");
        return true;
    });
    useServerAt(wire.port(), m_adminPassword);

    COUCHDBINFO dialog(nullptr);
    // Waits for any address, because this case also runs against servers whose listener the tests
    // do not set.
    QTRY_VERIFY(label(&dialog, "f_bind")->text() != QLatin1String("-"));
    // The answer is no, so the case can read the question without changing the real listener.
    DialogAnswerer::answerYesNo(false);
    button(&dialog, "f_button_all")->click();
    QCOMPARE(DialogAnswerer::questions().size(), 1);
    const QString question = DialogAnswerer::questions().first().initial.toString();
    QVERIFY2(
        question.contains(QStringLiteral("the database server has no administrator")), qPrintable(question));
    for (const StandIn::Logged &logged : wire.log()) {
        QVERIFY(logged.method != "PUT");
        // The session is asked without a login.
        if (logged.path == "/_session")
            QCOMPARE(logged.header("Authorization"), QByteArray());
    }
}

void tst_CouchDbInfo::newerServersAreReadAndReboundPerNode()
{
    // CouchDB 2 and later refuse "_config" and keep the listener per node in
    // "chttpd"; the stand-in answers as such a server does.
    QString bind = QStringLiteral("127.0.0.1");
    StandIn couch3;
    couch3.setResponder([&bind](const StandIn::Logged &request, StandIn::Answer *answer) {
        if (request.path == "/_config") {
            *answer = StandIn::json(400, R"({"error":"illegal_database_name","reason":"Name: '_config'."})");
        } else if (request.method == "GET" && request.path == "/_node/_local/_config") {
            *answer = StandIn::json(200,
                R"({"httpd":{"bind_address":"192.0.2.9"},"chttpd":{"bind_address":")" + bind.toLatin1()
                    + R"(","port":"5984"}})");
        } else if (request.method == "PUT" && request.path == "/_node/_local/_config/chttpd/bind_address") {
            *answer = StandIn::json(200, "\"" + bind.toLatin1() + "\"");
            bind = QString::fromLatin1(request.body).remove(QLatin1Char('"'));
        } else if (request.path == "/_session") {
            *answer = StandIn::json(200, R"({"ok":true,"userCtx":{"name":null,"roles":[]}})");
        } else {
            *answer = StandIn::json(404, R"({"error":"not_found","reason":"missing"})");
        }
        return true;
    });
    useServerAt(couch3.port(), m_adminPassword);
    TestSupport::MessageLog log;

    COUCHDBINFO dialog(nullptr);
    QTRY_COMPARE(label(&dialog, "f_bind")->text(), QStringLiteral("127.0.0.1"));
    QVERIFY(!button(&dialog, "f_button_local")->isEnabled());
    QVERIFY(button(&dialog, "f_button_all")->isEnabled());

    DialogAnswerer::answerYesNo(true);
    button(&dialog, "f_button_all")->click();
    // Compared at once, since the change is made within the click; the label on the next line
    // needs a new background read and is waited for.
    QCOMPARE(bind, QStringLiteral("0.0.0.0"));
    QTRY_COMPARE(label(&dialog, "f_bind")->text(), QStringLiteral("0.0.0.0"));
    for (const StandIn::Logged &logged : couch3.log()) {
        // The session request is left out, as it may go without a login.
        if (logged.path.startsWith("/_node") || logged.path == "/_config")
            QCOMPARE(logged.header("Authorization"), basic(m_admin, m_adminPassword));
    }
    // The refusal of "_config" is an expected step on the way to the node's address and must not
    // reach the user as a message.
    QCOMPARE(log.count(), 0);
}

// A cluster's nodes listen each on their own: the stand-in answers as a
// cluster of three whose second node refuses the change.
void tst_CouchDbInfo::everyNodeOfAClusterIsReboundAndARefusalTold()
{
    StandIn cluster;
    // The nodes are named by "/_membership". In a path the "@" of a name is percent-encoded, so
    // node n2@h is addressed as "n2%40h", and its change alone is answered with an error.
    cluster.setResponder([](const StandIn::Logged &request, StandIn::Answer *answer) {
        if (request.path == "/_membership") {
            *answer = StandIn::json(
                200, R"({"all_nodes":["n1@h","n2@h","n3@h"],"cluster_nodes":["n1@h","n2@h","n3@h"]})");
        } else if (request.path == "/_config") {
            *answer = StandIn::json(400, R"({"error":"illegal_database_name","reason":"Name: '_config'."})");
        } else if (request.method == "GET" && request.path == "/_node/_local/_config") {
            *answer = StandIn::json(200, R"({"chttpd":{"bind_address":"127.0.0.1"}})");
        } else if (request.method == "PUT" && request.path.startsWith("/_node/n2%40h/")) {
            *answer = StandIn::json(500, R"({"error":"badrpc","reason":"nodedown"})");
        } else if (request.method == "PUT") {
            *answer = StandIn::json(200, R"("127.0.0.1")");
        } else if (request.path == "/_session") {
            *answer = StandIn::json(200, R"({"ok":true,"userCtx":{"name":null,"roles":[]}})");
        } else {
            *answer = StandIn::json(404, R"({"error":"not_found","reason":"missing"})");
        }
        return true;
    });
    useServerAt(cluster.port(), m_adminPassword);
    TestSupport::MessageLog log;

    COUCHDBINFO dialog(nullptr);
    QTRY_COMPARE(label(&dialog, "f_bind")->text(), QStringLiteral("127.0.0.1"));
    DialogAnswerer::answerYesNo(true);
    button(&dialog, "f_button_all")->click();

    QStringList paths;
    // The log keeps the order of arrival: n3 after n2 shows that a refusal does not stop the
    // remaining nodes from being changed.
    for (const StandIn::Logged &logged : cluster.log("PUT")) {
        paths.append(QString::fromLatin1(logged.path));
        QCOMPARE(logged.body, QByteArray("\"0.0.0.0\""));
        QCOMPARE(logged.header("Authorization"), basic(m_admin, m_adminPassword));
    }
    QCOMPARE(paths,
        (QStringList { "/_node/n1%40h/_config/chttpd/bind_address",
            "/_node/n2%40h/_config/chttpd/bind_address", "/_node/n3%40h/_config/chttpd/bind_address" }));
    // One message for the whole change, not one for each node. It counts the refusals, 1 of 3, and
    // gives the node with the error and reason from its answer.
    QCOMPARE(log.count(), 1);
    const QString told = log.allText();
    QVERIFY2(told.contains(QStringLiteral("Listening address not changed")), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("1 of 3 nodes")), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("n2@h: badrpc: nodedown")), qPrintable(told));
    // The nodes that took the new address are not listed.
    QVERIFY2(
        !told.contains(QStringLiteral("n1@h")) && !told.contains(QStringLiteral("n3@h")), qPrintable(told));
}

void tst_CouchDbInfo::refusedAdministratorIsAskedForByBothRequests()
{
    if (!m_hasConfig)
        QSKIP("the server keeps no \"_config\": its real listener is not changed by tests");
    setBindAddress(QStringLiteral("127.0.0.1"));
    // Only the dialog gets the wrong password. admin() keeps the right one, so bindAddress() can
    // still read the real value at the end.
    useServerAt(m_server.port, QStringLiteral("wrong password"));
    // Each prompt is read and refused.
    QStringList notes;
    // Notes the text before it rejects the prompt, as the prompt cannot be read afterwards. The
    // list is captured by reference and outlives both prompts.
    const auto refuse = [&notes](QDialog *prompt) {
        notes.append(prompt->findChild<QLabel *>(QStringLiteral("f_admin"))->text());
        prompt->reject();
    };
    // Two answers, one for the background read and one for the button's own request.
    DialogAnswerer::answerDialog(refuse);
    DialogAnswerer::answerDialog(refuse);

    COUCHDBINFO dialog(nullptr);
    // The refused probe reads an empty address: both buttons are offered.
    QTRY_COMPARE(label(&dialog, "f_bind")->text(), QString());
    QVERIFY(button(&dialog, "f_button_local")->isEnabled());
    QVERIFY(button(&dialog, "f_button_all")->isEnabled());
    // Exactly one prompt so far: the refused read may ask once and must not repeat the question.
    QTRY_COMPARE(notes, QStringList { QStringLiteral("Server administrator rights required") });

    button(&dialog, "f_button_local")->click();
    // The button's request asks again, although the same login was refused and the prompt rejected
    // a moment ago.
    QTRY_COMPARE(notes.size(), 2);
    QCOMPARE(notes.last(), QStringLiteral("Server administrator rights required"));
    // A rejected prompt ends the attempt with the address as it was.
    QCOMPARE(bindAddress(), QStringLiteral("127.0.0.1"));
}

void tst_CouchDbInfo::resolverGivesTheLocalAddress_data()
{
    QTest::addColumn<QString>("probe"); // "listening": a local server; else the setting itself
    QTest::addColumn<QString>("address");

    // An empty value keeps the closed port that init() stored.
    QTest::newRow("closed port") << QString() << QStringLiteral("Unknown");
    QTest::newRow("listening") << QStringLiteral("listening") << QStringLiteral("127.0.0.1");
    QTest::newRow("no port") << QStringLiteral("127.0.0.1") << QStringLiteral("Unknown");
    // A single blank, because an empty value already stands for the setting from init().
    QTest::newRow("empty") << QStringLiteral(" ") << QStringLiteral("Unknown");
}

void tst_CouchDbInfo::resolverGivesTheLocalAddress()
{
    QFETCH(QString, probe);
    QFETCH(QString, address);

    // Lives until the end of the case. It accepts nothing by itself; the system completes the
    // connection for a listening socket, and the local end of that connection is the address
    // shown.
    QTcpServer resolver;
    if (probe == QLatin1String("listening")) {
        QVERIFY(resolver.listen(QHostAddress::LocalHost, 0));
        probe = QStringLiteral("127.0.0.1:%1").arg(resolver.serverPort());
    }
    if (!probe.isEmpty())
        MSettings::instance()->setValue(QStringLiteral("general/ip-probe"), probe);

    COUCHDBINFO dialog(nullptr);
    QTRY_COMPARE(label(&dialog, "f_ipv4")->text(), address);
    // The server's address is read all the same.
    QTRY_VERIFY(label(&dialog, "f_bind")->text() != QLatin1String("-"));
}

void tst_CouchDbInfo::closingNeverWaitsForAProbe()
{
    // The server takes the probe's request and never answers; the request
    // itself would wait an hour.
    StandIn silent;
    // The connection stays open without a reply, so the dialog's reader is still busy when the
    // dialog is deleted.
    silent.setResponder([](const StandIn::Logged &, StandIn::Answer *answer) {
        answer->neverAnswer = true;
        return true;
    });
    useServerAt(silent.port(), m_adminPassword);
    // Far longer than the checks below wait, so a request that ends in time was cut short and did
    // not run into its timeout.
    MSettings::instance()->setValue(QStringLiteral("general/db-timeout"), 3600);

    // On the heap, because the case deletes it in the middle of the read.
    auto *dialog = new COUCHDBINFO(nullptr);
    // The reader can outlive the dialog for a moment; the QPointer becomes null when it is
    // deleted, without keeping it alive.
    QPointer<COUCHDBINFO_thread> reader = dialog->reader();
    // The request must have arrived before the dialog is deleted, or there would be nothing to cut
    // short.
    QTRY_COMPARE(silent.count(), 1);
    QCOMPARE(silent.openConnections(), 1);

    delete dialog;
    // The probe is cut short, its connection closed, and the reader goes.
    QTRY_COMPARE(silent.openConnections(), 0);
    QTRY_VERIFY(reader.isNull());
}

// The run command's server listens on 127.0.0.1 whatever its configuration
// says: "Set All" would change a value and nothing else.
void tst_CouchDbInfo::localServerCannotBeMadeReachable()
{
    QTemporaryDir dataHome;
    QVERIFY(dataHome.isValid());
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    // Restores the variable however the case ends, also after a failed check, so that later code
    // does not use the deleted folder.
    const auto restore = qScopeGuard([savedDataHome] { qputenv("XDG_DATA_HOME", savedDataHome); });
    // Set before dataFolder() is first asked below, so that the process file is written to the
    // temporary folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    // The user's server: this account's, its process recorded by the run
    // command.
    TestSupport::PortHolder server { TestSupport::PortHolder::Account::Own,
        TestSupport::PortHolder::Address::Loopback, TestSupport::PortHolder::Behaviour::Close };
    // The port holder has to be running before its process number and port can be used below.
    QVERIFY2(server.start(), qPrintable(server.failure()));
    QVERIFY(QDir().mkpath(LOCAL_SERVER::dataFolder()));
    QFile pid(LOCAL_SERVER::dataFolder() + QStringLiteral("/server.pid"));
    QVERIFY(pid.open(QIODevice::WriteOnly));
    // The number belongs to the process that holds the port; the two together mark the server as
    // the run command's own.
    pid.write(QByteArray::number(server.pid()));
    // Closing writes the number out before the dialog looks for it.
    pid.close();
    useServerAt(server.port(), m_adminPassword);
    // Comes after useServerAt(), which configures the host from the environment; that may be
    // another name, while this server listens on the loopback address.
    MSettings::instance()->setValue(QStringLiteral("db/hostname"), QStringLiteral("127.0.0.1"));

    COUCHDBINFO dialog(nullptr);
    QTRY_COMPARE(label(&dialog, "f_bind")->text(), QStringLiteral("127.0.0.1"));
    QVERIFY(!button(&dialog, "f_button_local")->isEnabled());
    QVERIFY(!button(&dialog, "f_button_all")->isEnabled());
    QVERIFY(!label(&dialog, "f_note")->isHidden());
    QVERIFY2(
        label(&dialog, "f_note")->text().contains(QStringLiteral("\"Set All\" cannot make it reachable")),
        qPrintable(label(&dialog, "f_note")->text()));
    // The address was shown without asking the server: no request, and so no administrator login,
    // was sent to it.
    QCOMPARE(server.requests(), QByteArrayList());
}

QTEST_MAIN(tst_CouchDbInfo)
#include "tst_couchdbinfo.moc"
