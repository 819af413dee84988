/*
 * Drives the setup wizard's two connection pages against a live database server, and compares the
 * message on the page and the page the wizard stands on with what each row expects. A test makes
 * its databases, walks the wizard to the local page with toLocalPage(), fills in the connection
 * and presses Next; tests of the partner page must first get past the local one. An empty expected
 * message means that the wizard has to go on. The logins are made once for the whole run, while
 * database names collect in m_databases and are dropped after each row.
 */
#include "database/request.h"
#include "testsupport.h"
#include "widgets/passwordasker.h"
#include "wizard/initwizard.h"
#include "wizardfixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QScopedPointer>
#include <QSpinBox>
#include <QTest>

using namespace WizardTest;
using TestSupport::MessageLog;

// The connection pages test the servers and databases before the user may
// go on, and say why they hold the user back.
class tst_InitWizardConnection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Runs before every row as well as before every test, so no row starts with state left by the
    // one before.
    void init() { TestSupport::resetState(); }
    void cleanup();

    void testsHoldTheUserBack_data();
    void testsHoldTheUserBack();
    void blankConnectionDisablesNext_data();
    void blankConnectionDisablesNext();
    void emptyLoginIsRefusedWhereTheServerNeedsOne_data();
    void emptyLoginIsRefusedWhereTheServerNeedsOne();
    void loginOutsideLatin1PassesTheConnectionPages();

private:
    // Goes to the local database page with the type chosen.
    void toLocalPage(INITWIZARD &wizard, const QString &type);
    // Makes a database of the kind a row names and returns its name; the name is noted for
    // cleanup().
    QString makeDatabase(const QString &kind);

    // Filled in by initTestCase(); the tests take the port and the administrator's login from it.
    TestSupport::Server m_server;
    QStringList m_databases;
    // The logins, of this program alone on a shared server.
    const QString m_jan = TestSupport::ownName(QStringLiteral("jan"));
    const QString m_latinUser = TestSupport::ownName(QString::fromUtf8("\xc5\x81ukasz"));
    // Written as UTF-8 bytes in escapes and read with fromUtf8(), so the text doesn't depend on
    // the encoding of the source file.
    const QString m_latinPassword = QString::fromUtf8("p\xc3\xa4ssw\xc3\xb6rd\xe2\x82\xac");
};

void tst_InitWizardConnection::initTestCase()
{
    TestSupport::initTestCase();
    ensureAdmin();
    ensureUser(m_jan, QStringLiteral("jan-pw"));
    ensureUser(m_latinUser, m_latinPassword);
    m_server = TestSupport::Server::fromEnvironment();
}

// Runs once, after the last cleanup(), when the databases restricted to these logins have been
// dropped. Logins are documents in CouchDB's _users database, so the request is opened on that
// one; the scoped pointer deletes it at the end.
void tst_InitWizardConnection::cleanupTestCase()
{
    QScopedPointer<REQUEST> users(TestSupport::adminRequest(QStringLiteral("_users")));
    TestSupport::removeLogin(users.data(), m_jan);
    TestSupport::removeLogin(users.data(), m_latinUser);
}

// Runs after each row, also after a failed one. The list holds the names of "missing" databases
// too, so that one the wizard may have made on its way is dropped like the others. Clearing it
// keeps the next row from dropping them again.
void tst_InitWizardConnection::cleanup()
{
    for (const QString &db : qAsConst(m_databases))
        TestSupport::dropDatabase(db);
    m_databases.clear();
}

void tst_InitWizardConnection::toLocalPage(INITWIZARD &wizard, const QString &type)
{
    // A QWizard enters its start page only when shown, and next() does nothing before that, so
    // show() has to come first. The first next() leads to the choice of type, the second to the
    // local database page.
    wizard.show();
    wizard.next();
    chooseType(wizard, type);
    wizard.next();
    QCOMPARE(wizard.currentId(), int(INITWIZARD::PageLocalDb));
}

QString tst_InitWizardConnection::makeDatabase(const QString &kind)
{
    QString name;
    // "missing" yields just an unused name, with nothing created on the server, and "empty" a
    // database without documents. Any other word, "full" and "protected" among them, gives a
    // database with one person in it.
    if (kind == QLatin1String("missing"))
        name = TestSupport::freshDatabaseName(QStringLiteral("conn"));
    else if (kind == QLatin1String("empty"))
        name = createDatabase(QStringLiteral("conn"));
    else
        name
            = createDatabase(QStringLiteral("conn"), { doc(QStringLiteral("p1"), QStringLiteral("person")) });
    // Protected means full and then closed to everyone but jan, so rows can tell a refused login
    // from a database that has nothing in it.
    if (kind == QLatin1String("protected"))
        restrictTo(name, { m_jan });
    m_databases << name;
    return name;
}

