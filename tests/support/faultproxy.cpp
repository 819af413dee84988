#include "faultproxy.h"

#include "database/json.h"
#include "database/msettings.h"
#include "database/request.h"
#include "testsupport.h"

#include <QHash>
#include <QNetworkReply>
#include <QScopedPointer>
#include <QSet>
#include <QTest>

namespace {

const QString timeoutKey = QStringLiteral("general/db-timeout");

// The documents of dbname but the design documents, as the server holds
// them.
QList<QVariantMap> allDocuments(const QString &dbname)
{
    TestSupport::waitUntilSettled(dbname);
    QScopedPointer<REQUEST> request(TestSupport::adminRequest(dbname));
    request->caching = false;
    QueryItems query;
    query.append(qMakePair(QStringLiteral("include_docs"), QStringLiteral("true")));
    const QVariantMap answer = request->get(QByteArrayLiteral("_all_docs"), query);
    if (!answer.contains(QStringLiteral("rows")))
        qWarning() << "the documents of" << dbname << "could not be read" << answer;
    QList<QVariantMap> docs;
    for (const QVariant &row : answer.value(QStringLiteral("rows")).toList()) {
        const QVariantMap doc = row.toMap().value(QStringLiteral("doc")).toMap();
        if (!doc.value(QStringLiteral("_id")).toString().startsWith(QLatin1String("_design/")))
            docs.append(doc);
    }
    return docs;
}

QString labelOf(const QVariantMap &doc)
{
    QString label = doc.value(QStringLiteral("name")).toString();
    if (label.isEmpty())
        label = (doc.value(QStringLiteral("firstname")).toString() + QLatin1Char(' ')
            + doc.value(QStringLiteral("surname")).toString())
                    .trimmed();
    return label.isEmpty() ? doc.value(QStringLiteral("_id")).toString() : label;
}

bool isLink(const QVariantMap &doc)
{
    return doc.value(QStringLiteral("doctype")).toString() == QLatin1String("link");
}

QString fieldsOf(QVariantMap doc)
{
    for (const char *key : { "_id", "_rev", "mtime", "ctime" })
        doc.remove(QLatin1String(key));
    const QStringList attachments = doc.take(QStringLiteral("_attachments")).toMap().keys();
    if (!attachments.isEmpty())
        doc.insert(QStringLiteral("_attachments"), attachments);
    return QString::fromUtf8(Json::serialize(doc));
}

} // namespace

FaultProxy::FaultProxy()
{
    const TestSupport::Server server = TestSupport::Server::fromEnvironment();
    m_standIn.forwardTo(server.host, server.port);
}

void FaultProxy::route(const QString &dbname)
{
    TestSupport::configureWorkingDatabase(QStringLiteral("127.0.0.1"), m_standIn.port(), dbname);
}

void FaultProxy::arm(StandIn::Fault fault, int atWrite)
{
    // Past the time-out by a margin that a busy machine keeps.
    const int timeoutSeconds = 1;
    if (fault == StandIn::Fault::AnswerLate)
        MSettings::instance()->setValue(timeoutKey, timeoutSeconds);
    else
        MSettings::instance()->remove(timeoutKey);
    m_standIn.clearLog();
    m_standIn.setWriteFault(fault, atWrite, timeoutSeconds * 1000 + 700);
}

void FaultProxy::disarm()
{
    arm(StandIn::Fault::None, 0);
}

QStringList FaultProxy::repeatedWrites() const
{
    QStringList repeated;
    QSet<QByteArray> seen;
    for (const StandIn::Logged &logged : m_standIn.log()) {
        if (!StandIn::isWrite(logged.method, logged.path))
            continue;
        const QByteArray key = logged.method + ' ' + logged.target() + '\n' + logged.body;
        if (seen.contains(key))
            repeated.append(QString::fromLatin1(logged.method + ' ' + logged.target()));
        seen.insert(key);
    }
    return repeated;
}

void FaultProxy::addColumns()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("atWrite");
}

void FaultProxy::addRows(int writes, const QString &prefix)
{
    QList<int> positions { 1 };
    if ((writes + 1) / 2 > 1 && (writes + 1) / 2 < writes)
        positions.append((writes + 1) / 2);
    if (writes > 1)
        positions.append(writes);
    for (StandIn::Fault fault : { StandIn::Fault::Status500, StandIn::Fault::Status409,
             StandIn::Fault::CloseBefore, StandIn::Fault::CloseAfter, StandIn::Fault::CutBefore,
             StandIn::Fault::CutAfter, StandIn::Fault::AnswerLate }) {
        for (int at : qAsConst(positions)) {
            const QString row = QStringLiteral("%1%2 at write %3").arg(prefix, name(fault)).arg(at);
            QTest::newRow(qPrintable(row)) << int(fault) << at;
        }
    }
}

