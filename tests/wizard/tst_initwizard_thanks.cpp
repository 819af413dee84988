/*
 * Opens the wizard directly on its final page and checks what that page leaves in the settings, in
 * their file and in the credential store. The tests first write an earlier connection or part of
 * one into MSettings, hand the new values to finish() as wizard fields and then compare. Settings
 * and store are shared by all test functions, hence the reset in init. Every password begins with
 * "pw-", so one search of the settings file finds any that was left in plain text.
 */
#include "database/msettings.h"
#include "database/request.h"
#include "testsupport.h"
#include "wizard/initwizard.h"
#include "wizardfixture.h"

#include <QFile>
#include <QTest>
#include <QTimer>

using namespace WizardTest;

// The final page stores the outcome of the wizard: the database entries,
// the connection keys and every password in the credential store.
class tst_InitWizardThanks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init() { TestSupport::resetState(); }

    void storesEntriesAndMovesPasswordsIntoTheStore();
    void partnerNeedsHostAndDatabase_data();
    void partnerNeedsHostAndDatabase();
    void replacedConnectionsKeepNoPlainPassword_data();
    void replacedConnectionsKeepNoPlainPassword();
    void requestsMeanwhileReadAConnectionWhole();

private:
    // Runs the final page on these fields.
    static void finish(INITWIZARD &wizard, const QVariantMap &fields);
};

// QWizard enters its start page on the first show(), and the final page stores the outcome on
// being entered, so the results can be checked as soon as this returns. The fields have to be set
// before that. A misspelt field name only makes QWizard print a warning.
void tst_InitWizardThanks::finish(INITWIZARD &wizard, const QVariantMap &fields)
{
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
        wizard.setField(it.key(), it.value());
    wizard.setStartId(INITWIZARD::PageThanks);
    wizard.show();
}

