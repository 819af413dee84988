#ifndef ORVI_TESTS_PORTHOLDER_H
#define ORVI_TESTS_PORTHOLDER_H

#include <QByteArrayList>
#include <QProcess>
#include <QString>

namespace TestSupport {

// A loopback port on which nothing listens, and which no listener of this
// machine is handed while the process runs: a socket of the process holds
// it bound without listening, so a connection to it is refused. (A port
// bound and closed again can go to the next program that asks for a free
// one, a stand-in of another test say, which then answers requests that
// were meant for nobody.)
int closedPort();
// A loopback port free now, for a server that is to listen on it; until it
// does, any program may be handed it.
int freePort();

// An HTTP listener on a port of 127.0.0.1, as another program that holds
// the local database server's port while that server is stopped: it answers
// every request with CouchDB's 401 and logs each one it received. Of
// another account (the tests run as root: "nobody") or of the test's own.
// As a stand-in of the user's own server, it answers in kept connections
// instead, and lets the second request of a connection go unanswered.
class PortHolder
{
public:
    enum class Account { Other, Own };
    // On every address (IPv6 "::", which takes IPv4 connections too), on
    // 127.0.0.1 alone, or on "::" for IPv6 alone (IPV6_V6ONLY), which takes
    // no connection to 127.0.0.1.
    enum class Address { Loopback, Any, Ipv6Only };
    // Refuse: CouchDB's 401 to every request, one connection each. The
    // others answer 200 and keep the connection; its second request gets
    // no answer: the connection closes (Close), after the listener let the
    // port go and another process took it (LetGo), as when the user's
    // server stops under a request and another program takes its port.
    enum class Behaviour { Refuse, Close, LetGo };

    explicit PortHolder(Account account = Account::Other, Address address = Address::Loopback,
        Behaviour behaviour = Behaviour::Refuse);
    ~PortHolder();

    // Listens on port (a free one when 0); false, with the reason in
    // failure(), when it could not (another account needs root).
    bool start(int port = 0);
    // Takes port as soon as it is free, trying bind() again and again as
    // a program lying in wait for it would; returns once it tries.
    bool startWaiting(int port);
    QString failure() const { return m_failure; }
    int port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }

    // The requests received so far, a line each: "METHOD PATH AUTHORIZATION"
    // ("-" without one).
    QByteArrayList requests();
    bool receivedAuthorization();

private:
    bool launch(int port, bool waiting);
    // Reads the output until line comes; false when it does not.
    bool readUntil(const QByteArray &line);

    Account m_account;
    Address m_address;
    Behaviour m_behaviour;
    QProcess m_process;
    QByteArray m_log;
    QString m_failure;
    int m_port = 0;
};

} // namespace TestSupport

#endif