bool FaultProxy::applied(StandIn::Fault fault)
{
    return fault == StandIn::Fault::CloseAfter || fault == StandIn::Fault::CutAfter
        || fault == StandIn::Fault::AnswerLate;
}

QString FaultProxy::reason(StandIn::Fault fault)
{
    switch (fault) {
    case StandIn::Fault::Status500:
        return QString::fromUtf8(StandIn::refusalReason());
    case StandIn::Fault::Status409:
        return QStringLiteral("Document update conflict.");
    case StandIn::Fault::CloseBefore:
    case StandIn::Fault::CutBefore:
        return REQUEST::errorName(QNetworkReply::RemoteHostClosedError);
    default:
        return QString();
    }
}

QString FaultProxy::name(StandIn::Fault fault)
{
    switch (fault) {
    case StandIn::Fault::None:
        return QStringLiteral("no fault");
    case StandIn::Fault::Status500:
        return QStringLiteral("500");
    case StandIn::Fault::Status409:
        return QStringLiteral("409");
    case StandIn::Fault::CloseBefore:
        return QStringLiteral("closed before");
    case StandIn::Fault::CloseAfter:
        return QStringLiteral("closed after");
    case StandIn::Fault::CutBefore:
        return QStringLiteral("cut before");
    case StandIn::Fault::CutAfter:
        return QStringLiteral("cut after");
    case StandIn::Fault::AnswerLate:
        return QStringLiteral("late");
    }
    return QString();
}

QStringList FaultProxy::state(const QString &dbname)
{
    const QList<QVariantMap> docs = allDocuments(dbname);
    QHash<QString, QString> labels;
    for (const QVariantMap &doc : docs)
        labels.insert(doc.value(QStringLiteral("_id")).toString(), labelOf(doc));
    QStringList lines;
    for (const QVariantMap &doc : docs) {
        if (isLink(doc)) {
            const QString id1 = doc.value(QStringLiteral("id1")).toString();
            const QString id2 = doc.value(QStringLiteral("id2")).toString();
            lines.append(QStringLiteral("link %1 > %2").arg(labels.value(id1, id1), labels.value(id2, id2)));
        } else {
            lines.append(QStringLiteral("doc %1 %2").arg(labelOf(doc), fieldsOf(doc)));
        }
    }
    lines.sort();
    return lines;
}

QStringList FaultProxy::damage(const QString &dbname)
{
    static const QSet<QString> tree { QStringLiteral("project"), QStringLiteral("task"),
        QStringLiteral("company"), QStringLiteral("person"), QStringLiteral("timesheet"),
        QStringLiteral("file"), QStringLiteral("note"), QStringLiteral("event"), QStringLiteral("report") };
    const QList<QVariantMap> docs = allDocuments(dbname);
    QHash<QString, QString> labels;
    QSet<QString> children;
    for (const QVariantMap &doc : docs) {
        labels.insert(doc.value(QStringLiteral("_id")).toString(), labelOf(doc));
        if (isLink(doc))
            children.insert(doc.value(QStringLiteral("id2")).toString());
    }
    QStringList found;
    QSet<QString> pairs;
    QSet<QString> contents;
    for (const QVariantMap &doc : docs) {
        const QString id = doc.value(QStringLiteral("_id")).toString();
        if (isLink(doc)) {
            const QString id1 = doc.value(QStringLiteral("id1")).toString();
            const QString id2 = doc.value(QStringLiteral("id2")).toString();
            for (const QString &end : { id1, id2 }) {
                if (!labels.contains(end))
                    found.append(QStringLiteral("link %1 to the missing document %2").arg(id, end));
            }
            const QString pair = id1 + QLatin1Char('>') + id2;
            if (pairs.contains(pair))
                found.append(QStringLiteral("link %1 > %2 twice").arg(labels.value(id1), labels.value(id2)));
            pairs.insert(pair);
            continue;
        }
        if (tree.contains(doc.value(QStringLiteral("doctype")).toString()) && id != QLatin1String("root")
            && !children.contains(id))
            found.append(QStringLiteral("%1 has no parent").arg(labelOf(doc)));
        const QString content = fieldsOf(doc);
        if (contents.contains(content))
            found.append(QStringLiteral("%1 twice").arg(labelOf(doc)));
        contents.insert(content);
    }
    found.sort();
    return found;
}

void FaultProxy::warmViews(const QString &dbname)
{
    QScopedPointer<REQUEST> request(TestSupport::adminRequest(dbname));
    QueryItems query;
    query.append(qMakePair(QStringLiteral("limit"), QStringLiteral("0")));
    request->get(QByteArrayLiteral("_design/lists/_view/links-to-me"), query);
}
