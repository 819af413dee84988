/*
 * Loads, saves and deletes a login, whose data lie in three places: the server's "_users" record,
 * the names in the database's "_security" object, and a user document found through a view.
 * slotLoad merges them into one map for the form and keeps the whole user document in storedUser,
 * on which slotSave builds. Both use a REQUEST filled by prepareAdmin and switch its dbname
 * between "_users" and the database. slotSave writes login, user document and rights in that
 * order; earlier writes are not undone when a later one fails, so failSave lists them.
 */
#include "records/document_user.h"

#include "database/busy.h"
#include "database/globals.h"
#include "database/json.h"
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/usercache.h"
#include "records/document_user_form.h"
#include "store/ioorvi.h"
#include "widgets/dialoganswerer.h"

#include <QNetworkReply>

namespace {

// CouchDB wants the id of a login record to be this prefix plus the name: "anna" is kept under
// "org.couchdb.user:anna".
const QByteArray kUserPrefix = QByteArrayLiteral("org.couchdb.user:");

// Whether the last call of request got a real answer: not an "error", not
// the credentials prompt's login map, not a failed connection.
bool answered(const REQUEST &request, const QVariantMap &answer)
{
    return !answer.contains(QStringLiteral("error")) && request.reply
        && request.reply->error() == QNetworkReply::NoError;
}

// A missing "ok" converts to false, so an error answer or an empty map counts as not written.
bool written(const QVariantMap &answer)
{
    return answer.value(QStringLiteral("ok")).toBool();
}

} // namespace

DOCUMENT_USER::DOCUMENT_USER(QWidget *parent) : DOCUMENT(parent)
{
    userForm = new DOCUMENT_USER_form(this);
    setForm(userForm);
}

QString DOCUMENT_USER::settingsName() const
{
    return QStringLiteral("document_user");
}

// Fills in the administrator's access data and returns whether requests may be sent: at once for
// https or a loopback host, otherwise as the user answers. A caller has to stop on false before
// its first request, since that request would carry the password.
bool DOCUMENT_USER::prepareAdmin(REQUEST *admin)
{
    MSettings *settings = MSettings::instance();
    admin->hostname = settings->value(QStringLiteral("db/hostname")).toString();
    admin->port = settings->value(QStringLiteral("db/port")).toInt();
    admin->dbname = settings->value(QStringLiteral("db/dbname")).toString();
    admin->user = settings->value(QStringLiteral("db/srvadmuser")).toString();
    admin->password = MSettings::readPassword(admin->hostname, admin->port, admin->dbname,
        QStringLiteral("srvadmpassword"), settings->value(QStringLiteral("db/srvadmpassword")).toString());
    admin->adminRequired = true;
    // Rights and records come from the server: a cached copy would be
    // written back without what others changed since.
    admin->caching = false;
    if (admin->scheme == QLatin1String("https") || orvi::isLoopbackHost(admin->hostname))
        return true;
    return DialogAnswerer::question(this, tr("Unencrypted connection"),
        tr("The connection to the server %1 is not encrypted. The server administrator's name and password, "
           "and the password of the login, would travel in clear text.\n\nSend them anyway?")
            .arg(admin->hostname));
}

// Reports the reason and gives the window up. deleteLater is used because the calling slot is
// still running on this object; the caller has to return right after.
void DOCUMENT_USER::failLoad(const QString &what)
{
    Busy::set(false);
    MESSAGE::show(MESSAGE::plain(tr("User not loaded"), what));
    hide();
    deleteLater();
}

