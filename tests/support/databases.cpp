#include "databases.h"

#include "database/msettings.h"
#include "database/request.h"
#include "settle.h"
#include "store/db_views.h"
#include "testserver.h"

#include <QDebug>
#include <QScopedPointer>

namespace TestSupport {

bool uploadViews(const QString &dbname)
{
    QScopedPointer<REQUEST> request(adminRequest(dbname));
    QVariantMap design = request->get(QByteArrayLiteral("_design/lists"));
    if (!design.contains(QStringLiteral("_id"))) {
        design.clear();
        design.insert(QStringLiteral("_id"), QStringLiteral("_design/lists"));
        design.insert(QStringLiteral("language"), QStringLiteral("javascript"));
    }
    design.insert(QStringLiteral("views"), DB_VIEWS::views());
    const bool written = request->put(design).value(QStringLiteral("ok")).toBool();
    // On a cluster a copy without the design document knows no views.
    waitUntilSettled(dbname);
    return written;
}

void configureWorkingDatabase(const QString &host, int port, const QString &dbname)
{
    const Server server = Server::fromEnvironment();
    MSettings *settings = MSettings::instance();
    settings->setValue(QStringLiteral("db/hostname"), host);
    settings->setValue(QStringLiteral("db/port"), port);
    settings->setValue(QStringLiteral("db/dbname"), dbname);
    settings->setValue(QStringLiteral("db/ssl"), server.scheme == QLatin1String("https"));
    settings->setValue(QStringLiteral("db/user"), server.user);
    // The administrator's password reaches the tests only through the
    // environment; it is kept as the plain fallback the client still reads.
    if (!server.password.isEmpty())
        settings->setValue(QStringLiteral("db/password"), server.password);
    else
        settings->remove(QStringLiteral("db/password"));
}

void configureServerAdministrator()
{
    const Server server = Server::fromEnvironment();
    if (server.user.isEmpty())
        return;
    MSettings *settings = MSettings::instance();
    settings->setValue(QStringLiteral("db/srvadmuser"), server.user);
    settings->setValue(QStringLiteral("db/srvadmpassword"), server.password);
}

QString createWorkingDatabase(const QString &prefix)
{
    const QString name = freshDatabaseName(prefix);
    QScopedPointer<REQUEST> request(adminRequest(name));
    const QVariantMap answer = request->putRaw(QByteArray(), QByteArray());
    if (!answer.value(QStringLiteral("ok")).toBool())
        qWarning() << "could not create test database" << name << answer;
    const Server server = Server::fromEnvironment();
    configureWorkingDatabase(server.host, server.port, name);
    return name;
}

bool makePublic(const QString &dbname)
{
    QScopedPointer<REQUEST> request(adminRequest(dbname));
    const QVariantMap nobody { { QStringLiteral("names"), QVariantList() },
        { QStringLiteral("roles"), QVariantList() } };
    const QVariantMap security { { QStringLiteral("admins"), nobody },
        { QStringLiteral("members"), nobody } };
    return request->putRaw(QByteArrayLiteral("_security"), REQUEST::json(security))
        .value(QStringLiteral("ok"))
        .toBool();
}

void dropDatabase(const QString &name)
{
    QScopedPointer<REQUEST> request(adminRequest(name));
    request->removeDatabase(name.toLatin1());
}

} // namespace TestSupport
