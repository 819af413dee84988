/*
 * Checks which drags the record forms accept, which list each dropped id ends up in, and when a
 * page reads its lists. For nine doctypes initTestCase() swaps the registered plugin for a
 * ListPlugin, which still creates the original editor but hands out a CountingList. This has to
 * happen before any window is created. open() then waits until every list is set up, and the tests
 * pass hand-made events to the form and compare the ids the adapters hold in filter().
 */
#include "database/globals.h"
#include "database/msettings.h"
#include "database/usercache.h"
#include "database/zonescache.h"
#include "doctypes/doctypes.h"
#include "document/document.h"
#include "document/document_form.h"
#include "lists/documentlist.h"
#include "lists/documentlist_form_adapter.h"
#include "lists/documentlist_model.h"
#include "store/document_plugin.h"
#include "store/document_plugins.h"
#include "storefixture.h"
#include "testsupport.h"

#include <QDropEvent>
#include <QMimeData>
#include <QScopedPointer>
#include <QTabWidget>
#include <QTest>

namespace {

// A list of any doctype that reads nothing and counts its fills.
class CountingList : public DOCUMENTLIST
{
    Q_OBJECT
public:
    CountingList(QWidget *parent, bool chooser, const QByteArray &type)
        : DOCUMENTLIST(parent, chooser), m_type(type)
    {
    }
    QString doctype() override { return QString::fromUtf8(m_type); }
    // A clone has the same doctype but starts its own count at 0.
    DOCUMENTLIST *clone(QWidget *parent, bool chooser) override
    {
        return new CountingList(parent, chooser, m_type);
    }
    // The number of times the list was asked to load its rows, which
    // projectsPageReadsBothListsOnce() checks.
    int fills = 0;

protected:
    void setupModel(DOCUMENTLIST_MODEL *model) override { model->setDoctype(m_type); }
    // Reports the fill as finished at once, so that whoever waits for sigReloaded goes on although
    // no request was made.
    void reloadModel() override
    {
        ++fills;
        emit sigReloaded();
    }

private:
    QByteArray m_type;
};

// The registered plugin of a doctype, with the counting list as its list.
class ListPlugin : public DOCUMENT_PLUGIN
{
public:
    // Takes ownership of the inner plugin. It may be null for a doctype that had no plugin; then
    // there is a list but no editor.
    ListPlugin(const QByteArray &type, DOCUMENT_PLUGIN_ABSTRACT *inner) : m_type(type), m_inner(inner) { }
    QByteArray doctype() override { return m_type; }
    DOCUMENT *createDocument(QWidget *parent) override
    {
        return m_inner ? m_inner->createDocument(parent) : nullptr;
    }
    bool hasEditor() override { return m_inner && m_inner->hasEditor(); }
    DOCUMENTLIST *createList(QWidget *parent, bool chooser) override
    {
        return new CountingList(parent, chooser, m_type);
    }
    bool hasList() override { return true; }

private:
    QByteArray m_type;
    QScopedPointer<DOCUMENT_PLUGIN_ABSTRACT> m_inner;
};

// Straight to the form's handlers: the application's own delivery of drag
// events expects a drag in progress.
void deliver(QObject *form, QEvent *event)
{
    // QWidget makes event() protected while QObject has it public. Through a QObject pointer the
    // call is allowed and, being virtual, still reaches the form's own handler.
    form->event(event);
}

// Packs ids the way the list model does for a real drag, so the forms decode the same format as in
// use.
QByteArray payload(const QList<QByteArray> &ids)
{
    QList<QByteArray> items;
    for (const QByteArray &id : ids)
        items.append(DOCUMENTLIST_MODEL::dragItem(id));
    return DOCUMENTLIST_MODEL::dragPayload(items);
}

} // namespace

// The relation tabs of the work-record forms with lists in them: drops land
// in the list of their doctype, a page's lists are read when it is first
// shown.
class tst_WorkRelations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dragsAreAcceptedByDoctype_data();
    void dragsAreAcceptedByDoctype();
    void dropsLandInTheListOfTheirDoctype();
    void everyFormHandsADropToItsLists_data();
    void everyFormHandsADropToItsLists();
    void projectsPageReadsBothListsOnce();

private:
    DOCUMENT *open(const QByteArray &doctype, const QByteArray &id = QByteArray());
    static QStringList ids(DOCUMENT *window, const char *adapter);

    StoreDb m_db;
    // One window at a time: open() replaces the previous one, and cleanup() deletes the last
    // before the store is dropped.
    QScopedPointer<DOCUMENT> m_window;
};

void tst_WorkRelations::initTestCase()
{
    TestSupport::initTestCase();
    DOCTYPES::registerAll();
    for (const char *name :
        { "person", "task", "file", "project", "company", "report", "event", "note", "timesheet" }) {
        const QByteArray type(name);
        // take() removes the old plugin and hands it over before insert() puts the wrapper under
        // the same key. Inserting over it would drop the only pointer to the original, and with it
        // the editor.
        DOCUMENT_PLUGINS::plugins.insert(type, new ListPlugin(type, DOCUMENT_PLUGINS::plugins.take(type)));
    }
    orvi::zonesCache = new ZONES_CACHE(this);
    orvi::userCache = new USER_CACHE(this);
}

