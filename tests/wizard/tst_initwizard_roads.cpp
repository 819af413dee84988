/*
 * Walks the setup wizard through each installation type against a live database server and checks
 * the pages visited, the way back and what is said on closing. Each test builds its own
 * INITWIZARD, picks a type, fills in the connection pages through the fixture's helpers and steps
 * on with next(). initTestCase settles the server and a name for the default road's database,
 * which init and cleanup drop around every test function. Databases a test makes under other names
 * go into m_databases for cleanup. Prompts for an administrator's login are handled by
 * DialogAnswerer, which has to be started before the page that asks is entered.
 */
#include "database/message.h"
#include "standin.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"
#include "wizard/initwizard.h"
#include "wizard/initwizard_create.h"
#include "wizardfixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>

using namespace WizardTest;

// The four installation types lead through their pages.
class tst_InitWizardRoads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void eachTypeVisitsItsPages_data();
    void eachTypeVisitsItsPages();
    void noWayBackBehindTheCommitPage();
    void defaultRoadCreatesAgainAfterBack();
    void failureBehindTheCommitPageLeavesAWayBack_data();
    void failureBehindTheCommitPageLeavesAWayBack();
    void closingBeforeARoadSaysNothing();

private:
    TestSupport::Server m_server;
    // Names the tests append as soon as they are known and cleanup drops. An entry may be empty:
    // eachTypeVisitsItsPages appends its partner on roads that have none as well.
    QStringList m_databases;
    // The default road's database, under a name of this program's own:
    // other programs may use the server at the same time.
    QString m_default;
};

void tst_InitWizardRoads::initTestCase()
{
    TestSupport::initTestCase();
    m_server = TestSupport::Server::fromEnvironment();
    INITWIZARD_create::defaultServer.port = m_server.port;
    // The order matters: the name is derived from the default server's own one, which the next
    // assignment then replaces for the whole run. The default road and the tests so mean the same
    // database.
    m_default = TestSupport::freshDatabaseName(INITWIZARD_create::defaultServer.database);
    INITWIZARD_create::defaultServer.database = m_default;
}

void tst_InitWizardRoads::init()
{
    TestSupport::resetState();
    // The default road is tested more than once under this one name, and its checks, such as a
    // first revision of the design document, hold only for a database that was not there before.
    TestSupport::dropDatabase(m_default);
}

void tst_InitWizardRoads::cleanup()
{
    // A failed check returns from the test function at once and skips its own stopAnswering(), so
    // the answering is ended here too, before the next test opens dialogs.
    DialogAnswerer::stopAnswering();
    for (const QString &db : qAsConst(m_databases))
        TestSupport::dropDatabase(db);
    m_databases.clear();
    TestSupport::dropDatabase(m_default);
}

void tst_InitWizardRoads::eachTypeVisitsItsPages_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("choosePerson"); // on page 8
    // The page ids in the order of the visit, with the first page and the final one included.
    QTest::addColumn<QList<int>>("pages");
    // No connection page is passed here: from the type page (1) the road goes straight to the
    // creation page (5).
    QTest::newRow("default") << "default" << false << QList<int> { 0, 1, 5, 11 };
    QTest::newRow("new") << "new" << false << QList<int> { 0, 1, 2, 3, 5, 11 };
    // Page 4 replicates the partner, so the persons have arrived by page 9, where one is chosen,
    // and page 10 confirms the choice.
    QTest::newRow("remote") << "remote" << false << QList<int> { 0, 1, 2, 3, 4, 9, 10, 11 };
    // The existing type forks at page 8: with f_user_select unticked it goes on to the new
    // person's page 7, ticked to the list on page 9. Both branches meet again at page 10.
    QTest::newRow("existing, new person")
        << "existing" << false << QList<int> { 0, 1, 2, 3, 6, 8, 7, 10, 11 };
    QTest::newRow("existing, chosen person")
        << "existing" << true << QList<int> { 0, 1, 2, 3, 6, 8, 9, 10, 11 };
}