void tst_InitWizardThanks::storesEntriesAndMovesPasswordsIntoTheStore()
{
    MSettings *settings = MSettings::instance();
    // This entry has both kinds of password, a user's and an administrator's, and the flag of a
    // working database. The next one has the partner's flag and no password at all.
    const QVariantMap x { { "hostname", "x.example" }, { "port", 1 }, { "database", "xdb" }, { "user", "xu" },
        { "password", "pw-x" }, { "srvadmuser", "xa" }, { "srvadmpassword", "pw-xa" }, { "flag", "local" },
        { "owner", "o1" } };
    const QVariantMap y { { "hostname", "y.example" }, { "port", 2 }, { "database", "ydb" },
        { "flag", "remote" } };
    // The third element is a string and not a map. It keeps its place in the list but comes back
    // as an empty map.
    settings->setValue(QStringLiteral("db/databases"), QVariantList { x, y, QStringLiteral("no entry") });
    // The connection being replaced, with its password in plain text.
    settings->setValue(QStringLiteral("db/hostname"), QStringLiteral("w.example"));
    // Host w.example appears in none of the entries above, so its password can reach the store
    // only by way of these plain keys.
    settings->setValue(QStringLiteral("db/port"), 3);
    settings->setValue(QStringLiteral("db/dbname"), QStringLiteral("wdb"));
    settings->setValue(QStringLiteral("db/password"), QStringLiteral("pw-w"));
    // The wizard is given no administrator for the new connection. This key has to keep its value.
    settings->setValue(QStringLiteral("db/srvadmuser"), QStringLiteral("kept"));

    INITWIZARD wizard;
    finish(wizard,
        { { "f_localdb_hostname", " 127.0.0.1" }, { "f_localdb_port", 5985 },
            { "f_localdb_database", "orvi" }, { "f_localdb_ssl", true }, { "f_localdb_user", "lu" },
            { "f_localdb_password", "pw-local" }, { "f_user_id", "owner-1" },
            { "f_remotedb_hostname", "r.example" }, { "f_remotedb_port", 6984 },
            { "f_remotedb_database", "rdb" }, { "f_remotedb_user", "ru" },
            { "f_remotedb_password", "pw-remote" } });

    QVariantMap oldX = x;
    // The flags mark the connections in use, so the earlier entries lose theirs to the new ones.
    oldX.remove(QStringLiteral("flag"));
    // Passwords are emptied but their keys remain. The other old entry had no password key, and
    // none is added to it.
    oldX.insert(QStringLiteral("password"), QString());
    oldX.insert(QStringLiteral("srvadmpassword"), QString());
    QVariantMap oldY = y;
    oldY.remove(QStringLiteral("flag"));
    const QVariantMap local { { "hostname", " 127.0.0.1" }, { "port", 5985 }, { "database", "orvi" },
        { "ssl", true }, { "user", "lu" }, { "password", "" }, { "owner", "owner-1" }, { "flag", "local" } };
    // The partner's entry carries no owner, unlike the local one.
    const QVariantMap remote { { "hostname", "r.example" }, { "port", 6984 }, { "database", "rdb" },
        { "ssl", false }, { "user", "ru" }, { "password", "" }, { "flag", "remote" } };
    const QVariantList entries = settings->value(QStringLiteral("db/databases")).toList();
    // The old entries come first in their old order, then the local one, then the partner.
    QCOMPARE(entries, (QVariantList { oldX, oldY, QVariantMap(), local, remote }));

    QCOMPARE(settings->value(QStringLiteral("db/hostname")).toString(), QStringLiteral(" 127.0.0.1"));
    QCOMPARE(settings->value(QStringLiteral("db/port")).toInt(), 5985);
    // The names of the two sets of keys do not run parallel: the database is dbname for the
    // working connection and database_remote for the partner.
    QCOMPARE(settings->value(QStringLiteral("db/dbname")).toString(), QStringLiteral("orvi"));
    QCOMPARE(settings->value(QStringLiteral("db/user")).toString(), QStringLiteral("lu"));
    QCOMPARE(settings->value(QStringLiteral("db/ssl")).toBool(), true);
    QCOMPARE(settings->value(QStringLiteral("db/owner")).toByteArray(), QByteArray("owner-1"));
    QCOMPARE(settings->value(QStringLiteral("db/srvadmuser")).toString(), QStringLiteral("kept"));
    QCOMPARE(settings->value(QStringLiteral("db/hostname_remote")).toString(), QStringLiteral("r.example"));
    QCOMPARE(settings->value(QStringLiteral("db/port_remote")).toInt(), 6984);
    QCOMPARE(settings->value(QStringLiteral("db/database_remote")).toString(), QStringLiteral("rdb"));
    QCOMPARE(settings->value(QStringLiteral("db/ssl_remote")).toBool(), false);
    QCOMPARE(settings->value(QStringLiteral("db/user_remote")).toString(), QStringLiteral("ru"));

    // No password is left in the settings file, all are in the store.
    QFile file(settings->fileName());
    // The test does not call sync(), so the page itself must have written the settings to disk by
    // now. Asking MSettings instead would not show what the file holds.
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    QVERIFY2(!written.contains("pw-"), written.constData());
    // The store files a password under host:port/database/name, for example
    // x.example:1/xdb/srvadmpassword. Entries in the list, the replaced plain connection and the
    // two new connections are all covered.
    const QHash<QString, QString> stored { { "x.example:1/xdb/password", "pw-x" },
        { "x.example:1/xdb/srvadmpassword", "pw-xa" }, { "w.example:3/wdb/password", "pw-w" },
        { " 127.0.0.1:5985/orvi/password", "pw-local" }, { "r.example:6984/rdb/password", "pw-remote" } };
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
        QCOMPARE(TestSupport::storedPassword(it.key()), it.value());

    // A request built without arguments takes the working connection. The settings hold no
    // password any more, so pw-local must come from the store, and https follows from the SSL
    // field.
    REQUEST request;
    QCOMPARE(request.password, QStringLiteral("pw-local"));
    QCOMPARE(request.user, QStringLiteral("lu"));
    QCOMPARE(request.scheme, QStringLiteral("https"));
}

void tst_InitWizardThanks::partnerNeedsHostAndDatabase_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("database");
    QTest::addColumn<bool>("remote");
    QTest::newRow("host only") << "r.example"
                               << "" << false;
    QTest::newRow("database only") << ""
                                   << "rdb" << false;
    // Blanks are not trimmed: a host of two spaces counts as given, so the partner gets its entry
    // and its keys.
    QTest::newRow("host of blanks") << "  "
                                    << "rdb" << true;
}

