#include "database/json.h"
#include "database/msettings.h"
#include "standin.h"
#include "testsupport.h"
#include "wizard/initwizard.h"
#include "wizardfixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>

using namespace WizardTest;

// The person pages settle who the user is: an existing person of the
// working database, or a new one the wizard stores there. The working
// server is reached through a stand-in that shows every write.
class tst_InitWizardUsers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void onlyPersonDocumentsCountAsPersons_data();
    void onlyPersonDocumentsCountAsPersons();
    void chosenPersonIsTheOwnerAndNothingIsWritten();
    void newPersonIsStoredAsTheOwner();
    void personNotStoredKeepsTheUserThere_data();
    void personNotStoredKeepsTheUserThere();

private:
    // A wizard at a page, its local fields on db through the stand-in.
    void start(INITWIZARD &wizard, const QString &db, int page);
    QList<StandIn::Logged> writes() const;
    TestSupport::Server m_server;
    // Set by start() and dropped by cleanup; the tests also read documents back from it.
    QString m_db;
    // Owned by this class and made anew for each test function, so neither the log nor a responder
    // carries over to the next.
    StandIn *m_standIn = nullptr;
};

void tst_InitWizardUsers::initTestCase()
{
    TestSupport::initTestCase();
}

void tst_InitWizardUsers::init()
{
    TestSupport::resetState();
    m_server = TestSupport::Server::fromEnvironment();
    m_standIn = new StandIn;
    m_standIn->forwardTo(m_server.host, m_server.port);
}

void tst_InitWizardUsers::cleanup()
{
    delete m_standIn;
    m_standIn = nullptr;
    TestSupport::dropDatabase(m_db);
}

void tst_InitWizardUsers::start(INITWIZARD &wizard, const QString &db, int page)
{
    // Noted before anything can fail, so that cleanup finds the name in any case.
    m_db = db;
    // The wizard does not pass its first pages here, so the type and the connection they would
    // have gathered are set as fields.
    wizard.setField(QStringLiteral("f_type_existing"), true);
    wizard.setField(QStringLiteral("f_localdb_hostname"), QStringLiteral("127.0.0.1"));
    wizard.setField(QStringLiteral("f_localdb_port"), m_standIn->port());
    wizard.setField(QStringLiteral("f_localdb_database"), db);
    wizard.setField(QStringLiteral("f_localdb_user"), m_server.user);
    wizard.setField(QStringLiteral("f_localdb_password"), m_server.password);
    wizard.setStartId(page);
    wizard.show();
    // A failed comparison marks the test as failed but returns only from this helper, not from the
    // test that called it.
    QCOMPARE(wizard.currentId(), page);
}

QList<StandIn::Logged> tst_InitWizardUsers::writes() const
{
    QList<StandIn::Logged> list;
    for (const StandIn::Logged &logged : m_standIn->log()) {
        if (logged.method != "GET")
            list << logged;
    }
    return list;
}

static QVariantMap person(const QString &id, const QString &first, const QString &last)
{
    return doc(id, QStringLiteral("person"),
        { { QStringLiteral("firstname"), first }, { QStringLiteral("surname"), last },
            { QStringLiteral("displayname"), first + QLatin1Char(' ') + last },
            { QStringLiteral("email"), QVariantList { QVariantMap { { QStringLiteral("email"), "x@y" } } } },
            { QStringLiteral("phone"),
                QVariantList { QVariantMap { { QStringLiteral("phone"), "123" } } } } });
}

void tst_InitWizardUsers::onlyPersonDocumentsCountAsPersons_data()
{
    QTest::addColumn<bool>("withPerson");
    QTest::addColumn<bool>("views");
    QTest::addColumn<int>("next");
    // The link names a person "ghost" who has no document of their own. That must not count, and
    // the user is sent to the page for a new person.
    QTest::newRow("person links only") << false << true << int(INITWIZARD::PageUserNew);
    QTest::newRow("a person") << true << true << int(INITWIZARD::PageUserSelect);
    // The database holds a person, but without views the wizard does not find one and offers the
    // page for a new person, with no message about it.
    QTest::newRow("no views") << true << false << int(INITWIZARD::PageUserNew);
}

void tst_InitWizardUsers::onlyPersonDocumentsCountAsPersons()
{
    QFETCH(bool, withPerson);
    QFETCH(bool, views);
    QFETCH(int, next);
    QList<QVariantMap> docs { doc(QStringLiteral("pr1"), QStringLiteral("project")),
        doc(QStringLiteral("l1"), QStringLiteral("link"),
            { { "id1", "pr1" }, { "doctype1", "project" }, { "id2", "ghost" }, { "doctype2", "person" } }) };
    if (withPerson)
        docs << person(QStringLiteral("p1"), QStringLiteral("Eva"), QStringLiteral("Novak"));
    TestSupport::MessageLog log;
    INITWIZARD wizard;
    start(wizard, createDatabase(QStringLiteral("users"), docs, views), INITWIZARD::PageDbComplete);
    wizard.next();
    QCOMPARE(wizard.currentId(), next);
    QCOMPARE(log.count(), 0);
}