void tst_InitWizardRoads::eachTypeVisitsItsPages()
{
    QFETCH(QString, type);
    QFETCH(bool, choosePerson);
    QFETCH(QList<int>, pages);
    // Where only administrators make databases (CouchDB 3), the default
    // road asks for the administrator's login and then works with it.
    const bool asksAdministrator = type == QLatin1String("default") && !m_server.user.isEmpty();
    if (asksAdministrator) {
        DialogAnswerer::startAnswering();
        TestSupport::answerCredentialsPrompt(m_server.user, m_server.password);
    }

    const QVariantMap person = doc(QStringLiteral("p1"), QStringLiteral("person"),
        { { QStringLiteral("firstname"), QStringLiteral("Eva") },
            { QStringLiteral("surname"), QStringLiteral("Dvo") } });
    // For the types new and remote this stays a mere name, as the wizard has to make the database.
    // Only the existing type gets a database up front, with one person in it. The default road
    // does not use the name.
    QString local = TestSupport::freshDatabaseName(QStringLiteral("road"));
    QString partner;
    if (type == QLatin1String("existing"))
        local = createDatabase(QStringLiteral("road"), { person }, true);
    // The person sits in the partner alone. An owner p1 at the end therefore shows that
    // replication brought the document over.
    if (type == QLatin1String("remote")) {
        // The partner is read without a login.
        partner = createDatabase(QStringLiteral("partner"), { person }, true);
        QVERIFY(TestSupport::makePublic(partner));
    }
    m_databases << local << partner;

    INITWIZARD wizard;
    wizard.show();
    chooseType(wizard, type);
    QList<int> visited { wizard.currentId() };
    // The limit of 12 ends a road that runs in circles. The longest expected road has 9 pages, so
    // such a walk fails at the comparison of the lists instead of hanging the test.
    while (wizard.currentId() != INITWIZARD::PageThanks && visited.size() < 12) {
        switch (wizard.currentId()) {
        case INITWIZARD::PageLocalDb:
            setConnection(wizard, QStringLiteral("local"), m_server.host, m_server.port, local, m_server.user,
                m_server.password);
            break;
        case INITWIZARD::PageRemoteDb:
            // The new and existing types pass this page with its fields left blank, and Next has
            // to be enabled all the same.
            if (!partner.isEmpty())
                setConnection(wizard, QStringLiteral("remote"), m_server.host, m_server.port, partner);
            break;
        case INITWIZARD::PageCreate:
            QVERIFY(creationEnded(wizard));
            break;
        case INITWIZARD::PageReplicate:
            // Replication takes its time: the macro keeps the event loop running and looks again
            // until Next is enabled, for 30 seconds at most. The page's own message is printed if
            // that does not happen.
            QTRY_VERIFY2_WITH_TIMEOUT(nextEnabled(wizard), qPrintable(message(wizard, 4)), 30000);
            break;
        case INITWIZARD::PageUserNew:
            // Fields are looked up by page as well as by name, since page 10 has widgets of the
            // same names.
            child<QLineEdit>(wizard, 7, QStringLiteral("f_user_firstname"))->setText(QStringLiteral("Ann"));
            child<QLineEdit>(wizard, 7, QStringLiteral("f_user_surname"))->setText(QStringLiteral("Bell"));
            break;
        case INITWIZARD::PageUserSelect:
            child<QRadioButton>(wizard, 8, QStringLiteral("f_user_select"))->setChecked(choosePerson);
            break;
        case INITWIZARD::PageUserExists: {
            auto *view = child<QTreeView>(wizard, 9, QStringLiteral("f_treeview"));
            // Next stays disabled until a row is current. Row 0 is p1 here, the one person these
            // databases hold.
            view->setCurrentIndex(view->model()->index(0, 0));
            break;
        }
        default:
            break;
        }
        // QWizard::next() asks only validatePage() and pays no heed to a disabled button, so the
        // button's state is checked apart. Otherwise the walk could pass a page that a user could
        // not leave.
        QVERIFY2(nextEnabled(wizard), qPrintable(QStringLiteral("page %1").arg(wizard.currentId())));
        const int before = wizard.currentId();
        wizard.next();
        // An unchanged id means that the page refused to be left. Its message tells why and is
        // read from the page stayed on.
        QVERIFY2(wizard.currentId() != before, qPrintable(message(wizard, before)));
        visited.append(wizard.currentId());
    }
    QCOMPARE(visited, pages);
    // The road made the database: closing says nothing of it.
    TestSupport::MessageLog log;
    wizard.button(QWizard::FinishButton)->click();
    QVERIFY(!log.titles().contains(QStringLiteral("Setup not finished")));
    if (asksAdministrator) {
        // No answer left over proves that the server's prompt did come up on the way.
        QCOMPARE(DialogAnswerer::pendingAnswers(), 0);
        DialogAnswerer::stopAnswering();
    }

    // Who the owner is depends on the road. A database made from nothing has a fixed first user, a
    // person chosen from the list is p1, and a person typed in has an id unknown here, so that
    // document is read back and compared by surname.
    const QString owner = wizard.field(QStringLiteral("f_user_id")).toString();
    if (type == QLatin1String("default") || type == QLatin1String("new")) {
        QCOMPARE(owner, QStringLiteral("user-number-one"));
        // The new database's design document was written once, whole.
        const QString made = wizard.field(QStringLiteral("f_localdb_database")).toString();
        // CouchDB counts the writes of a document in front of its revision: "1-..." after the
        // first, "2-..." after a second. The database name comes from the wizard's field, as the
        // default road works on m_default and not on local.
        const QString rev = read(made, "_design/lists").value(QStringLiteral("_rev")).toString();
        QVERIFY2(rev.startsWith(QLatin1String("1-")), qPrintable(rev));
    } else if (choosePerson || type == QLatin1String("remote"))
        QCOMPARE(owner, QStringLiteral("p1"));
    else
        QCOMPARE(
            read(local, owner.toUtf8()).value(QStringLiteral("surname")).toString(), QStringLiteral("Bell"));
}

