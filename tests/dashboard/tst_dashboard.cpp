/*
 * Drives a real DASHBOARD widget against a fresh database and checks what it shows, opens and
 * cleans up. Before each test init() creates the database and sets the clock to 29 May 2014, 7:00,
 * so the dates in the tests are relative to that day. Tests that need a finished read call
 * makeTab(); those that look into the middle of one build the tab themselves and may put a StandIn
 * between tab and server to hold requests back. Lines are then read from the column layouts with
 * lineButtons(), and opened windows are found with editors().
 */
#include "dashboard/dashboard.h"
#include "dashboard/dashboard_reader.h"
#include "dashboard/dashboard_timeline.h"
#include "dashboardfixture.h"
#include "database/clock.h"
#include "database/globals.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/usercache.h"
#include "doctypes/doctypes.h"
#include "document/document.h"
#include "records/document_note.h"
#include "standin.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"
#include "widgets/mdatetimeeditwithcalendar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

// The dashboard tab against the test server: its header, its lines, the
// add actions, reloads and what a click opens.
class tst_Dashboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void headerShowsDateAndUserAsText();
    void headerLeavesOutNamesTheUserHasNot_data();
    void headerLeavesOutNamesTheUserHasNot();
    void busySignShowsUntilAReadEnds();
    void linesShowMomentNameAndTip();
    void swatchShowsTheLineColour();
    void manyLinesShowWholeAndInOrder();
    void emptyNotesHideOnlyTheNotesArea();
    void addActionsPresetTheNewDocument_data();
    void addActionsPresetTheNewDocument();
    void noteFromAddNoteIsPinnedAndShows();
    void reloadDuringAReadKeepsOneRead();
    void firstTickAfterMidnightReloads();
    void clickingALineOpensItsEditor_data();
    void clickingALineOpensItsEditor();
    void closingDuringAReadEndsTheReader();

private:
    DASHBOARD *makeTab();
    static QList<QPushButton *> lineButtons(DASHBOARD *tab, const char *layout);
    static QList<DOCUMENT *> editors();
    QAction *action(DASHBOARD *tab, const QString &text);

    DashboardDb m_db;
    QScopedPointer<StandIn> m_standIn;
    QScopedPointer<DASHBOARD> m_tab;
};

void tst_Dashboard::initTestCase()
{
    TestSupport::initTestCase();
    // The expected header texts have English day and month names, so the machine's own locale must
    // not decide them.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    DOCTYPES::registerAll();
}

void tst_Dashboard::init()
{
    TestSupport::resetState();
    m_db.create(QStringLiteral("dashtab"));
    // With this day as today, 2014-05-30 falls under tomorrow and 2014-06-02 in the week column.
    // Tests add documents after this point and may move the clock again before they make the tab.
    Clock::setNow(QDateTime(QDate(2014, 5, 29), QTime(7, 0)));
}

void tst_Dashboard::cleanup()
{
    m_tab.reset();
    // editors() returns its own list, so deleting windows does not disturb the loop.
    for (DOCUMENT *window : editors())
        delete window;
    m_standIn.reset();
    DialogAnswerer::stopAnswering();
    Clock::reset();
    m_db.drop();
}

// Shows a new tab and runs the event loop until its first read has finished. The tab stays owned
// by m_tab, so callers must not delete it; null means that no read finished within 20 seconds.
DASHBOARD *tst_Dashboard::makeTab()
{
    m_tab.reset(new DASHBOARD);
    // The spy is attached before the event loop gets to run, so a readFinished delivered by the
    // loop is not missed.
    QSignalSpy read(m_tab.data(), &DASHBOARD::readFinished);
    m_tab->resize(1000, 700);
    m_tab->show();
    if (!read.wait(20000))
        return nullptr;
    return m_tab.data();
}

