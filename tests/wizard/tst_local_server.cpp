/*
 * Runs tools/localserver.sh against temporary homes and checks through HTTP, file modes, stored
 * settings and the wizard and replication dialogs that the server demands a login and that its
 * kept administrator password goes to no other server. One server in m_home is started before the
 * first test and shared by several of them, while tests that need a held port or an older folder
 * build a Home of their own. XDG_DATA_HOME decides whose data folder the program under test sees,
 * so a test with its own Home swaps it through programIn() before the program looks up that home's
 * password. start() records the process ids it finds, and cleanupTestCase() ends those servers
 * even when a test broke off early.
 */
#include "admin/replication.h"
#include "admin/replication_watch.h"
#include "admindialogs.h"
#include "database/localserver.h"
#include "database/msettings.h"
#include "database/request.h"
#include "portholder.h"
#include "standin.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"
#include "widgets/passwordasker.h"
#include "wizard/initwizard.h"
#include "wizard/initwizard_create.h"
#include "wizardfixture.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

using namespace WizardTest;

namespace {

const QString kLocal = QStringLiteral("127.0.0.1");

// A home of its own with the local server of the run command started in it
// on a port of its own, as tools/run.sh starts it for a user.
struct Home
{
    // The folder is deleted with the Home, so a Home has to outlive whatever still reads its
    // files.
    QTemporaryDir dir;
    // Picked once at construction, while nothing listens on it yet. The script, the requests and
    // the port holders of a test then all use this same number.
    int port = TestSupport::freePort();

    QString dataHome() const { return dir.path() + QStringLiteral("/.local/share"); }
    QString dataFolder() const { return dataHome() + QStringLiteral("/orvi/couchdb"); }
    // Reads the file afresh at each call, so after a restart it gives the new process. A missing
    // file or text that is no number gives 0, which the callers take as no server.
    qint64 serverPid() const
    {
        QFile file(dataFolder() + QStringLiteral("/server.pid"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    }
    // The test process has XDG_DATA_HOME set to some home's folder, and a child process would
    // inherit it. Without the removal, a script started for a second home could work in the folder
    // of m_home. With HOME alone set, the standard default below it applies, which is the path
    // dataHome() builds.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        return env;
    }
};

// Tests the TCP connection alone and sends no request, so it says that something listens but not
// what. A refused connection gives false at once, and the two seconds only bound a connection that
// hangs.
bool answers(int port)
{
    QTcpSocket socket;
    socket.connectToHost(kLocal, quint16(port));
    return socket.waitForConnected(2000);
}

// The HTTP status of one request to the server at port.
int status(int port, const QByteArray &method, const QString &path, const QString &user = QString(),
    const QString &password = QString(), const QByteArray &body = QByteArray(),
    const QByteArray &contentType = QByteArray())
{
    // Plain Qt networking instead of the program's REQUEST, so no login of the program's settings
    // can slip into a request that is meant to have none.
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
    // The login is sent with the first request rather than after a challenge. With an empty user
    // there is no Authorization header at all, which is the "no login" case.
    if (!user.isEmpty())
        request.setRawHeader(
            "Authorization", "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64());
    if (!contentType.isEmpty()) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        // As a page of another site sends it.
        request.setRawHeader("Origin", "http://attacker.example");
    }
    // The local event loop turns the asynchronous request into a blocking call. The finished
    // signal comes for failures too, so a refused connection also ends the loop.
    QNetworkReply *reply = manager.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Without an HTTP answer the attribute is not set and the result is 0. A caller can therefore
    // poll for 200 while the server is still starting up.
    const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    delete reply;
    return code;
}

// The password is looked up at the moment of the call, for the home that XDG_DATA_HOME names then.
// For any home but m_home, programIn() has to come first. The caller owns the request when parent
// is null.
REQUEST *administratorRequest(int port, const QString &dbname, QObject *parent)
{
    auto *request = new REQUEST(parent);
    request->hostname = kLocal;
    request->port = port;
    request->dbname = dbname;
    request->user = LOCAL_SERVER::administrator();
    request->password = LOCAL_SERVER::administratorPassword(kLocal, port);
    request->silent = true;
    request->checkUnauthorized = false;
    request->caching = false;
    return request;
}

// The run command's server at port as a database entry names it, with the
// kept administrator whose password the credential store holds.
TestSupport::Server localServer(int port)
{
    TestSupport::Server server;
    server.scheme = QStringLiteral("http");
    server.host = kLocal;
    server.port = port;
    server.user = LOCAL_SERVER::administrator();
    return server;
}

// Shows the wizard and takes its default road up to the database's
// creation, until that ends.
bool reachesTheEndOfCreation(INITWIZARD &wizard)
{
    // Two steps lead from the first page to the creation page. The page is compared first, so the
    // wait for the creation's end is skipped when the wizard is stuck on an earlier page.
    wizard.show();
    wizard.next();
    wizard.next();
    return wizard.currentId() == int(INITWIZARD::PageCreate) && creationEnded(wizard);
}

// Permission bits of a path, as the system has them.
mode_t modeOf(const QString &path)
{
    // A path that can't be read counts as open to everybody: 07777 is not 0700, and 07777 & 077 is
    // 077, not 0. A failed stat() thus fails the privacy checks instead of passing them.
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 07777;
}

} // namespace

// The local database server that the run command starts (tools/localserver.sh),
// started as the user's run command starts it, with this test's Secret
// Service, in homes of its own.
class tst_LocalServer : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls these four by their names: the first two once around the whole run, init() and
    // cleanup() around each test function and each data row.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // Qt Test runs the slots in the order of their declaration. This one comes first, so it sees
    // the folder and the process just as the first start left them.
    void firstStartMakesAPrivateServerWithAKeptAdministrator();
    void requestsWithoutAValidLoginAreRefused_data();
    void requestsWithoutAValidLoginAreRefused();
    void nextStartKeepsPasswordAndDatabases();
    void earlierFolderKeepsItsDatabases();
    void workingConnectionTakesTheKeptAdministrator_data();
    void workingConnectionTakesTheKeptAdministrator();
    void defaultRoadTakesTheKeptAdministrator();
    void runCommandLeavesAHeldPortAlone();
    void runCommandStartsBesideAnIpv6OnlyListener();
    void programKeepsTheKeptPasswordFromAHeldPort();
    void defaultRoadAsksWhenAnotherHoldsThePort();
    void replicatesBothWaysFromTheLocalServer();
    void replicationHandsTheKeptLoginToNoOtherServer();
    void wizardHandsTheKeptLoginToNoOtherServer();

private:
    // Runs the start script in home; its exit code, and in *output what it
    // wrote.
    int start(const Home &home, QByteArray *output = nullptr);
    // The program's data folder is that of home (as it is for a user whose
    // HOME it is) until the guard goes.
    static auto programIn(const Home &home);
    // Ends the server of home and waits until its port takes no more connections, so that the next
    // start() can't find the old server still there.
    void stop(const Home &home);

