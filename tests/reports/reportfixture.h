#ifndef ORVI_TESTS_REPORTS_REPORTFIXTURE_H
#define ORVI_TESTS_REPORTS_REPORTFIXTURE_H

#include "storefixture.h"

#include <QByteArray>
#include <QList>
#include <QVariantMap>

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

#endif
