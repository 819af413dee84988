/*
 * Checks IOORVI::removeLogin in the three places a login lives: the user document in the working
 * database, the names in that database's _security object and the record in the server's _users
 * database. The first test runs against the real server and looks at all three; the other two use
 * a StandIn to see the order of requests and what is still done after a step fails. The outcome
 * comes back as a LoginRemoval with ok, title and reason, and no message may be shown meanwhile.
 */
#include "database/json.h"
#include "database/msettings.h"
#include "database/request.h"
#include "standin.h"
#include "store/ioorvi.h"
#include "storefixture.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using TestSupport::MessageLog;

class tst_RemoveLogin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init()
    {
        TestSupport::resetState();
        m_db.create(QStringLiteral("login"));
        // Rights and logins are the server administrator's to change.
        TestSupport::configureServerAdministrator();
        // Built from the database name, so create() has to come first. _users is shared by all
        // databases of the server, where a fixed login could meet a record that is already there.
        m_login = QStringLiteral("user-") + m_db.name;
    }
    void cleanup() { m_db.drop(); }

    void removesDocumentRightsAndServerRecord_data();
    void removesDocumentRightsAndServerRecord();
    void unknownLoginIsToldAndSendsNothingElse();
    void unreadableRightsAreNotOverwritten();

private:
    // Puts the real login in place of "L". The rows cannot hold it themselves, since a data
    // function runs before init() has set m_login for them.
    QVariantList names(const QStringList &list) const
    {
        QVariantList result;
        for (const QString &name : list)
            result.append(name == QLatin1String("L") ? m_login : name);
        return result;
    }
    // Gives the shape of one half of _security. The same function builds what is stored and what
    // is expected, and the maps are compared whole.
    static QVariantMap side(const QVariantList &names, const QVariantList &roles)
    {
        QVariantMap map;
        map.insert(QStringLiteral("names"), names);
        map.insert(QStringLiteral("roles"), roles);
        return map;
    }

    StoreDb m_db;
    QString m_login;
};

void tst_RemoveLogin::removesDocumentRightsAndServerRecord_data()
{
    QTest::addColumn<bool>("storedWithId");
    QTest::addColumn<QStringList>("admins"); // "L" stands for the login
    QTest::addColumn<QStringList>("members");
    QTest::addColumn<QStringList>("adminsAfter");
    QTest::addColumn<QStringList>("membersAfter");

    // From alice, L, bob only L goes and the others keep their order; the same removal takes the
    // login out of both lists.
    QTest::newRow("admin and member")
        << true << QStringList { "alice", "L", "bob" } << QStringList { "L", "carol" }
        << QStringList { "alice", "bob" } << QStringList { "carol" };
    QTest::newRow("member only") << true << QStringList { "alice" } << QStringList { "carol", "L", "dave" }
                                 << QStringList { "alice" } << QStringList { "carol", "dave" };
    QTest::newRow("in neither list") << true << QStringList { "alice" } << QStringList { "carol" }
                                     << QStringList { "alice" } << QStringList { "carol" };
    // CouchDB does not ask for an _id in this object, so the removal must not depend on one. The
    // member list ends up empty.
    QTest::newRow("rights stored without _id") << false << QStringList { "L", "alice" } << QStringList { "L" }
                                               << QStringList { "alice" } << QStringList();
}

void tst_RemoveLogin::removesDocumentRightsAndServerRecord()
{
    QFETCH(bool, storedWithId);
    QFETCH(QStringList, admins);
    QFETCH(QStringList, members);
    QFETCH(QStringList, adminsAfter);
    QFETCH(QStringList, membersAfter);

    // Two user documents with the login: the one whose id sorts first goes.
    QVariantMap user;
    user.insert(QStringLiteral("login"), m_login);
    user.insert(QStringLiteral("person"), QStringLiteral("q"));
    m_db.put("u1", "user", user);
    m_db.put("u2", "user", user);

    QVariantMap security;
    if (storedWithId)
        security.insert(QStringLiteral("_id"), QStringLiteral("_security"));
    // Different roles on the two sides show whether the roles survive and stay on their own side.
    security.insert(QStringLiteral("admins"), side(names(admins), QVariantList { QStringLiteral("r1") }));
    security.insert(QStringLiteral("members"), side(names(members), QVariantList { QStringLiteral("r2") }));
    QScopedPointer<REQUEST> admin(TestSupport::adminRequest(m_db.name));
    // _security has no revision and a PUT replaces it whole, so whatever the removal left out when
    // writing it back would be lost.
    QVERIFY(admin->putRaw("_security", Json::serialize(security)).value(QStringLiteral("ok")).toBool());

    QScopedPointer<REQUEST> users(TestSupport::adminRequest(QStringLiteral("_users")));
    // CouchDB accepts a user record in _users only under this prefix followed by the value of
    // name.
    const QString recordId = QStringLiteral("org.couchdb.user:") + m_login;
    QVariantMap record;
    record.insert(QStringLiteral("_id"), recordId);
    record.insert(QStringLiteral("name"), m_login);
    record.insert(QStringLiteral("type"), QStringLiteral("user"));
    record.insert(QStringLiteral("roles"), QVariantList());
    record.insert(QStringLiteral("password"), QStringLiteral("not-a-secret"));
    QVERIFY(users->put(record).value(QStringLiteral("ok")).toBool());

    MessageLog log;
    const IOORVI::LoginRemoval removal = IOORVI::removeLogin(m_login.toUtf8());
    QVERIFY2(removal.ok, qPrintable(removal.reason));

    QVERIFY(!m_db.exists("u1"));
    QVERIFY(m_db.exists("u2"));
    QVERIFY(users->get(recordId.toUtf8()).contains(QStringLiteral("error")));
    const QVariantMap after = admin->get("_security");
    QCOMPARE(after.value(QStringLiteral("admins")).toMap(), side(names(adminsAfter), QVariantList { "r1" }));
    QCOMPARE(
        after.value(QStringLiteral("members")).toMap(), side(names(membersAfter), QVariantList { "r2" }));
    QCOMPARE(log.count(), 0);
}

