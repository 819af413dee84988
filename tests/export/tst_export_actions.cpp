#include "lists/documentlist.h"
#include "lists/mproxymodel.h"
#include "store/document_plugins.h"
#include "store/ioorvi.h"
#include "widgets/dialoganswerer.h"
#include "widgets/mtreeview.h"

#include "exportfixture.h"
#include "listfixture.h"
#include "testeditor.h"
#include "testpersonlist.h"
#include "testsupport.h"

#include <QAction>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QScopedPointer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const char *odtContent = R"(
import sys, zipfile
sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read('content.xml').decode('utf-8'))
)";

QAction *action(QWidget *widget, const QString &text)
{
    for (QAction *a : widget->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

} // namespace

// What the editors and the lists hand to the renderer and the exports.
class TestExportActions : public QObject
{
    Q_OBJECT

    ListDb db;
    QTemporaryDir folder;

    QString path(const QString &name) const { return folder.path() + '/' + name; }

    QByteArray readFile(const QString &name)
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        ListDb::initCaches(this);
        DOCUMENT_PLUGINS plugins;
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
        db.put("n1", "note", { { "name", "Stored name" } });
        ExportTest::WordProcessorStub stub;
        QScopedPointer<TestEditor> window(new TestEditor);
        window->show();
        window->slotLoad("n1");
        QVERIFY(window->actionSaveAs->isEnabled());
        QVERIFY(window->actionPrint->isEnabled());
        window->testForm->name->setText("Unsaved name");

        DialogAnswerer::answerFile(path("editor"));
        window->actionSaveAs->trigger();
        QTRY_COMPARE(stub.calls(), QStringList { path("editor.odt") });
        const QByteArray content = ExportTest::python(odtContent, { path("editor.odt") });
        QVERIFY2(content.contains("Unsaved name"), content.constData());
        QVERIFY(window->isVisible());
        QCOMPARE(db.read("n1").value("name").toString(), QString("Stored name"));
    }

    void listHandsOnTheSelectedRows()
    {
        db.putPerson("p1", "Anna", "Alpha");
        db.putPerson("p2", "Bert", "Beta");
        ExportTest::WordProcessorStub stub;
        TestPersonList *list = new TestPersonList(nullptr);
        QVERIFY(ListTest::fill(list));
        MTreeView *view = list->treeView();
        const QModelIndex beta = list->proxyModel()->match(
            list->proxyModel()->index(0, 0), Qt::DisplayRole, "Beta", 1, Qt::MatchExactly).value(0);
        QVERIFY(beta.isValid());
        view->selectionModel()->select(beta, QItemSelectionModel::Select | QItemSelectionModel::Rows);

        DialogAnswerer::answerFile(path("list.csv"));
        action(view, "Export data")->trigger();
        QCOMPARE(DialogAnswerer::questions().value(0).initial.toString(), QString("person"));
        const QByteArray csv = readFile("list.csv");
        QVERIFY2(csv.contains("\"Beta\"") && !csv.contains("Alpha"), csv.constData());

        DialogAnswerer::answerFile(path("p2.json"));
        action(view, "Export document to file")->trigger();
        QCOMPARE(readFile("p2.json"), IOORVI::exportJson("p2"));

        DialogAnswerer::answerFile(path("persons.odt"));
        action(view, "Save documents")->trigger();
        QTRY_COMPARE(stub.calls(), QStringList { path("persons.odt") });
        const QByteArray content = ExportTest::python(odtContent, { path("persons.odt") });
        QVERIFY2(content.contains("Bert Beta") && !content.contains("Alpha"), content.constData());
        list->stop();
    }
};

QTEST_MAIN(TestExportActions)
#include "tst_export_actions.moc"
