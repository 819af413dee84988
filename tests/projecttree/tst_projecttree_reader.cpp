#include "database/request.h"
#include "listfixture.h"
#include "messagelog.h"
#include "projecttree/projecttree_model.h"
#include "standin.h"
#include "testsupport.h"
#include "treetestsupport.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// The background reader against rows that change while it reads: every
// result reaches the row of its own document, or none.
class tst_ProjectTreeReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TreeTest::initTestCase(this); }
    void init()
    {
        TestSupport::resetState();
        m_db.create(QStringLiteral("ptreader"));
        // One row per query, as a level read row by row.
        PROJECTTREE_model_reader::batchSize = 1;
    }
    void cleanup()
    {
        PROJECTTREE_model_reader::batchSize = 100;
        m_db.drop();
    }

    void rowsChangedDuringAPassKeepTheirOwnResults();
    void aReloadDuringAPassDropsTheOldJob();
    void destroyingTheModelMidPassIsSafe();
    void aFailedReadRemovesNoRowAndIsTold_data();
    void aFailedReadRemovesNoRowAndIsTold();

private:
    void writeLevel();
    void updateOnServer(const QByteArray &id, const QVariantMap &fields);
    // Holds the answer of the first child probe until then() has run.
    void holdFirstProbe(StandIn &standIn, const std::function<void()> &then);
    static QString cell(const QModelIndex &row, int column);

    ListDb m_db;
};

// Tasks A, X, B, Y, C under root, each with its own status and end date.
namespace {
const QList<QVariantList> tasks { { "a", "A", "started", "2024-01-01T00:00:00" },
    { "x", "X", "stopped", "2024-02-02T00:00:00" }, { "b", "B", "finished", "2024-03-03T00:00:00" },
    { "y", "Y", "canceled", "2024-04-04T00:00:00" }, { "c", "C", "notstarted", "2024-05-05T00:00:00" } };

QVariantMap taskFields(const QByteArray &id)
{
    for (const QVariantList &task : tasks) {
        if (task.at(0).toByteArray() == id)
            return { { "name", task.at(1) }, { "status", task.at(2) }, { "enddate", task.at(3) },
                { "zone", QStringList { "z1" } } };
    }
    return {};
}
} // namespace

void tst_ProjectTreeReader::writeLevel()
{
    for (const QVariantList &task : tasks) {
        const QByteArray id = task.at(0).toByteArray();
        m_db.put(id, "task", taskFields(id));
        TreeTest::link(m_db, "root", "project", id, "task");
    }
}

void tst_ProjectTreeReader::updateOnServer(const QByteArray &id, const QVariantMap &fields)
{
    QScopedPointer<REQUEST> admin(TestSupport::adminRequest(m_db.name));
    QVariantMap doc = admin->get(id);
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
        doc.insert(it.key(), it.value());
    admin->put(doc);
}

void tst_ProjectTreeReader::holdFirstProbe(StandIn &standIn, const std::function<void()> &then)
{
    auto held = std::make_shared<bool>(false);
    standIn.setForwardDelay([held, then](const StandIn::Logged &request) {
        if (*held || !request.path.contains("links-from-me") || !request.rawQuery.contains("keys"))
            return 0;
        *held = true;
        QTimer::singleShot(0, then);
        return 1500;
    });
}

QString tst_ProjectTreeReader::cell(const QModelIndex &row, int column)
{
    return row.sibling(row.row(), column).data(Qt::DisplayRole).toString();
}

void tst_ProjectTreeReader::rowsChangedDuringAPassKeepTheirOwnResults()
{
    writeLevel();
    StandIn standIn;
    m_db.routeThrough(standIn);
    const QMap<QString, QStringList> expected { { "a", { "A", "Started", "2024-01-01" } },
        { "x", { "X", "Stopped", "2024-02-02" } }, { "b", { "B", "Finished", "2024-03-03" } },
        { "y", { "Y", "Canceled", "2024-04-04" } }, { "c", { "C", "Not started", "2024-05-05" } } };
    for (int run = 0; run < 3; ++run) {
        QScopedPointer<REQUEST> admin(TestSupport::adminRequest(m_db.name));
        REQUEST::documentCache.clear();
        // The level is read in its row order [first, second, third, fourth,
        // fifth]: the second goes and the fourth moves to a zone the user
        // lacks while the reader waits after the first row.
        QStringList order;
        holdFirstProbe(standIn, [&] {
            QScopedPointer<REQUEST> request(TestSupport::adminRequest(m_db.name));
            const QByteArray gone = order.value(1).toUtf8();
            request->remove(gone, request->get(gone).value("_rev").toByteArray());
            QVariantMap moved = request->get(order.value(3).toUtf8());
            moved.insert("zone", QStringList { "z2" });
            request->put(moved);
        });

        PROJECTTREE_model model;
        model.reload();
        for (int r = 0; r < model.rowCount(); ++r)
            order.append(model.index(r, 0).data(Qt::UserRole).toString());
        QCOMPARE(order.size(), 5);
        QVERIFY(TreeTest::settle(&model));

        QStringList kept { order.at(0), order.at(2), order.at(4) };
        kept.sort();
        QVERIFY2(TreeTest::ids(model) == kept,
            qPrintable(QStringLiteral("run %1: %2").arg(run).arg(TreeTest::ids(model).join(','))));
        for (const QString &id : qAsConst(kept)) {
            const QModelIndex row = TreeTest::find(model, id.toUtf8());
            QCOMPARE(QStringList({ cell(row, 0), cell(row, 4), cell(row, 5) }), expected.value(id));
        }

        // Back as at the start.
        m_db.put(order.at(1).toUtf8(), "task", taskFields(order.at(1).toUtf8()));
        updateOnServer(order.at(3).toUtf8(), { { "zone", QStringList { "z1" } } });
    }
}

