/*
 * Opens real editor windows for timesheets, tasks, events, notes and projects and checks what they
 * start with, what they compute and what a save stores. init() gives every run its own store with
 * the person "me" as the configured owner; open() creates, records, shows and loads a window, and
 * save() triggers its save action and returns the stored id. Between the two, the tests change
 * child widgets found by object name, then read the record back from m_db or take the form's own
 * map. Settings, clock and the two caches are shared by the whole process, so a test that changes
 * what a cache was loaded from has to reload it.
 */
#include "app/startup.h"
#include "database/clock.h"
#include "database/globals.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/usercache.h"
#include "database/zonescache.h"
#include "doctypes/doctypes.h"
#include "document/document.h"
#include "lists/documentlist.h"
#include "lists/documentlist_form_adapter.h"
#include "mailclient/mail_message_edit.h"
#include "records/document_event_form.h"
#include "records/document_note_form.h"
#include "records/document_task.h"
#include "records/document_timesheet_form.h"
#include "standin.h"
#include "storefixture.h"
#include "testsupport.h"
#include "widgets/mdatetimeedit.h"
#include "widgets/mdatetimeeditwithcalendar.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScopedPointer>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

// The editors of tasks, events, notes and timesheets against the test
// server: what a new record starts with, what a save stores.
class tst_WorkEditors : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls init() and cleanup() around every test, and for a test with a data table
    // around every row.
    void init();
    void cleanup();

    void newTimesheetSavedUnchanged();
    // A slot ending in _data is not a test itself: Qt Test calls it first and then runs the slot
    // of the same name without the suffix once per row.
    void newRecordsGainTheOwner_data();
    void newRecordsGainTheOwner();
    void projectSavedWithoutShowingItsTabsKeepsItsLinks();
    void eventRuleIsStored_data();
    void eventRuleIsStored();
    void replyGathersTheAddressesOfGrantedContacts();
    void taskFromNoteStartsAsTheUsersOwn();
    void timesheetArithmetic_data();
    void timesheetArithmetic();
    void trackingSumFollowsTheRows();

private:
    DOCUMENT *open(const QByteArray &doctype, const QByteArray &id = QByteArray());
    QByteArray save(DOCUMENT *window);
    // Finds a widget by object name at any depth below the parent. A missing one ends the whole
    // program through qFatal, because QVERIFY returns without a value and cannot be used in a
    // function that has to return one.
    template <typename T> static T *child(QObject *parent, const char *name)
    {
        T *found = parent->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qFatal("no child %s", name);
        return found;
    }

    StoreDb m_db;
    // A QPointer turns null when its window is destroyed, so cleanup() can delete each entry even
    // if a window has already gone.
    QList<QPointer<DOCUMENT>> m_windows;
};

// Runs once. The doctypes have to be registered before any DOCUMENT::create(), and both caches
// have to exist before init() reloads them. They are children of the test object, which deletes
// them at the end.
void tst_WorkEditors::initTestCase()
{
    TestSupport::initTestCase();
    DOCTYPES::registerAll();
    STARTUP::setServices();
    orvi::zonesCache = new ZONES_CACHE(this);
    orvi::userCache = new USER_CACHE(this);
}

// The person and the owner setting are written before the reloads, so that the caches see this
// run's data and not that of the previous one.
void tst_WorkEditors::init()
{
    TestSupport::resetState();
    m_db.create(QStringLiteral("work"));
    m_db.put("me", "person", { { QStringLiteral("firstname"), QStringLiteral("Jana") } });
    MSettings::instance()->setValue(QStringLiteral("db/owner"), QStringLiteral("me"));
    orvi::zonesCache->reload();
    orvi::userCache->reload();
}

// Windows go before the database is dropped, so that no editor is left working on a store that is
// gone. The clock is reset here because several tests set it.
void tst_WorkEditors::cleanup()
{
    for (const QPointer<DOCUMENT> &window : qAsConst(m_windows))
        delete window.data();
    m_windows.clear();
    Clock::reset();
    m_db.drop();
}

