/*
 * Runs REQUEST::checkAccess() for reading, database administration and server administration, and
 * checks its answer, the message or prompt the user sees and what stays behind on the server.
 * Before each case init() resets the state and makes a database that the member may read and an
 * anonymous caller may not; requestAs() then builds a request with the administrator's login, the
 * member's or none. Cases that need scripted answers, or proof that nothing was sent, point the
 * request at a StandIn on 127.0.0.1. MessageLog collects messages and DialogAnswerer fills in the
 * prompt, so both are set up before the check they observe.
 */
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "standin.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QTest>

using TestSupport::MessageLog;

// The access check against a server that has an administrator and a plain
// member of the database.
class tst_AccessCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup()
    {
        // Answering stops first, so that no answer left over from a failed case reaches a dialog
        // of the next one.
        DialogAnswerer::stopAnswering();
        TestSupport::dropDatabase(m_db);
    }

    void byModeAndLogin_data();
    void byModeAndLogin();
    void leftOverTestDocumentIsRemovedFirst();
    void serverAdminCheckLeavesNoDatabase();
    void refusedDatabaseCreation();
    void serverThatDoesNotAnswer();
    void unconfiguredCallerGetsFalseSilently();
    void callerIsUnchangedButNoLongerCaches();
    void refusedLoginIsToldAsSuch_data();
    void refusedLoginIsToldAsSuch();
    void refusedWorkingLoginIsMendedThroughThePrompt();

private:
    REQUEST *requestAs(const QString &login);
    bool testDocumentExists();

    // Made anew by init() for each case and dropped by cleanup(), so a document left by one case
    // cannot affect another.
    QString m_db;
    TestSupport::Server m_server;
    // The member's login, of this program alone on a shared server.
    const QString m_member = TestSupport::ownName(QStringLiteral("joe"));
};

void tst_AccessCheck::initTestCase()
{
    TestSupport::initTestCase();
    // The in-memory test server starts without an administrator.
    TestSupport::ensureAdministrator();
    // Read once and used by requestAs() and by the expected texts, so that both name the same host
    // and port.
    m_server = TestSupport::Server::fromEnvironment();
    QScopedPointer<REQUEST> users(TestSupport::adminRequest(QStringLiteral("_users")));
    // The password has to match the one in requestAs() and the one typed into the prompt in the
    // last case. On failure the server's own reply is printed.
    QVERIFY2(
        TestSupport::saveLogin(users.data(), m_member, QStringLiteral("joe-pw")), users->body.constData());
}

void tst_AccessCheck::cleanupTestCase()
{
    // The login lives in the server's _users database, not in m_db, so cleanup() does not remove
    // it and it has to go here.
    QScopedPointer<REQUEST> users(TestSupport::adminRequest(QStringLiteral("_users")));
    TestSupport::removeLogin(users.data(), m_member);
}

void tst_AccessCheck::init()
{
    TestSupport::resetState();
    m_db = TestSupport::createWorkingDatabase(QStringLiteral("access"));
    QScopedPointer<REQUEST> admin(TestSupport::adminRequest(m_db));
    // The restriction is what makes the anonymous rows fail; it has to be set by an administrator,
    // before any case asks.
    QVERIFY(TestSupport::restrictToMembers(admin.data(), { m_member }));
}

REQUEST *tst_AccessCheck::requestAs(const QString &login)
{
    // The request has this object as its parent, but callers hold it in a QScopedPointer, which
    // deletes it earlier; QObject then takes it off the parent's list, so it is not deleted twice.
    auto *request = new REQUEST(this);
    request->hostname = m_server.host;
    request->port = m_server.port;
    request->dbname = m_db;
    // The cases read the messages, so the request must not suppress them.
    request->silent = false;
    if (login == QLatin1String("admin")) {
        request->user = m_server.user;
        request->password = m_server.password;
    } else if (login == QLatin1String("member")) {
        request->user = m_member;
        request->password = QStringLiteral("joe-pw");
    } else {
        // Any name other than "admin" and "member" ends here, without a login; the rows write
        // "anonymous".
        request->user.clear();
        request->password.clear();
    }
    return request;
}

bool tst_AccessCheck::testDocumentExists()
{
    // Asks as administrator, so that a refused read cannot pass for a missing document. An error
    // reply carries no _rev, a stored document does.
    QScopedPointer<REQUEST> admin(TestSupport::adminRequest(m_db));
    return admin->get(QByteArrayLiteral("_design/admin-rights-test")).contains(QStringLiteral("_rev"));
}