// Collects the buttons of one column from top to bottom. A block in the layout may hold several
// lines, so each block is searched for its buttons. An unknown layout name gives an empty list.
QList<QPushButton *> tst_Dashboard::lineButtons(DASHBOARD *tab, const char *layoutName)
{
    auto *layout = tab->findChild<QVBoxLayout *>(QString::fromLatin1(layoutName));
    QList<QPushButton *> buttons;
    for (int i = 0; layout && i < layout->count(); ++i) {
        // Spacers and nested layouts have no widget and are passed over.
        if (QWidget *block = layout->itemAt(i)->widget())
            buttons += block->findChildren<QPushButton *>();
    }
    return buttons;
}

// Finds the open document windows, hidden ones included, since topLevelWidgets() lists those too.
QList<DOCUMENT *> tst_Dashboard::editors()
{
    QList<DOCUMENT *> result;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<DOCUMENT *>(widget))
            result.append(window);
    }
    return result;
}

// Looks only among the actions added to the tab itself and compares the whole text, so a changed
// word or colon in a caption gives null.
QAction *tst_Dashboard::action(DASHBOARD *tab, const QString &text)
{
    for (QAction *candidate : tab->actions()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

void tst_Dashboard::headerShowsDateAndUserAsText()
{
    // The person exists since create(), and the server accepts a new version of a document only
    // with its current _rev, so that is read first.
    m_db.put("me", "person",
        { { "_rev", m_db.read("me").value("_rev") }, { "firstname", "<i>Jana</i>" }, { "surname", "Nová" },
            { "displayname", "jana" } });
    // The user cache still holds the person as read in create(); without the reload the tab could
    // show the old name.
    orvi::userCache->reload();
    DASHBOARD *tab = makeTab();
    QVERIFY(tab);
    QCOMPARE(tab->findChild<QLabel *>("f_date")->text(), QStringLiteral("<B>THURSDAY 29. MAY 2014</B>"));
    auto *name = tab->findChild<QLabel *>("f_name");
    // Markup typed into a name has to appear literally. The text alone does not prove that, as a
    // label might still render it, hence the check of the format as well.
    QCOMPARE(name->text(), QStringLiteral("<i>Jana</i> Nová, jana"));
    QCOMPARE(name->textFormat(), Qt::PlainText);
    QCOMPARE(tab->findChild<QLabel *>("f_oclock")->text(), QStringLiteral("<font size=32>7:00:00</font>"));
}

void tst_Dashboard::headerLeavesOutNamesTheUserHasNot_data()
{
    QTest::addColumn<QString>("firstname");
    QTest::addColumn<QString>("surname");
    QTest::addColumn<QString>("displayname");
    QTest::addColumn<QString>("shown");

    QTest::newRow("all three") << "Jana"
                               << "Nová"
                               << "jana"
                               << "Jana Nová, jana";
    QTest::newRow("no display name") << "Jana"
                                     << "Nová"
                                     << ""
                                     << "Jana Nová";
    // The comma belongs between the person's names and the display name, so with nothing before
    // "jana" no ", " may be left in front.
    QTest::newRow("display name only") << ""
                                       << ""
                                       << "jana"
                                       << "jana";
    QTest::newRow("surname and display name") << ""
                                              << "Nová"
                                              << "jana"
                                              << "Nová, jana";
    // Names made of blanks count as missing, so neither they nor a separator remain.
    QTest::newRow("blanks only") << " "
                                 << ""
                                 << " "
                                 << "";
}

void tst_Dashboard::headerLeavesOutNamesTheUserHasNot()
{
    QFETCH(QString, firstname);
    QFETCH(QString, surname);
    QFETCH(QString, displayname);
    QFETCH(QString, shown);
    m_db.put("me", "person",
        { { "_rev", m_db.read("me").value("_rev") }, { "firstname", firstname }, { "surname", surname },
            { "displayname", displayname } });
    orvi::userCache->reload();
    DASHBOARD *tab = makeTab();
    QVERIFY(tab);
    QCOMPARE(tab->findChild<QLabel *>("f_name")->text(), shown);
}

// Columns that are empty only because their lines have not arrived say so.
void tst_Dashboard::busySignShowsUntilAReadEnds()
{
    m_db.task("t1", QStringLiteral("Call"), QStringLiteral("2014-05-29T10:00:00"));
    // Built by hand because makeTab() returns only after the read, when the busy sign is already
    // gone.
    m_tab.reset(new DASHBOARD);
    QSignalSpy read(m_tab.data(), &DASHBOARD::readFinished);
    m_tab->resize(1000, 700);
    m_tab->show();
    auto *busy = m_tab->findChild<QWidget *>("f_busy");
    QVERIFY(busy);
    // The event loop has not been entered since show(), so this sees the state before the end of
    // the read is awaited.
    QVERIFY(busy->isVisible());
    // Neither the form's placeholder words nor separators of missing names.
    QVERIFY(!m_tab->findChild<QLabel *>("f_name")->text().startsWith(QLatin1String("f_")));
    QVERIFY(m_tab->findChild<QLabel *>("f_date")->text() != QLatin1String("f_date"));
    QVERIFY(read.wait(20000));
    QVERIFY(!busy->isVisible());
    QCOMPARE(lineButtons(m_tab.data(), "f_layout_today").size(), 1);

    m_tab->reload();
    // reload() has to show the sign within the call itself, as nothing runs between the two lines.
    QVERIFY(busy->isVisible());
    QVERIFY(read.wait(20000));
    QVERIFY(!busy->isVisible());

    // Told that its lines are of a database before, the tab drops them and
    // is busy until it has read again.
    m_tab->markStale();
    QVERIFY(busy->isVisible());
    // The blocks must have left the layout by the time markStale() returns; their deletion may
    // come later.
    QVERIFY(lineButtons(m_tab.data(), "f_layout_today").isEmpty());
    m_tab->reload();
    QVERIFY(read.wait(20000));
    QVERIFY(!busy->isVisible());
    QCOMPARE(lineButtons(m_tab.data(), "f_layout_today").size(), 1);
}

void tst_Dashboard::linesShowMomentNameAndTip()
{
    m_db.task("t1", QStringLiteral("Call & pay"), QStringLiteral("2014-05-29T10:00:00"),
        { { "description", "  Bring the invoice  " }, { "color", "#ff0000" } });
    m_db.task("t2", QStringLiteral("Blank tip"), QStringLiteral("2014-05-30T10:00:00"),
        { { "description", "   " } });
    m_db.task("t3", QStringLiteral("Stored as HTML"), QStringLiteral("2014-06-02T10:00:00"),
        { { "description", "<p> Pay <b>now</b> </p>" } });
    m_db.put("n1", "note", { { "name", "Pinned" }, { "dashboard", true }, { "icon", "note" } });
    DASHBOARD *tab = makeTab();
    QVERIFY(tab);

    const QList<QPushButton *> today = lineButtons(tab, "f_layout_today");
    QCOMPARE(today.size(), 1);
    // A single & in a button's text marks a shortcut key, so the tab doubles it to show one: "Call
    // & pay" is stored as "Call && pay".
    QCOMPARE(today.at(0)->text(), QStringLiteral("2014-05-29 10:00 Call && pay"));
    QCOMPARE(today.at(0)->toolTip(), QStringLiteral("Bring the invoice"));
    const QList<QPushButton *> tomorrow = lineButtons(tab, "f_layout_tomorrow");
    QCOMPARE(tomorrow.size(), 1);
    // A description of blanks only is trimmed to nothing and gives no tooltip.
    QVERIFY(tomorrow.at(0)->toolTip().isEmpty());
    const QList<QPushButton *> notes = lineButtons(tab, "f_layout_notes");
    QCOMPARE(notes.size(), 1);
    // The space that separates moment and name stays, though a note has no moment to put before
    // it.
    QCOMPARE(notes.at(0)->text(), QStringLiteral(" Pinned"));
    QVERIFY(tab->findChild<QScrollArea *>("f_scrollarea_notes")->isVisible());

    auto *timeline = tab->findChild<DASHBOARD_TIMELINE *>("f_timeline");
    // Of the three dated tasks only t1 is due today, and the timeline takes only that one.
    QCOMPARE(timeline->buttonIds.values(), QList<QByteArray> { "t1" });

    // A description stored as HTML shows as its text, trimmed, where the
    // tooltip is asked for.
    const QList<QPushButton *> week = lineButtons(tab, "f_layout_week");
    QCOMPARE(week.size(), 1);
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), week.at(0)->mapToGlobal(QPoint(2, 2)));
    // sendEvent() delivers at once, so the tooltip has been worked out from the HTML when the call
    // returns.
    QApplication::sendEvent(week.at(0), &help);
    QCOMPARE(week.at(0)->toolTip(), QStringLiteral("Pay now"));

    // A reload drops every line of the read before and shows the same again.
    const QPointer<QPushButton> before = today.at(0);
    QSignalSpy read(tab, &DASHBOARD::readFinished);
    tab->reload();
    QVERIFY(read.wait(20000));
    // Widgets given to deleteLater() may still be waiting for their deletion after the read; this
    // carries it out now, so that the QPointer can tell whether the old button went.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(before.isNull());
    // Three tasks and one note. Entries left over from the first read would make it 8.
    QCOMPARE(tab->buttonIds.size(), 3 + 1);
    const QList<QPushButton *> again = lineButtons(tab, "f_layout_today");
    QCOMPARE(again.size(), 1);
    QCOMPARE(again.at(0)->text(), QStringLiteral("2014-05-29 10:00 Call && pay"));
    QCOMPARE(again.at(0)->toolTip(), QStringLiteral("Bring the invoice"));
    QCOMPARE(timeline->buttonIds.values(), QList<QByteArray> { "t1" });
}

