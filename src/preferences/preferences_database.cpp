/*
 * Edits one database entry: its server, login, owner and server administrator. The setters and
 * getters work on the widgets directly, except for the owner, whose id is kept beside the name
 * shown. Owner lookups go to the typed server once host, database and port are filled in, so these
 * fields have to be set before setOwner(). The administrator buttons share one path:
 * refuseEmptyAdmin() stops incomplete input, useTypedServer() aims the request, session() asks for
 * the login and adminCheck() judges the answer, where an empty map means success.
 */
#include "preferences/preferences_database.h"

#include "database/json.h"
#include "database/request.h"
#include "database/serverconfig.h"
#include "lists/chooser.h"
#include "lists/documentlist.h"
#include "store/document_plugins.h"
#include "store/fields_person.h"
#include "ui_preferences_database.h"
#include "widgets/dialoganswerer.h"

#include <QNetworkReply>
#include <QPointer>

PREFERENCES_database::PREFERENCES_database(QWidget *parent)
    : QDialog(parent), ui(new Ui::PREFERENCES_database)
{
    ui->setupUi(this);
    connect(ui->f_owner_select, &QToolButton::clicked, this, &PREFERENCES_database::slotOwnerSelect);
    connect(ui->f_set, &QPushButton::clicked, this, &PREFERENCES_database::slotSetServerAdmin);
    connect(ui->f_test, &QPushButton::clicked, this, &PREFERENCES_database::slotTestServerAdmin);
    connect(ui->f_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->f_ok, &QPushButton::clicked, this, &QDialog::accept);

    // Without a person list in the registry there is nothing to choose from.
    ui->f_owner_select->setEnabled(DOCUMENT_PLUGINS::hasList(QByteArrayLiteral("person")));
}

PREFERENCES_database::~PREFERENCES_database()
{
    delete ui;
}

QString PREFERENCES_database::hostname() const
{
    return ui->f_hostname->text();
}
void PREFERENCES_database::setHostname(const QString &hostname)
{
    ui->f_hostname->setText(hostname);
}
int PREFERENCES_database::port() const
{
    return ui->f_port->value();
}
void PREFERENCES_database::setPort(int port)
{
    ui->f_port->setValue(port);
}
QString PREFERENCES_database::database() const
{
    return ui->f_database->text();
}
void PREFERENCES_database::setDatabase(const QString &database)
{
    ui->f_database->setText(database);
}
bool PREFERENCES_database::ssl() const
{
    return ui->f_ssl->isChecked();
}
void PREFERENCES_database::setSsl(bool ssl)
{
    ui->f_ssl->setChecked(ssl);
}
QString PREFERENCES_database::user() const
{
    return ui->f_user->text();
}
void PREFERENCES_database::setUser(const QString &user)
{
    ui->f_user->setText(user);
}
QString PREFERENCES_database::password() const
{
    return ui->f_password->text();
}
void PREFERENCES_database::setPassword(const QString &password)
{
    ui->f_password->setText(password);
}
QString PREFERENCES_database::srvadmuser() const
{
    return ui->f_srvadm_user->text();
}
void PREFERENCES_database::setSrvadmuser(const QString &user)
{
    ui->f_srvadm_user->setText(user);
}
QString PREFERENCES_database::srvadmpassword() const
{
    return ui->f_srvadm_password->text();
}
void PREFERENCES_database::setSrvadmpassword(const QString &password)
{
    ui->f_srvadm_password->setText(password);
}
QByteArray PREFERENCES_database::owner() const
{
    // The document id; f_owner shows just the name made from it.
    return m_owner;
}

bool PREFERENCES_database::hasTypedDatabase() const
{
    // The three parts a request needs to find a database; a port of 0 counts as not filled in. The
    // login is not asked for.
    return !hostname().isEmpty() && !database().isEmpty() && port() > 0;
}

