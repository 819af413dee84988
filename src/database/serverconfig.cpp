/*
 * Writes one setting into the configuration of a CouchDB server and gathers what each target
 * refused. write() asks for the cluster's nodes and puts the value on each of them; where that
 * leads nowhere it tries the path of a single server, then the node asked. Each outcome goes
 * through refusalOf(), where an empty error means the value was taken, and only the others reach
 * the Result. refusalOf() reads the state that the last call left in the REQUEST, so it has to run
 * before the next call is made.
 */
#include "database/serverconfig.h"

#include "database/request.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// What the last call of request was refused with; an empty error when it
// was taken.
SERVER_CONFIG::Refusal refusalOf(const REQUEST &request, const QVariantMap &answer, const QString &node)
{
    SERVER_CONFIG::Refusal refusal;
    refusal.node = node;
    // Without a reply the status is 0, which lies outside 200 to 299, so a call that got no answer
    // cannot pass as taken.
    const int status
        = request.reply ? request.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    // Both must hold: an answer with a 2xx status that still carries an "error" counts as a
    // refusal.
    if (status >= 200 && status < 300 && !answer.contains(QStringLiteral("error")))
        return refusal;
    if (answer.contains(QStringLiteral("error"))) {
        refusal.error = answer.value(QStringLiteral("error")).toString();
        refusal.reason = answer.value(QStringLiteral("reason")).toString();
    } else if (answer.contains(QStringLiteral("hostname"))) {
        // The credentials prompt took the refusal of the login.
        refusal.error = QStringLiteral("unauthorized");
        refusal.reason = QCoreApplication::translate("SERVER_CONFIG", "the server refused the login");
        refusal.prompted = true;
    } else if (!request.lastError().isEmpty()) {
        refusal.error = request.lastError();
        if (request.reply)
            refusal.reason = request.reply->errorString();
    } else {
        // The last resort: a status such as 500 becomes the text "500", and without a status the
        // network error gives the name.
        refusal.error = status ? QString::number(status)
                               : REQUEST::errorName(request.reply ? int(request.reply->error())
                                                                  : int(QNetworkReply::UnknownNetworkError));
    }
    // write() takes an empty error for success, so a refusal must not leave here without one.
    if (refusal.error.isEmpty())
        refusal.error = QStringLiteral("error");
    return refusal;
}

// Tells a path the server does not have from a value it refused. CouchDB database names cannot
// begin with an underscore, so a server that takes "_config" or "_node" for a database may answer
// "illegal_database_name".
bool noSuchPath(const QVariantMap &answer)
{
    const QString error = answer.value(QStringLiteral("error")).toString();
    return error == QLatin1String("not_found") || error == QLatin1String("illegal_database_name");
}

} // namespace

bool SERVER_CONFIG::Result::untold() const
{
    for (const Refusal &refusal : refusals) {
        if (!refusal.prompted)
            return true;
    }
    return false;
}

QString SERVER_CONFIG::Result::refusalLines() const
{
    QStringList lines;
    for (const Refusal &refusal : refusals) {
        QString line = refusal.error;
        if (!refusal.reason.isEmpty())
            line += QStringLiteral(": ") + refusal.reason;
        if (!refusal.node.isEmpty())
            line = refusal.node + QStringLiteral(": ") + line;
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

SERVER_CONFIG::Result SERVER_CONFIG::write(REQUEST &request, const QString &legacySection,
    const QString &nodeSection, const QString &key, const QByteArray &value)
{
    const QString dbname = request.dbname;
    const bool silent = request.silent;
    const bool prompt = request.checkUnauthorized;
    request.dbname.clear();
    request.silent = true;
    request.caching = false;

    Result result;
    // Only an administrator reads the nodes; a refusal here is no refusal of
    // the setting, which then goes as to a single server.
    request.checkUnauthorized = false;
    // A failed read has no "cluster_nodes", which leaves the list empty and leads to the branch
    // for a single server.
    const QVariantMap membership = request.get(QByteArrayLiteral("_membership"));
    request.checkUnauthorized = prompt;
    for (const QVariant &node : membership.value(QStringLiteral("cluster_nodes")).toList()) {
        const QString name = node.toString();
        if (!name.isEmpty())
            result.nodes.append(name);
    }

    int missing = 0;
    for (const QString &node : qAsConst(result.nodes)) {
        const QVariantMap answer = request.putSegments(
            { QStringLiteral("_node"), node, QStringLiteral("_config"), nodeSection, key }, value);
        missing += noSuchPath(answer) ? 1 : 0;
        const Refusal refusal = refusalOf(request, answer, node);
        if (!refusal.error.isEmpty())
            result.refusals.append(refusal);
    }
    // A work-alike that names nodes but keeps no configuration for them is
    // a server without nodes.
    if (!result.nodes.isEmpty() && missing == result.nodes.size()) {
        result.nodes.clear();
        result.refusals.clear();
    }
    if (result.nodes.isEmpty()) {
        QVariantMap answer = request.putSegments({ QStringLiteral("_config"), legacySection, key }, value);
        // Only a missing path leads to the second attempt; another refusal under "_config", such
        // as one of the login, is final.
        if (noSuchPath(answer)) {
            answer = request.putSegments({ QStringLiteral("_node"), QStringLiteral("_local"),
                                             QStringLiteral("_config"), nodeSection, key },
                value);
        }
        const Refusal refusal = refusalOf(request, answer, QString());
        if (!refusal.error.isEmpty())
            result.refusals.append(refusal);
    }

    request.dbname = dbname;
    request.silent = silent;
    return result;
}
