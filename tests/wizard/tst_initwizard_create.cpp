#include "database/msettings.h"
#include "standin.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"
#include "wizard/initwizard.h"
#include "wizard/initwizard_create.h"
#include "wizardfixture.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>
#include <QWizardPage>

#include <functional>

using namespace WizardTest;

namespace {

// Calls back each time a widget is painted.
class PaintWatch : public QObject
{
public:
    // No parent is set, and Qt takes the filter off by itself when the watch is destroyed, so a
    // watch on the stack may go before its widget.
    PaintWatch(QWidget *widget, std::function<void()> painted) : m_painted(std::move(painted))
    {
        widget->installEventFilter(this);
    }
    // Runs before the widget handles the event, so a paint is reported just ahead of being done.
    // Returning false passes the event on; true would swallow it and leave the widget undrawn.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            m_painted();
        return false;
    }

private:
    std::function<void()> m_painted;
};

} // namespace

// The default installation creates "orvi" on the default server (here the
// test server, and a name of this program's own: other programs may use the
// server at the same time) with the initial data, and stores it as the
// working database.
class tst_InitWizardCreate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    // Qt Test calls this after a failed test as well, so neither prepared dialog answers nor m_db
    // reach the next one.
    void cleanup()
    {
        DialogAnswerer::stopAnswering();
        TestSupport::dropDatabase(m_db);
    }

    void defaultInstallationCreatesAndStoresTheDatabase();
    void refusedCreationKeepsTheUserThere_data();
    void refusedCreationKeepsTheUserThere();
    void creationShowsItsStepsOverAWizardThatStaysAlive();
    void pageIsOnScreenBeforeTheServerAnswers_data();
    void pageIsOnScreenBeforeTheServerAnswers();

private:
    TestSupport::Server m_server;
    QString m_db; // the default database
};

void tst_InitWizardCreate::initTestCase()
{
    TestSupport::initTestCase();
    m_server = TestSupport::Server::fromEnvironment();
    // The default name is checked before it is overwritten for the rest of the program. From here
    // on m_db and defaultServer.database are the same name, so dropping m_db removes what the
    // default installation makes.
    QCOMPARE(INITWIZARD_create::defaultServer.database, QStringLiteral("orvi"));
    m_db = TestSupport::freshDatabaseName(INITWIZARD_create::defaultServer.database);
    INITWIZARD_create::defaultServer.database = m_db;
}

void tst_InitWizardCreate::init()
{
    TestSupport::resetState();
    TestSupport::dropDatabase(m_db);
    INITWIZARD_create::defaultServer.port = m_server.port;
}

