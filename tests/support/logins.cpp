/*
 * Arranges who may use the test server: administrators in its configuration, ordinary logins as
 * documents in "_users", and the member list in a database's security object. Without an
 * administrator the other two protect nothing, so ensureAdministrator() belongs before them.
 * Requests passed in stay the caller's, while those made here are freed by their scoped pointers.
 */
#include "logins.h"

#include "database/request.h"
#include "testserver.h"

#include <QDeadlineTimer>
#include <QScopedPointer>
#include <QTest>

namespace TestSupport {

bool addServerAdministrator(const QString &name, const QString &password)
{
    QScopedPointer<REQUEST> request(adminRequest(QString()));
    const QByteArray value = REQUEST::json(QVariant(password));
    const QVariantMap perNode
        = request->putSegments({ QStringLiteral("_node"), QStringLiteral("_local"), QStringLiteral("_config"),
                                   QStringLiteral("admins"), name },
            value);
    // Asks the server as the new login, with a request of its own so that the outer one keeps its
    // credentials. An answer without "userCtx" falls through empty values to false.
    const auto isAdmin = [&]() {
        QScopedPointer<REQUEST> check(adminRequest(QString()));
        check->user = name;
        check->password = password;
        return check->get(QByteArrayLiteral("_session"))
            .value(QStringLiteral("userCtx"))
            .toMap()
            .value(QStringLiteral("roles"))
            .toList()
            .contains(QStringLiteral("_admin"));
    };
    // CouchDB hashes a new administrator's password before it lets the
    // login in (a fraction of a second, much longer on a loaded machine).
    const auto becomesAdmin = [&]() {
        // Tries about every 200 ms for up to a minute; qWait() keeps events running between the
        // tries, which a plain sleep would not.
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            if (isAdmin())
                return true;
            QTest::qWait(200);
        }
        return false;
    };
    // An error in the answer skips the wait, so a server without the per-node path is asked at the
    // older one at once. A wait that runs out ends there too.
    if (!perNode.contains(QStringLiteral("error")) && becomesAdmin())
        return true;
    request->putSegments({ QStringLiteral("_config"), QStringLiteral("admins"), name }, value);
    return isAdmin();
}

void ensureAdministrator()
{
    const Server server = Server::fromEnvironment();
    if (!server.user.isEmpty())
        return;
    QScopedPointer<REQUEST> request(adminRequest(QString()));
    // The configuration takes a JSON value, hence the quotes inside the string.
    request->putRaw(QByteArrayLiteral("_config/admins/orviadmin"), "\"admin-secret\"");
    // Once an administrator exists, creating a database needs its login, so this is set before the
    // request on "_users" is made.
    qputenv("ORVI_TEST_SERVER",
        QStringLiteral("http://orviadmin:admin-secret@%1:%2").arg(server.host).arg(server.port).toUtf8());
    // The in-memory server starts without it.
    QScopedPointer<REQUEST> users(adminRequest(QStringLiteral("_users")));
    // The empty path means the database itself, which a PUT creates. The answer is not looked at,
    // as CouchDB reports an error when the database is already there.
    users->putRaw(QByteArray(), QByteArray());
}

bool saveLogin(REQUEST *users, const QString &name, const QString &password)
{
    const QString id = QStringLiteral("org.couchdb.user:") + name;
    QVariantMap login { { QStringLiteral("_id"), id }, { QStringLiteral("name"), name },
        { QStringLiteral("password"), password }, { QStringLiteral("roles"), QVariantList() },
        { QStringLiteral("type"), QStringLiteral("user") } };
    // CouchDB refuses to overwrite a document unless its current "_rev" comes along; a new login
    // has none and is saved without.
    const QVariantMap existing = users->get(id.toUtf8());
    if (existing.contains(QStringLiteral("_rev")))
        login.insert(QStringLiteral("_rev"), existing.value(QStringLiteral("_rev")));
    return users->put(login).value(QStringLiteral("ok")).toBool();
}

void removeLogin(REQUEST *users, const QString &name)
{
    const QByteArray id = (QStringLiteral("org.couchdb.user:") + name).toUtf8();
    const QVariantMap existing = users->get(id);
    if (existing.contains(QStringLiteral("_rev")))
        users->remove(id, existing.value(QStringLiteral("_rev")).toByteArray());
}

bool restrictToMembers(REQUEST *database, const QStringList &names)
{
    // Needs at least one name to restrict anything: CouchDB takes empty member names and roles to
    // mean that everybody may read and write.
    const QVariantMap nobody { { QStringLiteral("names"), QStringList() },
        { QStringLiteral("roles"), QStringList() } };
    const QVariantMap security { { QStringLiteral("admins"), nobody },
        { QStringLiteral("members"),
            QVariantMap {
                { QStringLiteral("names"), names }, { QStringLiteral("roles"), QStringList() } } } };
    return database->putRaw(QByteArrayLiteral("_security"), REQUEST::json(security))
        .value(QStringLiteral("ok"))
        .toBool();
}

} // namespace TestSupport