void DOCUMENT_USER::slotLoad(const QByteArray &login, const QByteArray &)
{
    Busy::set(true);
    // An empty login stands for a new one: nothing is read from the server, and an empty id and
    // revision are reported.
    if (login.isEmpty()) {
        emit documentLoaded(QByteArray(), QByteArray());
        Busy::set(false);
        return;
    }
    // The login becomes part of a document id, so it is checked before the request is built.
    if (!IOORVI::loginAcceptable(QString::fromUtf8(login))) {
        failLoad(tr("The login \"%1\" is not a valid name.").arg(QString::fromUtf8(login)));
        return;
    }
    REQUEST admin;
    // The user has just declined the question, so the window goes without a further message.
    if (!prepareAdmin(&admin)) {
        Busy::set(false);
        hide();
        deleteLater();
        return;
    }
    // Kept for switching back, as the same REQUEST reads from "_users" first and from the database
    // afterwards.
    const QString dbname = admin.dbname;
    admin.dbname = QStringLiteral("_users");
    const QVariantMap record = admin.get(kUserPrefix + login);
    if (!answered(admin, record) || !record.contains(QStringLiteral("_id"))) {
        failLoad(tr("The login \"%1\" could not be read from the server.").arg(QString::fromUtf8(login)));
        return;
    }
    QVariantMap map;
    map.insert(QStringLiteral("login"), QString::fromUtf8(login));
    map.insert(QStringLiteral("_users_id"), record.value(QStringLiteral("_id")).toByteArray());
    map.insert(QStringLiteral("_users_rev"), record.value(QStringLiteral("_rev")).toByteArray());

    // Has to come before the next read: "_security" exists per database, and with the old dbname
    // the rights of "_users" would be read.
    admin.dbname = dbname;
    // A security object that was never set reads as {}, which is valid.
    const QVariantMap security = admin.get(QByteArrayLiteral("_security"));
    if (!answered(admin, security)) {
        failLoad(tr("The rights of the database could not be read."));
        return;
    }
    const QVariantList admins
        = security.value(QStringLiteral("admins")).toMap().value(QStringLiteral("names")).toList();
    bool isAdmin = false;
    // Only the "names" list is searched; administrators who have the right through a role are not
    // recognised here.
    for (const QVariant &name : admins)
        isAdmin = isAdmin || name.toString() == QString::fromUtf8(login);
    map.insert(QStringLiteral("admin"), isAdmin);

    QueryItems query;
    // The view expects "keys" as a JSON array, so the login is sent as a list of one, such as
    // ["anna"].
    query.append(qMakePair(QStringLiteral("keys"),
        QString::fromUtf8(REQUEST::json(QVariantList() << QString::fromUtf8(login)))));
    // The whole document comes along: the save keeps what the form does not
    // show.
    query.append(qMakePair(QStringLiteral("include_docs"), QStringLiteral("true")));
    const QVariantMap view = admin.get(QByteArrayLiteral("_design/lists/_view/users-by-login"), query);
    if (!answered(admin, view) || !view.contains(QStringLiteral("rows"))) {
        failLoad(tr("The user documents could not be read."));
        return;
    }
    const QVariantList rows = view.value(QStringLiteral("rows")).toList();
    // No row means that the login has no user document. value and storedUser are then empty, and
    // so is "user_id", which makes slotSave write a document without an "_id". With several rows
    // the first one counts.
    const QVariantMap value
        = rows.isEmpty() ? QVariantMap() : rows.first().toMap().value(QStringLiteral("value")).toMap();
    storedUser = rows.isEmpty() ? QVariantMap() : rows.first().toMap().value(QStringLiteral("doc")).toMap();
    map.insert(QStringLiteral("user_id"), value.value(QStringLiteral("id")).toByteArray());
    map.insert(QStringLiteral("user_rev"), value.value(QStringLiteral("rev")).toByteArray());
    map.insert(QStringLiteral("zone"), value.value(QStringLiteral("zone")).toList());
    map.insert(QStringLiteral("person"), value.value(QStringLiteral("person")).toByteArray());

    userForm->fromMap(map);
    // The id and revision reported are those of the server's login record, not of the user
    // document.
    emit documentLoaded(map.value(QStringLiteral("_users_id")).toByteArray(),
        map.value(QStringLiteral("_users_rev")).toByteArray());
    Busy::set(false);
}

// Leaves the window open for another try. done names the writes that went through before the
// failure, because they stay on the server.
void DOCUMENT_USER::failSave(const QString &what, const QStringList &done)
{
    Busy::set(false);
    setWorking(false);
    QString text = what;
    text += done.isEmpty() ? tr("\n\nNothing was written.")
                           : tr("\n\nAlready written:\n%1").arg(done.join(QLatin1Char('\n')));
    MESSAGE::show(MESSAGE::plain(tr("User not saved"), text));
}

