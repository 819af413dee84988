/*
 * Drives a TestEditor window against a database made anew for each test, and compares what the
 * labels show with what toMap() would hand to a save. The fixture stores the person "me" and names
 * it as owner before the user cache is reloaded, so the tests can count on a current user. Tests
 * that count or replace server answers route the database through a StandIn, which has to happen
 * before the window loads its document. The busy handler, installed once, feeds a shared counter
 * that must be back at zero when loading has ended, also after an error.
 */
#include "database/busy.h"
#include "database/globals.h"
#include "database/msettings.h"
#include "database/usercache.h"
#include "document/document_form_info.h"
#include "document/formlist_custom.h"
#include "document/formlist_phone.h"
#include "standin.h"
#include "storefixture.h"
#include "testeditor.h"
#include "testsupport.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTest>

using TestSupport::MessageLog;

// The form base and the information tab: lazy loading of pages, accepted
// drags, the parent of a new document, focus shortcuts, bookkeeping fields.
class tst_DocumentForm : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls initTestCase() once, and init() and cleanup() around every test and every data
    // row.
    void initTestCase();
    void init();
    void cleanup();

    void creatorIsReadOnceWhenItsPageIsFirstShown();
    void pagesLoadTheirFirstLazyWidgetOnce();
    void unknownCreatorBecomesTheCurrentUser();
    void otherCreatorErrorsKeepTheCreator();
    void newDocumentShowsTheFillingAndTheOwner();
    void storedDocumentKeepsItsBookkeeping();
    void dragsOfAcceptedDoctypesOnly_data();
    void dragsOfAcceptedDoctypesOnly();
    void parentGoesIntoTheMapOnlyWhole_data();
    void parentGoesIntoTheMapOnlyWhole();
    void focusShortcutShowsItsPage();

private:
    // The widget tree under root must hold a QLabel with this object name, because the pointer
    // found is used directly.
    static QString label(QWidget *root, const char *name)
    {
        return root->findChild<QLabel *>(QString::fromLatin1(name))->text();
    }
    StoreDb m_db;
    // Busy calls with true minus those with false, so zero means that each start was matched by an
    // end.
    int m_busy = 0;
};

void tst_DocumentForm::initTestCase()
{
    TestSupport::initTestCase();
    // One cache serves the whole run; init() only reloads its content.
    orvi::userCache = new USER_CACHE(this);
    registerTestEditor();
    Busy::setHandler([this](bool busy) { m_busy += busy ? 1 : -1; });
}

void tst_DocumentForm::init()
{
    TestSupport::resetState();
    m_busy = 0;
    m_db.create(QStringLiteral("form"));
    m_db.put("me", "person",
        { { QStringLiteral("firstname"), QStringLiteral("Jana") },
            { QStringLiteral("surname"), QStringLiteral("Nová") },
            { QStringLiteral("displayname"), QStringLiteral("JN") } });
    // The person and the owner setting are both in place before the reload below, so the cache
    // starts out with them.
    MSettings::instance()->setValue(QStringLiteral("db/owner"), QStringLiteral("me"));
    orvi::userCache->reload();
}

void tst_DocumentForm::cleanup()
{
    m_db.drop();
}

void tst_DocumentForm::creatorIsReadOnceWhenItsPageIsFirstShown()
{
    m_db.put("author", "person",
        { { QStringLiteral("firstname"), QStringLiteral("First") },
            { QStringLiteral("surname"), QStringLiteral("Last") },
            { QStringLiteral("displayname"), QStringLiteral("Display") } });
    m_db.put("n1", "note", { { QStringLiteral("creator"), QStringLiteral("author") } });
    // Declared before the window, so it is destroyed after it and can answer as long as the window
    // exists.
    StandIn standIn;
    m_db.routeThrough(standIn);
    TestEditor window;
    window.slotLoad("n1");
    // Walks the whole log at each call, so the number is the total since the start of the test and
    // not since the last call.
    const auto personReads = [&] {
        int reads = 0;
        for (const StandIn::Logged &logged : standIn.log())
            reads += logged.method == "GET" && logged.path.endsWith("/author");
        return reads;
    };
    QCOMPARE(personReads(), 0);

    QTabWidget *tabs = window.testForm->tabs;
    tabs->setCurrentWidget(window.testForm->infoPage);
    QCOMPARE(personReads(), 1);
    QCOMPARE(label(&window, "f_creator"), QStringLiteral("First Last, Display"));
    QCOMPARE(label(&window, "f_creatorid"), QStringLiteral("author"));
    QCOMPARE(m_busy, 0);

    // The detour over the first tab is needed: setting the tab that is already current gives no
    // change signal, so nothing would be tested.
    tabs->setCurrentIndex(0);
    tabs->setCurrentWidget(window.testForm->infoPage);
    window.slotLoad("n1"); // a later load does not read it again either
    tabs->setCurrentIndex(0);
    tabs->setCurrentWidget(window.testForm->infoPage);
    QCOMPARE(personReads(), 1);
}

