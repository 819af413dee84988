#include "admin/partner_url.h"
#include "admin/replication.h"
#include "admin/replication_watch.h"
#include "database/json.h"
#include "database/msettings.h"
#include "database/request.h"
#include "standin.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using TestSupport::MessageLog;

namespace {

QVariantMap entry(const QString &host, int port, const QString &database, const QString &flag,
    const QString &user = QString(), const QString &password = QString())
{
    return { { "hostname", host }, { "port", port }, { "database", database }, { "ssl", false },
        { "flag", flag }, { "user", user }, { "password", password } };
}

void setEntries(const QVariantList &entries)
{
    MSettings::instance()->setValue(QStringLiteral("db/databases"), entries);
}

// A stand-in that answers as a CouchDB server holding every database.
void answerAsServer(StandIn &standIn)
{
    standIn.setResponder([](const StandIn::Logged &request, StandIn::Answer *answer) {
        if (request.path == "/")
            *answer = StandIn::json(200, "{\"couchdb\":\"Welcome\"}");
        else
            *answer = StandIn::json(200, "{\"db_name\":\"b\",\"doc_count\":0}");
        return true;
    });
}

// A stand-in that answers as a working server whose replications end at
// once.
void answerAsReplicatingServer(StandIn &standIn)
{
    standIn.setResponder([](const StandIn::Logged &request, StandIn::Answer *answer) {
        *answer = StandIn::json(200, request.path == "/_active_tasks" ? "[]" : "{\"ok\":true}");
        return true;
    });
}

// The entry flagged "remote" as the settings hold it.
QVariantMap storedRemote()
{
    for (const QVariant &item : MSettings::instance()->value(QStringLiteral("db/databases")).toList()) {
        if (item.toMap().value("flag").toString() == QLatin1String("remote"))
            return item.toMap();
    }
    return QVariantMap();
}

QList<QVariantMap> replications(const StandIn &standIn)
{
    QList<QVariantMap> bodies;
    for (const StandIn::Logged &request : standIn.log()) {
        if (request.method == "POST" && request.path == "/_replicate")
            bodies.append(Json::parse(request.body).toMap());
    }
    return bodies;
}

// What every replication body carries beside its sides: design documents
// stay out.
QVariantMap designsLeftOut()
{
    return { { "_id", QVariantMap { { "$regex", "^(?!_design/)" } } } };
}

// A replication endpoint as the dialog sends it: the URL without a login,
// the login beside it.
QVariantMap endpoint(const QString &url, const QString &user, const QString &password)
{
    QVariantMap endpoint { { "url", url } };
    if (!user.isEmpty())
        endpoint.insert("auth",
            QVariantMap { { "basic", QVariantMap { { "username", user }, { "password", password } } } });
    return endpoint;
}

// The bodies in endpoint form, with what followed each: the same in URL
// form when the server did not take endpoints.
QList<QVariantMap> endpointBodies(const QList<QVariantMap> &bodies)
{
    QList<QVariantMap> result;
    for (const QVariantMap &body : bodies) {
        if (body.value("source").userType() == QMetaType::QVariantMap)
            result.append(body);
    }
    return result;
}

struct Dialog
{
    Dialog() : dialog(new REPLICATION(nullptr))
    {
        // As the main window does: the watch outlives the dialog.
        dialog->watch->setParent(&owner);
        watch = dialog->watch;
    }
    ~Dialog() { delete dialog.data(); }

    bool filled() const { return dialog->findChild<QComboBox *>("f_db_remote")->count() > 0; }
    void replicate() { dialog->findChild<QPushButton *>("f_replicate")->click(); }
    // Replicate once the lists are filled; true when the watch then saw the
    // replications end.
    bool replicateToTheEnd()
    {
        QSignalSpy finished(watch.data(), &REPLICATION_WATCH::replicationFinished);
        if (!QTest::qWaitFor([this] { return filled(); }, 5000))
            return false;
        replicate();
        return finished.wait(30000);
    }

