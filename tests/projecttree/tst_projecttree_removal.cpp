/*
 * Drives the tree's two actions, "Remove item from list" and "Delete item", through a real
 * PROJECTTREE tab and checks in the database which links and documents are left. Each test loads a
 * tab, waits for the reader, selects rows by their path of ids and triggers the action by its
 * text. select() and trigger() reach the tab through m_tab, so a test sets it first.
 * DialogAnswerer replies to the delete question and records that it was asked; the reply has to be
 * set before the action runs.
 */
#include "laggingcopy.h"
#include "listfixture.h"
#include "projecttree/projecttree.h"
#include "projecttree/projecttree_model.h"
#include "projecttree/projecttree_model_proxy.h"
#include "projecttree/projecttree_treeview.h"
#include "standin.h"
#include "testsupport.h"
#include "treetestsupport.h"
#include "widgets/dialoganswerer.h"

#include <QAction>
#include <QDialog>
#include <QTest>

#include <memory>

// Taking rows out of the tree: their links, or the documents themselves.
class tst_ProjectTreeRemoval : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TreeTest::initTestCase(this); }
    void init();
    void cleanup()
    {
        DialogAnswerer::stopAnswering();
        m_db.drop();
    }

    void removeFromListTakesOnlyTheShownLink_data();
    void removeFromListTakesOnlyTheShownLink();
    void soleRootRowsGoToTheDeleteQuestion_data();
    void soleRootRowsGoToTheDeleteQuestion();
    void deleteItemFollowsTheQuestion_data();
    void deleteItemFollowsTheQuestion();

private:
    // Each path lists ids from the top level down: { "X", "D" } means the row of D under X, not
    // the one under Y.
    void select(const QList<QList<QByteArray>> &paths);
    void trigger(const QString &text);

    ListDb m_db;
    // Not owned: it points to the tab on the running test's stack and is of use only until that
    // test returns.
    PROJECTTREE *m_tab = nullptr;
};

// root > X (project) > D (note), Y (project) > D; root > X > S (note, only
// under X); root > T (note, only under root).
void tst_ProjectTreeRemoval::init()
{
    TestSupport::resetState();
    m_db.create(QStringLiteral("ptremove"));
    m_db.put("root", "project", { { "name", "Root" } });
    m_db.put("X", "project", { { "name", "Ex" } });
    m_db.put("Y", "project", { { "name", "Why" } });
    m_db.put("D", "note", { { "name", "Double" } });
    m_db.put("S", "note", { { "name", "Single" } });
    m_db.put("T", "note", { { "name", "Top" } });
    TreeTest::link(m_db, "root", "project", "X", "project");
    TreeTest::link(m_db, "root", "project", "Y", "project");
    TreeTest::link(m_db, "root", "project", "T", "note");
    TreeTest::link(m_db, "X", "project", "D", "note");
    TreeTest::link(m_db, "Y", "project", "D", "note");
    TreeTest::link(m_db, "X", "project", "S", "note");
    DialogAnswerer::startAnswering();
}

