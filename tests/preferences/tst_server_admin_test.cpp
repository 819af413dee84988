/*
 * Checks the "f_test" button of the entry dialog, and where it shares its rules with "f_set" that
 * button too. initTestCase() gives the server one administrator and one ordinary user, and the
 * rows of the login test rely on those two accounts. That test talks to the server directly and
 * judges the message shown. The other two put a StandIn in between, to prove that empty fields
 * send no request and that the SSL option really starts a TLS handshake.
 */
#include "database/request.h"
#include "portholder.h"
#include "preferences/preferences_database.h"
#include "standin.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QPushButton>
#include <QTest>

namespace {

// The administrator and the member, of this program alone on a shared server.
const QString kAdmin = TestSupport::ownName(QStringLiteral("adm"));
// The quote makes this a password that has to be escaped wherever it is put into JSON.
const QString kAdminPassword = QStringLiteral("s3cr\"et");
const QString kMember = TestSupport::ownName(QStringLiteral("member"));

using TestSupport::closedPort;

} // namespace

// Testing the server administrator typed into the entry dialog, against a
// server that has one.
class tst_ServerAdminTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void testPassesOnlyForTheAdministrator_data();
    void testPassesOnlyForTheAdministrator();
    void testRefusesEmptyFieldsWithoutAsking_data();
    void sslCheckedSpeaksHttps();
    void testRefusesEmptyFieldsWithoutAsking();

private:
    TestSupport::Server m_server;
};

// The order matters: once the administrator exists, the database and the member are created with
// that login. A failure in here makes Qt Test skip all the tests.
void tst_ServerAdminTest::initTestCase()
{
    TestSupport::initTestCase();
    m_server = TestSupport::Server::fromEnvironment();
    // The server leaves its "admin party": one administrator and one
    // member user.
    QVERIFY(TestSupport::addServerAdministrator(kAdmin, kAdminPassword));
    QScopedPointer<REQUEST> request(TestSupport::adminRequest(QString()));
    // Replaces the login that adminRequest() set up with the administrator just added.
    request->user = kAdmin;
    request->password = kAdminPassword;
    request->dbname = QStringLiteral("_users");
    // Creates the "_users" database. The answer is not checked, so a database that is already
    // there does not stop the setup; the member's document below is what has to succeed.
    request->putRaw(QByteArray(), QByteArray());
    QVariantMap member;
    // CouchDB accepts a user document only if its id is this prefix followed by the same name as
    // in "name".
    member.insert(QStringLiteral("_id"), QStringLiteral("org.couchdb.user:") + kMember);
    member.insert(QStringLiteral("name"), kMember);
    member.insert(QStringLiteral("type"), QStringLiteral("user"));
    // Without roles the member can log in but is no administrator, which the "member user" row
    // needs.
    member.insert(QStringLiteral("roles"), QVariantList());
    member.insert(QStringLiteral("password"), QStringLiteral("member-pw"));
    QVERIFY(request->put(member).value(QStringLiteral("ok")).toBool());
}

void tst_ServerAdminTest::init()
{
    TestSupport::resetState();
    DialogAnswerer::startAnswering();
}

void tst_ServerAdminTest::cleanup()
{
    DialogAnswerer::stopAnswering();
}

// The rows tell apart a good login, a login the server rejects, a login that works without
// administrator rights, and no connection at all.
void tst_ServerAdminTest::testPassesOnlyForTheAdministrator_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("administrator") << kAdmin << kAdminPassword << true << "Server administrator test"
                                   << "Test passed. Your administrator server settings seems to be ok";
    QTest::newRow("wrong password") << kAdmin << "secret" << true << "An error occured requesting database"
                                    << "Error:\n\nunauthorized\n\nReason:\n\nName or password is incorrect.";
    // The password is right, so the server accepts the login. The test must still fail, with
    // "forbidden" and not "unauthorized".
    QTest::newRow("member user")
        << kMember << "member-pw" << true << "An error occured requesting database"
        << "Error:\n\nforbidden\n\nReason:\n\nThe user is not a server administrator.";
    QTest::newRow("stopped server") << kAdmin << kAdminPassword << false
                                    << "An error occured requesting database"
                                    << "Error:\n\nConnection Refused Error\n\nReason:\n\n";
}