    // Started in initTestCase() and expected to be running by the tests that follow. A test that
    // stops this server has to start it again before it ends.
    Home m_home;
    // Every server started here, by process id: all of them stop at the end.
    QList<qint64> m_started;
    // The wizard's static default as it was before the tests that point it at a port of their own,
    // put back at the end.
    INITWIZARD_create::DefaultServer m_defaultServer;
};

// The return type is deduced, so this definition has to stand above its first use. The caller must
// keep the result in a named variable: a guard that is dropped at once restores the old folder
// before the next statement.
auto tst_LocalServer::programIn(const Home &home)
{
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.dataHome()));
    return qScopeGuard([saved] { qputenv("XDG_DATA_HOME", saved); });
}

// Gives the script's exit code, or -1 if it could not be started, did not end within two minutes
// or crashed. The server it starts goes on running after the script has ended.
int tst_LocalServer::start(const Home &home, QByteArray *output)
{
    QProcess script;
    script.setProcessEnvironment(home.environment());
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("bash"),
        { qEnvironmentVariable("ORVI_SOURCE_DIR") + QStringLiteral("/tools/localserver.sh"),
            QString::number(home.port) });
    if (!script.waitForFinished(120000))
        return -1;
    // A start that leaves a running server alone yields the same process id again, hence the test
    // for duplicates. The id is taken whatever the exit code, so a server left by a script that
    // failed is ended too.
    if (home.serverPid() > 0 && !m_started.contains(home.serverPid()))
        m_started.append(home.serverPid());
    const QByteArray written = script.readAll();
    // A caller that passes output judges the text itself, as the tests with an expected failure
    // do. For the others the text is logged, as the exit code alone would not tell why the script
    // failed.
    if (output)
        *output = written;
    else if (script.exitCode() != 0)
        qWarning("%s", written.constData());
    return script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -1;
}

void tst_LocalServer::stop(const Home &home)
{
    // The id must be above 0 before it goes to kill(): an id of 0 would signal the whole process
    // group, this test program included.
    const qint64 pid = home.serverPid();
    if (pid > 0)
        ::kill(pid_t(pid), SIGTERM);
    // SIGTERM only asks the process to end, so the port is polled for up to 20 seconds. On a
    // timeout the macro marks the test as failed but returns from this method only, and the caller
    // goes on.
    QTRY_VERIFY_WITH_TIMEOUT(!answers(home.port), 20000);
}

void tst_LocalServer::initTestCase()
{
    TestSupport::initTestCase();
    // Has to be read before a test assigns its own value, or there would be nothing left to put
    // back.
    m_defaultServer = INITWIZARD_create::defaultServer;
    QVERIFY(m_home.dir.isValid());
    // The program of this test is the user of m_home.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.dataHome()));
    // The password lookups of the later tests rely on this start having made the administrator. If
    // it fails here, Qt Test runs none of the tests.
    QCOMPARE(start(m_home), 0);
}

