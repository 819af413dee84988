#ifndef ORVI_TESTS_LOGINS_H
#define ORVI_TESTS_LOGINS_H

#include <QString>
#include <QStringList>

class REQUEST;

namespace TestSupport {

// Gives the test server an administrator unless it has one; the rest of the
// program then uses it (ORVI_TEST_SERVER). Without one everybody may do
// everything, and no database can be protected.
void ensureAdministrator();

// A login of the server that users reaches (a request on its "_users" with
// the administrator's credentials), with password and no roles, replacing
// one of the same name; true when the server took it. removeLogin() takes it
// away again.
bool saveLogin(REQUEST *users, const QString &name, const QString &password);
void removeLogin(REQUEST *users, const QString &name);
// Only these names may read and write the database that request reaches.
bool restrictToMembers(REQUEST *database, const QStringList &names);

// Makes name a server administrator of the test server with password, in
// the place the server keeps its configuration ("_node/_local/_config" on
// CouchDB 2 and later, "_config" before and on work-alikes); true when the
// server then knows name as an administrator.
bool addServerAdministrator(const QString &name, const QString &password);

} // namespace TestSupport

#endif