void tst_InitWizardCreate::defaultInstallationCreatesAndStoresTheDatabase()
{
    // Where only administrators make databases (CouchDB 3), the page asks
    // for that login, and the installation then works with it.
    const bool asks = !m_server.user.isEmpty();
    DialogAnswerer::startAnswering();
    // The answer has to wait before the wizard moves, as the prompt may open inside next(). It is
    // queued only where a login exists: an unused one would fail the pendingAnswers() check below.
    if (asks)
        TestSupport::answerCredentialsPrompt(m_server.user, m_server.password);
    MSettings *settings = MSettings::instance();
    const QVariantMap older { { "hostname", "10.0.0.1" }, { "port", 5984 }, { "database", "old" },
        { "flag", "local" } };
    // An entry already flagged local is planted, so that the check at the end can tell adding a
    // database from replacing the list.
    settings->setValue(QStringLiteral("db/databases"), QVariantList { older });

    INITWIZARD wizard;
    wizard.show();
    // With no type chosen, two steps lead from the first page to PageCreate.
    wizard.next();
    wizard.next();
    QCOMPARE(wizard.currentId(), int(INITWIZARD::PageCreate));
    QVERIFY(creationEnded(wizard));
    const QString url = QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.port).arg(m_db);
    QCOMPARE(child<QLabel>(wizard, 5, QStringLiteral("f_create_database"))->text(), url);
    QCOMPARE(message(wizard, 5), QStringLiteral("Database is created."));
    QVERIFY(nextEnabled(wizard));
    QCOMPARE(DialogAnswerer::pendingAnswers(), 0);
    QCOMPARE(DialogAnswerer::questions().size(), asks ? 1 : 0);

    QCOMPARE(
        read(m_db, "user-number-one").value(QStringLiteral("doctype")).toString(), QStringLiteral("person"));
    QVERIFY(read(m_db, "root").contains(QStringLiteral("_rev")));
    QCOMPARE(read(m_db, "dbversion").value(QStringLiteral("dbversion")).toInt(), 240);
    QVERIFY(read(m_db, "_design/lists").contains(QStringLiteral("views")));

    wizard.next();
    QCOMPARE(wizard.currentId(), int(INITWIZARD::PageThanks));
    // The flag is expected to move: the older entry stays first but loses it, and the new one is
    // appended with it. The new entry keeps the user, while its password is expected empty even
    // when a login was given.
    QVariantMap unflagged = older;
    unflagged.remove(QStringLiteral("flag"));
    const QVariantMap local { { "hostname", "127.0.0.1" }, { "port", m_server.port }, { "database", m_db },
        { "ssl", false }, { "user", m_server.user }, { "password", "" }, { "owner", "user-number-one" },
        { "flag", "local" } };
    QCOMPARE(settings->value(QStringLiteral("db/databases")).toList(), (QVariantList { unflagged, local }));
    QCOMPARE(settings->value(QStringLiteral("db/owner")).toByteArray(), QByteArray("user-number-one"));
    // No partner was entered on this road, so no key with this suffix may have been written.
    for (const QString &key : settings->allKeys())
        QVERIFY2(!key.endsWith(QLatin1String("_remote")), qPrintable(key));

    wizard.accept();
    // The fallback is true, so a key that was never written fails the check just like one that is
    // still true.
    QCOMPARE(settings->value(QStringLiteral("general/run-init-wizard"), true).toBool(), false);
}

void tst_InitWizardCreate::refusedCreationKeepsTheUserThere_data()
{
    QTest::addColumn<bool>("answered");
    QTest::newRow("administrator not given") << false;
    QTest::newRow("administrator refused too") << true;
}

void tst_InitWizardCreate::refusedCreationKeepsTheUserThere()
{
    QFETCH(bool, answered);
    DialogAnswerer::startAnswering();
    if (answered)
        TestSupport::answerCredentialsPrompt(QStringLiteral("adm"), QStringLiteral("wrong"));
    StandIn standIn;
    standIn.forwardTo(m_server.host, m_server.port);
    // Refuses the PUT that makes the database and returns true for handled. Other requests get
    // false and an untouched answer, which leaves them to be forwarded to the server.
    standIn.setResponder([this](const StandIn::Logged &request, StandIn::Answer *answer) {
        if (request.method != "PUT" || request.path != "/" + m_db.toUtf8())
            return false;
        *answer = StandIn::json(401, R"({"error":"unauthorized","reason":"You are not a server admin."})");
        return true;
    });
    INITWIZARD_create::defaultServer.port = standIn.port();

    INITWIZARD wizard;
    wizard.show();
    wizard.next();
    wizard.next();
    QCOMPARE(wizard.currentId(), int(INITWIZARD::PageCreate));
    QVERIFY(creationEnded(wizard));
    QCOMPARE(message(wizard, 5), QStringLiteral("An error occurred creating database."));
    QCOMPARE(wizard.page(5)->subTitle(), QStringLiteral("The database could not be created"));
    QVERIFY(!nextEnabled(wizard));
    // The administrator's login was asked for once, whatever came of it.
    QCOMPARE(DialogAnswerer::questions().size(), 1);
    QCOMPARE(DialogAnswerer::questions().first().kind, DialogAnswerer::Dialog);
    QCOMPARE(wizard.field(QStringLiteral("f_user_id")).toString(), QStringLiteral("user-number-one"));
    // The rejected "adm" must not stay behind as the database's user.
    QCOMPARE(wizard.field(QStringLiteral("f_localdb_user")).toString(), QString());
    QVERIFY(!read(m_db, "dbversion").contains(QStringLiteral("dbversion")));
}

