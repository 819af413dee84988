/*
 * Drives the real login prompt and checks what its answer leaves in the settings and in the
 * password store. Most cases write a db/databases list, let runPrompt() arm a timer that answers
 * the prompt and call PASSWORDASKER::ask(), then compare the list entries, the working login under
 * db/ and the stored passwords. The prompt object is shared by all cases, which is why state is
 * reset before each one. The last two cases come in by other ways: a worker thread, and a request
 * refused with 401 by a local server.
 */
#include "database/msettings.h"
#include "database/request.h"
#include "standin.h"
#include "testsupport.h"
#include "widgets/globals.h"
#include "widgets/passwordasker.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>

namespace {

// The exact set of keys an entry must have once an accepted prompt has rewritten the list: missing
// ones are added, others are dropped.
const char *const kTenKeys[] = { "hostname", "port", "ssl", "database", "flag", "user", "password",
    "srvadmuser", "srvadmpassword", "owner" };

// Builds a db/databases entry with all ten keys. The port is a QVariant so that a case can store
// it as text. Both passwords start empty, so one found later comes from the prompt or from the
// case itself.
QVariantMap entry(const QString &host, const QVariant &port, bool ssl, const QString &database,
    const QString &flag = QString(), const QString &user = QStringLiteral("old-user"))
{
    QVariantMap map;
    map.insert(QStringLiteral("hostname"), host);
    map.insert(QStringLiteral("port"), port);
    map.insert(QStringLiteral("ssl"), ssl);
    map.insert(QStringLiteral("database"), database);
    map.insert(QStringLiteral("flag"), flag);
    map.insert(QStringLiteral("user"), user);
    map.insert(QStringLiteral("password"), QString());
    map.insert(QStringLiteral("srvadmuser"), QStringLiteral("old-admin"));
    map.insert(QStringLiteral("srvadmpassword"), QString());
    map.insert(QStringLiteral("owner"), QStringLiteral("person-1"));
    return map;
}

// Builds the map given to ask(). The database is under "db" here but under "database" in an entry,
// so the two maps can't be swapped.
QVariantMap login(const QString &host, int port, bool ssl, const QString &db, bool adminRequired = false,
    const QString &user = QStringLiteral("old-user"))
{
    QVariantMap map;
    map.insert(QStringLiteral("hostname"), host);
    map.insert(QStringLiteral("port"), port);
    map.insert(QStringLiteral("ssl"), ssl);
    map.insert(QStringLiteral("db"), db);
    map.insert(QStringLiteral("user"), user);
    map.insert(QStringLiteral("admin_required"), adminRequired);
    return map;
}

// Gives the name a password is stored under: host h, port 6984, database crm and field password
// make h:6984/crm/password. The scheme is not part of it, so two entries that differ only in ssl
// share one name.
QString key(const QString &host, int port, const QString &db, const QString &field)
{
    return QStringLiteral("%1:%2/%3/%4").arg(host).arg(port).arg(db, field);
}

QVariantList databases()
{
    return MSettings::instance()->value(QStringLiteral("db/databases")).toList();
}

// What the prompt showed when it opened, and what it is to answer.
struct Prompt
{
    explicit Prompt(const QString &answerUser = QString(), const QString &answerPassword = QString())
        : user(answerUser), password(answerPassword)
    {
    }

    QString user;
    QString password;
    // False closes the prompt with Escape; user and password are then never typed.
    bool accept = true;
    // Called while the prompt is open, before it is answered.
    std::function<void()> whileOpen;