// Through the tab widget, as users reach them: each page's widget loads on
// the first showing after a load, and not again.
void tst_DocumentForm::pagesLoadTheirFirstLazyWidgetOnce()
{
    // Only this other document has a custom field, and it is marked global. The single row
    // expected for n1 below is therefore the offered global field and not one of its own.
    m_db.put("other", "note",
        { { QStringLiteral("custom"),
            QVariantList { QVariantMap { { QStringLiteral("description"), QStringLiteral("Size") },
                { QStringLiteral("global"), true }, { QStringLiteral("type"), QStringLiteral("Number") },
                { QStringLiteral("value"), QStringLiteral("3") } } } } });
    m_db.put("n1", "note");
    StandIn standIn;
    m_db.routeThrough(standIn);
    TestEditor window;
    window.slotLoad("n1");
    // The query string is compared whole, so other requests to the same view are not counted.
    const auto customReads = [&]() -> int {
        int reads = 0;
        for (const StandIn::Logged &logged : standIn.log()) {
            if (logged.path.endsWith("/_view/custom-fields")
                && logged.rawQuery == "reduce=true&group_level=2")
                ++reads;
        }
        return reads;
    };
    QTabWidget *tabs = window.testForm->tabs;
    tabs->setCurrentWidget(window.testForm->customPage);
    tabs->setCurrentIndex(0);
    tabs->setCurrentWidget(window.testForm->customPage);
    QCOMPARE(customReads(), 1);
    QCOMPARE(window.testForm->custom->model->rowCount(), 1);
    QCOMPARE(m_busy, 0);

    // A new load offers the global fields again, on the next showing.
    window.slotLoad("n1");
    // Goes by way of another tab, so that the page is shown anew whichever tab the load left
    // current.
    tabs->setCurrentIndex(0);
    tabs->setCurrentWidget(window.testForm->customPage);
    QCOMPARE(customReads(), 2);
}

void tst_DocumentForm::unknownCreatorBecomesTheCurrentUser()
{
    // No document "gone" is stored, so the lookup of the creator finds nothing.
    m_db.put("n1", "note", { { QStringLiteral("creator"), QStringLiteral("gone") } });
    MessageLog log;
    TestEditor window;
    window.slotLoad("n1");
    window.testForm->tabs->setCurrentWidget(window.testForm->infoPage);

    QVERIFY(log.titles().contains(QStringLiteral("Owner of the document is unknown")));
    QCOMPARE(label(&window, "f_creator"), QStringLiteral("Jana Nová, JN"));
    QCOMPARE(label(&window, "f_creatorid"), QStringLiteral("me"));
    // The change must reach the map too, since a save would otherwise write the unknown id again.
    QCOMPARE(window.form->toMap().value(QStringLiteral("creator")).toByteArray(), QByteArray("me"));
}

void tst_DocumentForm::otherCreatorErrorsKeepTheCreator()
{
    m_db.put("n1", "note", { { QStringLiteral("creator"), QStringLiteral("author") } });
    StandIn standIn;
    m_db.routeThrough(standIn);
    const QByteArray path = "/" + m_db.name.toLatin1() + "/author";
    // Only the creator's path is refused. Returning false declines all other requests, so that n1
    // itself still loads normally.
    standIn.setResponder([path](const StandIn::Logged &request, StandIn::Answer *answer) {
        if (request.path != path)
            return false;
        *answer = StandIn::json(403, R"({"error":"forbidden","reason":"no right"})");
        return true;
    });
    MessageLog log;
    TestEditor window;
    window.slotLoad("n1");
    window.testForm->tabs->setCurrentWidget(window.testForm->infoPage);

    QVERIFY(log.titles().contains(QStringLiteral("An error occured requesting database")));
    QVERIFY(log.allText().contains(QStringLiteral("no right")));
    // Being refused does not mean that the person is missing, so the id has to survive for the
    // next save.
    QCOMPARE(window.form->toMap().value(QStringLiteral("creator")).toByteArray(), QByteArray("author"));
    QCOMPARE(m_busy, 0);
}

void tst_DocumentForm::newDocumentShowsTheFillingAndTheOwner()
{
    TestEditor window;
    // An empty id opens a new document. The map must then leave out "_id" and "_rev" altogether,
    // not hold them empty.
    window.slotLoad(QByteArray());
    QCOMPARE(label(&window, "f_id"), QString());
    QCOMPARE(label(&window, "f_rev"), QString());
    QCOMPARE(label(&window, "f_doctype"), QStringLiteral("note"));
    QCOMPARE(label(&window, "f_creatorid"), QStringLiteral("me"));
    QCOMPARE(label(&window, "f_hash"), QStringLiteral("1Z141Z4"));
    const QVariantMap map = window.form->toMap();
    QVERIFY(!map.contains(QStringLiteral("_id")));
    QVERIFY(!map.contains(QStringLiteral("_rev")));
    QCOMPARE(map.value(QStringLiteral("doctype")).toByteArray(), QByteArray("note"));
}