void tst_InitWizardCreate::creationShowsItsStepsOverAWizardThatStaysAlive()
{
    // This test types its connection in instead of using defaultServer, so it needs a name of its
    // own. cleanup() drops m_db alone, hence the dropDatabase() at the end.
    const QString db = TestSupport::freshDatabaseName(QStringLiteral("progress"));
    INITWIZARD wizard;
    wizard.show();
    chooseType(wizard, QStringLiteral("new"));
    setConnection(
        wizard, QStringLiteral("local"), m_server.host, m_server.port, db, m_server.user, m_server.password);
    QWizardPage *page = wizard.page(INITWIZARD::PageCreate);
    auto *bar = child<QProgressBar>(wizard, INITWIZARD::PageCreate, QStringLiteral("f_create_progressbar"));
    auto *step = child<QLabel>(wizard, INITWIZARD::PageCreate, QStringLiteral("label_3"));

    // What a user sees while the page makes the database: the timer fires
    // only while the window goes on handling events.
    struct Seen
    {
        QString step;
        QString subtitle;
        int value;
        int maximum;
        bool held;
        int progressWindows;
    };
    // Declared after the wizard and before the timer, so that on return the timer goes first,
    // ahead of the list and the wizard its callback refers to.
    QList<Seen> seen;
    QTimer look;
    look.setInterval(1);
    connect(&look, &QTimer::timeout, &wizard, [&] {
        // Samples are taken just while the creation is on display. The finished page hides its
        // bar, which keeps the final subtitle out of the list and lets the loop below demand the
        // same subtitle of each sample.
        if (wizard.currentPage() != page || !bar->isVisible())
            return;
        int windows = 0;
        for (QProgressDialog *progress : wizard.findChildren<QProgressDialog *>())
            windows += progress->isVisible() ? 1 : 0;
        seen.append({ step->text(), page->subTitle(), bar->value(), bar->maximum(),
            !wizard.button(QWizard::CancelButton)->isEnabled()
                && !wizard.button(QWizard::NextButton)->isEnabled(),
            windows });
        // Escape and the window's close button leave it on the screen.
        if (seen.size() == 1) {
            // Tried once, on the first sample, from within the timer's callback and so in the
            // middle of the creation. The isVisible() check after the loop shows whether the
            // wizard survived it.
            QTest::keyClick(&wizard, Qt::Key_Escape);
            wizard.close();
        }
    });
    // Started before the steps, because the last next() enters the page and the creation may
    // already run inside that call.
    look.start();
    // One next() for each id from PageIntro to PageRemoteDb, the last of which has to land on
    // PageCreate.
    for (int index = INITWIZARD::PageIntro; index <= INITWIZARD::PageRemoteDb; ++index)
        wizard.next();
    QCOMPARE(wizard.currentId(), int(INITWIZARD::PageCreate));
    QVERIFY(creationEnded(wizard));
    look.stop();

    QCOMPARE(message(wizard, INITWIZARD::PageCreate), QStringLiteral("Database is created."));
    QVERIFY(!seen.isEmpty());
    QStringList steps;
    int counted = 0;
    for (const Seen &s : seen) {
        if (!steps.contains(s.step))
            steps.append(s.step);
        // A maximum of 0 turns QProgressBar into a busy sign without a measurable value. A sample
        // of 3 out of 10 counts here; 0 of 0 and 0 of 10 do not.
        if (s.maximum > 0 && s.value > 0)
            ++counted;
        QCOMPARE(s.subtitle, QStringLiteral("The database is now being created"));
        // The wizard cannot be driven on or closed while the database is
        // made, and the page's bar is the one progress shown.
        QVERIFY(s.held);
        QCOMPARE(s.progressWindows, 0);
    }
    // Presence is checked, not order or number, since a sampling timer may miss a step that passes
    // quickly. On failure the message lists the steps that were seen.
    QVERIFY2(steps.contains(QStringLiteral("Creating new database")), qPrintable(steps.join('|')));
    QVERIFY2(steps.contains(QStringLiteral("Creating database structures")), qPrintable(steps.join('|')));
    QVERIFY(counted > 0);

    // The outcome: the subtitle says it, the bar and the step are gone, and
    // the wizard's buttons work again.
    QVERIFY(wizard.isVisible());
    QCOMPARE(page->subTitle(), QStringLiteral("The database is created"));
    QVERIFY(!bar->isVisible());
    QVERIFY(step->text().isEmpty());
    QVERIFY(wizard.button(QWizard::CancelButton)->isEnabled());
    QVERIFY(nextEnabled(wizard));
    TestSupport::dropDatabase(db);
}

