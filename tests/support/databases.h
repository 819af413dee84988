#ifndef ORVI_TESTS_DATABASES_H
#define ORVI_TESTS_DATABASES_H

#include <QString>

namespace TestSupport {

// Creates a fresh database on the test server and makes it the working
// database of the settings; returns its name.
QString createWorkingDatabase(const QString &prefix = QStringLiteral("t"));

// Opens dbname to every login and to anonymous requests (its "_security"
// without names or roles): CouchDB 3 keeps a new database to its
// administrators. True when the server took it.
bool makePublic(const QString &dbname);

// Deletes a database of the test server (as administrator).
void dropDatabase(const QString &name);

// Points the settings' working database at host:port/dbname (with the
// server's administrator credentials, when it has them).
void configureWorkingDatabase(const QString &host, int port, const QString &dbname);

// Makes the test server's administrator the server administrator of the
// settings ("db/srvadmuser" and its password), as an installation on a
// server with an administrator has it; nothing when the server has none.
void configureServerAdministrator();

// Writes the design document "_design/lists" of dbname with the views of the
// view resource (as administrator); returns whether the server took it.
bool uploadViews(const QString &dbname);

} // namespace TestSupport

#endif
