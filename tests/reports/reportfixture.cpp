#include "reportfixture.h"

#include "database/globals.h"
#include "database/json.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/usercache.h"
#include "database/zonescache.h"
#include "standin.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QScopedPointer>
#include <QTcpSocket>
#include <QTest>

void ReportDb::create(const QString &prefix)
{
    StoreDb::create(prefix);
    put("me", "person", { { QStringLiteral("surname"), QStringLiteral("Me") } });
    put("zA", "zone", { { QStringLiteral("name"), QStringLiteral("Granted") } });
    put("zB", "zone", { { QStringLiteral("name"), QStringLiteral("Refused") } });
    put("u1", "user",
        { { QStringLiteral("person"), QStringLiteral("me") },
            { QStringLiteral("login"), QStringLiteral("me") },
            { QStringLiteral("zone"), QVariantList { QStringLiteral("zA") } } });
    MSettings::instance()->setValue(QStringLiteral("db/owner"), QStringLiteral("me"));
    // The caches are global and made once per process, owned by the application object. A later
    // create() finds them filled from the previous database, which is why the reload below is
    // needed each time.
    if (!orvi::zonesCache)
        orvi::zonesCache = new ZONES_CACHE(QCoreApplication::instance());
    if (!orvi::userCache)
        orvi::userCache = new USER_CACHE(QCoreApplication::instance());
    reloadCaches();
}

void ReportDb::drop()
{
    StoreDb::drop();
}

// Neither pointer is checked, so create() has to have run before this is called from elsewhere.
void ReportDb::reloadCaches()
{
    orvi::zonesCache->reload();
    orvi::userCache->reload();
}

bool ReportDb::bulk(const QList<QVariantMap> &docs)
{
    QScopedPointer<REQUEST> request(TestSupport::adminRequest(name));
    QVariantMap body;
    QVariantList list;
    for (const QVariantMap &doc : docs)
        list.append(doc);
    body.insert(QStringLiteral("docs"), list);
    request->post(QByteArrayLiteral("_bulk_docs"), body);
    TestSupport::waitUntilSettled(name);
    int written = 0;
    // The answer holds one entry per document, with "ok" only on those that were stored. An answer
    // that is not a list counts as none written; an empty docs gives 0 == 0 and so true.
    const QVariantList answers = Json::parse(request->body).toList();
    for (const QVariant &answer : answers)
        written += answer.toMap().value(QStringLiteral("ok")).toBool() ? 1 : 0;
    return written == docs.size();
}

bool ReportDb::timesheets(int count, const QString &zone)
{
    QList<QVariantMap> docs;
    for (int i = 0; i < count; ++i) {
        QVariantMap doc;
        // The number is padded to five digits, so number 7 in zA becomes "ts-zA-00007" and ids
        // sort by number up to 99999.
        doc.insert(
            QStringLiteral("_id"), QStringLiteral("ts-%1-%2").arg(zone).arg(i, 5, 10, QLatin1Char('0')));
        doc.insert(QStringLiteral("doctype"), QStringLiteral("timesheet"));
        doc.insert(QStringLiteral("name"), QStringLiteral("Timesheet %1").arg(i));
        if (!zone.isEmpty())
            doc.insert(QStringLiteral("zone"), QVariantList { zone });
        docs.append(doc);
        // Sends a batch at 500 documents and whatever is left at the last one: 1200 go as 500, 500
        // and 200. A count of 0 writes nothing and returns true; after a failed batch the earlier
        // ones stay in the database.
        if (docs.size() == 500 || i == count - 1) {
            if (!bulk(docs))
                return false;
            docs.clear();
        }
    }
    return true;
}

// The checks in here return from this function only and the caller goes on, so both results start
// at -1, which no real count can equal.
void reachedBeforeProbe(StandIn &standIn, int *connections, int *requests)
{
    *connections = -1;
    *requests = -1;
    QTcpSocket probe;
    probe.connectToHost(QStringLiteral("127.0.0.1"), standIn.port());
    QVERIFY(probe.waitForConnected(5000));
    probe.write("GET /probe HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const auto probed = [&standIn] {
        const QList<StandIn::Logged> log = standIn.log();
        return !log.isEmpty() && log.last().path == "/probe";
    };
    // Waits until the probe is the last request logged. It is then taken off both figures: a
    // server that nothing else reached counts 1 and 1, which gives 0 and 0.
    QTRY_VERIFY(probed());
    *connections = standIn.connections() - 1;
    *requests = standIn.count() - 1;
}
