#ifndef ORVI_DATABASE_SERVERCONFIG_H
#define ORVI_DATABASE_SERVERCONFIG_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class REQUEST;

// One setting of the server's configuration, written where the server
// keeps it. CouchDB 2 and later keep the configuration per node, and
// "_node/_local/_config" reaches only the node asked: the setting goes to
// every node that "GET /_membership" lists in "cluster_nodes", through
// "_node/<name>/_config". A server that lists no nodes takes it under
// "_config" (CouchDB 1, the work-alikes), else under the node asked.
class SERVER_CONFIG
{
public:
    struct Refusal
    {
        QString node; // empty for a server without nodes
        QString error;
        QString reason;
        // The credentials prompt has taken it: the user is asked already.
        bool prompted = false;
    };

    struct Result
    {
        QStringList nodes; // the nodes written to; empty for a server without nodes
        QList<Refusal> refusals;
        bool ok() const { return refusals.isEmpty(); }
        // Whether a refusal is left that no credentials prompt took.
        bool untold() const;
        // One line per refusal: "node: error: reason" ("error: reason"
        // without a node).
        QString refusalLines() const;
    };

    // Writes value (JSON) under section and key: nodeSection on the nodes,
    // legacySection under "_config". The request brings the server, its
    // credentials and whether a refusal of the login opens the prompt; its
    // database is not used, and what it answers is told only through the
    // result.
    static Result write(REQUEST &request, const QString &legacySection, const QString &nodeSection,
        const QString &key, const QByteArray &value);
};

#endif