// With an empty id the window holds a new record, otherwise the stored one. It is recorded before
// anything else happens, so cleanup() deletes it even when the test stops early. Showing it
// matters for the checks with isVisible(), which is false for every widget inside a hidden window.
DOCUMENT *tst_WorkEditors::open(const QByteArray &doctype, const QByteArray &id)
{
    DOCUMENT *window = DOCUMENT::create(nullptr, doctype);
    if (!window)
        qFatal("no editor for %s", doctype.constData());
    m_windows.append(window);
    window->show();
    window->slotLoad(id);
    return window;
}

// The spy is attached before the action is triggered, and nothing waits afterwards, so only a save
// that finishes during trigger() is seen. The result is the first argument of the first
// documentSaved signal, or an empty array if none came.
QByteArray tst_WorkEditors::save(DOCUMENT *window)
{
    QSignalSpy saved(window, &DOCUMENT::documentSaved);
    window->actionSave->trigger();
    if (saved.isEmpty())
        return QByteArray();
    return saved.first().first().toByteArray();
}

// The clock is set before the window opens, because a new timesheet takes both its begin and its
// end from it. Saved untouched, the two are therefore equal.
void tst_WorkEditors::newTimesheetSavedUnchanged()
{
    Clock::setNow(QDateTime(QDate(2014, 5, 29), QTime(7, 11, 20)));
    const QByteArray id = save(open("timesheet"));
    QVERIFY(!id.isEmpty());
    const QVariantMap stored = m_db.read(id);
    QCOMPARE(stored.value(QStringLiteral("begindate")).toString(), QStringLiteral("2014-05-29T07:11:20"));
    QCOMPARE(stored.value(QStringLiteral("enddate")).toString(), QStringLiteral("2014-05-29T07:11:20"));
    QCOMPARE(stored.value(QStringLiteral("trackable")), QVariant(false));
    QCOMPARE(stored.value(QStringLiteral("timetrack")).toList(), QVariantList());
    QVERIFY(!stored.contains(QStringLiteral("running")));
    // The store returns its links as text, so those of the new record are picked out by its id.
    // There has to be exactly one, and it leads to the owner.
    QStringList links;
    for (const QString &link : m_db.links()) {
        if (link.contains(QString::fromUtf8(id)))
            links.append(link);
    }
    QCOMPARE(links.size(), 1);
    QVERIFY(links.first().contains(QLatin1String("me")));
}

// Five rows for each of three doctypes and one for a stored task make 16 runs. Expected ids may be
// QString or QByteArray, since the test compares them as text.
void tst_WorkEditors::newRecordsGainTheOwner_data()
{
    QTest::addColumn<QByteArray>("doctype");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QVariantMap>("map");
    QTest::addColumn<QByteArray>("parentDoctype");
    QTest::addColumn<QVariantList>("expected");

    const QVariantList justOwner { QByteArray("me") };
    for (const char *name : { "task", "event", "timesheet" }) {
        const QByteArray doctype(name);
        QTest::addRow("%s, empty map", doctype.constData())
            << doctype << "me" << QVariantMap() << QByteArray() << justOwner;
        // The owner may already be listed as a QString while the setting is used as a byte array;
        // the two have to count as the same id, so "me" appears once.
        QTest::addRow("%s, owner listed as text", doctype.constData())
            << doctype << "me"
            << QVariantMap { { QStringLiteral("persons"), QVariantList { QStringLiteral("me") } } }
            << QByteArray() << QVariantList { QStringLiteral("me") };
        // The owner is appended after the persons given in the map: "x" gives "x", "me".
        QTest::addRow("%s, other person", doctype.constData())
            << doctype << "me"
            << QVariantMap { { QStringLiteral("persons"), QVariantList { QStringLiteral("x") } } }
            << QByteArray() << QVariantList { QStringLiteral("x"), QByteArray("me") };
        // Under a parent person the owner comes first and the parent after it: "me", "pp".
        QTest::addRow("%s, under a person", doctype.constData())
            << doctype << "me" << QVariantMap() << QByteArray("person")
            << QVariantList { QByteArray("me"), QByteArray("pp") };
        QTest::addRow("%s, no owner", doctype.constData())
            << doctype << "" << QVariantMap() << QByteArray() << QVariantList();
    }
    // The _id marks the map as a stored record. Its persons are taken as they are, and the owner
    // is not added, so "x" stays alone.
    QTest::newRow("stored task keeps its persons")
        << QByteArray("task") << "me"
        << QVariantMap { { QStringLiteral("_id"), QStringLiteral("t1") },
               { QStringLiteral("persons"), QVariantList { QStringLiteral("x") } } }
        << QByteArray() << QVariantList { QStringLiteral("x") };
}