void tst_DocumentForm::storedDocumentKeepsItsBookkeeping()
{
    m_db.put("n1", "note",
        { { QStringLiteral("ctime"), QStringLiteral("2013-01-02T03:04:05") },
            { QStringLiteral("creator"), QStringLiteral("author") },
            { QStringLiteral("messageid"), QStringLiteral("<m1@example.org>") } });
    TestEditor window;
    window.slotLoad("n1");
    QCOMPARE(label(&window, "f_ctime"), QStringLiteral("2013-01-02 03:04:05"));
    QCOMPARE(label(&window, "f_messageid"), QStringLiteral("<m1@example.org>"));
    const QVariantMap map = window.form->toMap();
    QCOMPARE(map.value(QStringLiteral("_id")).toByteArray(), QByteArray("n1"));
    // The fixture wrote the document once, so its revision has the generation number 1 in front.
    QVERIFY(map.value(QStringLiteral("_rev")).toByteArray().startsWith("1-"));
    QCOMPARE(map.value(QStringLiteral("ctime")).toDateTime(), QDateTime(QDate(2013, 1, 2), QTime(3, 4, 5)));
    QCOMPARE(map.value(QStringLiteral("creator")).toByteArray(), QByteArray("author"));
    // The message id is for display only: it appears in its label but does not travel back through
    // the map.
    QVERIFY(!map.contains(QStringLiteral("messageid")));
}

void tst_DocumentForm::dragsOfAcceptedDoctypesOnly_data()
{
    QTest::addColumn<QStringList>("accepted");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("taken");
    const QStringList two { QStringLiteral("project"), QStringLiteral("person") };
    // The format holds the doctype between "app-orvi/" and "id": "app-orvi/personid" fits the
    // entry "person", while "app-orvi/noteid" fits neither entry of the list.
    QTest::newRow("person") << two << "app-orvi/personid" << true;
    QTest::newRow("note") << two << "app-orvi/noteid" << false;
    QTest::newRow("nothing accepted") << QStringList() << "app-orvi/personid" << false;
}

void tst_DocumentForm::dragsOfAcceptedDoctypesOnly()
{
    QFETCH(QStringList, accepted);
    QFETCH(QString, format);
    QFETCH(bool, taken);
    TestEditor window;
    window.slotLoad(QByteArray()); // a form takes drags once it is shown
    window.form->setAcceptedDoctypes(accepted);
    QMimeData data;
    data.setData(format, QByteArray("x"));
    QDragEnterEvent event(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Clears the flag first, so that a true result can only come from the handling of the event.
    event.setAccepted(false);
    QApplication::sendEvent(window.form, &event);
    QCOMPARE(event.isAccepted(), taken);
}

void tst_DocumentForm::parentGoesIntoTheMapOnlyWhole_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QByteArray>("doctype");
    QTest::addColumn<bool>("added");
    QTest::newRow("both") << QByteArray("p") << QByteArray("project") << true;
    QTest::newRow("only the id") << QByteArray("p") << QByteArray() << false;
    QTest::newRow("only the doctype") << QByteArray() << QByteArray("project") << false;
}

void tst_DocumentForm::parentGoesIntoTheMapOnlyWhole()
{
    QFETCH(QByteArray, id);
    QFETCH(QByteArray, doctype);
    QFETCH(bool, added);
    TestEditor window;
    window.setParentId(id, doctype);
    window.slotLoad(QByteArray());
    const QVariantMap map = window.form->toMap();
    // Both keys are held against the same flag, so a map with half a parent fails in every row.
    QCOMPARE(map.contains(QStringLiteral("parentid")), added);
    QCOMPARE(map.contains(QStringLiteral("parentdoctype")), added);
    if (added) {
        QCOMPARE(map.value(QStringLiteral("parentid")).toByteArray(), id);
        QCOMPARE(map.value(QStringLiteral("parentdoctype")).toByteArray(), doctype);
    }
}

void tst_DocumentForm::focusShortcutShowsItsPage()
{
    TestEditor window;
    window.show();
    window.slotLoad(QByteArray());
    QApplication::setActiveWindow(&window);
    // A widget has the keyboard focus only in the active window, so the check at the end depends
    // on this wait.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(window.testForm->name->toolTip(), QStringLiteral("CTRL+SHIFT+N"));
    // Leaves the first page, so that the shortcut has to change the tab before the field can take
    // the focus.
    window.testForm->tabs->setCurrentWidget(window.testForm->infoPage);
    QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(window.testForm->tabs->currentIndex(), 0);
    // Retries for a while, because the focus may arrive only after further events are processed.
    QTRY_VERIFY(window.testForm->name->hasFocus());
}

QTEST_MAIN(tst_DocumentForm)
#include "tst_document_form.moc"