void tst_ProjectTreeReader::aReloadDuringAPassDropsTheOldJob()
{
    writeLevel();
    StandIn standIn;
    m_db.routeThrough(standIn);
    PROJECTTREE_model model;
    QStringList statuses;
    bool reloaded = false;
    holdFirstProbe(standIn, [&] {
        updateOnServer("b", { { "status", "stopped" } });
        REQUEST::documentCache.clear();
        reloaded = true;
        model.reload();
    });
    connect(
        &model, &QAbstractItemModel::dataChanged, this, [&](const QModelIndex &from, const QModelIndex &to) {
            if (!reloaded)
                return;
            for (int r = from.row(); r <= to.row(); ++r) {
                const QModelIndex row = model.index(r, 0, from.parent());
                if (row.data(Qt::UserRole).toByteArray() == "b" && from.column() <= 4 && to.column() >= 4)
                    statuses.append(cell(row, 4));
            }
        });
    model.reload();
    QTRY_VERIFY(reloaded);
    QVERIFY(TreeTest::settle(&model));
    QVERIFY(!statuses.isEmpty());
    // B was "Finished" when the first job read it: nothing of that reached the cell.
    QVERIFY2(!statuses.contains("Finished"), qPrintable(statuses.join(',')));
    QCOMPARE(cell(TreeTest::find(model, "b"), 4), QStringLiteral("Stopped"));
}

void tst_ProjectTreeReader::destroyingTheModelMidPassIsSafe()
{
    writeLevel();
    StandIn standIn;
    m_db.routeThrough(standIn);
    QPointer<PROJECTTREE_model> model = new PROJECTTREE_model;
    int results = 0;
    bool destroyed = false;
    holdFirstProbe(standIn, [&] {
        delete model.data();
        destroyed = true;
    });
    model->reload();
    // Rows stand; from here on only results could change them.
    connect(model, &QAbstractItemModel::dataChanged, this, [&] { ++results; });
    QTRY_VERIFY(destroyed);
    QVERIFY(model.isNull());
    QCOMPARE(results, 0);
    // Whatever was still under way has ended: a new tree reads normally.
    PROJECTTREE_model other;
    QVERIFY(TreeTest::reload(&other));
    QCOMPARE(TreeTest::ids(other), (QStringList { "a", "b", "c", "x", "y" }));
}

void tst_ProjectTreeReader::aFailedReadRemovesNoRowAndIsTold_data()
{
    QTest::addColumn<int>("status"); // 0: the connection closes without an answer
    QTest::addColumn<int>("batch");
    QTest::newRow("server error, row by row") << 500 << 1;
    QTest::newRow("server error, whole level") << 500 << 100;
    QTest::newRow("no answer") << 0 << 100;
    QTest::newRow("service unavailable") << 503 << 2;
}

void tst_ProjectTreeReader::aFailedReadRemovesNoRowAndIsTold()
{
    QFETCH(int, status);
    QFETCH(int, batch);
    PROJECTTREE_model_reader::batchSize = batch;
    writeLevel();
    StandIn standIn;
    m_db.routeThrough(standIn);
    int refused = 0;
    standIn.setResponder([&](const StandIn::Logged &request, StandIn::Answer *answer) {
        if (!request.path.endsWith("/_all_docs") || !request.rawQuery.contains("keys"))
            return false;
        ++refused;
        if (status == 0)
            answer->closeWithoutAnswer = true;
        else
            *answer = StandIn::json(status, R"({"error":"unknown_error","reason":"refused"})");
        return true;
    });
    TestSupport::MessageLog messages;
    PROJECTTREE_model model;
    QVERIFY(TreeTest::reload(&model));
    QVERIFY(refused > 0);
    // Every row stays with what the links and the short values gave it.
    QCOMPARE(TreeTest::ids(model), (QStringList { "a", "b", "c", "x", "y" }));
    QCOMPARE(cell(TreeTest::find(model, "b"), 0), QStringLiteral("B"));
    // Told once, however many batches failed.
    const QString told = QStringLiteral("Could not read the project tree");
    QTRY_COMPARE(messages.titles().count(told), 1);

    // Once the server answers again, a reload fills the rows.
    standIn.setResponder(nullptr);
    messages.clear();
    REQUEST::documentCache.clear();
    QVERIFY(TreeTest::reload(&model));
    QCOMPARE(TreeTest::ids(model), (QStringList { "a", "b", "c", "x", "y" }));
    QCOMPARE(cell(TreeTest::find(model, "b"), 4), QStringLiteral("Finished"));
    QCOMPARE(messages.titles().count(told), 0);
}

QTEST_MAIN(tst_ProjectTreeReader)
#include "tst_projecttree_reader.moc"