    // From here on the fields are results, written by answerNextPrompt(). A count of 0 means that
    // no prompt was seen.
    int opened = 0;
    QString shownUrl;
    QString shownUser;
    QString shownPassword;
    QString shownNotice;
    bool modal = false;
};

// Answers the next prompt once it is on screen: the prompt runs modally in
// a nested event loop, so the answer comes from a timer.
void answerNextPrompt(Prompt *prompt)
{
    // Looks again every 10 ms until the prompt is visible, passing the same pointer on each time.
    // The Prompt object must therefore stay alive until it has been answered.
    QTimer::singleShot(10, [prompt] {
        PASSWORDASKER *asker = PASSWORDASKER::instance();
        if (!asker || !asker->isVisible()) {
            answerNextPrompt(prompt);
            return;
        }
        ++prompt->opened;
        prompt->shownUrl = asker->findChild<QLabel *>(QStringLiteral("f_url"))->text();
        prompt->shownNotice = asker->findChild<QLabel *>(QStringLiteral("f_admin"))->text();
        auto *user = asker->findChild<QLineEdit *>(QStringLiteral("f_user"));
        auto *password = asker->findChild<QLineEdit *>(QStringLiteral("f_password"));
        // Read before anything is typed, so these hold what the prompt offered and not the answer.
        prompt->shownUser = user->text();
        prompt->shownPassword = password->text();
        prompt->modal = QApplication::activeModalWidget() == asker;
        // Runs after the shown values are recorded and before the answer, so a case can disturb
        // the open prompt and compare it with how it looked at first.
        if (prompt->whileOpen)
            prompt->whileOpen();
        if (prompt->accept) {
            user->setText(prompt->user);
            password->setText(prompt->password);
            QTest::mouseClick(asker->findChild<QPushButton *>(QStringLiteral("f_ok")), Qt::LeftButton);
        } else {
            QTest::keyClick(asker, Qt::Key_Escape);
        }
    });
}

} // namespace

class tst_PasswordAsker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        // The real prompt is what this test answers.
        TestSupport::failOnUnansweredQuestions(false);
    }
    // QtTest calls this before each test function and, for a data-driven one, before each row, so
    // rows don't see each other's settings.
    void init()
    {
        TestSupport::resetState();
        // Host names of their own per case: nothing an earlier case stored in
        // the Secret Service answers for this one.
        m_host
            = QStringLiteral("%1.example").arg(QString::fromLatin1(QTest::currentTestFunction()).toLower());
        // The row's tag goes in front with its spaces turned into hyphens: "other port" makes a
        // host that starts with "other-port.". Without it, all rows of a function would share one
        // host and so the same password names.
        if (QTest::currentDataTag())
            m_host.prepend(
                QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))
                + '.');
        MSettings *settings = MSettings::instance();
        // The working login each case starts from. The user names equal the defaults in entry(),
        // so "old-user" or "old-admin" in a later check means that the value was left alone.
        settings->setValue(QStringLiteral("db/hostname"), m_host);
        settings->setValue(QStringLiteral("db/port"), 6984);
        settings->setValue(QStringLiteral("db/dbname"), QStringLiteral("crm"));
        settings->setValue(QStringLiteral("db/ssl"), true);
        settings->setValue(QStringLiteral("db/user"), QStringLiteral("old-user"));
        settings->setValue(QStringLiteral("db/srvadmuser"), QStringLiteral("old-admin"));
    }

    void okStoresIntoTheMatchingWorkingEntry();
    void entryMatchesByHostPortSslAndDatabase_data();
    void entryMatchesByHostPortSslAndDatabase();
    void everyMatchingEntryIsUpdatedAndNormalised();
    void serverDatabaseStoresTheServerAdministrator();
    void serverDatabaseEntryGetsBothLogins();
    void administratorRightsGoToTheAdministratorLogin();
    void cancelWritesNothing();
    void secondRefusalWhileOpenIsDropped();
    void emptyListStaysEmpty();
    void askFromWorkerThreadPromptsInGuiThread();
    void refusedRequestPromptsAndNextRequestUsesTheAnswer();

private:
    // Opens one prompt, has it answered and returns true only if finished() came exactly once
    // within 30 seconds. The spy and the timer are set up before ask(), so neither the signal nor
    // the prompt is missed. QSignalSpy::wait() reports only signals that arrive while it waits, so
    // this relies on ask() returning before the prompt is answered.
    bool runPrompt(const QVariantMap &data, Prompt *prompt)
    {
        QSignalSpy finished(PASSWORDASKER::instance(), SIGNAL(finished()));
        answerNextPrompt(prompt);
        PASSWORDASKER::ask(data);
        return finished.wait(30000) && finished.count() == 1;
    }

    QString m_host;
};

