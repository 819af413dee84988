/*
 * Lists the logins of a CouchDB server and deletes the selected ones. reloadModel() does not use
 * the shared typed fill: it reads ids from _users as server administrator, then the security
 * object, the users view and the linked persons over the list's own connection, and joins them by
 * login into rows. The server's logins decide which rows appear; the other reads only add to them.
 * slotDel() removes logins one at a time, notes the removals in m_removedLogins and reloads, so
 * that the next read takes them into account.
 */
#include "lists/documentlist_user.h"

#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "document/document.h"
#include "lists/documentlist_delegate.h"
#include "lists/documentlist_model.h"
#include "store/fields_person.h"
#include "store/fields_user.h"
#include "store/ioorvi.h"

#include <QDialog>
#include <QGridLayout>
#include <QPointer>
#include <QProgressBar>
#include <QSet>
#include <QStandardItem>

namespace {

const QString kUserPrefix = QStringLiteral("org.couchdb.user:");

// The names of one side ("admins", "members") of a security object.
QSet<QString> securityNames(const QVariantMap &security, const QString &side)
{
    // Only names are read: a login that has its rights through a role alone shows neither flag. A
    // missing side, as in the answer of a failed read, gives an empty set.
    QSet<QString> names;
    for (const QVariant &name : security.value(side).toMap().value(QStringLiteral("names")).toList())
        names.insert(name.toString());
    return names;
}

} // namespace

DOCUMENTLIST_USER::DOCUMENTLIST_USER(QWidget *parent, bool chooser) : DOCUMENTLIST_TYPED(parent, chooser)
{
    delegate()->setColumnType(Zones, DOCUMENTLIST_DELEGATE::ColumnZones);
}

DOCUMENTLIST_USER::~DOCUMENTLIST_USER() = default;

DOCUMENTLIST *DOCUMENTLIST_USER::clone(QWidget *parent, bool chooser)
{
    return new DOCUMENTLIST_USER(parent, chooser);
}

QString DOCUMENTLIST_USER::doctype()
{
    return QStringLiteral("user");
}

void DOCUMENTLIST_USER::setupModel(DOCUMENTLIST_MODEL *model)
{
    model->setDoctype("user");
    model->insertColumns(0, Count);
    // One label per column in enum order, since the index below is both the column and the
    // position in this list.
    const QStringList labels { tr("Login"), tr("Name"), tr("Admin"), tr("Member"), tr("Zones") };
    for (int column = 0; column < Count; ++column)
        model->setHeaderData(column, Qt::Horizontal, labels.at(column), Qt::EditRole);
}

void DOCUMENTLIST_USER::reloadModel()
{
    QPointer<DOCUMENTLIST_USER> self(this);
    QList<QList<QStandardItem *>> built;
    // Ends the reload both on success and on an error, where built is still empty but sigReloaded
    // is emitted all the same. It works on the list itself, so it must not run once self is null.
    auto finish = [&] {
        replaceRows(built);
        emit sigReloaded();
    };

    // The logins are the ids of the server's user records; the records
    // themselves (with their password hashes) are never fetched.
    MSettings *settings = MSettings::instance();
    // A request of its own, because its user, password and database differ from the list's; they
    // are set after applyConnection() so that they replace what it filled in.
    REQUEST admin;
    applyConnection(&admin);
    admin.user = settings->value(QStringLiteral("db/srvadmuser")).toString();
    admin.password = MSettings::readPassword(settings->value(QStringLiteral("db/hostname")).toString(),
        settings->value(QStringLiteral("db/port")).toInt(),
        settings->value(QStringLiteral("db/dbname")).toString(), QStringLiteral("srvadmpassword"),
        settings->value(QStringLiteral("db/srvadmpassword")).toString());
    admin.dbname = QStringLiteral("_users");
    admin.adminRequired = true;
    admin.caching = false;
    const QVariantMap records = VISIBLE_READ::get(admin, "_all_docs", QueryItems(), m_removedLogins);
    m_removedLogins.clear();
    if (!self)
        return;
    if (records.contains(QStringLiteral("error"))) {
        MESSAGE::show(
            MESSAGE(tr("An error occured"), tr("Sorry, you are not authorized to change user info")));
        finish();
        return;
    }
    QStringList logins;
    for (const QVariant &entry : records.value(QStringLiteral("rows")).toList()) {
        const QString id = entry.toMap().value(QStringLiteral("id")).toString();
        // _users also holds documents that are no logins, such as _design/_auth. The id
        // org.couchdb.user:ann yields ann, and the bare prefix is skipped.
        if (id.startsWith(kUserPrefix) && id.size() > kUserPrefix.size())
            logins.append(id.mid(kUserPrefix.size()));
    }

    REQUEST request;
    applyConnection(&request);
    request.caching = false;
    const QVariantMap security = request.get("_security");
    if (!self)
        return;
    const QSet<QString> admins = securityNames(security, QStringLiteral("admins"));
    const QSet<QString> members = securityNames(security, QStringLiteral("members"));

    struct UserEntry
    {
        QString name;
        QVariantList zones;
    };
    QHash<QString, UserEntry> users;
    const QVariantList rows = request.get("_design/lists/_view/users").value(QStringLiteral("rows")).toList();
    if (!self)
        return;
    for (const QVariant &entry : rows) {
        const QVariantMap value = entry.toMap().value(QStringLiteral("value")).toMap();
        UserEntry user;
        user.zones = value.value(UserFields::zone).toList();
        const QByteArray personId = value.value(UserFields::person).toByteArray();
        // Each user with a person costs one more request; without one the name stays empty.
        if (!personId.isEmpty()) {
            REQUEST personRequest;
            applyConnection(&personRequest);
            const QVariantMap person = personRequest.get(personId);
            if (!self)
                return;
            // A person that cannot be read gives no name, not a bare comma.
            if (!person.contains(QStringLiteral("error")) && person.contains(PersonFields::id)) {
                user.name = person.value(PersonFields::firstname).toString() + QLatin1Char(' ')
                    + person.value(PersonFields::surname).toString() + QStringLiteral(", ")
                    + person.value(PersonFields::displayname).toString();
            }
        }
        // A later user document with the same login replaces the earlier one.
        users.insert(value.value(UserFields::login).toString(), user);
    }

    const int columns = model->columnCount();
    // No request runs from here to finish(), so no early return can strand the new items.
    for (const QString &login : qAsConst(logins)) {
        QList<QStandardItem *> cells;
        for (int column = 0; column < columns; ++column)
            cells.append(new QStandardItem);
        // A login without a user document gets an empty name and no zones; a user document without
        // a server record gets no row.
        const UserEntry user = users.value(login);
        cells.at(Login)->setData(login, Qt::EditRole);
        cells.at(Name)->setData(user.name, Qt::EditRole);
        cells.at(Admin)->setData(admins.contains(login), Qt::EditRole);
        cells.at(Member)->setData(members.contains(login), Qt::EditRole);
        cells.at(Zones)->setData(user.zones, Qt::EditRole);
        built.append(cells);
    }
    finish();
}