void PREFERENCES_database::setOwner(const QByteArray &id)
{
    if (!id.isEmpty()) {
        // Left as it is, the request goes to the working database, which serves while the entry is
        // incomplete.
        REQUEST request;
        if (hasTypedDatabase()) {
            // The entry's own server and login: the working database's
            // credentials never go to another server.
            request.scheme = ssl() ? QStringLiteral("https") : QStringLiteral("http");
            request.hostname = hostname();
            request.port = port();
            request.dbname = database();
            request.user = user().trimmed();
            request.password = password().trimmed();
            request.checkUnauthorized = false;
            request.caching = false;
        }
        const QVariantMap person = request.get(id);
        // Names A, B and C read "A B, C". The arg() with three texts fills the places in one pass,
        // so a "%2" within a name stays as it is.
        ui->f_owner->setText(QStringLiteral("%1 %2, %3")
                                 .arg(person.value(PersonFields::firstname).toString(),
                                     person.value(PersonFields::surname).toString(),
                                     person.value(PersonFields::displayname).toString()));
    }
    // Kept even when the person could not be read, so an unreachable server does not lose the
    // owner.
    m_owner = id;
}

void PREFERENCES_database::slotOwnerSelect()
{
    DOCUMENTLIST *list = DOCUMENT_PLUGINS::createList(QByteArrayLiteral("person"), this, true);
    if (!list)
        return;
    QPointer<CHOOSER> chooser = new CHOOSER(this, list);
    // Set before the chooser's first reload, which it starts from the
    // event loop.
    if (hasTypedDatabase()) {
        list->hostname = hostname();
        list->dbname = database();
        list->port = port();
        list->scheme = ssl() ? QStringLiteral("https") : QStringLiteral("http");
        list->user = user().trimmed();
        list->password = password().trimmed();
        list->ownCredentials = true;
    }
    // Guarded pointers: the chooser runs its own event loop, in which this window and the chooser
    // may be deleted.
    QPointer<PREFERENCES_database> self(this);
    const int result = DialogAnswerer::exec(chooser);
    if (!self || !chooser)
        return;
    // Read before the chooser goes; of the ids chosen the first one counts, and a cancelled choice
    // leaves the owner as it was.
    const QVariantList ids = chooser->choosedIds();
    delete chooser;
    if (result == QDialog::Accepted && !ids.isEmpty())
        setOwner(ids.first().toByteArray());
}

void PREFERENCES_database::useTypedServer(REQUEST *request) const
{
    request->scheme = ssl() ? QStringLiteral("https") : QStringLiteral("http");
    request->hostname = hostname();
    request->port = port();
    // Requests made through here concern the server, not a database, and start without a login. A
    // caller that needs one sets it afterwards, since this would clear it.
    request->dbname.clear();
    request->user.clear();
    request->password.clear();
    request->silent = true;
    request->checkUnauthorized = false;
    request->reportUnparsable = false;
    request->caching = false;
}

// What the server says of a login; a server that cannot be reached answers
// with its network error.
QVariantMap PREFERENCES_database::session(const QString &user, const QString &password) const
{
    REQUEST request;
    useTypedServer(&request);
    request.user = user;
    request.password = password;
    QVariantMap answer = request.get(QByteArrayLiteral("_session"));
    // A network failure is put into the same two members a refusal by the server has, so that
    // adminCheck() and the messages treat both alike. Without a reply object the error is the
    // unknown one and the reason stays empty.
    if (answer.isEmpty()) {
        const QNetworkReply::NetworkError error
            = request.reply ? request.reply->error() : QNetworkReply::UnknownNetworkError;
        answer.insert(QStringLiteral("error"), REQUEST::errorName(error));
        answer.insert(QStringLiteral("reason"), request.reply ? request.reply->errorString() : QString());
    }
    return answer;
}

