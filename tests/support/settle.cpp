/*
 * Finds out whether the copies of each shard in a clustered database agree, by reading them node
 * by node over HTTP and comparing them as sorted text. The public wait returns at once when the
 * server is not a cluster. Otherwise it repeats the whole comparison until it succeeds or the
 * deadline passes. One pass asks for the shard map, works out the suffix of the shard names, then
 * reads the changes of each copy. The requests block in a local event loop, so other events of the
 * thread run meanwhile.
 */
#include "settle.h"

#include "testserver.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QEventLoop>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace TestSupport {

namespace {

// A GET as the test server's administrator of a path given encoded; the
// answer's JSON, null when there is none.
QJsonDocument administratorGet(const QByteArray &encodedPath)
{
    const Server server = Server::fromEnvironment();
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl::fromEncoded(
        QStringLiteral("%1://%2:%3").arg(server.scheme, server.host).arg(server.port).toUtf8()
        + encodedPath));
    request.setRawHeader("Accept", "application/json");
    if (!server.user.isEmpty())
        request.setRawHeader("Authorization",
            "Basic " + (server.user + QLatin1Char(':') + server.password).toUtf8().toBase64());
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Ends the wait after 30 seconds without an answer; the reply is then unfinished, and the
    // result is a null document.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    const bool ok = reply->isFinished() && reply->error() == QNetworkReply::NoError;
    const QJsonDocument answer = ok ? QJsonDocument::fromJson(reply->readAll()) : QJsonDocument();
    // Comes after the body has been read; after a timeout it stops the request that is still
    // running.
    reply->abort();
    reply->deleteLater();
    return answer;
}

bool isCluster()
{
    static QHash<QString, bool> known;
    const Server server = Server::fromEnvironment();
    const QString key = server.host + QLatin1Char(':') + QString::number(server.port);
    // The answer is kept per host and port for the life of the process, so polling does not ask
    // again. Three listed nodes give true, one gives false.
    if (!known.contains(key))
        known.insert(key,
            administratorGet("/_membership").object().value(QLatin1String("cluster_nodes")).toArray().size()
                > 1);
    return known.value(key);
}

// What one copy of a shard holds: a line per document with its id, its
// leaf revisions and whether it is deleted, sorted; null when it could not
// be read.
QStringList shardCopy(const QString &node, const QString &shard)
{
    // The slashes of the shard name are encoded too, so that it stays one segment of the path.
    // With style=all_docs a row lists conflicting leaf revisions as well as the winner.
    const QJsonDocument changes = administratorGet("/_node/" + QUrl::toPercentEncoding(node) + '/'
        + QUrl::toPercentEncoding(shard) + "/_changes?style=all_docs");
    if (!changes.isObject())
        return QStringList();
    QStringList lines;
    for (const QJsonValue &change : changes.object().value(QLatin1String("results")).toArray()) {
        const QJsonObject row = change.toObject();
        QStringList revisions;
        for (const QJsonValue &revision : row.value(QLatin1String("changes")).toArray())
            revisions.append(revision.toObject().value(QLatin1String("rev")).toString());
        revisions.sort();
        // A deleted document with two leaves becomes "doc1 2-a,2-b deleted".
        lines.append(row.value(QLatin1String("id")).toString() + QLatin1Char(' ')
            + revisions.join(QLatin1Char(','))
            + (row.value(QLatin1String("deleted")).toBool() ? QStringLiteral(" deleted") : QString()));
    }
    // Copies may list the same changes in a different order; sorting leaves just differences of
    // content.
    lines.sort();
    // The marker keeps a shard without documents, a list of one line, apart from a copy that could
    // not be read, an empty list.
    lines.prepend(QStringLiteral("read"));
    return lines;
}

// Whether every copy of every shard of dbname holds the same; true when
// the database is not there.
bool settled(const QString &dbname)
{
    const QByteArray database = QUrl::toPercentEncoding(dbname);
    const QJsonObject shards
        = administratorGet('/' + database + "/_shards").object().value(QLatin1String("shards")).toObject();
    if (shards.isEmpty())
        return true;
    // The shards of one database share the suffix of its creation time:
    // "shards/<range>/<dbname>.<suffix>".
    const QString anyNode = shards.begin().value().toArray().first().toString();
    QString suffix;
    const QString start = QStringLiteral("shards/%1/%2.").arg(shards.begin().key(), dbname);
    for (const QJsonValue &name :
        administratorGet("/_node/" + QUrl::toPercentEncoding(anyNode) + "/_all_dbs").array()) {
        if (name.toString().startsWith(start))
            suffix = name.toString().mid(start.size());
    }
    // Without a suffix no shard can be addressed, so this pass counts as not settled and the
    // caller tries again.
    if (suffix.isEmpty())
        return false;
    for (auto range = shards.begin(); range != shards.end(); ++range) {
        const QString shard = QStringLiteral("shards/%1/%2.%3").arg(range.key(), dbname, suffix);
        QStringList first;
        for (const QJsonValue &node : range.value().toArray()) {
            const QStringList copy = shardCopy(node.toString(), shard);
            if (copy.isEmpty())
                return false;
            // The first copy of a range is the measure for its other copies; one difference or one
            // unreadable copy ends the pass.
            if (first.isEmpty())
                first = copy;
            else if (copy != first)
                return false;
        }
    }
    return true;
}

} // namespace

bool waitUntilSettled(const QString &dbname, int timeoutMs)
{
    if (!isCluster())
        return true;
    QDeadlineTimer deadline(timeoutMs);
    while (!settled(dbname)) {
        // Looked at after a failed pass, so even a timeout of 0 gets one comparison. A pass is not
        // interrupted, so the wait can outlast timeoutMs.
        if (deadline.hasExpired()) {
            qWarning() << "the copies of" << dbname << "on the cluster still differ";
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

} // namespace TestSupport
