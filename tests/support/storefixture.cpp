#include "storefixture.h"

#include "database/request.h"
#include "standin.h"
#include "testsupport.h"

#include <QScopedPointer>
#include <QTest>
#include <QUrl>

#include <algorithm>

void StoreDb::create(const QString &prefix)
{
    // The name is stored before the views are uploaded, so drop() knows the database even if that
    // check fails. A failed check leaves this method but not the test that called it.
    name = TestSupport::createWorkingDatabase(prefix);
    QVERIFY2(TestSupport::uploadViews(name), "the views could not be uploaded");
}

void StoreDb::drop()
{
    TestSupport::dropDatabase(name);
}

void StoreDb::routeThrough(StandIn &standIn)
{
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    standIn.forwardTo(server.host, server.port);
    TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), standIn.port(), name);
}

QByteArray StoreDb::put(const QByteArray &id, const QByteArray &doctype, const QVariantMap &fields)
{
    QVariantMap doc = fields;
    // Set after the fields are copied, so the id replaces an "_id" among them; a doctype that is
    // not empty does the same.
    doc.insert(QStringLiteral("_id"), QString::fromUtf8(id));
    if (!doctype.isEmpty())
        doc.insert(QStringLiteral("doctype"), QString::fromUtf8(doctype));
    QScopedPointer<REQUEST> request(TestSupport::adminRequest(name));
    // CouchDB accepts an update just with the current revision. The fields replace the old
    // document and are not merged with it. A failed write gives an empty revision.
    const QVariantMap current = request->get(id);
    if (current.contains(QStringLiteral("_rev")))
        doc.insert(QStringLiteral("_rev"), current.value(QStringLiteral("_rev")));
    const QVariantMap answer = request->put(doc);
    if (!answer.value(QStringLiteral("ok")).toBool())
        qWarning() << "fixture write failed" << id << answer;
    // What the test sets up is there for the views the program reads next.
    TestSupport::waitUntilSettled(name);
    return answer.value(QStringLiteral("rev")).toByteArray();
}

QByteArray StoreDb::link(const QByteArray &linkId, const QByteArray &id1, const QByteArray &doctype1,
    const QByteArray &id2, const QByteArray &doctype2)
{
    QVariantMap fields;
    fields.insert(QStringLiteral("id1"), QString::fromUtf8(id1));
    fields.insert(QStringLiteral("doctype1"), QString::fromUtf8(doctype1));
    fields.insert(QStringLiteral("id2"), QString::fromUtf8(id2));
    fields.insert(QStringLiteral("doctype2"), QString::fromUtf8(doctype2));
    // id1 is the parent and id2 the child, the direction in which parentsOf() reads them.
    return put(linkId, "link", fields);
}

bool StoreDb::remove(const QByteArray &id)
{
    QScopedPointer<REQUEST> request(TestSupport::adminRequest(name));
    // Deleting needs the current revision, so the document is read first.
    const QByteArray rev = request->get(id).value(QStringLiteral("_rev")).toByteArray();
    const bool removed = request->remove(id, rev).value(QStringLiteral("ok")).toBool();
    TestSupport::waitUntilSettled(name);
    return removed;
}

QVariantMap StoreDb::read(const QByteArray &id) const
{
    QScopedPointer<REQUEST> request(TestSupport::adminRequest(name));
    return request->get(id);
}

bool StoreDb::exists(const QByteArray &id) const
{
    // An answer that reports an error has no "_rev", so a missing or deleted document counts as
    // absent.
    return read(id).contains(QStringLiteral("_rev"));
}

QList<QVariantMap> StoreDb::linkDocuments() const
{
    TestSupport::waitUntilSettled(name);
    QScopedPointer<REQUEST> request(TestSupport::adminRequest(name));
    QueryItems query;
    query.append(qMakePair(QStringLiteral("include_docs"), QStringLiteral("true")));
    // Reads the documents themselves and not a view, so the result does not depend on the uploaded
    // views.
    const QVariantList rows
        = request->get(QByteArrayLiteral("_all_docs"), query).value(QStringLiteral("rows")).toList();
    QList<QVariantMap> result;
    for (const QVariant &row : rows) {
        const QVariantMap doc = row.toMap().value(QStringLiteral("doc")).toMap();
        if (doc.value(QStringLiteral("doctype")).toString() == QLatin1String("link"))
            result.append(doc);
    }
    return result;
}

QStringList StoreDb::links() const
{
    QStringList result;
    for (const QVariantMap &doc : linkDocuments())
        result.append(doc.value(QStringLiteral("id1")).toString() + QLatin1Char('>')
            + doc.value(QStringLiteral("id2")).toString());
    // The rows come in the order of the link ids; sorting by the ends lets a test compare without
    // knowing those ids. Two links between the same documents stay two entries.
    result.sort();
    return result;
}

QStringList StoreDb::parentsOf(const QByteArray &id) const
{
    QStringList result;
    for (const QVariantMap &doc : linkDocuments()) {
        if (doc.value(QStringLiteral("id2")).toByteArray() == id)
            result.append(doc.value(QStringLiteral("id1")).toString());
    }
    result.sort();
    return result;
}

QStringList requestSummary(const StandIn &standIn)
{
    QStringList result;
    for (const StandIn::Logged &entry : standIn.log()) {
        // "/db/_design/d/_view/v" gives "view:v", and "/db/a%2Fb" gives "doc:a/b". The query is
        // kept elsewhere in the log and does not show.
        const QString path = QUrl::fromPercentEncoding(entry.path);
        QString what;
        const int view = path.indexOf(QLatin1String("/_view/"));
        if (view >= 0)
            what = QStringLiteral("view:") + path.mid(view + 7);
        else if (path.endsWith(QLatin1String("/_uuids")) || path == QLatin1String("/_uuids"))
            what = QStringLiteral("_uuids");
        else
            what = QStringLiteral("doc:") + path.section(QLatin1Char('/'), 2);
        result.append(QString::fromLatin1(entry.method) + QLatin1Char(' ') + what);
    }
    return result;
}

QStringList readsTogether(QStringList summary)
{
    bool put = false;
    // Accepts view requests and the first document PUT; a second PUT ends the run. The flag is
    // held by reference because the algorithm may copy the lambda.
    const auto together = [&put](const QString &request) {
        if (!put && request.startsWith(QLatin1String("PUT doc:"))) {
            put = true;
            return true;
        }
        return request.contains(QLatin1String(" view:"));
    };
    // Sorts just the leading run, whose order may vary: "GET view:b", "PUT doc:x", "GET view:a",
    // "PUT doc:y" becomes "GET view:a", "GET view:b", "PUT doc:x", "PUT doc:y". What follows the
    // run keeps its order.
    std::sort(summary.begin(), std::find_if_not(summary.begin(), summary.end(), together));
    return summary;
}

int countRequests(const StandIn &standIn, const QString &prefix)
{
    int n = 0;
    for (const QString &line : requestSummary(standIn))
        n += line.startsWith(prefix) ? 1 : 0;
    return n;
}
