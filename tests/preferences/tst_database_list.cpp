/*
 * Drives the preferences dialog through its list of database entries and checks both what the list
 * shows and what the settings and the password store hold after OK. A test usually writes entries
 * with storeList, opens a Dialog, queues the handler for the next modal dialog, and only then
 * presses the button that opens it. Afterwards rows() shows the effect at once, while ok() saves
 * and waits until the dialog is gone. Tests that watch or refuse server requests point the working
 * entry at a StandIn. The settings and the queue of answers are shared state, so init prepares
 * both before each test.
 */
#include "admin/partner_url.h"
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "preferences/preferences.h"
#include "preferences/preferences_database.h"
#include "standin.h"
#include "store/db_create.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QAbstractItemView>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

namespace {

// Builds one entry in the form kept under db/databases. Every key but the password is present even
// when empty, because unchangedOkKeepsTheStoredList compares whole maps; the password key appears
// only when a password is given, as OK writes none back.
QVariantMap makeEntry(const QString &host, int port, const QString &database, const QString &flag,
    const QString &user = QString(), const QString &password = QString())
{
    QVariantMap entry;
    entry.insert(QStringLiteral("hostname"), host);
    entry.insert(QStringLiteral("port"), port);
    entry.insert(QStringLiteral("database"), database);
    entry.insert(QStringLiteral("ssl"), false);
    entry.insert(QStringLiteral("flag"), flag);
    entry.insert(QStringLiteral("user"), user);
    entry.insert(QStringLiteral("srvadmuser"), QString());
    entry.insert(QStringLiteral("owner"), QByteArray());
    if (!password.isEmpty())
        entry.insert(QStringLiteral("password"), password);
    return entry;
}

// Writes the list straight into the settings, past the dialog. Call it before creating the Dialog,
// which takes its rows from this setting.
void storeList(const QVariantList &entries)
{
    MSettings::instance()->setValue(QStringLiteral("db/databases"), entries);
}

QVariantList storedList()
{
    return MSettings::instance()->value(QStringLiteral("db/databases")).toList();
}

QString key(const QVariantMap &entry, const QString &field)
{
    return QStringLiteral("%1:%2/%3/%4")
        .arg(entry.value(QStringLiteral("hostname")).toString())
        .arg(entry.value(QStringLiteral("port")).toInt())
        .arg(entry.value(QStringLiteral("database")).toString(), field);
}

// The next entry dialog gets these fields (a null text: left as it is)
// and is accepted.
void answerEntry(const QString &host, const QString &database, const QString &user = QString(),
    const QString &password = QString(), int port = 5984)
{
    // The values are captured by copy because the handler runs later, when a button opens the
    // dialog and this function has long returned.
    DialogAnswerer::answerDialog([=](QDialog *dialog) {
        auto *entry = qobject_cast<PREFERENCES_database *>(dialog);
        // A failed check returns from the handler only, before accept(); the test function itself
        // goes on.
        QVERIFY(entry);
        // Null and empty differ here: QString() leaves the field alone, while an empty but
        // non-null text would clear it.
        if (!host.isNull())
            entry->setHostname(host);
        if (!database.isNull())
            entry->setDatabase(database);
        if (!user.isNull())
            entry->setUser(user);
        if (!password.isNull())
            entry->setPassword(password);
        // The port has no "leave it" value and is set on every call. An entry with a port other
        // than 5984 needs its own port passed again, or the edit moves it.
        entry->setPort(port);
        dialog->accept();
    });
}

// Owns one preferences dialog and works it through the object names of its widgets. The dialog is
// destroyed after OK, which the QPointer shows by turning null; the destructor then deletes a null
// pointer, which does nothing. A test that leaves early on a failed check still gets its open
// dialog deleted here.
class Dialog
{
public:
    Dialog() : dialog(new PREFERENCES(nullptr)) { }
    ~Dialog() { delete dialog.data(); }

