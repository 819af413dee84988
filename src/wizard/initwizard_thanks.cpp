#include "wizard/initwizard_thanks.h"

#include "database/localserver.h"
#include "database/msettings.h"
#include "ui_initwizard_thanks.h"

namespace {

const QString kPassword = QStringLiteral("password");

QString hostOf(const QVariantMap &entry)
{
    return entry.value(QStringLiteral("hostname")).toString();
}

int portOf(const QVariantMap &entry)
{
    return entry.value(QStringLiteral("port")).toInt();
}

QString databaseOf(const QVariantMap &entry)
{
    return entry.value(QStringLiteral("database")).toString();
}

// Moves a password kept as plain text into the credential store; the plain
// copy goes either way (a store that refuses says so itself).
void movePassword(
    const QString &hostname, int port, const QString &database, const QString &field, const QString &plain)
{
    if (!plain.isEmpty())
        MSettings::writePassword(hostname, port, database, field, plain);
}

// Moves the plain password of a connection the wizard replaces, kept in the
// setting plainKey, into the store under that connection, unless the store
// holds one there (which is the one that connection read). The plain key
// goes either way: left behind, it would be read as the fallback of the
// new connection and sent to a server it was never meant for.
void moveReplacedPassword(
    const QString &hostname, int port, const QString &database, const QString &field, const QString &plainKey)
{
    MSettings *settings = MSettings::instance();
    if (MSettings::readPassword(hostname, port, database, field, QString()).isEmpty())
        movePassword(hostname, port, database, field, settings->value(plainKey).toString());
    settings->remove(plainKey);
}

// Stores the password of a new entry. An empty one is written only over a
// stored one, which would otherwise still be read for the entry.
void storePassword(const QVariantMap &entry, const QString &password)
{
    const QString stored
        = MSettings::readPassword(hostOf(entry), portOf(entry), databaseOf(entry), kPassword, QString());
    if (!password.isEmpty() || !stored.isEmpty())
        MSettings::writePassword(hostOf(entry), portOf(entry), databaseOf(entry), kPassword, password);
}

} // namespace

INITWIZARD_thanks::INITWIZARD_thanks(QWidget *parent) : QWizardPage(parent), ui(new Ui::INITWIZARD_thanks)
{
    ui->setupUi(this);
}

INITWIZARD_thanks::~INITWIZARD_thanks()
{
    delete ui;
}

QVariantMap INITWIZARD_thanks::newEntry(const QString &side) const
{
    const auto value
        = [&](const char *name) { return field(QStringLiteral("f_%1db_%2").arg(side, QLatin1String(name))); };
    QVariantMap entry;
    entry.insert(QStringLiteral("hostname"), value("hostname").toString());
    entry.insert(QStringLiteral("port"), value("port").toInt());
    entry.insert(QStringLiteral("database"), value("database").toString());
    entry.insert(QStringLiteral("ssl"), value("ssl").toBool());
    entry.insert(QStringLiteral("user"), value("user").toString());
    entry.insert(kPassword, QString());
    return entry;
}

void INITWIZARD_thanks::initializePage()
{
    MSettings *settings = MSettings::instance();

    QVariantList entries;
    const QVariantList old = settings->value(QStringLiteral("db/databases")).toList();
    for (const QVariant &item : old) {
        QVariantMap entry = item.toMap();
        entry.remove(QStringLiteral("flag"));
        for (const QString &field : { kPassword, QStringLiteral("srvadmpassword") }) {
            if (!entry.contains(field))
                continue;
            movePassword(
                hostOf(entry), portOf(entry), databaseOf(entry), field, entry.value(field).toString());
            entry.insert(field, QString());
        }
        entries.append(entry);
    }

    // The plain passwords of the connections being replaced, the user's and
    // the server administrator's of the working one and the partner's.
    const QString oldHost = settings->value(QStringLiteral("db/hostname")).toString();
    const int oldPort = settings->value(QStringLiteral("db/port")).toInt();
    const QString oldDatabase = settings->value(QStringLiteral("db/dbname")).toString();
    moveReplacedPassword(oldHost, oldPort, oldDatabase, kPassword, QStringLiteral("db/password"));
    moveReplacedPassword(
        oldHost, oldPort, oldDatabase, QStringLiteral("srvadmpassword"), QStringLiteral("db/srvadmpassword"));
    moveReplacedPassword(settings->value(QStringLiteral("db/hostname_remote")).toString(),
        settings->value(QStringLiteral("db/port_remote")).toInt(),
        settings->value(QStringLiteral("db/database_remote")).toString(), kPassword,
        QStringLiteral("db/password_remote"));

    QVariantMap local = newEntry(QStringLiteral("local"));
    const QString owner = field(QStringLiteral("f_user_id")).toString();
    local.insert(QStringLiteral("owner"), owner);
    local.insert(QStringLiteral("flag"), QStringLiteral("local"));
    // The password goes into the store before the keys that choose the
    // connection: the store's waits run the event loop, and a request made
    // meanwhile reads the working connection whole, the old one or the new
    // one, never the new login without its password (which the server
    // refuses, and the user is asked for a login just given).
    storePassword(local, field(QStringLiteral("f_localdb_password")).toString());
    settings->setValue(QStringLiteral("db/hostname"), hostOf(local));
    settings->setValue(QStringLiteral("db/port"), portOf(local));
    settings->setValue(QStringLiteral("db/dbname"), databaseOf(local));
    settings->setValue(QStringLiteral("db/user"), local.value(QStringLiteral("user")));
    settings->setValue(QStringLiteral("db/ssl"), local.value(QStringLiteral("ssl")));
    settings->setValue(QStringLiteral("db/owner"), owner.toUtf8());
    entries.append(local);

    if (!field(QStringLiteral("f_remotedb_hostname")).toString().isEmpty()
        && !field(QStringLiteral("f_remotedb_database")).toString().isEmpty()) {
        QVariantMap remote = newEntry(QStringLiteral("remote"));
        remote.insert(QStringLiteral("flag"), QStringLiteral("remote"));
        // Serves "db/password_remote" as well; stored first for the same
        // reason.
        storePassword(remote, field(QStringLiteral("f_remotedb_password")).toString());
        settings->setValue(QStringLiteral("db/hostname_remote"), hostOf(remote));
        settings->setValue(QStringLiteral("db/port_remote"), portOf(remote));
        settings->setValue(QStringLiteral("db/database_remote"), databaseOf(remote));
        settings->setValue(QStringLiteral("db/ssl_remote"), remote.value(QStringLiteral("ssl")));
        settings->setValue(QStringLiteral("db/user_remote"), remote.value(QStringLiteral("user")));
        entries.append(remote);
    }

    settings->setValue(QStringLiteral("db/databases"), entries);
    settings->sync();
    // The run command's local server keeps its administrator for the
    // program.
    LOCAL_SERVER::adoptForWorkingDatabase();
}