void tst_WorkRelations::init()
{
    TestSupport::resetState();
    m_db.create(QStringLiteral("relations"));
    MSettings::instance()->setValue(QStringLiteral("db/owner"), QStringLiteral("me"));
    orvi::zonesCache->reload();
    orvi::userCache->reload();
}

void tst_WorkRelations::cleanup()
{
    m_window.reset();
    m_db.drop();
}

// Returns only when every adapter has a list with a model, which may come later than the load; a
// drop before that would find lists that are not ready. qWaitFor() keeps the event loop running
// meanwhile, and a list that does not appear in time ends the program.
DOCUMENT *tst_WorkRelations::open(const QByteArray &doctype, const QByteArray &id)
{
    m_window.reset(DOCUMENT::create(nullptr, doctype));
    m_window->show();
    m_window->slotLoad(id);
    for (DOCUMENTLIST_FORM_ADAPTER *adapter : m_window->findChildren<DOCUMENTLIST_FORM_ADAPTER *>()) {
        if (!QTest::qWaitFor([adapter] { return adapter->list() && adapter->list()->listModel(); }))
            qFatal("list not set up");
    }
    return m_window.data();
}

// The ids an adapter holds, in their order and as text. The adapter has to exist under this name.
QStringList tst_WorkRelations::ids(DOCUMENT *window, const char *adapter)
{
    QStringList result;
    for (const QVariant &id :
        window->findChild<DOCUMENTLIST_FORM_ADAPTER *>(QString::fromLatin1(adapter))->filter())
        result.append(id.toString());
    return result;
}

// One accepted format is enough for the whole drag: a note alone is refused on a project, but a
// note together with a project is accepted. What a form refuses alone it may still take from a
// mixed drop, as dropsLandInTheListOfTheirDoctype() shows for the note.
void tst_WorkRelations::dragsAreAcceptedByDoctype_data()
{
    QTest::addColumn<QByteArray>("doctype");
    QTest::addColumn<QStringList>("formats");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("note on a project") << QByteArray("project") << QStringList { "app-orvi/noteid" } << false;
    QTest::newRow("timesheet on a project")
        << QByteArray("project") << QStringList { "app-orvi/timesheetid" } << false;
    QTest::newRow("project and note on a project")
        << QByteArray("project") << QStringList { "app-orvi/noteid", "app-orvi/projectid" } << true;
    QTest::newRow("timesheet on a task")
        << QByteArray("task") << QStringList { "app-orvi/timesheetid" } << false;
    QTest::newRow("person on an event") << QByteArray("event") << QStringList { "app-orvi/personid" } << true;
    QTest::newRow("task on a note") << QByteArray("note") << QStringList { "app-orvi/taskid" } << false;
    QTest::newRow("company on a note") << QByteArray("note") << QStringList { "app-orvi/companyid" } << true;
    QTest::newRow("person on a timesheet")
        << QByteArray("timesheet") << QStringList { "app-orvi/personid" } << false;
    QTest::newRow("task on a timesheet")
        << QByteArray("timesheet") << QStringList { "app-orvi/taskid" } << true;
}

void tst_WorkRelations::dragsAreAcceptedByDoctype()
{
    QFETCH(QByteArray, doctype);
    QFETCH(QStringList, formats);
    QFETCH(bool, accepted);
    DOCUMENT *window = open(doctype);
    QMimeData data;
    for (const QString &format : formats)
        data.setData(format, payload({ "x1" }));
    QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The event starts as refused, so only the form's handler can turn it into an accepted one.
    event.ignore();
    deliver(window->form, &event);
    QCOMPARE(event.isAccepted(), accepted);
}

