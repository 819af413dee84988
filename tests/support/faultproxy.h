#ifndef ORVI_TESTS_FAULTPROXY_H
#define ORVI_TESTS_FAULTPROXY_H

#include "standin.h"

#include <QString>
#include <QStringList>

// The test server behind a proxy that fails one write of an operation the
// way a network or a server can (StandIn::Fault), for tests of operations
// interrupted midway. One is made per test program and serves every case:
//
//   FaultProxy::addRows(3);                  // in a _data() function
//   proxy.route(db);                         // the working database
//   const QStringList before = FaultProxy::state(db);
//   proxy.arm(fault, atWrite);               // the user's attempt
//   ...
//   proxy.disarm();                          // the retry, without the fault
//
// A "late" fault holds the answer past "general/db-timeout", which arm()
// sets to one second for it.
class FaultProxy
{
public:
    FaultProxy();

    StandIn &standIn() { return m_standIn; }
    // Points the settings' working database at dbname through the proxy,
    // with the server's administrator credentials.
    void route(const QString &dbname);
    // The atWrite-th write from now on meets fault; the count starts again.
    void arm(StandIn::Fault fault, int atWrite);
    // No fault from now on; the count starts again.
    void disarm();
    // Writes since the last arm() or disarm().
    int writes() const { return m_standIn.writes(); }
    // The writes since the last arm() or disarm() that went out more than
    // once, byte for byte: a request sent again by the transport. Empty
    // when each went out once.
    QStringList repeatedWrites() const;

    // The rows of a fault table: every fault at the first, a middle and the
    // last of writes, in the columns "fault" (int) and "atWrite" (int).
    static void addColumns();
    static void addRows(int writes, const QString &prefix = QString());
    // Whether the server carried out the write that met fault.
    static bool applied(StandIn::Fault fault);
    // The reason the user must be told of the write that met fault.
    static QString reason(StandIn::Fault fault);
    static QString name(StandIn::Fault fault);

    // What dbname holds, read past the program as administrator: one line
    // "doc <label> <fields>" per document and "link <label> > <label>" per
    // link document, sorted, where a label is a document's name, a person's
    // names or else its id. Revisions, times and link ids are left out, so
    // two databases that hold the same documents and relations compare
    // equal.
    static QStringList state(const QString &dbname);
    // What no user would choose in dbname: links to a document that is not
    // there, documents of the project tree without a parent, and documents
    // or links held twice; one line each.
    static QStringList damage(const QString &dbname);
    // Brings the views of dbname up to date, so that a short time-out is
    // not spent on building them.
    static void warmViews(const QString &dbname);

private:
    StandIn m_standIn;
};

#endif
