/*
 * Drives the user editor through its form widgets and actions, then reads back the places where a
 * login leaves traces: the record in _users, the database's _security object and the user document
 * found through the users-by-login view. init() gives a test row its own database, login and
 * starting rights, and cleanup() takes the record and the database away again. Tests of failures
 * route the database through a StandIn that answers chosen requests itself, and point the host and
 * port settings at it before they open the editor. The helpers record(), security() and
 * userDocuments() read as admin, apart from the editor, so they show what was stored and not what
 * the window believes.
 */
#include "database/json.h"
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "doctypes/doctypes.h"
#include "records/document_user.h"
#include "records/document_user_form.h"
#include "recordsfixture.h"
#include "standin.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QAction>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using TestSupport::MessageLog;

namespace {

// One half of a security object, for example {"names": ["alice"], "roles": ["boss"]} for the
// admins set up in init().
QVariantMap side(const QStringList &names, const QStringList &roles)
{
    QVariantMap map;
    map.insert(QStringLiteral("names"), variantList(names));
    map.insert(QStringLiteral("roles"), variantList(roles));
    return map;
}

// Turns a list inside a QVariant into strings for QCOMPARE. A missing key gives an invalid
// variant, whose toList() is empty, so it compares as an empty list.
QStringList texts(const QVariant &list)
{
    QStringList result;
    for (const QVariant &value : list.toList())
        result.append(value.toString());
    return result;
}

} // namespace

// The user editor over a real server: the server's user record, the
// database's security object and the user document move together, and a
// failure stops the save before it writes half a user.
class tst_UserEditor : public QObject
{
    Q_OBJECT

private slots:
    // open() asks DOCUMENT::create() for a window by the type name "user", so the document types
    // are registered once before the first test.
    void initTestCase()
    {
        TestSupport::initTestCase();
        DOCTYPES::registerAll();
    }
    void init();
    void cleanup();

    void newLoginWritesAllThreeAndKeepsTheRest_data();
    void newLoginWritesAllThreeAndKeepsTheRest();
    void storedLoginKeepsItsRecordWithoutPassword();
    void refusedRightsReadWritesNothing();
    void unsafeOrIncompleteAsksAreRefused_data();
    void unsafeOrIncompleteAsksAreRefused();
    void deleteAsksFirst();
    void failedDeleteKeepsTheEditorWithTheReason_data();
    void failedDeleteKeepsTheEditorWithTheReason();
    void loadWithoutRealAnswerEnds_data();
    void loadWithoutRealAnswerEnds();
    void plainHttpAwayFromLoopbackAsksFirst();
    void fieldsOfTheUserDocumentNoWidgetShowsStay();

private:
    // An empty login opens the editor for a new one. The window may close itself later, so callers
    // that expect this hold it in a QPointer.
    DOCUMENT_USER *open(const QString &login);
    bool save(DOCUMENT_USER *window);
    // The test's login saved through a new editor.
    bool saveNewLogin();
    QVariantMap security() const;
    QVariantMap record() const;
    QVariantList userDocuments() const;
    void putSecurity(const QVariantMap &security);

    RecordsDb m_db;
    // The login that record(), userDocuments() and cleanup() look up. A test that wants another
    // name must set it here before it saves, or its record stays behind in _users.
    QString m_login;
};

// Runs before each test function and each data row, so no row sees the documents or rights of the
// one before.
void tst_UserEditor::init()
{
    TestSupport::resetState();
    m_db.create(QStringLiteral("user"));
    // _users is shared by all databases of the server. With the database's name in the login, a
    // record can be told apart from those of other test databases.
    m_login = QStringLiteral("anna-") + m_db.name;
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    MSettings::instance()->setValue(QStringLiteral("db/srvadmuser"), server.user);
    MSettings::instance()->setValue(QStringLiteral("db/srvadmpassword"), server.password);
    QVariantMap rights;
    // Names and roles that do not belong to the login under test, and an extra "note" member. They
    // show whether a save or a deletion changes just the login's entries or replaces the whole
    // object.
    rights.insert(QStringLiteral("admins"), side({ "alice" }, { "boss" }));
    rights.insert(QStringLiteral("members"), side({ "bob", "carol" }, { "staff" }));
    rights.insert(QStringLiteral("note"), QStringLiteral("kept"));
    putSecurity(rights);
    DialogAnswerer::startAnswering();
}

