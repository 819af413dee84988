#ifndef ORVI_TESTS_REPORTS_REPORTFIXTURE_H
#define ORVI_TESTS_REPORTS_REPORTFIXTURE_H

#include "storefixture.h"

#include <QByteArray>
#include <QList>
#include <QVariantMap>

class StandIn;

// A working database for the report tests: the views, the current user
// "me" whose user document grants the zone "zA" (the zone "zB" exists and
// is refused), and the caches read from it.
class ReportDb : public StoreDb
{
public:
    void create(const QString &prefix);
    void drop();
    // Writes many documents at once (each with "_id"); true when all went in.
    bool bulk(const QList<QVariantMap> &docs);
    // count timesheets "ts-<zone>-<n>" in zone (empty: no zone).
    bool timesheets(int count, const QString &zone);
    // Reads the caches again (after a change of zones or owner).
    static void reloadCaches();
};

// The connections and requests that reached standIn before a request made
// now (-1 when that one does not arrive in time). Connections are accepted
// in order, so by the time this request is read any earlier connection is
// counted.
void reachedBeforeProbe(StandIn &standIn, int *connections, int *requests);

#endif
