#include "database/request.h"

#include "database/message.h"

#include <QCoreApplication>
#include <QScopedPointer>

namespace {

bool unauthorized(const QVariantMap &answer)
{
    return answer.value(QStringLiteral("error")).toString() == QLatin1String("unauthorized");
}

} // namespace

// Asks whether the connection reaches a CouchDB server and, by mode, whether
// the database can be read, administered, or databases created. The probe is
// a silent copy of this object, so only the messages below reach the user.
bool REQUEST::checkAccess(int mode)
{
    if (dbname.isEmpty() || hostname.isEmpty() || port == 0)
        return false;

    QScopedPointer<REQUEST> probe(new REQUEST(this));
    probe->synchronous = true;
    probe->silent = true;
    probe->checkUnauthorized = false;
    probe->fakeOk = false;
    probe->caching = false;
    probe->dbname.clear();
    caching = false;

    const QString serverUrl = QStringLiteral("%1://%2:%3").arg(scheme, hostname).arg(port);
    const QString databaseUrl = serverUrl + QLatin1Char('/') + dbname;
    const auto deny = [this](const QString &text) {
        if (!silent)
            MESSAGE::show(MESSAGE::plain(tr("Access denied"), text));
        return false;
    };
    // CouchDB refuses a wrong user name or password with "unauthorized" at
    // every address, the server root included, and so it refuses missing
    // rights too (a design document, a new database): only the server's
    // session, asked with the same login, tells the two apart.
    const bool sendsLogin = !user.isEmpty() && !password.isEmpty();
    const auto loginRefused = [&probe, sendsLogin](const QVariantMap &answer) {
        if (!sendsLogin || !unauthorized(answer))
            return false;
        const QString database = probe->dbname;
        probe->dbname.clear();
        const QVariantMap session = probe->get(QByteArrayLiteral("_session"));
        probe->dbname = database;
        return unauthorized(session);
    };
    // A refused login, or one asked for where none was sent, is told with
    // the user and the server. Where the caller offers the credentials
    // prompt (as a refused request does), the prompt says it: a message
    // window would stand over the prompt and could not be closed.
    const auto refuseLogin = [&, this](const QVariantMap &answer, const QString &denied) {
        const QString reason = answer.value(QStringLiteral("reason")).toString();
        const QString text = sendsLogin
            ? tr("The database server %1 refused the login of the user \"%2\": %3")
                  .arg(serverUrl, user, reason)
            : tr("The database server %1 asks for a user name and password: %2").arg(serverUrl, reason);
        if (checkUnauthorized) {
            QVariantMap login = loginMap();
            login.insert(QStringLiteral("notice"), text);
            askCredentials(login);
        } else if (!silent) {
            MESSAGE::show(sendsLogin ? MESSAGE::plain(tr("Login refused"), text)
                                     : MESSAGE::plain(tr("Access denied"), denied.isEmpty() ? text : denied));
        }
        return false;
    };

    const QVariantMap root = probe->get(QByteArray());
    if (unauthorized(root))
        return refuseLogin(root, QString());
    const bool answers = root.contains(QStringLiteral("couchdb"))
        || (root.contains(QStringLiteral("_id")) && !root.contains(QStringLiteral("error")));
    if (!answers) {
        if (!silent) {
            MESSAGE::show(MESSAGE::plain(tr("Database error"),
                tr("Database server error occured:\n\n%1\n\nIs the database server running?")
                    .arg(serverUrl)));
        }
        return false;
    }

    probe->dbname = dbname;
    const QByteArray testId = QByteArrayLiteral("_design/admin-rights-test");

    // The read of the database both database modes begin with; denied is
    // what a refusal of it tells.
    const auto readsDatabase = [&](const QString &denied) {
        const QVariantMap database = probe->get(QByteArray());
        if ((unauthorized(database) && !sendsLogin) || loginRefused(database))
            return refuseLogin(database, denied);
        if (database.contains(QStringLiteral("error")))
            return deny(denied);
        return true;
    };

    switch (mode) {
    case AccessRead:
        return readsDatabase(tr("You have not access to database:\n\n%1").arg(databaseUrl));

    case AccessDbAdmin: {
        if (!readsDatabase(tr("You have not admin access to database:\n\n%1").arg(databaseUrl)))
            return false;
        const QVariantMap leftOver = probe->get(testId);
        if (!leftOver.contains(QStringLiteral("error")) && leftOver.contains(QStringLiteral("_id"))
            && leftOver.contains(QStringLiteral("_rev"))) {
            probe->remove(leftOver.value(QStringLiteral("_id")).toByteArray(),
                leftOver.value(QStringLiteral("_rev")).toByteArray());
        }
        QVariantMap doc;
        doc.insert(QStringLiteral("_id"), QString::fromLatin1(testId));
        if (probe->put(doc).contains(QStringLiteral("error")))
            return deny(tr("You have not admin access to database:\n\n%1").arg(databaseUrl));
        const QVariantMap written = probe->get(testId);
        const QByteArray id = written.value(QStringLiteral("_id")).toByteArray();
        const QByteArray rev = written.value(QStringLiteral("_rev")).toByteArray();
        if (!id.isEmpty() && !rev.isEmpty())
            probe->remove(id, rev);
        return true;
    }

    case AccessServerAdmin: {
        probe->dbname.clear();
        const QByteArray id = probe->uuid();
        if (id.isEmpty())
            return deny(tr("You have not admin access to database server:\n\n%1").arg(serverUrl));
        const QString testDb = QStringLiteral("server-admin-rights-test") + QString::fromLatin1(id);
        probe->dbname = testDb;
        if (!probe->putRaw(QByteArray(), QByteArray()).contains(QStringLiteral("error"))) {
            probe->removeDatabase(testDb.toLatin1());
            return true;
        }
        return deny(tr("You have not admin access to database server:\n\n%1").arg(serverUrl));
    }

    default:
        return true;
    }
}