// The plain case: the matching entry is flagged "local", so the new name must reach both the list
// and db/user, while the password goes to the password store alone. The second entry differs only
// in ssl and must keep its user.
void tst_PasswordAsker::okStoresIntoTheMatchingWorkingEntry()
{
    MSettings *settings = MSettings::instance();
    // A plain password left over in the settings; accepting the prompt must remove the key itself,
    // not just empty it.
    settings->setValue(QStringLiteral("db/password"), QStringLiteral("older-plain"));
    settings->setValue(QStringLiteral("db/databases"),
        QVariantList() << entry(m_host, 6984, true, QStringLiteral("crm"), QStringLiteral("local"))
                       << entry(m_host, 6984, false, QStringLiteral("crm")));

    Prompt prompt { QStringLiteral("alice"), QStringLiteral("pw-alice") };
    QVERIFY(runPrompt(login(m_host, 6984, true, QStringLiteral("crm")), &prompt));

    QCOMPARE(prompt.opened, 1);
    QVERIFY(prompt.modal);
    QCOMPARE(prompt.shownUrl, QStringLiteral("https://%1:6984/crm").arg(m_host));
    QCOMPARE(prompt.shownUser, QStringLiteral("old-user"));
    QCOMPARE(prompt.shownNotice, QString());
    QVERIFY(!PASSWORDASKER::instance()->isVisible());

    const QVariantList list = databases();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0).toMap().value(QStringLiteral("user")).toString(), QStringLiteral("alice"));
    QCOMPARE(list.at(0).toMap().value(QStringLiteral("password")).toString(), QString());
    QCOMPARE(list.at(1).toMap().value(QStringLiteral("user")).toString(), QStringLiteral("old-user"));
    QCOMPARE(settings->value(QStringLiteral("db/user")).toString(), QStringLiteral("alice"));
    QCOMPARE(settings->value(QStringLiteral("db/srvadmuser")).toString(), QStringLiteral("old-admin"));
    QVERIFY(!settings->contains(QStringLiteral("db/password")));

    // Read back through the test helper and through MSettings::readPassword(), which shows that
    // both find the password under the same host, port, database and field.
    QCOMPARE(
        TestSupport::storedPassword(key(m_host, 6984, QStringLiteral("crm"), QStringLiteral("password"))),
        QStringLiteral("pw-alice"));
    QCOMPARE(
        MSettings::readPassword(m_host, 6984, QStringLiteral("crm"), QStringLiteral("password"), QString()),
        QStringLiteral("pw-alice"));
    // Brings the file up to date before it is read. Without this the search for the new password
    // could pass just because it had not been written yet.
    settings->sync();
    QFile file(settings->fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray onDisk = file.readAll();
    QVERIFY(!onDisk.contains("pw-alice"));
    QVERIFY(!onDisk.contains("older-plain"));
}

void tst_PasswordAsker::entryMatchesByHostPortSslAndDatabase_data()
{
    QTest::addColumn<QString>("host"); // empty: the case's own host
    QTest::addColumn<QVariant>("port");
    QTest::addColumn<bool>("ssl");
    QTest::addColumn<QString>("database");
    QTest::addColumn<bool>("matches");

    QTest::newRow("same") << QString() << QVariant(6984) << true << QStringLiteral("crm") << true;
    // A port kept as text must match the number 6984 in the login, so the comparison can't depend
    // on the type of the variant.
    QTest::newRow("port as text") << QString() << QVariant(QStringLiteral("6984")) << true
                                  << QStringLiteral("crm") << true;
    // "upper" is a marker, not a host. The rows are built before init() sets the host for each of
    // them, so the test itself puts in the upper-case name. The host was made lower case, so the
    // two differ in case alone, and that must be enough not to match.
    QTest::newRow("host in other case")
        << QStringLiteral("upper") << QVariant(6984) << true << QStringLiteral("crm") << false;
    QTest::newRow("other port") << QString() << QVariant(5984) << true << QStringLiteral("crm") << false;
    QTest::newRow("other scheme") << QString() << QVariant(6984) << false << QStringLiteral("crm") << false;
    QTest::newRow("other database") << QString() << QVariant(6984) << true << QStringLiteral("crm2") << false;
}

