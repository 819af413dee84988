#include "store/ioorvi.h"

#include "database/json.h"
#include "database/msettings.h"
#include "database/request.h"
#include "store/ioorvi_p.h"

#include <QNetworkReply>
#include <QStringList>

using namespace IoorviPrivate;

namespace {

// Whether the last call of request got a real answer: a server error, a
// network failure and a refusal all fail, also those that leave an empty map
// (an unreachable server, the login map of a refused request).
bool answered(const REQUEST &request, const QVariantMap &answer)
{
    return !answer.contains(QStringLiteral("error")) && request.reply
        && request.reply->error() == QNetworkReply::NoError;
}

} // namespace

QVariantMap IOORVI::setSecurityName(const QVariantMap &side, const QByteArray &login, bool add)
{
    QVariantList names;
    QList<QByteArray> seen;
    for (const QVariant &name : side.value(QStringLiteral("names")).toList()) {
        const QByteArray bytes = name.toString().toUtf8();
        if (bytes == login || seen.contains(bytes))
            continue;
        seen.append(bytes);
        names.append(QString::fromUtf8(bytes));
    }
    if (add)
        names.append(QString::fromUtf8(login));
    QVariantMap result = side;
    result.insert(QStringLiteral("names"), names);
    result.insert(QStringLiteral("roles"), side.value(QStringLiteral("roles")).toList());
    return result;
}

bool IOORVI::loginAcceptable(const QString &login)
{
    if (login.isEmpty() || login.contains(QLatin1Char(':')))
        return false;
    for (const QChar c : login) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

IOORVI::LoginRemoval IOORVI::removeLogin(const QByteArray &login)
{
    LoginRemoval result;
    result.title = tr("Login was not deleted completely");
    // The login becomes part of request paths: only a name the server
    // could hold is looked for.
    if (!loginAcceptable(QString::fromUtf8(login))) {
        result.title = tr("Login cannot be deleted");
        result.reason = tr("The login \"%1\" cannot be a login of the server: it is empty, or it holds \":\" "
                           "or a control character.")
                            .arg(QString::fromUtf8(login));
        return result;
    }
    // Every request is silent: what failed comes back in the result, which
    // the caller tells in one message.
    REQUEST userRequest;
    userRequest.silent = true;
    QueryItems query;
    query.append(qMakePair(QStringLiteral("keys"),
        QString::fromUtf8(REQUEST::json(QVariantList() << QString::fromUtf8(login)))));
    QVariantList rows;
    const QVariantMap found = userRequest.get(viewPath("users-by-login"), query);
    if (!rowsOf(found, &rows)) {
        result.title = tr("Login cannot be deleted");
        result.reason = tr("The users of the database could not be read, so nothing was deleted.\n\n%1")
                            .arg(reasonOf(userRequest, found));
        return result;
    }
    if (rows.isEmpty()) {
        result.title = tr("Login cannot be deleted");
        result.reason = tr("This login cannot be deleted. There is no record in current database about this "
                           "login so it is possible that the login is used in another database on this "
                           "server. If you really want to delete this login, please, save it and than try "
                           "to delete it again.");
        return result;
    }
    const QVariantMap user = rows.first().toMap().value(QStringLiteral("value")).toMap();
    const QByteArray userId = user.value(QStringLiteral("id")).toByteArray();
    const QByteArray userRev = user.value(QStringLiteral("rev")).toByteArray();

    MSettings *settings = MSettings::instance();
    REQUEST admin;
    admin.silent = true;
    admin.user = settings->value(QStringLiteral("db/srvadmuser")).toString();
    admin.password = MSettings::readPassword(settings->value(QStringLiteral("db/hostname")).toString(),
        settings->value(QStringLiteral("db/port")).toInt(),
        settings->value(QStringLiteral("db/dbname")).toString(), QStringLiteral("srvadmpassword"),
        settings->value(QStringLiteral("db/srvadmpassword")).toString());
    admin.adminRequired = true;
    // Rights and records are read from the server: a cached copy would be
    // written back without what other clients changed since.
    admin.caching = false;

    QStringList failed;
    const auto fail = [&](const QString &what, const QVariantMap &answer) {
        failed.append(QStringLiteral("%1: %2").arg(what, reasonOf(admin, answer)));
    };
    const QVariantMap removedUser = admin.remove(userId, userRev);
    if (!accepted(removedUser))
        fail(tr("the user document %1").arg(QString::fromUtf8(userId)), removedUser);

    const QString rights = tr("the rights of the login in the database");
    const QVariantMap security = admin.get(QByteArrayLiteral("_security"));
    if (answered(admin, security)) {
        // Other fields of the object stay as the server holds them.
        QVariantMap updated = security;
        updated.insert(QStringLiteral("_id"), QStringLiteral("_security"));
        updated.insert(QStringLiteral("_rev"), security.value(QStringLiteral("_rev")).toString());
        updated.insert(QStringLiteral("admins"),
            setSecurityName(security.value(QStringLiteral("admins")).toMap(), login, false));
        updated.insert(QStringLiteral("members"),
            setSecurityName(security.value(QStringLiteral("members")).toMap(), login, false));
        // The security object has a fixed place; its "_id" is not a path.
        const QVariantMap written = admin.putRaw(QByteArrayLiteral("_security"), Json::serialize(updated));
        if (!accepted(written))
            fail(rights, written);
    } else {
        // Without the stored object any write would drop the rights of
        // every other login.
        fail(rights, security);
    }

    admin.dbname = QStringLiteral("_users");
    const QString onServer = tr("the login %1 on the server").arg(QString::fromUtf8(login));
    const QByteArray recordId = QByteArrayLiteral("org.couchdb.user:") + login;
    const QVariantMap record = admin.get(recordId);
    const QByteArray recordRev = record.value(QStringLiteral("_rev")).toByteArray();
    if (!answered(admin, record)) {
        fail(onServer, record);
    } else if (recordRev.isEmpty()) {
        failed.append(QStringLiteral("%1: %2").arg(onServer, tr("the server holds no record of it")));
    } else {
        const QVariantMap removedRecord = admin.remove(recordId, recordRev);
        if (!accepted(removedRecord))
            fail(onServer, removedRecord);
    }

    if (!failed.isEmpty()) {
        result.reason = tr("These could not be deleted:\n\n%1").arg(failed.join(QLatin1Char('\n')));
        return result;
    }
    result.ok = true;
    result.title.clear();
    return result;
}
