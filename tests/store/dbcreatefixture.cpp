#include "dbcreatefixture.h"

#include "database/request.h"
#include "store/db_create.h"
#include "testsupport.h"

ServerDb::ServerDb(const QString &prefix)
    : name(TestSupport::freshDatabaseName(prefix)), m_request(TestSupport::adminRequest(name))
{
}

ServerDb::~ServerDb()
{
    TestSupport::dropDatabase(name);
    delete m_request;
}

void ServerDb::createEmpty()
{
    m_request->putRaw(QByteArray(), QByteArray());
}

QVariantMap ServerDb::read(const QByteArray &id) const
{
    return m_request->get(id);
}

QVariantMap ServerDb::put(QVariantMap doc) const
{
    if (!doc.contains(QStringLiteral("_rev"))) {
        const QVariantMap old = read(doc.value(QStringLiteral("_id")).toByteArray());
        if (old.contains(QStringLiteral("_rev")))
            doc.insert(QStringLiteral("_rev"), old.value(QStringLiteral("_rev")));
    }
    const QVariantMap answer = m_request->put(doc);
    TestSupport::waitUntilSettled(name);
    return answer;
}

void ServerDb::remove(const QByteArray &id) const
{
    const QVariantMap old = read(id);
    m_request->remove(id, old.value(QStringLiteral("_rev")).toByteArray());
}

QList<QVariantMap> ServerDb::documents() const
{
    TestSupport::waitUntilSettled(name);
    QueryItems query;
    query.append(qMakePair(QStringLiteral("include_docs"), QStringLiteral("true")));
    const QVariantList rows
        = m_request->get(QByteArrayLiteral("_all_docs"), query).value(QStringLiteral("rows")).toList();
    QList<QVariantMap> docs;
    for (const QVariant &row : rows) {
        const QVariantMap doc = row.toMap().value(QStringLiteral("doc")).toMap();
        if (!doc.value(QStringLiteral("_id")).toString().startsWith(QLatin1String("_design/")))
            docs.append(doc);
    }
    return docs;
}

QVariantMap ServerDb::query(const QByteArray &view, const QList<QPair<QString, QString>> &items) const
{
    TestSupport::waitUntilSettled(name);
    return m_request->get("_design/lists/_view/" + view, items);
}

bool ServerDb::create(DB_CREATE &creator, int viaPort) const
{
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    return creator.create(viaPort ? QByteArrayLiteral("127.0.0.1") : server.host.toUtf8(),
        viaPort ? viaPort : server.port, server.scheme == QLatin1String("https"), name.toUtf8(),
        server.user.toUtf8(), server.password.toUtf8());
}

void ServerDb::recreate(DB_CREATE &creator) const
{
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    creator.recreate(server.host.toUtf8(), server.port, server.scheme == QLatin1String("https"),
        name.toUtf8(), server.user.toUtf8(), server.password.toUtf8());
}

QVariantMap dumpDoc(const QString &id, const QString &doctype, QVariantMap fields)
{
    fields.insert(QStringLiteral("_id"), id);
    fields.insert(QStringLiteral("doctype"), doctype);
    return fields;
}

QVariantMap dumpLink(const QString &id, const QString &id1, const QString &doctype1, const QString &id2,
    const QString &doctype2)
{
    return dumpDoc(id, QStringLiteral("link"),
        QVariantMap { { QStringLiteral("id1"), id1 }, { QStringLiteral("doctype1"), doctype1 },
            { QStringLiteral("id2"), id2 }, { QStringLiteral("doctype2"), doctype2 } });
}

REQUEST *requestTo(const ServerDb &db, int port)
{
    REQUEST *request = TestSupport::adminRequest(db.name);
    if (port) {
        request->hostname = QStringLiteral("127.0.0.1");
        request->port = port;
    }
    return request;
}