void DOCUMENT_USER::slotSave()
{
    if (!form->isEnabled())
        return;
    const QVariantMap map = userForm->toMap();
    const QByteArray login = map.value(QStringLiteral("login")).toString().toUtf8();
    const bool isAdmin = map.value(QStringLiteral("admin")).toBool();
    const QByteArray usersRev = map.value(QStringLiteral("_users_rev")).toByteArray();
    const QString password = userForm->password();

    // The three checks on the input come before prepareAdmin, so a typing mistake is reported
    // without a request or a question about the connection.
    if (!IOORVI::loginAcceptable(QString::fromUtf8(login))) {
        DialogAnswerer::message(QMessageBox::Warning, this, tr("User not saved"),
            tr("A login must not be empty and must not hold \":\" or control characters."));
        focusField(userForm->f_login);
        return;
    }
    if (!userForm->passwordsMatch()) {
        DialogAnswerer::message(QMessageBox::Warning, this, tr("User not saved"),
            tr("The two passwords differ. Type the same password twice."));
        focusField(userForm->f_password_repeat);
        return;
    }
    // An empty "_users_rev" marks a new login. For an existing one an empty password means no
    // change, and the server record is then not written at all.
    if (usersRev.isEmpty() && password.isEmpty()) {
        DialogAnswerer::message(
            QMessageBox::Warning, this, tr("User not saved"), tr("A new login needs a password."));
        focusField(userForm->f_password);
        return;
    }

    REQUEST admin;
    // Asked before setWorking, so that a refusal leaves the form ready for editing.
    if (!prepareAdmin(&admin))
        return;
    setWorking(true);
    Busy::set(true);
    const QString dbname = admin.dbname;
    QStringList done;

    // Read first: a security object built from a failed read would drop
    // every other login's rights.
    const QVariantMap security = admin.get(QByteArrayLiteral("_security"));
    if (!answered(admin, security)) {
        failSave(tr("The rights of the database could not be read."), done);
        return;
    }

    // The server record first: a name the server already holds stops the
    // save before anything else is written.
    if (usersRev.isEmpty() || !password.isEmpty()) {
        // Reached for a new login or a new password; a change of person, zone or rights alone
        // skips this block.
        QVariantMap record;
        record.insert(QStringLiteral("_id"), QString::fromUtf8(kUserPrefix + login));
        // CouchDB accepts a change only with the current revision. A write without "_rev" can only
        // create, which is how a name already in use is found out.
        if (!usersRev.isEmpty())
            record.insert(QStringLiteral("_rev"), QString::fromUtf8(usersRev));
        record.insert(QStringLiteral("name"), QString::fromUtf8(login));
        // Sent as typed; the server stores a hash in its place.
        record.insert(QStringLiteral("password"), password);
        record.insert(QStringLiteral("roles"), QVariantList());
        record.insert(QStringLiteral("type"), QStringLiteral("user"));
        admin.dbname = QStringLiteral("_users");
        if (!written(admin.put(record))) {
            failSave(tr("The login \"%1\" could not be written on the server.").arg(QString::fromUtf8(login)),
                done);
            return;
        }
        // The rights are written further down with the same REQUEST and must go to the database,
        // not to "_users".
        admin.dbname = dbname;
        done.append(tr("the login on the server"));
    }

    // Members that another version of the program or another tool wrote
    // stay; the server's own are set below or by the store.
    QVariantMap user;
    // Of a stored document with "_id", "_rev", "_attachments" and "color", the last two are
    // copied. Leaving out the attachments would lose them with the save.
    for (auto it = storedUser.constBegin(); it != storedUser.constEnd(); ++it) {
        if (!it.key().startsWith(QLatin1Char('_')) || it.key() == QLatin1String("_attachments"))
            user.insert(it.key(), it.value());
    }
    const QByteArray userId = map.value(QStringLiteral("user_id")).toByteArray();
    // Id and revision go in together, so the save updates the document that was loaded. Without an
    // id it is a new document.
    if (!userId.isEmpty()) {
        user.insert(QStringLiteral("_id"), userId);
        user.insert(QStringLiteral("_rev"), map.value(QStringLiteral("user_rev")).toByteArray());
    }
    user.insert(QStringLiteral("zone"), map.value(QStringLiteral("zone")).toList());
    user.insert(QStringLiteral("person"), map.value(QStringLiteral("person")).toByteArray());
    user.insert(QStringLiteral("doctype"), QStringLiteral("user"));
    user.insert(QStringLiteral("login"), QString::fromUtf8(login));
    const QVariantMap savedUser = IOORVI::save(user);
    if (!written(savedUser)) {
        failSave(tr("The user document could not be written."), done);
        return;
    }
    // The user cache reads the saved document back through a view.
    user.insert(QStringLiteral("_id"), savedUser.value(QStringLiteral("id")));
    user.insert(QStringLiteral("_rev"), savedUser.value(QStringLiteral("rev")));
    done.append(tr("the user document"));

    // Starts from the object read before the first write, so that entries other than the ones set
    // below are kept.
    QVariantMap updated = security;
    updated.insert(QStringLiteral("_id"), QStringLiteral("_security"));
    updated.insert(QStringLiteral("_rev"), security.value(QStringLiteral("_rev")).toString());
    updated.insert(QStringLiteral("admins"),
        IOORVI::setSecurityName(security.value(QStringLiteral("admins")).toMap(), login, isAdmin));
    // Membership is set for each saved login, whereas the entry among the administrators follows
    // the tick in the form.
    updated.insert(QStringLiteral("members"),
        IOORVI::setSecurityName(security.value(QStringLiteral("members")).toMap(), login, true));
    if (!written(admin.putRaw(QByteArrayLiteral("_security"), Json::serialize(updated)))) {
        failSave(tr("The rights of the database could not be written."), done);
        return;
    }

    Busy::set(false);
    setWorking(false);
    emit documentSaved(QByteArray(), QByteArray());
    close();
    // Only schedules the deletion, so the rest of this method still runs on a living object.
    deleteLater();
    if (orvi::userCache)
        orvi::userCache->reloadAfter(user);
}

void DOCUMENT_USER::slotDelete()
{
    const QByteArray login = userForm->toMap().value(QStringLiteral("login")).toString().toUtf8();
    // Without a usable login in the form there is nothing to delete, so the user is not even
    // asked.
    if (login.isEmpty() || !IOORVI::loginAcceptable(QString::fromUtf8(login)))
        return;
    if (!DialogAnswerer::question(this, tr("Delete login"),
            tr("Do you really want to delete the login %1?").arg(QString::fromUtf8(login))))
        return;
    // The window stays with the login when it did not go, so that the user
    // can try again.
    const IOORVI::LoginRemoval removal = IOORVI::removeLogin(login);
    if (!removal.ok) {
        MESSAGE::show(MESSAGE::plain(removal.title, removal.reason));
        return;
    }
    slotCancel();
}