void tst_PasswordAsker::entryMatchesByHostPortSslAndDatabase()
{
    QFETCH(QString, host);
    QFETCH(QVariant, port);
    QFETCH(bool, ssl);
    QFETCH(QString, database);
    QFETCH(bool, matches);

    const QString entryHost = host == QLatin1String("upper") ? m_host.toUpper() : m_host;
    MSettings::instance()->setValue(
        QStringLiteral("db/databases"), QVariantList() << entry(entryHost, port, ssl, database));
    Prompt prompt { QStringLiteral("bob"), QStringLiteral("pw-bob") };
    QVERIFY(runPrompt(login(m_host, 6984, true, QStringLiteral("crm")), &prompt));

    const QVariantMap stored = databases().value(0).toMap();
    QCOMPARE(stored.value(QStringLiteral("user")).toString(),
        matches ? QStringLiteral("bob") : QStringLiteral("old-user"));
    bool found = false;
    // Looks under the entry's own host, port and database. In the "other scheme" row this is the
    // very name a matching entry would use, so finding nothing there shows that the prompt stored
    // no password for the login either.
    const QString password = TestSupport::storedPassword(
        key(entryHost, port.toInt(), database, QStringLiteral("password")), &found);
    QCOMPARE(found, matches);
    if (matches)
        QCOMPARE(password, QStringLiteral("pw-bob"));
    // Not flagged "local": the working login stays.
    QCOMPARE(MSettings::instance()->value(QStringLiteral("db/user")).toString(), QStringLiteral("old-user"));
}

void tst_PasswordAsker::everyMatchingEntryIsUpdatedAndNormalised()
{
    // Has no host, port or scheme in common with the login, only the database name, so its values
    // must come through unchanged.
    QVariantMap withExtra = entry(QStringLiteral("elsewhere.example"), 5984, false, QStringLiteral("crm"));
    withExtra.insert(QStringLiteral("comment"), QStringLiteral("not one of the ten"));
    withExtra.insert(QStringLiteral("password"), QStringLiteral("older-plain"));
    // Holds one key of the ten; the other nine must be added when the list is rewritten.
    QVariantMap sparse;
    sparse.insert(QStringLiteral("hostname"), QStringLiteral("sparse.example"));
    // The two matching entries are equal and stand at 0 and 2 with another between them, so an
    // update that stopped at the first match would fail.
    MSettings::instance()->setValue(QStringLiteral("db/databases"),
        QVariantList() << entry(m_host, 6984, true, QStringLiteral("crm")) << withExtra
                       << entry(m_host, 6984, true, QStringLiteral("crm")) << sparse);

    Prompt prompt { QStringLiteral("carol"), QStringLiteral("pw-carol") };
    QVERIFY(runPrompt(login(m_host, 6984, true, QStringLiteral("crm")), &prompt));

    const QVariantList list = databases();
    QCOMPARE(list.size(), 4);
    QCOMPARE(list.at(0).toMap().value(QStringLiteral("user")).toString(), QStringLiteral("carol"));
    QCOMPARE(list.at(2).toMap().value(QStringLiteral("user")).toString(), QStringLiteral("carol"));
    for (const QVariant &item : list) {
        QStringList keys;
        for (const char *name : kTenKeys)
            keys << QLatin1String(name);
        // QVariantMap::keys() returns its keys in ascending order, so the expected names need the
        // same order for the lists to compare equal.
        keys.sort();
        QCOMPARE(item.toMap().keys(), keys);
    }
    // The entry that did not match keeps its values, an older plain
    // password included; only the key beyond the ten is gone.
    const QVariantMap other = list.at(1).toMap();
    QCOMPARE(other.value(QStringLiteral("user")).toString(), QStringLiteral("old-user"));
    QCOMPARE(other.value(QStringLiteral("password")).toString(), QStringLiteral("older-plain"));
    QCOMPARE(
        list.at(3).toMap().value(QStringLiteral("hostname")).toString(), QStringLiteral("sparse.example"));
    // A key that was added holds a null value, not a made-up login.
    QVERIFY(list.at(3).toMap().value(QStringLiteral("user")).isNull());
}

