#include "testsupport.h"

#include "database/globals.h"
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/updatenotifier.h"
#include "store/db_views.h"
#include "widgets/desktopopener.h"
#include "widgets/dialoganswerer.h"
#include "widgets/globals.h"
#include "widgets/message_dialog.h"
#include "widgets/passwordasker.h"

#include <QApplication>
#include <QAtomicInt>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace TestSupport {

namespace {
QList<MESSAGE> *s_log = nullptr;
}

void initTestCase()
{
    initWindowlessTestCase();
    static bool windowsReady = false;
    if (!windowsReady) {
        windowsReady = true;
        orvi::initResources();
        MESSAGE_dialog::install();
    }
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        PASSWORDASKER::install(nullptr);
    PASSWORDASKER::runModal = &DialogAnswerer::exec;
    DesktopOpener::setQuestion(&DialogAnswerer::question);
    DesktopOpener::install();
    failOnUnansweredQuestions(true);
}

void answerCredentialsPrompt(const QString &user, const QString &password, QString *notice)
{
    DialogAnswerer::answerDialog([=](QDialog *prompt) {
        QVERIFY(qobject_cast<PASSWORDASKER *>(prompt));
        if (notice)
            *notice = prompt->findChild<QLabel *>(QStringLiteral("f_admin"))->text();
        if (user.isNull())
            return;
        prompt->findChild<QLineEdit *>(QStringLiteral("f_user"))->setText(user);
        prompt->findChild<QLineEdit *>(QStringLiteral("f_password"))->setText(password);
        prompt->accept();
    });
}

void failOnUnansweredQuestions(bool fail)
{
    if (!fail) {
        DialogAnswerer::setUnansweredHandler({});
        return;
    }
    // No one sits in front of a test: a question the test did not answer
    // would wait until the time limit. It ends the program at once instead,
    // saying what was asked.
    DialogAnswerer::setUnansweredHandler([](const DialogAnswerer::Question &question) {
        qFatal("A question was asked that the test does not answer (kind %d): \"%s\" %s", int(question.kind),
            qPrintable(question.title), qPrintable(question.initial.toString().left(300)));
        return false;
    });
}

Server Server::fromEnvironment()
{
    const QUrl url(qEnvironmentVariable("ORVI_TEST_SERVER", QStringLiteral("http://127.0.0.1:5984")));
    Server server;
    server.scheme = url.scheme().isEmpty() ? QStringLiteral("http") : url.scheme();
    server.host = url.host();
    server.port = url.port(server.scheme == QLatin1String("https") ? 6984 : 5984);
    server.user = url.userName();
    server.password = url.password();
    return server;
}

QString freshDatabaseName(const QString &prefix)
{
    static QAtomicInt counter;
    return ownName(QStringLiteral("%1-%2-%3-%4")
                       .arg(prefix.toLower())
                       .arg(QCoreApplication::applicationPid())
                       .arg(counter.fetchAndAddRelaxed(1))
                       .arg(QRandomGenerator::global()->bounded(1000000)));
}

QString ownName(const QString &name)
{
    const QString mark = qEnvironmentVariable("ORVI_TEST_MARK");
    return mark.isEmpty() ? name : name + QLatin1Char('-') + mark;
}

namespace {

// A GET as the test server's administrator of a path given encoded; the
// answer's JSON, null when there is none.
QJsonDocument administratorGet(const QByteArray &encodedPath)
{
    const Server server = Server::fromEnvironment();
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl::fromEncoded(
        QStringLiteral("%1://%2:%3").arg(server.scheme, server.host).arg(server.port).toUtf8()
        + encodedPath));
    request.setRawHeader("Accept", "application/json");
    if (!server.user.isEmpty())
        request.setRawHeader("Authorization",
            "Basic " + (server.user + QLatin1Char(':') + server.password).toUtf8().toBase64());
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    const bool ok = reply->isFinished() && reply->error() == QNetworkReply::NoError;
    const QJsonDocument answer = ok ? QJsonDocument::fromJson(reply->readAll()) : QJsonDocument();
    reply->abort();
    reply->deleteLater();
    return answer;
}

bool isCluster()
{
    static QHash<QString, bool> known;
    const Server server = Server::fromEnvironment();
    const QString key = server.host + QLatin1Char(':') + QString::number(server.port);
    if (!known.contains(key))
        known.insert(key,
            administratorGet("/_membership").object().value(QLatin1String("cluster_nodes")).toArray().size()
                > 1);
    return known.value(key);
}