void tst_WorkEditors::newRecordsGainTheOwner()
{
    QFETCH(QByteArray, doctype);
    QFETCH(QString, owner);
    QFETCH(QVariantMap, map);
    QFETCH(QByteArray, parentDoctype);
    QFETCH(QVariantList, expected);
    MSettings::instance()->setValue(QStringLiteral("db/owner"), owner);
    // init() loaded the cache with "me" as owner; without another reload the row with an empty
    // owner would still run with the old one.
    orvi::userCache->reload();

    DOCUMENT *window = DOCUMENT::create(nullptr, doctype);
    // This window does not come from open() and is not in m_windows, so the scoped pointer deletes
    // it, also when a check fails. It is neither shown nor loaded: the map goes straight into the
    // form.
    QScopedPointer<DOCUMENT> keep(window);
    // The parent has to be known before fromMap() fills the form, which is when the persons of a
    // new record are put together.
    if (!parentDoctype.isEmpty())
        window->setParentId("pp", parentDoctype);
    window->form->fromMap(map);
    const QVariantList persons = window->form->toMap().value(QStringLiteral("persons")).toList();
    QStringList got;
    for (const QVariant &id : persons)
        got.append(id.toString());
    QStringList want;
    for (const QVariant &id : expected)
        want.append(id.toString());
    QCOMPARE(got, want);
}

// Without the typed lists the relation tabs hold no list: the ids given at
// the load must still be saved, or the store would delete the links.
void tst_WorkEditors::projectSavedWithoutShowingItsTabsKeepsItsLinks()
{
    m_db.put("p1", "project", { { QStringLiteral("name"), QStringLiteral("Old") } });
    m_db.link("l0", "root", "project", "p1", "project");
    // The counter numbers the links: l1 to l3 lead to the persons, l4 and l5 to the tasks, while
    // l0 hangs the project itself under the root.
    int n = 0;
    for (const char *person : { "a", "b", "c" })
        m_db.link("l" + QByteArray::number(++n), "p1", "project", person, "person");
    for (const char *task : { "t1", "t2" })
        m_db.link("l" + QByteArray::number(++n), "p1", "project", task, "task");
    const QStringList before = m_db.links();

    // From here on the requests pass through standIn, whose log countRequests() reads.
    StandIn standIn;
    m_db.routeThrough(standIn);
    DOCUMENT *window = open("project", "p1");
    child<QLineEdit>(window, "f_name")->setText(QStringLiteral("New"));
    // Opening the window has made requests of its own. Clearing the log here leaves only those of
    // the save to be counted.
    standIn.clearLog();
    QCOMPARE(save(window), QByteArray("p1"));
    // The single PUT is the changed name. A DELETE would mean that a link was removed although no
    // relation tab had been touched.
    QCOMPARE(countRequests(standIn, QStringLiteral("PUT")), 1);
    QCOMPARE(countRequests(standIn, QStringLiteral("DELETE")), 0);
    QCOMPARE(m_db.links(), before);
    QCOMPARE(m_db.read("p1").value(QStringLiteral("name")).toString(), QStringLiteral("New"));
}