// Walks each path from the top level, expanding every parent on the way and waiting for its
// children before the next id is looked up. A failed QVERIFY ends just this helper; the calling
// test goes on, though it is marked as failed.
void tst_ProjectTreeRemoval::select(const QList<QList<QByteArray>> &paths)
{
    auto *view = m_tab->findChild<PROJECTTREE_treeview *>();
    QAbstractItemModel *proxy = m_tab->proxyModel();
    // Cleared once before the loop, as the paths are added to one another and form a single
    // selection.
    view->selectionModel()->clear();
    for (const QList<QByteArray> &path : paths) {
        QModelIndex index;
        for (const QByteArray &id : path) {
            if (index.isValid() && !view->isExpanded(index)) {
                view->expand(index);
                QVERIFY(TreeTest::settle(m_tab->treeModel()));
            }
            index = TreeTest::find(*proxy, id, index);
        }
        QVERIFY(index.isValid());
        // Selects in the proxy, whose indexes the view uses, and over all columns of the row.
        view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// Takes the first action whose text matches exactly, and fails the test if there is none, so that
// a renamed action does not pass as one that did nothing.
void tst_ProjectTreeRemoval::trigger(const QString &text)
{
    for (QAction *action : m_tab->findChildren<QAction *>()) {
        if (action->text() == text) {
            action->trigger();
            return;
        }
    }
    QFAIL("no such action");
}

void tst_ProjectTreeRemoval::removeFromListTakesOnlyTheShownLink_data()
{
    QTest::addColumn<QByteArray>("root");
    QTest::addColumn<QList<QByteArray>>("path");
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QStringList>("parents");
    // The server's first answer to the parents read after the removal comes
    // from a copy that has not had it yet, as a cluster's may.
    QTest::addColumn<bool>("lags");
    // D hangs under X and Y. Taking it out under X leaves the link from Y alone.
    QTest::newRow("one of two parents")
        << QByteArray() << QList<QByteArray> { "X", "D" } << QByteArray("D") << QStringList { "Y" } << false;
    // S has no parent but X, so without a new link to root it would no longer be found anywhere in
    // the tree.
    QTest::newRow("the only parent gives way to root") << QByteArray() << QList<QByteArray> { "X", "S" }
                                                       << QByteArray("S") << QStringList { "root" } << false;
    QTest::newRow("the only parent gives way to root, lagging copy")
        << QByteArray() << QList<QByteArray> { "X", "S" } << QByteArray("S") << QStringList { "root" }
        << true;
    // D is a top row because X is the tab's root, so the link to remove is the one from X and not
    // one from root.
    QTest::newRow("a top row under a root project")
        << QByteArray("X") << QList<QByteArray> { "D" } << QByteArray("D") << QStringList { "Y" } << false;
}

void tst_ProjectTreeRemoval::removeFromListTakesOnlyTheShownLink()
{
    QFETCH(QByteArray, root);
    QFETCH(QList<QByteArray>, path);
    QFETCH(QByteArray, id);
    QFETCH(QStringList, parents);
    QFETCH(bool, lags);
    // Declared before the tab, so that it is destroyed after it and outlives the tab's requests.
    StandIn standIn;
    if (lags)
        m_db.routeThrough(standIn);
    PROJECTTREE tab(nullptr, "remove");
    m_tab = &tab;
    tab.show();
    tab.reload(root);
    QVERIFY(TreeTest::settle(tab.treeModel()));
    select({ path });
    std::unique_ptr<LaggingCopy> copy;
    if (lags) {
        // Made after the selection and before the removal, so that the copy still has the link
        // that is about to go.
        copy = std::make_unique<LaggingCopy>(m_db.name);
        if (!copy->isReady())
            QSKIP("the server makes no copy of a database");
        copy->answerFirstReadsAfterAWrite(standIn, { QStringLiteral("links-to-me") });
    }
    trigger("Remove item from list");
    QVERIFY(TreeTest::settle(tab.treeModel()));
    // Proves that the outdated answer was really given; otherwise the lagging row would test no
    // more than the one before it.
    if (copy)
        QCOMPARE(copy->served(), 1);
    QCOMPARE(m_db.parentsOf(id), parents);
    QVERIFY(m_db.exists(id));
    // Only a link is taken away and the document stays, so there is nothing to ask.
    QVERIFY(DialogAnswerer::questions().isEmpty());
}

void tst_ProjectTreeRemoval::soleRootRowsGoToTheDeleteQuestion_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("accepted") << true;
    QTest::newRow("declined") << false;
}

// Removes two rows at once that need different treatment. T has no link but the one from root, so
// removing it means deleting the document, which is asked first. D loses its link under X whatever
// the answer is.
void tst_ProjectTreeRemoval::soleRootRowsGoToTheDeleteQuestion()
{
    QFETCH(bool, accept);
    PROJECTTREE tab(nullptr, "remove");
    m_tab = &tab;
    tab.show();
    tab.reload();
    QVERIFY(TreeTest::settle(tab.treeModel()));
    // T hangs under root alone; D under X is an ordinary row.
    select({ { "T" }, { "X", "D" } });
    DialogAnswerer::answerDialog([accept](QDialog *dialog) {
        if (accept)
            dialog->accept();
        else
            dialog->reject();
    });
    trigger("Remove item from list");
    // One question for two selected rows: it concerns T alone.
    QCOMPARE(DialogAnswerer::questions().size(), 1);
    QCOMPARE(m_db.parentsOf("D"), QStringList { "Y" });
    QCOMPARE(m_db.exists("T"), !accept);
    if (!accept)
        QCOMPARE(m_db.parentsOf("T"), QStringList { "root" });
}

void tst_ProjectTreeRemoval::deleteItemFollowsTheQuestion_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("accepted") << true;
    QTest::newRow("declined") << false;
}

// Deleting works on the document, not on the selected place: D is chosen under X, yet once
// accepted its link from Y is gone too. Declined, both links stay.
void tst_ProjectTreeRemoval::deleteItemFollowsTheQuestion()
{
    QFETCH(bool, accept);
    PROJECTTREE tab(nullptr, "delete");
    m_tab = &tab;
    tab.show();
    tab.reload();
    QVERIFY(TreeTest::settle(tab.treeModel()));
    select({ { "X", "D" } });
    DialogAnswerer::answerDialog([accept](QDialog *dialog) {
        if (accept)
            dialog->accept();
        else
            dialog->reject();
    });
    trigger("Delete item");
    QCOMPARE(m_db.exists("D"), !accept);
    QCOMPARE(m_db.parentsOf("D"), accept ? QStringList() : (QStringList { "X", "Y" }));
    // The parent of the deleted row must survive in either case.
    QVERIFY(m_db.exists("X"));
}

QTEST_MAIN(tst_ProjectTreeRemoval)
#include "tst_projecttree_removal.moc"
