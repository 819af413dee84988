#ifndef ORVI_TESTS_OWNCLUSTER_H
#define ORVI_TESTS_OWNCLUSTER_H

#include "testserver.h"

#include <QString>

namespace TestSupport {

// A cluster of three Apache CouchDB nodes of the test's own, for what
// stops nodes (a cluster that lost its quorum): the shared cluster of a run
// serves other programs at the same time. Started with the cluster script
// beside the runner's CouchDB instance (ORVI_COUCHDB_CLUSTER, else
// couchdb-cluster beside ORVI_COUCHDB_INSTANCE) on the release of the run's
// pool; it stops with the object. Without Apache CouchDB (the in-memory
// backend) none is started.
class OwnCluster
{
public:
    OwnCluster();
    ~OwnCluster();
    OwnCluster(const OwnCluster &) = delete;
    OwnCluster &operator=(const OwnCluster &) = delete;

    // Why none runs: no Apache CouchDB at hand, or its start failed
    // (startFailed()).
    QString missing() const { return m_missing; }
    bool isRunning() const { return m_missing.isEmpty(); }
    bool startFailed() const { return !isRunning() && !m_script.isEmpty(); }
    // The cluster's URL, with the administrator's login: node 1.
    QString url() const { return m_url; }
    Server server() const { return Server::fromUrl(m_url); }

    // Stops node (2 or 3) as a shutdown would, by its process id; true once
    // the process is gone.
    bool stopNode(int node);

private:
    QString m_script;
    QString m_folder;
    QString m_url;
    QString m_missing;
};

} // namespace TestSupport

#endif