    QAbstractItemView *view() const
    {
        return dialog->findChild<QAbstractItemView *>(QStringLiteral("f_db_view"));
    }
    QAbstractItemModel *model() const { return view()->model(); }
    // Finds tool buttons only; f_ok is a QPushButton, so ok() looks it up itself. A button that
    // opens a dialog needs its answer queued before the press.
    void press(const char *button) const { dialog->findChild<QToolButton *>(QLatin1String(button))->click(); }
    void select(int row) const { view()->setCurrentIndex(model()->index(row, 0)); }
    // Host and location of every row, top down.
    QStringList rows() const
    {
        QStringList shown;
        for (int row = 0; row < model()->rowCount(); ++row)
            shown << model()->index(row, 0).data().toString() + QLatin1Char('|')
                    + model()->index(row, 3).data().toString();
        return shown;
    }
    // Clicks OK and lets the event loop run until the dialog is destroyed, so the settings can be
    // read afterwards. No other method may follow on the same object, as each would go through the
    // null pointer.
    void ok()
    {
        dialog->findChild<QPushButton *>(QStringLiteral("f_ok"))->click();
        QTRY_VERIFY(dialog.isNull());
    }

    QPointer<PREFERENCES> dialog;
};

} // namespace

// The database list of the preferences: its five operations, how it is
// stored with its passwords, and the creation of the working database.
class tst_DatabaseList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void addPutsTheFirstEntryLocalAndLaterOnesOnTop();
    void markingMovesTheOneFlag();
    void changeKeepsFlagAndLocationAndTrimsTheLogin();
    void operationsWithoutCurrentRowDoNothing_data();
    void operationsWithoutCurrentRowDoNothing();
    void unchangedOkKeepsTheStoredList();
    void okLeavesNoPlainPassword();
    void passwordsOfAKeyNoEntryUsesAreRemoved();
    void listChangesCreateTheWorkingDatabase_data();
    void listChangesCreateTheWorkingDatabase();
    void refusedCreationIsToldOnceAndTheSaveCompletes();
    void okAsksOnlyWhatTheDatabaseNeeds_data();
    void okAsksOnlyWhatTheDatabaseNeeds();
    void changedEntryForgetsTheKeptPlainLoginAnswer_data();
    void changedEntryForgetsTheKeptPlainLoginAnswer();
};

void tst_DatabaseList::initTestCase()
{
    TestSupport::initTestCase();
}

// QTest calls this before each test function and, for those with a _data function, before each
// row, so every row starts from the same state.
void tst_DatabaseList::init()
{
    TestSupport::resetState();
    DialogAnswerer::startAnswering();
}

// Called after a failed check too, so answering ends however the test ended.
void tst_DatabaseList::cleanup()
{
    DialogAnswerer::stopAnswering();
}

// The first entry of an empty list is marked local by itself. The second one goes to row 0 without
// a mark and pushes the first down to row 1, which is why saved.at(1) is the local one. Its host
// and database must also arrive in the single keys of the working connection, db/hostname and
// db/dbname.
void tst_DatabaseList::addPutsTheFirstEntryLocalAndLaterOnesOnTop()
{
    Dialog dialog;
    answerEntry(QStringLiteral("first"), QStringLiteral("one"));
    dialog.press("f_db_add");
    QCOMPARE(dialog.rows(), QStringList({ QStringLiteral("first|Local") }));
    answerEntry(QStringLiteral("second"), QStringLiteral("two"));
    dialog.press("f_db_add");
    QCOMPARE(dialog.rows(), QStringList({ QStringLiteral("second|"), QStringLiteral("first|Local") }));

    // A cancelled dialog adds nothing.
    DialogAnswerer::answerDialog([](QDialog *entry) { entry->reject(); });
    dialog.press("f_db_add");
    QCOMPARE(dialog.model()->rowCount(), 2);

    // The cancelled dialog came last, so the saved size of 2 shows that it left nothing behind in
    // the stored list either.
    dialog.ok();
    const QVariantList saved = storedList();
    QCOMPARE(saved.size(), 2);
    QCOMPARE(saved.at(1).toMap().value(QStringLiteral("flag")).toString(), QStringLiteral("local"));
    QCOMPARE(saved.at(1).toMap().value(QStringLiteral("port")).toInt(), 5984);
    QCOMPARE(MSettings::instance()->value(QStringLiteral("db/hostname")).toString(), QStringLiteral("first"));
    QCOMPARE(MSettings::instance()->value(QStringLiteral("db/dbname")).toString(), QStringLiteral("one"));
}