void tst_InitWizardCreate::pageIsOnScreenBeforeTheServerAnswers_data()
{
    QTest::addColumn<QString>("type");
    QTest::newRow("default road") << "default";
    QTest::newRow("new database") << "new";
}

void tst_InitWizardCreate::pageIsOnScreenBeforeTheServerAnswers()
{
    QFETCH(QString, type);
    const bool byDefault = type == QLatin1String("default");
    DialogAnswerer::startAnswering();
    if (byDefault && !m_server.user.isEmpty())
        TestSupport::answerCredentialsPrompt(m_server.user, m_server.password);
    const QString db = byDefault ? m_db : TestSupport::freshDatabaseName(QStringLiteral("shown"));

    // The server's first answer to the creation is held back for a while;
    // what the user has on the screen meanwhile is noted.
    const int held = 1500;
    StandIn standIn;
    standIn.forwardTo(m_server.host, m_server.port);
    INITWIZARD_create::defaultServer.port = standIn.port();
    INITWIZARD wizard;
    QWidget *page = wizard.page(INITWIZARD::PageCreate);
    auto *bar = child<QProgressBar>(wizard, INITWIZARD::PageCreate, QStringLiteral("f_create_progressbar"));
    QElapsedTimer clock;
    clock.start();
    // -1 stands for no request yet; 0 could be a real time from elapsed().
    qint64 firstRequest = -1;
    bool shownAtFirstRequest = false;
    bool progressAtFirstRequest = false;
    // Returns the delay for a request in milliseconds and notes the state of the screen when the
    // first creation request arrives. That one alone is held; later ones get 0, or the creation
    // would take 1500 ms more for each.
    standIn.setForwardDelay([&](const StandIn::Logged &) {
        // The pages before may ask the server things of their own.
        if (firstRequest >= 0 || wizard.currentId() != INITWIZARD::PageCreate)
            return 0;
        firstRequest = clock.elapsed();
        shownAtFirstRequest = wizard.currentPage() == page && page->isVisible() && bar->isVisible();
        progressAtFirstRequest = bar->isVisible() && bar->maximum() == 0;
        return held;
    });
    // Paints of the busy bar while that answer is held: the page is on the
    // screen, and the wizard goes on painting it.
    int paintedWhileHeld = 0;
    PaintWatch watch(bar, [&] {
        // The window runs from the request to the end of its delay: for a request at 400 ms,
        // paints up to 1899 ms count. Earlier or later ones say nothing about the wait.
        if (firstRequest >= 0 && clock.elapsed() < firstRequest + held)
            ++paintedWhileHeld;
    });

    wizard.show();
    if (!byDefault) {
        chooseType(wizard, type);
        setConnection(wizard, QStringLiteral("local"), m_server.host, standIn.port(), db, m_server.user,
            m_server.password);
    }
    // The roads differ in length, and the default one needs two steps. The id check stops on
    // arrival, and the limit of 4 keeps a wizard that is stuck on a page from looping for ever.
    for (int step = 0; step < 4 && wizard.currentId() < INITWIZARD::PageCreate; ++step)
        wizard.next();
    QCOMPARE(wizard.currentId(), int(INITWIZARD::PageCreate));
    QVERIFY(creationEnded(wizard));
    QCOMPARE(message(wizard, INITWIZARD::PageCreate), QStringLiteral("Database is created."));
    QVERIFY(firstRequest >= 0);
    QVERIFY(shownAtFirstRequest);
    QVERIFY(progressAtFirstRequest);
    // Zero paints would mean that waiting for the answer blocked the event loop, even with the
    // page visible.
    QVERIFY(paintedWhileHeld > 0);
    QVERIFY(nextEnabled(wizard));
    // For the default row this is m_db, which cleanup() drops once more; init() likewise drops it
    // when it need not exist.
    TestSupport::dropDatabase(db);
}

QTEST_MAIN(tst_InitWizardCreate)
#include "tst_initwizard_create.moc"