void tst_InitWizardThanks::partnerNeedsHostAndDatabase()
{
    QFETCH(QString, host);
    QFETCH(QString, database);
    QFETCH(bool, remote);
    MSettings *settings = MSettings::instance();
    // An earlier partner makes the difference visible: without a complete new one this value has
    // to stay, with one it is replaced.
    settings->setValue(QStringLiteral("db/hostname_remote"), QStringLiteral("old.example"));

    INITWIZARD wizard;
    finish(wizard,
        { { "f_localdb_hostname", "127.0.0.1" }, { "f_localdb_database", "orvi" },
            { "f_remotedb_hostname", host }, { "f_remotedb_database", database } });

    const QVariantList entries = settings->value(QStringLiteral("db/databases")).toList();
    QCOMPARE(entries.size(), remote ? 2 : 1);
    QCOMPARE(entries.first().toMap().value(QStringLiteral("flag")).toString(), QStringLiteral("local"));
    // No person was set in the fields, and the owner is then empty.
    QCOMPARE(entries.first().toMap().value(QStringLiteral("owner")).toString(), QString());
    QCOMPARE(settings->value(QStringLiteral("db/hostname_remote")).toString(),
        remote ? host : QStringLiteral("old.example"));
    // For an incomplete partner the key is not even written with an empty value.
    QCOMPARE(settings->contains(QStringLiteral("db/database_remote")), remote);
}

void tst_InitWizardThanks::replacedConnectionsKeepNoPlainPassword_data()
{
    QTest::addColumn<bool>("partner");
    // The administrator password the store holds already for the replaced
    // connection (empty: none).
    QTest::addColumn<QString>("storedAdmin");
    QTest::newRow("no partner") << false << QString();
    QTest::newRow("partner") << true << QString();
    // The password in the store takes precedence over the plain one: pw-newer must still be there
    // afterwards, and pw-wa must not replace it.
    QTest::newRow("store holds a newer one") << false << QStringLiteral("pw-newer");
}

