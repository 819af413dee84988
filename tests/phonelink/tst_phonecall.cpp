#include "database/clock.h"
#include "database/msettings.h"
#include "database/request.h"
#include "doctypes/doctypes.h"
#include "phonelink/document_phonecall.h"
#include "phonelink/document_phonecall_form.h"
#include "phonelink/mobilecomm.h"
#include "phonestandin.h"
#include "projecttree/projecttree.h"
#include "recordsfixture.h"
#include "standin.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

namespace {

// Serves as the seeded phone field of a person and as the value expected back from a stored
// caller, so both keep the same shape.
QVariantList phoneRows(const QString &number, const QString &note = QString())
{
    return { QVariantMap { { QStringLiteral("phone"), number }, { QStringLiteral("note"), note } } };
}

// The call actions shown, as "C", "A", "R", "H".
QString shownActions(DOCUMENT_PHONECALL *window)
{
    // Each action has a fixed place and a hidden one leaves a dash, so one comparison such as
    // "-AR-" proves the hidden actions as well as the shown ones.
    const DOCUMENT_PHONECALL_form *form = window->phoneForm;
    QString shown;
    shown += form->callAction->isVisible() ? QLatin1Char('C') : QLatin1Char('-');
    shown += form->acceptAction->isVisible() ? QLatin1Char('A') : QLatin1Char('-');
    shown += form->rejectAction->isVisible() ? QLatin1Char('R') : QLatin1Char('-');
    shown += form->hangupAction->isVisible() ? QLatin1Char('H') : QLatin1Char('-');
    return shown;
}

// Searches by object name and type at any depth below the window. The result is null when either
// does not match, so a widget renamed in the form needs its new name in these tests too.
template <typename T> T *field(DOCUMENT_PHONECALL *window, const char *name)
{
    return window->findChild<T *>(QString::fromLatin1(name));
}

// The editor windows of a doctype opened since.
QList<DOCUMENT *> windowsOf(const QString &settingsName)
{
    // Only visible windows count, so one that is hidden but not yet deleted is left out. The
    // result is a list of its own, which lets cleanup() delete the windows while walking through
    // it.
    QList<DOCUMENT *> found;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *window = qobject_cast<DOCUMENT *>(widget);
        if (window && window->settingsName() == settingsName && window->isVisible())
            found.append(window);
    }
    return found;
}

} // namespace

// The window of one telephone call and the note it stores.
class tst_PhoneCall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void knownCallerByNumber();
    void numberShownAsText();
    void callControlFollowsThePhone();
    void callersProjects();
    void closingWhileProjectsAreRead();
    void savedNote();
    void unknownCallerStoredOnce();
    void conversions();

private:
    DOCUMENT_PHONECALL *incoming(const QString &number, const QString &name = QString());

    RecordsDb db;
    // A guarded pointer turns null when its window is already gone, and deleting null does
    // nothing, so a test may close windows itself.
    QList<QPointer<QWidget>> windows;
};

void tst_PhoneCall::initTestCase()
{
    TestSupport::initTestCase();
    DOCTYPES::registerAll();
    registerRelationLists();
}

void tst_PhoneCall::init()
{
    TestSupport::resetState();
    db.create(QStringLiteral("phone"));
    db.put("root", "project", { { QStringLiteral("name"), QStringLiteral("Root") } });
    db.put("person-f", "person",
        { { QStringLiteral("firstname"), QStringLiteral("F") },
            { QStringLiteral("surname"), QStringLiteral("S") },
            { QStringLiteral("displayname"), QStringLiteral("D") },
            { QStringLiteral("phone"), phoneRows(QStringLiteral("+420123456789")) } });
}

void tst_PhoneCall::cleanup()
{
    for (const QPointer<QWidget> &w : qAsConst(windows))
        delete w.data();
    windows.clear();
    // Timesheet and task windows are opened by the form's actions and never enter the list, so
    // they are looked up by their settings name.
    for (DOCUMENT *w :
        windowsOf(QStringLiteral("document_timesheet")) + windowsOf(QStringLiteral("document_task")))
        delete w;
    // A worker may still be reading projects for a window deleted above. Dropping the database
    // first would take it away while that worker uses it.
    QTRY_COMPARE_WITH_TIMEOUT(DOCUMENT_PHONECALL_form::workersRunning(), 0, 10000);
    db.drop();
}

// Sets the caller before slotLoad(), so the load already has the number and name. The window
// enters the list at once, which leaves its deletion to cleanup() even when a check ends the test
// early.
DOCUMENT_PHONECALL *tst_PhoneCall::incoming(const QString &number, const QString &name)
{
    auto *window = new DOCUMENT_PHONECALL;
    windows.append(window);
    window->show();
    window->setCaller(number, name);
    window->slotLoad(QByteArray(), QByteArray());
    return window;
}