void tst_InitWizardUsers::chosenPersonIsTheOwnerAndNothingIsWritten()
{
    INITWIZARD wizard;
    // The names are picked so that the orders differ: by id or by surname the list would run a, b,
    // c, by first name it runs Al, Bob, Zoe, which is c, b, a.
    const QString db = createDatabase(QStringLiteral("users"),
        { person(QStringLiteral("b"), QStringLiteral("Bob"), QStringLiteral("Brown")),
            person(QStringLiteral("a"), QStringLiteral("Zoe"), QStringLiteral("Adams")),
            person(QStringLiteral("c"), QStringLiteral("Al"), QStringLiteral("Cole")) },
        true);
    start(wizard, db, INITWIZARD::PageUserSelect);
    child<QRadioButton>(wizard, 8, QStringLiteral("f_user_select"))->setChecked(true);
    wizard.next();
    QCOMPARE(wizard.currentId(), int(INITWIZARD::PageUserExists));

    auto *view = child<QTreeView>(wizard, 9, QStringLiteral("f_treeview"));
    QAbstractItemModel *model = view->model();
    QStringList ids;
    // The model keeps the document id under Qt::UserRole, beside the text it shows.
    for (int row = 0; row < model->rowCount(); ++row)
        ids << model->index(row, 0).data(Qt::UserRole).toString();
    QCOMPARE(ids, (QStringList { "c", "b", "a" }));
    QVERIFY(!nextEnabled(wizard));

    view->setCurrentIndex(model->index(1, 0));
    QVERIFY(nextEnabled(wizard));
    QCOMPARE(wizard.field(QStringLiteral("f_user_id")).toString(), QStringLiteral("b"));
    QCOMPARE(wizard.field(QStringLiteral("f_user_firstname")).toString(), QStringLiteral("Bob"));
    QCOMPARE(wizard.field(QStringLiteral("f_user_surname")).toString(), QStringLiteral("Brown"));
    QCOMPARE(wizard.field(QStringLiteral("f_user_displayname")).toString(), QStringLiteral("Bob Brown"));
    // The person's document has an e-mail address and a phone number, but choosing the person does
    // not bring them into the fields.
    QCOMPARE(wizard.field(QStringLiteral("f_user_email")).toString(), QString());
    QCOMPARE(wizard.field(QStringLiteral("f_user_phone")).toString(), QString());

    // Back and forward again: a fresh list without a choice, the fields kept.
    wizard.back();
    wizard.next();
    // The fields alone do not enable Next: b is still in f_user_id, yet a row has to be chosen
    // again.
    QVERIFY(!nextEnabled(wizard));
    QCOMPARE(wizard.field(QStringLiteral("f_user_id")).toString(), QStringLiteral("b"));
    // The model fetched earlier is used again, which relies on the page refilling its model and
    // not replacing it.
    view->setCurrentIndex(model->index(1, 0));

    wizard.next();
    QCOMPARE(wizard.currentId(), int(INITWIZARD::PageUserComplete));
    QCOMPARE(child<QLineEdit>(wizard, 10, QStringLiteral("f_user_firstname"))->text(), QStringLiteral("Bob"));
    wizard.next();
    QCOMPARE(wizard.currentId(), int(INITWIZARD::PageThanks));
    // The person exists already, so confirming it sends nothing but reads.
    QCOMPARE(writes().size(), 0);
    QCOMPARE(MSettings::instance()->value(QStringLiteral("db/owner")).toByteArray(), QByteArray("b"));
}