void tst_AccessCheck::byModeAndLogin_data()
{
    QTest::addColumn<QString>("login");
    // The modes are plain numbers so that a row can also pass one without a meaning of its own: 0
    // checks reading, 1 database administration, and 7 falls through to the bare question whether
    // the server answers.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("granted");
    QTest::addColumn<QString>("message");
    const QString noRead = QStringLiteral("You have not access to database:\n\n%1");
    const QString noAdmin = QStringLiteral("You have not admin access to database:\n\n%1");
    QTest::newRow("member reads") << "member" << 0 << true << QString();
    QTest::newRow("member is no database admin") << "member" << 1 << false << noAdmin;
    QTest::newRow("anonymous cannot read") << "anonymous" << 0 << false << noRead;
    QTest::newRow("anonymous is no database admin") << "anonymous" << 1 << false << noAdmin;
    QTest::newRow("admin administers the database") << "admin" << 1 << true << QString();
    QTest::newRow("any other mode only asks the server") << "anonymous" << 7 << true << QString();
}

void tst_AccessCheck::byModeAndLogin()
{
    QFETCH(QString, login);
    QFETCH(int, mode);
    QFETCH(bool, granted);
    QFETCH(QString, message);
    QScopedPointer<REQUEST> request(requestAs(login));
    // The credentials prompt is refusedLoginIsToldAsSuch()'s.
    request->checkUnauthorized = false;
    MessageLog log;
    // The result is compared before the messages are looked at: a granted check must be silent, a
    // refused one must give exactly one message.
    QCOMPARE(request->checkAccess(mode), granted);
    if (message.isEmpty()) {
        QCOMPARE(log.count(), 0);
    } else {
        QCOMPARE(log.count(), 1);
        QCOMPARE(log.messages().first().title(), QStringLiteral("Access denied"));
        QCOMPARE(log.messages().first().text(),
            message.arg(QStringLiteral("http://%1:%2/%3").arg(m_server.host).arg(m_server.port).arg(m_db)));
    }
    // Holds for refused logins as well as granted ones: the probe document must not stay in the
    // user's database.
    QVERIFY(!testDocumentExists());
}

void tst_AccessCheck::leftOverTestDocumentIsRemovedFirst()
{
    QScopedPointer<REQUEST> admin(TestSupport::adminRequest(m_db));
    QVariantMap doc;
    doc.insert(QStringLiteral("_id"), QStringLiteral("_design/admin-rights-test"));
    // Puts the document in place as an interrupted check would leave it. CouchDB answers a second
    // write without _rev with a conflict, so a check that did not deal with the old document would
    // deny the administrator access.
    QVERIFY(admin->put(doc).value(QStringLiteral("ok")).toBool());

    QScopedPointer<REQUEST> request(requestAs(QStringLiteral("admin")));
    QVERIFY(request->checkAccess(REQUEST::AccessDbAdmin));
    QVERIFY(!testDocumentExists());
}

void tst_AccessCheck::serverAdminCheckLeavesNoDatabase()
{
    QScopedPointer<REQUEST> request(requestAs(QStringLiteral("admin")));
    MessageLog log;
    QVERIFY(request->checkAccess(REQUEST::AccessServerAdmin));
    QCOMPARE(log.count(), 0);
    QScopedPointer<REQUEST> admin(TestSupport::adminRequest(QString()));
    admin->get(QByteArrayLiteral("_all_dbs"));
    // Makes sure that a list came back at all; an error reply would not contain the name either
    // and the next check would pass for nothing. The list is a JSON array, so it is read from the
    // raw body instead of the returned map.
    QVERIFY(admin->body.startsWith('['));
    QVERIFY2(!admin->body.contains("server-admin-rights-test"), admin->body.constData());
}

void tst_AccessCheck::refusedDatabaseCreation()
{
    // A database administrator who is no server administrator: the server
    // refuses the test database. (The in-memory server cannot be asked
    // this without hanging, so a stand-in gives CouchDB's answers.)
    StandIn standIn;
    // The answers are used in the order they are queued: the server's greeting, one uuid, then the
    // refusal of the new database. A change in the order of the check's requests has to be
    // followed here.
    standIn.enqueue(StandIn::json(200, "{\"couchdb\":\"Welcome\",\"version\":\"3.3.3\"}"));
    standIn.enqueue(StandIn::json(200, "{\"uuids\":[\"u1\"]}"));
    standIn.enqueue(
        StandIn::json(401, "{\"error\":\"unauthorized\",\"reason\":\"You are not a server admin.\"}"));
    QScopedPointer<REQUEST> request(requestAs(QStringLiteral("member")));
    request->hostname = QStringLiteral("127.0.0.1");
    request->port = standIn.port();
    MessageLog log;
    QVERIFY(!request->checkAccess(REQUEST::AccessServerAdmin));
    // Three requests and no fourth: a database that was refused needs no deletion.
    QCOMPARE(standIn.count(), 3);
    QCOMPARE(standIn.log().at(2).method, QByteArray("PUT"));
    // The name is a fixed prefix followed by the uuid handed out above, u1, which keeps it apart
    // from existing databases.
    QCOMPARE(standIn.log().at(2).path, QByteArray("/server-admin-rights-testu1"));
    QCOMPARE(log.count(), 1);
    QCOMPARE(log.messages().first().text(),
        QStringLiteral("You have not admin access to database server:\n\nhttp://127.0.0.1:%1")
            .arg(standIn.port()));
}

