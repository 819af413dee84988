/*
 * Launches the built program once per phase and compares the JSON reports it leaves in a shared
 * temporary home. The display, the home and the database name are made once and outlive both runs,
 * so the second run can find what the first one stored. start() hands its input over as
 * environment variables and reports a run that hangs or writes nothing under a "failure" key,
 * which the test reads first. Between the runs the test checks the database directly and sets up a
 * mail account, which also switches on the mail variables for the second run.
 */
#include "database/request.h"
#include "mail/mailserverclient.h"
#include "mail/mailstore.h"
#include "mailservers.h"
#include "testsupport.h"
#include "wizard/initwizard_create.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The built program as a user meets it, started twice with a fresh home on
// an X server of its own. A plugin loaded into the program plays the user
// and writes what it saw (journeydriver.cpp); this side judges.
class tst_UserJourney : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void secondStartFindsWhatTheFirstLeft();

private:
    // One start of the program; what the driver saw, or a failed check.
    QJsonObject start(const QString &phase);

    QProcess m_xserver;
    QString m_display;
    QTemporaryDir m_home;
    // Stays empty when initTestCase() skips or fails before naming the database; cleanupTestCase()
    // relies on that to know whether there is one to drop.
    QString m_db;
    // Empty during the first start and set before the second. start() passes the mail variables
    // only when it has a value.
    QString m_mailCa;
    TestSupport::Server m_server;
};

void tst_UserJourney::initTestCase()
{
    TestSupport::initTestCase();
    m_server = TestSupport::Server::fromEnvironment();
    if (m_server.scheme != QLatin1String("http"))
        QSKIP("the wizard's default road speaks plain HTTP to its server");
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        QSKIP("Xvfb is not installed (tools/install.sh installs it)");
    // The X server names its free display on the descriptor given.
    m_xserver.start(xvfb,
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
    QVERIFY(m_xserver.waitForStarted(10000));
    // Waits for a whole line, newline included, so a display number that arrives in pieces is not
    // read half. The wait also runs the event loop, through which the process output comes in.
    QTRY_VERIFY_WITH_TIMEOUT(m_xserver.canReadLine(), 20000);
    // A line "99\n" becomes the display ":99"; without the trim the newline would end up in
    // DISPLAY.
    m_display = QLatin1Char(':') + QString::fromLatin1(m_xserver.readLine().trimmed());
    QVERIFY(m_home.isValid());
    // The wizard's default road makes the default database, here under a
    // name of this program's own: others may use the server at the same time.
    m_db = TestSupport::freshDatabaseName(INITWIZARD_create::defaultServer.database);
}

void tst_UserJourney::cleanupTestCase()
{
    // Runs even when initTestCase() skipped, so each step here has to cope with a database never
    // named and an X server never started.
    if (!m_db.isEmpty())
        TestSupport::dropDatabase(m_db);
    m_xserver.terminate();
    m_xserver.waitForFinished(5000);
}

QJsonObject tst_UserJourney::start(const QString &phase)
{
    // Starts from the environment of the test, so search paths stay as they are; each insert below
    // replaces an inherited value of the same name.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = m_home.path();
    env.insert(QStringLiteral("HOME"), home);
    // The XDG folders take precedence over HOME, so values inherited from the session would lead
    // the program out of the temporary home.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(ORVI_JOURNEY_PLUGINS));
    // Qt loads the generic plugins named here while the application object is built, so the driver
    // gets in without a change to the program. QT_PLUGIN_PATH above says where to look.
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("orvijourney"));
    env.insert(QStringLiteral("ORVI_JOURNEY_PHASE"), phase);
    env.insert(QStringLiteral("ORVI_JOURNEY_HOST"), m_server.host);
    env.insert(QStringLiteral("ORVI_JOURNEY_PORT"), QString::number(m_server.port));
    env.insert(QStringLiteral("ORVI_JOURNEY_DATABASE"), m_db);
    env.insert(QStringLiteral("ORVI_JOURNEY_ADMIN"), m_server.user);
    env.insert(QStringLiteral("ORVI_JOURNEY_ADMIN_PASSWORD"), m_server.password);
    // The phase is part of the name, so a second run that writes nothing cannot be judged by the
    // report of the first.
    const QString out = home + QStringLiteral("/journey-") + phase + QStringLiteral(".json");
    env.insert(QStringLiteral("ORVI_JOURNEY_OUT"), out);
    if (!m_mailCa.isEmpty()) {
        env.insert(QStringLiteral("ORVI_JOURNEY_MAIL_SUBJECT"), QStringLiteral("Journey mail"));
        env.insert(QStringLiteral("ORVI_JOURNEY_MAIL_CA"), m_mailCa);
    }

    QProcess program;
    program.setProcessEnvironment(env);
    // The program's output goes straight into the test's own log, where it helps to explain a
    // failed run.
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(ORVI_PROGRAM), QStringList());
    // Allows 20 seconds to start and 220 to end. A run beyond that is killed and reaped here, so
    // it no longer holds the home or the display when the failure is returned.
    if (!program.waitForStarted(20000) || !program.waitForFinished(220000)) {
        program.kill();
        program.waitForFinished(5000);
        return { { QStringLiteral("failure"), QStringLiteral("the program did not end") } };
    }
    QFile file(out);
    if (!file.open(QIODevice::ReadOnly))
        return { { QStringLiteral("failure"),
            QStringLiteral("the driver wrote nothing; exit code %1").arg(program.exitCode()) } };
    // Text that does not parse gives an empty object, not a "failure" key; such a run fails at the
    // checks of the single values instead.
    QJsonObject seen = QJsonDocument::fromJson(file.readAll()).object();
    seen.insert(QStringLiteral("exitCode"), program.exitCode());
    return seen;
}

