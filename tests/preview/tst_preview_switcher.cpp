/*
 * Checks which child preview DOCUMENT_PREVIEW_WIDGET shows after slotLoad() is given a document
 * id. Tests store documents, build the switcher with makeSwitcher() and compare shown(), the names
 * of the visible previews, and shownName(), the name label of the current one. The last two tests
 * route the database traffic through a StandIn that delays a chosen request, so that something
 * else happens while slotLoad() is still waiting. Plugins and delays have to be set up before the
 * load they are meant to affect.
 */
#include "doctypes/doctypes.h"
#include "preview/document_preview.h"
#include "preview/document_preview_widget.h"
#include "previewfixture.h"
#include "standin.h"
#include "store/document_plugin.h"
#include "store/document_plugins.h"
#include "testsupport.h"
#include "widgets/mlabelbutton.h"
#include "widgets/mlistwidget.h"

#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace PreviewTest;

namespace {

// A type of the project tree that has no preview.
class UnpreviewedPlugin : public DOCUMENT_PLUGIN
{
public:
    QByteArray doctype() override { return QByteArrayLiteral("gadget"); }
    // Having a place is meant to bring "gadget" into projectTreeDoctypes(), which
    // treeTypeWithoutPreviewIsSkipped() verifies before it goes on.
    int projectTreePlace() override { return 10; }
};

} // namespace

// The switcher: which preview it shows for which document.
class tst_PreviewSwitcher : public QObject
{
    Q_OBJECT

    PreviewDb db;
    std::unique_ptr<QWidget> pane;

    DOCUMENT_PREVIEW_WIDGET *makeSwitcher()
    {
        // Replacing pane deletes the previous switcher together with its previews.
        pane = std::make_unique<QWidget>();
        auto *switcher = new DOCUMENT_PREVIEW_WIDGET(pane.get());
        settle();
        return switcher;
    }

    // Collects the object names of the visible previews that are direct children. Comparing the
    // result with a list of one name therefore also proves that the other previews are hidden, and
    // an empty list means none is visible.
    static QStringList shown(DOCUMENT_PREVIEW_WIDGET *switcher)
    {
        QStringList names;
        for (DOCUMENT_PREVIEW *preview :
            switcher->findChildren<DOCUMENT_PREVIEW *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (visible(preview))
                names.append(preview->objectName());
        }
        return names;
    }

    // Reads from shownPreview(), which may itself be hidden: refusedDocumentHidesThePreview() gets
    // a name here while shown() is empty. The current preview must have an "f_name" label.
    static QString shownName(DOCUMENT_PREVIEW_WIDGET *switcher)
    {
        return shownText(switcher->shownPreview()->findChild<QLabel *>("f_name"));
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        ListDb::initCaches(this);
    }

    void init()
    {
        TestSupport::resetState();
        // Repeated before each test, since treeTypeWithoutPreviewIsSkipped() registers a changed
        // plugin table.
        DOCTYPES::registerAll();
        db.create("switcher");
    }

    void cleanup()
    {
        pane.reset();
        db.drop();
    }

    void holdsThePreviewsOfNineDoctypes()
    {
        DOCUMENT_PREVIEW_WIDGET *switcher = makeSwitcher();
        // Before the first load the previews exist but none is visible.
        QCOMPARE(shown(switcher), QStringList());
        QCOMPARE(switcher->findChildren<DOCUMENT_PREVIEW *>(QString(), Qt::FindDirectChildrenOnly).size(), 9);
        for (const char *doctype :
            { "person", "company", "event", "file", "note", "project", "task", "timesheet", "report" })
            QCOMPARE(
                switcher->preview(doctype)->objectName(), "DOCUMENT_PREVIEW_" + QString(doctype).toUpper());
        // preview() gives null for a doctype the switcher holds no preview for.
        QVERIFY(!switcher->preview("user") && !switcher->preview("column"));
    }