void tst_AccessCheck::serverThatDoesNotAnswer()
{
    StandIn standIn;
    // A status of 200 with a body that is not JSON: something listens at the port, but the check
    // must not take it for a database server.
    standIn.setStandingAnswer(StandIn::json(200, "<html>not a database</html>"));
    QScopedPointer<REQUEST> request(requestAs(QStringLiteral("member")));
    request->hostname = QStringLiteral("127.0.0.1");
    request->port = standIn.port();
    MessageLog log;
    QVERIFY(!request->checkAccess(REQUEST::AccessRead));
    QVERIFY(log.titles().contains(QStringLiteral("Database error")));
    // Other messages may come before it, so the last one is compared; it names the server without
    // the database.
    const MESSAGE last = log.messages().last();
    QCOMPARE(last.text(),
        QStringLiteral("Database server error occured:\n\nhttp://127.0.0.1:%1\n\nIs the database "
                       "server running?")
            .arg(standIn.port()));

    log.clear();
    // The same request again, now silent: the check still fails, but the database error is not
    // shown.
    request->silent = true;
    QVERIFY(!request->checkAccess(REQUEST::AccessRead));
    QVERIFY(!log.titles().contains(QStringLiteral("Database error")));
}

void tst_AccessCheck::unconfiguredCallerGetsFalseSilently()
{
    StandIn standIn;
    QScopedPointer<REQUEST> request(requestAs(QStringLiteral("admin")));
    request->hostname = QStringLiteral("127.0.0.1");
    request->port = standIn.port();
    request->dbname.clear();
    MessageLog log;
    QVERIFY(!request->checkAccess(REQUEST::AccessRead));
    QCOMPARE(standIn.count(), 0);
    QCOMPARE(log.count(), 0);
}

void tst_AccessCheck::callerIsUnchangedButNoLongerCaches()
{
    QScopedPointer<REQUEST> request(requestAs(QStringLiteral("member")));
    request->timeout = 12345;
    request->caching = true;
    // The result does not matter here. Administration is asked for with a plain member's login, so
    // the fields are compared after a check that was refused.
    request->checkAccess(REQUEST::AccessDbAdmin);
    QCOMPARE(request->dbname, m_db);
    QCOMPARE(request->user, m_member);
    QCOMPARE(request->password, QStringLiteral("joe-pw"));
    QCOMPARE(request->timeout, 12345);
    QVERIFY(!request->silent);
    QVERIFY(request->checkUnauthorized);
    // The one lasting effect on the caller: caching was switched on above and is off after the
    // check.
    QVERIFY(!request->caching);
}

void tst_AccessCheck::refusedLoginIsToldAsSuch_data()
{
    // An empty password makes the case use the anonymous login.
    QTest::addColumn<QString>("password"); // of the member; empty: no login at all
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("prompt"); // the caller offers the credentials prompt
    QTest::addColumn<QString>("title"); // of the message, when no prompt is offered
    QTest::addColumn<QString>("text"); // %1 the server, %2 the database; "*": the server's words
    // CouchDB refuses at the root already, the in-memory server at the
    // database: the same words either way.
    const QString refused = QStringLiteral("The database server %1 refused the login of the user \"")
        + m_member + QStringLiteral("\": Name or password is incorrect.");
    // The closing asterisk stands for the server's own words, which differ between servers; the
    // case then compares the part before it.
    const QString asks = QStringLiteral("The database server %1 asks for a user name and password: *");
    QTest::newRow("wrong password, reading") << "wrong" << 0 << true << "" << refused;
    QTest::newRow("wrong password, administering") << "wrong" << 1 << true << "" << refused;
    QTest::newRow("wrong password, no prompt") << "wrong" << 0 << false << "Login refused" << refused;
    QTest::newRow("no login, reading") << "" << 0 << true << "" << asks;
    // With no login there is nothing to refuse, so without a prompt this reads as an ordinary
    // denial, not as "Login refused".
    QTest::newRow("no login, no prompt") << "" << 0 << false << "Access denied"
                                         << "You have not access to database:\n\n%1/%2";
}

