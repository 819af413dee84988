#include "database/msettings.h"
#include "widgets/dialoganswerer.h"
#include "wizard/initwizard.h"
#include "wizard/initwizard_create.h"

#include "standin.h"
#include "testsupport.h"
#include "wizardfixture.h"

#include <QLabel>
#include <QProgressDialog>
#include <QTimer>
#include <QTest>

using namespace WizardTest;

// The default installation creates "orvi" on the default server (here the
// test server) with the initial data, and stores it as the working
// database.
class tst_InitWizardCreate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup()
    {
        DialogAnswerer::stopAnswering();
        TestSupport::dropDatabase(QStringLiteral("orvi"));
    }

    void defaultInstallationCreatesAndStoresTheDatabase();
    void refusedCreationKeepsTheUserThere_data();
    void refusedCreationKeepsTheUserThere();
    void creationShowsItsStepsOverAWizardThatStaysAlive();

private:
    TestSupport::Server m_server;
};

void tst_InitWizardCreate::initTestCase()
{
    TestSupport::initTestCase();
    m_server = TestSupport::Server::fromEnvironment();
}

void tst_InitWizardCreate::init()
{
    TestSupport::resetState();
    TestSupport::dropDatabase(QStringLiteral("orvi"));
    INITWIZARD_create::defaultServer.port = m_server.port;
}

void tst_InitWizardCreate::defaultInstallationCreatesAndStoresTheDatabase()
{
    // Where only administrators make databases (CouchDB 3), the page asks
    // for that login, and the installation then works with it.
    const bool asks = !m_server.user.isEmpty();
    DialogAnswerer::startAnswering();
    if (asks)
        TestSupport::answerCredentialsPrompt(m_server.user, m_server.password);
    MSettings *settings = MSettings::instance();
    const QVariantMap older { { "hostname", "10.0.0.1" }, { "port", 5984 }, { "database", "old" },
        { "flag", "local" } };
    settings->setValue(QStringLiteral("db/databases"), QVariantList { older });

    INITWIZARD wizard;
    wizard.show();
    wizard.next();
    wizard.next();
    QCOMPARE(wizard.currentId(), int(INITWIZARD::PageCreate));
    const QString url = QStringLiteral("http://127.0.0.1:%1/orvi").arg(m_server.port);
    QCOMPARE(child<QLabel>(wizard, 5, QStringLiteral("f_create_database"))->text(), url);
    QCOMPARE(message(wizard, 5), QStringLiteral("Database is created."));
    QVERIFY(nextEnabled(wizard));
    QCOMPARE(DialogAnswerer::pendingAnswers(), 0);
    QCOMPARE(DialogAnswerer::questions().size(), asks ? 1 : 0);

    const QString orvi = QStringLiteral("orvi");
    QCOMPARE(
        read(orvi, "user-number-one").value(QStringLiteral("doctype")).toString(), QStringLiteral("person"));
    QVERIFY(read(orvi, "root").contains(QStringLiteral("_rev")));
    QCOMPARE(read(orvi, "dbversion").value(QStringLiteral("dbversion")).toInt(), 240);
    QVERIFY(read(orvi, "_design/lists").contains(QStringLiteral("views")));

    wizard.next();
    QCOMPARE(wizard.currentId(), int(INITWIZARD::PageThanks));
    QVariantMap unflagged = older;
    unflagged.remove(QStringLiteral("flag"));
    const QVariantMap local { { "hostname", "127.0.0.1" }, { "port", m_server.port }, { "database", "orvi" },
        { "ssl", false }, { "user", m_server.user }, { "password", "" }, { "owner", "user-number-one" },
        { "flag", "local" } };
    QCOMPARE(settings->value(QStringLiteral("db/databases")).toList(), (QVariantList { unflagged, local }));
    QCOMPARE(settings->value(QStringLiteral("db/owner")).toByteArray(), QByteArray("user-number-one"));
    for (const QString &key : settings->allKeys())
        QVERIFY2(!key.endsWith(QLatin1String("_remote")), qPrintable(key));

    wizard.accept();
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
    standIn.setResponder([](const StandIn::Logged &request, StandIn::Answer *answer) {
        if (request.method != "PUT" || request.path != "/orvi")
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
    QCOMPARE(message(wizard, 5), QStringLiteral("An error occurred creating database."));
    QVERIFY(!nextEnabled(wizard));
    // The administrator's login was asked for once, whatever came of it.
    QCOMPARE(DialogAnswerer::questions().size(), 1);
    QCOMPARE(DialogAnswerer::questions().first().kind, DialogAnswerer::Dialog);
    QCOMPARE(wizard.field(QStringLiteral("f_user_id")).toString(), QStringLiteral("user-number-one"));
    QCOMPARE(wizard.field(QStringLiteral("f_localdb_user")).toString(), QString());
    QVERIFY(!read(QStringLiteral("orvi"), "dbversion").contains(QStringLiteral("dbversion")));
}

void tst_InitWizardCreate::creationShowsItsStepsOverAWizardThatStaysAlive()
{
    const QString db = TestSupport::freshDatabaseName(QStringLiteral("progress"));
    INITWIZARD wizard;
    wizard.show();
    chooseType(wizard, QStringLiteral("new"));
    setConnection(wizard, QStringLiteral("local"), m_server.host, m_server.port, db, m_server.user,
        m_server.password);

    // What a user sees while the page makes the database: the timer fires
    // only while the window goes on handling events.
    struct Seen
    {
        QString label;
        int value;
        int maximum;
        bool modal;
    };
    QList<Seen> seen;
    QTimer look;
    look.setInterval(1);
    connect(&look, &QTimer::timeout, &wizard, [&wizard, &seen] {
        for (QProgressDialog *progress : wizard.findChildren<QProgressDialog *>()) {
            if (progress->isVisible())
                seen.append({ progress->labelText(), progress->value(), progress->maximum(),
                    progress->isModal() || progress->windowModality() != Qt::NonModal });
        }
    });
    look.start();
    wizard.page(INITWIZARD::PageCreate)->initializePage();
    look.stop();

    QCOMPARE(message(wizard, INITWIZARD::PageCreate), QStringLiteral("Database is created."));
    QVERIFY(!seen.isEmpty());
    QStringList labels;
    int counted = 0;
    for (const Seen &s : seen) {
        if (!labels.contains(s.label))
            labels.append(s.label);
        if (s.maximum > 0 && s.value > 0)
            ++counted;
        // The wizard cannot be driven on while the database is made.
        QVERIFY(s.modal);
    }
    QVERIFY2(labels.contains(QStringLiteral("Creating new database")), qPrintable(labels.join('|')));
    QVERIFY2(labels.contains(QStringLiteral("Creating database structures")), qPrintable(labels.join('|')));
    QVERIFY(counted > 0);
    // Gone once the page shows its outcome.
    for (QProgressDialog *progress : wizard.findChildren<QProgressDialog *>())
        QVERIFY(!progress->isVisible());
    TestSupport::dropDatabase(db);
}

QTEST_MAIN(tst_InitWizardCreate)
#include "tst_initwizard_create.moc"