void tst_ServerAdminTest::testPassesOnlyForTheAdministrator()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, reachable);
    QFETCH(QString, title);
    QFETCH(QString, text);
    PREFERENCES_database dialog(nullptr);
    dialog.setHostname(m_server.host);
    // The closed port stands for the stopped server, so the shared server can keep running for the
    // other rows.
    dialog.setPort(reachable ? m_server.port : closedPort());
    dialog.setSrvadmuser(user);
    dialog.setSrvadmpassword(password);
    DialogAnswerer::answerButton(QMessageBox::Ok);
    dialog.findChild<QPushButton *>(QStringLiteral("f_test"))->click();
    const QList<DialogAnswerer::Question> asked = DialogAnswerer::questions();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().title, title);
    // Compared from the start only: for the stopped server the text goes on with a reason that the
    // row leaves open.
    QVERIFY2(asked.first().initial.toString().startsWith(text), qPrintable(asked.first().initial.toString()));
}

// One empty field is enough for a refusal, so each is left out alone as well as both together.
void tst_ServerAdminTest::testRefusesEmptyFieldsWithoutAsking_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("both empty") << QString() << QString();
    QTest::newRow("no name") << QString() << kAdminPassword;
    QTest::newRow("no password") << kAdmin << QString();
}

void tst_ServerAdminTest::testRefusesEmptyFieldsWithoutAsking()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    StandIn standIn;
    standIn.forwardTo(m_server.host, m_server.port);
    PREFERENCES_database dialog(nullptr);
    dialog.setHostname(QStringLiteral("127.0.0.1"));
    dialog.setPort(standIn.port());
    dialog.setSrvadmuser(user);
    dialog.setSrvadmpassword(password);
    for (const char *button : { "f_test", "f_set" }) {
        // Started again for each button, so that the size of 1 below holds for the second button
        // too.
        DialogAnswerer::startAnswering();
        DialogAnswerer::answerButton(QMessageBox::Ok);
        dialog.findChild<QPushButton *>(QLatin1String(button))->click();
        QCOMPARE(DialogAnswerer::questions().size(), 1);
        // A message has to appear, but not the one that reports success.
        QVERIFY(!DialogAnswerer::questions().first().initial.toString().contains(QStringLiteral("passed")));
    }
    // Zero for both buttons together: the fields are checked before anything is sent.
    QCOMPARE(standIn.count(), 0);
}

void tst_ServerAdminTest::sslCheckedSpeaksHttps()
{
    // The stand-in's certificate is trusted by nobody: a TLS handshake is
    // tried and fails, where plain HTTP would not even get that far.
    StandIn standIn;
    standIn.setTls(true);
    PREFERENCES_database dialog(nullptr);
    dialog.setHostname(QStringLiteral("127.0.0.1"));
    dialog.setPort(standIn.port());
    dialog.setSsl(true);
    // Both fields are filled, so the refusal of empty fields cannot be what produces the message.
    dialog.setSrvadmuser(kAdmin);
    dialog.setSrvadmpassword(kAdminPassword);
    for (const char *button : { "f_test", "f_set" }) {
        DialogAnswerer::startAnswering();
        DialogAnswerer::answerButton(QMessageBox::Ok);
        dialog.findChild<QPushButton *>(QLatin1String(button))->click();
        QCOMPARE(DialogAnswerer::questions().size(), 1);
        QVERIFY2(DialogAnswerer::questions().first().initial.toString().contains(
                     QStringLiteral("Error:\n\nSsl Handshake Failed Error")),
            qPrintable(DialogAnswerer::questions().first().initial.toString()));
    }
    // Each button makes at least one connection of its own. The request count stays at zero
    // because the handshake fails before any HTTP is sent.
    QVERIFY(standIn.connections() >= 2);
    QCOMPARE(standIn.count(), 0);
}

QTEST_MAIN(tst_ServerAdminTest)
#include "tst_server_admin_test.moc"