// A login for _users concerns the whole server, so entries match by host, port and scheme whatever
// their database is. Entries 0 and 1 name crm and archive and both get the administrator; entry 2
// has another host and keeps its own.
void tst_PasswordAsker::serverDatabaseStoresTheServerAdministrator()
{
    MSettings::instance()->setValue(QStringLiteral("db/databases"),
        QVariantList() << entry(m_host, 6984, true, QStringLiteral("crm"), QStringLiteral("local"))
                       << entry(m_host, 6984, true, QStringLiteral("archive"))
                       << entry(QStringLiteral("other.example"), 6984, true, QStringLiteral("crm")));

    Prompt prompt { QStringLiteral("root"), QStringLiteral("pw-root") };
    QVERIFY(runPrompt(login(m_host, 6984, true, QStringLiteral("_users"), true), &prompt));
    QCOMPARE(prompt.shownNotice, QStringLiteral("Server administrator rights required"));
    QCOMPARE(prompt.shownUrl, QStringLiteral("https://%1:6984/_users").arg(m_host));

    const QVariantList list = databases();
    for (int i : { 0, 1 }) {
        const QVariantMap stored = list.at(i).toMap();
        QCOMPARE(stored.value(QStringLiteral("srvadmuser")).toString(), QStringLiteral("root"));
        QCOMPARE(stored.value(QStringLiteral("srvadmpassword")).toString(), QString());
        QCOMPARE(stored.value(QStringLiteral("user")).toString(), QStringLiteral("old-user"));
        // Each entry has its own copy of the password, because the database is part of the name:
        // one ends in /crm/srvadmpassword, the other in /archive/srvadmpassword.
        QCOMPARE(TestSupport::storedPassword(key(m_host, 6984,
                     stored.value(QStringLiteral("database")).toString(), QStringLiteral("srvadmpassword"))),
            QStringLiteral("pw-root"));
    }
    QCOMPARE(list.at(2).toMap().value(QStringLiteral("srvadmuser")).toString(), QStringLiteral("old-admin"));
    // One of the matching entries is flagged "local", so the working administrator follows the
    // answer, while the working user stays.
    QCOMPARE(
        MSettings::instance()->value(QStringLiteral("db/srvadmuser")).toString(), QStringLiteral("root"));
    QCOMPARE(MSettings::instance()->value(QStringLiteral("db/user")).toString(), QStringLiteral("old-user"));
}

void tst_PasswordAsker::serverDatabaseEntryGetsBothLogins()
{
    // An entry that names the server's own database matches both ways.
    MSettings::instance()->setValue(QStringLiteral("db/databases"),
        QVariantList() << entry(m_host, 6984, true, QStringLiteral("_users")));
    Prompt prompt { QStringLiteral("ivan"), QStringLiteral("pw-ivan") };
    // The administrator flag is left at false here, so it is the database name alone that brings
    // in the administrator fields.
    QVERIFY(runPrompt(login(m_host, 6984, true, QStringLiteral("_users")), &prompt));
    const QVariantMap stored = databases().value(0).toMap();
    QCOMPARE(stored.value(QStringLiteral("user")).toString(), QStringLiteral("ivan"));
    QCOMPARE(stored.value(QStringLiteral("srvadmuser")).toString(), QStringLiteral("ivan"));
    for (const QString &field : { QStringLiteral("password"), QStringLiteral("srvadmpassword") })
        QCOMPARE(TestSupport::storedPassword(key(m_host, 6984, QStringLiteral("_users"), field)),
            QStringLiteral("pw-ivan"));
}