// The result tells why a login is no administrator's; an empty map means that it is one. An error
// from session() goes through unchanged.
QVariantMap PREFERENCES_database::adminCheck(const QVariantMap &session, const QString &user)
{
    if (session.contains(QStringLiteral("error")))
        return session;
    // Both the name and the role have to fit. On an "admin party" server the name is null and
    // reads as an empty text, which differs from the user asked for as long as that is not empty;
    // refuseEmptyAdmin() sees to this in both callers.
    const QVariantMap context = session.value(QStringLiteral("userCtx")).toMap();
    // An "admin party" server makes everybody an administrator without a
    // name: that is no administrator login.
    if (context.value(QStringLiteral("name")).toString() == user
        && context.value(QStringLiteral("roles")).toList().contains(QStringLiteral("_admin")))
        return QVariantMap();
    QVariantMap refusal;
    refusal.insert(QStringLiteral("error"), QStringLiteral("forbidden"));
    refusal.insert(QStringLiteral("reason"), tr("The user is not a server administrator."));
    return refusal;
}

bool PREFERENCES_database::refuseEmptyAdmin(const QString &title)
{
    // True means that the user has been told and the caller has to stop; one missing field is
    // enough for that.
    if (!srvadmuser().isEmpty() && !srvadmpassword().isEmpty())
        return false;
    DialogAnswerer::message(QMessageBox::Warning, this, title,
        tr("Please, fill in the user name and the password of the server administrator."));
    return true;
}

void PREFERENCES_database::slotTestServerAdmin()
{
    if (refuseEmptyAdmin(tr("Server administrator test")))
        return;
    const QVariantMap failure = adminCheck(session(srvadmuser(), srvadmpassword()), srvadmuser());
    if (failure.isEmpty()) {
        DialogAnswerer::message(QMessageBox::Information, this, tr("Server administrator test"),
            tr("Test passed. Your administrator server settings seems to be ok"));
        return;
    }
    DialogAnswerer::message(QMessageBox::Warning, this, tr("An error occured requesting database"),
        tr("Error:\n\n%1\n\nReason:\n\n%2")
            .arg(failure.value(QStringLiteral("error")).toString(),
                failure.value(QStringLiteral("reason")).toString()));
}

void PREFERENCES_database::slotSetServerAdmin()
{
    if (refuseEmptyAdmin(tr("Server administrator")))
        return;
    const QString name = srvadmuser();
    // The value is sent as JSON, so the password goes with quotes and escapes: pa"s becomes
    // "pa\"s".
    const QByteArray body = Json::serialize(QVariant(srvadmpassword()));

    // Only a server without an administrator takes one from anybody, so
    // the request carries no credentials at all. Each node of a cluster
    // keeps its own administrators.
    REQUEST request;
    useTypedServer(&request);
    const SERVER_CONFIG::Result result
        = SERVER_CONFIG::write(request, QStringLiteral("admins"), QStringLiteral("admins"), name, body);

    if (!result.ok()) {
        QString text;
        if (result.nodes.isEmpty()) {
            const SERVER_CONFIG::Refusal &refusal = result.refusals.first();
            text = tr("Could not set administrator password.\n\nError:\n\n%1\n\nReason:\n\n%2")
                       .arg(refusal.error, refusal.reason);
        } else {
            // Here some nodes may have taken the password: with 3 nodes and 1 refusal the text
            // says 1 of 3. This method does not take it back from the others.
            text = tr("Could not set administrator password on every node of the cluster: %1 of %2 nodes "
                      "refused it.\n\n%3")
                       .arg(result.refusals.size())
                       .arg(result.nodes.size())
                       .arg(result.refusalLines());
        }
        DialogAnswerer::message(QMessageBox::Warning, this, tr("An error occured requesting database"), text);
        return;
    }
    // An accepted write is not yet taken as success: logging in with the new name and password has
    // to yield an administrator before the user is told so.
    const QVariantMap failure = adminCheck(session(name, srvadmpassword()), name);
    if (failure.isEmpty()) {
        DialogAnswerer::message(QMessageBox::Information, this, tr("Server administrator"),
            tr("Your server administrator is set."));
        return;
    }
    DialogAnswerer::message(QMessageBox::Warning, this, tr("An error occured requesting database"),
        tr("Could not set administrator password.\n\nError:\n\n%1\n\nReason:\n\n%2")
            .arg(failure.value(QStringLiteral("error")).toString(),
                failure.value(QStringLiteral("reason")).toString()));
}
