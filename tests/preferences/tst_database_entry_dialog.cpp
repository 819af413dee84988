/*
 * Checks the dialog that describes one database connection: its defaults, and how it finds an
 * owner in the database typed into it. The typed host and port lead to a StandIn that forwards to
 * the real server and logs the requests, so a test can read afterwards which login was sent. The
 * entry and the working connection have different logins, which makes a mix-up visible in that
 * log. Logins and the second database are made once for all tests, the StandIn and the working
 * database anew for each.
 */
#include "database/msettings.h"
#include "database/request.h"
#include "doctypes/doctypes.h"
#include "lists/chooser.h"
#include "lists/documentlist.h"
#include "lists/documentlist_model.h"
#include "preferences/preferences_database.h"
#include "standin.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QCheckBox>
#include <QLabel>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

namespace {

// Builds the header value expected for HTTP Basic authentication: user "a" with password "b" gives
// "a:b", in Base64 "YTpi", after the word "Basic".
QByteArray basic(const QString &user, const QString &password)
{
    return "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

QVariantMap person(const char *id, const char *first, const char *last, const char *display)
{
    QVariantMap doc;
    doc.insert(QStringLiteral("_id"), QString::fromLatin1(id));
    doc.insert(QStringLiteral("doctype"), QStringLiteral("person"));
    doc.insert(QStringLiteral("firstname"), QString::fromLatin1(first));
    doc.insert(QStringLiteral("surname"), QString::fromLatin1(last));
    doc.insert(QStringLiteral("displayname"), QString::fromLatin1(display));
    return doc;
}

} // namespace

// The database entry dialog's fields and its owner look-up, which reads
// the database typed into it with the entry's own login.
class tst_DatabaseEntryDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void newDialogShowsTheDefaults();
    void ownerAndChooserReadTheTypedDatabaseWithTheEntryLogin();
    void withoutTypedLoginNoCredentialsAreSent();

private:
    void fillTyped(PREFERENCES_database *dialog, const QString &user, const QString &password);
    // What reached the typed database (the working one may share its server).
    QList<StandIn::Logged> typedDatabaseRequests() const;

    TestSupport::Server m_server;
    // The logins, of this program alone on a shared server.
    const QString m_entry = TestSupport::ownName(QStringLiteral("entry"));
    const QString m_worker = TestSupport::ownName(QStringLiteral("worker"));
    QString m_db2;
    StandIn *m_standIn = nullptr;
};

void tst_DatabaseEntryDialog::initTestCase()
{
    TestSupport::initTestCase();
    DOCTYPES::registerAll();
    m_server = TestSupport::Server::fromEnvironment();

    // A login of the entry's own, and a second database with two persons.
    QScopedPointer<REQUEST> users(TestSupport::adminRequest(QStringLiteral("_users")));
    // Creates the users database if the server lacks it. The answer is not checked, because one
    // that exists already serves as well.
    users->putRaw(QByteArray(), QByteArray());
    QVERIFY(TestSupport::saveLogin(users.data(), m_entry, QStringLiteral("entry-pw")));
    QVERIFY(TestSupport::saveLogin(users.data(), m_worker, QStringLiteral("worker-pw")));

    m_db2 = TestSupport::freshDatabaseName(QStringLiteral("db2"));
    QScopedPointer<REQUEST> db2(TestSupport::adminRequest(m_db2));
    QVERIFY(db2->putRaw(QByteArray(), QByteArray()).value(QStringLiteral("ok")).toBool());
    // Read by the entry's login and, in one case, by nobody in particular.
    QVERIFY(TestSupport::makePublic(m_db2));
    QVERIFY(TestSupport::uploadViews(m_db2));
    QVERIFY(db2->put(person("p1", "First", "Last", "Display")).value(QStringLiteral("ok")).toBool());
    QVERIFY(db2->put(person("p2", "Second", "Person", "")).value(QStringLiteral("ok")).toBool());
}

void tst_DatabaseEntryDialog::init()
{
    TestSupport::resetState();
    // The working connection, which must never reach the entry's server.
    TestSupport::createWorkingDatabase(QStringLiteral("working"));
    // The working connection gets a login that really exists on the server but differs from the
    // entry's, so its use in a request for the typed database would show in the header.
    MSettings::instance()->setValue(QStringLiteral("db/user"), m_worker);
    MSettings::instance()->setValue(QStringLiteral("db/password"), QStringLiteral("worker-pw"));
    m_standIn = new StandIn(this);
    m_standIn->forwardTo(m_server.host, m_server.port);
    DialogAnswerer::startAnswering();
}

void tst_DatabaseEntryDialog::cleanup()
{
    DialogAnswerer::stopAnswering();
    // The test object is the parent and would keep each StandIn until the program ends, so it is
    // deleted after every test.
    delete m_standIn;
    m_standIn = nullptr;
}

// Has to run before setOwner() or a click on the owner button, as both read from the database
// typed in at that moment. The port is the StandIn's, not the server's.
void tst_DatabaseEntryDialog::fillTyped(
    PREFERENCES_database *dialog, const QString &user, const QString &password)
{
    dialog->setHostname(QStringLiteral("127.0.0.1"));
    dialog->setPort(m_standIn->port());
    dialog->setDatabase(m_db2);
    dialog->setUser(user);
    dialog->setPassword(password);
}