void tst_LocalServer::cleanupTestCase()
{
    INITWIZARD_create::defaultServer = m_defaultServer;
    // Includes the servers of homes whose test ended at a failed check before it reached stop().
    for (const qint64 pid : qAsConst(m_started))
        ::kill(pid_t(pid), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(!answers(m_home.port), 20000);
}

void tst_LocalServer::init()
{
    // Runs before each data row as well, so settings and passwords that one row wrote are not the
    // starting point of the next.
    TestSupport::resetState();
}

void tst_LocalServer::cleanup()
{
    // Called after a failed test too, so the automatic answers of one test don't reach the dialogs
    // of the next.
    DialogAnswerer::stopAnswering();
}

void tst_LocalServer::firstStartMakesAPrivateServerWithAKeptAdministrator()
{
    // This goes through the program's own lookup, so it also shows that the program finds what the
    // script stored. The request below proves that the server accepts that same password.
    const QString password = LOCAL_SERVER::administratorPassword(kLocal, m_home.port);
    QVERIFY(password.size() >= 24);
    QCOMPARE(status(m_home.port, "GET", QStringLiteral("/"), LOCAL_SERVER::administrator(), password), 200);

    // Neither the folder nor anything in it is open to another account.
    QCOMPARE(modeOf(m_home.dataFolder()), mode_t(0700));
    // Hidden entries are listed as well, since a dot file could be just as readable to others.
    // Subfolders are entered and checked like files.
    QDirIterator files(m_home.dataFolder(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
        QDirIterator::Subdirectories);
    int seen = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        // The mask takes the bits of group and others: 0600 & 077 is 0 and passes, while 0644 &
        // 077 is 044 and fails with the path in the message.
        QVERIFY2((modeOf(path) & 077) == 0, qPrintable(path));
        // The password is kept only in the Secret Service.
        QFile file(path);
        if (QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly))
            QVERIFY2(!file.readAll().contains(password.toUtf8()), qPrintable(path));
        // Counted because an empty folder or a wrong path would pass the loop without a single
        // check.
        ++seen;
    }
    QVERIFY(seen > 0);
    // Every account of the machine reads the command lines of its processes.
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(m_home.serverPid()));
    // The kernel gives the arguments with zero bytes between them. A QByteArray search runs past
    // those, so the whole command line is covered.
    QVERIFY(commandLine.open(QIODevice::ReadOnly));
    const QByteArray arguments = commandLine.readAll();
    // Makes sure that the process id belongs to the server and that its arguments were really
    // read. Otherwise the absence of the password below would prove nothing.
    QVERIFY(arguments.contains("server.js"));
    QVERIFY(!arguments.contains(password.toUtf8()));
}

// Crosses eight requests with three failing logins, which makes 24 rows with names such as
// "document read, wrong password".
void tst_LocalServer::requestsWithoutAValidLoginAreRefused_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");

    const struct
    {
        const char *name;
        QByteArray method;
        QString path;
        QByteArray body;
        QByteArray contentType;
    } requests[] = {
        { "server root", "GET", QStringLiteral("/"), {}, {} },
        { "database list", "GET", QStringLiteral("/_all_dbs"), {}, {} },
        { "configuration", "GET", QStringLiteral("/_config"), {}, {} },
        { "new database", "PUT", QStringLiteral("/made-by-anyone"), {}, {} },
        { "document read", "GET", QStringLiteral("/kept/doc"), {}, {} },
        { "document write", "PUT", QStringLiteral("/kept/planted"), R"({"a":1})", "application/json" },
        // What a page of any web site may send without asking.
        { "cross-site form post", "POST", QStringLiteral("/kept"), R"({"planted":"=1"})", "text/plain" },
        { "cross-site url-encoded post", "POST", QStringLiteral("/kept"), "planted=1",
            "application/x-www-form-urlencoded" },
    };
    const struct
    {
        const char *name;
        QString user;
        QString password;
    } logins[] = {
        { "no login", QString(), QString() },
        { "wrong password", LOCAL_SERVER::administrator(), QStringLiteral("guessed") },
        { "unknown user", QStringLiteral("nobody"), QStringLiteral("guessed") },
    };
    // The full cross also covers a valid user name with a bad password on each path, so a path
    // that is exempt from the login would stand out by its row name.
    for (const auto &request : requests) {
        for (const auto &login : logins) {
            QTest::addRow("%s, %s", request.name, login.name)
                << request.method << request.path << request.body << request.contentType << login.user
                << login.password;
        }
    }
}

void tst_LocalServer::requestsWithoutAValidLoginAreRefused()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, user);
    QFETCH(QString, password);

    // Each row repeats these writes on the same server. From the second row on, database and
    // document exist already and the writes may be refused, which is why their results are not
    // checked. What counts is that the document can be read on the next line.
    QScopedPointer<REQUEST> admin(administratorRequest(m_home.port, QStringLiteral("kept"), nullptr));
    admin->putRaw(QByteArray(), QByteArray());
    admin->putRaw(QByteArrayLiteral("doc"), R"({"secret":"s"})");
    QVERIFY(admin->get(QByteArrayLiteral("doc")).contains(QStringLiteral("secret")));

    // The refusal has to come before the path is looked at: "/made-by-anyone" does not exist, yet
    // the answer must be 401 and neither 404 nor 201.
    QCOMPARE(status(m_home.port, method, path, user, password, body, contentType), 401);

    // Nothing came of it.
    QCOMPARE(admin->get(QByteArrayLiteral("_all_docs")).value(QStringLiteral("total_rows")).toInt(), 1);
    // Asked with the valid login, as without it the answer would be 401 whether or not the
    // database exists. Here 404 proves that the PUT row created nothing.
    QCOMPARE(status(m_home.port, "GET", QStringLiteral("/made-by-anyone"), LOCAL_SERVER::administrator(),
                 LOCAL_SERVER::administratorPassword(kLocal, m_home.port)),
        404);
}

