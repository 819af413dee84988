#include "database/request.h"

#include "database/message.h"

#include <QCoreApplication>
#include <QScopedPointer>

namespace {

bool unauthorized(const QVariantMap &answer)
{
    return answer.value(QStringLiteral("error")).toString() == QLatin1String("unauthorized");
}

// One access check, in its steps. The probe is a silent copy of the
// caller, so only what the check finds reaches the user, and the caller
// tells it.
class AccessCheck
{
public:
    // What stopped the check, with the text for the user; Passed when
    // nothing did.
    struct Finding
    {
        enum Kind { Passed, NoServer, Denied, LoginRefused };
        Kind kind = Passed;
        QString text;
        // A refused login: what a refusal of the step tells when no login
        // was sent (empty: the text).
        QString denied;
    };

    explicit AccessCheck(REQUEST *caller);
    Finding run(int mode);
    bool sendsLogin() const { return m_sendsLogin; }

private:
    Finding serverAnswers();
    // The read of the database both database modes begin with; denied is
    // what a refusal of it tells.
    Finding readsDatabase(const QString &denied);
    Finding administersDatabase();
    Finding administersServer();
    bool loginRefused(const QVariantMap &answer);
    Finding refuseLogin(const QVariantMap &answer, const QString &denied) const;
    static Finding deny(const QString &text) { return { Finding::Denied, text, QString() }; }

    QScopedPointer<REQUEST> m_probe;
    QString m_dbname;
    QString m_user;
    QString m_serverUrl;
    QString m_databaseUrl;
    bool m_sendsLogin = false;
};

AccessCheck::AccessCheck(REQUEST *caller)
    : m_probe(new REQUEST(caller))
    , m_dbname(caller->dbname)
    , m_user(caller->user)
    // CouchDB refuses a wrong user name or password with "unauthorized" at
    // every address, the server root included, and so it refuses missing
    // rights too (a design document, a new database): only the server's
    // session, asked with the same login, tells the two apart.
    , m_sendsLogin(!caller->user.isEmpty() && !caller->password.isEmpty())
{
    m_probe->synchronous = true;
    m_probe->silent = true;
    m_probe->checkUnauthorized = false;
    m_probe->fakeOk = false;
    m_probe->caching = false;
    m_probe->dbname.clear();
    caller->caching = false;
    m_serverUrl = QStringLiteral("%1://%2:%3").arg(caller->scheme, caller->hostname).arg(caller->port);
    m_databaseUrl = m_serverUrl + QLatin1Char('/') + m_dbname;
}

AccessCheck::Finding AccessCheck::run(int mode)
{
    const Finding server = serverAnswers();
    if (server.kind != Finding::Passed)
        return server;
    m_probe->dbname = m_dbname;
    switch (mode) {
    case REQUEST::AccessRead:
        return readsDatabase(REQUEST::tr("You have not access to database:\n\n%1").arg(m_databaseUrl));
    case REQUEST::AccessDbAdmin:
        return administersDatabase();
    case REQUEST::AccessServerAdmin:
        return administersServer();
    default:
        return Finding();
    }
}

AccessCheck::Finding AccessCheck::serverAnswers()
{
    const QVariantMap root = m_probe->get(QByteArray());
    if (unauthorized(root))
        return refuseLogin(root, QString());
    const bool answers = root.contains(QStringLiteral("couchdb"))
        || (root.contains(QStringLiteral("_id")) && !root.contains(QStringLiteral("error")));
    if (!answers) {
        return { Finding::NoServer,
            REQUEST::tr("Database server error occured:\n\n%1\n\nIs the database server running?")
                .arg(m_serverUrl),
            QString() };
    }
    return Finding();
}

AccessCheck::Finding AccessCheck::readsDatabase(const QString &denied)
{
    const QVariantMap database = m_probe->get(QByteArray());
    if ((unauthorized(database) && !m_sendsLogin) || loginRefused(database))
        return refuseLogin(database, denied);
    if (database.contains(QStringLiteral("error")))
        return deny(denied);
    return Finding();
}

AccessCheck::Finding AccessCheck::administersDatabase()
{
    const QString denied = REQUEST::tr("You have not admin access to database:\n\n%1").arg(m_databaseUrl);
    const Finding reads = readsDatabase(denied);
    if (reads.kind != Finding::Passed)
        return reads;
    const QByteArray testId = QByteArrayLiteral("_design/admin-rights-test");
    const QVariantMap leftOver = m_probe->get(testId);
    if (!leftOver.contains(QStringLiteral("error")) && leftOver.contains(QStringLiteral("_id"))
        && leftOver.contains(QStringLiteral("_rev"))) {
        m_probe->remove(leftOver.value(QStringLiteral("_id")).toByteArray(),
            leftOver.value(QStringLiteral("_rev")).toByteArray());
    }
    QVariantMap doc;
    doc.insert(QStringLiteral("_id"), QString::fromLatin1(testId));
    if (m_probe->put(doc).contains(QStringLiteral("error")))
        return deny(denied);
    const QVariantMap written = m_probe->get(testId);
    const QByteArray id = written.value(QStringLiteral("_id")).toByteArray();
    const QByteArray rev = written.value(QStringLiteral("_rev")).toByteArray();
    if (!id.isEmpty() && !rev.isEmpty())
        m_probe->remove(id, rev);
    return Finding();
}

AccessCheck::Finding AccessCheck::administersServer()
{
    const QString denied
        = REQUEST::tr("You have not admin access to database server:\n\n%1").arg(m_serverUrl);
    m_probe->dbname.clear();
    const QByteArray id = m_probe->uuid();
    if (id.isEmpty())
        return deny(denied);
    const QString testDb = QStringLiteral("server-admin-rights-test") + QString::fromLatin1(id);
    m_probe->dbname = testDb;
    if (!m_probe->putRaw(QByteArray(), QByteArray()).contains(QStringLiteral("error"))) {
        m_probe->removeDatabase(testDb.toLatin1());
        return Finding();
    }
    return deny(denied);
}

bool AccessCheck::loginRefused(const QVariantMap &answer)
{
    if (!m_sendsLogin || !unauthorized(answer))
        return false;
    const QString database = m_probe->dbname;
    m_probe->dbname.clear();
    const QVariantMap session = m_probe->get(QByteArrayLiteral("_session"));
    m_probe->dbname = database;
    return unauthorized(session);
}

// A refused login, or one asked for where none was sent, is told with the
// user and the server.
AccessCheck::Finding AccessCheck::refuseLogin(const QVariantMap &answer, const QString &denied) const
{
    const QString reason = answer.value(QStringLiteral("reason")).toString();
    const QString text = m_sendsLogin
        ? REQUEST::tr("The database server %1 refused the login of the user \"%2\": %3")
              .arg(m_serverUrl, m_user, reason)
        : REQUEST::tr("The database server %1 asks for a user name and password: %2")
              .arg(m_serverUrl, reason);
    return { Finding::LoginRefused, text, denied };
}

} // namespace