// The passwords of the connections the wizard replaces, left in plain keys
// by an older version, go into the store under those connections; none is
// offered to the servers chosen now.
void tst_InitWizardThanks::replacedConnectionsKeepNoPlainPassword()
{
    QFETCH(bool, partner);
    QFETCH(QString, storedAdmin);
    MSettings *settings = MSettings::instance();
    // Written under the same host, port and database as the plain keys below, so both passwords
    // claim the same place in the store.
    if (!storedAdmin.isEmpty())
        MSettings::writePassword(QStringLiteral("w.example"), 3, QStringLiteral("wdb"),
            QStringLiteral("srvadmpassword"), storedAdmin);
    // Two connections are replaced here, each with a plain password: the administrator's of the
    // working one and the user's of the partner.
    const QList<QPair<QString, QVariant>> old { { "db/hostname", "w.example" }, { "db/port", 3 },
        { "db/dbname", "wdb" }, { "db/srvadmuser", "wa" }, { "db/srvadmpassword", "pw-wa" },
        { "db/hostname_remote", "o.example" }, { "db/port_remote", 4 }, { "db/database_remote", "odb" },
        { "db/password_remote", "pw-o" } };
    for (const auto &setting : old)
        settings->setValue(setting.first, setting.second);
    // Puts the plain passwords into the file beforehand. The search of the file afterwards then
    // shows that they were taken out, not merely that they had not been written yet.
    settings->sync();

    QVariantMap fields { { "f_localdb_hostname", "127.0.0.1" }, { "f_localdb_port", 5985 },
        { "f_localdb_database", "orvi" }, { "f_localdb_password", "pw-local" } };
    // Without these fields the wizard names no new partner, yet the old partner's plain password
    // has to move to the store just the same.
    if (partner) {
        fields.insert("f_remotedb_hostname", "r.example");
        fields.insert("f_remotedb_port", 6984);
        fields.insert("f_remotedb_database", "rdb");
        fields.insert("f_remotedb_password", "pw-remote");
    }
    INITWIZARD wizard;
    finish(wizard, fields);

    QFile file(settings->fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    QVERIFY2(!written.contains("pw-"), written.constData());
    // The keys must be gone altogether. An empty value would still count as contained.
    QVERIFY(!settings->contains(QStringLiteral("db/srvadmpassword")));
    QVERIFY(!settings->contains(QStringLiteral("db/password_remote")));
    QCOMPARE(TestSupport::storedPassword(QStringLiteral("w.example:3/wdb/srvadmpassword")),
        storedAdmin.isEmpty() ? QStringLiteral("pw-wa") : storedAdmin);
    // Expected in both cases and under the old partner's address, whether or not a new partner
    // took its place.
    QCOMPARE(TestSupport::storedPassword(QStringLiteral("o.example:4/odb/password")), QStringLiteral("pw-o"));
    if (partner)
        QCOMPARE(TestSupport::storedPassword(QStringLiteral("r.example:6984/rdb/password")),
            QStringLiteral("pw-remote"));

    // What the start-up reads as the administrator password of the new
    // working database: nothing of the old one.
    QCOMPARE(MSettings::readPassword(settings->value(QStringLiteral("db/hostname")).toString(),
                 settings->value(QStringLiteral("db/port")).toInt(),
                 settings->value(QStringLiteral("db/dbname")).toString(), QStringLiteral("srvadmpassword"),
                 settings->value(QStringLiteral("db/srvadmpassword")).toString()),
        QString());
    // Only the password was bound to the old server; the administrator's name stays in its key.
    QCOMPARE(settings->value(QStringLiteral("db/srvadmuser")).toString(), QStringLiteral("wa"));
}

void tst_InitWizardThanks::requestsMeanwhileReadAConnectionWhole()
{
    // The store's waits run the event loop: whatever starts a request from
    // a timer then (the time tracker's first reload, say) reads the working
    // connection. It finds the replaced one or the new one, each with its
    // own password; the new login with no password is refused by the
    // server, and the user is asked for a login just typed in.
    MSettings *settings = MSettings::instance();
    settings->setValue(QStringLiteral("db/hostname"), QStringLiteral("w.example"));
    settings->setValue(QStringLiteral("db/port"), 3);
    settings->setValue(QStringLiteral("db/dbname"), QStringLiteral("wdb"));
    settings->setValue(QStringLiteral("db/user"), QStringLiteral("wu"));
    settings->setValue(QStringLiteral("db/password"), QStringLiteral("pw-w"));
    settings->setValue(QStringLiteral("db/hostname_remote"), QStringLiteral("v.example"));
    settings->setValue(QStringLiteral("db/port_remote"), 4);
    settings->setValue(QStringLiteral("db/database_remote"), QStringLiteral("vdb"));
    settings->setValue(QStringLiteral("db/user_remote"), QStringLiteral("vu"));
    settings->setValue(QStringLiteral("db/password_remote"), QStringLiteral("pw-v"));

    // Reads the partner as one string of host, user and password. The plain key's value is handed
    // to readPassword() as well, because at that moment the password may be in the settings or in
    // the store.
    const auto partner = [settings] {
        const QString host = settings->value(QStringLiteral("db/hostname_remote")).toString();
        const int port = settings->value(QStringLiteral("db/port_remote")).toInt();
        const QString database = settings->value(QStringLiteral("db/database_remote")).toString();
        return QStringLiteral("%1 %2 %3")
            .arg(host, settings->value(QStringLiteral("db/user_remote")).toString(),
                MSettings::readPassword(host, port, database, QStringLiteral("password"),
                    settings->value(QStringLiteral("db/password_remote")).toString()));
    };
    QStringList working;
    QStringList partners;
    // Notes each different connection once, in the order of its first appearance, so the last
    // element is the newest one seen.
    const auto read = [&] {
        REQUEST request;
        const QString seen = QStringLiteral("%1 %2 %3").arg(request.hostname, request.user, request.password);
        if (!working.contains(seen))
            working.append(seen);
        if (!partners.contains(partner()))
            partners.append(partner());
    };
    QTimer reader;
    connect(&reader, &QTimer::timeout, this, read);
    // With an interval of 0 the timer fires whenever the event loop has nothing else to do. It so
    // reads in the middle of the page's work each time the page waits.
    reader.start(0);
    INITWIZARD wizard;
    finish(wizard,
        { { "f_localdb_hostname", "l.example" }, { "f_localdb_port", 5985 }, { "f_localdb_database", "ldb" },
            { "f_localdb_user", "lu" }, { "f_localdb_password", "pw-l" },
            { "f_remotedb_hostname", "r.example" }, { "f_remotedb_port", 6984 },
            { "f_remotedb_database", "rdb" }, { "f_remotedb_user", "ru" },
            { "f_remotedb_password", "pw-r" } });
    reader.stop();
    // One more read by hand records the final state, as the timer need not have fired since the
    // last change. It also makes sure that neither list is empty when last() is called.
    read();

    // Whatever was read while the page stored was one connection whole;
    // the new ones are read after.
    const QStringList whole { QStringLiteral("w.example wu pw-w"), QStringLiteral("l.example lu pw-l"),
        QStringLiteral("v.example vu pw-v"), QStringLiteral("r.example ru pw-r") };
    // A string of mixed parts is in no list: "l.example wu pw-w" would be the new host with the
    // old login, and "l.example lu " the new login before its password could be read.
    for (const QString &seen : working + partners)
        QVERIFY2(whole.contains(seen), qPrintable(seen));
    QCOMPARE(working.last(), QStringLiteral("l.example lu pw-l"));
    QCOMPARE(partners.last(), QStringLiteral("r.example ru pw-r"));
}

QTEST_MAIN(tst_InitWizardThanks)
#include "tst_initwizard_thanks.moc"
