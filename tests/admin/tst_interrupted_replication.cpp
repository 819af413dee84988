#include "admin/maintenancedb.h"
#include "admin/unfinished_jobs.h"
#include "database/msettings.h"
#include "database/request.h"
#include "doctypes/doctypes.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QHash>
#include <QTest>

using TestSupport::MessageLog;

namespace {

constexpr int projects = 50;
constexpr int notes = 4950;
// Documents and their links: twice this many documents replicate.
constexpr int treeSize = projects + notes;

QByteArray childId(int i)
{
    return (i < projects ? QByteArray("P") : QByteArray("N")) + QByteArray::number(i).rightJustified(5, '0');
}

QByteArray parentOf(int i)
{
    return i < projects ? QByteArray("root") : childId(i % projects);
}

// The partner's tree: projects under the root, notes under the projects,
// each with a description that makes the replication take a while. The
// shares are written links first and documents first by turns, so that a
// replication cut short leaves links whose documents have not arrived as
// well as documents without their links.
bool fillPartner(REQUEST *partner)
{
    const QString description = QString(2000, QLatin1Char('x'));
    constexpr int share = 100;
    for (int from = 0; from < treeSize; from += share) {
        QVariantList links;
        QVariantList documents;
        for (int i = from; i < qMin(treeSize, from + share); ++i) {
            const QString doctype = i < projects ? QStringLiteral("project") : QStringLiteral("note");
            links.append(QVariantMap { { "_id", QString::fromLatin1("L" + childId(i)) },
                { "doctype", "link" }, { "id1", QString::fromLatin1(parentOf(i)) }, { "doctype1", "project" },
                { "id2", QString::fromLatin1(childId(i)) }, { "doctype2", doctype } });
            documents.append(QVariantMap { { "_id", QString::fromLatin1(childId(i)) }, { "doctype", doctype },
                { "name", QString::fromLatin1(childId(i)) }, { "description", description } });
        }
        const QVariantList docs = (from / share) % 2 ? documents + links : links + documents;
        partner->post(QByteArrayLiteral("_bulk_docs"), { { "docs", docs } });
        if (partner->body.count("\"ok\":true") != docs.size())
            return false;
    }
    return true;
}

int documentCount(const QString &dbname)
{
    QScopedPointer<REQUEST> admin(TestSupport::adminRequest(dbname));
    return admin->get(QByteArray()).value(QStringLiteral("doc_count")).toInt();
}

bool asked(const QString &title)
{
    for (const DialogAnswerer::Question &question : DialogAnswerer::questions()) {
        if (question.title == title)
            return true;
    }
    return false;
}

} // namespace

// A replication whose partner server goes away midway, told as incomplete;
// the maintenance afterwards and a second replication leave every document
// under its parent.
class tst_InterruptedReplication : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        DOCTYPES::registerAll();
        MAINTENANCEDB::pollInterval = 1;
    }
    void init()
    {
        TestSupport::resetState();
        DialogAnswerer::startAnswering();
    }
    void cleanup() { DialogAnswerer::stopAnswering(); }

    void everyDocumentEndsUnderItsParent()
    {
        TestSupport::SecondServer second(true);
        QVERIFY(second.isRunning());
        const QString b = TestSupport::freshDatabaseName(QStringLiteral("partner"));
        QVERIFY(second.createDatabase(b));
        {
            QScopedPointer<REQUEST> partner(second.request(b));
            QVERIFY(fillPartner(partner.data()));
        }
        const TestSupport::Server server = TestSupport::Server::fromEnvironment();
        const QString a = TestSupport::createWorkingDatabase(QStringLiteral("working"));
        QVERIFY(TestSupport::uploadViews(a));
        QScopedPointer<REQUEST> local(TestSupport::adminRequest(a));
        QVERIFY(local->put({ { "_id", "root" }, { "doctype", "project" }, { "description", "Root" } })
                    .value("ok")
                    .toBool());
        const int before = documentCount(a);
        MSettings::instance()->setValue(QStringLiteral("db/databases"),
            QVariantList { TestSupport::databaseEntry(server, a, "local"),
                TestSupport::databaseEntry(second.server(), b, "remote") });

        // The partner goes away once about a fifth has arrived, and comes
        // back only after the user was told.
        MessageLog messages;
        DialogAnswerer::answerYesNo(false);
        int arrived = 0;
        bool paused = false;
        QVERIFY(TestSupport::replicateThroughDialog(UNFINISHED_JOBS::Direction::FromPartner, [&] {
            QTRY_VERIFY_WITH_TIMEOUT((arrived = documentCount(a) - before) >= 2 * treeSize / 5, 120000);
            paused = second.pause();
        }));
        QVERIFY(paused);
        QVERIFY2(arrived < 2 * treeSize, "the replication ended before the partner went away");
        QVERIFY(asked(QStringLiteral("Replication incomplete")));
        QVERIFY(documentCount(a) - before < 2 * treeSize);
        QVERIFY(UNFINISHED_JOBS::found().isEmpty());
        QVERIFY(second.resume());

        QVERIFY(TestSupport::runMaintenance());
        DialogAnswerer::startAnswering();
        QVERIFY(TestSupport::replicateThroughDialog(UNFINISHED_JOBS::Direction::FromPartner));
        QVERIFY(!asked(QStringLiteral("Replication incomplete")));

        // Every document of the partner stands under its own parent; the
        // maintenance may have hung one whose link had not come yet under
        // the root as well.
        QVariantList rows = local->get("_all_docs", { { "include_docs", "true" } }).value("rows").toList();
        QHash<QByteArray, QStringList> parents;
        QSet<QByteArray> ids;
        for (const QVariant &row : rows) {
            const QVariantMap doc = row.toMap().value("doc").toMap();
            ids.insert(doc.value("_id").toString().toUtf8());
            if (doc.value("doctype") == QLatin1String("link"))
                parents[doc.value("id2").toString().toUtf8()].append(doc.value("id1").toString());
        }
        int underRootToo = 0;
        for (int i = 0; i < treeSize; ++i) {
            const QByteArray id = childId(i);
            QVERIFY2(ids.contains(id), id.constData());
            QStringList found = parents.value(id);
            const QString own = QString::fromLatin1(parentOf(i));
            QVERIFY2(found.removeOne(own), qPrintable(id + ": " + parents.value(id).join(',')));
            if (!found.isEmpty()) {
                QCOMPARE(found, QStringList { "root" });
                ++underRootToo;
            }
        }
        // No link hangs from or points at a document that is not there.
        for (auto it = parents.constBegin(); it != parents.constEnd(); ++it) {
            QVERIFY2(ids.contains(it.key()), it.key().constData());
            for (const QString &parent : it.value())
                QVERIFY2(ids.contains(parent.toUtf8()), qPrintable(parent));
        }
        qInfo("%d of %d documents arrived before the partner went away; %d also under the root", arrived,
            2 * treeSize, underRootToo);
    }
};

QTEST_MAIN(tst_InterruptedReplication)
#include "tst_interrupted_replication.moc"
