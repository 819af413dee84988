/*
 * Drives the save, print, export, import and summary actions of an editor, a list and a project
 * tree, and checks the files, stored documents and dialogs that come out. Doctypes and services
 * are registered once for the run, while each test gets a database of its own that is dropped
 * afterwards. Dialogs are answered by DialogAnswerer, so an answer has to be queued before the
 * action that opens the dialog is triggered. ODT results are found through the paths DesktopStub
 * records and are then unpacked by a Python script.
 */
#include "app/startup.h"
#include "doctypes/doctypes.h"
#include "exportfixture.h"
#include "listfixture.h"
#include "lists/documentlist.h"
#include "lists/mproxymodel.h"
#include "projecttree/projecttree.h"
#include "projecttree/projecttree_model_proxy.h"
#include "projecttree/summary_project_dialog.h"
#include "store/ioorvi.h"
#include "testeditor.h"
#include "testpersonlist.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"
#include "widgets/mtreeview.h"

#include <QAction>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QScopedPointer>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

namespace {

// An ODT file is a zip archive whose body text lives in content.xml, so printing that one member
// is enough to search the document for words.
const char *odtContent = R"(
import sys, zipfile
sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read('content.xml').decode('utf-8'))
)";

QAction *action(QObject *owner, const QString &text)
{
    // The search is recursive and returns the first action whose text matches exactly. A renamed
    // action ends the whole run through qFatal, so callers may use the result without a null
    // check.
    for (QAction *a : owner->findChildren<QAction *>())
        if (a->text() == text)
            return a;
    qFatal("no action %s", qPrintable(text));
    return nullptr;
}

} // namespace

// What the editors and the lists hand to the renderer and the exports.
class tst_ExportActions : public QObject
{
    Q_OBJECT

    ListDb db;
    QTemporaryDir folder;

    QString path(const QString &name) const { return folder.path() + '/' + name; }

    QByteArray readFile(const QString &name)
    {
        // A file that was not written reads as an empty array, so the caller's comparison fails
        // with the content it did get.
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        ListDb::initCaches(this);
        DOCTYPES::registerAll();
        STARTUP::setServices();
        registerTestEditor();
        QVERIFY(folder.isValid());
    }

    void init()
    {
        TestSupport::resetState();
        db.create("actions");
        DialogAnswerer::startAnswering();
    }

    void cleanup()
    {
        DialogAnswerer::stopAnswering();
        db.drop();
    }

    void editorSavesWhatTheFormShows()
    {
        // The stored name and the name typed later differ, which tells a save of the form apart
        // from a save of the stored document.
        db.put("n1", "note", { { "name", "Stored name" } });
        ExportTest::DesktopStub stub;
        QScopedPointer<TestEditor> window(new TestEditor);
        window->show();
        window->slotLoad("n1");
        QVERIFY(window->actionSaveAs->isEnabled());
        QVERIFY(window->actionPrint->isEnabled());
        window->testForm->name->setText("Unsaved name");

        // The answer carries no suffix, yet the file is expected as editor.odt: the save adds it.
        DialogAnswerer::answerFile(path("editor"));
        window->actionSaveAs->trigger();
        // The comparison is retried while events are processed, because the file need not be
        // handed over by the time trigger() returns.
        QTRY_COMPARE(stub.calls(), QStringList { path("editor.odt") });
        const QByteArray content = ExportTest::python(odtContent, { path("editor.odt") });
        QVERIFY2(content.contains("Unsaved name"), content.constData());
        QVERIFY(window->isVisible());
        // Saving to a file must leave the document in the database as it was, and the window open.
        QCOMPARE(db.read("n1").value("name").toString(), QString("Stored name"));
    }

