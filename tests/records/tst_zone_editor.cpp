/*
 * Takes the zone form through load, edit and save: a DOCUMENT of type zone is created, loaded by
 * id, changed in its name field and saved through its own action, and the result is then read back
 * from the test database. Each case works on a database created just before it and dropped after
 * it. Both cases save through one helper, which accepts exactly one documentSaved signal as
 * success.
 */
#include "database/usercache.h"
#include "doctypes/doctypes.h"
#include "records/document_zone.h"
#include "records/document_zone_form.h"
#include "recordsfixture.h"
#include "testsupport.h"

#include <QAction>
#include <QSignalSpy>
#include <QTest>

// The zone editor writes name, description and colour, and keeps the
// bookkeeping of the information tab like every form.
class tst_ZoneEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestSupport::initTestCase();
        DOCTYPES::registerAll();
    }
    void init()
    {
        TestSupport::resetState();
        m_db.create(QStringLiteral("zone"));
    }
    void cleanup() { m_db.drop(); }

    void savedZoneKeepsCreator();
    void newZoneGetsAnId();

private:
    bool save(DOCUMENT *window, QByteArray *id = nullptr);
    RecordsDb m_db;
};

bool tst_ZoneEditor::save(DOCUMENT *window, QByteArray *id)
{
    // The spy has to exist before the trigger, as it records only later emissions. The count is
    // read as soon as trigger() returns, so the save has to finish within that call; a second
    // emission fails as well.
    QSignalSpy saved(window, &DOCUMENT::documentSaved);
    window->actionSave->trigger();
    if (saved.count() != 1)
        return false;
    // The caller's id is written on success only; after a false return it holds what it held
    // before.
    if (id)
        *id = saved.first().first().toByteArray();
    return true;
}

void tst_ZoneEditor::savedZoneKeepsCreator()
{
    QVariantMap zone;
    zone.insert(QStringLiteral("name"), QStringLiteral("Sales"));
    zone.insert(QStringLiteral("color"), QStringLiteral("#112233"));
    // Someone other than the current user "me", so a save that put the current user in as creator
    // would show below.
    zone.insert(QStringLiteral("creator"), QStringLiteral("someone"));
    zone.insert(QStringLiteral("ctime"), QStringLiteral("2020-01-02T03:04:05"));
    m_db.put("zs", "zone", zone);

    QScopedPointer<DOCUMENT> window(DOCUMENT::create(nullptr, "zone"));
    window->show();
    window->slotLoad("zs");
    auto *form = qobject_cast<DOCUMENT_ZONE_form *>(window->form);
    QVERIFY(form);
    QCOMPARE(window->windowTitle(), QStringLiteral("Zone: Sales"));
    QCOMPARE(form->f_color->mode, 1);
    form->f_name->setText(QStringLiteral("Sales team"));
    QVERIFY(save(window.data()));

    const QVariantMap stored = m_db.read("zs");
    QCOMPARE(stored.value(QStringLiteral("name")).toString(), QStringLiteral("Sales team"));
    QCOMPARE(stored.value(QStringLiteral("color")).toString(), QStringLiteral("#112233"));
    QCOMPARE(stored.value(QStringLiteral("creator")).toString(), QStringLiteral("someone"));
    QCOMPARE(stored.value(QStringLiteral("doctype")).toString(), QStringLiteral("zone"));
    QVERIFY(stored.contains(QStringLiteral("ctime")));
    // The map went in without a "zone" key, and saving must not add one.
    QVERIFY(!stored.contains(QStringLiteral("zone")));
}

void tst_ZoneEditor::newZoneGetsAnId()
{
    QScopedPointer<DOCUMENT> window(DOCUMENT::create(nullptr, "zone"));
    window->show();
    // An empty id opens a new document, so nothing follows the prefix in the title.
    window->slotLoad(QByteArray());
    QCOMPARE(window->windowTitle(), QStringLiteral("Zone: "));
    auto *form = qobject_cast<DOCUMENT_ZONE_form *>(window->form);
    form->f_name->setText(QStringLiteral("Board"));
    QByteArray id;
    QVERIFY(save(window.data(), &id));
    QVERIFY(!id.isEmpty());
    const QVariantMap stored = m_db.read(id);
    QCOMPARE(stored.value(QStringLiteral("name")).toString(), QStringLiteral("Board"));
    QCOMPARE(stored.value(QStringLiteral("creator")).toString(), QStringLiteral("me"));
}

QTEST_MAIN(tst_ZoneEditor)
#include "tst_zone_editor.moc"