    QObject owner;
    QPointer<REPLICATION> dialog;
    QPointer<REPLICATION_WATCH> watch;
};

} // namespace

// Starting a replication with the partner from the dialog.
class tst_Replication : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init()
    {
        DialogAnswerer::startAnswering();
        if (!TestSupport::readsSettingsOfParent())
            TestSupport::resetState();
    }
    void cleanup() { DialogAnswerer::stopAnswering(); }

    void bothDatabasesEndWithTheUnion_data()
    {
        QTest::addColumn<bool>("secondServer");
        QTest::newRow("same server") << false;
        QTest::newRow("second server") << true;
    }

    void bothDatabasesEndWithTheUnion()
    {
        QFETCH(bool, secondServer);
        const TestSupport::Server server = TestSupport::Server::fromEnvironment();
        TestSupport::SecondServer second;
        if (secondServer)
            QVERIFY(second.isRunning());
        const TestSupport::Server partner = secondServer ? second.server() : server;

        const QString a = TestSupport::freshDatabaseName(QStringLiteral("a"));
        const QString b = TestSupport::freshDatabaseName(QStringLiteral("b"));
        QScopedPointer<REQUEST> local(TestSupport::adminRequest(a));
        QScopedPointer<REQUEST> remote(secondServer ? second.request(b) : TestSupport::adminRequest(b));
        QVERIFY(local->putRaw(QByteArray(), QByteArray()).value("ok").toBool());
        QVERIFY(remote->putRaw(QByteArray(), QByteArray()).value("ok").toBool());
        local->put({ { "_id", "x" }, { "doctype", "note" } });
        remote->put({ { "_id", "y" }, { "doctype", "note" } });

        // The working connection goes through a stand-in that shows what the
        // server is asked.
        StandIn working;
        working.forwardTo(server.host, server.port);
        TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), working.port(), a);
        setEntries({ entry(server.host, server.port, a, "local", server.user, server.password),
            entry(partner.host, partner.port, b, "remote", partner.user, partner.password) });

        Dialog d;
        QSignalSpy finished(d.watch.data(), &REPLICATION_WATCH::replicationFinished);
        QTRY_VERIFY(d.filled());
        d.replicate();
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.count(), 1);
        QTRY_VERIFY(!d.dialog);
        QVERIFY(REQUEST::cacheOn);

        // Both databases named as endpoints with their logins; where the
        // server did not take that form, the partner's URL and the local
        // database's name followed each.
        const QString target = QStringLiteral("http://%1:%2/%3").arg(partner.host).arg(partner.port).arg(b);
        const QVariantMap remoteSide = endpoint(target, partner.user, partner.password);
        const QVariantMap localSide
            = endpoint(QStringLiteral("http://%1:%2/%3").arg(server.host).arg(server.port).arg(a),
                server.user, server.password);
        const QList<QVariantMap> bodies = replications(working);
        const QList<QVariantMap> asked = endpointBodies(bodies);
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.at(0),
            (QVariantMap {
                { "source", localSide }, { "target", remoteSide }, { "selector", designsLeftOut() } }));
        QCOMPARE(asked.at(1),
            (QVariantMap {
                { "source", remoteSide }, { "target", localSide }, { "selector", designsLeftOut() } }));
        if (bodies.size() > 2) {
            const QString targetWithLogin = partner.user.isEmpty()
                ? target
                : QStringLiteral("http://%1:%2@%3:%4/%5")
                      .arg(QString::fromLatin1(QUrl::toPercentEncoding(partner.user)),
                          QString::fromLatin1(QUrl::toPercentEncoding(partner.password)), partner.host)
                      .arg(partner.port)
                      .arg(b);
            QCOMPARE(bodies.size(), 4);
            QCOMPARE(bodies.at(1),
                (QVariantMap {
                    { "source", a }, { "target", targetWithLogin }, { "selector", designsLeftOut() } }));
            QCOMPARE(bodies.at(3),
                (QVariantMap {
                    { "source", targetWithLogin }, { "target", a }, { "selector", designsLeftOut() } }));
        }
        for (REQUEST *request : { local.data(), remote.data() }) {
            QVERIFY(request->get("x").contains("_rev"));
            QVERIFY(request->get("y").contains("_rev"));
        }
    }

    // The normal team set-up: the partner's login is a member of its
    // database, not an administrator, and the partner's validation function
    // refuses some documents. The user is told how many it refused; no
    // design document travels either way.
    void aPartnerThatRefusesDocumentsIsToldOfEachRun()
    {
        const TestSupport::Server server = TestSupport::Server::fromEnvironment();
        TestSupport::SecondServer second;
        QVERIFY(second.isRunning());
        if (second.server().user.isEmpty())
            QSKIP("the second server has no administrator, so every login writes design documents there");
        const QString b = TestSupport::freshDatabaseName(QStringLiteral("b"));
        QVERIFY(second.createDatabase(b));
        const QString password = QStringLiteral("m3mber-secret");
        {
            QScopedPointer<REQUEST> users(second.request(QStringLiteral("_users")));
            QVERIFY(users
                        ->put({ { "_id", "org.couchdb.user:member" }, { "name", "member" },
                            { "password", password }, { "roles", QVariantList() }, { "type", "user" } })
                        .value("ok")
                        .toBool());
            QScopedPointer<REQUEST> remote(second.request(b));
            const QVariantMap members { { "names", QVariantList { "member" } }, { "roles", QVariantList() } };
            const QVariantMap nobody { { "names", QVariantList() }, { "roles", QVariantList() } };
            QVERIFY(remote
                        ->putRaw("_security",
                            REQUEST::json(QVariantMap { { "members", members }, { "admins", nobody } }))
                        .value("ok")
                        .toBool());
            QVERIFY(remote
                        ->put({ { "_id", "_design/guard" },
                            { "validate_doc_update",
                                "function(newDoc) { if (newDoc.kept_out) { throw({forbidden: 'Not here'}); } "
                                "}" } })
                        .value("ok")
                        .toBool());
        }
        const QString a = TestSupport::createWorkingDatabase(QStringLiteral("a"));
        QVERIFY(TestSupport::uploadViews(a));
        QScopedPointer<REQUEST> local(TestSupport::adminRequest(a));
        local->put({ { "_id", "n1" }, { "doctype", "note" } });
        local->put({ { "_id", "n2" }, { "doctype", "note" } });
        local->put({ { "_id", "k1" }, { "doctype", "note" }, { "kept_out", true } });
        setEntries({ entry(server.host, server.port, a, "local", server.user, server.password),
            entry(second.server().host, second.server().port, b, "remote", "member", password) });

        MessageLog messages;
        Dialog d;
        QSignalSpy finished(d.watch.data(), &REPLICATION_WATCH::replicationFinished);
        QTRY_VERIFY(d.filled());
        d.replicate();
        QVERIFY(finished.wait(60000));

        QScopedPointer<REQUEST> remote(second.request(b));
        QVERIFY(remote->get("n1").contains("_rev"));
        QVERIFY(remote->get("n2").contains("_rev"));
        QCOMPARE(remote->get("_design/lists").value("error").toString(), QStringLiteral("not_found"));
        QCOMPARE(messages.titles(), QStringList { QStringLiteral("Documents refused") });
        const QString told = messages.allText();
        QVERIFY2(
            told.contains(QStringLiteral("refused 1 of the documents of the replication (2 were written)")),
            qPrintable(told));
        QVERIFY(told.contains(QStringLiteral("/%1").arg(b)));
        QVERIFY(told.contains(QStringLiteral("validation function")));
        QVERIFY(!told.contains(password));

        // CouchDB carries a replication's counts over from its checkpoint:
        // each later run tells only what it refused itself.
        const auto replicateAgain = [&] {
            messages.clear();
            Dialog again;
            QSignalSpy ended(again.watch.data(), &REPLICATION_WATCH::replicationFinished);
            QTRY_VERIFY(again.filled());
            again.replicate();
            QVERIFY(ended.wait(60000));
        };
        local->put({ { "_id", "n3" }, { "doctype", "note" } });
        replicateAgain();
        QVERIFY(remote->get("n3").contains("_rev"));
        QCOMPARE(messages.titles(), QStringList());

        local->put({ { "_id", "n4" }, { "doctype", "note" } });
        local->put({ { "_id", "k2" }, { "doctype", "note" }, { "kept_out", true } });
        local->put({ { "_id", "_design/more" }, { "views", QVariantMap() } });
        replicateAgain();
        QVERIFY(remote->get("n4").contains("_rev"));
        QCOMPARE(messages.titles(), QStringList { QStringLiteral("Documents refused") });
        QVERIFY2(messages.allText().contains(
                     QStringLiteral("refused 1 of the documents of the replication (1 were written)")),
            qPrintable(messages.allText()));
        QCOMPARE(remote->get("_design/more").value("error").toString(), QStringLiteral("not_found"));
        QCOMPARE(local->get("_design/guard").value("error").toString(), QStringLiteral("not_found"));
    }

    void partnerLoginReachesTheServerIntact()
    {
        const TestSupport::Server server = TestSupport::Server::fromEnvironment();
        const QString a = TestSupport::createWorkingDatabase(QStringLiteral("a"));
        StandIn partner;
        answerAsServer(partner);
        // The working server refuses, naming the partner as CouchDB 1 did.
        StandIn working;
        working.setResponder([](const StandIn::Logged &request, StandIn::Answer *answer) {
            if (request.path == "/_replicate") {
                const QString target = Json::parse(request.body).toMap().value("target").toString();
                *answer = StandIn::json(500,
                    Json::serialize(QVariantMap { { "error", "db_not_found" },
                        { "reason", "could not open " + target + " " + QUrl(target).password() } }));
            } else {
                *answer = StandIn::json(200, "[]");
            }
            return true;
        });
        TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), working.port(), a);
        const QString password = QStringLiteral("p@ss/w:d");
        setEntries({ entry(server.host, server.port, a, "local", server.user, server.password),
            entry("127.0.0.1", partner.port(), "b", "remote", "u@x", password) });

        MessageLog messages;
        Dialog d;
        QSignalSpy finished(d.watch.data(), &REPLICATION_WATCH::replicationFinished);
        QTRY_VERIFY(d.filled());
        d.replicate();
        QVERIFY(finished.wait(20000));

        // The partner was checked with its login, in the header.
        QVERIFY(!partner.log().isEmpty());
        QCOMPARE(partner.log().first().header("Authorization"),
            "Basic " + QByteArray("u@x:" + password.toUtf8()).toBase64());

        // The server's own refusal is no reason to try the URL form.
        const QList<QVariantMap> bodies = replications(working);
        QCOMPARE(bodies.size(), 2);
        const QVariantMap target = bodies.at(0).value("target").toMap();
        QCOMPARE(
            target, endpoint(QStringLiteral("http://127.0.0.1:%1/b").arg(partner.port()), "u@x", password));

        // The refusals were told, without the password in any form.
        QVERIFY(messages.count() >= 1);
        const QString told = messages.allText();
        QVERIFY(told.contains(QStringLiteral("db_not_found")));
        QVERIFY(!told.contains(password));
        QVERIFY(!told.contains(QString::fromLatin1(QUrl::toPercentEncoding(password))));
    }

    // A server that does not take endpoint objects (an older CouchDB, a
    // work-alike) answers with a page of its own: the same replication
    // follows in URL form, and no one is told of the first answer.
    void aServerWithoutEndpointsGetsURLs()
    {
        const TestSupport::Server server = TestSupport::Server::fromEnvironment();
        const QString a = TestSupport::createWorkingDatabase(QStringLiteral("a"));
        StandIn partner;
        answerAsServer(partner);
        StandIn working;
        working.setResponder([](const StandIn::Logged &request, StandIn::Answer *answer) {
            if (request.path == "/_replicate") {
                const bool endpoints
                    = Json::parse(request.body).toMap().value("source").userType() == QMetaType::QVariantMap;
                if (endpoints) {
                    answer->status = 500;
                    answer->body = "<html><body>Error: Missing/invalid DB name</body></html>";
                    answer->headers = { { "Content-Type", "text/html" } };
                } else {
                    *answer = StandIn::json(200, R"({"ok":true})");
                }
            } else {
                *answer = StandIn::json(200, "[]");
            }
            return true;
        });
        TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), working.port(), a);
        setEntries({ entry(server.host, server.port, a, "local", server.user, server.password),
            entry("127.0.0.1", partner.port(), "b", "remote", "u", "p@ss/w:rd") });

        MessageLog messages;
        Dialog d;
        QSignalSpy finished(d.watch.data(), &REPLICATION_WATCH::replicationFinished);
        QTRY_VERIFY(d.filled());
        d.replicate();
        QVERIFY(finished.wait(20000));

        const QList<QVariantMap> bodies = replications(working);
        QCOMPARE(bodies.size(), 4);
        const QString target = QStringLiteral("http://u:p%40ss%2Fw%3Ard@127.0.0.1:%1/b").arg(partner.port());
        QCOMPARE(bodies.at(1),
            (QVariantMap { { "source", a }, { "target", target }, { "selector", designsLeftOut() } }));
        QCOMPARE(bodies.at(3),
            (QVariantMap { { "source", target }, { "target", a }, { "selector", designsLeftOut() } }));
        QCOMPARE(messages.count(), 0);
    }

    // A login that would cross the network unencrypted is sent only after
    // the user agreed; declined, nothing is asked of any server, and the
    // question comes again next time.
    void asksBeforeSendingALoginInClear()
    {
        const QString a = TestSupport::createWorkingDatabase(QStringLiteral("a"));
        StandIn working;
        TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), working.port(), a);
        StandIn local;
        answerAsServer(local);
        // 0.0.0.0 is no loopback name, yet it stays on this machine.
        const QVariantMap remote = entry("0.0.0.0", 5984, "b", "remote", "u", "secret");
        setEntries({ entry("127.0.0.1", local.port(), a, "local"), remote });
        REQUEST::setCacheOn(true);

        DialogAnswerer::answerButton(QMessageBox::No);
        Dialog d;
        QTRY_VERIFY(d.filled());
        d.replicate();
        const QList<DialogAnswerer::Question> questions = DialogAnswerer::questions();
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions.first().kind, DialogAnswerer::Message);
        QVERIFY(questions.first().initial.toString().contains(QStringLiteral("not encrypted")));
        QCOMPARE(local.count(), 0);
        QCOMPARE(working.count(), 0);
        QVERIFY(!PARTNER_URL::plainLoginAccepted(remote));
        QVERIFY(d.dialog);
        QVERIFY(d.dialog->findChild<QPushButton *>("f_replicate")->isEnabled());
        QVERIFY(!REQUEST::cacheOn);

        d.replicate();
        QCOMPARE(DialogAnswerer::questions().size(), 2);
        d.dialog->findChild<QPushButton *>("f_cancel")->click();
        QVERIFY(REQUEST::cacheOn);
    }

    // "Yes to All" is kept for the partner's address, in the settings a new
    // process reads, and without the password.
    void yesToAllIsKeptForThePartner()
    {
        MSettings *settings = MSettings::instance();
        if (TestSupport::readsSettingsOfParent()) {
            QVERIFY(!storedRemote().isEmpty());
            QVERIFY(PARTNER_URL::plainLoginAccepted(storedRemote()));
            return;
        }
        const QString a = TestSupport::createWorkingDatabase(QStringLiteral("a"));
        StandIn working;
        answerAsReplicatingServer(working);
        TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), working.port(), a);
        StandIn local;
        answerAsServer(local);
        StandIn partner;
        answerAsServer(partner);
        const QVariantMap remote = entry("0.0.0.0", partner.port(), "b", "remote", "u", "secret");
        setEntries({ entry("127.0.0.1", local.port(), a, "local"), remote });

        DialogAnswerer::answerButton(QMessageBox::YesToAll);
        for (int run = 0; run < 2; ++run) {
            Dialog d;
            QVERIFY(d.replicateToTheEnd());
        }
        // Asked once; both runs replicated both ways.
        QCOMPARE(DialogAnswerer::questions().size(), 1);
        QCOMPARE(replications(working).size(), 4);
        QVERIFY(PARTNER_URL::plainLoginAccepted(remote));

        // Another user of the partner is another address.
        QVERIFY(
            !PARTNER_URL::plainLoginAccepted(entry("0.0.0.0", partner.port(), "b", "remote", "v", "secret")));
        settings->sync();
        QFile file(settings->fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("secret"));
        QByteArray output;
        QCOMPARE(TestSupport::runChildOnSettings(QStringLiteral("yesToAllIsKeptForThePartner"), &output), 0);
    }

    void loginsOutsideLatin1ReachBothServers_data()
    {
        QTest::addColumn<bool>("runCommand");
        QTest::newRow("the test servers") << false;
        // Its replicator takes the endpoints' logins as CouchDB does.
        QTest::newRow("the run command's server, a partner of the tools") << true;
    }

    // A login outside Latin-1 on both sides: the working connection, the
    // checks and the replicator's endpoints all carry it as typed.
    void loginsOutsideLatin1ReachBothServers()
    {
        QFETCH(bool, runCommand);
        QScopedPointer<TestSupport::SecondServer> own;
        TestSupport::Server server = TestSupport::Server::fromEnvironment();
        if (runCommand) {
            own.reset(new TestSupport::SecondServer(TestSupport::SecondServer::Kind::RunCommand));
            QVERIFY(own->isRunning());
            server = own->server();
        }
        QScopedPointer<TestSupport::SecondServer> second(runCommand
                ? new TestSupport::SecondServer(TestSupport::SecondServer::Kind::DevelopmentTools)
                : new TestSupport::SecondServer);
        QVERIFY(second->isRunning());
        const TestSupport::Server partner = second->server();
        const QString user = TestSupport::ownName(QString::fromUtf8("\xc5\x81ukasz"));
        const QString password = QString::fromUtf8("p\xc3\xa4ssw\xc3\xb6rd\xe2\x82\xac");
        QScopedPointer<REQUEST> users(server.request(QStringLiteral("_users")));
        QScopedPointer<REQUEST> partnerUsers(second->request(QStringLiteral("_users")));
        for (REQUEST *logins : { users.data(), partnerUsers.data() }) {
            logins->putRaw(QByteArray(), QByteArray()); // the in-memory server may lack it
            QVERIFY2(TestSupport::saveLogin(logins, user, password), logins->body.constData());
        }
        const auto removeLogins = qScopeGuard([&] {
            TestSupport::removeLogin(users.data(), user);
            TestSupport::removeLogin(partnerUsers.data(), user);
        });

        const QString a = TestSupport::freshDatabaseName(QStringLiteral("a"));
        const QString b = TestSupport::freshDatabaseName(QStringLiteral("b"));
        QScopedPointer<REQUEST> local(server.request(a));
        QScopedPointer<REQUEST> remote(second->request(b));
        for (REQUEST *side : { local.data(), remote.data() }) {
            QVERIFY(side->putRaw(QByteArray(), QByteArray()).value("ok").toBool());
            QVERIFY(TestSupport::restrictToMembers(side, { user }));
        }
        const auto dropDatabases = qScopeGuard([&] {
            local->removeDatabase(a.toLatin1());
            remote->removeDatabase(b.toLatin1());
        });
        local->put({ { "_id", "x" }, { "doctype", "note" } });
        remote->put({ { "_id", "y" }, { "doctype", "note" } });

        TestSupport::configureWorkingDatabase(server.host, server.port, a);
        MSettings::instance()->setValue(QStringLiteral("db/user"), user);
        MSettings::instance()->setValue(QStringLiteral("db/password"), password);
        setEntries({ entry(server.host, server.port, a, "local", user, password),
            entry(partner.host, partner.port, b, "remote", user, password) });

        MessageLog messages;
        Dialog d;
        QVERIFY(d.replicateToTheEnd());
        QVERIFY2(messages.count() == 0, qPrintable(messages.allText()));
        for (REQUEST *side : { local.data(), remote.data() }) {
            QVERIFY(side->get("x").contains("_rev"));
            QVERIFY(side->get("y").contains("_rev"));
        }
    }

    // A wrong password of the partner is told as a refused login, not as a
    // server that does not run; the login typed into the prompt is kept
    // with the partner's entry and serves the next attempt.
    void refusedPartnerLoginIsMendedThroughThePrompt()
    {
        TestSupport::ensureAdministrator();
        const TestSupport::Server server = TestSupport::Server::fromEnvironment();
        const QString user = TestSupport::ownName(QStringLiteral("partner-user"));
        QScopedPointer<REQUEST> users(TestSupport::adminRequest(QStringLiteral("_users")));
        QVERIFY2(
            TestSupport::saveLogin(users.data(), user, QStringLiteral("right")), users->body.constData());
        const auto removeLogin = qScopeGuard([&] { TestSupport::removeLogin(users.data(), user); });
        const QString a = TestSupport::createWorkingDatabase(QStringLiteral("a"));
        const QString b = TestSupport::freshDatabaseName(QStringLiteral("b"));
        QScopedPointer<REQUEST> remote(TestSupport::adminRequest(b));
        QVERIFY(remote->putRaw(QByteArray(), QByteArray()).value("ok").toBool());
        QVERIFY(TestSupport::restrictToMembers(remote.data(), { user }));
        const auto dropDatabases = qScopeGuard([&] {
            TestSupport::dropDatabase(a);
            TestSupport::dropDatabase(b);
        });
        setEntries({ entry(server.host, server.port, a, "local", server.user, server.password),
            entry(server.host, server.port, b, "remote", user, "wrong") });

        MessageLog messages;
        Dialog d;
        QTRY_VERIFY(d.filled());
        QString notice;
        TestSupport::answerCredentialsPrompt(user, QStringLiteral("right"), &notice);
        d.replicate();
        QVERIFY(d.dialog);
        QTRY_COMPARE(DialogAnswerer::pendingAnswers(), 0);
        QCOMPARE(notice,
            QStringLiteral("The database server http://%1:%2 refused the login of the user \"%3\": Name or "
                           "password is incorrect.")
                .arg(server.host)
                .arg(server.port)
                .arg(user));
        QCOMPARE(messages.count(), 0);

        QVERIFY(d.replicateToTheEnd());
        QVERIFY2(messages.count() == 0, qPrintable(messages.allText()));
        QCOMPARE(
            PARTNER_URL::entryPassword(storedRemote(), QStringLiteral("password")), QStringLiteral("right"));
    }

    void choosesTheFlaggedEntries_data()
    {
        QTest::addColumn<QVariantList>("entries");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("remote");
        QTest::addColumn<bool>("enabled");

        QTest::newRow("local and remote")
            << QVariantList { entry("h", 1, "a", "local"), entry("h", 1, "b", "remote") } << "h:1/a"
            << "h:1/b" << true;
        QTest::newRow("the later local wins") << QVariantList { entry("h", 1, "a", "local"),
            entry("h", 1, "c", "local"), entry("h", 1, "b", "remote") }
                                              << "h:1/c"
                                              << "h:1/b" << true;
        QTest::newRow("same text on both sides")
            << QVariantList { entry("h", 1, "a", "local"), entry("h", 1, "a", "remote") } << "h:1/a"
            << "h:1/a" << false;
        QTest::newRow("no local entry") << QVariantList { entry("h", 1, "b", "remote") } << ""
                                        << "h:1/b" << false;
        QTest::newRow("no entries") << QVariantList {} << ""
                                    << "" << false;
    }

    void choosesTheFlaggedEntries()
    {
        QFETCH(QVariantList, entries);
        QFETCH(QString, local);
        QFETCH(QString, remote);
        QFETCH(bool, enabled);
        setEntries(entries);
        Dialog d;
        auto *localBox = d.dialog->findChild<QComboBox *>("f_db_local");
        auto *remoteBox = d.dialog->findChild<QComboBox *>("f_db_remote");
        // The lists are filled at the next turn of the event loop.
        QTRY_VERIFY(!localBox->isEnabled());
        QCOMPARE(localBox->count(), entries.size());
        QCOMPARE(localBox->currentText(), local);
        QCOMPARE(remoteBox->currentText(), remote);
        QCOMPARE(d.dialog->findChild<QPushButton *>("f_replicate")->isEnabled(), enabled);
        QCOMPARE(d.dialog->findChild<QGroupBox *>("f_groupbox_replication")->isEnabled(), enabled);
    }

    // Cancel while a check waits for its server: the dialog goes only after
    // the checks have returned, and a replication that passed them still
    // starts.
    void cancelDuringTheChecks()
    {
        const TestSupport::Server server = TestSupport::Server::fromEnvironment();
        const QString a = TestSupport::createWorkingDatabase(QStringLiteral("a"));
        StandIn working;
        answerAsReplicatingServer(working);
        TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), working.port(), a);
        StandIn remote;
        setEntries({ entry(server.host, server.port, a, "local", server.user, server.password),
            entry("127.0.0.1", remote.port(), "b", "remote") });

        Dialog d;
        QSignalSpy finished(d.watch.data(), &REPLICATION_WATCH::replicationFinished);
        QPushButton *cancel = d.dialog->findChild<QPushButton *>("f_cancel");
        remote.setResponder([&](const StandIn::Logged &request, StandIn::Answer *answer) {
            if (request.path == "/")
                QMetaObject::invokeMethod(cancel, "click", Qt::QueuedConnection);
            *answer = StandIn::json(
                200, request.path == "/" ? "{\"couchdb\":\"Welcome\"}" : "{\"db_name\":\"b\"}");
            answer->delayMs = 100;
            return true;
        });
        QTRY_VERIFY(d.filled());
        d.replicate();
        QVERIFY(d.dialog);
        QTRY_VERIFY(!d.dialog);
        QVERIFY(finished.wait(10000));
        QCOMPARE(replications(working).size(), 2);
        QVERIFY(REQUEST::cacheOn);
    }

    void aFailedCheckKeepsTheDialogOpen()
    {
        const QString a = TestSupport::createWorkingDatabase(QStringLiteral("a"));
        StandIn working;
        TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), working.port(), a);
        StandIn remote;
        remote.enqueue(StandIn::json(200, "{\"couchdb\":\"Welcome\"}"));
        remote.enqueue(
            StandIn::json(404, "{\"error\":\"not_found\",\"reason\":\"Database does not exist.\"}"));
        const TestSupport::Server server = TestSupport::Server::fromEnvironment();
        setEntries({ entry(server.host, server.port, a, "local", server.user, server.password),
            entry("127.0.0.1", remote.port(), "missing", "remote") });

        MessageLog messages;
        Dialog d;
        QTRY_VERIFY(d.filled());
        d.replicate();
        QCOMPARE(working.count(), 0);
        QVERIFY(d.dialog);
        QVERIFY(messages.titles().contains(QStringLiteral("Access denied")));
        QVERIFY(d.dialog->findChild<QPushButton *>("f_replicate")->isEnabled());
        d.dialog->findChild<QPushButton *>("f_cancel")->click();
        QVERIFY(REQUEST::cacheOn);
    }
};

QTEST_MAIN(tst_Replication)
#include "tst_replication.moc"