void DOCUMENTLIST_USER::slotEdit(QModelIndex index)
{
    if (!index.isValid())
        return;
    // The user editor loads by login.
    const QByteArray login = index.sibling(index.row(), Login).data(Qt::DisplayRole).toString().toUtf8();
    if (DOCUMENT *window = createForm(nullptr))
        openWindow(window, login, QByteArray());
}

void DOCUMENTLIST_USER::slotDel()
{
    const QModelIndexList rows = selectedRows();
    if (rows.isEmpty())
        return;
    // Copied out as text before the first deletion, because plain model indexes do not survive
    // changes to the rows.
    QList<QByteArray> logins;
    for (const QModelIndex &index : rows)
        logins.append(index.sibling(index.row(), Login).data(Qt::DisplayRole).toString().toUtf8());

    QPointer<DOCUMENTLIST_USER> self(this);
    auto *progressDialog = new QDialog(this);
    progressDialog->setObjectName(QStringLiteral("f_delete_progress"));
    progressDialog->setWindowTitle(tr("Deleting users"));
    progressDialog->setMinimumWidth(400);
    auto *layout = new QGridLayout(progressDialog);
    auto *bar = new QProgressBar(progressDialog);
    bar->setMinimum(0);
    bar->setMaximum(logins.size());
    bar->setValue(0);
    bar->setFormat(QStringLiteral("%v/%m"));
    layout->addWidget(bar, 0, 0);
    progressDialog->show();
    // The dialog may go before the loop ends, taking the bar with it, so one guard covers both.
    QPointer<QDialog> progressGuard(progressDialog);
    QStringList failed;
    for (int i = 0; i < logins.size(); ++i) {
        const IOORVI::LoginRemoval removal = deleteLogin(logins.at(i));
        if (!self)
            return;
        // Only completed removals are noted, under the full id of the server record, which is the
        // prefix plus the login. A failure is kept with its reason, and the loop goes on with the
        // next login.
        if (removal.ok)
            m_removedLogins.append({ kUserPrefix.toUtf8() + logins.at(i), QByteArray(), true });
        else
            failed.append(QStringLiteral("%1\n%2").arg(QString::fromUtf8(logins.at(i)), removal.reason));
        if (progressGuard)
            bar->setValue(i + 1);
    }
    if (progressGuard)
        progressDialog->deleteLater();
    // One reload serves the whole batch, also when some logins failed; it must follow the loop,
    // which fills m_removedLogins.
    reload();
    if (!failed.isEmpty()) {
        MESSAGE::show(MESSAGE::plain(tr("Logins not deleted"),
            tr("These logins were not deleted, or not completely:\n\n%1")
                .arg(failed.join(QStringLiteral("\n\n")))));
    }
}

IOORVI::LoginRemoval DOCUMENTLIST_USER::deleteLogin(const QByteArray &login)
{
    return IOORVI::removeLogin(login);
}