void tst_WorkEditors::eventRuleIsStored_data()
{
    QTest::addColumn<QVariant>("storedRule");
    QTest::addColumn<int>("edit");
    QTest::addColumn<QVariant>("expected");
    // These names are local to this function, so eventRuleIsStored() switches on the bare numbers:
    // Weekly is 1, BothOff 2, SpecialOn 3, and None falls to the default. Keep both places in step
    // when adding an edit.
    enum { None, Weekly, BothOff, SpecialOn };
    QTest::newRow("weekly every second week")
        << QVariant() << int(Weekly)
        << QVariant(QVariantMap { { QStringLiteral("type"), QStringLiteral("weekly") },
               { QStringLiteral("interval"), 2 },
               { QStringLiteral("enddate"), QStringLiteral("2014-12-31") } });
    // An invalid QVariant stands for no rule: as storedRule it leaves the field out of the event,
    // and as expected it equals what value() returns for an absent key.
    QTest::newRow("both boxes off") << QVariant(
        QVariantMap { { QStringLiteral("type"), QStringLiteral("daily") }, { QStringLiteral("interval"), 1 },
            { QStringLiteral("enddate"), QString() } })
                                    << int(BothOff) << QVariant();
    const QVariantMap unknown { { QStringLiteral("type"), QStringLiteral("fortnightly") },
        { QStringLiteral("interval"), 3 }, { QStringLiteral("enddate"), QStringLiteral("2015-01-01") } };
    // The form has no entry for this type and cannot show it. An untouched save must still write
    // back type, interval and end date exactly as they were loaded.
    QTest::newRow("unknown type goes back as loaded") << QVariant(unknown) << int(None) << QVariant(unknown);
    QTest::newRow("a box switched on picks its first item")
        << QVariant() << int(SpecialOn)
        << QVariant(QVariantMap { { QStringLiteral("special"), QStringLiteral("mon") },
               { QStringLiteral("enddate"), QString() } });
}

void tst_WorkEditors::eventRuleIsStored()
{
    QFETCH(QVariant, storedRule);
    QFETCH(int, edit);
    QFETCH(QVariant, expected);
    QVariantMap fields { { QStringLiteral("name"), QStringLiteral("Standup") },
        { QStringLiteral("datetime"), QStringLiteral("2014-05-29T09:00:00") } };
    // Without a stored rule the key is left out altogether, so the event does not repeat when it
    // is opened.
    if (storedRule.isValid())
        fields.insert(QStringLiteral("repeating"), storedRule);
    m_db.put("e1", "event", fields);

    DOCUMENT *window = open("event", "e1");
    auto *repeating = child<QGroupBox>(window, "f_groupbox_repeating");
    switch (edit) {
    // The second entry of the type box is "weekly". With the value 2 and the end date this gives
    // the rule of the first row: every second week until 2014-12-31.
    case 1:
        repeating->setChecked(true);
        child<QComboBox>(window, "f_interval_type")->setCurrentIndex(1);
        child<QSpinBox>(window, "f_interval_value")->setValue(2);
        child<MDateTimeEditWithCalendarBox>(window, "f_ending_date")->setDate(QDate(2014, 12, 31));
        break;
    case 2:
        repeating->setChecked(false);
        break;
    // Only the box is ticked and no day is chosen, so the rule takes the first item, "mon". The
    // ending group has to be usable with this box alone, without the repeating one.
    case 3:
        child<QGroupBox>(window, "f_groupbox_special")->setChecked(true);
        QVERIFY(child<QGroupBox>(window, "f_groupbox_ending")->isEnabled());
        break;
    default:
        break;
    }
    QCOMPARE(save(window), QByteArray("e1"));
    const QVariantMap stored = m_db.read("e1");
    QCOMPARE(stored.value(QStringLiteral("repeating")), expected);
    // The event was put without an alarm field; the save writes it as an explicit false.
    QCOMPARE(stored.value(QStringLiteral("alarm")), QVariant(false));

    // The view is asked only after the database has settled, so that its rows reflect the save
    // just made.
    TestSupport::waitUntilSettled(m_db.name);
    REQUEST request;
    const QVariantList rows
        = request.get("_design/lists/_view/events-by-repeating").value(QStringLiteral("rows")).toList();
    bool listed = false;
    for (const QVariant &row : rows)
        listed = listed || row.toMap().value(QStringLiteral("id")).toString() == QLatin1String("e1");
    // The view has to list the event exactly when it has a rule: a rule removed in the editor must
    // also take the event out of this list.
    QCOMPARE(listed, expected.isValid());
}