void tst_PasswordAsker::administratorRightsGoToTheAdministratorLogin()
{
    MSettings::instance()->setValue(QStringLiteral("db/databases"),
        QVariantList() << entry(m_host, 6984, true, QStringLiteral("crm"), QStringLiteral("local")));

    // A request on the working database that needs administrator rights.
    Prompt admin { QStringLiteral("dbadmin"), QStringLiteral("pw-admin") };
    // The database is an ordinary one, so only the last argument, true, sends the answer to the
    // administrator fields.
    QVERIFY(runPrompt(login(m_host, 6984, true, QStringLiteral("crm"), true), &admin));
    QCOMPARE(admin.shownNotice, QStringLiteral("Server administrator rights required"));

    QVariantMap stored = databases().value(0).toMap();
    QCOMPARE(stored.value(QStringLiteral("srvadmuser")).toString(), QStringLiteral("dbadmin"));
    QCOMPARE(stored.value(QStringLiteral("user")).toString(), QStringLiteral("old-user"));
    QCOMPARE(
        MSettings::instance()->value(QStringLiteral("db/srvadmuser")).toString(), QStringLiteral("dbadmin"));
    QCOMPARE(MSettings::instance()->value(QStringLiteral("db/user")).toString(), QStringLiteral("old-user"));
    QCOMPARE(TestSupport::storedPassword(
                 key(m_host, 6984, QStringLiteral("crm"), QStringLiteral("srvadmpassword"))),
        QStringLiteral("pw-admin"));
    // Starts as the opposite of what is expected, so the check below passes only if
    // storedPassword() really reports that nothing was found.
    bool userPasswordStored = true;
    TestSupport::storedPassword(
        key(m_host, 6984, QStringLiteral("crm"), QStringLiteral("password")), &userPasswordStored);
    QVERIFY(!userPasswordStored);

    // The next, ordinary prompt has no notice and offers no password typed
    // for the earlier one.
    Prompt ordinary { QStringLiteral("dave"), QStringLiteral("pw-dave") };
    QVERIFY(runPrompt(login(m_host, 6984, true, QStringLiteral("crm")), &ordinary));
    QCOMPARE(ordinary.shownNotice, QString());
    QCOMPARE(ordinary.shownPassword, QString());
    stored = databases().value(0).toMap();
    // Both answers now stand side by side in one entry: the ordinary login replaced the user and
    // left the administrator from the first prompt alone.
    QCOMPARE(stored.value(QStringLiteral("user")).toString(), QStringLiteral("dave"));
    QCOMPARE(stored.value(QStringLiteral("srvadmuser")).toString(), QStringLiteral("dbadmin"));
}

void tst_PasswordAsker::cancelWritesNothing()
{
    QVariantMap withExtra = entry(m_host, 6984, true, QStringLiteral("crm"), QStringLiteral("local"));
    // Any rewrite of the list would drop this key, as it is not one of the ten. Finding the list
    // equal to the original at the end therefore shows that cancelling does not even tidy the
    // entries.
    withExtra.insert(QStringLiteral("comment"), QStringLiteral("kept"));
    MSettings::instance()->setValue(QStringLiteral("db/databases"), QVariantList() << withExtra);

    QWidget splash;
    splash.show();
    orvi::splashWindow = &splash;

    Prompt prompt;
    prompt.accept = false;
    // The result is kept and checked only after the global pointer is cleared. QVERIFY returns
    // from the function when it fails, which would leave splashWindow pointing to a widget that no
    // longer exists.
    const bool answered = runPrompt(login(m_host, 6984, true, QStringLiteral("crm")), &prompt);
    orvi::splashWindow = nullptr;
    QVERIFY(answered);
    QVERIFY(!splash.isVisible()); // the prompt is never hidden behind the splash
    QCOMPARE(prompt.opened, 1);
    QVERIFY(!PASSWORDASKER::instance()->isVisible());
    QCOMPARE(databases(), QVariantList() << withExtra);
    QCOMPARE(MSettings::instance()->value(QStringLiteral("db/user")).toString(), QStringLiteral("old-user"));
    bool found = true;
    TestSupport::storedPassword(key(m_host, 6984, QStringLiteral("crm"), QStringLiteral("password")), &found);
    QVERIFY(!found);
}

