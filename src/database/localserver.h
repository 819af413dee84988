#ifndef ORVI_DATABASE_LOCALSERVER_H
#define ORVI_DATABASE_LOCALSERVER_H

#include <QString>

// The database server that the run command starts on this computer
// (tools/localserver.sh). It has one server administrator, administrator();
// the run command makes the password at the server's first start and keeps
// it in the credential store under the key of a database entry without a
// database, "<hostname>:<port>//srvadmpassword".
//
// Whoever listens on the server's port while it is stopped would be sent
// that password: it goes only to a server proven to be the user's own
// (isOwnServer()), and only over a connection proven to end in that
// server's process (isOwnConnection()) when libcurl is about to send it
// there: a new connection, a kept one, and the one that libcurl opens by
// itself to send a read again after a kept connection closed. The run
// command makes the first proof too and sends the password nowhere.
class LOCAL_SERVER
{
public:
    static QString administrator();
    // The password that the run command keeps for the server at
    // hostname:port, when that server is the user's own (isOwnServer());
    // empty when it keeps none (it never started one there) or another
    // program holds the port, which the user is told.
    static QString administratorPassword(const QString &hostname, int port);

    // The folder where the run command keeps the server's data and, in
    // "server.pid", its process id: "orvi/couchdb" under $XDG_DATA_HOME,
    // else under ~/.local/share.
    static QString dataFolder();

    // True when what takes connections to 127.0.0.1:port is the run
    // command's server of this account: every socket listening there (on
    // that address or on any address, IPv4 or IPv6 unless it takes IPv6
    // alone) is this account's and open in the process of this account
    // whose id the data folder records. Otherwise false, and *holder names
    // who holds the port ("process 812 (python3) of the account nobody"),
    // empty when nothing listens.
    static bool isOwnServer(int port, QString *holder = nullptr);

    // True when the TCP connection from address:port to peerAddress:peerPort
    // (numeric, as libcurl reports them) ends in that server: the port is
    // the user's own server's (isOwnServer()) and the socket at the other
    // end of this very connection is this account's and open in the
    // server's process, or waits to be accepted by it. A
    // CurlAccessManager::PeerCheck.
    static bool isOwnConnection(const QString &address, int port, const QString &peerAddress, int peerPort);

    // How a request to hostname:port may carry this login: any login but
    // the kept administrator's freely; that one only to the user's own
    // server and over a connection proven when it is sent
    // (isOwnConnection()). When another program holds the port it is not
    // carried, and the user is told once for that listener.
    enum class Carrying { Freely, OverProvenConnection, Not };
    static Carrying mayCarry(const QString &hostname, int port, const QString &user, const QString &password);

    // Whether user and password are the login that the run command keeps
    // for the server at hostname:port.
    static bool isKeptLogin(const QString &hostname, int port, const QString &user, const QString &password);

    // Whether a replication that the server at hostname:port runs may reach
    // its partner at partnerHostname:partnerPort with this login: any login
    // but the kept administrator's, and that one only when the partner is
    // that server itself, which holds its port while it replicates. Another
    // server's replicator would send it to whatever holds the port on its
    // machine.
    static bool mayHandOver(const QString &hostname, int port, const QString &partnerHostname,
        int partnerPort, const QString &user, const QString &password);

    // When the run command keeps an administrator for the server of the
    // working database, that login becomes the working entry's server
    // administrator and, where the entry has no login of its own, its login
    // too: the server takes no request without one. A login of the
    // administrator's name with an older password gets the kept one; other
    // logins stay as they are. Nothing changes while another program holds
    // the server's port.
    static void adoptForWorkingDatabase();
};

#endif