void tst_WorkEditors::replyGathersTheAddressesOfGrantedContacts()
{
    // Builds the value of an email field: a list of rows, each with an address and an empty note.
    auto emails = [](const QStringList &addresses) {
        QVariantList rows;
        for (const QString &address : addresses)
            rows.append(
                QVariantMap { { QStringLiteral("email"), address }, { QStringLiteral("note"), QString() } });
        return rows;
    };
    m_db.put("z1", "zone", { { QStringLiteral("name"), QStringLiteral("Secret") } });
    m_db.put("a", "person",
        { { QStringLiteral("email"), emails({ QStringLiteral("a@x"), QStringLiteral("b@x"), QString() }) } });
    m_db.put("r", "person",
        { { QStringLiteral("email"), emails({ QStringLiteral("z@x") }) },
            { QStringLiteral("zone"), QVariantList { QStringLiteral("z1") } } });
    m_db.put("c", "company", { { QStringLiteral("email"), emails({ QStringLiteral("a@x") }) } });
    m_db.put("p", "project", { { QStringLiteral("email"), emails({ QStringLiteral("q@x") }) } });
    // The zone and its member were put after init() had loaded the caches, so both are read again.
    orvi::zonesCache->reload();
    orvi::userCache->reload();
    // The precondition of the test: if the user had access to z1, the address of "r" would rightly
    // be among the recipients.
    QVERIFY(!orvi::userCache->hasZoneAccess({ QStringLiteral("z1") }));

    DOCUMENT *window = open("note");
    // Of these four only "a" may give addresses: "r" is in a zone closed to the user, "p" is a
    // project and not a contact, and "gone" has no record.
    child<DOCUMENTLIST_FORM_ADAPTER>(window, "f_persons")->setFilter(QVariantList { "a", "r", "p", "gone" });
    child<DOCUMENTLIST_FORM_ADAPTER>(window, "f_companies")->setFilter(QVariantList { "c" });
    auto *form = qobject_cast<DOCUMENT_NOTE_form *>(window->form);
    // "a" gives a@x, b@x and an empty address, which is dropped. The company repeats a@x, which is
    // kept once, so two recipients remain in the order they were met.
    QCOMPARE(form->replyRecipients(), (QStringList { QStringLiteral("a@x"), QStringLiteral("b@x") }));
    // Shown only for a mail note with a message id.
    QVERIFY(!form->actionReply->isVisible());
    form->fromMap({ { QStringLiteral("_id"), QStringLiteral("n9") },
        { QStringLiteral("icon"), QStringLiteral("email") },
        { QStringLiteral("messageid"), QStringLiteral("<m@x>") } });
    QVERIFY(form->actionReply->isVisible());
    QVERIFY(form->actionReply->isEnabled());

    // The reply goes to the granted contacts' addresses and refers to the
    // mail the note came from.
    child<DOCUMENTLIST_FORM_ADAPTER>(window, "f_persons")->setFilter(QVariantList { "a", "r" });
    child<QLineEdit>(window, "f_name")->setText(QStringLiteral("Offer"));
    form->actionReply->trigger();
    // The action does not hand back the window it opens, so the composer is looked for among the
    // top-level widgets.
    MAIL_MESSAGE_EDIT *composer = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *c = qobject_cast<MAIL_MESSAGE_EDIT *>(w))
            composer = c;
    }
    QVERIFY(composer);
    QCOMPARE(child<QLineEdit>(composer, "f_address_to")->text(), QStringLiteral("a@x; b@x"));
    QCOMPARE(child<QLineEdit>(composer, "f_subject")->text(), QStringLiteral("Offer"));
    // The note's message id is "<m@x>"; the draft holds it without the angle brackets.
    QCOMPARE(composer->draftInReplyTo, QStringLiteral("m@x"));
    // The composer is not in m_windows, so cleanup() would not delete it.
    delete composer;
}

