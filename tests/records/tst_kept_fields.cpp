/*
 * Takes one document of each listed doctype through its editor and compares what the store holds
 * afterwards. The test writes a name, two extra members and an attached file, opens the editor,
 * changes only the name and triggers the save action. It then reads the document past the editor,
 * straight from the database. Each row gets a database of its own, and the caches shared by the
 * whole run are reloaded for it.
 */
#include "app/startup.h"
#include "database/globals.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/usercache.h"
#include "database/zonescache.h"
#include "doctypes/doctypes.h"
#include "document/document.h"
#include "storefixture.h"
#include "testsupport.h"

#include <QAction>
#include <QLineEdit>
#include <QPointer>
#include <QScopedPointer>
#include <QSignalSpy>
#include <QTest>

namespace {

// What another version of the program, or a member's own tool, wrote into a
// document: a text, a nested value and a file of its own.
const QString textKey = QStringLiteral("written_by_a_newer_copy");
const QString nestedKey = QStringLiteral("tool_settings");

QVariantMap nested()
{
    return { { QStringLiteral("level"), 3 },
        { QStringLiteral("tags"), QVariantList { QStringLiteral("a"), QStringLiteral("b") } } };
}

} // namespace

// Every editor builds the document it saves from its widgets: the members
// of the stored document that no widget shows must still be there after a
// save, whatever the type.
class tst_KeptFields : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        DOCTYPES::registerAll();
        STARTUP::setServices();
        // The caches live as long as the test object, which is their parent. init() only reloads
        // them.
        orvi::zonesCache = new ZONES_CACHE(this);
        orvi::userCache = new USER_CACHE(this);
    }
    void init()
    {
        TestSupport::resetState();
        m_db.create(QStringLiteral("kept"));
        // The order counts: the owner's person document and the setting that names it must be
        // there before the caches are reloaded from the new database.
        m_db.put("me", "person", { { QStringLiteral("firstname"), QStringLiteral("Jana") } });
        MSettings::instance()->setValue(QStringLiteral("db/owner"), QStringLiteral("me"));
        orvi::zonesCache->reload();
        orvi::userCache->reload();
    }
    void cleanup()
    {
        // The window goes before its database. Had it deleted itself already, the QPointer would
        // be null and the delete would do nothing.
        delete m_window.data();
        m_db.drop();
    }

    void fieldsNoWidgetShowsSurviveASave_data();
    void fieldsNoWidgetShowsSurviveASave();

private:
    StoreDb m_db;
    QPointer<DOCUMENT> m_window;
};

void tst_KeptFields::fieldsNoWidgetShowsSurviveASave_data()
{
    QTest::addColumn<QByteArray>("doctype");
    QTest::addColumn<QByteArray>("editor");
    QTest::addColumn<QString>("nameField");
    QTest::addColumn<QString>("nameKey");
    for (const char *doctype :
        { "company", "project", "task", "event", "note", "timesheet", "file", "report", "zone", "column" })
        QTest::newRow(doctype) << QByteArray(doctype) << QByteArray(doctype) << QStringLiteral("f_name")
                               << QStringLiteral("name");
    // For a person the first name takes the place of the name, both as widget and as key.
    QTest::newRow("person") << QByteArray("person") << QByteArray("person") << QStringLiteral("f_firstname")
                            << QStringLiteral("firstname");
    // A newsletter is a note in an editor of its own.
    QTest::newRow("newsletter") << QByteArray("note") << QByteArray("spam") << QStringLiteral("f_name")
                                << QStringLiteral("name");
}

void tst_KeptFields::fieldsNoWidgetShowsSurviveASave()
{
    QFETCH(QByteArray, doctype);
    QFETCH(QByteArray, editor);
    QFETCH(QString, nameField);
    QFETCH(QString, nameKey);
    m_db.put("d1", doctype,
        { { nameKey, QStringLiteral("Before") }, { textKey, QStringLiteral("keep me") },
            { nestedKey, nested() } });
    // Zones and columns are stored without a link; the others are put under the project "root".
    if (doctype != "zone" && doctype != "column")
        m_db.link("l1", "root", "project", "d1", doctype);
    // A file the type's form has no list for stays as much as one it has.
    {
        QScopedPointer<REQUEST> admin(TestSupport::adminRequest(m_db.name));
        const QByteArray rev = m_db.read("d1").value(QStringLiteral("_rev")).toByteArray();
        // The upload changes an existing document, so it has to name the revision just read. It is
        // done before the editor loads, which therefore starts from the revision that already has
        // the file.
        QueryItems query { { QStringLiteral("rev"), QString::fromUtf8(rev) } };
        QVERIFY(admin->putRaw("d1/notes.txt", "from the tool", query).value(QStringLiteral("ok")).toBool());
    }

    m_window = DOCUMENT::create(nullptr, editor);
    QVERIFY(m_window);
    m_window->show();
    m_window->slotLoad("d1");
    auto *name = m_window->findChild<QLineEdit *>(nameField);
    QVERIFY(name);
    // Shows that the document has been loaded before the text is replaced. Nothing waits in
    // between, so slotLoad() must have filled the widgets when it returns.
    QCOMPARE(name->text(), QStringLiteral("Before"));
    name->setText(QStringLiteral("After"));
    QSignalSpy saved(m_window.data(), &DOCUMENT::documentSaved);
    m_window->actionSave->trigger();
    // Counted right after the trigger: the save has to be finished, and reported once, by then.
    QCOMPARE(saved.size(), 1);

    const QVariantMap stored = m_db.read("d1");
    QCOMPARE(stored.value(nameKey).toString(), QStringLiteral("After"));
    QCOMPARE(stored.value(textKey).toString(), QStringLiteral("keep me"));
    QCOMPARE(stored.value(nestedKey).toMap(), nested());
    // The whole stored document is printed if the file's entry is gone.
    QVERIFY2(stored.value(QStringLiteral("_attachments")).toMap().contains(QStringLiteral("notes.txt")),
        qPrintable(REQUEST::json(stored)));
    QScopedPointer<REQUEST> admin(TestSupport::adminRequest(m_db.name));
    // The entry in the document could outlive the content, so the bytes are fetched as well.
    QCOMPARE(admin->getRaw("d1", QStringLiteral("notes.txt")), QByteArray("from the tool"));
}

QTEST_MAIN(tst_KeptFields)
#include "tst_kept_fields.moc"
