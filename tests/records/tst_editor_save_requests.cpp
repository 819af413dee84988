#include "doctypes/doctypes.h"
#include "document/document.h"
#include "lists/documentlist.h"
#include "lists/documentlist_form_adapter.h"
#include "lists/documentlist_model.h"
#include "recordsfixture.h"
#include "standin.h"
#include "store/relationlists.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QAction>
#include <QLineEdit>
#include <QScopedPointer>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

// What one Save in an editor window sends, counted at the stand-in: the
// links are read in one round (two view queries sent together: the
// document's links from it, and the links to it and to the documents its
// lists let go), and
// written, when some changed, with the document's PUT and one bulk request;
// relation lists the user left as they were cost nothing.
class tst_EditorSaveRequests : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        DOCTYPES::registerAll();
        registerRelationLists();
    }
    void init();
    void cleanup()
    {
        m_window.reset();
        DialogAnswerer::stopAnswering();
        m_db.drop();
    }

    void saveSendsWhatChanged_data();
    void saveSendsWhatChanged();

private:
    DOCUMENT *open(const QByteArray &doctype, const QByteArray &id);
    static QStringList ids(const QVariantList &list);

    RecordsDb m_db;
    QScopedPointer<DOCUMENT> m_window;
};

// The project p has one document in each of its ten lists ("root" among its
// parents); the person persons1 hangs only under p and has a note of its
// own; q2 is a person linked to nothing.
void tst_EditorSaveRequests::init()
{
    TestSupport::resetState();
    m_db.create(QStringLiteral("saverequests"));
    DialogAnswerer::startAnswering();
    m_db.put("root", "project", { { QStringLiteral("name"), QStringLiteral("Root") } });
    m_db.put("p", "project", { { QStringLiteral("name"), QStringLiteral("Site") } });
    m_db.put("q2", "person", { { QStringLiteral("firstname"), QStringLiteral("Quinn") } });
    int n = 0;
    for (const RELATION_LISTS::Entry &list : RELATION_LISTS::of(QStringLiteral("project"))) {
        const QByteArray other
            = list.key == QLatin1String("parents") ? QByteArray("root") : list.key.toUtf8() + "1";
        if (other != "root")
            m_db.put(other, list.doctype, { { QStringLiteral("name"), QString::fromUtf8(other) } });
        const QByteArray linkId = "l" + QByteArray::number(n++);
        if (list.documentIsId1)
            m_db.link(linkId, "p", "project", other, list.doctype);
        else
            m_db.link(linkId, other, list.doctype, "p", "project");
    }
    m_db.put("n2", "note", { { QStringLiteral("name"), QStringLiteral("Call") } });
    m_db.link("ln", "persons1", "person", "n2", "note");
}

DOCUMENT *tst_EditorSaveRequests::open(const QByteArray &doctype, const QByteArray &id)
{
    m_window.reset(DOCUMENT::create(nullptr, doctype));
    m_window->show();
    if (doctype == "note" && id.isEmpty())
        m_window->setParentId("p", "project");
    m_window->slotLoad(id);
    for (DOCUMENTLIST_FORM_ADAPTER *adapter : m_window->findChildren<DOCUMENTLIST_FORM_ADAPTER *>()) {
        if (!QTest::qWaitFor([adapter] { return adapter->list() && adapter->list()->listModel(); }))
            qFatal("list not set up");
    }
    return m_window.data();
}

QStringList tst_EditorSaveRequests::ids(const QVariantList &list)
{
    QStringList result;
    for (const QVariant &id : list)
        result.append(id.toString());
    return result;
}

