#include "admin/dbimport.h"
#include "app/startup.h"
#include "database/message.h"
#include "database/msettings.h"
#include "doctypes/doctypes.h"
#include "document/document.h"
#include "importfixture.h"
#include "standin.h"
#include "store/ioorvi.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QAction>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using TestSupport::MessageLog;

namespace {

// The title for saves from the editor and from the store alike; a removal has a title of its own.
const QString notConfirmed = QStringLiteral("Saved, not confirmed by the server");

} // namespace

// A CouchDB cluster that has lost nodes answers every write 202 Accepted:
// held by fewer of its copies than it promises. Here a stand-in turns the
// test server's 201 into that answer. Each operation tells once that the
// server has not confirmed what it wrote, naming the document or saying
// how many of its writes; with the server's 201 nothing is told.
class tst_OnlyAccepted : public QObject
{
    Q_OBJECT

private slots:
    // The document types are registered and the services set once for all tests, before the first
    // editor window is created.
    void initTestCase()
    {
        TestSupport::initTestCase();
        DOCTYPES::registerAll();
        STARTUP::setServices();
    }
    void init()
    {
        TestSupport::resetState();
        DialogAnswerer::startAnswering();
        m_db.create(QStringLiteral("accepted"));
        m_db.link("lp", "root", "project", "P", "project");
        m_db.routeThrough(m_standIn);
    }
    void cleanup()
    {
        m_standIn.setOnlyAccepting(false);
        DialogAnswerer::stopAnswering();
        delete m_window.data();
        m_db.drop();
    }

    void editorSaveIsToldOnceNamingTheDocument_data();
    void editorSaveIsToldOnceNamingTheDocument();
    void storeWritesAreToldOnce_data();
    void storeWritesAreToldOnce();
    void dumpImportTellsHowManyWritesWereOnlyAccepted_data();
    void dumpImportTellsHowManyWritesWereOnlyAccepted();
    void personImportTellsHowManyWritesWereOnlyAccepted_data();
    void personImportTellsHowManyWritesWereOnlyAccepted();

private:
    ImportDb m_db;
    StandIn m_standIn;
    QPointer<DOCUMENT> m_window;
};

// All four pairs of stored or new with accepted or written. The "written" rows guard against a
// message that comes when the server has confirmed the save.
void tst_OnlyAccepted::editorSaveIsToldOnceNamingTheDocument_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("accepting");
    QTest::newRow("a stored task, accepted") << true << true;
    QTest::newRow("a new task, accepted") << false << true;
    QTest::newRow("a stored task, written") << true << false;
    QTest::newRow("a new task, written") << false << false;
}

void tst_OnlyAccepted::editorSaveIsToldOnceNamingTheDocument()
{
    QFETCH(bool, stored);
    QFETCH(bool, accepting);
    if (stored) {
        m_db.put("t1", "task", { { QStringLiteral("name"), QStringLiteral("Before") } });
        m_db.link("lt", "P", "project", "t1", "task");
    }
    // A stored task already hangs from "P" by the link "lt". A new one has no link yet, so the
    // window has to be told its parent before it is loaded with an empty id.
    m_window = DOCUMENT::create(nullptr, "task");
    QVERIFY(m_window);
    if (!stored)
        m_window->setParentId("P", "project");
    m_window->show();
    m_window->slotLoad(stored ? QByteArray("t1") : QByteArray());
    m_window->findChild<QLineEdit *>(QStringLiteral("f_name"))->setText(QStringLiteral("Gearbox"));

    // Switched on only now, so that preparing and loading the task cannot bring a message that
    // would be counted for the save.
    m_standIn.setOnlyAccepting(accepting);
    MessageLog messages;
    QSignalSpy saved(m_window.data(), &DOCUMENT::documentSaved);
    m_window->actionSave->trigger();
    // Saved: the window goes as after any save.
    QCOMPARE(saved.size(), 1);
    QVERIFY(!m_window->isVisible());
    if (!accepting) {
        QCOMPARE(messages.count(), 0);
        return;
    }
    QCOMPARE(messages.titles(), QStringList { notConfirmed });
    const QString text = messages.messages().first().text();
    QVERIFY2(text.startsWith(QStringLiteral("The document \"Gearbox\" was saved.")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("202 Accepted")));
    // The signal carries the id as its first argument, which is the only way here to learn the id
    // of a new task. Reading the document and its parents back shows that "accepted" still means
    // stored, link included.
    const QByteArray id = saved.first().first().toByteArray();
    QCOMPARE(m_db.read(id).value(QStringLiteral("name")).toString(), QStringLiteral("Gearbox"));
    QVERIFY(m_db.parentsOf(id).contains(QStringLiteral("P")));
}