// Qt Test calls this after a failed test too, so the answering of dialogs is stopped and the
// server is tidied in either case.
void tst_UserEditor::cleanup()
{
    DialogAnswerer::stopAnswering();
    const QVariantMap stored = record();
    // Some tests write no record and one deletes it, so its presence is looked up. The record
    // lives outside the test's database and would outlast drop(), and CouchDB deletes a document
    // only when given its current revision.
    if (!stored.value(QStringLiteral("_rev")).toByteArray().isEmpty()) {
        QScopedPointer<REQUEST> users(TestSupport::adminRequest(QStringLiteral("_users")));
        users->remove(QByteArrayLiteral("org.couchdb.user:") + m_login.toUtf8(),
            stored.value(QStringLiteral("_rev")).toByteArray());
    }
    m_db.drop();
}

// A failed QVERIFY returns from this helper alone. The failure is still recorded, and Qt Test then
// skips the test function when init() made the call.
void tst_UserEditor::putSecurity(const QVariantMap &rights)
{
    QScopedPointer<REQUEST> admin(TestSupport::adminRequest(m_db.name));
    // CouchDB replaces the whole security object on a PUT, so the map must hold everything that is
    // to be there.
    QVERIFY(admin->putRaw("_security", Json::serialize(rights)).value(QStringLiteral("ok")).toBool());
}

QVariantMap tst_UserEditor::security() const
{
    QScopedPointer<REQUEST> admin(TestSupport::adminRequest(m_db.name));
    // A test may read the same address before and after a change, so the answer must come from the
    // server each time.
    admin->caching = false;
    return admin->get("_security");
}

// Callers tell a stored record from a missing one by "_rev", not by an empty map, because CouchDB
// answers a missing document with an error object that has members of its own.
QVariantMap tst_UserEditor::record() const
{
    QScopedPointer<REQUEST> users(TestSupport::adminRequest(QStringLiteral("_users")));
    users->caching = false;
    return users->get(QByteArrayLiteral("org.couchdb.user:") + m_login.toUtf8());
}

QVariantList tst_UserEditor::userDocuments() const
{
    TestSupport::waitUntilSettled(m_db.name);
    QScopedPointer<REQUEST> admin(TestSupport::adminRequest(m_db.name));
    QueryItems query;
    // The view takes "keys" as a JSON array, so a login anna-x is sent as ["anna-x"] and the rows
    // returned are those for that login. An answer without "rows" gives an empty list.
    query.append(
        qMakePair(QStringLiteral("keys"), QString::fromUtf8(REQUEST::json(variantList({ m_login })))));
    return admin->get("_design/lists/_view/users-by-login", query).value(QStringLiteral("rows")).toList();
}

DOCUMENT_USER *tst_UserEditor::open(const QString &login)
{
    auto *window = qobject_cast<DOCUMENT_USER *>(DOCUMENT::create(nullptr, "user"));
    if (window) {
        window->show();
        // The window is shown before it loads, so a load that fails has a visible window to close;
        // loadWithoutRealAnswerEnds() checks that.
        window->slotLoad(login.toUtf8());
    }
    return window;
}

// True when documentSaved came exactly once while the action ran and its first argument was empty.
// The count is read straight after trigger(), without waiting, so a signal sent later would count
// as a failed save.
bool tst_UserEditor::save(DOCUMENT_USER *window)
{
    QSignalSpy saved(window, &DOCUMENT::documentSaved);
    window->actionSave->trigger();
    return saved.count() == 1 && saved.first().first().toByteArray().isEmpty();
}

bool tst_UserEditor::saveNewLogin()
{
    // A saved editor closes and deletes itself, so the QPointer merely watches it. The admin box
    // is left alone here.
    QPointer<DOCUMENT_USER> window(open(QString()));
    window->userForm->f_login->setText(m_login);
    window->userForm->f_password->setText(QStringLiteral("pw-1"));
    window->userForm->f_password_repeat->setText(QStringLiteral("pw-1"));
    return save(window);
}

void tst_UserEditor::newLoginWritesAllThreeAndKeepsTheRest_data()
{
    QTest::addColumn<QString>("name"); // before the database's name
    QTest::addColumn<QString>("password");
    QTest::newRow("ASCII") << "anna-"
                           << "pw-1";
    // The UTF-8 bytes spell Łukasz- and pässwörd€. Ł and € have no code in Latin-1, so a
    // conversion through Latin-1 on the way to the server would lose them, while ä and ö alone
    // would not show it.
    QTest::newRow("letters outside Latin-1")
        << QString::fromUtf8("\xc5\x81ukasz-") << QString::fromUtf8("p\xc3\xa4ssw\xc3\xb6rd\xe2\x82\xac");
}

