/*
 * Checks the user list against the logins of a CouchDB server and the user documents of a test
 * database: the rows it shows, the deletion of logins and a refusal by the server. Logins are
 * written to the server's _users database and noted in records, from which cleanup removes them
 * again. The working database is new for each test, but _users is not, so the tests with real
 * logins look for their own names and do not count rows.
 */
#include "database/json.h"
#include "database/msettings.h"
#include "database/request.h"
#include "doctypes/doctypes.h"
#include "listfixture.h"
#include "lists/documentlist.h"
#include "lists/documentlist_model.h"
#include "standin.h"
#include "store/document_plugins.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"
#include "widgets/mtreeview.h"

#include <QScopedPointer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace ListTest;

// The user list: the server's logins with the person and zones of their
// user documents and their rights on the working database; the logins
// are read by id only.
class tst_UserList : public QObject
{
    Q_OBJECT

    ListDb db;
    std::unique_ptr<QWidget> place;
    // Login names as the server knows them, after own has been applied. Cleanup removes them, and
    // the deletion test uses them to skip rows of other logins.
    QStringList records;

    // The list is returned unfilled; the test calls fill itself. Another call replaces the parent
    // widget of the list before.
    DOCUMENTLIST *makeList()
    {
        place = std::make_unique<QWidget>();
        return DOCUMENT_PLUGINS::createList("user", place.get(), false);
    }

    // The server's logins are shared with whatever else uses it: the logins
    // of this program carry its own names.
    static QString own(const QString &login) { return TestSupport::ownName(login); }

    void putRecord(const QString &name)
    {
        const QString login = own(name);
        QScopedPointer<REQUEST> users(TestSupport::adminRequest(QStringLiteral("_users")));
        // CouchDB wants the id of a login to be "org.couchdb.user:" followed by the same text as
        // in the name field.
        const QVariantMap answer = users->put({ { "_id", "org.couchdb.user:" + login }, { "name", login },
            { "type", "user" }, { "roles", QVariantList() }, { "password", "not-a-secret" } });
        // The login is noted only after the server has confirmed the write.
        QVERIFY(answer.value("ok").toBool());
        records.append(login);
    }

    // The row of login: its cells from column 1 on.
    static QVariantList row(DOCUMENTLIST *list, const QString &login)
    {
        // This is the list's own model, not the one the tree view shows, so the selection and
        // order in the view play no part.
        DOCUMENTLIST_MODEL *model = list->listModel();
        for (int r = 0; r < model->rowCount(); ++r) {
            if (model->index(r, 0).data().toString() == login) {
                QVariantList cells;
                // Columns 1 to 4 are the person, the admin right, the member right and the zones.
                for (int column = 1; column < 5; ++column)
                    cells.append(model->index(r, column).data());
                return cells;
            }
        }
        // A listed login gives four cells, even if they are blank, so an empty result means that
        // the login has no row.
        return QVariantList();
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        ListDb::initCaches(this);
        DOCTYPES::registerAll();
    }

    void init()
    {
        TestSupport::resetState();
        db.create("users");
        const TestSupport::Server server = TestSupport::Server::fromEnvironment();
        // The server's admin login comes from the environment and is set again for each test,
        // after resetState.
        MSettings::instance()->setValue("db/srvadmuser", server.user);
        MSettings::instance()->setValue("db/srvadmpassword", server.password);
    }

    void cleanup()
    {
        QScopedPointer<REQUEST> users(TestSupport::adminRequest(QStringLiteral("_users")));
        for (const QString &login : qAsConst(records)) {
            const QByteArray id = ("org.couchdb.user:" + login).toUtf8();
            // CouchDB removes a document only when given its current revision, so the record is
            // read with caching off just before.
            users->caching = false;
            const QVariantMap record = users->get(id);
            // records can still name logins that a test has deleted through the list. The answer
            // is not checked, so such a name does not fail the cleanup.
            users->remove(id, record.value("_rev").toByteArray());
        }
        records.clear();
        place.reset();
        db.drop();
    }