// The writes of the store that a caller leaves the store to tell: a save
// of a stored document, of a new one whose file goes in a write of its own
// before its links, and a removal.
void tst_OnlyAccepted::storeWritesAreToldOnce_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("start");
    QTest::newRow("stored document") << "stored" << notConfirmed << "The document \"Before\" was saved.";
    QTest::newRow("new document with a file")
        << "new with file" << notConfirmed << "The document \"Before\" was saved.";
    QTest::newRow("removal") << "remove"
                             << "Deleted, not confirmed by the server"
                             << "The document \"Before\" was deleted.";
}

// All three operations work on a document named "Before", the new one too, so the expected texts
// differ only between saved and deleted.
void tst_OnlyAccepted::storeWritesAreToldOnce()
{
    QFETCH(QString, operation);
    QFETCH(QString, title);
    QFETCH(QString, start);
    // The revision is kept for the removal, as CouchDB deletes a document only when given its
    // current one.
    const QByteArray rev = m_db.put("t1", "task", { { QStringLiteral("name"), QStringLiteral("Before") } });
    m_db.link("lt", "P", "project", "t1", "task");

    m_standIn.setOnlyAccepting(true);
    MessageLog messages;
    QVariantMap answer;
    if (operation == QLatin1String("remove")) {
        answer = IOORVI::remove("t1", rev, false);
        QVERIFY(!answer.contains(QStringLiteral("error")));
        QVERIFY(!m_db.exists("t1"));
    } else if (operation == QLatin1String("new with file")) {
        // In CouchDB's interface "follows" marks an attachment whose bytes are not inside the
        // JSON; here they are handed to the store under "data" as raw bytes, not as base64.
        const QVariantMap file { { QStringLiteral("content_type"), QStringLiteral("text/plain") },
            { QStringLiteral("follows"), true }, { QStringLiteral("data"), QByteArray("minutes") } };
        answer = IOORVI::save({ { QStringLiteral("doctype"), QStringLiteral("task") },
            { QStringLiteral("name"), QStringLiteral("Before") },
            { QStringLiteral("parentid"), QStringLiteral("P") },
            { QStringLiteral("parentdoctype"), QStringLiteral("project") },
            { QStringLiteral("_attachments"), QVariantMap { { QStringLiteral("minutes.txt"), file } } } });
        // The document has no id of its own, so it is taken from the answer. The link to "P" comes
        // after the file has been written, so finding it shows that the save went through all its
        // steps and did not stop at the first 202.
        const QByteArray id = answer.value(QStringLiteral("id")).toByteArray();
        QVERIFY(m_db.parentsOf(id).contains(QStringLiteral("P")));
    } else {
        // The whole document is read and sent back with one field added, because an update in
        // CouchDB replaces the document and needs its current revision.
        QVariantMap doc = m_db.read("t1");
        doc.insert(QStringLiteral("description"), QStringLiteral("changed"));
        answer = IOORVI::save(doc);
    }
    // The caller gets the same news as a flag in the answer. The list of titles has exactly one
    // entry, however many writes the operation took.
    QVERIFY(answer.value(QStringLiteral("only_accepted")).toBool());
    QCOMPARE(messages.titles(), QStringList { title });
    QVERIFY2(messages.messages().first().text().startsWith(start), qPrintable(messages.allText()));
}