void tst_EditorSaveRequests::saveSendsWhatChanged_data()
{
    QTest::addColumn<QByteArray>("doctype");
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<bool>("everyTab");
    QTest::addColumn<QStringList>("persons"); // the project's persons after the edit; empty: untouched
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QStringList>("added"); // links, "new" for the saved document's new id
    QTest::addColumn<QStringList>("removed");

    QTest::newRow("person, a name changed")
        << QByteArray("person") << QByteArray("persons1") << false << QStringList()
        << QStringList { "GET view:links-to-me", "PUT doc:persons1" } << QStringList() << QStringList();
    QTest::newRow("project, every tab shown, only the name changed")
        << QByteArray("project") << QByteArray("p") << true << QStringList()
        << QStringList { "GET view:links-to-me", "PUT doc:p" } << QStringList() << QStringList();
    QTest::newRow("project, a person added on the shown tab")
        << QByteArray("project") << QByteArray("p") << true << QStringList { "persons1", "q2" }
        << QStringList { "GET view:links-from-me", "GET view:links-to-me", "PUT doc:p",
               "POST doc:_bulk_docs" }
        << QStringList { "p>q2" } << QStringList();
    // persons1 loses its only parent: its root link goes in the same
    // request. Its tab was never shown; its parents are read with the
    // project's.
    QTest::newRow("project, its one person replaced by another")
        << QByteArray("project") << QByteArray("p") << false << QStringList { "q2" }
        << QStringList { "GET view:links-from-me", "GET view:links-to-me", "PUT doc:p",
               "POST doc:_bulk_docs" }
        << QStringList { "p>q2", "root>persons1" } << QStringList { "p>persons1" };
    // The first new document of a connection fills the reserve of ids; the
    // note goes with its link in one request.
    QTest::newRow("new note under the project")
        << QByteArray("note") << QByteArray() << false << QStringList()
        << QStringList { "GET _uuids", "POST doc:_bulk_docs" } << QStringList { "p>new" } << QStringList();
}

void tst_EditorSaveRequests::saveSendsWhatChanged()
{
    QFETCH(QByteArray, doctype);
    QFETCH(QByteArray, id);
    QFETCH(bool, everyTab);
    QFETCH(QStringList, persons);
    QFETCH(QStringList, requests);
    QFETCH(QStringList, added);
    QFETCH(QStringList, removed);

    StandIn standIn;
    m_db.routeThrough(standIn);
    const QStringList before = m_db.links();
    DOCUMENT *window = open(doctype, id);
    if (everyTab) {
        auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("f_tab_project"));
        QVERIFY(tabs);
        for (int i = 0; i < tabs->count(); ++i)
            tabs->setCurrentIndex(i);
    }
    if (!persons.isEmpty()) {
        auto *list = window->findChild<DOCUMENTLIST_FORM_ADAPTER *>(QStringLiteral("f_persons"));
        QCOMPARE(ids(list->filter()), QStringList { "persons1" });
        list->setFilter(variantList(persons));
    }
    auto *name = window->findChild<QLineEdit *>(
        doctype == "person" ? QStringLiteral("f_firstname") : QStringLiteral("f_name"));
    QVERIFY(name);
    name->setText(QStringLiteral("Edited"));

    QSignalSpy saved(window, &DOCUMENT::documentSaved);
    standIn.clearLog();
    window->actionSave->trigger();
    QCOMPARE(saved.count(), 1);
    const QByteArray savedId = saved.first().at(0).toByteArray();
    QVERIFY(!savedId.isEmpty());

    // A new document's id stands as "new".
    const QString newId = QString::fromUtf8(savedId);
    if (id.isEmpty()) {
        requests.replaceInStrings(QStringLiteral("doc:new"), QStringLiteral("doc:") + newId);
        added.replaceInStrings(QStringLiteral(">new"), QStringLiteral(">") + newId);
    } else {
        QCOMPARE(savedId, id);
    }
    // The reads go out together with the document's write, in no fixed
    // order; the write of the links follows.
    QCOMPARE(readsTogether(requestSummary(standIn)).join(QStringLiteral(", ")),
        requests.join(QStringLiteral(", ")));

    QStringList expected = before;
    for (const QString &link : removed)
        expected.removeOne(link);
    expected += added;
    expected.sort();
    QCOMPARE(m_db.links(), expected);
    const QVariantMap stored = m_db.read(savedId);
    QCOMPARE(
        stored.value(doctype == "person" ? QStringLiteral("firstname") : QStringLiteral("name")).toString(),
        QStringLiteral("Edited"));
}

QTEST_MAIN(tst_EditorSaveRequests)
#include "tst_editor_save_requests.moc"