// While the prompt for crm is open, a second login arrives that differs in database, user and
// administrator flag. The open prompt must not change in any of these, and its answer must go to
// the first request alone.
void tst_PasswordAsker::secondRefusalWhileOpenIsDropped()
{
    MSettings::instance()->setValue(QStringLiteral("db/databases"),
        QVariantList() << entry(m_host, 6984, true, QStringLiteral("crm"))
                       << entry(m_host, 6984, true, QStringLiteral("other")));
    QString urlAfterSecondAsk;
    QString userAfterSecondAsk;
    Prompt prompt { QStringLiteral("erin"), QStringLiteral("pw-erin") };
    // Captures by reference, which works because runPrompt() returns only after the prompt is
    // done, while these locals still exist.
    prompt.whileOpen = [&] {
        PASSWORDASKER::ask(
            login(m_host, 6984, true, QStringLiteral("other"), true, QStringLiteral("someone")));
        QCoreApplication::processEvents(); // the second prompt's turn
        urlAfterSecondAsk = PASSWORDASKER::instance()->findChild<QLabel *>(QStringLiteral("f_url"))->text();
        userAfterSecondAsk
            = PASSWORDASKER::instance()->findChild<QLineEdit *>(QStringLiteral("f_user"))->text();
    };
    QVERIFY(runPrompt(login(m_host, 6984, true, QStringLiteral("crm")), &prompt));
    QCOMPARE(urlAfterSecondAsk, prompt.shownUrl);
    QCOMPARE(userAfterSecondAsk, QStringLiteral("old-user"));

    // Gives a second prompt that was only put off a turn to open, so that the check below would
    // notice it.
    QCoreApplication::processEvents();
    QVERIFY(!PASSWORDASKER::instance()->isVisible());
    const QVariantList list = databases();
    QCOMPARE(list.at(0).toMap().value(QStringLiteral("user")).toString(), QStringLiteral("erin"));
    // Nothing was stored for the dropped request.
    QCOMPARE(list.at(1).toMap().value(QStringLiteral("user")).toString(), QStringLiteral("old-user"));
    // The dropped login asked for administrator rights, so its answer would have landed in this
    // field and not in the user.
    QCOMPARE(list.at(1).toMap().value(QStringLiteral("srvadmuser")).toString(), QStringLiteral("old-admin"));
}

// An answer is written only into entries that already match. With no list at all none is created,
// and neither db/user nor the password store changes, although the prompt was accepted.
void tst_PasswordAsker::emptyListStaysEmpty()
{
    Prompt prompt { QStringLiteral("frank"), QStringLiteral("pw-frank") };
    QVERIFY(runPrompt(login(m_host, 6984, true, QStringLiteral("crm")), &prompt));
    QVERIFY(databases().isEmpty());
    QCOMPARE(MSettings::instance()->value(QStringLiteral("db/user")).toString(), QStringLiteral("old-user"));
    bool found = true;
    TestSupport::storedPassword(key(m_host, 6984, QStringLiteral("crm"), QStringLiteral("password")), &found);
    QVERIFY(!found);
}

