#include "admin/dbimport.h"
#include "projecttree/projecttree.h"
#include "projecttree/projecttree_model.h"
#include "projecttree/projecttree_model_proxy.h"
#include "storefixture.h"
#include "testsupport.h"
#include "treetestsupport.h"

#include <QAction>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

namespace {

DBIMPORT *openImport()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<DBIMPORT *>(widget))
            return dialog;
    }
    return nullptr;
}

} // namespace

// The project tree's "Import database dump from a file".
class tst_ProjectTreeImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TreeTest::initTestCase(this); }
    void init()
    {
        TestSupport::resetState();
        db.create(QStringLiteral("treeimport"));
    }
    void cleanup()
    {
        delete openImport();
        db.drop();
    }

    void importsUnderTheCurrentProject()
    {
        db.put("root", "project", { { "name", "Root" } });
        db.put("P", "project", { { "name", "Target" } });
        db.link("l-root-P", "root", "project", "P", "project");

        PROJECTTREE tree(nullptr, QStringLiteral("import"));
        QSignalSpy reloaded(&tree, &PROJECTTREE::sigReloaded);
        tree.reload();
        QVERIFY(reloaded.count() > 0 || reloaded.wait(10000));
        QVERIFY(TreeTest::settle(tree.treeModel()));
        const QModelIndex row = TreeTest::find(*tree.proxyModel(), "P");
        QVERIFY(row.isValid());
        QTreeView *view = nullptr;
        for (QTreeView *candidate : tree.findChildren<QTreeView *>()) {
            if (candidate->model() == tree.proxyModel())
                view = candidate;
        }
        QVERIFY(view);
        view->setCurrentIndex(row);

        QAction *action = nullptr;
        for (QAction *candidate : tree.findChildren<QAction *>()) {
            if (candidate->text() == QLatin1String("Import database dump from a file"))
                action = candidate;
        }
        QVERIFY(action);
        action->trigger();
        DBIMPORT *dialog = openImport();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->projectId, QByteArray("P"));

        // The end of an import reloads the tree.
        const int before = reloaded.count();
        emit dialog->finished();
        QTRY_VERIFY(reloaded.count() > before);
    }

private:
    StoreDb db;
};

QTEST_MAIN(tst_ProjectTreeImport)
#include "tst_projecttree_import.moc"
