/*
 * Drives the real start-up through ORVISPLASH and checks what it leaves behind: main window,
 * database, caches and messages. Each start-up test first writes the connection settings, then
 * makes the splash, hands it to orvi::splashWindow and shows it, and then runs the event loop
 * until a main window exists. cleanup() relies on that global pointer to free the splash, and on
 * dbname to know whether a database was made. The last test does without the waiting and looks
 * only at how the splash yields to dialogs.
 */
#include "app/orvi.h"
#include "app/orvisplash.h"
#include "apptestsupport.h"
#include "database/globals.h"
#include "database/localserver.h"
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/usercache.h"
#include "database/zonescache.h"
#include "portholder.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"
#include "widgets/globals.h"

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QTcpServer>
#include <QtTest>

// The start-up as the program runs it: the splash creates the working
// database and the process-wide objects, then the first main window opens.
class tst_OrviSplash : public QObject
{
    Q_OBJECT

    QString dbname;

    // Processes events for up to two minutes and gives false on timeout. It returns a bool because
    // a QVERIFY in here would end only this helper and not the test.
    static bool firstWindowOpened()
    {
        return QTest::qWaitFor([] { return !ORVI::windows().isEmpty(); }, 120000);
    }

private slots:
    void initTestCase() { TestSupport::initTestCase(); }

    void init()
    {
        TestSupport::resetState();
        // The start-up starts a message server and reports one it cannot start.
        MSettings::instance()->setValue(
            QStringLiteral("mail/messageserver"), QStringLiteral(ORVI_MESSAGESERVER));
        DialogAnswerer::startAnswering();
        // Cleared so that cleanup() drops a database only after a test that named one.
        dbname.clear();
    }

    void cleanup()
    {
        // The windows go before the splash because the user cache is a child of the splash and is
        // deleted with it; both cache pointers have to read null afterwards.
        AppTest::deleteWindows();
        delete orvi::splashWindow;
        QVERIFY(!orvi::zonesCache);
        QVERIFY(!orvi::userCache);
        DialogAnswerer::stopAnswering();
        if (!dbname.isEmpty())
            TestSupport::dropDatabase(dbname);
    }

    void startUpCreatesTheWorkingDatabase()
    {
        // The database does not exist yet: the start-up makes it.
        dbname = TestSupport::freshDatabaseName(QStringLiteral("splash"));
        const TestSupport::Server server = TestSupport::Server::fromEnvironment();
        TestSupport::configureWorkingDatabase(server.host, server.port, dbname);
        MSettings::instance()->setValue(QStringLiteral("db/srvadmuser"), server.user);
        MSettings::instance()->setValue(QStringLiteral("db/owner"), QByteArray("user-number-one"));
        TestSupport::MessageLog messages;

        auto *splash = new ORVISPLASH;
        // Assigned before the first check: a failed QVERIFY returns at once, and cleanup() reaches
        // the splash only through this pointer.
        orvi::splashWindow = splash;
        splash->show();
        QVERIFY(firstWindowOpened());
        QVERIFY(orvi::zonesCache);
        QVERIFY(orvi::userCache);
        QCOMPARE(orvi::userCache->parent(), splash);
        QVERIFY(splash->findChild<QProgressBar *>(QStringLiteral("f_progressbar"))->isHidden());
        QVERIFY(splash->findChild<QLabel *>(QStringLiteral("f_label"))->isHidden());

        // The count below is exact, so documents still being written must have arrived first.
        TestSupport::waitUntilSettled(dbname);
        QScopedPointer<REQUEST> admin(TestSupport::adminRequest(dbname));
        const QVariantList rows
            = admin->get(QByteArrayLiteral("_all_docs")).value(QStringLiteral("rows")).toList();
        // _all_docs lists every document, so the rows are sorted into the design document, the
        // version document and the rest: 65 initial ones make 67 rows. A second design document
        // would count as initial and fail the test.
        int initial = 0;
        bool design = false;
        for (const QVariant &row : rows) {
            const QString id = row.toMap().value(QStringLiteral("id")).toString();
            if (id == QLatin1String("_design/lists"))
                design = true;
            else if (id != QLatin1String("dbversion"))
                ++initial;
        }
        QCOMPARE(initial, 65);
        QVERIFY(design);
        QCOMPARE(admin->get(QByteArrayLiteral("dbversion")).value(QStringLiteral("dbversion")).toInt(), 240);
        QCOMPARE(orvi::userCache->owner, QByteArray("user-number-one"));
        QCOMPARE(messages.count(), 0);
    }