void tst_UserEditor::newLoginWritesAllThreeAndKeepsTheRest()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    // Set before the first write, so that the helpers and cleanup() look for this row's login and
    // not the one from init().
    m_login = name + m_db.name;
    QPointer<DOCUMENT_USER> window(open(QString()));
    QVERIFY(window);
    DOCUMENT_USER_form *form = window->userForm;
    QCOMPARE(window->windowTitle(), QStringLiteral("User: "));
    QVERIFY(!window->actionDelete->isEnabled());
    QCOMPARE(form->f_password->echoMode(), QLineEdit::Password);
    form->f_login->setText(m_login);
    form->f_password->setText(password);
    form->f_password_repeat->setText(password);
    form->f_admin->setChecked(true);
    // The form is given the person's id and shows a readable name. The id "me" is what must arrive
    // in the user document, as checked further down.
    form->showPerson("me");
    // A new login starts without zones.
    QCOMPARE(form->f_zones->zones().toList(), QVariantList());
    form->f_zones->addZones({ "zc" });
    QCOMPARE(form->f_person->text(), QStringLiteral("Mia Owner, mia"));
    // The password must stay out of the form's values, while the user document takes its fields,
    // such as person and zone, from the form.
    QVERIFY(!form->toMap().contains(QStringLiteral("password")));

    QVERIFY(save(window));
    // The window goes away through the event loop after the save, so the check has to wait for it.
    QTRY_VERIFY(!window);

    const QVariantMap stored = record();
    QCOMPARE(stored.value(QStringLiteral("type")).toString(), QStringLiteral("user"));
    QCOMPARE(stored.value(QStringLiteral("name")).toString(), m_login);
    // The admin box was ticked, yet the server record has no roles: the login becomes an admin of
    // this database through the names in its security object.
    QCOMPARE(stored.value(QStringLiteral("roles")).toList(), QVariantList());

    const QVariantMap rights = security();
    // With the box ticked the login is added to the admins and to the members, each time after the
    // names already there. The comparison includes the order.
    QCOMPARE(texts(rights.value(QStringLiteral("admins")).toMap().value(QStringLiteral("names"))),
        (QStringList { "alice", m_login }));
    QCOMPARE(texts(rights.value(QStringLiteral("admins")).toMap().value(QStringLiteral("roles"))),
        QStringList { "boss" });
    QCOMPARE(texts(rights.value(QStringLiteral("members")).toMap().value(QStringLiteral("names"))),
        (QStringList { "bob", "carol", m_login }));
    QCOMPARE(texts(rights.value(QStringLiteral("members")).toMap().value(QStringLiteral("roles"))),
        QStringList { "staff" });
    QCOMPARE(rights.value(QStringLiteral("note")).toString(), QStringLiteral("kept"));

    const QVariantList users = userDocuments();
    QCOMPARE(users.size(), 1);
    const QVariantMap user = users.first().toMap().value(QStringLiteral("value")).toMap();
    QCOMPARE(user.value(QStringLiteral("person")).toString(), QStringLiteral("me"));
    QCOMPARE(texts(user.value(QStringLiteral("zone"))), QStringList { "zc" });

    // The new login opens the database.
    REQUEST member;
    // Logs in with the new credentials instead of the admin's, which proves that the stored
    // password works and that the rights let the login in.
    member.user = m_login;
    member.password = password;
    member.silent = true;
    member.checkUnauthorized = false;
    QVERIFY(member.checkAccess(REQUEST::AccessRead));
}