void tst_InitWizardConnection::testsHoldTheUserBack_data()
{
    QTest::addColumn<QString>("type");
    // The page number decides which connection the row's values go to: 2 is the local database, 3
    // the partner. Rows for 3 get a working local connection first.
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QString>("database"); // missing, empty, full, protected
    QTest::addColumn<QString>("password"); // of "jan", for the page tested
    QTest::addColumn<QString>("message"); // %1 the server, %2 the database
    const QString noServer = QStringLiteral("No database server found on url http://127.0.0.1:%1");
    const QString notEmpty
        = QStringLiteral("Database http://127.0.0.1:%1/%2 already exists and is not empty");
    const QString missing = QStringLiteral("Database http://127.0.0.1:%1/%2 does not exist or it is empty");
    const QString refused = QStringLiteral("Could not connect to database http://127.0.0.1:%1/%2");
    // A wrong password is refused where the server first sees it: CouchDB
    // at its root, others at the database (%3: "" or "/" and the name).
    const QString wrongLogin = QStringLiteral(
        "The database server on url http://127.0.0.1:%1%3 refused the user name or password");

    // The port is a closed one here, so the database named in the row is never reached and the
    // message names only the server.
    QTest::newRow("local: nothing listening") << "new" << 2 << false << "missing"
                                              << "" << noServer;
    QTest::newRow("new over documents") << "new" << 2 << true << "full"
                                        << "" << notEmpty;
    QTest::newRow("replica over documents") << "remote" << 2 << true << "full"
                                            << "" << notEmpty;
    QTest::newRow("new, missing") << "new" << 2 << true << "missing"
                                  << ""
                                  << "";
    QTest::newRow("new, empty") << "new" << 2 << true << "empty"
                                << ""
                                << "";
    // The rule turns round with the type: a missing or empty database lets "new" go on but stops
    // "existing", and one with documents does the opposite.
    QTest::newRow("existing, missing") << "existing" << 2 << true << "missing"
                                       << "" << missing;
    QTest::newRow("existing, empty") << "existing" << 2 << true << "empty"
                                     << "" << missing;
    QTest::newRow("existing, with documents") << "existing" << 2 << true << "full"
                                              << ""
                                              << "";
    // Only the partner's port is closed in this row; the local page before it still talks to the
    // real server.
    QTest::newRow("partner: nothing listening") << "new" << 3 << false << "full"
                                                << "" << noServer;
    QTest::newRow("partner missing") << "new" << 3 << true << "missing"
                                     << "" << refused;
    QTest::newRow("partner, wrong password") << "remote" << 3 << true << "protected"
                                             << "wrong" << wrongLogin;
    QTest::newRow("local, wrong password") << "existing" << 2 << true << "protected"
                                           << "wrong" << wrongLogin;
    QTest::newRow("partner, right password") << "remote" << 3 << true << "protected"
                                             << "jan-pw"
                                             << "";
}

// Fills in the page under test, presses Next once and checks three things: the message shown,
// whether the wizard left the page, and that nothing popped up beside it.
void tst_InitWizardConnection::testsHoldTheUserBack()
{
    QFETCH(QString, type);
    QFETCH(int, page);
    QFETCH(bool, listening);
    QFETCH(QString, database);
    QFETCH(QString, password);
    QFETCH(QString, message);

    const QString name = makeDatabase(database);
    const int port = listening ? m_server.port : closedPort();
    MessageLog log;
    INITWIZARD wizard;
    toLocalPage(wizard, type);
    if (page == INITWIZARD::PageRemoteDb) {
        // The partner rows are of type "new" or "remote", and both accept a missing local
        // database, so this page lets the wizard through.
        setConnection(wizard, QStringLiteral("local"), QStringLiteral("127.0.0.1"), m_server.port,
            makeDatabase(QStringLiteral("missing")), m_server.user, m_server.password);
        wizard.next();
        QCOMPARE(wizard.currentId(), int(INITWIZARD::PageRemoteDb));
        setConnection(
            wizard, QStringLiteral("remote"), QStringLiteral("127.0.0.1"), port, name, m_jan, password);
    } else {
        // White space around the names is no part of them. The
        // administrator reads every database but the protected one (a
        // server may keep new databases to its administrators).
        const bool admin = database != QLatin1String("protected");
        // A password in the row is always meant for jan, so its presence alone selects that login.
        // The row "wrong" on a protected database thus logs in as jan with a password that isn't
        // his.
        const bool jan = !password.isEmpty();
        setConnection(wizard, QStringLiteral("local"), QStringLiteral(" 127.0.0.1 "), port,
            name + QLatin1Char(' '),
            jan         ? m_jan
                : admin ? m_server.user
                        : QString(),
            jan         ? password
                : admin ? m_server.password
                        : QString());
    }

    wizard.next();

    const QString shown = WizardTest::message(wizard, page);
    // With port 5984 and a database db, the address in the message may end in :5984 or in
    // :5984/db. The %3 is filled in before the port, as arg() replaces the lowest marker left.
    if (message.contains(QLatin1String("%3")))
        QVERIFY2(shown == QString(message).replace(QLatin1String("%3"), QString()).arg(port)
                || shown == QString(message).replace(QLatin1String("%3"), QLatin1Char('/') + name).arg(port),
            qPrintable(shown));
    else
        QCOMPARE(shown, message.arg(port).arg(name));
    // Checked both ways: a message must hold the user on the page, and a page without one must let
    // him go on.
    QCOMPARE(wizard.currentId() != page, message.isEmpty());
    // Refusals come back as answers: no credentials prompt, no message box.
    QCoreApplication::processEvents();
    QCOMPARE(log.count(), 0);
    for (QWidget *widget : QApplication::topLevelWidgets())
        QVERIFY2(widget == &wizard || !widget->isVisible(), widget->metaObject()->className());
}