// There is at most one local and one remote entry, and an entry has one mark at a time. Marking c
// local takes the mark from a and leaves b remote; marking a remote then takes that mark from b.
// When c, being local, is marked remote, it loses the first mark and takes the second from a.
void tst_DatabaseList::markingMovesTheOneFlag()
{
    storeList(
        { makeEntry("a", 1, "a", "local"), makeEntry("b", 2, "b", "remote"), makeEntry("c", 3, "c", "") });
    Dialog dialog;
    QCOMPARE(dialog.rows(), QStringList({ "a|Local", "b|Remote", "c|" }));
    dialog.select(2);
    dialog.press("f_db_local");
    QCOMPARE(dialog.rows(), QStringList({ "a|", "b|Remote", "c|Local" }));
    dialog.select(0);
    dialog.press("f_db_remote");
    QCOMPARE(dialog.rows(), QStringList({ "a|Remote", "b|", "c|Local" }));
    // The working entry made the partner leaves no working entry.
    dialog.select(2);
    dialog.press("f_db_remote");
    QCOMPARE(dialog.rows(), QStringList({ "a|", "b|", "c|Remote" }));

    dialog.ok();
    // The partner's connection is saved in keys of its own ending in _remote, here from row c with
    // port 3.
    QCOMPARE(
        MSettings::instance()->value(QStringLiteral("db/hostname_remote")).toString(), QStringLiteral("c"));
    QCOMPARE(MSettings::instance()->value(QStringLiteral("db/port_remote")).toInt(), 3);
    // No local entry: the working connection keeps what it had.
    QVERIFY(!MSettings::instance()->contains(QStringLiteral("db/hostname")));
}

// An edit replaces the connection fields and keeps the row and the flag. Spaces around database,
// user and password are cut, those around the host stay, so the password saved for " host ", port
// 7 and " db " is found under " host :7/db/password".
void tst_DatabaseList::changeKeepsFlagAndLocationAndTrimsTheLogin()
{
    storeList({ makeEntry("a", 1, "a", ""), makeEntry("b", 2, "b", "remote") });
    Dialog dialog;
    dialog.select(1);
    answerEntry(QStringLiteral(" host "), QStringLiteral(" db "), QStringLiteral(" user "),
        QStringLiteral(" pw "), 7);
    dialog.press("f_db_edit");
    QCOMPARE(dialog.rows(), QStringList({ "a|", " host |Remote" }));
    // Column 1 holds the port; rows() shows only column 0, the host, and column 3, the location.
    QCOMPARE(dialog.model()->index(1, 1).data().toInt(), 7);

    dialog.ok();
    const QVariantMap saved = storedList().at(1).toMap();
    QCOMPARE(saved.value(QStringLiteral("hostname")).toString(), QStringLiteral(" host "));
    QCOMPARE(saved.value(QStringLiteral("database")).toString(), QStringLiteral("db"));
    QCOMPARE(saved.value(QStringLiteral("user")).toString(), QStringLiteral("user"));
    QCOMPARE(saved.value(QStringLiteral("flag")).toString(), QStringLiteral("remote"));
    QCOMPARE(TestSupport::storedPassword(QStringLiteral(" host :7/db/password")), QStringLiteral("pw"));
}

// The buttons that work on the current row. f_db_add is not among them, since it adds to an empty
// list as well.
void tst_DatabaseList::operationsWithoutCurrentRowDoNothing_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::newRow("change") << QByteArray("f_db_edit");
    QTest::newRow("delete") << QByteArray("f_db_del");
    QTest::newRow("mark local") << QByteArray("f_db_local");
    QTest::newRow("mark remote") << QByteArray("f_db_remote");
}

