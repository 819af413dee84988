#ifndef ORVI_TESTS_SECONDSERVER_H
#define ORVI_TESTS_SECONDSERVER_H

#include "testserver.h"

#include <QString>

class QObject;
class QProcess;
class REQUEST;

namespace TestSupport {

// A second CouchDB-compatible server, for what needs two (replication):
// the one named by ORVI_TEST_SERVER2 when it is set, else a CouchDB
// instance when the runner uses CouchDB (ORVI_COUCHDB_INSTANCE), else an
// in-memory server of the development tools; one started here stops with
// the object. A restartable one of the development tools keeps its data in a
// folder instead of memory, so that pause() and resume() keep it.
class SecondServer
{
public:
    // Which server, whatever the tests run on, for what needs a kind of its
    // own: one of the development tools, which keeps and runs every design
    // document as CouchDB does; or the local server as the run command
    // starts it (its data in a folder, an administrator "admin" with a
    // password of its own, no request without a login, and only the
    // program's design documents kept and run).
    enum class Kind { DevelopmentTools, RunCommand };

    explicit SecondServer(bool restartable = false);
    explicit SecondServer(Kind kind);
    ~SecondServer();
    SecondServer(const SecondServer &) = delete;
    SecondServer &operator=(const SecondServer &) = delete;

    // False when it could not be started.
    bool isRunning() const { return m_server.port != 0; }
    Server server() const { return m_server; }
    // Creates a database there (as its administrator, when it has one).
    bool createDatabase(const QString &name);
    // A silent request object on dbname there, with the administrator's
    // credentials.
    REQUEST *request(const QString &dbname, QObject *parent = nullptr) const;

    // Stops the server as a crash or a shutdown would, its data kept, and
    // starts it again on the same port with the data. Both wait until the
    // server is down or answers again; false when that did not happen, or
    // for a server named by ORVI_TEST_SERVER2 or not restartable.
    bool pause();
    bool resume();
    // resume() as a server of kind, on the same port and data: what a
    // server of one kind left in its folder meets the other (one of a
    // Kind only).
    bool resumeAs(Kind kind);

private:
    bool startTools();

    Server m_server;
    QProcess *m_process = nullptr;
    QString m_slot; // the folder of its own CouchDB instance, when it runs one
    QString m_folder; // the data of a restartable server of the development tools
    bool m_restartable = false;
    bool m_runCommand = false;
};

} // namespace TestSupport

#endif