// Saves a login as admin, then opens it again, takes the admin right away and leaves both password
// fields empty.
void tst_UserEditor::storedLoginKeepsItsRecordWithoutPassword()
{
    {
        QPointer<DOCUMENT_USER> window(open(QString()));
        window->userForm->f_login->setText(m_login);
        window->userForm->f_password->setText(QStringLiteral("pw-1"));
        window->userForm->f_password_repeat->setText(QStringLiteral("pw-1"));
        window->userForm->f_admin->setChecked(true);
        QVERIFY(save(window));
    }
    // CouchDB gives a document a new revision with each write. The same revision after the second
    // save therefore means that the server record was not written again.
    const QByteArray rev = record().value(QStringLiteral("_rev")).toByteArray();
    QVERIFY(!rev.isEmpty());

    QPointer<DOCUMENT_USER> window(open(m_login));
    QVERIFY(window);
    DOCUMENT_USER_form *form = window->userForm;
    QCOMPARE(window->windowTitle(), QStringLiteral("User: ") + m_login);
    QVERIFY(form->f_login->isReadOnly());
    QVERIFY(form->f_admin->isChecked());
    QVERIFY(form->f_password->text().isEmpty());
    QVERIFY(window->actionDelete->isEnabled());
    form->f_admin->setChecked(false);
    QVERIFY(save(window));

    QCOMPARE(record().value(QStringLiteral("_rev")).toByteArray(), rev);
    const QVariantMap rights = security();
    QCOMPARE(texts(rights.value(QStringLiteral("admins")).toMap().value(QStringLiteral("names"))),
        QStringList { "alice" });
    // The login was a member already, so this also shows that a second save does not add its name
    // twice.
    QCOMPARE(texts(rights.value(QStringLiteral("members")).toMap().value(QStringLiteral("names"))),
        (QStringList { "bob", "carol", m_login }));
    QCOMPARE(userDocuments().size(), 1);
}

void tst_UserEditor::refusedRightsReadWritesNothing()
{
    StandIn standIn;
    m_db.routeThrough(standIn);
    // Returning true sends the answer filled in here; returning false lets the request go on to
    // the real server. Just the read of the security object is refused.
    standIn.setResponder([](const StandIn::Logged &request, StandIn::Answer *answer) {
        if (request.method != "GET" || !request.path.endsWith("/_security"))
            return false;
        *answer = StandIn::json(403, R"({"error":"forbidden","reason":"no"})");
        return true;
    });
    MSettings::instance()->setValue(QStringLiteral("db/hostname"), QStringLiteral("127.0.0.1"));
    MSettings::instance()->setValue(QStringLiteral("db/port"), standIn.port());

    QPointer<DOCUMENT_USER> window(open(QString()));
    window->userForm->f_login->setText(m_login);
    window->userForm->f_password->setText(QStringLiteral("pw-1"));
    window->userForm->f_password_repeat->setText(QStringLiteral("pw-1"));
    MessageLog log;
    QVERIFY(!save(window));
    QVERIFY(window && window->isVisible());
    QVERIFY(log.titles().contains(QStringLiteral("User not saved")));
    QVERIFY(log.allText().contains(QStringLiteral("Nothing was written")));

    QVERIFY(!record().contains(QStringLiteral("_rev")));
    QVERIFY(userDocuments().isEmpty());
    // Checks more than the stored state: the editor did not even try to write, so there was
    // nothing to undo.
    for (const StandIn::Logged &request : standIn.log())
        QCOMPARE(request.method, QByteArray("GET"));
    // The editor stays open after a refused save and a QPointer does not own it, so the test
    // deletes it.
    delete window;
}

void tst_UserEditor::unsafeOrIncompleteAsksAreRefused_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("repeat");

    QTest::newRow("empty login") << QString() << "pw"
                                 << "pw";
    // HTTP Basic authentication ends the user name at the first colon, so "anna:x" would be read
    // as the user anna with a password starting with x.
    QTest::newRow("colon") << "anna:x"
                           << "pw"
                           << "pw";
    QTest::newRow("control character") << QStringLiteral("anna\nx") << "pw"
                                       << "pw";
    // LOGIN stands for m_login. Qt Test calls the data function before init(), when this row's
    // login does not exist yet, so the test puts it in later.
    QTest::newRow("passwords differ") << "LOGIN"
                                      << "pw"
                                      << "pv";
    QTest::newRow("new login without password") << "LOGIN"
                                                << ""
                                                << "";
}