    void treeTypeWithoutPreviewIsSkipped()
    {
        // Works on a copy of the registered table and registers it again with "gadget" added. This
        // has to come before makeSwitcher(), so that the switcher is built with the extra type
        // present and still ends up with nine previews.
        QMap<QByteArray, DOCUMENT_PLUGIN_ABSTRACT *> plugins = DOCUMENT_PLUGINS::plugins;
        plugins.insert("gadget", new UnpreviewedPlugin);
        DOCUMENT_PLUGINS::registerPlugins(plugins);
        QVERIFY(DOCUMENT_PLUGINS::projectTreeDoctypes().contains("gadget"));
        db.put("pr", "project", { { "name", "Bridge" } });
        db.put("g1", "gadget", { { "name", "Cog" } });

        DOCUMENT_PREVIEW_WIDGET *switcher = makeSwitcher();
        QCOMPARE(switcher->findChildren<DOCUMENT_PREVIEW *>(QString(), Qt::FindDirectChildrenOnly).size(), 9);
        QVERIFY(!switcher->preview("gadget"));
        // The project goes first so that the gadget load has a shown preview it could wrongly hide
        // or replace.
        switcher->slotLoad("pr");
        switcher->slotLoad("g1");
        QCOMPARE(shown(switcher), QStringList { "DOCUMENT_PREVIEW_PROJECT" });
        QCOMPARE(shownName(switcher), QString("Bridge"));
    }

    void showsThePreviewOfTheDoctype()
    {
        db.put("p1", "person", { { "surname", "Novak" } });
        db.put("t1", "task", { { "name", "Paint" } });
        DOCUMENT_PREVIEW_WIDGET *switcher = makeSwitcher();
        switcher->slotLoad("p1");
        QCOMPARE(shown(switcher), QStringList { "DOCUMENT_PREVIEW_PERSON" });
        switcher->slotLoad("t1");
        QCOMPARE(shown(switcher), QStringList { "DOCUMENT_PREVIEW_TASK" });
        QCOMPARE(shownName(switcher), QString("Paint"));

        // A second put under the same id stores a newer version; loading "p1" again must show
        // "Novakova" and not the name kept from the first load.
        db.put("p1", "person", { { "surname", "Novakova" } });
        switcher->slotLoad("p1");
        QCOMPARE(shown(switcher), QStringList { "DOCUMENT_PREVIEW_PERSON" });
        QCOMPARE(shownName(switcher), QString("Novakova"));
    }

