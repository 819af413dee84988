/*
 * Drives DOCUMENTLIST_FORM_ADAPTER in two settings: inside a company form with a real document
 * window, and on its own without a form. Loading hands the company's map to fromMap(), which
 * passes it to the adapter as a filter; saving goes back through toMap() and writeFilter() under
 * the key "persons". Every test starts from a new database in which company c1 is linked to person
 * p1. The window tests route the database through a StandIn, whose logged view requests show
 * whether the list was read at all.
 */
#include "document/document.h"
#include "document/document_form.h"
#include "listfixture.h"
#include "lists/documentlist_form_adapter.h"
#include "lists/documentlist_model.h"
#include "standin.h"
#include "testpersonlist.h"
#include "testsupport.h"
#include "widgets/mtreeview.h"

#include <QAction>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtTest>

using namespace ListTest;

namespace {

// A company form as the real ones are laid out: a general page and a page
// whose first child is the persons list.
class CompanyForm : public DOCUMENT_FORM
{
public:
    explicit CompanyForm(DOCUMENT *window) : DOCUMENT_FORM(window)
    {
        tabs = new QTabWidget(this);
        (new QVBoxLayout(this))->addWidget(tabs);
        auto *general = new QWidget;
        name = new QLineEdit(general);
        (new QVBoxLayout(general))->addWidget(name);
        tabs->addTab(general, "General");
        auto *page = new QWidget;
        persons = new DOCUMENTLIST_FORM_ADAPTER(page);
        // The list builds its own name from this one and the doctype: "f_persons" and "person"
        // give "documentlist_f_persons_person", which the first test waits for.
        persons->setObjectName("f_persons");
        (new QVBoxLayout(page))->addWidget(persons);
        tabs->addTab(page, "Persons");
        persons->setDoctype("person");
        connectTabWidget(tabs);
        setAcceptedDoctypes({ "person" });
    }

    QVariantMap toMap() override
    {
        // The form has no fields for _id and _rev, so they are carried over from the loaded map;
        // otherwise a save would lose which document and revision it belongs to.
        QVariantMap map { { "name", name->text() }, { "doctype", "company" }, { "_id", loaded.value("_id") },
            { "_rev", loaded.value("_rev") } };
        // The adapter gets the whole map instead of returning a value, because it may have to
        // leave the key out when the relation is not known.
        persons->writeFilter(map, "persons");
        return map;
    }
    void fromMap(const QVariantMap &map) override
    {
        loaded = map;
        name->setText(map.value("name").toString());
        persons->setFilter(map, "persons");
    }

    QTabWidget *tabs;
    QLineEdit *name;
    DOCUMENTLIST_FORM_ADAPTER *persons;
    QVariantMap loaded;
};

class CompanyWindow : public DOCUMENT
{
public:
    CompanyWindow() : companyForm(new CompanyForm(this)) { setForm(companyForm); }
    QString settingsName() const override { return "document_company"; }
    CompanyForm *companyForm;
};

} // namespace

// Lists inside forms: named after their field, read when their page is
// first shown, and giving the relation back to the saved map.
class tst_DocumentListFormAdapter : public QObject
{
    Q_OBJECT

    ListDb db;