// Goes forward to the partner's page, back to the type page and forward again before it commits.
// QWizard turns Back off behind a commit page, and a creation that went well has to leave it off.
void tst_InitWizardRoads::noWayBackBehindTheCommitPage()
{
    const QString local = TestSupport::freshDatabaseName(QStringLiteral("commit"));
    // Listed before the wizard makes it, so that cleanup drops it even if a check fails halfway.
    m_databases << local;
    INITWIZARD wizard;
    wizard.show();
    wizard.next();
    chooseType(wizard, QStringLiteral("new"));
    wizard.next();
    setConnection(wizard, QStringLiteral("local"), m_server.host, m_server.port, local, m_server.user,
        m_server.password);
    wizard.next();
    QCOMPARE(wizard.currentId(), int(INITWIZARD::PageRemoteDb));

    // Back keeps what was typed and chosen.
    wizard.back();
    wizard.back();
    QCOMPARE(wizard.currentId(), int(INITWIZARD::PageType));
    QVERIFY(wizard.field(QStringLiteral("f_type_new")).toBool());
    wizard.next();
    QCOMPARE(wizard.field(QStringLiteral("f_localdb_database")).toString(), local);
    QCOMPARE(wizard.field(QStringLiteral("f_localdb_user")).toString(), m_server.user);
    // The label of page 2 depends on the type, so it must still speak of a new database after the
    // way back.
    QVERIFY(
        child<QLabel>(wizard, 2, QStringLiteral("f_label"))->text().contains(QStringLiteral("new database")));
    wizard.next();

    // The partner's page shows Commit in place of Next. Calling next() does what a click on it
    // would do.
    QVERIFY(wizard.button(QWizard::CommitButton)->isVisible());
    wizard.next();
    QCOMPARE(wizard.currentId(), int(INITWIZARD::PageCreate));
    QVERIFY(!wizard.button(QWizard::BackButton)->isEnabled());
    QVERIFY(creationEnded(wizard));
    // Checked a second time, since the page changes its state when the creation ends.
    QVERIFY(!wizard.button(QWizard::BackButton)->isEnabled());
}