void tst_InitWizardConnection::blankConnectionDisablesNext_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("database");
    QTest::addColumn<bool>("enabled");
    // The host "h" need not exist: Next is enabled by what the fields hold, and the test doesn't
    // press it for these rows.
    QTest::newRow("local complete") << "new" << 2 << "h" << 1 << "d" << true;
    QTest::newRow("local without host") << "new" << 2 << "" << 1 << "d" << false;
    QTest::newRow("local host of blanks") << "new" << 2 << "  " << 1 << "d" << false;
    QTest::newRow("local without database") << "existing" << 2 << "h" << 1 << " " << false;
    QTest::newRow("local port 0") << "remote" << 2 << "h" << 0 << "d" << false;
    QTest::newRow("partner complete") << "remote" << 3 << "h" << 1 << "d" << true;
    QTest::newRow("partner without host") << "remote" << 3 << " " << 1 << "d" << false;
    QTest::newRow("partner without database") << "remote" << 3 << "h" << 1 << "" << false;
    QTest::newRow("partner port 0") << "remote" << 3 << "h" << 0 << "d" << false;
    // Only "remote" needs a partner. For the other types a blank host means there is none, and
    // then port 0 and a blank database are no obstacle either.
    QTest::newRow("no partner for a new database") << "new" << 3 << "" << 0 << "" << true;
    QTest::newRow("no partner for an existing one") << "existing" << 3 << "" << 5984 << "" << true;
}

void tst_InitWizardConnection::blankConnectionDisablesNext()
{
    QFETCH(QString, type);
    QFETCH(int, page);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, database);
    QFETCH(bool, enabled);

    INITWIZARD wizard;
    toLocalPage(wizard, type);
    // The page starts with the default server, and Next enabled.
    QCOMPARE(child<QLineEdit>(wizard, 2, QStringLiteral("f_localdb_hostname"))->text(),
        QStringLiteral("127.0.0.1"));
    QCOMPARE(child<QSpinBox>(wizard, 2, QStringLiteral("f_localdb_port"))->value(), 5984);
    QCOMPARE(
        child<QLineEdit>(wizard, 2, QStringLiteral("f_localdb_database"))->text(), QStringLiteral("orvi"));
    QVERIFY(nextEnabled(wizard));
    if (page == INITWIZARD::PageRemoteDb) {
        // The local database must be missing, or hold documents.
        const QString local = type == QLatin1String("existing") ? makeDatabase(QStringLiteral("full"))
                                                                : makeDatabase(QStringLiteral("missing"));
        // The test server leaves an anonymous database PUT unanswered once
        // it has an administrator: the page after the commit page creates
        // as the administrator.
        setConnection(wizard, QStringLiteral("local"), m_server.host, m_server.port, local, m_server.user,
            m_server.password);
        wizard.next();
        QCOMPARE(wizard.currentId(), page);
    }
    // No login is given, as these rows are about host, port and database alone.
    setConnection(wizard,
        page == INITWIZARD::PageLocalDb ? QStringLiteral("local") : QStringLiteral("remote"), host, port,
        database);
    QCOMPARE(nextEnabled(wizard), enabled);
    // True only for the two rows without a partner; for "h" pressing Next would start a real
    // connection test.
    if (page == INITWIZARD::PageRemoteDb && enabled && host.trimmed().isEmpty()) {
        // Nothing to test: the wizard goes on.
        wizard.next();
        QVERIFY(wizard.currentId() != page);
    }
}