    // Gives null when the adapter's list is not a TestPersonList, so the caller checks the result
    // before using it.
    TestPersonList *listOf(CompanyWindow &window)
    {
        return qobject_cast<TestPersonList *>(window.companyForm->persons->list());
    }

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        ListDb::initCaches(this);
        registerTestPersonList();
    }

    void init()
    {
        TestSupport::resetState();
        db.create("adapter");
        db.put("c1", "company", { { "name", "Acme" } });
        db.putPerson("p1", "Ada", "Lovelace");
        db.putPerson("p2", "Bob", "Builder");
        // Only p1 is linked. p2 exists as well, so a result of just p1 proves that the relation
        // was applied and not that all persons were listed.
        db.link("l1", "c1", "company", "p1", "person");
    }

    void cleanup() { db.drop(); }

    void listIsReadWhenItsPageIsFirstShown()
    {
        StandIn standIn;
        db.routeThrough(standIn);
        CompanyWindow window;
        window.show();
        window.slotLoad("c1");
        TestPersonList *list = listOf(window);
        QVERIFY(list);
        QTRY_COMPARE(list->objectName(), QString("documentlist_f_persons_person"));
        QTRY_COMPARE(window.companyForm->persons->filter(), QVariantList { "p1" });
        // The ids of the relation come with the company's map, so the filter is known while the
        // list itself is still unread and no view was asked.
        QVERIFY(!window.companyForm->persons->isLoaded());
        QCOMPARE(viewRequests(standIn, "persons").size(), 0);

        // The spy has to exist before the page changes, or a reload that finishes early would be
        // missed.
        QSignalSpy reloaded(list, &DOCUMENTLIST::sigReloaded);
        window.companyForm->tabs->setCurrentIndex(1);
        QVERIFY(reloaded.wait(20000));
        QCOMPARE(ids(list), QList<QByteArray> { "p1" });
        // Leaving the page and coming back must not read the list a second time, so the count of
        // fills stays at 1.
        window.companyForm->tabs->setCurrentIndex(0);
        window.companyForm->tabs->setCurrentIndex(1);
        QCOMPARE(list->fillsStarted, 1);
    }

    void unshownListSavesItsRelationUnchanged()
    {
        StandIn standIn;
        db.routeThrough(standIn);
        CompanyWindow window;
        window.show();
        window.slotLoad("c1");
        QTRY_COMPARE(window.companyForm->persons->filter(), QVariantList { "p1" });
        QCOMPARE(window.companyForm->toMap().value("persons"), QVariant(QVariantList { "p1" }));
        QSignalSpy saved(&window, &DOCUMENT::documentSaved);
        window.actionSave->trigger();
        // The save may be done before trigger() returns. Waiting then would run into the timeout,
        // so the count is looked at first.
        QVERIFY(saved.count() == 1 || saved.wait(20000));
        QVERIFY2(db.links().filter("p").join(",") == "c1>p1", qPrintable(db.links().join(",")));
        QCOMPARE(viewRequests(standIn, "persons").size(), 0);
    }

    void unknownRelationStaysOutUnlessChanged()
    {
        DOCUMENTLIST_FORM_ADAPTER adapter;
        adapter.setObjectName("f_persons");
        adapter.setDoctype("person");
        // The loaded map lacks the key: its links are not known.
        adapter.setFilter(QVariantMap { { "_id", "c1" }, { "name", "Acme" } }, "persons");
        QVariantMap map;
        adapter.writeFilter(map, "persons");
        QVERIFY(!map.contains("persons"));

        // A change by hand makes the relation worth writing although the loaded links are unknown;
        // the map then holds just the added id.
        adapter.list()->addToFilter(QByteArray("p2"));
        adapter.writeFilter(map, "persons");
        QCOMPARE(map.value("persons"), QVariant(QVariantList { QByteArray("p2") }));

        // A known, empty relation is written as it is.
        adapter.setFilter(QVariantMap { { "_id", "c1" }, { "persons", QVariantList() } }, "persons");
        // The map still holds "persons" from the step before, which would satisfy the contains()
        // check below by itself.
        map.clear();
        adapter.writeFilter(map, "persons");
        QVERIFY(map.contains("persons"));
        QVERIFY(map.value("persons").toList().isEmpty());
    }

    void dropsReachTheListOfTheirDoctype()
    {
        DOCUMENTLIST_FORM_ADAPTER adapter;
        adapter.setDoctype("person");
        adapter.setFilter(QVariantMap(), "persons"); // a new document
        // An empty map still switches filter mode on, so a new document starts with an empty list
        // and not with all persons.
        QVERIFY(adapter.list()->isFiltering());
        QTRY_VERIFY(adapter.list()->listModel());
        QMimeData data;
        data.setData(
            "app-orvi/personid", DOCUMENTLIST_MODEL::dragPayload({ DOCUMENTLIST_MODEL::dragItem("p2") }));
        data.setData(
            "app-orvi/projectid", DOCUMENTLIST_MODEL::dragPayload({ DOCUMENTLIST_MODEL::dragItem("j1") }));
        QSignalSpy reloaded(adapter.list(), &DOCUMENTLIST::sigReloaded);
        // The data offers a person and a project. Only the person format fits this adapter, so p2
        // enters the filter and j1 does not.
        QVERIFY(adapter.dropMimeData(&data));
        QCOMPARE(adapter.filter(), QVariantList { QByteArray("p2") });
        QVERIFY(reloaded.count() == 1 || reloaded.wait(20000));
        QCOMPARE(ids(adapter.list()), QList<QByteArray> { "p2" });

        // Without a doctype there is no list to take the drop: it is refused and leaves the filter
        // empty.
        DOCUMENTLIST_FORM_ADAPTER empty;
        QVERIFY(!empty.dropMimeData(&data));
        QVERIFY(empty.filter().isEmpty());
        QVERIFY(!empty.isLoaded());
    }
};

QTEST_MAIN(tst_DocumentListFormAdapter)
#include "tst_documentlist_form_adapter.moc"