void tst_LocalServer::nextStartKeepsPasswordAndDatabases()
{
    // Taken before the restart, to be compared with what the store holds after it.
    const QString password = LOCAL_SERVER::administratorPassword(kLocal, m_home.port);
    {
        QScopedPointer<REQUEST> admin(
            administratorRequest(m_home.port, QStringLiteral("restarted"), nullptr));
        admin->putRaw(QByteArray(), QByteArray());
        QVERIFY(admin->putRaw(QByteArrayLiteral("kept"), R"({"name":"Ann"})")
                    .value(QStringLiteral("ok"))
                    .toBool());
    }

    // While it runs, a second start leaves it alone.
    const qint64 first = m_home.serverPid();
    // An exit code of 0 is expected although nothing new is started: finding the own server at
    // work counts as success.
    QCOMPARE(start(m_home), 0);
    QCOMPARE(m_home.serverPid(), first);

    stop(m_home);
    QCOMPARE(start(m_home), 0);
    // A different process id shows that the server was really replaced, so the document read below
    // comes from the disk and not from the memory of the old process.
    QVERIFY(m_home.serverPid() != first);
    // Reads the stored entry itself. A start that made a new password would lock out connections
    // that have saved the earlier one.
    QCOMPARE(TestSupport::storedPassword(QStringLiteral("127.0.0.1:%1//srvadmpassword").arg(m_home.port)),
        password);
    QCOMPARE(status(m_home.port, "GET", QStringLiteral("/")), 401);
    // Drops the passwords this process remembers, so that the login below comes from the store as
    // it would in a newly started program.
    MSettings::clearPasswordCache();
    QScopedPointer<REQUEST> admin(administratorRequest(m_home.port, QStringLiteral("restarted"), nullptr));
    QCOMPARE(admin->get(QByteArrayLiteral("kept")).value(QStringLiteral("name")).toString(),
        QStringLiteral("Ann"));
}

void tst_LocalServer::earlierFolderKeepsItsDatabases()
{
    // The folder as the run command of an earlier version left it: open to
    // every account, a server without an administrator that took anything.
    Home earlier;
    // This home gets its folder by hand, since start() must meet a folder that exists already and
    // not make one.
    QVERIFY(earlier.dir.isValid());
    QVERIFY(QDir().mkpath(earlier.dataFolder()));
    QVERIFY(::chmod(QFile::encodeName(earlier.dataFolder()).constData(), 0755) == 0);
    {
        QProcess server;
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Runs the server program directly and with no administrator given, bypassing the script,
        // so that it accepts writes from anyone.
        server.start(QStringLiteral("node"),
            { QStringLiteral("--unhandled-rejections=warn"),
                qEnvironmentVariable("ORVI_SOURCE_DIR") + QStringLiteral("/tools/couchserver/server.js"),
                QStringLiteral("--dir"), earlier.dataFolder(), QStringLiteral("--port"),
                QString::number(earlier.port), QStringLiteral("--host"), kLocal });
        QVERIFY(server.waitForStarted(20000));
        // Until the server listens, status() gives 0 and the check is repeated. The 200 without a
        // login also confirms that this server asks for none.
        QTRY_VERIFY_WITH_TIMEOUT(status(earlier.port, "GET", QStringLiteral("/")) == 200, 60000);
        QCOMPARE(status(earlier.port, "PUT", QStringLiteral("/orvi")), 201);
        QCOMPARE(status(earlier.port, "PUT", QStringLiteral("/orvi/old"), QString(), QString(),
                     R"({"name":"From before"})", "application/json"),
            201);
        // The process has to be gone before the script runs, because both use the same folder and
        // the same port.
        server.terminate();
        QVERIFY(server.waitForFinished(20000));
    }

    QCOMPARE(start(earlier), 0);
    // Needed before administratorRequest(), which would otherwise look in the data folder of
    // m_home. The guard lasts to the end of the test.
    const auto inEarlier = programIn(earlier);
    // The mode was set to 0755 above, so 0700 here shows that the script tightens a folder it
    // finds and not only one it makes.
    QCOMPARE(modeOf(earlier.dataFolder()), mode_t(0700));
    // The same address took a write without a login a moment ago. The read with the kept login
    // below then shows that the document itself survived.
    QCOMPARE(status(earlier.port, "GET", QStringLiteral("/orvi/old")), 401);
    QScopedPointer<REQUEST> admin(administratorRequest(earlier.port, QStringLiteral("orvi"), nullptr));
    QCOMPARE(admin->get(QByteArrayLiteral("old")).value(QStringLiteral("name")).toString(),
        QStringLiteral("From before"));
    stop(earlier);
}

// The rows set out the rule for each of the two logins separately: an empty name or the kept
// administrator's name takes the kept login, any other name stays. So "joe" keeps his own login
// while the empty server administrator beside it is filled in, and "root" stays while the empty
// user is filled in.
void tst_LocalServer::workingConnectionTakesTheKeptAdministrator_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("srvadmuser");
    QTest::addColumn<bool>("userAdopted");
    QTest::addColumn<bool>("srvadmAdopted");

    const QString admin = LOCAL_SERVER::administrator();
    // An installation of an earlier version: no login at all.
    QTest::newRow("no login") << QString() << QString() << QString() << true << true;
    QTest::newRow("a login of the user's own")
        << QStringLiteral("joe") << QStringLiteral("joes") << QString() << false << true;
    QTest::newRow("administrator with an older password")
        << admin << QStringLiteral("older") << admin << true << true;
    QTest::newRow("another server administrator")
        << QString() << QString() << QStringLiteral("root") << true << false;
}