void tst_UserJourney::secondStartFindsWhatTheFirstLeft()
{
    const QJsonObject first = start(QStringLiteral("first"));
    QVERIFY2(!first.contains(QStringLiteral("failure")), qPrintable(first.value("failure").toString()));
    QCOMPARE(first.value(QStringLiteral("exitCode")).toInt(), 0);
    QVERIFY(first.value(QStringLiteral("wizard")).toBool());
    QVERIFY2(first.value(QStringLiteral("splashOver")).toArray().isEmpty(),
        QJsonDocument(first).toJson().constData());
    // The installation type as offered leads the default road.
    QVERIFY(first.value(QStringLiteral("offeredDefault")).toBool());
    QCOMPARE(first.value(QStringLiteral("pages")).toArray(), (QJsonArray { 0, 1, 5, 11 }));
    QVERIFY(first.value(QStringLiteral("created")).toBool());
    QCOMPARE(first.value(QStringLiteral("database")).toString(), m_db);
    // Where only the server's administrator makes databases, the user was
    // asked for that login once, naming the server and the database.
    QJsonArray prompts;
    // The whole list is compared below: without an administrator in the settings a single prompt
    // fails the test, and with one a second prompt does.
    if (!m_server.user.isEmpty()) {
        prompts.append(QJsonObject {
            { QStringLiteral("url"),
                QStringLiteral("http://%1:%2/%3").arg(m_server.host).arg(m_server.port).arg(m_db) },
            { QStringLiteral("admin"), QStringLiteral("Server administrator rights required") } });
    }
    QCOMPARE(first.value(QStringLiteral("prompts")).toArray(), prompts);
    QVERIFY(first.value(QStringLiteral("tabs")).toArray().contains(QStringLiteral("person")));

    // The person reached the server.
    TestSupport::waitUntilSettled(m_db);
    QScopedPointer<REQUEST> admin(TestSupport::adminRequest(m_db));
    const QVariantList rows = admin
                                  ->get(QByteArrayLiteral("_all_docs"),
                                      { { QStringLiteral("include_docs"), QStringLiteral("true") } })
                                  .value(QStringLiteral("rows"))
                                  .toList();
    // Exactly one is wanted: 0 means the person never reached the server, 2 that it was saved
    // twice.
    int made = 0;
    for (const QVariant &row : rows) {
        const QVariantMap doc = row.toMap().value(QStringLiteral("doc")).toMap();
        if (doc.value(QStringLiteral("surname")) == QLatin1String("Journeyman"))
            ++made;
    }
    QVERIFY2(made == 1, QJsonDocument(first).toJson().constData());

    // A mail account of the new home and a message waiting on its server;
    // the program finds its own message server (nothing here serves its
    // store once the account is in).
    MailStore::setStoreFolder(m_home.path() + QStringLiteral("/.local/share/Orvi/orvi/mail"));
    MailServers *mail = MailServers::instance();
    QVERIFY2(mail->start(), qPrintable(mail->error()));
    mail->addAccount(QStringLiteral("imap4"), QStringLiteral("2"));
    mail->deliver(QStringLiteral("INBOX"), MailServers::message(QStringLiteral("Journey mail")));
    // The message server used while the account was added has to be gone, and the client
    // disconnected, before the second start, or the program would not bring up its own.
    MailServerClient::instance()->shutdownServer();
    QTRY_VERIFY_WITH_TIMEOUT(!MailServerClient::instance()->isConnected(), 10000);
    m_mailCa = mail->caFile();

    const QJsonObject second = start(QStringLiteral("second"));
    QVERIFY2(!second.contains(QStringLiteral("failure")), qPrintable(second.value("failure").toString()));
    QCOMPARE(second.value(QStringLiteral("exitCode")).toInt(), 0);
    QVERIFY2(!second.value(QStringLiteral("wizard")).toBool(), "the wizard opened again");
    QVERIFY2(second.value(QStringLiteral("splashOver")).toArray().isEmpty(),
        QJsonDocument(second).toJson().constData());
    // The lists are compared as a whole, so the order of the tabs counts too. The first run was
    // already seen to hold "person", so two empty lists cannot pass.
    QVERIFY2(second.value(QStringLiteral("tabs")) == first.value(QStringLiteral("tabs")),
        QJsonDocument(second).toJson().constData());
    QVERIFY2(second.value(QStringLiteral("size")) == first.value(QStringLiteral("size")),
        QJsonDocument(second).toJson().constData());
    QCOMPARE(second.value(QStringLiteral("persons")).toArray(), QJsonArray { QStringLiteral("Journeyman") });
    QCOMPARE(second.value(QStringLiteral("mailStatus")).toString(), QStringLiteral("Messages retrieved"));
    QVERIFY(second.value(QStringLiteral("mailListed")).toBool());
}

QTEST_MAIN(tst_UserJourney)
#include "tst_user_journey.moc"