    void documentsWithoutPreviewKeepTheShownOne_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::newRow("user") << QByteArray("u1");
        QTest::newRow("zone") << QByteArray("z1");
        // This one is stored by the test itself, so it is found and has a doctype, while "nothing"
        // stands for an id that leads to no document.
        QTest::newRow("custom column") << QByteArray("c1");
        QTest::newRow("missing document") << QByteArray("nothing");
    }

    void documentsWithoutPreviewKeepTheShownOne()
    {
        QFETCH(QByteArray, id);
        db.put("pr", "project", { { "name", "Bridge" } });
        db.put("c1", "column", { { "name", "Col" } });
        DOCUMENT_PREVIEW_WIDGET *switcher = makeSwitcher();
        switcher->slotLoad("pr");
        switcher->slotLoad(id);
        QCOMPARE(shown(switcher), QStringList { "DOCUMENT_PREVIEW_PROJECT" });
        QCOMPARE(shownName(switcher), QString("Bridge"));
        // The document behind the preview must be unchanged too, not just its label.
        QCOMPARE(switcher->shownPreview()->shownDocument().value("_id").toString(), QString("pr"));
    }

    void refusedDocumentHidesThePreview()
    {
        db.put("pr", "project", { { "name", "Bridge" } });
        // The zone decides here: "z2" is refused and "z1" on the note is accepted, as is the first
        // project, which has no zone.
        db.put("secret", "project", { { "name", "Secret" }, { "zone", QStringList { "z2" } } });
        db.put("n1", "note", { { "name", "Memo" }, { "zone", QStringList { "z1" } } });
        DOCUMENT_PREVIEW_WIDGET *switcher = makeSwitcher();
        switcher->slotLoad("pr");
        switcher->slotLoad("secret");
        QCOMPARE(shown(switcher), QStringList());
        // The project preview remains the current one and keeps its old text; it is only hidden.
        QCOMPARE(shownName(switcher), QString("Bridge"));
        switcher->slotLoad("n1");
        QCOMPARE(shown(switcher), QStringList { "DOCUMENT_PREVIEW_NOTE" });
        QCOMPARE(shownName(switcher), QString("Memo"));
    }

    void alwaysTheCurrentRevision()
    {
        const QByteArray oldRev = db.put("n1", "note", { { "name", "Old" } });
        db.put("n1", "note", { { "name", "New" } });
        DOCUMENT_PREVIEW_WIDGET *switcher = makeSwitcher();
        // Passing the older revision makes no difference: the stored current one, "New", is shown.
        switcher->slotLoad("n1", oldRev);
        QCOMPARE(shownName(switcher), QString("New"));
        // Neither an empty id nor stop() changes anything.
        switcher->slotLoad(QByteArray());
        switcher->stop();
        QCOMPARE(shown(switcher), QStringList { "DOCUMENT_PREVIEW_NOTE" });
        // After stop() the switcher must still accept further loads.
        db.put("t1", "task", { { "name", "Later" } });
        switcher->slotLoad("t1");
        QCOMPARE(shownName(switcher), QString("Later"));
    }

    void linkedPersonClickReachesTheOwner()
    {
        db.put("p1", "person", { { "firstname", "Jan" }, { "surname", "Novak" } });
        db.put("t1", "task", { { "name", "Paint" } });
        db.linkDocs("t1", "task", "p1", "person");
        DOCUMENT_PREVIEW_WIDGET *switcher = makeSwitcher();
        switcher->slotLoad("t1");
        auto *people = switcher->shownPreview()->findChild<MListWidget *>("f_person_list");
        QCOMPARE(rowTexts(people), QStringList { "Jan Novak" });
        // The spy listens on the switcher although the click lands in a list inside the task
        // preview, so the signal has to be passed on by the switcher.
        QSignalSpy edit(switcher, &DOCUMENT_PREVIEW_abstract::editDoc);
        QTest::mouseClick(people->findChild<MLabelButton *>("f_button"), Qt::LeftButton);
        QCOMPARE(edit.count(), 1);
        QCOMPARE(edit.at(0).at(0).toByteArray(), QByteArray("p1"));
    }

    void secondOfTwoQuickLoadsStays()
    {
        db.put("p1", "person", { { "surname", "First" } });
        db.put("t1", "task", { { "name", "Second" } });
        StandIn standIn;
        db.routeThrough(standIn);
        DOCUMENT_PREVIEW_WIDGET *switcher = makeSwitcher();
        bool held = false;
        // Only the first request for "p1" is held back, by 500 ms; held lets later ones through at
        // once. The zero timer starts the second load while the first slotLoad() is still waiting,
        // which relies on that wait running the event loop.
        standIn.setForwardDelay([&](const StandIn::Logged &request) {
            if (held || !request.path.endsWith("/p1"))
                return 0;
            held = true;
            // With the switcher as context object, the timer does nothing if the switcher is gone
            // by then.
            QTimer::singleShot(0, switcher, [switcher] { switcher->slotLoad("t1"); });
            return 500;
        });
        switcher->slotLoad("p1");
        QVERIFY(held);
        QCOMPARE(shown(switcher), QStringList { "DOCUMENT_PREVIEW_TASK" });
        QCOMPARE(shownName(switcher), QString("Second"));
        // The late answer for "p1" must be dropped altogether, not merely put into the hidden
        // person preview.
        QVERIFY(switcher->preview("person")->shownDocument().isEmpty());
    }

    void discardedWhileAPreviewWaits()
    {
        // The pane goes while the shown preview reads a linked document.
        db.put("e1", "event", { { "name", "Meeting" } });
        db.put("p1", "person", { { "surname", "Novak" } });
        db.linkDocs("p1", "person", "e1", "event");
        StandIn standIn;
        db.routeThrough(standIn);
        DOCUMENT_PREVIEW_WIDGET *switcher = makeSwitcher();
        // A QPointer becomes null when the preview is deleted, which lets the test look at it
        // after pane is gone.
        QPointer<DOCUMENT_PREVIEW> person = switcher->preview("person");
        standIn.setForwardDelay([&](const StandIn::Logged &request) {
            // "/e1" is the linked event, so the delay hits after the person itself was requested.
            // The timer then deletes pane inside the 300 ms wait.
            if (!request.path.endsWith("/e1"))
                return 0;
            QTimer::singleShot(0, [&] { pane.reset(); });
            return 300;
        });
        switcher->slotLoad("p1");
        // Proves that the deletion took place before slotLoad() returned. From here on the
        // switcher pointer is dangling and must not be used.
        QVERIFY(!pane);
        // Keeps processing events until the preview is deleted, as that may happen later than the
        // deletion of pane.
        QTRY_VERIFY(person.isNull());
    }
};

QTEST_MAIN(tst_PreviewSwitcher)
#include "tst_preview_switcher.moc"