// A login the server refuses is told as a refused login, never as a server
// that is not running: by the credentials prompt that the caller offers, as
// for every refused request, else by a message.
void tst_AccessCheck::refusedLoginIsToldAsSuch()
{
    QFETCH(QString, password);
    QFETCH(int, mode);
    QFETCH(bool, prompt);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QScopedPointer<REQUEST> request(
        requestAs(password.isEmpty() ? QStringLiteral("anonymous") : QStringLiteral("member")));
    request->password = password;
    request->checkUnauthorized = prompt;
    DialogAnswerer::startAnswering();
    QString notice;
    if (prompt)
        TestSupport::answerCredentialsPrompt(QString(), QString(), &notice);
    MessageLog log;
    QVERIFY(!request->checkAccess(mode));

    // One arg() call fills in both values, so a percent sign in the first is not taken for a place
    // marker of the second.
    const QString expected
        = text.arg(QStringLiteral("http://%1:%2").arg(m_server.host).arg(m_server.port), m_db);
    const auto told = [&expected](const QString &shown) {
        // chopped(1) drops the asterisk. The size check then asks for at least one character more:
        // if the text before the asterisk has 60 characters, expected has 61, and so must the
        // shown text.
        return expected.endsWith(QLatin1Char('*'))
            ? shown.startsWith(expected.chopped(1)) && shown.size() >= expected.size()
            : shown == expected;
    };
    if (prompt) {
        // The prompt comes at the next turn of the event loop and says it.
        QTRY_COMPARE(DialogAnswerer::pendingAnswers(), 0);
        QVERIFY2(told(notice), qPrintable(notice));
        QCOMPARE(log.count(), 0);
    } else {
        QCOMPARE(log.titles(), QStringList { title });
        QVERIFY2(told(log.messages().first().text()), qPrintable(log.messages().first().text()));
        // Gives a prompt that was queued by mistake its turn to open; without this the check below
        // could not fail.
        QCoreApplication::processEvents();
        QVERIFY(DialogAnswerer::questions().isEmpty());
    }
}

// The main window checks the working database with the stored login: a
// wrong password is told in the prompt, and the login typed there is the
// one the next check and every later process use.
void tst_AccessCheck::refusedWorkingLoginIsMendedThroughThePrompt()
{
    MSettings *settings = MSettings::instance();
    settings->setValue(QStringLiteral("db/user"), m_member);
    settings->setValue(QStringLiteral("db/password"), QStringLiteral("wrong"));
    // One entry in the list of databases, so that a REQUEST built without further settings goes to
    // m_db as the member, with the wrong password.
    settings->setValue(QStringLiteral("db/databases"),
        QVariantList { QVariantMap { { QStringLiteral("hostname"), m_server.host },
            { QStringLiteral("port"), m_server.port }, { QStringLiteral("database"), m_db },
            { QStringLiteral("ssl"), false }, { QStringLiteral("flag"), QStringLiteral("local") },
            { QStringLiteral("user"), m_member } } });
    DialogAnswerer::startAnswering();
    QString notice;
    TestSupport::answerCredentialsPrompt(m_member, QStringLiteral("joe-pw"), &notice);
    MessageLog log;
    {
        // The request is gone at the end of this block, before the event loop turns. The prompt
        // therefore has to open and store its login without the object that caused it.
        REQUEST request;
        QVERIFY(!request.checkAccess(REQUEST::AccessRead));
    }
    QTRY_COMPARE(DialogAnswerer::pendingAnswers(), 0);
    QCOMPARE(notice,
        QStringLiteral("The database server http://%1:%2 refused the login of the user \"%3\": Name or "
                       "password is incorrect.")
            .arg(m_server.host)
            .arg(m_server.port)
            .arg(m_member));
    QCOMPARE(log.count(), 0);

    // Nothing is set on this request: it succeeds only if the login typed into the prompt has
    // replaced the stored one.
    REQUEST again;
    QVERIFY(again.checkAccess(REQUEST::AccessRead));
    QCOMPARE(log.count(), 0);
    // The password is looked up under host, port and database, the place a later process reads it
    // from.
    QCOMPARE(TestSupport::storedPassword(
                 QStringLiteral("%1:%2/%3/password").arg(m_server.host).arg(m_server.port).arg(m_db)),
        QStringLiteral("joe-pw"));
}

// A full application instead of a guiless one, because the credentials prompt is a dialog.
QTEST_MAIN(tst_AccessCheck)
#include "tst_accesscheck.moc"