void tst_InitWizardRoads::defaultRoadCreatesAgainAfterBack()
{
    // A server that keeps creation to its administrators is asked for one,
    // whose login the new database entry then keeps.
    const bool asks = !m_server.user.isEmpty();
    if (asks) {
        DialogAnswerer::startAnswering();
        TestSupport::answerCredentialsPrompt(m_server.user, m_server.password);
        // Two answers are queued because the creation page is entered twice in this test.
        TestSupport::answerCredentialsPrompt(m_server.user, m_server.password);
    }
    INITWIZARD wizard;
    wizard.show();
    wizard.next();
    // Values typed for another type before the default was chosen give way
    // to the default server.
    chooseType(wizard, QStringLiteral("existing"));
    wizard.next();
    // Nothing of this connection may survive the change of type. The checks of host, user and
    // password at the end would show "elsewhere", "u" or "p" if it did.
    setConnection(wizard, QStringLiteral("local"), QStringLiteral("elsewhere"), 1, QStringLiteral("x"),
        QStringLiteral("u"), QStringLiteral("p"));
    wizard.back();
    chooseType(wizard, QStringLiteral("default"));
    wizard.next();
    QCOMPARE(wizard.currentId(), int(INITWIZARD::PageCreate));
    QVERIFY(creationEnded(wizard));
    QCOMPARE(message(wizard, 5), QStringLiteral("Database is created."));
    // Kept for the second creation, which must end with as many documents. Documents added on top
    // of the first ones would raise the number.
    const int count = documents(m_default).size();
    QVERIFY(count > 0);

    // Unlike the other types, the default one reaches the creation page without a commit page, so
    // Back works even after success.
    wizard.back();
    QCOMPARE(wizard.currentId(), int(INITWIZARD::PageType));
    wizard.next();
    QCOMPARE(wizard.currentId(), int(INITWIZARD::PageCreate));
    QVERIFY(creationEnded(wizard));
    QCOMPARE(message(wizard, 5), QStringLiteral("Database is created."));
    QVERIFY(!child<QWidget>(wizard, 5, QStringLiteral("f_create_progressbar"))->isVisible());
    QCOMPARE(documents(m_default).size(), count);
    QVERIFY(nextEnabled(wizard));
    QCOMPARE(wizard.field(QStringLiteral("f_localdb_user")).toString(), asks ? m_server.user : QString());
    QCOMPARE(
        wizard.field(QStringLiteral("f_localdb_password")).toString(), asks ? m_server.password : QString());
    QCOMPARE(wizard.field(QStringLiteral("f_localdb_hostname")).toString(), QStringLiteral("127.0.0.1"));
}

void tst_InitWizardRoads::failureBehindTheCommitPageLeavesAWayBack_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("earlierDatabase"); // the settings name a working database already
    // The two rows cover the two pages that can follow the commit page: a partner leads to page 4,
    // none to page 5.
    QTest::newRow("replication page") << "remote" << false;
    QTest::newRow("creation page") << "new" << true;
}