void tst_LocalServer::workingConnectionTakesTheKeptAdministrator()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, srvadmuser);
    QFETCH(bool, userAdopted);
    QFETCH(bool, srvadmAdopted);
    const QString kept = LOCAL_SERVER::administratorPassword(kLocal, m_home.port);
    const QString admin = LOCAL_SERVER::administrator();
    const QString db = TestSupport::freshDatabaseName(QStringLiteral("working"));
    {
        // The document has to exist beforehand, as the request near the end reads it to prove that
        // the adopted login works.
        QScopedPointer<REQUEST> request(administratorRequest(m_home.port, db, nullptr));
        request->putRaw(QByteArray(), QByteArray());
        request->putRaw(QByteArrayLiteral("doc"), R"({"name":"Ann"})");
    }

    MSettings *settings = MSettings::instance();
    settings->setValue(QStringLiteral("db/hostname"), kLocal);
    settings->setValue(QStringLiteral("db/port"), m_home.port);
    settings->setValue(QStringLiteral("db/dbname"), db);
    settings->setValue(QStringLiteral("db/user"), user);
    settings->setValue(QStringLiteral("db/srvadmuser"), srvadmuser);
    // An entry with the same database name on another host and port. It must come out unchanged,
    // which shows that a database name alone doesn't make an entry match.
    const QVariantMap other { { "hostname", "10.0.0.1" }, { "port", 5984 }, { "database", db } };
    settings->setValue(QStringLiteral("db/databases"),
        QVariantList { other,
            QVariantMap { { "hostname", kLocal }, { "port", m_home.port }, { "database", db },
                { "user", user }, { "srvadmuser", srvadmuser }, { "flag", "local" } } });
    // Passwords are stored per host, port, database and kind. A row without a user password leaves
    // that entry out, as an installation without a login would.
    if (!password.isEmpty())
        QVERIFY(MSettings::writePassword(kLocal, m_home.port, db, QStringLiteral("password"), password));
    if (!srvadmuser.isEmpty())
        QVERIFY(
            MSettings::writePassword(kLocal, m_home.port, db, QStringLiteral("srvadmpassword"), password));

    // Reads the connection from the settings, so everything above has to be written before this
    // call.
    LOCAL_SERVER::adoptForWorkingDatabase();

    // What the next process reads.
    settings->sync();
    MSettings::clearPasswordCache();
    // The expected name and the expected password follow the same flag, so a new name beside an
    // old password would fail. In the row of "joe", the user password must still be "joes" while
    // the server administrator's is the kept one.
    const QString userAfter = userAdopted ? admin : user;
    const QString srvadmAfter = srvadmAdopted ? admin : srvadmuser;
    QCOMPARE(settings->value(QStringLiteral("db/user")).toString(), userAfter);
    QCOMPARE(settings->value(QStringLiteral("db/srvadmuser")).toString(), srvadmAfter);
    QCOMPARE(MSettings::readPassword(kLocal, m_home.port, db, QStringLiteral("password"), QString()),
        userAdopted ? kept : password);
    QCOMPARE(MSettings::readPassword(kLocal, m_home.port, db, QStringLiteral("srvadmpassword"), QString()),
        srvadmAdopted ? kept : password);
    // The login stands twice, in the single db/ values and in the list of databases, and both
    // places have to agree after the adoption.
    const QVariantList entries = settings->value(QStringLiteral("db/databases")).toList();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).toMap(), other);
    QCOMPARE(entries.at(1).toMap().value(QStringLiteral("user")).toString(), userAfter);
    QCOMPARE(entries.at(1).toMap().value(QStringLiteral("srvadmuser")).toString(), srvadmAfter);

    // Left out for "joe", since this test creates no such account on the server and his request
    // would be refused.
    if (userAdopted) {
        // The program's own requests reach the database again.
        REQUEST request;
        request.silent = true;
        QCOMPARE(request.get(QByteArrayLiteral("doc")).value(QStringLiteral("name")).toString(),
            QStringLiteral("Ann"));
    }

    // A second time changes nothing.
    LOCAL_SERVER::adoptForWorkingDatabase();
    // The program may run the adoption at every start, so the whole list is compared with the one
    // read after the first call.
    QCOMPARE(settings->value(QStringLiteral("db/user")).toString(), userAfter);
    QCOMPARE(settings->value(QStringLiteral("db/databases")).toList(), entries);
}

void tst_LocalServer::defaultRoadTakesTheKeptAdministrator()
{
    const QString kept = LOCAL_SERVER::administratorPassword(kLocal, m_home.port);
    const QString admin = LOCAL_SERVER::administrator();
    const QString db = TestSupport::freshDatabaseName(QStringLiteral("road"));
    // This is a static value that outlives the test. Other tests that depend on it assign their
    // own.
    INITWIZARD_create::defaultServer = { kLocal, m_home.port, db };
    // Any question ends the test: the road asks nothing.
    DialogAnswerer::startAnswering();

    INITWIZARD wizard;
    QVERIFY(reachesTheEndOfCreation(wizard));
    QCOMPARE(message(wizard, INITWIZARD::PageCreate), QStringLiteral("Database is created."));
    QVERIFY(DialogAnswerer::questions().isEmpty());
    // The settings are looked at only after the wizard has been accepted, as a user would leave
    // it.
    wizard.next();
    QCOMPARE(wizard.currentId(), int(INITWIZARD::PageThanks));
    wizard.accept();

    MSettings *settings = MSettings::instance();
    settings->sync();
    MSettings::clearPasswordCache();
    QCOMPARE(settings->value(QStringLiteral("db/user")).toString(), admin);
    QCOMPARE(settings->value(QStringLiteral("db/srvadmuser")).toString(), admin);
    QCOMPARE(MSettings::readPassword(kLocal, m_home.port, db, QStringLiteral("password"), QString()), kept);
    QCOMPARE(
        MSettings::readPassword(kLocal, m_home.port, db, QStringLiteral("srvadmpassword"), QString()), kept);
    const QVariantList entries = settings->value(QStringLiteral("db/databases")).toList();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().toMap().value(QStringLiteral("srvadmuser")).toString(), admin);
    // Built without a host or login of its own, so it uses the saved connection. The document it
    // reads comes from the wizard's creation step, which shows that both the creation and the
    // saved login worked.
    REQUEST request;
    request.silent = true;
    QCOMPARE(request.get(QByteArrayLiteral("user-number-one")).value(QStringLiteral("doctype")).toString(),
        QStringLiteral("person"));
}

