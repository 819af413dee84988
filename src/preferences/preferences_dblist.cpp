// The database list of the preferences dialog: its rows, the five
// operations on them, and how the list is read from and written to the
// settings. The entry flagged "local" is the working database, the one
// flagged "remote" its replication partner.
//
// An entry's two passwords never stand in the settings: they live in the
// credential store under the entry's "<hostname>:<port>/<database>", the
// key the request client reads the working connection's password from.

#include "preferences/preferences.h"

#include "admin/partner_url.h"
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "preferences/preferences_database.h"
#include "store/db_create.h"
#include "ui_preferences.h"
#include "widgets/dialoganswerer.h"
#include "widgets/passwordasker.h"

#include <QPointer>
#include <QStandardItemModel>

namespace {

// Every entry carries one of these two flags or an empty one. The same strings are stored under
// "flag" in the settings and compared again on loading, so a changed spelling would leave existing
// entries without their role.
const QString kLocal = QStringLiteral("local");
const QString kRemote = QStringLiteral("remote");

QString field(const char *name)
{
    return QString::fromLatin1(name);
}

// Only the hostname, port and database pick the password: two entries that agree in these three
// share one, whatever their users are. The fallback is handed on to the reader; loadDatabases
// passes the plain password it found in the settings.
QString password(const QVariantMap &entry, const char *member, const QString &fallback)
{
    return MSettings::readPassword(entry.value(QStringLiteral("hostname")).toString(),
        entry.value(QStringLiteral("port")).toInt(), entry.value(QStringLiteral("database")).toString(),
        field(member), fallback);
}

// Reduces an entry to the three values its passwords are keyed by. The conversions give both sides
// the same types, so a port stored as the text "5984" and the number 5984 compare equal when
// saveDatabases looks for connections still in use. User, ssl and flag are left out: changing them
// does not make another connection.
QVariantMap connectionOf(const QVariantMap &entry)
{
    QVariantMap connection;
    connection.insert(QStringLiteral("hostname"), entry.value(QStringLiteral("hostname")).toString());
    connection.insert(QStringLiteral("port"), entry.value(QStringLiteral("port")).toInt());
    connection.insert(QStringLiteral("database"), entry.value(QStringLiteral("database")).toString());
    return connection;
}

} // namespace

// Any other flag, the empty one included, gives an empty text and so a blank cell. The text is
// translated, which is why the flag itself is kept in a role of its own and never read back from
// the cell.
QString PREFERENCES::locationText(const QString &flag)
{
    if (flag == kLocal)
        return tr("Local");
    if (flag == kRemote)
        return tr("Remote");
    return QString();
}

// Appends one row per stored entry and one element to loadedConnections; neither is cleared first,
// so a second call on the same dialog would double the list. Column 0 shows the hostname and
// carries the values that have no column under roles of their own.
void PREFERENCES::loadDatabases()
{
    MSettings *settings = MSettings::instance();
    const QVariantList stored = settings->value(QStringLiteral("db/databases")).toList();
    for (const QVariant &value : stored) {
        const QVariantMap entry = value.toMap();
        const QString flag = entry.value(QStringLiteral("flag")).toString();
        // A plain password left by an older version is read once; the next
        // save moves it into the credential store.
        QString plainPassword = entry.value(QStringLiteral("password")).toString();
        QString plainAdminPassword = entry.value(QStringLiteral("srvadmpassword")).toString();
        // The entry's own plain password goes first, and the single keys of the working database
        // and the partner serve only where it is empty. The partner has no such key for an
        // administrator password, and an entry without a flag has only its own values.
        if (flag == kLocal) {
            if (plainPassword.isEmpty())
                plainPassword = settings->value(QStringLiteral("db/password")).toString();
            if (plainAdminPassword.isEmpty())
                plainAdminPassword = settings->value(QStringLiteral("db/srvadmpassword")).toString();
        } else if (flag == kRemote && plainPassword.isEmpty()) {
            plainPassword = settings->value(QStringLiteral("db/password_remote")).toString();
        }

        // The count before the insertion is the index of the new last row: with two rows present
        // the entry becomes row 2. The stored order is kept that way.
        const int row = dbModel->rowCount();
        dbModel->insertRow(row);
        setCell(row, 0, Qt::EditRole, entry.value(QStringLiteral("hostname")).toString());
        setCell(row, 0, DbUserRole, entry.value(QStringLiteral("user")).toString());
        setCell(row, 0, DbPasswordRole, password(entry, "password", plainPassword));
        setCell(row, 0, DbSrvadmuserRole, entry.value(QStringLiteral("srvadmuser")).toString());
        setCell(row, 0, DbSrvadmpasswordRole, password(entry, "srvadmpassword", plainAdminPassword));
        setCell(row, 0, DbOwnerRole, entry.value(QStringLiteral("owner")).toByteArray());
        setCell(row, 0, DbSslRole, entry.value(QStringLiteral("ssl")).toBool());
        setCell(row, 1, Qt::EditRole, entry.value(QStringLiteral("port")).toInt());
        setCell(row, 2, Qt::EditRole, entry.value(QStringLiteral("database")).toString());
        setFlag(row, flag);
        // Remembers the connection as it was loaded, before the user can edit or delete it.
        // saveDatabases compares this list with the final rows to find the passwords to remove.
        loadedConnections.append(connectionOf(entry));
    }
}

