#include "testserver.h"

#include "database/request.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QUrl>

namespace TestSupport {

Server Server::fromEnvironment()
{
    return fromUrl(qEnvironmentVariable("ORVI_TEST_SERVER", QStringLiteral("http://127.0.0.1:5984")));
}

Server Server::fromUrl(const QString &text)
{
    const QUrl url(text);
    Server server;
    server.scheme = url.scheme().isEmpty() ? QStringLiteral("http") : url.scheme();
    server.host = url.host();
    server.port = url.port(server.scheme == QLatin1String("https") ? 6984 : 5984);
    server.user = url.userName();
    server.password = url.password();
    return server;
}

REQUEST *Server::request(const QString &dbname, QObject *parent) const
{
    auto *request = new REQUEST(parent);
    request->scheme = scheme;
    request->hostname = host;
    request->port = port;
    request->user = user;
    request->password = password;
    request->dbname = dbname;
    request->silent = true;
    request->checkUnauthorized = false;
    request->caching = false;
    request->timeout = 30000;
    return request;
}

REQUEST *adminRequest(const QString &dbname, QObject *parent)
{
    return Server::fromEnvironment().request(dbname, parent);
}

QString freshDatabaseName(const QString &prefix)
{
    static QAtomicInt counter;
    return ownName(QStringLiteral("%1-%2-%3-%4")
                       .arg(prefix.toLower())
                       .arg(QCoreApplication::applicationPid())
                       .arg(counter.fetchAndAddRelaxed(1))
                       .arg(QRandomGenerator::global()->bounded(1000000)));
}

QString ownName(const QString &name)
{
    const QString mark = qEnvironmentVariable("ORVI_TEST_MARK");
    return mark.isEmpty() ? name : name + QLatin1Char('-') + mark;
}

} // namespace TestSupport