void tst_Dashboard::swatchShowsTheLineColour()
{
    m_db.task(
        "red", QStringLiteral("Red"), QStringLiteral("2014-05-29T10:00:00"), { { "color", "#ff0000" } });
    m_db.task("none", QStringLiteral("None"), QStringLiteral("2014-05-29T11:00:00"));
    // "red; x" is not a valid colour, so this line has to look like the one without any.
    m_db.task("bad", QStringLiteral("Bad"), QStringLiteral("2014-05-29T12:00:00"), { { "color", "red; x" } });
    m_db.task(
        "blue", QStringLiteral("Blue"), QStringLiteral("2014-05-29T13:00:00"), { { "color", "#0000ff" } });
    DASHBOARD *tab = makeTab();
    QVERIFY(tab);
    const QList<QPushButton *> lines = lineButtons(tab, "f_layout_today");
    QCOMPARE(lines.size(), 4);
    const QColor background = tab->palette().color(QPalette::Window);
    // The order follows the due times 10:00 to 13:00, in which the column lists its lines.
    const QList<QColor> expected { QColor(Qt::red), background, background, QColor(Qt::blue) };
    for (int i = 0; i < lines.size(); ++i) {
        QPushButton *button = lines.at(i);
        // Left of the button, in the middle of its row.
        const QImage block = button->parentWidget()->grab().toImage();
        // Half of the button's x lies between the block's left edge and the button: with the
        // button at x 20, column 10 is sampled.
        const QPoint swatch(button->x() / 2, button->geometry().center().y());
        QVERIFY2(button->x() >= 2, qPrintable(button->text()));
        QCOMPARE(block.pixelColor(swatch), expected.at(i));
        // A swatch is at most 16 pixels high, within its row.
        if (button->height() > 18) {
            // In a row of 20 pixels a centred swatch of 16 leaves 2 free above it, so the pixel at
            // y + 1 still shows the background. In a row of 18 that pixel would already belong to
            // the swatch, hence the limit.
            QCOMPARE(block.pixelColor(QPoint(swatch.x(), button->y() + 1)), background);
        }
    }
}