void PREFERENCES::setCell(int row, int column, int role, const QVariant &value)
{
    dbModel->setData(dbModel->index(row, column), value, role);
}

// Writes the flag and its visible text together, so the two cannot drift apart. markCurrent and
// entry read the role alone.
void PREFERENCES::setFlag(int row, const QString &flag)
{
    setCell(row, 3, DbFlagRole, flag);
    setCell(row, 3, Qt::EditRole, locationText(flag));
}

// Leaves column 3 alone: an edited entry keeps its flag, and slotDbAdd sets the flag of a new one
// itself.
void PREFERENCES::setRow(int row, const PREFERENCES_database &dialog)
{
    setCell(row, 0, Qt::EditRole, dialog.hostname());
    setCell(row, 1, Qt::EditRole, dialog.port());
    setCell(row, 2, Qt::EditRole, dialog.database());
    setCell(row, 0, DbUserRole, dialog.user());
    setCell(row, 0, DbPasswordRole, dialog.password());
    setCell(row, 0, DbSrvadmuserRole, dialog.srvadmuser());
    setCell(row, 0, DbSrvadmpasswordRole, dialog.srvadmpassword());
    setCell(row, 0, DbOwnerRole, dialog.owner());
    setCell(row, 0, DbSslRole, dialog.ssl());
}

// Gathers a row into the map that is compared, stored and handed to createLocalDatabase, passwords
// included. The user, password and database texts are trimmed here rather than in the cells, so an
// edit that turns the user "anna" into "anna " does not count as a change in slotDbEdit.
QVariantMap PREFERENCES::entry(int row) const
{
    const auto cell = [this, row](int column, int role) { return dbModel->index(row, column).data(role); };
    QVariantMap entry;
    entry.insert(QStringLiteral("hostname"), cell(0, Qt::EditRole).toString());
    entry.insert(QStringLiteral("port"), cell(1, Qt::EditRole).toInt());
    entry.insert(QStringLiteral("database"), cell(2, Qt::EditRole).toString().trimmed());
    entry.insert(QStringLiteral("ssl"), cell(0, DbSslRole).toBool());
    entry.insert(QStringLiteral("flag"), cell(3, DbFlagRole).toString().trimmed());
    entry.insert(QStringLiteral("user"), cell(0, DbUserRole).toString().trimmed());
    entry.insert(QStringLiteral("password"), cell(0, DbPasswordRole).toString().trimmed());
    entry.insert(QStringLiteral("srvadmuser"), cell(0, DbSrvadmuserRole).toString().trimmed());
    entry.insert(QStringLiteral("srvadmpassword"), cell(0, DbSrvadmpasswordRole).toString().trimmed());
    entry.insert(QStringLiteral("owner"), cell(0, DbOwnerRole).toByteArray());
    return entry;
}