    // Four cases: alice has both rights and a readable person, bob is a member without a user
    // document, carol has no rights and a person that does not exist, and the last has a user
    // document but no login.
    void listsLoginsWithTheirPersonsAndRights()
    {
        putRecord("alice");
        putRecord("bob");
        putRecord("carol");
        db.put("ada", "person",
            { { "firstname", "Ada" }, { "surname", "Lovelace" }, { "displayname", "Countess" } });
        db.put("ua", "user",
            { { "login", own("alice") }, { "person", "ada" }, { "zone", QStringList { "z1", "z2" } } });
        db.put("uc", "user",
            { { "login", own("carol") }, { "person", "gone" }, { "zone", QStringList { "z2" } } });
        db.put("ux", "user", { { "login", own("nobody") }, { "person", "ada" } });
        QScopedPointer<REQUEST> admin(TestSupport::adminRequest(db.name));
        // The two rights columns come from these names. Bob stands under members only, so his row
        // has false and then true; carol stands nowhere and has false twice.
        const QVariantMap security {
            { "admins",
                QVariantMap { { "names", QStringList { own("alice") } }, { "roles", QVariantList() } } },
            { "members",
                QVariantMap {
                    { "names", QStringList { own("alice"), own("bob") } }, { "roles", QVariantList() } } }
        };
        QVERIFY(admin->putRaw("_security", Json::serialize(security)).value("ok").toBool());

        StandIn standIn;
        // Logging starts after the setup, whose own requests to _users would otherwise not fit the
        // check of the paths below.
        db.routeThrough(standIn);
        TestSupport::MessageLog log;
        DOCUMENTLIST *list = makeList();
        QVERIFY(fill(list));

        QCOMPARE(row(list, own("alice")),
            (QVariantList { "Ada Lovelace, Countess", true, true, QVariantList { "z1", "z2" } }));
        QCOMPARE(row(list, own("bob")), (QVariantList { "", false, true, QVariantList() }));
        // A person that cannot be read gives no name.
        QCOMPARE(row(list, own("carol")), (QVariantList { "", false, false, QVariantList { "z2" } }));
        // A user document whose login the server does not know is not listed.
        QVERIFY(row(list, own("nobody")).isEmpty());
        QVERIFY(list->listModel()->index(0, 0).data(Qt::UserRole).isNull());

        // The records (with their password hashes) are never fetched.
        for (const StandIn::Logged &request : standIn.log()) {
            const QString path = QUrl::fromPercentEncoding(request.path);
            QVERIFY2(!path.contains("_temp_view"), qPrintable(path));
            // Within _users only the listing of ids is allowed. Reading a single record, such as
            // /_users/org.couchdb.user:name, would fail here.
            if (path.startsWith("/_users"))
                QCOMPARE(path, QString("/_users/_all_docs"));
        }
    }

    // Selects alice and bob, deletes them and waits for the reload. Their user documents must be
    // gone from the working database too, and carol must stay.
    void deletesTheSelectedLoginsWithoutAQuestion()
    {
        putRecord("alice");
        putRecord("bob");
        putRecord("carol");
        db.put("ua", "user", { { "login", own("alice") }, { "person", "ada" } });
        db.put("ub", "user", { { "login", own("bob") }, { "person", "ada" } });
        DOCUMENTLIST *list = makeList();
        QVERIFY(fill(list));
        // The selection model works on the model of the view, so the rows are looked up there;
        // indexes of the list's own model would not fit it.
        QAbstractItemModel *proxy = list->treeView()->model();
        const QStringList chosen { own("alice"), own("bob") };
        for (int r = 0; r < proxy->rowCount(); ++r) {
            if (chosen.contains(proxy->index(r, 0).data().toString()))
                list->treeView()->selectionModel()->select(
                    proxy->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        // With the answerer running, a dialog would show up in questions, which must be empty
        // after the deletion.
        DialogAnswerer::startAnswering();
        QSignalSpy reloaded(list, &DOCUMENTLIST::sigReloaded);
        QVERIFY(QMetaObject::invokeMethod(list, "slotDel"));
        // wait reacts only to a signal that arrives while it runs, so the reload has to finish
        // after slotDel has returned. The limit is 30 seconds.
        QVERIFY(reloaded.wait(30000));
        QVERIFY(DialogAnswerer::questions().isEmpty());
        DialogAnswerer::stopAnswering();
        QVERIFY(!db.exists("ua"));
        QVERIFY(!db.exists("ub"));
        QStringList logins;
        for (int r = 0; r < list->listModel()->rowCount(); ++r) {
            const QString login = list->listModel()->index(r, 0).data().toString();
            // Other logins on the server are passed over. records still holds all three names, so
            // a login that was not deleted would appear in the result.
            if (records.contains(login))
                logins.append(login);
        }
        QCOMPARE(logins, QStringList { own("carol") });
    }

    void refusedLoginsShowTheMessage()
    {
        StandIn standIn;
        db.routeThrough(standIn);
        // The responder answers requests for _users with status 403 and returns true. For other
        // paths it returns false and leaves the answer untouched, so only the logins are refused.
        standIn.setResponder([](const StandIn::Logged &request, StandIn::Answer *answer) {
            if (!request.path.startsWith("/_users"))
                return false;
            *answer
                = StandIn::json(403, "{\"error\":\"forbidden\",\"reason\":\"You are not a server admin.\"}");
            return true;
        });
        // The log must exist before fill, since the message appears during the load.
        TestSupport::MessageLog log;
        DOCUMENTLIST *list = makeList();
        // A refusal still counts as a finished load: fill succeeds, the list has no rows and the
        // user is told why.
        QVERIFY(fill(list));
        QCOMPARE(list->listModel()->rowCount(), 0);
        QVERIFY(log.allText().contains("Sorry, you are not authorized to change user info"));
    }
};

QTEST_MAIN(tst_UserList)
#include "tst_userlist.moc"