void tst_PhoneCall::knownCallerByNumber()
{
    // The spaces do not hinder the match with the stored "+420123456789". The name sent by the
    // phone gives way to the stored one, put together as "F S, D", and the contact fields are
    // locked.
    DOCUMENT_PHONECALL *window = incoming(QStringLiteral("+420 123 456 789"), QStringLiteral("Phone's name"));
    auto *contact = field<QLineEdit>(window, "f_contact");
    QCOMPARE(contact->text(), QStringLiteral("F S, D"));
    QVERIFY(!contact->isEnabled());
    QVERIFY(!field<QComboBox>(window, "f_contact_type")->isEnabled());
    QCOMPARE(field<QComboBox>(window, "f_contact_type")->currentData().toByteArray(), QByteArray("person"));
    QCOMPARE(window->phoneForm->callerId, QByteArray("person-f"));
    QCOMPARE(shownActions(window), QStringLiteral("-AR-"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Phonecall: F S, D (+420 123 456 789)"));

    // An unknown number leaves the name editable and files the call under
    // a project for sure.
    DOCUMENT_PHONECALL *stranger = incoming(QStringLiteral("777"), QStringLiteral("Who"));
    QVERIFY(field<QLineEdit>(stranger, "f_contact")->isEnabled());
    QCOMPARE(field<QLineEdit>(stranger, "f_contact")->text(), QStringLiteral("Who"));
    QVERIFY(field<QCheckBox>(stranger, "f_project_save")->isChecked());
    QVERIFY(!field<QCheckBox>(stranger, "f_project_save")->isEnabled());
    QVERIFY(stranger->phoneForm->callerId.isEmpty());
}

void tst_PhoneCall::numberShownAsText()
{
    DOCUMENT_PHONECALL *window = incoming(QStringLiteral("<b>1</b>"));
    auto *phone = field<QLabel>(window, "f_phone");
    QCOMPARE(phone->text(), QStringLiteral("<b>1</b>"));
    // text() gives back the raw string in every format, so the comparison above would pass even if
    // the tags were drawn as bold. A label left to detect the format itself would take this number
    // for rich text.
    QCOMPARE(phone->textFormat(), Qt::PlainText);
}

void tst_PhoneCall::callControlFollowsThePhone()
{
    PhoneStandIn phone;
    phone.configure(PhoneStandIn::freePort(), QStringLiteral("1"), QHostAddress(QStringLiteral("127.0.0.1")));
    MOBILECOMM link;
    MOBILECOMM::setInstance(&link);
    QTRY_VERIFY(phone.count() >= 1);
    DOCUMENT_PHONECALL *first = incoming(QStringLiteral("111"));
    DOCUMENT_PHONECALL *second = DOCUMENT_PHONECALL::callContact(QStringLiteral("222 22"), "person-f");
    windows.append(second);
    DOCUMENT_PHONECALL *third = incoming(QStringLiteral("22222"));
    // The instance is needed only while the windows are made: they go on following this link
    // afterwards, as the checks below show.
    MOBILECOMM::setInstance(nullptr);
    QCOMPARE(shownActions(second), QStringLiteral("C--H"));
    QTRY_VERIFY(!phone.received().isEmpty()
        && phone.received().last().data.value(QStringLiteral("cmd")) == QLatin1String("CALL"));
    // The window keeps "222 22" as given, while the command carries the number without its space.
    QCOMPARE(phone.received().last().data.value(QStringLiteral("data")).toString(), QStringLiteral("22222"));

    auto from = [](const QString &cmd, const QString &number) {
        return QVariantMap { { QStringLiteral("cmd"), cmd }, { QStringLiteral("imei"), QStringLiteral("1") },
            { QStringLiteral("data"), number } };
    };
    // An active call is not matched by number: the message names 111, yet all three windows are
    // left with hang up alone. The idle messages below do go by number.
    phone.send(from(QStringLiteral("CALL_ACTIVE"), QStringLiteral("111")));
    QTRY_COMPARE(shownActions(first), QStringLiteral("---H"));
    QTRY_COMPARE(shownActions(second), QStringLiteral("---H"));
    QTRY_COMPARE(shownActions(third), QStringLiteral("---H"));
    // Idle for the first window's exact number: that window alone.
    phone.send(from(QStringLiteral("CALL_IDLE"), QStringLiteral("111")));
    QTRY_COMPARE(shownActions(first), QStringLiteral("C---"));
    QCOMPARE(shownActions(second), QStringLiteral("---H"));
    // The number compares as shown: "222 22" is not "22222".
    phone.send(from(QStringLiteral("CALL_IDLE"), QStringLiteral("22222")));
    QTRY_COMPARE(shownActions(third), QStringLiteral("C---"));
    QCOMPARE(shownActions(second), QStringLiteral("---H"));
    for (const QPointer<QWidget> &w : qAsConst(windows))
        delete w.data();
    windows.clear();
}

void tst_PhoneCall::callersProjects()
{
    for (const char *id : { "p1", "p2", "p3" }) {
        QVariantMap project { { QStringLiteral("name"), QString::fromLatin1(id).toUpper() } };
        // Only p3 carries a zone, and the window leaves it out: the list holds the root entry, P1
        // and P2, hence 3 entries and not 4.
        if (QByteArray(id) == "p3")
            project.insert(QStringLiteral("zone"), variantList({ QStringLiteral("zc") }));
        db.put(id, "project", project);
        db.link(QByteArray("l-") + id, id, "project", "person-f", "person");
    }
    DOCUMENT_PHONECALL *window = DOCUMENT_PHONECALL::callContact(QStringLiteral("+420123456789"), "person-f");
    windows.append(window);
    auto *projects = field<QComboBox>(window, "f_project");
    QTRY_COMPARE(projects->count(), 3);
    QStringList names;
    for (int k = 0; k < projects->count(); ++k)
        names.append(projects->itemText(k));
    QCOMPARE(
        names, (QStringList { QStringLiteral("Root project"), QStringLiteral("P1"), QStringLiteral("P2") }));
    QCOMPARE(projects->currentData().toByteArray(), QByteArray("p1"));
    QVERIFY(projects->isEnabled());

    auto *tree = field<PROJECTTREE>(window, "f_projecttree");
    QVERIFY(!tree->isLoaded());
    // The tree is read only when its tab is opened, and the load is complete when
    // setCurrentIndex() returns, so no wait is needed.
    field<QTabWidget>(window, "f_tab_phonecall")->setCurrentIndex(1);
    QVERIFY(tree->isLoaded());
    QCOMPARE(tree->linkTarget().value(QStringLiteral("id")).toByteArray(), QByteArray("p1"));
}

void tst_PhoneCall::closingWhileProjectsAreRead()
{
    db.put("p1", "project", { { QStringLiteral("name"), QStringLiteral("P1") } });
    db.link("l1", "p1", "project", "person-f", "person");
    StandIn standIn;
    db.routeThrough(standIn);
    standIn.setForwardDelay(
        [](const StandIn::Logged &request) { return request.path.contains("person-project") ? 2000 : 0; });
    DOCUMENT_PHONECALL *window = DOCUMENT_PHONECALL::callContact(QStringLiteral("1"), "person-f");
    QTRY_VERIFY(countRequests(standIn, QStringLiteral("GET view:person-project")) == 1);
    delete window;
    // The count is still 1 right after the delete, so closing does not wait for the worker. The
    // next line keeps standIn alive until the worker has ended by itself.
    QCOMPARE(DOCUMENT_PHONECALL_form::workersRunning(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(DOCUMENT_PHONECALL_form::workersRunning(), 0, 10000);
}

void tst_PhoneCall::savedNote()
{
    db.put("p1", "project", { { QStringLiteral("name"), QStringLiteral("P1") } });
    db.link("l1", "p1", "project", "person-f", "person");
    for (const bool filed : { true, false }) {
        DOCUMENT_PHONECALL *window = incoming(QStringLiteral("+420123456789"));
        QTRY_COMPARE(field<QComboBox>(window, "f_project")->count(), 2);
        field<QCheckBox>(window, "f_project_save")->setChecked(filed);
        QVERIFY(field<QComboBox>(window, "f_project")->isEnabled() == filed);
        const QVariantMap map = window->phoneForm->toMap();
        QCOMPARE(map.value(QStringLiteral("doctype")).toString(), QStringLiteral("note"));
        QCOMPARE(map.value(QStringLiteral("icon")).toString(), QStringLiteral("phone"));
        QVERIFY(map.value(QStringLiteral("datetime")).toDateTime().isValid());
        QCOMPARE(map.value(QStringLiteral("persons")).toList(), QVariantList { QByteArray("person-f") });
        QCOMPARE(map.contains(QStringLiteral("projects")), filed);
        // Without a project only the map is checked; the second pass saves nothing.
        if (!filed)
            break;
        QSignalSpy saved(window, &DOCUMENT::documentSaved);
        QMetaObject::invokeMethod(window, "slotSave");
        QTRY_COMPARE(saved.count(), 1);
        // The signal's first argument is the id of the stored note. Its parents prove that the
        // links were written, beyond the fields seen in the map.
        const QByteArray note = saved.first().at(0).toByteArray();
        QStringList parents = db.parentsOf(note);
        QCOMPARE(parents, (QStringList { QStringLiteral("p1"), QStringLiteral("person-f") }));
    }
}

void tst_PhoneCall::unknownCallerStoredOnce()
{
    db.put("p1", "project", { { QStringLiteral("name"), QStringLiteral("P1") } });
    DOCUMENT_PHONECALL *window = incoming(QStringLiteral("+420 999"), QStringLiteral("Jan Novak Jr"));
    auto *projects = field<QComboBox>(window, "f_project");
    // p1 is linked to nobody, so the test adds it to the list by hand. It goes behind the root
    // entry, which makes it index 1.
    projects->addItem(QStringLiteral("P1"), QByteArray("p1"));
    projects->setCurrentIndex(1);
    // Opening the task already stores the caller and sets callerId. The save that follows has to
    // use that id, or the same caller would be stored a second time.
    window->phoneForm->taskAction->trigger();
    QTRY_COMPARE(windowsOf(QStringLiteral("document_task")).size(), 1);
    const QByteArray caller = window->phoneForm->callerId;
    QVERIFY(!caller.isEmpty());
    QSignalSpy saved(window, &DOCUMENT::documentSaved);
    QMetaObject::invokeMethod(window, "slotSave");
    QTRY_COMPARE(saved.count(), 1);

    int persons = 0;
    const QVariantMap person = db.read(caller);
    // The name is split at its first space: "Jan" goes to the first name and "Novak Jr" to the
    // surname.
    QCOMPARE(person.value(QStringLiteral("firstname")).toString(), QStringLiteral("Jan"));
    QCOMPARE(person.value(QStringLiteral("surname")).toString(), QStringLiteral("Novak Jr"));
    QCOMPARE(person.value(QStringLiteral("phone")).toList(),
        phoneRows(QStringLiteral("+420 999"), QStringLiteral("Created from incoming phone call")));
    QCOMPARE(db.parentsOf(caller), QStringList { QStringLiteral("p1") });
    TestSupport::waitUntilSettled(db.name);
    QScopedPointer<REQUEST> request(TestSupport::adminRequest(db.name));
    const QVariantList all = request->get(QByteArrayLiteral("_design/lists/_view/persons-only"))
                                 .value(QStringLiteral("rows"))
                                 .toList();
    // The row "me" adds nothing. A caller stored by the task and again by the save would bring the
    // sum to 3.
    for (const QVariant &row : all)
        persons += row.toMap().value(QStringLiteral("id")).toString() == QLatin1String("me") ? 0 : 1;
    QCOMPARE(persons, 2); // "F S" and the caller
    QCOMPARE(db.parentsOf(saved.first().at(0).toByteArray()),
        (QStringList { QString::fromUtf8(caller), QStringLiteral("p1") }));
}

void tst_PhoneCall::conversions()
{
    // The clock is set by hand: the window opens at 9:00 and the timesheet is asked for 90 * 60 =
    // 5400 seconds later, at 10:30. It must therefore begin at 9:00 and last 1.5 hours.
    const QDateTime start(QDate(2014, 5, 29), QTime(9, 0));
    Clock::setNow(start);
    DOCUMENT_PHONECALL *window = incoming(QStringLiteral("+420123456789"));
    Clock::setNow(start.addSecs(90 * 60));
    window->phoneForm->timesheetAction->trigger();
    QTRY_COMPARE(windowsOf(QStringLiteral("document_timesheet")).size(), 1);
    DOCUMENT *timesheet = windowsOf(QStringLiteral("document_timesheet")).first();
    const QVariantMap sheet = timesheet->form->toMap();
    QCOMPARE(sheet.value(QStringLiteral("duration")).toDouble(), 1.5);
    QCOMPARE(sheet.value(QStringLiteral("begindate")).toDateTime(), start);
    QVERIFY(timesheet->findChild<QCheckBox *>(QStringLiteral("f_running"))->isChecked());

    window->phoneForm->taskAction->trigger();
    QTRY_COMPARE(windowsOf(QStringLiteral("document_task")).size(), 1);
    const QVariantMap task = windowsOf(QStringLiteral("document_task")).first()->form->toMap();
    QStringList persons;
    for (const QVariant &id : task.value(QStringLiteral("persons")).toList())
        persons.append(id.toString());
    QCOMPARE(persons, (QStringList { QStringLiteral("person-f"), QStringLiteral("me") }));
    Clock::setNow(QDateTime());
}

QTEST_MAIN(tst_PhoneCall)
#include "tst_phonecall.moc"