void tst_DatabaseList::operationsWithoutCurrentRowDoNothing()
{
    QFETCH(QByteArray, button);
    storeList({ makeEntry("a", 1, "a", "local"), makeEntry("b", 2, "b", "") });
    Dialog dialog;
    // Clears the current row explicitly, so the test does not depend on whether the dialog opens
    // with one selected.
    dialog.view()->setCurrentIndex(QModelIndex());
    // Queued to be left over: if the edit button opened the entry dialog, a host would become x
    // and the number of pending answers would drop from 1 to 0.
    answerEntry(QStringLiteral("x"), QStringLiteral("x"));
    dialog.press(button.constData());
    QCOMPARE(dialog.rows(), QStringList({ "a|Local", "b|" }));
    QCOMPARE(DialogAnswerer::pendingAnswers(), 1);
}

// OK without a change must give back the same list, field by field. The flag "other" matters most:
// the view shows it like no mark at all, yet it has to survive the round trip and not come back
// empty.
void tst_DatabaseList::unchangedOkKeepsTheStoredList()
{
    const QVariantList stored = { makeEntry("A", 5984, "a", "local", "ua"),
        makeEntry("B", 5984, "b", "remote"), makeEntry("C", 5984, "c", "other") };
    storeList(stored);
    {
        Dialog dialog;
        QCOMPARE(dialog.rows(), QStringList({ "A|Local", "B|Remote", "C|" }));
        dialog.ok();
    }
    QCOMPARE(storedList(), stored);
}

// On OK, passwords move from the settings into the password store, whichever place they were read
// from. The local entry carries pw itself while its administrator's password sits in
// db/srvadmpassword; the remote entry has its password only in db/password_remote. Each must end
// up under the key() of its entry and be gone from the settings.
void tst_DatabaseList::okLeavesNoPlainPassword()
{
    // Two plain passwords of an older version: one in its entry, one as
    // the working connection's single key.
    QVariantMap local = makeEntry("127.0.0.1", 5984, "work", "local", "worker", "pw");
    local.insert(QStringLiteral("srvadmuser"), QStringLiteral("admin"));
    const QVariantMap remote = makeEntry("partner", 6984, "shared", "remote", "far");
    storeList({ local, remote });
    MSettings *settings = MSettings::instance();
    settings->setValue(QStringLiteral("db/srvadmpassword"), QStringLiteral("plain-admin"));
    settings->setValue(QStringLiteral("db/password_remote"), QStringLiteral("plain-remote"));

    Dialog dialog;
    QString shown;
    dialog.select(0);
    // Only looks at the password the entry dialog was opened with, then rejects, so nothing is
    // changed by looking. The comparison is made outside the handler, where a failure ends the
    // whole test.
    DialogAnswerer::answerDialog([&shown](QDialog *entry) {
        shown = qobject_cast<PREFERENCES_database *>(entry)->password();
        entry->reject();
    });
    dialog.press("f_db_edit");
    QCOMPARE(shown, QStringLiteral("pw"));
    dialog.ok();

    // Brings pending changes to disk first; otherwise the file read below could still have its
    // former content.
    settings->sync();
    QFile file(settings->fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // A secret is looked for after an equals sign, at the end of a line and after a quote. A bare
    // search would not do, as something as short as pw could turn up inside unrelated text.
    for (const char *secret : { "pw", "plain-admin", "plain-remote" })
        QVERIFY2(!text.contains(QByteArray("=") + secret) && !text.contains(QByteArray(secret) + "\n")
                && !text.contains(QByteArray("\"") + secret),
            secret);
    for (const QVariant &saved : storedList()) {
        QVERIFY(!saved.toMap().contains(QStringLiteral("password")));
        QVERIFY(!saved.toMap().contains(QStringLiteral("srvadmpassword")));
    }
    for (const char *plain : { "db/password", "db/srvadmpassword", "db/password_remote" })
        QVERIFY2(!settings->contains(QLatin1String(plain)), plain);

    QCOMPARE(TestSupport::storedPassword(key(local, "password")), QStringLiteral("pw"));
    QCOMPARE(TestSupport::storedPassword(key(local, "srvadmpassword")), QStringLiteral("plain-admin"));
    QCOMPARE(TestSupport::storedPassword(key(remote, "password")), QStringLiteral("plain-remote"));
    // The remote entry never had an administrator's password, yet something must be stored under
    // that key. An empty result alone could not tell a stored empty password from a missing one,
    // hence the flag.
    bool found = false;
    TestSupport::storedPassword(key(remote, "srvadmpassword"), &found);
    QVERIFY(found);

    // The request client reads the working connection from the store.
    MSettings::clearPasswordCache();
    // Created only after the cache was cleared, so the password has to come from the store and not
    // from memory left by the save.
    REQUEST request;
    QCOMPARE(request.user, QStringLiteral("worker"));
    QCOMPARE(request.password, QStringLiteral("pw"));
}

// A stored password lives as long as some entry has its host, port and database. The list holds
// twin twice: deleting one copy must keep twin-pw, while deleting the sole entry for host "only"
// must remove its password and its administrator's password.
void tst_DatabaseList::passwordsOfAKeyNoEntryUsesAreRemoved()
{
    const QVariantMap only = makeEntry("only", 1, "o", "", "u", "only-pw");
    const QVariantMap twin = makeEntry("twin", 2, "t", "", "u", "twin-pw");
    storeList({ only, twin, twin });
    {
        // This first OK moves the plain passwords from the entries into the store; without it
        // there would be nothing to remove in the second round.
        Dialog dialog;
        dialog.ok();
    }
    QCOMPARE(TestSupport::storedPassword(key(only, "password")), QStringLiteral("only-pw"));
    {
        Dialog dialog;
        // The lower row goes first. Deleting row 0 before it would move the others up, and row 2
        // would no longer exist.
        dialog.select(2);
        dialog.press("f_db_del");
        dialog.select(0);
        dialog.press("f_db_del");
        QCOMPARE(dialog.rows(), QStringList({ "twin|" }));
        dialog.ok();
    }
    // Starts as true, so the check passes only if the lookup itself reports the password as
    // missing.
    bool found = true;
    TestSupport::storedPassword(key(only, "password"), &found);
    QVERIFY(!found);
    TestSupport::storedPassword(key(only, "srvadmpassword"), &found);
    QVERIFY(!found);
    QCOMPARE(TestSupport::storedPassword(key(twin, "password")), QStringLiteral("twin-pw"));
}

// The column "creates" tells whether OK is expected to turn to the server. Adding, changing,
// deleting and marking local all lead there, even when the entry touched is not the working one;
// marking another entry remote does not.
void tst_DatabaseList::listChangesCreateTheWorkingDatabase_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("creates");
    QTest::newRow("only re-marked remote") << "remote" << false;
    QTest::newRow("added") << "add" << true;
    QTest::newRow("changed") << "change" << true;
    QTest::newRow("deleted another") << "delete" << true;
    QTest::newRow("marked local") << "local" << true;
}