void tst_UserEditor::unsafeOrIncompleteAsksAreRefused()
{
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(QString, repeat);
    if (login == QLatin1String("LOGIN"))
        login = m_login;

    QScopedPointer<DOCUMENT_USER> window(open(QString()));
    window->userForm->f_login->setText(login);
    window->userForm->f_password->setText(password);
    window->userForm->f_password_repeat->setText(repeat);
    // Given before the save, because the message opens while the save action is still running and
    // save() could not return without an answer.
    DialogAnswerer::answerButton(QMessageBox::Ok);
    QVERIFY(!save(window.data()));
    // A refused save must give exactly one message.
    QCOMPARE(DialogAnswerer::questions().size(), 1);
    QCOMPARE(DialogAnswerer::questions().first().title, QStringLiteral("User not saved"));
    QVERIFY(userDocuments().isEmpty());
    QVERIFY(!record().contains(QStringLiteral("_rev")));
}

// Uses one window for both answers: after No everything is still there and the same editor can
// delete, after Yes the record, the document and the name among the members are gone.
void tst_UserEditor::deleteAsksFirst()
{
    QVERIFY(saveNewLogin());
    QScopedPointer<DOCUMENT_USER> window(open(m_login));
    DialogAnswerer::answerYesNo(false);
    window->actionDelete->trigger();
    QVERIFY(window->isVisible());
    QVERIFY(record().contains(QStringLiteral("_rev")));
    QCOMPARE(userDocuments().size(), 1);

    DialogAnswerer::answerYesNo(true);
    window->actionDelete->trigger();
    QVERIFY(!window->isVisible());
    QVERIFY(!record().contains(QStringLiteral("_rev")));
    QVERIFY(userDocuments().isEmpty());
    // The deletion takes the login out of the security object and must leave the rest of it as it
    // was.
    QCOMPARE(security().value(QStringLiteral("note")).toString(), QStringLiteral("kept"));
    QVERIFY(!texts(security().value(QStringLiteral("members")).toMap().value(QStringLiteral("names")))
                 .contains(m_login));
}

void tst_UserEditor::failedDeleteKeepsTheEditorWithTheReason_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path"); // in the request refused
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("reason");

    // The reason joins the two members of the refused answer: "forbidden" and "disk is read-only"
    // become "forbidden: disk is read-only". The text before it names the part that stayed.
    QTest::newRow("server record") << QByteArray("DELETE") << QByteArray("/_users/")
                                   << "Login was not deleted completely"
                                   << "the login LOGIN on the server: forbidden: disk is read-only";
    QTest::newRow("rights") << QByteArray("PUT") << QByteArray("/_security")
                            << "Login was not deleted completely"
                            << "the rights of the login in the database: forbidden: disk is read-only";
    // This read fails before anything is removed, hence "cannot be deleted" instead of "not
    // deleted completely".
    QTest::newRow("user list") << QByteArray("GET") << QByteArray("/_view/users-by-login")
                               << "Login cannot be deleted"
                               << "forbidden: disk is read-only";
}

// A login that did not go is told with the reason, and its editor stays
// open for another try; the parts that could go are gone.
void tst_UserEditor::failedDeleteKeepsTheEditorWithTheReason()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QString, title);
    QFETCH(QString, reason);
    reason.replace(QLatin1String("LOGIN"), m_login);
    QVERIFY(saveNewLogin());
    StandIn standIn;
    m_db.routeThrough(standIn);
    // The load reads what the deletion may not.
    bool deleting = false;
    // Captures by reference, so setting deleting to true later switches the refusal on. In the
    // rights row a PUT to /_security is then refused, while a GET of the same path still passes.
    standIn.setResponder([&](const StandIn::Logged &request, StandIn::Answer *answer) {
        if (!deleting || request.method != method || !request.path.contains(path))
            return false;
        *answer = StandIn::json(403, R"({"error":"forbidden","reason":"disk is read-only"})");
        return true;
    });
    MSettings::instance()->setValue(QStringLiteral("db/hostname"), QStringLiteral("127.0.0.1"));
    MSettings::instance()->setValue(QStringLiteral("db/port"), standIn.port());

    QPointer<DOCUMENT_USER> window(open(m_login));
    QVERIFY(window && window->isVisible());
    deleting = true;
    // Begun after the load, so the list of titles holds what the deletion reported and can be
    // compared as a whole.
    MessageLog log;
    DialogAnswerer::answerYesNo(true);
    window->actionDelete->trigger();
    QCOMPARE(log.titles(), QStringList { title });
    QVERIFY2(log.allText().contains(reason), qPrintable(log.allText()));
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->userForm->f_login->text(), m_login);
    const bool recordRefused = path.contains("/_users/");
    // The record stays when its own deletion was refused or when the user list could not be read.
    // In the rights row it is gone, although the rights could not be written.
    QCOMPARE(record().contains(QStringLiteral("_rev")), recordRefused || method == "GET");
    QCOMPARE(userDocuments().isEmpty(), method != "GET");
    delete window;
}