    void listHandsOnTheSelectedRows()
    {
        db.putPerson("p1", "Anna", "Alpha");
        db.putPerson("p2", "Bert", "Beta");
        ExportTest::DesktopStub stub;
        TestPersonList *list = new TestPersonList(nullptr);
        QVERIFY(ListTest::fill(list));
        MTreeView *view = list->treeView();
        // Without a match, value(0) yields an invalid index, which the next check catches before
        // it reaches the selection.
        const QModelIndex beta
            = list->proxyModel()
                  ->match(list->proxyModel()->index(0, 0), Qt::DisplayRole, "Beta", 1, Qt::MatchExactly)
                  .value(0);
        QVERIFY(beta.isValid());
        view->selectionModel()->select(beta, QItemSelectionModel::Select | QItemSelectionModel::Rows);

        DialogAnswerer::answerFile(path("list.csv"));
        action(list, "Export data")->trigger();
        // The dialog proposes person.html, but the answer ends in .csv and the content read back
        // is CSV: the chosen name decides the format.
        QCOMPARE(DialogAnswerer::questions().value(0).initial.toString(), QString("person.html"));
        const QByteArray csv = readFile("list.csv");
        QVERIFY2(csv.contains("\"Beta\"") && !csv.contains("Alpha"), csv.constData());

        DialogAnswerer::answerFile(path("p2.json"));
        action(list, "Export document to file")->trigger();
        QCOMPARE(readFile("p2.json"), IOORVI::exportJson("p2"));

        DialogAnswerer::answerFile(path("persons.odt"));
        action(list, "Save documents")->trigger();
        QTRY_COMPARE(stub.calls(), QStringList { path("persons.odt") });
        const QByteArray content = ExportTest::python(odtContent, { path("persons.odt") });
        QVERIFY2(content.contains("Bert Beta") && !content.contains("Alpha"), content.constData());

        // Three file questions have been asked by now. Starting again drops them, so that the
        // count of 1 below covers the print dialog alone.
        DialogAnswerer::startAnswering();
        DialogAnswerer::answerPrint(false);
        action(list, "Print documents")->trigger();
        QCOMPARE(DialogAnswerer::questions().size(), 1);
        QCOMPARE(DialogAnswerer::questions().first().kind, DialogAnswerer::Print);
        QCOMPARE(DialogAnswerer::questions().first().title, QString("Print document"));
        list->stop();
    }

    void treeImportsUnderItsProjectAndSummarises()
    {
        db.put("P", "project", { { "name", "Main" } });
        db.link("lP", "root", "project", "P", "project");
        QFile file(path("import.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"_id":"imported","doctype":"note","name":"From a file"})");
        file.close();

        PROJECTTREE *tree = new PROJECTTREE(nullptr, "exporttest");
        tree->reload();
        PROJECTTREE_model_proxy *proxy = tree->proxyModel();
        QTRY_VERIFY(proxy->rowCount() > 0);
        // The match is recursive, so the project is found at whatever depth the tree shows it.
        const QModelIndex project = proxy
                                        ->match(proxy->index(0, 0), Qt::DisplayRole, "Main", 1,
                                            Qt::MatchExactly | Qt::MatchRecursive)
                                        .value(0);
        QVERIFY(project.isValid());
        auto *view = tree->findChild<QTreeView *>("exporttest-projecttree-treeview");
        QVERIFY(view);
        view->setCurrentIndex(project);
        view->selectionModel()->select(
            project, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

        DialogAnswerer::answerFile(path("import.json"));
        action(tree, "Import document from a file")->trigger();
        QCOMPARE(db.read("imported").value("name").toString(), QString("From a file"));
        // The file names no parent. The link to P can only come from the project selected in the
        // tree.
        QCOMPARE(db.parentsOf("imported"), QStringList { "P" });

        action(tree, "Summary")->trigger();
        // The dialog is looked up among the tree's children, so it has to be created with the tree
        // as an ancestor.
        const QList<SUMMARY_project_dialog *> dialogs = tree->findChildren<SUMMARY_project_dialog *>();
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.first()->project(), QByteArray("P"));
        QVERIFY(dialogs.first()->isVisible());
        dialogs.first()->reject();
        tree->stop();
    }
};

QTEST_MAIN(tst_ExportActions)
#include "tst_export_actions.moc"
