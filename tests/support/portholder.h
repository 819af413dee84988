#ifndef ORVI_TESTS_PORTHOLDER_H
#define ORVI_TESTS_PORTHOLDER_H

#include <QByteArrayList>
#include <QProcess>
#include <QString>

namespace TestSupport {

// An HTTP listener on a port of 127.0.0.1, as another program that holds
// the local database server's port while that server is stopped: it answers
// every request with CouchDB's 401 and logs each one it received. Of
// another account (the tests run as root: "nobody") or of the test's own.
class PortHolder
{
public:
    enum class Account { Other, Own };
    // On every address (IPv6 "::", which takes IPv4 connections too) or on
    // 127.0.0.1 alone.
    enum class Address { Loopback, Any };

    explicit PortHolder(Account account = Account::Other, Address address = Address::Loopback);
    ~PortHolder();

    // Listens on port (a free one when 0); false, with the reason in
    // failure(), when it could not (another account needs root).
    bool start(int port = 0);
    QString failure() const { return m_failure; }
    int port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }

    // The requests received so far, a line each: "METHOD PATH AUTHORIZATION"
    // ("-" without one).
    QByteArrayList requests();
    bool receivedAuthorization();

private:
    Account m_account;
    Address m_address;
    QProcess m_process;
    QByteArray m_log;
    QString m_failure;
    int m_port = 0;
};

} // namespace TestSupport

#endif