void tst_WorkRelations::dropsLandInTheListOfTheirDoctype()
{
    m_db.put("p1", "project", { { QStringLiteral("name"), QStringLiteral("Site") } });
    m_db.link("l1", "p1", "project", "a", "person");
    DOCUMENT *window = open("project", "p1");
    QMimeData data;
    data.setData(QStringLiteral("app-orvi/projectid"), payload({ "sub" }));
    data.setData(QStringLiteral("app-orvi/noteid"), payload({ "n1" }));
    // "a" is already linked to the project and "b" comes twice in the payload, so the list has to
    // end up with "a", "b" and no repeats.
    data.setData(QStringLiteral("app-orvi/personid"), payload({ "a", "b", "b" }));
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    deliver(window->form, &event);
    QCOMPARE(ids(window, "f_projects"), QStringList { QStringLiteral("sub") });
    // The parents list holds projects too, but a dropped project becomes a subproject: "sub" goes
    // to f_projects alone.
    QCOMPARE(ids(window, "f_parents"), QStringList());
    QCOMPARE(ids(window, "f_notes"), QStringList { QStringLiteral("n1") });
    QCOMPARE(ids(window, "f_persons"), (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    // A list whose doctype is not in the drop stays as it was.
    QCOMPARE(ids(window, "f_tasks"), QStringList());
}

void tst_WorkRelations::everyFormHandsADropToItsLists_data()
{
    QTest::addColumn<QByteArray>("doctype");
    QTest::addColumn<QStringList>("refusing"); // the lists that take no drops

    for (const char *doctype : { "person", "company", "task", "event", "note", "file", "report" })
        QTest::newRow(doctype) << QByteArray(doctype) << QStringList();
    // These three rows name a list that must stay unchanged although an id of its doctype is in
    // the drop.
    QTest::newRow("project") << QByteArray("project") << QStringList { QStringLiteral("f_parents") };
    QTest::newRow("timesheet") << QByteArray("timesheet") << QStringList { QStringLiteral("f_persons") };
    QTest::newRow("newsletter") << QByteArray("spam") << QStringList { QStringLiteral("f_reports") };
}

// One id of every list doctype at once: each list adds the one of its own
// doctype to what it held (a new document may start with the user's
// person), unless it takes no drops.
void tst_WorkRelations::everyFormHandsADropToItsLists()
{
    QFETCH(QByteArray, doctype);
    QFETCH(QStringList, refusing);
    DOCUMENT *window = open(doctype);
    // A name in this column has to belong to a real list, or leaving it out below would have no
    // effect.
    for (const QString &name : refusing)
        QVERIFY2(window->findChild<DOCUMENTLIST_FORM_ADAPTER *>(name), qPrintable(name));
    const QList<DOCUMENTLIST_FORM_ADAPTER *> adapters = window->findChildren<DOCUMENTLIST_FORM_ADAPTER *>();
    QVERIFY(!adapters.isEmpty());
    const auto held = [](DOCUMENTLIST_FORM_ADAPTER *adapter) {
        QStringList ids;
        for (const QVariant &id : adapter->filter())
            ids.append(id.toString());
        return ids;
    };
    // The lists are noted before the drop by position; the same index is used for adapters and
    // before in the last loop.
    QList<QStringList> before;
    for (DOCUMENTLIST_FORM_ADAPTER *adapter : adapters)
        before.append(held(adapter));
    QMimeData data;
    // One format per doctype, each with a single id made from its name: app-orvi/personid carries
    // person-1.
    for (const char *type :
        { "person", "task", "file", "project", "company", "report", "event", "note", "timesheet" })
        data.setData(
            QStringLiteral("app-orvi/%1id").arg(QLatin1String(type)), payload({ QByteArray(type) + "-1" }));
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    deliver(window->form, &event);
    for (int i = 0; i < adapters.size(); ++i) {
        // The dropped id goes to the end of what the list held: a persons list with "me" becomes
        // "me", "person-1". A refusing list has to be the same as before.
        QStringList expected = before.at(i);
        if (!refusing.contains(adapters.at(i)->objectName()))
            expected.append(adapters.at(i)->list()->doctype() + QStringLiteral("-1"));
        QCOMPARE(held(adapters.at(i)), expected);
    }
}

void tst_WorkRelations::projectsPageReadsBothListsOnce()
{
    DOCUMENT *window = open("project");
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("f_tab_project"));
    // The casts succeed because initTestCase() put the counting lists in place; with other lists
    // they would give null, which the check below catches.
    auto *projects = qobject_cast<CountingList *>(
        window->findChild<DOCUMENTLIST_FORM_ADAPTER *>(QStringLiteral("f_projects"))->list());
    auto *parents = qobject_cast<CountingList *>(
        window->findChild<DOCUMENTLIST_FORM_ADAPTER *>(QStringLiteral("f_parents"))->list());
    QVERIFY(projects && parents);
    // Opening the window has set the lists up but must not have filled them, because their page
    // has not been shown yet.
    QCOMPARE(projects->fills + parents->fills, 0);
    tabs->setCurrentWidget(window->findChild<QWidget *>(QStringLiteral("f_tab_project_projects")));
    // The fill may come through the event loop after the page is shown, so the count is polled and
    // not read once.
    QTRY_COMPARE(projects->fills, 1);
    QTRY_COMPARE(parents->fills, 1);
    // Leaves the page and comes back to it; showing it a second time must not read the lists
    // again.
    tabs->setCurrentIndex(0);
    tabs->setCurrentWidget(window->findChild<QWidget *>(QStringLiteral("f_tab_project_projects")));
    // Gives a fill that was queued by the second showing the chance to run, so that it would be
    // counted below.
    QCoreApplication::processEvents();
    QCOMPARE(projects->fills, 1);
    QCOMPARE(parents->fills, 1);
}

QTEST_MAIN(tst_WorkRelations)
#include "tst_work_relations.moc"
