#include "laggingcopy.h"

#include "database/request.h"
#include "testsupport.h"

#include <QDebug>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopedPointer>
#include <QUrl>

LaggingCopy::LaggingCopy(const QString &db) : m_db(db), m_copy(db + QStringLiteral("-lagging"))
{
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    // The server runs the replication itself, so both addresses carry the login; toString() keeps
    // the password, which toDisplayString() would drop.
    const auto url = [&server](const QString &name) {
        QUrl address;
        address.setScheme(server.scheme);
        address.setHost(server.host);
        address.setPort(server.port);
        address.setUserName(server.user);
        address.setPassword(server.password);
        address.setPath(QLatin1Char('/') + name);
        return address.toString();
    };
    QScopedPointer<REQUEST> admin(TestSupport::adminRequest(QString()));
    const QVariantMap answer = admin->post(QByteArrayLiteral("_replicate"),
        { { "source", url(m_db) }, { "target", url(m_copy) }, { "create_target", true } });
    m_ready = answer.value(QStringLiteral("ok")).toBool();
    if (!m_ready)
        qWarning() << "no copy of the database" << answer;
}

LaggingCopy::~LaggingCopy()
{
    TestSupport::dropDatabase(m_copy);
}

void LaggingCopy::answerFirstReadsAfterAWrite(StandIn &standIn, const QStringList &views)
{
    m_pending = QSet<QString>(views.begin(), views.end());
    m_written = false;
    standIn.setResponder([this](const StandIn::Logged &request, StandIn::Answer *answer) {
        // Returning false passes the write on to the server, so it never reaches the copy.
        if (StandIn::isWrite(request.method, request.path)) {
            m_written = true;
            return false;
        }
        if (!m_written || request.method != "GET")
            return false;
        const QString path = QUrl::fromPercentEncoding(request.path);
        const int at = path.indexOf(QLatin1String("/_view/"));
        // remove() both asks and uses up the name, so a second read of the same view goes to the
        // server. "/_view/" has 7 characters: ".../_view/zones-only" gives "zones-only".
        if (at < 0 || !m_pending.remove(path.mid(at + 7)))
            return false;
        *answer = fromCopy(request);
        ++m_served;
        return true;
    });
}

StandIn::Answer LaggingCopy::fromCopy(const StandIn::Logged &request) const
{
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    QByteArray path = request.path;
    const QByteArray own = '/' + QUrl::toPercentEncoding(m_db) + '/';
    // Counts on the path starting with the encoded database name: for "plan" the first 6 bytes,
    // "/plan/", become "/plan-lagging/".
    path.replace(0, own.size(), '/' + QUrl::toPercentEncoding(m_copy) + '/');
    QByteArray target = server.scheme.toLatin1() + "://" + server.host.toLatin1() + ':'
        + QByteArray::number(server.port) + path;
    if (!request.rawQuery.isEmpty())
        target += '?' + request.rawQuery;
    QNetworkAccessManager manager;
    QNetworkRequest read(QUrl::fromEncoded(target));
    read.setRawHeader("Accept", "application/json");
    if (!server.user.isEmpty())
        read.setRawHeader("Authorization",
            "Basic " + (server.user + QLatin1Char(':') + server.password).toUtf8().toBase64());
    QNetworkReply *reply = manager.get(read);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Without an HTTP response the status attribute is empty and toInt() makes it 0.
    const StandIn::Answer answer
        = StandIn::json(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll());
    delete reply;
    return answer;
}