void tst_UserEditor::loadWithoutRealAnswerEnds_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("no server record")
        << QByteArray("/_users/") << 404 << QByteArray(R"({"error":"not_found","reason":"missing"})");
    // Status 200 alone does not make a load good: here, and in the row without view rows, the
    // answer succeeds but lacks what the editor needs.
    QTest::newRow("record without id") << QByteArray("/_users/") << 200 << QByteArray("{}");
    QTest::newRow("rights refused") << QByteArray("/_security") << 403
                                    << QByteArray(R"({"error":"forbidden","reason":"no"})");
    QTest::newRow("view without rows") << QByteArray("/users-by-login") << 200 << QByteArray("{}");
}

void tst_UserEditor::loadWithoutRealAnswerEnds()
{
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QVERIFY(saveNewLogin());
    StandIn standIn;
    m_db.routeThrough(standIn);
    standIn.setResponder([&](const StandIn::Logged &request, StandIn::Answer *answer) {
        if (!request.path.contains(path))
            return false;
        *answer = StandIn::json(status, body);
        return true;
    });
    MSettings::instance()->setValue(QStringLiteral("db/hostname"), QStringLiteral("127.0.0.1"));
    MSettings::instance()->setValue(QStringLiteral("db/port"), standIn.port());

    MessageLog log;
    QPointer<DOCUMENT_USER> window(open(m_login));
    QVERIFY(log.titles().contains(QStringLiteral("User not loaded")));
    // Hidden at once but deleted later by the event loop. The pointer is still valid on this line,
    // so this check must come before the wait.
    QVERIFY(!window->isVisible());
    QTRY_VERIFY(!window);
}

void tst_UserEditor::plainHttpAwayFromLoopbackAsksFirst()
{
    MSettings::instance()->setValue(QStringLiteral("db/ssl"), false);
    // The top-level name "invalid" is reserved and does not resolve, so no real host is reached
    // even if the question fails to appear.
    MSettings::instance()->setValue(QStringLiteral("db/hostname"), QStringLiteral("db.example.invalid"));
    // The answer is given before open(), because the question comes up during the load.
    DialogAnswerer::answerYesNo(false);
    QPointer<DOCUMENT_USER> window(open(m_login));
    QCOMPARE(DialogAnswerer::questions().size(), 1);
    QCOMPARE(DialogAnswerer::questions().first().title, QStringLiteral("Unencrypted connection"));
    QTRY_VERIFY(!window);
}

// A member of the user document that the editor does not show, written
// by another version or tool, is still there after a save.
void tst_UserEditor::fieldsOfTheUserDocumentNoWidgetShowsStay()
{
    QVERIFY(saveNewLogin());
    const QVariantList users = userDocuments();
    QCOMPARE(users.size(), 1);
    // The document's id comes from the view row, since the login is not the id of the user
    // document.
    const QByteArray userId = users.first().toMap().value(QStringLiteral("id")).toByteArray();
    // The whole document is read and put back with one member added. It carries its current
    // "_rev", without which CouchDB would refuse the update as a conflict.
    QVariantMap user = m_db.read(userId);
    user.insert(QStringLiteral("phone_extension"), QStringLiteral("42"));
    {
        QScopedPointer<REQUEST> admin(TestSupport::adminRequest(m_db.name));
        QVERIFY(admin->put(user).value(QStringLiteral("ok")).toBool());
    }

    QPointer<DOCUMENT_USER> window(open(m_login));
    QVERIFY(window);
    // A change the editor does show. Finding "zc" afterwards proves that the save rewrote this
    // document, so the extra member outlived a real write.
    window->userForm->f_zones->addZones({ "zc" });
    QVERIFY(save(window));
    const QVariantMap stored = m_db.read(userId);
    QCOMPARE(stored.value(QStringLiteral("phone_extension")).toString(), QStringLiteral("42"));
    QCOMPARE(texts(stored.value(QStringLiteral("zone"))), QStringList { "zc" });
}

// The class with Q_OBJECT is defined in this .cpp, so the code moc generates for it has to be
// included after the class.
QTEST_MAIN(tst_UserEditor)
#include "tst_user_editor.moc"