void tst_WorkEditors::taskFromNoteStartsAsTheUsersOwn()
{
    const QDateTime when(QDate(2014, 5, 29), QTime(7, 11, 20));
    // The note has another creator and its own times, so the checks below can tell values copied
    // from the note from those made for the new task.
    m_db.put("n1", "note",
        { { QStringLiteral("name"), QStringLiteral("Call back") },
            { QStringLiteral("datetime"), QStringLiteral("2014-05-29T07:11:20") },
            { QStringLiteral("creator"), QStringLiteral("other") },
            { QStringLiteral("ctime"), QStringLiteral("2014-05-01T10:00:00") } });
    m_db.link("l1", "n1", "note", "a", "person");
    DOCUMENT *note = open("note", "n1");
    auto *form = qobject_cast<DOCUMENT_NOTE_form *>(note->form);

    // The clock is put 90 minutes after the note's time, and the timesheet's duration runs from
    // the note to now: 5400 seconds are 1.5 hours. The lambda lets the map stay const although the
    // clock has to be set first.
    const QVariantMap timesheetMap = [&] {
        Clock::setNow(when.addSecs(90 * 60));
        return form->followUpMap("timesheet");
    }();
    QCOMPARE(timesheetMap.value(QStringLiteral("duration")).toDouble(), 1.5);

    DOCUMENT *task = form->openFollowUp("task");
    QVERIFY(qobject_cast<DOCUMENT_TASK *>(task));
    // This window was opened by the form and not by open(), so it has to be recorded here for
    // cleanup() to delete it.
    m_windows.append(task);
    QCOMPARE(task->windowTitle(), QStringLiteral("Task: Call back"));
    const QVariantMap map = task->form->toMap();
    // The clock still stands 90 minutes later, so this time can only come from the note.
    QCOMPARE(map.value(QStringLiteral("begindate")).toDateTime(), when);
    QStringList persons;
    for (const QVariant &id : map.value(QStringLiteral("persons")).toList())
        persons.append(id.toString());
    // The person linked to the note is carried over first, then the owner is appended as for any
    // new task.
    QCOMPARE(persons, (QStringList { QStringLiteral("a"), QStringLiteral("me") }));
    const QByteArray id = save(task);
    QVERIFY(!id.isEmpty());
    const QVariantMap stored = m_db.read(id);
    // The note's creator "other" must not be inherited: the new task belongs to the user who made
    // it.
    QCOMPARE(stored.value(QStringLiteral("creator")).toString(), QStringLiteral("me"));
    QCOMPARE(stored.value(QStringLiteral("begindate")).toString(), QStringLiteral("2014-05-29T07:11:20"));
    QVERIFY(!stored.contains(QStringLiteral("messageid")));
}

// Durations are hours with two decimals: 59 seconds are 0.0164 hours and give 0.02. An end before
// the begin gives 0 and no negative time. The last row makes sure that the price box can hold 23
// times 1e9 without cutting it off.
void tst_WorkEditors::timesheetArithmetic_data()
{
    QTest::addColumn<QTime>("begin");
    QTest::addColumn<QTime>("end");
    QTest::addColumn<double>("hourPrice");
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("price");
    QTest::newRow("59 seconds") << QTime(8, 0, 0) << QTime(8, 0, 59) << 0.0 << 0.02 << 0.0;
    QTest::newRow("an hour and a half") << QTime(8, 0) << QTime(9, 30) << 200.0 << 1.5 << 300.0;
    QTest::newRow("end before begin") << QTime(9, 0) << QTime(8, 0) << 200.0 << 0.0 << 0.0;
    QTest::newRow("price beyond a hundred million") << QTime(0, 0) << QTime(23, 0) << 1e9 << 23.0 << 23e9;
}