void tst_DatabaseList::listChangesCreateTheWorkingDatabase()
{
    QFETCH(QString, change);
    QFETCH(bool, creates);
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    StandIn standIn;
    standIn.forwardTo(server.host, server.port);
    const QString database = TestSupport::freshDatabaseName(QStringLiteral("created"));
    int creations = 0;
    bool listWrittenFirst = true;
    standIn.setResponder([&](const StandIn::Logged &request, StandIn::Answer *) {
        // Only a PUT on the database's own path counts as a creation; documents written into it
        // have longer paths.
        if (request.method == "PUT" && request.path == "/" + database.toUtf8())
            ++creations;
        // The working entry is in the list before any request (its
        // administrator may join it later).
        bool listed = false;
        for (const QVariant &item : storedList()) {
            const QVariantMap entry = item.toMap();
            listed = listed
                || (entry.value(QStringLiteral("hostname")).toString() == QLatin1String("127.0.0.1")
                    && entry.value(QStringLiteral("port")).toInt() == standIn.port()
                    && entry.value(QStringLiteral("database")).toString() == database
                    && entry.value(QStringLiteral("flag")).toString() == QLatin1String("local"));
        }
        // Once false it stays false, so a single request sent before the list was stored fails the
        // test at the end.
        listWrittenFirst = listWrittenFirst && listed;
        return false;
    });
    // To mark the working entry local there must be a mark to move, so in that case the other
    // entry starts as the local one. In all other cases the working entry is local from the
    // beginning.
    const QVariantMap working = makeEntry("127.0.0.1", standIn.port(), database,
        change == QLatin1String("local") ? QString() : QStringLiteral("local"));
    const QVariantMap other = makeEntry(
        "elsewhere", 5984, "other", change == QLatin1String("local") ? QStringLiteral("local") : QString());
    storeList({ working, other });

    Dialog dialog;
    if (change == QLatin1String("remote")) {
        dialog.select(1);
        dialog.press("f_db_remote");
    } else if (change == QLatin1String("add")) {
        answerEntry(QStringLiteral("third"), QStringLiteral("third"));
        dialog.press("f_db_add");
    } else if (change == QLatin1String("change")) {
        dialog.select(0);
        answerEntry(QString(), QString(), QString(), QString(), standIn.port());
        dialog.press("f_db_edit");
    } else if (change == QLatin1String("delete")) {
        dialog.select(1);
        dialog.press("f_db_del");
    } else {
        dialog.select(0);
        dialog.press("f_db_local");
    }
    // Where only administrators make databases (CouchDB 3), the entry's
    // missing administrator is asked for once and kept with the entry.
    const bool asks = creates && !server.user.isEmpty();
    if (asks) {
        // Queued before OK, because the prompt comes up while the save is running.
        TestSupport::answerCredentialsPrompt(server.user, server.password);
    }
    dialog.ok();

    if (!creates) {
        QCOMPARE(standIn.count(), 0);
        return;
    }
    // Zero means that each queued answer was used: the entry dialog's for "add" and "change", and
    // the prompt's where one was due.
    QCOMPARE(DialogAnswerer::pendingAnswers(), 0);
    // The refused attempt and the one as administrator.
    QCOMPARE(creations, asks ? 2 : 1);
    if (asks) {
        const QVariantList stored = storedList();
        bool kept = false;
        for (const QVariant &item : stored) {
            const QVariantMap entry = item.toMap();
            kept = kept
                || (entry.value("database").toString() == database
                    && entry.value("srvadmuser").toString() == server.user);
        }
        QVERIFY(kept);
    }
    QVERIFY(listWrittenFirst);
    // It is not enough that the database exists: it must hold its version document and the design
    // document with the views.
    QScopedPointer<REQUEST> check(TestSupport::adminRequest(database));
    QCOMPARE(check->get(QByteArrayLiteral("dbversion")).value(QStringLiteral("dbversion")).toInt(), 240);
    QVERIFY(check->get(QByteArrayLiteral("_design/lists")).contains(QStringLiteral("views")));
    TestSupport::dropDatabase(database);
}