void tst_InitWizardUsers::newPersonIsStoredAsTheOwner()
{
    INITWIZARD wizard;
    start(wizard, createDatabase(QStringLiteral("users"), {}, true), INITWIZARD::PageUserNew);
    QVERIFY(!nextEnabled(wizard));
    // A first name of blanks is no name: with " " and "B" Next stays disabled, with "A" and "B" it
    // is enabled.
    child<QLineEdit>(wizard, 7, QStringLiteral("f_user_firstname"))->setText(QStringLiteral(" "));
    child<QLineEdit>(wizard, 7, QStringLiteral("f_user_surname"))->setText(QStringLiteral("B"));
    QVERIFY(!nextEnabled(wizard));
    child<QLineEdit>(wizard, 7, QStringLiteral("f_user_firstname"))->setText(QStringLiteral("A"));
    child<QLineEdit>(wizard, 7, QStringLiteral("f_user_email"))->setText(QStringLiteral("e@x"));
    QVERIFY(nextEnabled(wizard));
    wizard.next();
    // The first step leads to the confirming page, the second one stores the person and goes on to
    // the final page.
    wizard.next();
    QCOMPARE(wizard.currentId(), int(INITWIZARD::PageThanks));

    const QString id = wizard.field(QStringLiteral("f_user_id")).toString();
    QVERIFY(!id.isEmpty());
    const QList<StandIn::Logged> sent = writes();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).method, QByteArray("PUT"));
    // The whole document is compared. The display name is not made up from the names, and an empty
    // phone number is still sent as an entry of its list.
    const QVariantMap expected { { "_id", id }, { "firstname", "A" }, { "surname", "B" },
        { "displayname", "" }, { "email", QVariantList { QVariantMap { { "email", "e@x" } } } },
        { "phone", QVariantList { QVariantMap { { "phone", "" } } } }, { "doctype", "person" } };
    QCOMPARE(Json::parse(sent.at(0).body).toMap(), expected);
    QCOMPARE(read(m_db, id.toUtf8()).value(QStringLiteral("firstname")).toString(), QStringLiteral("A"));
    QCOMPARE(MSettings::instance()->value(QStringLiteral("db/owner")).toByteArray(), id.toUtf8());
}

void tst_InitWizardUsers::personNotStoredKeepsTheUserThere_data()
{
    QTest::addColumn<QByteArray>("refusedPath"); // "" for a wizard without names
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("no id from the server") << QByteArray("/_uuids") << 200 << QByteArray(R"({"uuids":[]})");
    // Matches by the start of the path, which covers every document of the database, as its name
    // begins with "users".
    QTest::newRow("write refused") << QByteArray("/users") << 500
                                   << QByteArray(R"({"error":"unknown_error","reason":"disk full"})");
    // The empty path switches the responder off, so status and body are not used in this row.
    QTest::newRow("no names") << QByteArray() << 0 << QByteArray();
}

void tst_InitWizardUsers::personNotStoredKeepsTheUserThere()
{
    QFETCH(QByteArray, refusedPath);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    bool refusing = true;
    m_standIn->setResponder([&](const StandIn::Logged &request, StandIn::Answer *answer) {
        if (!refusing || refusedPath.isEmpty() || !request.path.startsWith(refusedPath))
            return false;
        // Only the storing is refused in the database. Reads still go through, so the wizard fails
        // at the write and not earlier.
        if (refusedPath != "/_uuids" && request.method != "PUT")
            return false;
        *answer = StandIn::json(status, body);
        return true;
    });

    INITWIZARD wizard;
    // The row without names starts on the confirming page itself, since the page before it does
    // not let anyone on without them.
    const bool typed = !refusedPath.isEmpty();
    start(wizard, createDatabase(QStringLiteral("users"), {}, true),
        typed ? INITWIZARD::PageUserNew : INITWIZARD::PageUserComplete);
    if (typed) {
        child<QLineEdit>(wizard, 7, QStringLiteral("f_user_firstname"))->setText(QStringLiteral("A"));
        child<QLineEdit>(wizard, 7, QStringLiteral("f_user_surname"))->setText(QStringLiteral("B"));
        wizard.next();
    }
    wizard.next();

    QCOMPARE(wizard.currentId(), int(INITWIZARD::PageUserComplete));
    QVERIFY(!message(wizard, 10).isEmpty());
    // Neither the field nor the settings may name an owner who was not stored.
    QCOMPARE(wizard.field(QStringLiteral("f_user_id")).toString(), QString());
    QVERIFY(!MSettings::instance()->contains(QStringLiteral("db/owner")));
    if (!typed) {
        // An empty person is turned down before a request is sent. The test ends here, as there is
        // no page to go back to.
        QCOMPARE(writes().size(), 0);
        return;
    }

    // Back and Next again store the person as typed, once; never an empty one.
    refusing = false;
    wizard.back();
    QCOMPARE(wizard.currentId(), int(INITWIZARD::PageUserNew));
    wizard.next();
    QCOMPARE(child<QLineEdit>(wizard, 10, QStringLiteral("f_user_surname"))->text(), QStringLiteral("B"));
    wizard.next();
    QCOMPARE(wizard.currentId(), int(INITWIZARD::PageThanks));
    int stored = 0;
    // The database was made empty, so the new person has to be the one document found: a second
    // one would mean that the failed attempt or the repetition stored it twice.
    for (const QVariantMap &d : documents(m_db)) {
        QCOMPARE(d.value(QStringLiteral("surname")).toString(), QStringLiteral("B"));
        ++stored;
    }
    QCOMPARE(stored, 1);
    QCOMPARE(MSettings::instance()->value(QStringLiteral("db/owner")).toString(),
        wizard.field(QStringLiteral("f_user_id")).toString());
}

QTEST_MAIN(tst_InitWizardUsers)
#include "tst_initwizard_users.moc"