// The store opens no window: the reason comes back for the caller to tell.
void tst_RemoveLogin::unknownLoginIsToldAndSendsNothingElse()
{
    StandIn standIn;
    m_db.routeThrough(standIn);

    MessageLog log;
    DialogAnswerer::startAnswering();
    const IOORVI::LoginRemoval removal = IOORVI::removeLogin("nobody-has-this-login");
    const QList<DialogAnswerer::Question> asked = DialogAnswerer::questions();
    DialogAnswerer::stopAnswering();
    QVERIFY(asked.isEmpty());
    QCOMPARE(log.count(), 0);
    QVERIFY(!removal.ok);
    QCOMPARE(removal.title, QStringLiteral("Login cannot be deleted"));
    QVERIFY(removal.reason.startsWith(QStringLiteral("This login cannot be deleted. There is no record")));
    // The lookup by login finds no row, so the removal ends there: no DELETE is sent and the
    // rights are not even read.
    QCOMPARE(requestSummary(standIn), QStringList { "GET view:users-by-login" });
}

void tst_RemoveLogin::unreadableRightsAreNotOverwritten()
{
    StandIn standIn;
    TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), standIn.port(), m_db.name);
    MSettings::instance()->setValue(QStringLiteral("db/srvadmuser"), QStringLiteral("admin"));
    MSettings::instance()->setValue(QStringLiteral("db/srvadmpassword"), QStringLiteral("secret"));
    // Answers are handed out in the order queued, so they must follow the order of requests
    // checked below: find the user document, delete it, read the rights, read the server record,
    // delete that. The third one fails.
    standIn.enqueue(StandIn::json(200,
        "{\"rows\":[{\"id\":\"u1\",\"key\":\"bob\",\"value\":{\"id\":\"u1\","
        "\"rev\":\"1-a\",\"login\":\"bob\"}}]}"));
    standIn.enqueue(StandIn::json(200, "{\"ok\":true,\"id\":\"u1\",\"rev\":\"2-b\"}"));
    standIn.enqueue(StandIn::json(500, "{\"error\":\"internal\",\"reason\":\"cannot read\"}"));
    standIn.enqueue(
        StandIn::json(200, "{\"_id\":\"org.couchdb.user:bob\",\"_rev\":\"1-c\",\"name\":\"bob\"}"));
    standIn.enqueue(StandIn::json(200, "{\"ok\":true}"));

    MessageLog log;
    const IOORVI::LoginRemoval removal = IOORVI::removeLogin("bob");

    // After the failed read no PUT for _security follows, since writing without knowing the
    // current lists would wipe the other names. The server record is removed all the same.
    QCOMPARE(requestSummary(standIn),
        (QStringList { "GET view:users-by-login", "DELETE doc:u1", "GET doc:_security",
            "GET doc:org.couchdb.user:bob", "DELETE doc:org.couchdb.user:bob" }));
    const QList<StandIn::Logged> sent = standIn.log();
    QVERIFY(sent.at(0).rawQuery.startsWith("keys="));
    const QByteArray adminAuth = "Basic " + QByteArray("admin:secret").toBase64();
    // Starts at 1 because the lookup in the view is left out of this check; from the deletion of
    // u1 on, each request must carry the administrator's credentials set above.
    for (int i = 1; i < sent.size(); ++i)
        QCOMPARE(sent.at(i).header("Authorization"), adminAuth);
    QCOMPARE(log.count(), 0);
    QVERIFY(!removal.ok);
    QCOMPARE(removal.title, QStringLiteral("Login was not deleted completely"));
    QVERIFY2(removal.reason.contains(
                 QStringLiteral("the rights of the login in the database: internal: cannot read")),
        qPrintable(removal.reason));
    // The reason names just the step that failed; the two that succeeded must not appear in it.
    QVERIFY(!removal.reason.contains(QStringLiteral("user document")));
    QVERIFY(!removal.reason.contains(QStringLiteral("on the server")));
}

// Dialogs are widgets and need a QApplication, which QTEST_MAIN creates and QTEST_GUILESS_MAIN
// does not.
QTEST_MAIN(tst_RemoveLogin)
#include "tst_removelogin.moc"