void tst_InitWizardConnection::emptyLoginIsRefusedWhereTheServerNeedsOne_data()
{
    QTest::addColumn<QString>("type");
    // "protected" lets only jan in, "public" is opened to everybody. For "missing" the question is
    // whether the server would create the database without a login.
    QTest::addColumn<QString>("database"); // missing, protected, public
    QTest::addColumn<QString>("message"); // %1 the server, %2 the database; "*" the server's words
    const QString onlyAdministrators = QStringLiteral("The database server on url http://127.0.0.1:%1 makes "
                                                      "databases only for its administrators: please, give "
                                                      "the user name and password of one.");
    QTest::newRow("new database") << "new"
                                  << "missing" << onlyAdministrators;
    QTest::newRow("replica") << "remote"
                             << "missing" << onlyAdministrators;
    QTest::newRow("existing, protected")
        << "existing"
        << "protected"
        << "The database server on url http://127.0.0.1:%1/%2 asks for a user name and password: *";
    QTest::newRow("existing, open to everybody") << "existing"
                                                 << "public"
                                                 << "";
}

// The server of these tests has an administrator, as every CouchDB 3 has:
// a road without a login would fail behind the commit page, so the page
// of the login says so, with the server's own words where it gave some.
void tst_InitWizardConnection::emptyLoginIsRefusedWhereTheServerNeedsOne()
{
    QFETCH(QString, type);
    QFETCH(QString, database);
    QFETCH(QString, message);
    QString name = makeDatabase(
        database == QLatin1String("missing") ? QStringLiteral("missing") : QStringLiteral("full"));
    if (database == QLatin1String("protected"))
        restrictTo(name, { m_jan });
    else if (database == QLatin1String("public"))
        QVERIFY(TestSupport::makePublic(name));

    INITWIZARD wizard;
    toLocalPage(wizard, type);
    // The login is left out on purpose: the server's answer to a request without one is what the
    // row tests.
    setConnection(wizard, QStringLiteral("local"), QStringLiteral("127.0.0.1"), m_server.port, name);
    wizard.next();

    const QString shown = WizardTest::message(wizard, INITWIZARD::PageLocalDb);
    // replace() leaves a text without the marker as it is, which suits the row with no message and
    // the ones that name only the server.
    const QString expected = QString(message)
                                 .replace(QLatin1String("%1"), QString::number(m_server.port))
                                 .replace(QLatin1String("%2"), name);
    if (expected.endsWith(QLatin1Char('*'))) {
        // The star stands for words that differ between servers, so only the text before it is
        // compared. The star counts in expected.size(): with 80 characters before it that is 81,
        // and the message needs at least 82, so an answer without the server's words fails.
        QVERIFY2(shown.startsWith(expected.chopped(1)) && shown.size() > expected.size(), qPrintable(shown));
    } else {
        QCOMPARE(shown, expected);
    }
    QCOMPARE(wizard.currentId() == INITWIZARD::PageLocalDb, !message.isEmpty());
}

// A user name and a password outside Latin-1 open both databases, and the
// pages after the commit read with them.
void tst_InitWizardConnection::loginOutsideLatin1PassesTheConnectionPages()
{
    const QString local = makeDatabase(QStringLiteral("full"));
    TestSupport::uploadViews(local);
    // Nobody but this user may read either database, so getting past a page shows that name and
    // password reached the server unspoilt. A character lost on the way would end in a refusal.
    restrictTo(local, { m_latinUser });
    const QString partner = makeDatabase(QStringLiteral("full"));
    restrictTo(partner, { m_latinUser });

    INITWIZARD wizard;
    toLocalPage(wizard, QStringLiteral("existing"));
    setConnection(wizard, QStringLiteral("local"), QStringLiteral("127.0.0.1"), m_server.port, local,
        m_latinUser, m_latinPassword);
    wizard.next();
    QCOMPARE(wizard.currentId(), int(INITWIZARD::PageRemoteDb));
    QCOMPARE(WizardTest::message(wizard, INITWIZARD::PageLocalDb), QString());
    // A partner is optional for an existing database; it is given here so that the second page has
    // to send the same login too.
    setConnection(wizard, QStringLiteral("remote"), QStringLiteral("127.0.0.1"), m_server.port, partner,
        m_latinUser, m_latinPassword);
    wizard.next();
    QCOMPARE(WizardTest::message(wizard, INITWIZARD::PageRemoteDb), QString());
    // The person the database holds was found with that login.
    QCOMPARE(wizard.currentId(), int(INITWIZARD::PageDbComplete));
    wizard.next();
    QCOMPARE(wizard.currentId(), int(INITWIZARD::PageUserSelect));
}

QTEST_MAIN(tst_InitWizardConnection)
#include "tst_initwizard_connection.moc"