// After a reboot, before the first run, a process of another account may
// hold the server's port.
void tst_LocalServer::runCommandLeavesAHeldPortAlone()
{
    Home home;
    QVERIFY(home.dir.isValid());
    // Takes the port before the script runs. Where the machine doesn't allow such a holder, the
    // test is skipped with the reason, as it would show nothing.
    TestSupport::PortHolder holder;
    if (!holder.start(home.port))
        QSKIP(qPrintable(holder.failure()));
    QByteArray output;
    // The refusal is the expected result here. Passing output keeps its text out of the warnings
    // and lets the checks below read it.
    QCOMPARE(start(home, &output), 1);
    QVERIFY2(output.contains(QStringLiteral("Port %1 of 127.0.0.1 is held by process %2 (python3) of the "
                                            "account nobody")
                                 .arg(home.port)
                                 .arg(holder.pid())
                                 .toUtf8()),
        output.constData());
    QVERIFY(output.contains("its password was not sent"));
    // Not even a request without a login may reach the holder, so the script has to tell whose
    // process it is without asking it.
    QCOMPARE(holder.requests(), QByteArrayList());
    // A process id file would make later calls take a server for started that never was.
    QVERIFY(!QFile::exists(home.dataFolder() + QStringLiteral("/server.pid")));

    // Nor does the run command take the port of the user's own server for
    // another's: the server of m_home answers where it recorded.
    QByteArray again;
    QCOMPARE(start(m_home, &again), 0);
    QVERIFY2(again.isEmpty(), again.constData());
}

// A socket of another account on "::" that takes IPv6 alone takes no
// connection to 127.0.0.1: it does not hold the server's port.
void tst_LocalServer::runCommandStartsBesideAnIpv6OnlyListener()
{
    Home home;
    QVERIFY(home.dir.isValid());
    // Must listen before the script starts, so that the script meets a port number that is in use,
    // though not on the address it needs.
    TestSupport::PortHolder beside { TestSupport::PortHolder::Account::Other,
        TestSupport::PortHolder::Address::Ipv6Only };
    if (!beside.start(home.port))
        QSKIP(qPrintable(beside.failure()));
    QByteArray output;
    QCOMPARE(start(home, &output), 0);
    QVERIFY2(!output.contains("held by"), output.constData());

    const auto inHome = programIn(home);
    QScopedPointer<REQUEST> admin(administratorRequest(home.port, QStringLiteral("beside"), nullptr));
    // Without a password the requests would go out with no usable login, and the failure below
    // would point at the wrong cause.
    QVERIFY(!admin->password.isEmpty());
    QVERIFY(admin->putRaw(QByteArray(), QByteArray()).value(QStringLiteral("ok")).toBool());
    QCOMPARE(beside.requests(), QByteArrayList());
    stop(home);
}

// The user's server stopped; another account holds its port. The program
// starts with the working entry that took the kept administrator before.
void tst_LocalServer::programKeepsTheKeptPasswordFromAHeldPort()
{
    Home home;
    QVERIFY(home.dir.isValid());
    // Set before the password is stored and for the whole test, so that the program takes this
    // home as the user's own.
    const auto inHome = programIn(home);
    const QString kept = QStringLiteral("kept-before-the-reboot");
    // No start() runs for this home, so the password that an earlier run would have left is put
    // into the store by hand.
    QVERIFY(TestSupport::storePasswordDirectly(
        QStringLiteral("127.0.0.1:%1//srvadmpassword").arg(home.port), kept));
    // The process id that the user's server had.
    QVERIFY(QDir().mkpath(home.dataFolder()));
    TestSupport::PortHolder holder;
    if (!holder.start(home.port))
        QSKIP(qPrintable(holder.failure()));
    {
        // Names the holder's own process, as if the system had given the old id to it. The
        // recorded id then matches a live process on the right port, and the program still must
        // not take it for the user's server. The block closes the file, so its content is on disk
        // before the program reads it.
        QFile pid(home.dataFolder() + QStringLiteral("/server.pid"));
        QVERIFY(pid.open(QIODevice::WriteOnly));
        pid.write(QByteArray::number(holder.pid()));
    }

    const QString admin = LOCAL_SERVER::administrator();
    MSettings *settings = MSettings::instance();
    settings->setValue(QStringLiteral("db/hostname"), kLocal);
    settings->setValue(QStringLiteral("db/port"), home.port);
    settings->setValue(QStringLiteral("db/dbname"), QStringLiteral("orvi"));
    settings->setValue(QStringLiteral("db/user"), admin);
    // Left empty so that an adoption would be visible: it would put the administrator's name here.
    settings->setValue(QStringLiteral("db/srvadmuser"), QString());
    QVERIFY(MSettings::writePassword(
        kLocal, home.port, QStringLiteral("orvi"), QStringLiteral("password"), kept));
    TestSupport::MessageLog messages;
    DialogAnswerer::startAnswering();

    // Nothing is adopted from a server that is not the user's.
    LOCAL_SERVER::adoptForWorkingDatabase();
    QCOMPARE(settings->value(QStringLiteral("db/srvadmuser")).toString(), QString());

    // The program asks for a login as for any server.
    QSignalSpy asked(PASSWORDASKER::instance(), &PASSWORDASKER::sigAsk);
    REQUEST request;
    // Confirms that the request does have the kept password in hand. Without this, the missing
    // Authorization header below could just mean that there was nothing to send.
    QCOMPARE(request.password, kept);
    request.get(QByteArrayLiteral("doc"));
    QCOMPARE(asked.count(), 1);
    QTRY_COMPARE(DialogAnswerer::questions().size(), 1);

    // The holder has to have been reached, otherwise the check for the header would pass without a
    // request.
    QVERIFY(!holder.requests().isEmpty());
    QVERIFY2(!holder.receivedAuthorization(), holder.requests().join('\n').constData());
    // Exactly one message is expected, although both the adoption and the request met the same
    // holder.
    QCOMPARE(messages.titles(),
        QStringList { QStringLiteral("Another program holds the local database server's port") });
    QVERIFY(messages.allText().contains(
        QStringLiteral("process %1 (python3) of the account nobody").arg(holder.pid())));
}