// A server that answers everything with 401 cannot stop the save. The user gets one message that
// names the database, and the list and the working connection are stored all the same.
void tst_DatabaseList::refusedCreationIsToldOnceAndTheSaveCompletes()
{
    StandIn standIn;
    standIn.setStandingAnswer(
        StandIn::json(401, R"({"error":"unauthorized","reason":"You are not a server admin."})"));
    storeList({ makeEntry("127.0.0.1", standIn.port(), "refused", "local") });
    TestSupport::MessageLog messages;
    Dialog dialog;
    dialog.select(0);
    // The entry is local already; marking it again still makes OK try the creation.
    dialog.press("f_db_local");
    dialog.ok();
    // The number of attempts is left open; only the number of messages is fixed.
    QVERIFY(standIn.count() >= 1);
    QCOMPARE(messages.count(), 1);
    QVERIFY(messages.allText().contains(QStringLiteral("refused")));
    QCOMPARE(MSettings::instance()->value(QStringLiteral("db/dbname")).toString(), QStringLiteral("refused"));
    QCOMPARE(storedList().size(), 1);
}

// The reason is looked for in the prompt and the message in the notice after the save. Both are
// empty for "current", where neither may appear; only the dismissed prompt leaves a database
// unmade and so has a message.
void tst_DatabaseList::okAsksOnlyWhatTheDatabaseNeeds_data()
{
    QTest::addColumn<QString>("state"); // of the working database: current, missing, outdated
    QTest::addColumn<bool>("answered"); // the administrator's prompt, where the server asks for it
    QTest::addColumn<QString>("reason"); // what the prompt says the login is for
    QTest::addColumn<QString>("message"); // told after a creation that did not happen
    QTest::newRow("current") << "current" << true << ""
                             << "";
    QTest::newRow("missing") << "missing" << true << "does not exist yet: it is to be created"
                             << "";
    QTest::newRow("older structures")
        << "outdated" << true << "is to be brought up to date for this version of Orvi"
        << "";
    QTest::newRow("missing, prompt dismissed")
        << "missing" << false << "does not exist yet: it is to be created"
        << "could not be created. Please, check the server administrator";
}