// What one copy of a shard holds: a line per document with its id, its
// leaf revisions and whether it is deleted, sorted; null when it could not
// be read.
QStringList shardCopy(const QString &node, const QString &shard)
{
    const QJsonDocument changes = administratorGet("/_node/" + QUrl::toPercentEncoding(node) + '/'
        + QUrl::toPercentEncoding(shard) + "/_changes?style=all_docs");
    if (!changes.isObject())
        return QStringList();
    QStringList lines;
    for (const QJsonValue &change : changes.object().value(QLatin1String("results")).toArray()) {
        const QJsonObject row = change.toObject();
        QStringList revisions;
        for (const QJsonValue &revision : row.value(QLatin1String("changes")).toArray())
            revisions.append(revision.toObject().value(QLatin1String("rev")).toString());
        revisions.sort();
        lines.append(row.value(QLatin1String("id")).toString() + QLatin1Char(' ')
            + revisions.join(QLatin1Char(','))
            + (row.value(QLatin1String("deleted")).toBool() ? QStringLiteral(" deleted") : QString()));
    }
    lines.sort();
    lines.prepend(QStringLiteral("read"));
    return lines;
}

// Whether every copy of every shard of dbname holds the same; true when
// the database is not there.
bool settled(const QString &dbname)
{
    const QByteArray database = QUrl::toPercentEncoding(dbname);
    const QJsonObject shards
        = administratorGet('/' + database + "/_shards").object().value(QLatin1String("shards")).toObject();
    if (shards.isEmpty())
        return true;
    // The shards of one database share the suffix of its creation time:
    // "shards/<range>/<dbname>.<suffix>".
    const QString anyNode = shards.begin().value().toArray().first().toString();
    QString suffix;
    const QString start = QStringLiteral("shards/%1/%2.").arg(shards.begin().key(), dbname);
    for (const QJsonValue &name :
        administratorGet("/_node/" + QUrl::toPercentEncoding(anyNode) + "/_all_dbs").array()) {
        if (name.toString().startsWith(start))
            suffix = name.toString().mid(start.size());
    }
    if (suffix.isEmpty())
        return false;
    for (auto range = shards.begin(); range != shards.end(); ++range) {
        const QString shard = QStringLiteral("shards/%1/%2.%3").arg(range.key(), dbname, suffix);
        QStringList first;
        for (const QJsonValue &node : range.value().toArray()) {
            const QStringList copy = shardCopy(node.toString(), shard);
            if (copy.isEmpty())
                return false;
            if (first.isEmpty())
                first = copy;
            else if (copy != first)
                return false;
        }
    }
    return true;
}

} // namespace