void tst_LocalServer::defaultRoadAsksWhenAnotherHoldsThePort()
{
    Home home;
    QVERIFY(home.dir.isValid());
    const auto inHome = programIn(home);
    // A kept password has to exist for this port, as the test is about the wizard not using it
    // here.
    QVERIFY(TestSupport::storePasswordDirectly(
        QStringLiteral("127.0.0.1:%1//srvadmpassword").arg(home.port), QStringLiteral("kept-before")));
    TestSupport::PortHolder holder;
    if (!holder.start(home.port))
        QSKIP(qPrintable(holder.failure()));
    INITWIZARD_create::defaultServer = { kLocal, home.port, QStringLiteral("orvi") };
    TestSupport::MessageLog messages;
    DialogAnswerer::startAnswering();

    INITWIZARD wizard;
    QVERIFY(reachesTheEndOfCreation(wizard));
    QCOMPARE(message(wizard, INITWIZARD::PageCreate), QStringLiteral("An error occurred creating database."));
    // The administrator is asked for (and not given), as of any server.
    QCOMPARE(DialogAnswerer::questions().size(), 1);
    // The kind tells the question for a login apart from a mere message box.
    QCOMPARE(DialogAnswerer::questions().first().kind, DialogAnswerer::Dialog);

    QVERIFY(!holder.requests().isEmpty());
    // The creation did send requests to the holder, but none may carry a login. On failure all the
    // received requests are printed.
    QVERIFY2(!holder.receivedAuthorization(), holder.requests().join('\n').constData());
    QVERIFY(
        messages.titles().contains(QStringLiteral("Another program holds the local database server's port")));
}

// The working database on the local server, the partner on the test server:
// the local server reaches the partner and itself, with the kept login.
void tst_LocalServer::replicatesBothWaysFromTheLocalServer()
{
    // A dialog that opens unexpectedly is then recorded and closed instead of blocking the run,
    // and the check after the replication finds it.
    DialogAnswerer::startAnswering();
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    const QString kept = LOCAL_SERVER::administratorPassword(kLocal, m_home.port);
    const QString admin = LOCAL_SERVER::administrator();
    const QString a = TestSupport::freshDatabaseName(QStringLiteral("here"));
    const QString b = TestSupport::freshDatabaseName(QStringLiteral("there"));
    QScopedPointer<REQUEST> local(administratorRequest(m_home.port, a, nullptr));
    QScopedPointer<REQUEST> remote(TestSupport::adminRequest(b));
    QVERIFY(local->putRaw(QByteArray(), QByteArray()).value(QStringLiteral("ok")).toBool());
    QVERIFY(remote->putRaw(QByteArray(), QByteArray()).value(QStringLiteral("ok")).toBool());
    // Each side starts with one document that the other lacks, "x" here and "y" there, so each
    // direction leaves its own trace.
    QVERIFY(local->put({ { "_id", "x" }, { "doctype", "note" } }).value(QStringLiteral("ok")).toBool());
    QVERIFY(remote->put({ { "_id", "y" }, { "doctype", "note" } }).value(QStringLiteral("ok")).toBool());

    MSettings *settings = MSettings::instance();
    settings->setValue(QStringLiteral("db/hostname"), kLocal);
    settings->setValue(QStringLiteral("db/port"), m_home.port);
    settings->setValue(QStringLiteral("db/dbname"), a);
    settings->setValue(QStringLiteral("db/user"), admin);
    // Stored for this database by name, since the working connection reads its password under
    // host, port and database.
    QVERIFY(MSettings::writePassword(kLocal, m_home.port, a, QStringLiteral("password"), kept));
    settings->setValue(QStringLiteral("db/databases"),
        QVariantList { TestSupport::databaseEntry(localServer(m_home.port), a, QStringLiteral("local")),
            TestSupport::databaseEntry(server, b, QStringLiteral("remote")) });

    QVERIFY(TestSupport::replicateThroughDialog(UNFINISHED_JOBS::Direction::Both));
    QVERIFY(DialogAnswerer::questions().isEmpty());
    // Four reads in all: "x" on the partner proves the way out and "y" on the local server the way
    // back. The other two show that neither side lost its own document.
    for (REQUEST *request : { local.data(), remote.data() }) {
        QVERIFY(request->get(QByteArrayLiteral("x")).contains(QStringLiteral("_rev")));
        QVERIFY(request->get(QByteArrayLiteral("y")).contains(QStringLiteral("_rev")));
    }
}

