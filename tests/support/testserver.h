#ifndef ORVI_TESTS_TESTSERVER_H
#define ORVI_TESTS_TESTSERVER_H

#include <QString>

class QObject;
class REQUEST;

namespace TestSupport {

// The server the tests run against (ORVI_TEST_SERVER, set by the runner).
struct Server
{
    QString scheme;
    QString host;
    int port = 0;
    QString user; // administrator, when the server has one
    QString password;

    static Server fromEnvironment();
    // The server of a URL such as "http://admin:secret@127.0.0.1:5984": http
    // without a scheme, CouchDB's port of the scheme without a port.
    static Server fromUrl(const QString &url);

    // A silent request object on dbname there, with the administrator's
    // credentials, past the document cache.
    REQUEST *request(const QString &dbname, QObject *parent = nullptr) const;
};

// A silent request object with the administrator's credentials on dbname.
REQUEST *adminRequest(const QString &dbname, QObject *parent = nullptr);

// A database name no other case uses (nor any other program on the same
// server: it carries the program's mark, see ownName()).
QString freshDatabaseName(const QString &prefix = QStringLiteral("t"));

// A name of this program's own for what it makes on a server that other
// programs use at the same time (a database, a login, a server
// administrator): name with "-" and the mark the runner gave the program
// (ORVI_TEST_MARK), by which the runner removes it when the program ends;
// name itself on a server of this program alone.
QString ownName(const QString &name);

} // namespace TestSupport

#endif