// OK after a change of the partner alone: a current working database is
// read with the entry's own login (one outside Latin-1 here) and nothing
// is asked; where something must be made, the server administrator is
// asked for, told what for, and a failure says what was not done.
void tst_DatabaseList::okAsksOnlyWhatTheDatabaseNeeds()
{
    QFETCH(QString, state);
    QFETCH(bool, answered);
    QFETCH(QString, reason);
    QFETCH(QString, message);
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    // The name and the password both contain characters beyond Latin-1. They are given as UTF-8
    // bytes, so the encoding of the source file plays no part.
    const QString user = TestSupport::ownName(QString::fromUtf8("\xc5\x81ukasz"));
    const QString password = QString::fromUtf8("p\xc3\xa4ssw\xc3\xb6rd\xe2\x82\xac");
    QScopedPointer<REQUEST> users(TestSupport::adminRequest(QStringLiteral("_users")));
    users->putRaw(QByteArray(), QByteArray()); // the in-memory server may lack it
    QVERIFY2(TestSupport::saveLogin(users.data(), user, password), users->body.constData());
    // Declared after the request it uses, so it runs before that request is destroyed, also when a
    // failed check leaves the function early. The guard for the database below follows the same
    // order of cleaning up.
    const auto removeLogin = qScopeGuard([&] { TestSupport::removeLogin(users.data(), user); });

    const QString database = TestSupport::freshDatabaseName(QStringLiteral("working"));
    const auto dropDatabase = qScopeGuard([&] { TestSupport::dropDatabase(database); });
    QScopedPointer<REQUEST> admin(TestSupport::adminRequest(database));
    // Except for "missing", a database with current structures is made and restricted to the new
    // login as its member, so that login is enough to read it.
    if (state != QLatin1String("missing")) {
        DB_CREATE creator;
        QVERIFY(creator.create(server.host.toUtf8(), server.port, false, database.toUtf8(),
            server.user.toUtf8(), server.password.toUtf8()));
        QVERIFY(TestSupport::restrictToMembers(admin.data(), { user }));
    }
    if (state == QLatin1String("outdated")) {
        // An older database is imitated by lowering the number in the version document. The
        // document is fetched first because CouchDB accepts an overwrite only with the current
        // revision, which the fetched map carries.
        QVariantMap version = admin->get(QByteArrayLiteral("dbversion"));
        version.insert(QStringLiteral("dbversion"), 230);
        QVERIFY(admin->put(version).value(QStringLiteral("ok")).toBool());
    }

    StandIn standIn;
    standIn.forwardTo(server.host, server.port);
    storeList({ makeEntry("127.0.0.1", standIn.port(), database, "local", user, password),
        makeEntry("partner.example", 5984, "other", "remote", "p", "old-pw") });
    Dialog dialog;
    // Only the partner's entry in row 1 is edited, and only its password; the default port of
    // answerEntry equals the one it has. The working entry stays as stored.
    dialog.select(1);
    answerEntry(QString(), QString(), QString(), QStringLiteral("new-pw"));
    dialog.press("f_db_edit");

    // Only a server that keeps creation to its administrators asks.
    const bool asks = state != QLatin1String("current") && !server.user.isEmpty();
    QString shownReason;
    if (asks) {
        DialogAnswerer::answerDialog([&](QDialog *prompt) {
            shownReason = prompt->findChild<QLabel *>(QStringLiteral("f_admin"))->text();
            // Leaves the prompt neither filled in nor accepted, which stands for a user who
            // dismisses it.
            if (!answered)
                return;
            prompt->findChild<QLineEdit *>(QStringLiteral("f_user"))->setText(server.user);
            prompt->findChild<QLineEdit *>(QStringLiteral("f_password"))->setText(server.password);
            prompt->accept();
        });
    }
    TestSupport::MessageLog messages;
    dialog.ok();

    // The entry dialog, and the prompt where it was needed.
    QCOMPARE(DialogAnswerer::pendingAnswers(), 0);
    QCOMPARE(DialogAnswerer::questions().size(), asks ? 2 : 1);
    if (asks) {
        QVERIFY2(shownReason.startsWith(QStringLiteral("Server administrator rights required\n")),
            qPrintable(shownReason));
        QVERIFY2(shownReason.contains(reason), qPrintable(shownReason));
    }
    if (state == QLatin1String("current")) {
        // Read with the entry's own login alone; nothing written.
        QVERIFY(standIn.count() > 0);
        // A write would show as a method other than GET, and another login as a different header.
        // The expected header encodes the login as UTF-8 before Base64, so a conversion through
        // Latin-1 would not match.
        for (const StandIn::Logged &request : standIn.log()) {
            QCOMPARE(request.method, QByteArray("GET"));
            QCOMPARE(request.header("Authorization"), "Basic " + (user + ':' + password).toUtf8().toBase64());
        }
    }
    // Where the server has no administrator no prompt appears, so there is nothing to dismiss:
    // even the row "missing, prompt dismissed" then ends with a current database and without a
    // message.
    if (message.isEmpty() || !asks) {
        QVERIFY2(messages.count() == 0, qPrintable(messages.allText()));
        QCOMPARE(admin->get(QByteArrayLiteral("dbversion")).value(QStringLiteral("dbversion")).toInt(),
            int(DB_CREATE::structureVersion));
    } else {
        QCOMPARE(messages.titles(), QStringList { QStringLiteral("Database not ready") });
        QVERIFY2(messages.allText().contains(message), qPrintable(messages.allText()));
    }
}