void tst_Dashboard::manyLinesShowWholeAndInOrder()
{
    // More lines than one batch of the tab holds: every line shows, in the
    // order the reader sent them, and goes with the next reload.
    const int count = 260;
    QVariantList docs;
    // Due times are one minute apart, so order by time equals order by number. The last one, i =
    // 259, gets the id t259 and the time 12:19, from 8 + 259 / 60 and 259 % 60.
    for (int i = 0; i < count; ++i)
        docs.append(QVariantMap { { "_id", QStringLiteral("t%1").arg(i, 3, 10, QChar('0')) },
            { "doctype", "task" }, { "status", "inprogress" }, { "name", QStringLiteral("Task %1").arg(i) },
            { "enddate",
                QStringLiteral("2014-05-30T%1:%2:00")
                    .arg(8 + i / 60, 2, 10, QChar('0'))
                    .arg(i % 60, 2, 10, QChar('0')) } });
    QScopedPointer<REQUEST> writer(TestSupport::adminRequest(m_db.name));
    // One bulk request stores all the tasks instead of 260 separate ones.
    writer->post("_bulk_docs", QVariantMap { { "docs", docs } });
    DASHBOARD *tab = makeTab();
    QVERIFY(tab);
    // The second round looks at the result of the reload that ends the first: still 260 lines, not
    // 520.
    for (int round = 0; round < 2; ++round) {
        const QList<QPushButton *> lines = lineButtons(tab, "f_layout_tomorrow");
        QCOMPARE(lines.size(), count);
        for (int i = 0; i < count; ++i)
            QVERIFY(lines.at(i)->text().endsWith(QStringLiteral(" Task %1").arg(i)));
        // Once the column has laid out its last block, each line stands
        // below the one before.
        const auto below = [&] {
            for (int i = 1; i < count; ++i) {
                // Lines sit in different blocks, so their own y values cannot be compared; both
                // are mapped to the tab first.
                if (lines.at(i)->mapTo(tab, QPoint()).y() <= lines.at(i - 1)->mapTo(tab, QPoint()).y())
                    return false;
            }
            return true;
        };
        // Layouts are worked out in the event loop, so the positions are polled until they are
        // right.
        QTRY_VERIFY(below());
        QCOMPARE(tab->buttonIds.size(), count);
        QSignalSpy read(tab, &DASHBOARD::readFinished);
        tab->reload();
        QVERIFY(read.wait(20000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void tst_Dashboard::emptyNotesHideOnlyTheNotesArea()
{
    DASHBOARD *tab = makeTab();
    QVERIFY(tab);
    // create() stores no note, so the first read finds none.
    QVERIFY(!tab->findChild<QScrollArea *>("f_scrollarea_notes")->isVisible());
    QVERIFY(tab->findChild<QWidget *>("f_button_note")->isVisible());
}

void tst_Dashboard::addActionsPresetTheNewDocument_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("editorName");
    QTest::addColumn<QDate>("date");

    QTest::newRow("task tomorrow") << "Tomorrow: Add new task"
                                   << "f_enddate" << QDate(2014, 5, 30);
    QTest::newRow("task today") << "Today: Add new task"
                                << "f_enddate" << QDate(2014, 5, 29);
    // Seven days after 29 May is 5 June. The double colon is part of the caption, which action()
    // compares exactly.
    QTest::newRow("event in 7 days") << "In 7 days:: Add new event"
                                     << "f_datetime" << QDate(2014, 6, 5);
}

void tst_Dashboard::addActionsPresetTheNewDocument()
{
    QFETCH(QString, text);
    QFETCH(QString, editorName);
    QFETCH(QDate, date);
    DASHBOARD *tab = makeTab();
    QVERIFY(tab);
    QAction *add = action(tab, text);
    QVERIFY(add);
    add->trigger();
    const QList<DOCUMENT *> windows = editors();
    // cleanup() removes the windows of the test before, so the one found here was opened by this
    // action.
    QCOMPARE(windows.size(), 1);
    auto *editor = windows.at(0)->findChild<MDateTimeEditWithCalendarBox *>(editorName);
    QVERIFY(editor);
    // The preset carries a day but no time of day, which the editor holds as midnight.
    QCOMPARE(editor->dateTime(), QDateTime(date, QTime(0, 0)));
    const QLineEdit *shown = editor->findChild<QLineEdit *>();
    QVERIFY(shown);
    // Midnight must not be shown as a time: a colon in the text would mean that the editor
    // displays hours and minutes.
    QVERIFY2(!shown->text().contains(':'), qPrintable(shown->text()));
}

void tst_Dashboard::noteFromAddNoteIsPinnedAndShows()
{
    DASHBOARD *tab = makeTab();
    QVERIFY(tab);
    action(tab, QStringLiteral("Add new note"))->trigger();
    const QList<DOCUMENT *> windows = editors();
    QCOMPARE(windows.size(), 1);
    auto *note = qobject_cast<DOCUMENT_NOTE *>(windows.at(0));
    QVERIFY(note);
    QVERIFY(note->findChild<QCheckBox *>("f_dashboard")->isChecked());
    note->findChild<QLineEdit *>("f_name")->setText(QStringLiteral("Remember the milk"));

    // Nothing here calls reload(); the read waited for has to follow from saving the note.
    QSignalSpy read(tab, &DASHBOARD::readFinished);
    // Calling through the meta-object finds the slot by name, whatever its access level.
    QMetaObject::invokeMethod(note, "slotSave");
    QVERIFY(read.wait(20000));
    const QList<QPushButton *> notes = lineButtons(tab, "f_layout_notes");
    QCOMPARE(notes.size(), 1);
    QCOMPARE(notes.at(0)->text(), QStringLiteral(" Remember the milk"));
}

void tst_Dashboard::reloadDuringAReadKeepsOneRead()
{
    m_db.task("t1", QStringLiteral("Tomorrow's"), QStringLiteral("2014-05-30T10:00:00"));
    m_db.event("e1", QStringLiteral("Meeting"), QStringLiteral("2014-05-29T09:00:00"));
    m_standIn.reset(new StandIn);
    m_db.routeThrough(*m_standIn);
    // The first read's Tomorrow events wait 2 s: its Today lines are out.
    int held = 0;
    m_standIn->setForwardDelay([&held](const StandIn::Logged &request) {
        // The count goes up only for events-by-date requests, as && stops at other paths. The
        // first sees 0 and passes, the second sees 1 and waits 2000 ms, and later ones, the
        // reload's included, pass at once.
        if (request.path.endsWith("/events-by-date") && held++ == 1)
            return 2000;
        return 0;
    });
    m_tab.reset(new DASHBOARD);
    QSignalSpy read(m_tab.data(), &DASHBOARD::readFinished);
    // Once the second request has come in, the first read is stuck halfway, which is the moment
    // the reload has to hit.
    QTRY_COMPARE_WITH_TIMEOUT(held, 2, 20000);
    QTRY_COMPARE(lineButtons(m_tab.data(), "f_layout_today").size(), 1);
    action(m_tab.data(), QStringLiteral("Reload dashboard"))->trigger();
    QVERIFY(read.wait(20000));
    // The read that was cut short must not report an end of its own.
    QCOMPARE(read.count(), 1);
    QCOMPARE(lineButtons(m_tab.data(), "f_layout_today").size(), 1);
    QCOMPARE(lineButtons(m_tab.data(), "f_layout_tomorrow").size(), 1);
    // Only the event is today's, so the timeline has one button while the tab has two lines. Lines
    // of the interrupted read, if kept, would raise both numbers.
    QCOMPARE(m_tab->findChild<DASHBOARD_TIMELINE *>("f_timeline")->buttonIds.size(), 1);
    QCOMPARE(m_tab->buttonIds.size(), 2);

    // Reloads one right after the other: the lines of one read.
    read.clear();
    m_tab->reload();
    m_tab->reload();
    m_tab->reload();
    QVERIFY(read.wait(20000));
    // Three reloads must not pile up: each column still has its one line, not one for each call.
    QCOMPARE(lineButtons(m_tab.data(), "f_layout_today").size(), 1);
    QCOMPARE(lineButtons(m_tab.data(), "f_layout_tomorrow").size(), 1);
    QCOMPARE(m_tab->findChild<DASHBOARD_TIMELINE *>("f_timeline")->buttonIds.size(), 1);
}

void tst_Dashboard::firstTickAfterMidnightReloads()
{
    // Replaces the 7:00 set in init(), so that the first read belongs to the last second of the
    // 29th.
    Clock::setNow(QDateTime(QDate(2014, 5, 29), QTime(23, 59, 59)));
    DASHBOARD *tab = makeTab();
    QVERIFY(tab);
    QSignalSpy read(tab, &DASHBOARD::readFinished);
    QMetaObject::invokeMethod(tab, "slotClock");
    QCOMPARE(read.count(), 0);
    // The clock jumps over 00:00:00, so the reload has to come from the changed date and not from
    // a tick at exactly midnight.
    Clock::setNow(QDateTime(QDate(2014, 5, 30), QTime(0, 0, 1)));
    QMetaObject::invokeMethod(tab, "slotClock");
    QVERIFY(read.wait(20000));
    QCOMPARE(tab->findChild<QLabel *>("f_date")->text(), QStringLiteral("<B>FRIDAY 30. MAY 2014</B>"));
}

void tst_Dashboard::clickingALineOpensItsEditor_data()
{
    QTest::addColumn<bool>("deleted");
    // The number of windows one click should open; the test clicks twice and expects double.
    QTest::addColumn<int>("windows");
    QTest::newRow("stored") << false << 1;
    QTest::newRow("deleted since") << true << 0;
}

void tst_Dashboard::clickingALineOpensItsEditor()
{
    QFETCH(bool, deleted);
    QFETCH(int, windows);
    m_db.task("t1", QStringLiteral("Call"), QStringLiteral("2014-05-29T10:00:00"));
    DASHBOARD *tab = makeTab();
    QVERIFY(tab);
    if (deleted) {
        QScopedPointer<REQUEST> admin(TestSupport::adminRequest(m_db.name));
        // Removed only after the read, so the line is still on the tab while its document is gone
        // from the server.
        admin->remove("t1", m_db.read("t1").value("_rev").toByteArray());
    }
    lineButtons(tab, "f_layout_today").value(0)->click();
    QCOMPARE(editors().size(), windows);
    // The list holds DOCUMENT pointers; the meta-object gives the actual class, which shows that
    // the editor fits the doctype.
    if (windows)
        QCOMPARE(editors().at(0)->metaObject()->className(), "DOCUMENT_TASK");

    // The timeline's button of the same line opens the same way.
    auto *timeline = tab->findChild<DASHBOARD_TIMELINE *>("f_timeline");
    QCOMPARE(timeline->buttonIds.size(), 1);
    timeline->buttonIds.firstKey()->click();
    // Each click opens a window of its own, even for a document already open: 2 for the stored
    // task, and 0 for the deleted one.
    QCOMPARE(editors().size(), 2 * windows);
}

void tst_Dashboard::closingDuringAReadEndsTheReader()
{
    m_standIn.reset(new StandIn);
    m_db.routeThrough(*m_standIn);
    // A large timeout, so that the reader ends because the tab closes and not because its request
    // gave up.
    MSettings::instance()->setValue(QStringLiteral("general/db-timeout"), 3600);
    bool held = false;
    m_standIn->setResponder([&held](const StandIn::Logged &request, StandIn::Answer *answer) {
        // Returning false leaves the other requests alone; only events-by-date is taken over, and
        // it gets no answer.
        if (!request.path.endsWith("/events-by-date"))
            return false;
        held = true;
        answer->neverAnswer = true;
        return true;
    });
    m_tab.reset(new DASHBOARD);
    // The QPointer turns null when the thread object is deleted, so it can be checked after the
    // tab is gone.
    QPointer<QThread> reader = m_tab->reader;
    // Closing earlier could meet a reader that is not yet waiting on the network, which is the
    // case meant here.
    QTRY_VERIFY(held);
    QVERIFY(reader->isRunning());
    m_tab.reset();
    // No event loop runs after the reset, so the tab's destructor itself has to stop the thread
    // and delete it.
    QVERIFY(!reader);
}

QTEST_MAIN(tst_Dashboard)
#include "tst_dashboard.moc"