void tst_WorkEditors::timesheetArithmetic()
{
    QFETCH(QTime, begin);
    QFETCH(QTime, end);
    QFETCH(double, hourPrice);
    QFETCH(double, duration);
    QFETCH(double, price);
    // The date format is read into state shared by all date edits, so it is set before the window
    // is created and put back to 0 at the end for the tests that follow.
    MSettings::instance()->setValue(QStringLiteral("general/datetimeformat"), 1);
    MDateTimeEdit::readDateFormat();

    DOCUMENT *window = open("timesheet");
    const QDate day(2014, 5, 29);
    child<MDateTimeEditWithCalendarBox>(window, "f_begindate")->setDateTime(QDateTime(day, begin));
    child<MDateTimeEditWithCalendarBox>(window, "f_enddate")->setDateTime(QDateTime(day, end));
    child<QDoubleSpinBox>(window, "f_hourprice")->setValue(hourPrice);
    // Begin, end and hour price have to be in place first: the action turns the two times into the
    // duration, and the price follows as duration times hour price, 1.5 times 200 being 300.
    child<QToolButton>(window, "f_button_to_duration")->defaultAction()->trigger();
    QCOMPARE(child<QDoubleSpinBox>(window, "f_duration")->value(), duration);
    QCOMPARE(child<QDoubleSpinBox>(window, "f_price")->value(), price);
    MSettings::instance()->setValue(QStringLiteral("general/datetimeformat"), 0);
    MDateTimeEdit::readDateFormat();
}

void tst_WorkEditors::trackingSumFollowsTheRows()
{
    DOCUMENT *window = open("timesheet");
    auto *form = qobject_cast<DOCUMENT_TIMESHEET_form *>(window->form);
    // Makes one tracked row on a fixed day from two clock times.
    auto track = [](int fromHour, int fromMinute, int toHour, int toMinute) {
        const QDate day(2014, 5, 29);
        return QVariantMap { { QStringLiteral("from"), QDateTime(day, QTime(fromHour, fromMinute)) },
            { QStringLiteral("to"), QDateTime(day, QTime(toHour, toMinute)) } };
    };
    form->fromMap({ { QStringLiteral("_id"), QStringLiteral("ts1") },
        { QStringLiteral("timetrack"), QVariantList { track(8, 0, 9, 0), track(10, 0, 10, 30) } } });
    auto *sum = child<QLabel>(window, "f_tracking_sum");
    // One hour from 8:00 to 9:00 and half an hour from 10:00 to 10:30 add up to 1.50.
    QCOMPARE(sum->text(), QStringLiteral("1.50"));
    QVERIFY(!child<QCheckBox>(window, "f_running")->isEnabled());

    auto *view = child<QWidget>(window, "f_timetracks")->findChild<QTreeView *>();
    QAbstractItemModel *model = view->model();
    // The row is looked up by its start time, so the test does not depend on the order the view
    // shows. The loop ends at once after the removal, since the row numbers have shifted.
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data().toDateTime().time() == QTime(8, 0)) {
            model->removeRow(row);
            break;
        }
    }
    // Taking out the one-hour row leaves 0.50. The label has to follow the model by itself, as
    // nothing here asks for a new sum.
    QCOMPARE(sum->text(), QStringLiteral("0.50"));
}

// Makes a main() with a QApplication that runs the slots. The moc file is included below because
// the Q_OBJECT class is declared in this source and not in a header.
QTEST_MAIN(tst_WorkEditors)
#include "tst_work_editors.moc"