    void serverDownStillOpensTheWindow()
    {
        // The system picks a free port, which is closed again at once, so a connection to it is
        // refused rather than left to time out.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), port, QStringLiteral("orvi"));
        MSettings::instance()->setValue(QStringLiteral("general/check_user"), false);
        TestSupport::MessageLog messages;

        auto *splash = new ORVISPLASH;
        orvi::splashWindow = splash;
        splash->show();
        QVERIFY(firstWindowOpened());
        QVERIFY(ORVI::windows().first()->isVisible());
        QVERIFY(messages.count() > 0);
    }

    // The user's local server is stopped and another account holds its port
    // (after a reboot): the working entry took the kept administrator
    // before. The start-up sends that login nowhere, tells the user who
    // holds the port and asks for a login, as for any server.
    void heldLocalPortGetsNoKeptLogin()
    {
        TestSupport::PortHolder holder;
        if (!holder.start())
            QSKIP(qPrintable(holder.failure()));
        const QString local = QStringLiteral("127.0.0.1");
        const QString kept = QStringLiteral("kept-before-the-reboot");
        QVERIFY(TestSupport::storePasswordDirectly(
            QStringLiteral("127.0.0.1:%1//srvadmpassword").arg(holder.port()), kept));
        TestSupport::configureWorkingDatabase(local, holder.port(), QStringLiteral("orvi"));
        MSettings *settings = MSettings::instance();
        for (const QString &field : { QStringLiteral("user"), QStringLiteral("srvadmuser") })
            settings->setValue(QStringLiteral("db/") + field, LOCAL_SERVER::administrator());
        for (const QString &field : { QStringLiteral("password"), QStringLiteral("srvadmpassword") })
            QVERIFY(MSettings::writePassword(local, holder.port(), QStringLiteral("orvi"), field, kept));
        settings->setValue(QStringLiteral("general/check_user"), false);
        TestSupport::MessageLog messages;

        auto *splash = new ORVISPLASH;
        orvi::splashWindow = splash;
        splash->show();
        QVERIFY(firstWindowOpened());
        // The start-up must have contacted the holder at all, otherwise the absence of a login in
        // the next check would mean nothing.
        QVERIFY(!holder.requests().isEmpty());
        QVERIFY2(!holder.receivedAuthorization(), holder.requests().join('\n').constData());
        QVERIFY(messages.titles().contains(
            QStringLiteral("Another program holds the local database server's port")));
        QVERIFY(messages.allText().contains(
            QStringLiteral("process %1 (python3) of the account nobody").arg(holder.pid())));
        bool loginAsked = false;
        for (const DialogAnswerer::Question &question : DialogAnswerer::questions())
            loginAsked = loginAsked || question.kind == DialogAnswerer::Dialog;
        QVERIFY(loginAsked);
    }

    // A window that waits for the user is never left under the splash;
    // others, the main window first, open beneath it.
    void givesWayToWindowsThatWaitForTheUser_data()
    {
        QTest::addColumn<Qt::WindowModality>("modality");
        QTest::addColumn<bool>("staysShown");
        QTest::newRow("plain window") << Qt::NonModal << true;
        QTest::newRow("window-modal progress") << Qt::WindowModal << false;
        QTest::newRow("application-modal question") << Qt::ApplicationModal << false;
    }

    void givesWayToWindowsThatWaitForTheUser()
    {
        QFETCH(Qt::WindowModality, modality);
        QFETCH(bool, staysShown);
        auto *splash = new ORVISPLASH;
        orvi::splashWindow = splash;
        QWidget owner;
        owner.show();
        for (int round = 0; round < 2; ++round) {
            // Shown again (as the start-up's progress does), it gives way
            // again.
            splash->show();
            QDialog window(&owner);
            // Modality takes effect when a window is shown, so it has to be set before show().
            window.setWindowModality(modality);
            window.show();
            // No event loop runs in between, so the splash has to hide during the dialog's show()
            // itself.
            QCOMPARE(splash->isVisible(), staysShown);
        }
    }
};

QTEST_MAIN(tst_OrviSplash)
#include "tst_orvisplash.moc"