void tst_OnlyAccepted::dumpImportTellsHowManyWritesWereOnlyAccepted_data()
{
    QTest::addColumn<bool>("accepting");
    QTest::newRow("accepted") << true;
    QTest::newRow("written") << false;
}

void tst_OnlyAccepted::dumpImportTellsHowManyWritesWereOnlyAccepted()
{
    QFETCH(bool, accepting);
    // A project under root, a note under that project, and the two links that say so: four
    // documents to write, which the message counts as 2 documents and 2 links.
    const QString path = m_db.writeFile(QStringLiteral("dump.json"),
        "{ \"_id\" : \"a\", \"doctype\" : \"project\", \"name\" : \"Plan\" }\n"
        "{ \"_id\" : \"b\", \"doctype\" : \"note\", \"name\" : \"Call\" }\n"
        "{ \"_id\" : \"l1\", \"doctype\" : \"link\", \"id1\" : \"root\", \"doctype1\" : \"project\", "
        "\"id2\" : \"a\", \"doctype2\" : \"project\" }\n"
        "{ \"_id\" : \"l2\", \"doctype\" : \"link\", \"id1\" : \"a\", \"doctype1\" : \"project\", "
        "\"id2\" : \"b\", \"doctype2\" : \"note\" }\n");
    m_standIn.setOnlyAccepting(accepting);
    MessageLog messages;
    QPointer<DBIMPORT> dialog = importDump(path, "P");
    QCOMPARE(messages.titles(), QStringList { QStringLiteral("Database imported") });
    const QString text = messages.messages().first().text();
    if (!accepting) {
        QCOMPARE(text, QStringLiteral("Database import complete\n\n2 documents written, with 2 links."));
    } else {
        QVERIFY2(
            text.startsWith(QStringLiteral("The database dump was imported, but the database server has "
                                           "not confirmed all of it.\n\n2 documents written, with 2 links.")),
            qPrintable(text));
        // 2 documents and 2 links make the 4 writes, each answered with 202. The message also
        // names the project the dump was imported under, "P", by its name "Proj".
        QVERIFY2(text.contains(QStringLiteral("has only accepted 4 of these writes")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("under \"Proj\"")));
    }
    // The QPointer turns null once the dialog has been deleted, which has to happen without
    // further action, whether or not the server confirmed the writes.
    QTRY_VERIFY(!dialog);
}

void tst_OnlyAccepted::personImportTellsHowManyWritesWereOnlyAccepted_data()
{
    QTest::addColumn<bool>("accepting");
    QTest::newRow("accepted") << true;
    QTest::newRow("written") << false;
}

void tst_OnlyAccepted::personImportTellsHowManyWritesWereOnlyAccepted()
{
    QFETCH(bool, accepting);
    const QString path = m_db.writeFile(QStringLiteral("persons.csv"), "first,last\nAnn,Lee\nBo,Ford\n");
    m_standIn.setOnlyAccepting(accepting);
    MessageLog messages;
    importPersonsCsv(path, "P");
    QCOMPARE(m_db.persons().size(), 2);
    QCOMPARE(messages.titles(), QStringList { QStringLiteral("Data import") });
    const QString text = messages.messages().first().text();
    if (!accepting) {
        QCOMPARE(text, QStringLiteral("2 person(s) imported."));
        return;
    }
    // Two persons take 4 writes, since each needs its document and its link to "P". The count of
    // persons comes first and is the same as in a confirmed import.
    QVERIFY2(
        text.startsWith(QStringLiteral("2 person(s) imported.\n\nThe database server has only accepted 4 "
                                       "of the writes of this import")),
        qPrintable(text));
}

QTEST_MAIN(tst_OnlyAccepted)
#include "tst_only_accepted.moc"