QList<StandIn::Logged> tst_DatabaseEntryDialog::typedDatabaseRequests() const
{
    QList<StandIn::Logged> typed;
    for (const StandIn::Logged &request : m_standIn->log()) {
        // The closing slash keeps out databases whose names merely begin with this one. A request
        // for the bare database path, without a slash behind it, is not counted either.
        if (request.path.startsWith("/" + m_db2.toUtf8() + "/"))
            typed.append(request);
    }
    return typed;
}

void tst_DatabaseEntryDialog::newDialogShowsTheDefaults()
{
    PREFERENCES_database dialog(nullptr);
    QCOMPARE(dialog.port(), 5984);
    QVERIFY(!dialog.ssl());
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("f_owner"))->text(), QStringLiteral("---"));
    QVERIFY(dialog.owner().isEmpty());
    QVERIFY(dialog.hostname().isEmpty() && dialog.database().isEmpty() && dialog.user().isEmpty()
        && dialog.password().isEmpty() && dialog.srvadmuser().isEmpty() && dialog.srvadmpassword().isEmpty());
    auto *port = dialog.findChild<QSpinBox *>(QStringLiteral("f_port"));
    QCOMPARE(port->minimum(), 1);
    QCOMPARE(port->maximum(), 65535);
    QVERIFY(dialog.findChild<QToolButton *>(QStringLiteral("f_owner_select"))->isEnabled());
}

void tst_DatabaseEntryDialog::ownerAndChooserReadTheTypedDatabaseWithTheEntryLogin()
{
    PREFERENCES_database dialog(nullptr);
    fillTyped(&dialog, m_entry, QStringLiteral("entry-pw"));
    auto *owner = dialog.findChild<QLabel *>(QStringLiteral("f_owner"));

    // The look-up is finished when setOwner() returns, so the label can be compared at once.
    dialog.setOwner(QByteArrayLiteral("p1"));
    QCOMPARE(owner->text(), QStringLiteral("First Last, Display"));
    QCOMPARE(dialog.owner(), QByteArrayLiteral("p1"));

    // A cancelled chooser leaves the owner as it was.
    int listed = -1;
    // The answer is arranged before the click, since click() returns only when the chooser has
    // closed. The count stays at -1 unless the handler got as far as reading it, so the comparison
    // with 2 also proves that the chooser was shown.
    DialogAnswerer::answerDialog([&listed](QDialog *shown) {
        auto *chooser = qobject_cast<CHOOSER *>(shown);
        QVERIFY(chooser && chooser->list());
        QTRY_VERIFY(chooser->list()->isLoaded() && chooser->list()->listModel()->rowCount() > 0);
        listed = chooser->list()->listModel()->rowCount();
        shown->reject();
    });
    dialog.findChild<QToolButton *>(QStringLiteral("f_owner_select"))->click();
    QCOMPARE(listed, 2);
    QCOMPARE(dialog.owner(), QByteArrayLiteral("p1"));

    DialogAnswerer::answerDialog([](QDialog *shown) {
        auto *chooser = qobject_cast<CHOOSER *>(shown);
        QTRY_VERIFY(chooser->list()->isLoaded() && chooser->list()->listModel()->rowCount() == 2);
        // Stands for picking a row: the id becomes the owner, and the chooser closes without a
        // further call.
        chooser->choosedId(QByteArrayLiteral("p2"));
    });
    dialog.findChild<QToolButton *>(QStringLiteral("f_owner_select"))->click();
    QCOMPARE(dialog.owner(), QByteArrayLiteral("p2"));
    // p2 has an empty display name, and the comma and space before it remain.
    QCOMPARE(owner->text(), QStringLiteral("Second Person, "));

    // Without this the loop below would also pass on an empty log and prove nothing.
    QVERIFY(typedDatabaseRequests().size() > 2);
    for (const StandIn::Logged &request : typedDatabaseRequests())
        QCOMPARE(request.header("Authorization"), basic(m_entry, QStringLiteral("entry-pw")));
}

void tst_DatabaseEntryDialog::withoutTypedLoginNoCredentialsAreSent()
{
    // Even the working database's own server gets none of its login.
    MSettings::instance()->setValue(QStringLiteral("db/hostname"), QStringLiteral("127.0.0.1"));
    // The working connection now has the same host and port as the typed entry, with the worker's
    // login from init() still set. An entry without a login must not borrow that one. The look-up
    // works all the same, because initTestCase() made the second database public.
    MSettings::instance()->setValue(QStringLiteral("db/port"), m_standIn->port());
    PREFERENCES_database dialog(nullptr);
    fillTyped(&dialog, QString(), QString());
    dialog.setOwner(QByteArrayLiteral("p1"));
    QCOMPARE(
        dialog.findChild<QLabel *>(QStringLiteral("f_owner"))->text(), QStringLiteral("First Last, Display"));
    DialogAnswerer::answerDialog([](QDialog *shown) {
        auto *chooser = qobject_cast<CHOOSER *>(shown);
        QTRY_VERIFY(chooser->list()->isLoaded() && chooser->list()->listModel()->rowCount() == 2);
        shown->reject();
    });
    dialog.findChild<QToolButton *>(QStringLiteral("f_owner_select"))->click();
    QVERIFY(typedDatabaseRequests().size() > 1);
    for (const StandIn::Logged &request : typedDatabaseRequests())
        QVERIFY2(request.header("Authorization").isEmpty(), request.target().constData());
}

QTEST_MAIN(tst_DatabaseEntryDialog)
#include "tst_database_entry_dialog.moc"
