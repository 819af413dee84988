/*
 * Checks which list class the plugin registry makes for a doctype key, what state a new list and
 * its clone are in, and when the add and edit actions are enabled. One test runs through a table
 * of keys, the other puts its own person plugins into the registry. That registry is static and
 * shared by the tests, so the doctypes are registered again before each test and each table row.
 */
#include "doctypes/doctypes.h"
#include "doctypes/document_plugin_person.h"
#include "listfixture.h"
#include "lists/documentlist.h"
#include "lists/documentlist_model.h"
#include "store/document_plugins.h"
#include "testeditor.h"
#include "testsupport.h"
#include "widgets/mtreeview.h"

#include <QAction>
#include <QPointer>
#include <QtTest>

namespace {

// The person plugin with an editor window.
class EditablePersonPlugin : public DOCUMENT_PLUGIN_PERSON
{
public:
    // hasEditor is not overridden here, so the inherited version answers for this plugin.
    DOCUMENT *createDocument(QWidget *parent) override { return new TestEditor(parent); }
};

// Both ways of asking agree: hasEditor is false and createDocument gives null.
class PersonPluginWithoutEditor : public DOCUMENT_PLUGIN_PERSON
{
public:
    DOCUMENT *createDocument(QWidget *) override { return nullptr; }
    bool hasEditor() override { return false; }
};

// Compares the whole text, so the strings in the tests must equal the labels exactly. Gives null
// when no action matches.
QAction *listAction(DOCUMENTLIST *list, const QString &text)
{
    for (QAction *action : list->treeView()->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

// The registry makes the list of every stored doctype; each knows its
// doctype and clones itself as a fresh plain list.
class tst_TypedLists : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        ListDb::initCaches(this);
    }

    void init() { DOCTYPES::registerAll(); }

    void registryMakesTheListOfEachDoctype_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("doctype");
        const QList<QByteArray> keys { "person", "note", "event", "company", "report", "task", "project",
            "timesheet", "file", "zone", "user", "column" };
        // Class and doctype follow from the key: "zone" expects DOCUMENTLIST_ZONE and the doctype
        // "zone".
        for (const QByteArray &key : keys)
            QTest::newRow(key.constData())
                << key << "DOCUMENTLIST_" + QString::fromLatin1(key).toUpper() << QString(key);
        // The key can differ from the doctype: "spam" gets the note list, which reports "note" and
        // not "spam".
        QTest::newRow("spam") << QByteArray("spam") << "DOCUMENTLIST_NOTE"
                              << "note";
    }
    void registryMakesTheListOfEachDoctype()
    {
        QFETCH(QByteArray, key);
        QFETCH(QString, className);
        QFETCH(QString, doctype);

        QWidget place;
        QPointer<DOCUMENTLIST> list = DOCUMENT_PLUGINS::createList(key, &place, false);
        QVERIFY(list);
        QCOMPARE(QString(list->metaObject()->className()), className);
        QCOMPARE(list->doctype(), doctype);
        QVERIFY(!list->isChooser());
        QCoreApplication::processEvents(); // the list sets itself up
        // After the events have run the model exists and has its columns, but nothing has been
        // loaded: no rows, and isLoaded is still false.
        QVERIFY(list->listModel());
        QCOMPARE(list->listModel()->rowCount(), 0);
        QVERIFY(!list->isLoaded());
        QCOMPARE(list->listModel()->doctype(), doctype.toUtf8());
        QVERIFY(list->listModel()->columnCount() > 0);

        QPointer<DOCUMENTLIST> chooser = DOCUMENT_PLUGINS::createList(key, &place, true);
        QVERIFY(chooser->isChooser());

        // A clone of a list inside a form is a plain list of the same class.
        list->setFilter({ "a", "b" });
        // The second argument alone decides whether the copy is a chooser, here from a list that
        // is none. The filter stays with the original, which must still be filtering afterwards.
        QPointer<DOCUMENTLIST> copy = list->clone(&place, true);
        QCOMPARE(QString(copy->metaObject()->className()), className);
        QVERIFY(copy->isChooser());
        QVERIFY(!copy->isFiltering());
        QVERIFY(copy->filter().isEmpty());
        QVERIFY(!copy->isLoaded());
        QCOMPARE(copy->parentWidget(), &place);
        QVERIFY(list->isFiltering());
    }

    void addAndEditNeedAnEditorWindow()
    {
        QWidget place;
        // take removes the plugin from the registry without deleting it, hence the delete before
        // another one gets the key. The swap comes before createList, so that the new list meets
        // the new plugin.
        delete DOCUMENT_PLUGINS::plugins.take("person");
        DOCUMENT_PLUGINS::plugins.insert("person", new PersonPluginWithoutEditor);
        QPointer<DOCUMENTLIST> plain = DOCUMENT_PLUGINS::createList("person", &place, false);
        QCoreApplication::processEvents();
        QVERIFY(!listAction(plain, "Add new item")->isEnabled());
        QVERIFY(!listAction(plain, "Modify item")->isEnabled());
        // A missing editor switches off adding and editing only; the list can still be reloaded.
        QVERIFY(listAction(plain, "Reload list")->isEnabled());

        delete DOCUMENT_PLUGINS::plugins.take("person");
        DOCUMENT_PLUGINS::plugins.insert("person", new EditablePersonPlugin);
        // A second list is made for the new plugin; the first one is not expected to change its
        // actions.
        QPointer<DOCUMENTLIST> editable = DOCUMENT_PLUGINS::createList("person", &place, false);
        QCoreApplication::processEvents();
        QVERIFY(listAction(editable, "Add new item")->isEnabled());
        QVERIFY(listAction(editable, "Modify item")->isEnabled());
        // No window is left open by the question.
        for (QWidget *widget : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<DOCUMENT *>(widget));
    }
};

QTEST_MAIN(tst_TypedLists)
#include "tst_typedlists.moc"