void tst_PasswordAsker::askFromWorkerThreadPromptsInGuiThread()
{
    MSettings::instance()->setValue(
        QStringLiteral("db/databases"), QVariantList() << entry(m_host, 6984, true, QStringLiteral("crm")));
    // Set while the prompt is open, to the thread its code runs on, and read only after finished()
    // has arrived.
    QThread *promptThread = nullptr;
    Prompt prompt { QStringLiteral("gina"), QStringLiteral("pw-gina") };
    prompt.whileOpen = [&] { promptThread = QThread::currentThread(); };

    // The same order as in runPrompt(), which can't be used here because it calls ask() on the
    // thread of the test.
    QSignalSpy finished(PASSWORDASKER::instance(), SIGNAL(finished()));
    answerNextPrompt(&prompt);
    // Built on the test's thread and captured by value, so the worker reads neither m_host nor
    // anything else of the test object.
    const QVariantMap data = login(m_host, 6984, true, QStringLiteral("crm"));
    QScopedPointer<QThread> worker(QThread::create([data] { PASSWORDASKER::ask(data); }));
    worker->start();
    // QThread::wait() blocks the GUI thread without running its events, so the prompt can't be
    // answered meanwhile. An ask() that waited for the answer would run into the 10 seconds here.
    QVERIFY(worker->wait(10000)); // the caller does not wait for the answer
    QVERIFY(finished.wait(30000));
    QCOMPARE(promptThread, QCoreApplication::instance()->thread());
    QCOMPARE(databases().value(0).toMap().value(QStringLiteral("user")).toString(), QStringLiteral("gina"));
}

// Covers the whole way: a request is refused, the prompt stores a new login, and a new request
// sends it.
void tst_PasswordAsker::refusedRequestPromptsAndNextRequestUsesTheAnswer()
{
    StandIn standIn;
    // The replies are queued in the order they are needed: the 401 is for the first get(), the 200
    // for the one after the prompt.
    standIn.enqueue(
        StandIn::json(401, R"({"error":"unauthorized","reason":"Name or password is incorrect."})"));
    standIn.enqueue(StandIn::json(200, R"({"_id":"doc","_rev":"1-a"})"));
    MSettings *settings = MSettings::instance();
    settings->setValue(QStringLiteral("db/hostname"), QStringLiteral("127.0.0.1"));
    settings->setValue(QStringLiteral("db/port"), standIn.port());
    settings->setValue(QStringLiteral("db/ssl"), false);
    settings->setValue(QStringLiteral("db/dbname"), m_host); // a name of this case's own
    // Host, port, scheme and database equal the working settings above, so the refused login finds
    // this entry; the "local" flag carries the answer on to the login the next request uses.
    settings->setValue(QStringLiteral("db/databases"),
        QVariantList() << entry(
            QStringLiteral("127.0.0.1"), standIn.port(), false, m_host, QStringLiteral("local")));

    TestSupport::MessageLog log;
    QSignalSpy finished(PASSWORDASKER::instance(), SIGNAL(finished()));
    Prompt prompt { QStringLiteral("henry"), QStringLiteral("pw henry:ä") };
    answerNextPrompt(&prompt);
    QVariantMap answer;
    {
        // The inner scope destroys the refused request before the wait for finished(), so the rest
        // of the test does not lean on it.
        REQUEST refused;
        answer = refused.get(QByteArrayLiteral("doc"));
    }
    // The caller gets the login map at once; the prompt comes later.
    QCOMPARE(answer.value(QStringLiteral("db")).toString(), m_host);
    QCOMPARE(answer.value(QStringLiteral("user")).toString(), QStringLiteral("old-user"));
    QVERIFY(finished.wait(30000));
    QCOMPARE(prompt.opened, 1);

    REQUEST next;
    next.get(QByteArrayLiteral("doc"));
    // Exactly two requests arrived, one for each get(): the refused one is not sent again by
    // itself once the prompt is answered.
    QCOMPARE(standIn.count(), 2);
    // The password has a space, a colon and an umlaut on purpose. In Basic credentials the first
    // colon ends the user name, so the one in "pw henry:ä" belongs to the password. The text must
    // be turned into UTF-8 before Base64, which makes ä the two bytes C3 A4; Latin-1 would give a
    // different header.
    QCOMPARE(standIn.log().at(1).header("Authorization"),
        QByteArray("Basic ") + QString(QStringLiteral("henry:") + prompt.password).toUtf8().toBase64());
}

QTEST_MAIN(tst_PasswordAsker)
#include "tst_passwordasker.moc"