// The local server refuses to make the database on the page behind the
// commit page: the user may go back and change the connection, and a
// wizard closed then says that no database was set up.
void tst_InitWizardRoads::failureBehindTheCommitPageLeavesAWayBack()
{
    QFETCH(QString, type);
    QFETCH(bool, earlierDatabase);
    // Creation is refused throughout, so this database does not come into being and is not listed
    // for cleanup.
    const QString local = TestSupport::freshDatabaseName(QStringLiteral("refused"));
    StandIn standIn;
    standIn.forwardTo(m_server.host, m_server.port);
    const QByteArray localPath = "/" + local.toUtf8();
    standIn.setResponder([&](const StandIn::Logged &request, StandIn::Answer *answer) {
        // In CouchDB a PUT on the bare database path makes the database, while documents have
        // longer paths. All other requests return false here and go on to the real server.
        if (request.method != "PUT" || request.path != localPath)
            return false;
        *answer = StandIn::json(401, R"({"error":"unauthorized","reason":"You are not a server admin."})");
        return true;
    });
    QString partner;
    if (type == QLatin1String("remote")) {
        partner = createDatabase(
            QStringLiteral("partner"), { doc(QStringLiteral("p1"), QStringLiteral("person")) });
        QVERIFY(TestSupport::makePublic(partner));
        m_databases << partner;
    }
    if (earlierDatabase)
        TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), 5984, QStringLiteral("earlier"));
    // The server administrator's prompt of the creation page goes unanswered.
    DialogAnswerer::startAnswering();

    TestSupport::MessageLog log;
    INITWIZARD wizard;
    wizard.show();
    wizard.next();
    chooseType(wizard, type);
    wizard.next();
    setConnection(wizard, QStringLiteral("local"), QStringLiteral("127.0.0.1"), standIn.port(), local,
        m_server.user, m_server.password);
    wizard.next();
    QCOMPARE(wizard.currentId(), int(INITWIZARD::PageRemoteDb));
    if (!partner.isEmpty())
        setConnection(wizard, QStringLiteral("remote"), m_server.host, m_server.port, partner);
    wizard.next();
    if (type == QLatin1String("remote")) {
        // The page's message is there as soon as next() returns, without a wait, whereas the
        // creation page below has to be waited for.
        QCOMPARE(wizard.currentId(), int(INITWIZARD::PageReplicate));
        QVERIFY2(message(wizard, 4).startsWith(QStringLiteral("Could not create database")),
            qPrintable(message(wizard, 4)));
        QVERIFY(message(wizard, 4).contains(QStringLiteral("You are not a server admin.")));
    } else {
        QCOMPARE(wizard.currentId(), int(INITWIZARD::PageCreate));
        QVERIFY(creationEnded(wizard));
        QCOMPARE(message(wizard, 5), QStringLiteral("An error occurred creating database."));
    }
    QVERIFY(!nextEnabled(wizard));
    // After a failure Back is on again, although the page lies behind the commit page; compare
    // noWayBackBehindTheCommitPage, where creation succeeds.
    QVERIFY(wizard.button(QWizard::BackButton)->isEnabled());

    wizard.back();
    QCOMPARE(wizard.currentId(), int(INITWIZARD::PageRemoteDb));
    // The partner's page commits again.
    QVERIFY(wizard.button(QWizard::CommitButton)->isVisible());
    // The failure itself was told on the page. The log stays empty until the wizard is closed, so
    // the one title below comes from closing.
    QVERIFY(log.titles().isEmpty());
    wizard.reject();

    QCOMPARE(log.titles(), QStringList { QStringLiteral("Setup not finished") });
    const QString told = log.messages().first().text();
    QVERIFY(told.startsWith(QStringLiteral("The setup wizard was closed before it set up a database.")));
    QVERIFY2(told.contains(earlierDatabase ? QStringLiteral(
                               "Orvi goes on with the database http://127.0.0.1:5984/earlier as before.")
                                           : QStringLiteral("Orvi has no database to work with.")),
        qPrintable(told));
}

// The counterpart of the failure test: only the first two pages were seen and no type was chosen,
// so closing needs no message.
void tst_InitWizardRoads::closingBeforeARoadSaysNothing()
{
    TestSupport::MessageLog log;
    INITWIZARD wizard;
    wizard.show();
    wizard.next();
    QCOMPARE(wizard.currentId(), int(INITWIZARD::PageType));
    wizard.reject();
    QCOMPARE(log.count(), 0);
}

// The .moc file is included below because the class with Q_OBJECT is defined in a .cpp file.
// Without it the meta-object code would be missing at link time.
QTEST_MAIN(tst_InitWizardRoads)
#include "tst_initwizard_roads.moc"