bool waitUntilSettled(const QString &dbname, int timeoutMs)
{
    if (!isCluster())
        return true;
    QDeadlineTimer deadline(timeoutMs);
    while (!settled(dbname)) {
        if (deadline.hasExpired()) {
            qWarning() << "the copies of" << dbname << "on the cluster still differ";
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

REQUEST *adminRequest(const QString &dbname, QObject *parent)
{
    const Server server = Server::fromEnvironment();
    auto *request = new REQUEST(parent);
    request->hostname = server.host;
    request->port = server.port;
    request->scheme = server.scheme;
    request->user = server.user;
    request->password = server.password;
    request->dbname = dbname;
    request->silent = true;
    request->checkUnauthorized = false;
    request->caching = false;
    request->timeout = 30000;
    return request;
}

bool uploadViews(const QString &dbname)
{
    QScopedPointer<REQUEST> request(adminRequest(dbname));
    QVariantMap design = request->get(QByteArrayLiteral("_design/lists"));
    if (!design.contains(QStringLiteral("_id"))) {
        design.clear();
        design.insert(QStringLiteral("_id"), QStringLiteral("_design/lists"));
        design.insert(QStringLiteral("language"), QStringLiteral("javascript"));
    }
    design.insert(QStringLiteral("views"), DB_VIEWS::views());
    const bool written = request->put(design).value(QStringLiteral("ok")).toBool();
    // On a cluster a copy without the design document knows no views.
    waitUntilSettled(dbname);
    return written;
}

void configureWorkingDatabase(const QString &host, int port, const QString &dbname)
{
    const Server server = Server::fromEnvironment();
    MSettings *settings = MSettings::instance();
    settings->setValue(QStringLiteral("db/hostname"), host);
    settings->setValue(QStringLiteral("db/port"), port);
    settings->setValue(QStringLiteral("db/dbname"), dbname);
    settings->setValue(QStringLiteral("db/ssl"), server.scheme == QLatin1String("https"));
    settings->setValue(QStringLiteral("db/user"), server.user);
    // The administrator's password reaches the tests only through the
    // environment; it is kept as the plain fallback the client still reads.
    if (!server.password.isEmpty())
        settings->setValue(QStringLiteral("db/password"), server.password);
    else
        settings->remove(QStringLiteral("db/password"));
}

void configureServerAdministrator()
{
    const Server server = Server::fromEnvironment();
    if (server.user.isEmpty())
        return;
    MSettings *settings = MSettings::instance();
    settings->setValue(QStringLiteral("db/srvadmuser"), server.user);
    settings->setValue(QStringLiteral("db/srvadmpassword"), server.password);
}

bool addServerAdministrator(const QString &name, const QString &password)
{
    QScopedPointer<REQUEST> request(adminRequest(QString()));
    const QByteArray value = REQUEST::json(QVariant(password));
    const QVariantMap perNode = request->putSegments({ QStringLiteral("_node"), QStringLiteral("_local"),
                                                           QStringLiteral("_config"), QStringLiteral("admins"), name },
        value);
    const auto isAdmin = [&]() {
        QScopedPointer<REQUEST> check(adminRequest(QString()));
        check->user = name;
        check->password = password;
        return check->get(QByteArrayLiteral("_session"))
            .value(QStringLiteral("userCtx"))
            .toMap()
            .value(QStringLiteral("roles"))
            .toList()
            .contains(QStringLiteral("_admin"));
    };
    // CouchDB hashes a new administrator's password before it lets the
    // login in (a fraction of a second, much longer on a loaded machine).
    const auto becomesAdmin = [&]() {
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            if (isAdmin())
                return true;
            QTest::qWait(200);
        }
        return false;
    };
    if (!perNode.contains(QStringLiteral("error")) && becomesAdmin())
        return true;
    request->putSegments({ QStringLiteral("_config"), QStringLiteral("admins"), name }, value);
    return isAdmin();
}

QString createWorkingDatabase(const QString &prefix)
{
    const QString name = freshDatabaseName(prefix);
    QScopedPointer<REQUEST> request(adminRequest(name));
    const QVariantMap answer = request->putRaw(QByteArray(), QByteArray());
    if (!answer.value(QStringLiteral("ok")).toBool())
        qWarning() << "could not create test database" << name << answer;
    const Server server = Server::fromEnvironment();
    configureWorkingDatabase(server.host, server.port, name);
    return name;
}

bool makePublic(const QString &dbname)
{
    QScopedPointer<REQUEST> request(adminRequest(dbname));
    const QVariantMap nobody { { QStringLiteral("names"), QVariantList() }, { QStringLiteral("roles"), QVariantList() } };
    const QVariantMap security { { QStringLiteral("admins"), nobody }, { QStringLiteral("members"), nobody } };
    return request->putRaw(QByteArrayLiteral("_security"), REQUEST::json(security))
        .value(QStringLiteral("ok"))
        .toBool();
}

void dropDatabase(const QString &name)
{
    QScopedPointer<REQUEST> request(adminRequest(name));
    request->removeDatabase(name.toLatin1());
}

void ensureAdministrator()
{
    const Server server = Server::fromEnvironment();
    if (!server.user.isEmpty())
        return;
    QScopedPointer<REQUEST> request(adminRequest(QString()));
    request->putRaw(QByteArrayLiteral("_config/admins/orviadmin"), "\"admin-secret\"");
    qputenv("ORVI_TEST_SERVER",
        QStringLiteral("http://orviadmin:admin-secret@%1:%2").arg(server.host).arg(server.port).toUtf8());
    // The in-memory server starts without it.
    QScopedPointer<REQUEST> users(adminRequest(QStringLiteral("_users")));
    users->putRaw(QByteArray(), QByteArray());
}

bool saveLogin(REQUEST *users, const QString &name, const QString &password)
{
    const QString id = QStringLiteral("org.couchdb.user:") + name;
    QVariantMap login { { QStringLiteral("_id"), id }, { QStringLiteral("name"), name },
        { QStringLiteral("password"), password }, { QStringLiteral("roles"), QVariantList() },
        { QStringLiteral("type"), QStringLiteral("user") } };
    const QVariantMap existing = users->get(id.toUtf8());
    if (existing.contains(QStringLiteral("_rev")))
        login.insert(QStringLiteral("_rev"), existing.value(QStringLiteral("_rev")));
    return users->put(login).value(QStringLiteral("ok")).toBool();
}

void removeLogin(REQUEST *users, const QString &name)
{
    const QByteArray id = (QStringLiteral("org.couchdb.user:") + name).toUtf8();
    const QVariantMap existing = users->get(id);
    if (existing.contains(QStringLiteral("_rev")))
        users->remove(id, existing.value(QStringLiteral("_rev")).toByteArray());
}

bool restrictToMembers(REQUEST *database, const QStringList &names)
{
    const QVariantMap nobody { { QStringLiteral("names"), QStringList() },
        { QStringLiteral("roles"), QStringList() } };
    const QVariantMap security { { QStringLiteral("admins"), nobody },
        { QStringLiteral("members"),
            QVariantMap {
                { QStringLiteral("names"), names }, { QStringLiteral("roles"), QStringList() } } } };
    return database->putRaw(QByteArrayLiteral("_security"), REQUEST::json(security))
        .value(QStringLiteral("ok"))
        .toBool();
}

// The Secret Service is reached through secret-tool, outside the process:
// QtKeychain must only ever be used from the one thread MSettings keeps for
// it, and the tests want to see what any other client would see.
namespace {
QStringList keychainAttributes(const QString &key)
{
    // The attributes under which QtKeychain keeps the program's passwords.
    return {QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain"), QStringLiteral("server"),
            QStringLiteral("orvi"), QStringLiteral("user"), key};
}
} // namespace

QString storedPassword(const QString &key, bool *found)
{
    QProcess search;
    search.start(QStringLiteral("secret-tool"),
                 QStringList{QStringLiteral("search"), QStringLiteral("--all")} + keychainAttributes(key));
    const bool exists = search.waitForFinished(30000) && search.readAllStandardOutput().contains("secret =");
    if (found)
        *found = exists;
    if (!exists)
        return QString();
    QProcess lookup;
    lookup.start(QStringLiteral("secret-tool"), QStringList{QStringLiteral("lookup")} + keychainAttributes(key));
    lookup.waitForFinished(30000);
    return QString::fromUtf8(lookup.readAllStandardOutput());
}

bool storePasswordDirectly(const QString &key, const QString &password)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               QStringList{QStringLiteral("store"), QStringLiteral("--label=orvi")} + keychainAttributes(key)
                   + QStringList{QStringLiteral("type"), QStringLiteral("plaintext")});
    if (!tool.waitForStarted(30000))
        return false;
    tool.write(password.toUtf8());
    tool.closeWriteChannel();
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

MessageLog::MessageLog()
{
    delete s_log;
    s_log = new QList<MESSAGE>;
    MESSAGE::setShowHook([](const MESSAGE &message) {
        if (s_log)
            s_log->append(message);
    });
}

MessageLog::~MessageLog()
{
    MESSAGE::setShowHook(nullptr);
    delete s_log;
    s_log = nullptr;
}

QList<MESSAGE> MessageLog::messages() const
{
    return s_log ? *s_log : QList<MESSAGE>();
}

QStringList MessageLog::titles() const
{
    QStringList list;
    for (const MESSAGE &m : messages())
        list.append(m.title());
    return list;
}

QString MessageLog::allText() const
{
    QString text;
    for (const MESSAGE &m : messages())
        text += m.title() + QLatin1Char('\n') + m.text() + QLatin1Char('\n');
    return text;
}

int MessageLog::count() const
{
    return s_log ? s_log->size() : 0;
}

void MessageLog::clear()
{
    if (s_log)
        s_log->clear();
}

SecondServer::SecondServer()
{
    const QString given = qEnvironmentVariable("ORVI_TEST_SERVER2");
    if (!given.isEmpty()) {
        const QUrl url(given);
        m_server.scheme = url.scheme().isEmpty() ? QStringLiteral("http") : url.scheme();
        m_server.host = url.host();
        m_server.port = url.port(5984);
        m_server.user = url.userName();
        m_server.password = url.password();
        return;
    }
    const QString root = qEnvironmentVariable("ORVI_SOURCE_DIR");
    const QString instance = qEnvironmentVariable("ORVI_COUCHDB_INSTANCE");
    if (!instance.isEmpty()) {
        // An Apache CouchDB of its own, as the first server is one.
        m_slot = qEnvironmentVariable("ORVI_COUCHDB_POOL") + QStringLiteral("/second-%1-%2")
                                                                 .arg(QCoreApplication::applicationPid())
                                                                 .arg(QRandomGenerator::global()->generate());
        QDir().mkpath(m_slot);
        QProcess pool;
        pool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        pool.start(QStringLiteral("python3"), {root + QStringLiteral("/tests/support/couchdb-pool.py"),
                                               QStringLiteral("ensure"), m_slot, instance});
        if (!pool.waitForFinished(120000) || pool.exitCode() != 0)
            return;
        const QUrl url(QString::fromUtf8(pool.readAllStandardOutput().trimmed()));
        m_server.scheme = url.scheme();
        m_server.host = url.host();
        m_server.user = url.userName();
        m_server.password = url.password();
        m_server.port = url.port();
        return;
    }
    static QTemporaryDir folder;
    const QString portFile = folder.filePath(QStringLiteral("port-%1").arg(QRandomGenerator::global()->generate()));
    m_process = new QProcess;
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->start(QStringLiteral("node"),
                     {QStringLiteral("--unhandled-rejections=warn"), root + QStringLiteral("/tools/couchserver/server.js"),
                      QStringLiteral("--in-memory"), QStringLiteral("--port"), QStringLiteral("0"),
                      QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port-file"), portFile});
    if (!m_process->waitForStarted(10000))
        return;
    QFile file(portFile);
    for (int i = 0; i < 300 && m_process->state() == QProcess::Running; ++i) {
        if (file.exists() && file.size() > 0)
            break;
        m_process->waitForFinished(50);
    }
    if (!file.open(QIODevice::ReadOnly))
        return;
    m_server.scheme = QStringLiteral("http");
    m_server.host = QStringLiteral("127.0.0.1");
    m_server.port = file.readAll().trimmed().toInt();
}

SecondServer::~SecondServer()
{
    if (!m_slot.isEmpty()) {
        QProcess::execute(QStringLiteral("python3"),
                          {qEnvironmentVariable("ORVI_SOURCE_DIR") + QStringLiteral("/tests/support/couchdb-pool.py"),
                           QStringLiteral("stop"), m_slot, qEnvironmentVariable("ORVI_COUCHDB_INSTANCE")});
        QDir(m_slot).removeRecursively();
    }
    if (!m_process)
        return;
    m_process->terminate();
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    delete m_process;
}

REQUEST *SecondServer::request(const QString &dbname, QObject *parent) const
{
    auto *request = new REQUEST(parent);
    request->scheme = m_server.scheme;
    request->hostname = m_server.host;
    request->port = m_server.port;
    request->dbname = dbname;
    request->user = m_server.user;
    request->password = m_server.password;
    request->silent = true;
    request->checkUnauthorized = false;
    request->caching = false;
    return request;
}

bool SecondServer::createDatabase(const QString &name)
{
    QScopedPointer<REQUEST> admin(request(QString()));
    return admin->putRaw(name.toUtf8(), QByteArray()).value(QStringLiteral("ok")).toBool();
}

QString pdfText(const QByteArray &pdf)
{
    // In the home folder: some tests watch what is left in the temporary one.
    QTemporaryFile file(QDir::homePath() + QStringLiteral("/pdf-XXXXXX.pdf"));
    if (!file.open())
        return QString();
    file.write(pdf);
    file.close();
    QProcess text;
    text.start(QStringLiteral("pdftotext"), { file.fileName(), QStringLiteral("-") });
    if (!text.waitForFinished(30000))
        return QString();
    return QString::fromUtf8(text.readAllStandardOutput()).simplified();
}

DesktopCatcher::DesktopCatcher(const QString &scheme) : m_scheme(scheme)
{
    QDesktopServices::setUrlHandler(m_scheme, this, "open");
}

DesktopCatcher::~DesktopCatcher()
{
    QDesktopServices::unsetUrlHandler(m_scheme);
}

void DesktopCatcher::open(const QUrl &url)
{
    urls.append(url);
}

} // namespace TestSupport