// Asks whether the connection reaches a CouchDB server and, by mode, whether
// the database can be read, administered, or databases created.
bool REQUEST::checkAccess(int mode)
{
    if (dbname.isEmpty() || hostname.isEmpty() || port == 0)
        return false;

    AccessCheck check(this);
    const AccessCheck::Finding finding = check.run(mode);
    switch (finding.kind) {
    case AccessCheck::Finding::Passed:
        return true;
    case AccessCheck::Finding::NoServer:
        if (!silent)
            MESSAGE::show(MESSAGE::plain(tr("Database error"), finding.text));
        return false;
    case AccessCheck::Finding::Denied:
        if (!silent)
            MESSAGE::show(MESSAGE::plain(tr("Access denied"), finding.text));
        return false;
    case AccessCheck::Finding::LoginRefused:
        // Where the caller offers the credentials prompt (as a refused
        // request does), the prompt says it: a message window would stand
        // over the prompt and could not be closed.
        if (checkUnauthorized) {
            QVariantMap login = loginMap();
            login.insert(QStringLiteral("notice"), finding.text);
            askCredentials(login);
        } else if (!silent) {
            MESSAGE::show(check.sendsLogin() ? MESSAGE::plain(tr("Login refused"), finding.text)
                                             : MESSAGE::plain(tr("Access denied"),
                                                 finding.denied.isEmpty() ? finding.text : finding.denied));
        }
        return false;
    }
    return false;
}