// "kept" is the expectation for the partner's entry. A new password alone ends the answer just as
// a new host does, while an edit of the other entry leaves it standing.
void tst_DatabaseList::changedEntryForgetsTheKeptPlainLoginAnswer_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("kept");
    QTest::newRow("nothing changed") << "none" << true;
    QTest::newRow("host") << "host" << false;
    QTest::newRow("password only") << "password" << false;
    QTest::newRow("deleted") << "delete" << false;
    QTest::newRow("another entry changed") << "other" << true;
}

// The answer "Yes to All" to sending a partner's login unencrypted holds
// until the partner's entry changes.
void tst_DatabaseList::changedEntryForgetsTheKeptPlainLoginAnswer()
{
    QFETCH(QString, change);
    QFETCH(bool, kept);
    const QVariantMap partner = makeEntry("partner.example", 5984, "b", "remote", "u", "pw");
    const QVariantMap other = makeEntry("other.example", 5984, "c", QString(), "v", "pw");
    storeList({ partner, other });
    // Both answers are given before the dialog opens. The checks at the end use the same maps, so
    // they ask about each connection as it was before the edit.
    PARTNER_URL::acceptPlainLogin(partner);
    PARTNER_URL::acceptPlainLogin(other);

    Dialog dialog;
    dialog.select(change == QLatin1String("other") ? 1 : 0);
    if (change == QLatin1String("host")) {
        answerEntry(QStringLiteral("moved.example"), QString());
        dialog.press("f_db_edit");
    } else if (change == QLatin1String("password") || change == QLatin1String("other")) {
        // One edit serves both cases; the row selected above decides whether it hits the partner
        // or the other entry.
        answerEntry(QString(), QString(), QString(), QStringLiteral("new-pw"));
        dialog.press("f_db_edit");
    } else if (change == QLatin1String("delete")) {
        dialog.press("f_db_del");
    }
    dialog.ok();

    QCOMPARE(PARTNER_URL::plainLoginAccepted(partner), kept);
    // The other entry loses its answer only when it was itself edited, so forgetting one answer
    // must not clear them all.
    QCOMPARE(PARTNER_URL::plainLoginAccepted(other), change != QLatin1String("other"));
}

QTEST_MAIN(tst_DatabaseList)
#include "tst_database_list.moc"