// The working database on the test server, the partner on the local server
// with the kept login: the test server's replicator would send that login
// to whatever holds the port on its machine.
void tst_LocalServer::replicationHandsTheKeptLoginToNoOtherServer()
{
    DialogAnswerer::startAnswering();
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    const QString kept = LOCAL_SERVER::administratorPassword(kLocal, m_home.port);
    QVERIFY(!kept.isEmpty());
    const QString a = TestSupport::freshDatabaseName(QStringLiteral("working"));
    const QString b = TestSupport::freshDatabaseName(QStringLiteral("kept"));
    QScopedPointer<REQUEST> working(TestSupport::adminRequest(a));
    QVERIFY(working->putRaw(QByteArray(), QByteArray()).value(QStringLiteral("ok")).toBool());
    QScopedPointer<REQUEST> partner(administratorRequest(m_home.port, b, nullptr));
    QVERIFY(partner->putRaw(QByteArray(), QByteArray()).value(QStringLiteral("ok")).toBool());

    // Sits between the program and the test server, passes the requests on and logs them. The
    // working connection is set to its port, so the log shows what the program asked of the
    // working server.
    StandIn wire;
    wire.forwardTo(server.host, server.port);
    TestSupport::configureWorkingDatabase(kLocal, wire.port(), a);
    QVERIFY(MSettings::writePassword(kLocal, m_home.port, b, QStringLiteral("password"), kept));
    // Keeps the login of the test server and changes only the address, so the entry in the list
    // matches the working connection set above.
    TestSupport::Server throughWire = server;
    throughWire.host = kLocal;
    throughWire.port = wire.port();
    MSettings::instance()->setValue(QStringLiteral("db/databases"),
        QVariantList { TestSupport::databaseEntry(throughWire, a, QStringLiteral("local")),
            TestSupport::databaseEntry(localServer(m_home.port), b, QStringLiteral("remote")) });

    // As the main window opens it: the watch outlives the dialog.
    QObject owner;
    // A guarded pointer, as the dialog may delete itself. It is then null, and the scope guard's
    // delete does nothing. The guard is declared after owner and so runs first: the dialog goes
    // before the watch it uses.
    QPointer<REPLICATION> dialog = new REPLICATION(nullptr);
    const auto closeDialog = qScopeGuard([&dialog] { delete dialog.data(); });
    dialog->watch->setParent(&owner);
    // The list of partners may be filled later than the constructor returns, and a click before
    // that would have no partner to replicate with.
    QTRY_VERIFY(dialog->findChild<QComboBox *>(QStringLiteral("f_db_remote"))->count() > 0);
    // Prepared before the click, because the message opens and is answered while click() is still
    // running. That is also why the next check needs no waiting.
    DialogAnswerer::answerButton(QMessageBox::Ok);
    dialog->findChild<QPushButton *>(QStringLiteral("f_replicate"))->click();
    QCOMPARE(DialogAnswerer::questions().size(), 1);
    QCOMPARE(DialogAnswerer::questions().first().kind, DialogAnswerer::Message);
    const QString told = DialogAnswerer::questions().first().initial.toString();
    QVERIFY2(told.contains(QStringLiteral("administrator's login of the local database server")),
        qPrintable(told));
    // The explanation may name the login but must not show the password itself.
    QVERIFY2(!told.contains(kept), qPrintable(told));
    // Nothing was asked of the working server; the dialog stays for
    // another choice.
    for (const StandIn::Logged &logged : wire.log())
        QVERIFY2(logged.path != "/_replicate", logged.body.constData());
    // A deletion requested with deleteLater() would still be pending here. Delivering it now makes
    // the pointer null if the dialog had chosen to close, so the next check can't pass too early.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(dialog);
    // The user has to be able to pick another partner and try again after the refusal.
    QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("f_replicate"))->isEnabled());
}

// The same through the setup wizard: the partner typed with the kept login.
void tst_LocalServer::wizardHandsTheKeptLoginToNoOtherServer()
{
    DialogAnswerer::startAnswering();
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    const QString kept = LOCAL_SERVER::administratorPassword(kLocal, m_home.port);
    // A kept password must exist, or there would be nothing for the wizard to hold back.
    QVERIFY(!kept.isEmpty());
    const QString b = TestSupport::freshDatabaseName(QStringLiteral("kept"));
    QScopedPointer<REQUEST> partner(administratorRequest(m_home.port, b, nullptr));
    QVERIFY(partner->putRaw(QByteArray(), QByteArray()).value(QStringLiteral("ok")).toBool());
    StandIn wire;
    wire.forwardTo(server.host, server.port);

    INITWIZARD wizard;
    wizard.setField(QStringLiteral("f_type_remote"), true);
    setConnection(wizard, QStringLiteral("local"), kLocal, wire.port(),
        TestSupport::freshDatabaseName(QStringLiteral("replica")), server.user, server.password);
    // The kept login is typed in as a user could do, so the wizard must recognise it by where and
    // whose it is and not by how it was entered.
    setConnection(
        wizard, QStringLiteral("remote"), kLocal, m_home.port, b, LOCAL_SERVER::administrator(), kept);
    // Has to be set before show(), which opens the start page. The earlier pages are skipped and
    // their fields are filled by the calls above.
    wizard.setStartId(INITWIZARD::PageReplicate);
    wizard.show();

    QTRY_VERIFY(message(wizard, INITWIZARD::PageReplicate)
                    .contains(QStringLiteral("administrator's login of the local database server")));
    QVERIFY(!message(wizard, INITWIZARD::PageReplicate).contains(kept));
    // The refusal also bars the way forward, so the wizard can't be finished with a replication
    // that never took place.
    QVERIFY(!nextEnabled(wizard));
    // Stricter than in the dialog's test, which rules out only the replication request: here the
    // working server must not have been contacted at all.
    QVERIFY(wire.log().isEmpty());
}

// The class is declared in a source file and not in a header, so the generated meta-object code
// has to be included below it.
QTEST_MAIN(tst_LocalServer)
#include "tst_local_server.moc"
