#ifndef ORVI_DATABASE_LOCALSERVER_H
#define ORVI_DATABASE_LOCALSERVER_H

#include <QString>

// The database server that the run command starts on this computer
// (tools/localserver.sh). It has one server administrator, administrator();
// the run command makes the password at the server's first start and keeps
// it in the credential store under the key of a database entry without a
// database, "<hostname>:<port>//srvadmpassword".
class LOCAL_SERVER
{
public:
    static QString administrator();
    // The password that the run command keeps for the server at
    // hostname:port; empty when it keeps none (it never started one there).
    static QString administratorPassword(const QString &hostname, int port);

    // When the run command keeps an administrator for the server of the
    // working database, that login becomes the working entry's server
    // administrator and, where the entry has no login of its own, its login
    // too: the server takes no request without one. A login of the
    // administrator's name with an older password gets the kept one; other
    // logins stay as they are.
    static void adoptForWorkingDatabase();
};

#endif