// Gives -1 when no row is current, which the callers take as nothing to do. The row of the view is
// used as a row of dbModel, so the view has to show that model in the same order.
int PREFERENCES::currentDbRow() const
{
    const QModelIndex current = ui->f_db_view->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void PREFERENCES::slotDbAdd()
{
    // Both the dialog and the preferences may be destroyed while the dialog is open. The guarded
    // pointers turn null then, and the slot leaves before it touches a member or deletes the
    // dialog twice.
    QPointer<PREFERENCES_database> dialog = new PREFERENCES_database(this);
    QPointer<PREFERENCES> self(this);
    const int result = DialogAnswerer::exec(dialog);
    if (!self || !dialog)
        return;
    if (result == QDialog::Accepted) {
        dbModel->insertRow(0);
        setRow(0, *dialog);
        // Counted after the insertion, so 1 means the list was empty: the first entry becomes the
        // working database by itself. With one or more entries already there the new one gets no
        // flag.
        setFlag(0, dbModel->rowCount() == 1 ? kLocal : QString());
        // Makes save() check the working database afterwards, and create or upgrade it where
        // needed.
        dbChanged = true;
    }
    delete dialog;
}

void PREFERENCES::slotDbEdit()
{
    const int row = currentDbRow();
    if (row < 0)
        return;
    QPointer<PREFERENCES_database> dialog = new PREFERENCES_database(this);
    const auto cell = [this, row](int column, int role) { return dbModel->index(row, column).data(role); };
    dialog->setHostname(cell(0, Qt::EditRole).toString());
    dialog->setPort(cell(1, Qt::EditRole).toInt());
    dialog->setDatabase(cell(2, Qt::EditRole).toString());
    dialog->setUser(cell(0, DbUserRole).toString());
    dialog->setPassword(cell(0, DbPasswordRole).toString());
    dialog->setSrvadmuser(cell(0, DbSrvadmuserRole).toString());
    dialog->setSrvadmpassword(cell(0, DbSrvadmpasswordRole).toString());
    // Has to follow the host, port and database set above, because the owner's name is looked up
    // with them.
    dialog->setOwner(cell(0, DbOwnerRole).toByteArray());
    dialog->setSsl(cell(0, DbSslRole).toBool());

    QPointer<PREFERENCES> self(this);
    // A dialog that is already gone counts as rejected, and the check below then leaves.
    const int result = dialog ? DialogAnswerer::exec(dialog) : int(QDialog::Rejected);
    if (!self || !dialog)
        return;
    // The row may have gone while the dialog was open.
    if (result == QDialog::Accepted && row < dbModel->rowCount()) {
        // Taken before setRow overwrites the cells. The old state is noted only if the row really
        // differs, a changed password included, so that saveDatabases can have the plain login of
        // the former entry forgotten.
        const QVariantMap before = entry(row);
        setRow(row, *dialog);
        if (entry(row) != before)
            changedEntries.append(before);
        // Set on every accepted edit, even one without a difference, so confirming an entry
        // unchanged is enough to have the working database checked on saving.
        dbChanged = true;
    }
    delete dialog;
}

void PREFERENCES::slotDbDel()
{
    const int row = currentDbRow();
    if (row < 0)
        return;
    // The entry must be read before its row goes. If it was the working database, no other entry
    // takes over the flag; saveDatabases then returns an empty map and save() creates nothing.
    changedEntries.append(entry(row));
    dbModel->removeRow(row);
    dbChanged = true;
}

// Keeps each flag on one row at most by clearing it everywhere before setting it. A row holds a
// single flag, so the new one replaces the other: with A local and B remote, marking B as local
// leaves A blank, B local and no partner.
void PREFERENCES::markCurrent(const QString &flag)
{
    const int current = currentDbRow();
    if (current < 0)
        return;
    for (int row = 0; row < dbModel->rowCount(); ++row) {
        if (dbModel->index(row, 3).data(DbFlagRole).toString() == flag)
            setFlag(row, QString());
    }
    setFlag(current, flag);
    if (flag == kLocal)
        dbChanged = true;
}

void PREFERENCES::slotDbLocal()
{
    markCurrent(kLocal);
}

// The partner changes nothing of the working database: no creation follows.
void PREFERENCES::slotDbRemote()
{
    markCurrent(kRemote);
}

// Writes the rows to the settings and their passwords to the credential store, then removes what
// is left of earlier states. Returns the working entry with its passwords, or an empty map when no
// row is flagged "local".
QVariantMap PREFERENCES::saveDatabases()
{
    MSettings *settings = MSettings::instance();
    QVariantMap local;
    QVariantList list;
    QList<QVariantMap> kept;
    bool storeWorks = true;
    const auto storePassword = [&storeWorks](const QVariantMap &entry, const char *member) {
        // One refusal is told; the store is not asked again in this save.
        if (!storeWorks)
            return;
        // The first false result stops the writes for all later members and rows. An empty
        // password is passed on as well, so a cleared field reaches the store too.
        storeWorks = MSettings::writePassword(entry.value(QStringLiteral("hostname")).toString(),
            entry.value(QStringLiteral("port")).toInt(), entry.value(QStringLiteral("database")).toString(),
            field(member), entry.value(field(member)).toString());
    };

    for (int row = 0; row < dbModel->rowCount(); ++row) {
        QVariantMap entry = this->entry(row);
        const QString flag = entry.value(QStringLiteral("flag")).toString();
        if (flag == kLocal) {
            settings->setValue(QStringLiteral("db/hostname"), entry.value(QStringLiteral("hostname")));
            settings->setValue(QStringLiteral("db/ssl"), entry.value(QStringLiteral("ssl")));
            settings->setValue(QStringLiteral("db/port"), entry.value(QStringLiteral("port")));
            settings->setValue(QStringLiteral("db/dbname"), entry.value(QStringLiteral("database")));
            settings->setValue(QStringLiteral("db/owner"), entry.value(QStringLiteral("owner")));
            settings->setValue(QStringLiteral("db/user"), entry.value(QStringLiteral("user")));
            settings->setValue(QStringLiteral("db/srvadmuser"), entry.value(QStringLiteral("srvadmuser")));
            // Copied while both passwords are still in the map, since createLocalDatabase logs in
            // with them; they are taken out of the listed entry further down.
            local = entry;
        } else if (flag == kRemote) {
            // The partner has no single key for an owner or an administrator; these stand in its
            // list entry only.
            settings->setValue(QStringLiteral("db/hostname_remote"), entry.value(QStringLiteral("hostname")));
            settings->setValue(QStringLiteral("db/ssl_remote"), entry.value(QStringLiteral("ssl")));
            settings->setValue(QStringLiteral("db/port_remote"), entry.value(QStringLiteral("port")));
            settings->setValue(QStringLiteral("db/database_remote"), entry.value(QStringLiteral("database")));
            settings->setValue(QStringLiteral("db/user_remote"), entry.value(QStringLiteral("user")));
        }
        // "db/password", "db/srvadmpassword" and "db/password_remote" are
        // these two under the same key.
        storePassword(entry, "password");
        storePassword(entry, "srvadmpassword");
        // Collected for every row, flagged or not. Two rows with the same connection do no harm,
        // as the list is only searched.
        kept.append(connectionOf(entry));
        entry.remove(QStringLiteral("password"));
        entry.remove(QStringLiteral("srvadmpassword"));
        list.append(entry);
    }
    settings->setValue(QStringLiteral("db/databases"), list);
    // These are the entries as they were before an edit or a deletion, so the former login is
    // passed on and not the one just saved.
    for (const QVariantMap &changed : qAsConst(changedEntries))
        PARTNER_URL::forgetPlainLogin(changed);
    // loadDatabases takes these keys as fallback; left in place, an old password would be offered
    // again at every later load.
    for (const char *plain : { "db/password", "db/srvadmpassword", "db/password_remote" })
        settings->remove(QLatin1String(plain));

    // Passwords of a connection no entry uses any more go with it.
    for (const QVariantMap &connection : qAsConst(loadedConnections)) {
        // An entry loaded as alpha:5984/orvi and edited to beta:5984/orvi leaves only beta in
        // kept, so the passwords of alpha are removed. If another row still uses alpha, they stay.
        if (kept.contains(connection))
            continue;
        // Counts the connection as dealt with, so a second loaded entry with the same one does not
        // ask for the removal again.
        kept.append(connection);
        for (const char *member : { "password", "srvadmpassword" })
            MSettings::removePassword(connection.value(QStringLiteral("hostname")).toString(),
                connection.value(QStringLiteral("port")).toInt(),
                connection.value(QStringLiteral("database")).toString(), field(member));
    }
    return local;
}

// Probes the database with the entry's own login and returns if it is ready. Otherwise it tries to
// create or upgrade it as the administrator, asks for that login at most once, and shows a message
// if the database is still not ready. The entry must hold its passwords, as the map returned by
// saveDatabases does.
void PREFERENCES::createLocalDatabase(const QVariantMap &entry)
{
    const QString hostname = entry.value(QStringLiteral("hostname")).toString();
    const int port = entry.value(QStringLiteral("port")).toInt();
    const bool ssl = entry.value(QStringLiteral("ssl")).toBool();
    const QString database = entry.value(QStringLiteral("database")).toString();

    // An existing, current database needs nothing done: the entry's own
    // login reads it, and no administrator is asked for.
    enum class Need { Creation, Upgrade, Unknown };
    // Stays Unknown when the answer is empty or names another error, such as a refused login. It
    // selects only the wording shown to the user; the creation call is the same in all three
    // cases.
    Need need = Need::Unknown;
    {
        REQUEST probe;
        probe.scheme = ssl ? QStringLiteral("https") : QStringLiteral("http");
        probe.hostname = hostname;
        probe.port = port;
        probe.dbname = database;
        probe.user = entry.value(QStringLiteral("user")).toString();
        probe.password = entry.value(QStringLiteral("password")).toString();
        // A missing database or a refused login is an expected outcome here, so the probe must
        // neither report it nor prompt for credentials. Caching is off because the present state
        // of the server is wanted.
        probe.silent = true;
        probe.checkUnauthorized = false;
        probe.caching = false;
        if (DB_CREATE::isReady(probe))
            return;
        // An empty id addresses the database itself. CouchDB answers with its information, or with
        // the error "not_found" if it does not exist; information without an error means it exists
        // but is not ready, hence an upgrade.
        const QVariantMap info = probe.get(QByteArray());
        const QString error = info.value(QStringLiteral("error")).toString();
        if (error == QLatin1String("not_found"))
            need = Need::Creation;
        else if (!info.isEmpty() && error.isEmpty())
            need = Need::Upgrade;
    }

    auto *creator = new DB_CREATE(this);
    const auto create = [&](const QString &user, const QString &password) {
        return creator->create(
            hostname.toUtf8(), port, ssl, database.toUtf8(), user.toUtf8(), password.toUtf8());
    };
    QString admin = entry.value(QStringLiteral("srvadmuser")).toString();
    QString adminPassword = entry.value(QStringLiteral("srvadmpassword")).toString();
    // Tried even with an empty administrator: a server that accepts this needs no question.
    bool ready = create(admin, adminPassword);
    // A server that lets only its administrators make databases (CouchDB 3)
    // and an entry without its administrator: the user is asked for that
    // login once, told what it is for, and it is kept with the entry.
    if (!ready && creator->loginRefused() && admin.isEmpty()) {
        const QString reason = need == Need::Creation
            ? tr("The database \"%1\" does not exist yet: it is to be created.").arg(database)
            : need == Need::Upgrade
            ? tr("The database \"%1\" is to be brought up to date for this version of Orvi.").arg(database)
            : tr("The login of the entry cannot read the database \"%1\": it is to be checked, and created "
                 "or brought up to date where needed.")
                  .arg(database);
        const QVariantMap login { { QStringLiteral("hostname"), hostname }, { QStringLiteral("port"), port },
            { QStringLiteral("ssl"), ssl }, { QStringLiteral("db"), database },
            { QStringLiteral("notice"), reason } };
        // Only a confirmed login leads to the second and last attempt; otherwise ready stays false
        // and the message below appears.
        if (PASSWORDASKER::askAdministrator(login, &admin, &adminPassword, true))
            ready = create(admin, adminPassword);
    }
    // Deleted here, after loginRefused has been read, instead of staying with its parent until the
    // dialog closes.
    delete creator;
    if (!ready) {
        const QString text = need == Need::Creation
            ? tr("The database \"%1\" on %2 could not be created. Please, check the server administrator of "
                 "the database entry.")
            : need == Need::Upgrade
            ? tr("The database \"%1\" on %2 could not be upgraded. Please, check the server administrator "
                 "of the database entry.")
            : tr("The database \"%1\" on %2 could not be created or upgraded. Please, check the server "
                 "administrator of the database entry.");
        // The form of arg with two texts fills both places in one pass, so a "%2" inside the
        // database name is not replaced by the hostname.
        MESSAGE::show(MESSAGE::plain(tr("Database not ready"), text.arg(database, hostname)));
    }
}
