/*
 * Tests the date-time field, its combo box with quick choices and the variants with a calendar
 * button. A value is written in the format chosen by the setting "general/datetimeformat"; typed
 * text is read by that format first and then by other known ones, and turns red when none fits.
 * The chosen format is shared by all editors and is read again by readDateFormat and whenever an
 * editor is built, so a test must choose it before creating its field. Today's date comes from
 * Clock, which the tests set, so missing years and quick choices have fixed results.
 */
#include "database/clock.h"
#include "database/msettings.h"
#include "testsupport.h"
#include "widgets/mdatetimeedit.h"
#include "widgets/mdatetimeeditbox.h"
#include "widgets/mdatetimeeditwithcalendar.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCalendarWidget>
#include <QDialog>
#include <QLocale>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Storing the setting alone does not reach the editors that already exist; readDateFormat takes
// the new index over for all of them.
void useFormat(int index)
{
    MSettings::instance()->setValue(QStringLiteral("general/datetimeformat"), index);
    MDateTimeEdit::readDateFormat();
}

bool isRed(const QWidget &widget)
{
    return widget.palette().color(QPalette::Active, QPalette::Text) == QColor(Qt::red);
}

} // namespace

class tst_MDateTimeEdit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init()
    {
        TestSupport::resetState();
        // Today is Tuesday, 10 February 2015 unless a test sets another day. Expected dates
        // without a year rest on this.
        Clock::setNow(QDateTime(QDate(2015, 2, 10), QTime(9, 30)));
    }
    void cleanup() { Clock::reset(); }

    void writesValueInChosenFormat_data();
    void writesValueInChosenFormat();
    void readsTypedText_data();
    void readsTypedText();
    void leapDayReads_data();
    void leapDayReads();
    void unreadableTextTurnsRed();
    void textOfSetValueReadsBackUnchanged();
    void lastEditorBuiltDecidesFormat();
    void quickChoices_data();
    void quickChoices();
    void boxConsumesReturnAndEscape();
    void calendarWritesIntoEditableCell();
    void calendarPopupPicksDate();
};

void tst_MDateTimeEdit::writesValueInChosenFormat_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QDateTime>("value");
    QTest::addColumn<QString>("text");

    const QDateTime morning(QDate(2014, 5, 29), QTime(7, 11, 20));
    // Formats 1 and 2 end in the locale's short time, so the expected text is built from the same
    // locale and the rows hold on any machine.
    const QString shortTime = QTime(7, 11, 20).toString(QLocale().timeFormat(QLocale::ShortFormat));
    QTest::newRow("index 1") << 1 << morning << QStringLiteral("29.5.2014 ") + shortTime;
    QTest::newRow("index 2") << 2 << morning << QStringLiteral("5/29/2014 ") + shortTime;
    QTest::newRow("index 3") << 3 << morning << QStringLiteral("2014-05-29T07:11:20");
    QTest::newRow("index 4") << 4 << morning << QStringLiteral("2014-05-29 07:11:20");
    // Midnight stands for "no time given", so the time part is left out.
    QTest::newRow("midnight shows the date alone")
        << 3 << QDateTime(QDate(2014, 5, 29), QTime(0, 0)) << QStringLiteral("2014-05-29");
    // The text shows only zeros, yet the value is not midnight: the time must be compared with its
    // milliseconds and not by its written form.
    QTest::newRow("half a second past midnight shows the time")
        << 3 << QDateTime(QDate(2014, 5, 29), QTime(0, 0, 0, 500)) << QStringLiteral("2014-05-29T00:00:00");
    QTest::newRow("invalid value is empty") << 1 << QDateTime() << QString();
}

void tst_MDateTimeEdit::writesValueInChosenFormat()
{
    QFETCH(int, format);
    QFETCH(QDateTime, value);
    QFETCH(QString, text);

    useFormat(format);
    MDateTimeEdit edit;
    edit.setDateTime(value);
    QCOMPARE(edit.text(), text);

    MDateTimeEdit dateOnly;
    dateOnly.setDate(QDate(2014, 5, 29));
    dateOnly.setDateValue(QDate(2014, 5, 29));
    QCOMPARE(dateOnly.text(),
        QDate(2014, 5, 29)
            .toString(format == 1 ? QStringLiteral("d.M.yyyy")
                    : format == 2 ? QStringLiteral("M/d/yyyy")
                                  : QStringLiteral("yyyy-MM-dd")));
}

void tst_MDateTimeEdit::readsTypedText_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected"); // invalid: unreadable

    // The time defaults to midnight, which is what a text with a date alone must give.
    const auto at = [](int y, int m, int d, int h = 0, int min = 0, int s = 0) {
        return QDateTime(QDate(y, m, d), QTime(h, min, s));
    };
    QTest::newRow("full date-time") << 3 << QStringLiteral("2014-05-29T07:11:20")
                                    << at(2014, 5, 29, 7, 11, 20);
    QTest::newRow("date alone by the shortened format")
        << 1 << QStringLiteral("29.5.2014") << at(2014, 5, 29);
    QTest::newRow("hours and minutes") << 4 << QStringLiteral("2014-05-29 07:11") << at(2014, 5, 29, 7, 11);
    // The chosen format only comes first: the dotted, slashed and ISO forms are understood under
    // another format too.
    QTest::newRow("dotted date under ISO format") << 3 << QStringLiteral("29.5.2014") << at(2014, 5, 29);
    QTest::newRow("ISO date under dotted format") << 1 << QStringLiteral("2014-05-29") << at(2014, 5, 29);
    QTest::newRow("slashed date under dotted format") << 1 << QStringLiteral("5/29/2014") << at(2014, 5, 29);
    // The missing year is taken from Clock, here 2015.
    QTest::newRow("no year is this year") << 1 << QStringLiteral("29.5.") << at(2015, 5, 29);
    QTest::newRow("no year, no dot") << 1 << QStringLiteral("29.5") << at(2015, 5, 29);
    QTest::newRow("two-digit year 14") << 1 << QStringLiteral("29.5.14") << at(2014, 5, 29);
    QTest::newRow("two-digit year 00 is 2000") << 1 << QStringLiteral("1.1.00") << at(2000, 1, 1);
    // Two digits need a century. With the clock in 2015, 99 goes back to 1999, while 30 is near
    // enough to be read as 2030.
    QTest::newRow("birth year 99 is 1999") << 1 << QStringLiteral("5.5.99") << at(1999, 5, 5);
    QTest::newRow("two-digit year near future") << 1 << QStringLiteral("5.5.30") << at(2030, 5, 5);
    // Qt reads a two-digit 00 as 1900. The correction to 2000 must look at what was typed, or it
    // would also move a year written in full.
    QTest::newRow("typed 1900 stays") << 1 << QStringLiteral("1.1.1900") << at(1900, 1, 1);
    QTest::newRow("empty") << 1 << QString() << QDateTime();
    QTest::newRow("words") << 1 << QStringLiteral("next week") << QDateTime();
    // The text has the right form, but February has no day 31, so it must fail and not roll over
    // into March.
    QTest::newRow("impossible day") << 1 << QStringLiteral("31.2.2014") << QDateTime();
}

void tst_MDateTimeEdit::readsTypedText()
{
    QFETCH(int, format);
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);

    useFormat(format);
    MDateTimeEdit edit;
    edit.setText(text);
    QCOMPARE(edit.dateTime(), expected);
    QCOMPARE(edit.date(), expected.isValid() ? expected.date() : QDate());
    // Setting an empty text on an empty field changes nothing, so the colour is not checked here;
    // unreadableTextTurnsRed covers the empty field by clearing a filled one.
    if (!text.isEmpty())
        QCOMPARE(isRed(edit), !expected.isValid());
}

void tst_MDateTimeEdit::leapDayReads_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("expected"); // null: unreadable

    const QDate leapYear(2016, 3, 1);
    // Without a year in the text Qt assumes 1900, which had no 29 February. The current year has
    // to be put in before the date is parsed; adding it afterwards would be too late.
    QTest::newRow("no year in a leap year") << leapYear << 1 << QStringLiteral("29.2.") << QDate(2016, 2, 29);
    QTest::newRow("no year, no dot") << leapYear << 1 << QStringLiteral("29.2") << QDate(2016, 2, 29);
    QTest::newRow("no year in 2015") << QDate(2015, 3, 1) << 1 << QStringLiteral("29.2.") << QDate();
    // The same trap with two digits: 00 read as 1900 is no valid date, but 2000 was a leap year.
    QTest::newRow("00 is the leap year 2000")
        << leapYear << 1 << QStringLiteral("29.2.00") << QDate(2000, 2, 29);
    QTest::newRow("16") << leapYear << 1 << QStringLiteral("29.2.16") << QDate(2016, 2, 29);
    // 2015 had no 29 February. The text must stay unreadable and not slip to a neighbouring day or
    // year.
    QTest::newRow("15 has none") << leapYear << 1 << QStringLiteral("29.2.15") << QDate();
    QTest::newRow("slashed 00") << leapYear << 2 << QStringLiteral("2/29/00") << QDate(2000, 2, 29);
    QTest::newRow("slashed, no year") << leapYear << 2 << QStringLiteral("2/29") << QDate(2016, 2, 29);
}

void tst_MDateTimeEdit::leapDayReads()
{
    QFETCH(QDate, today);
    QFETCH(int, format);
    QFETCH(QString, text);
    QFETCH(QDate, expected);

    // The clock is set before the text, because the missing year is filled in from it while the
    // text is read.
    Clock::setNow(QDateTime(today, QTime(9, 30)));
    useFormat(format);
    MDateTimeEdit edit;
    edit.setText(text);
    QCOMPARE(edit.date(), expected);
}

void tst_MDateTimeEdit::unreadableTextTurnsRed()
{
    useFormat(1);
    MDateTimeEdit edit;
    edit.setText(QStringLiteral("29.5.2014"));
    QVERIFY(!isRed(edit));
    edit.setText(QStringLiteral("29.5.2014x!"));
    QVERIFY(isRed(edit));
    QVERIFY(!edit.dateTime().isValid());
    QVERIFY(edit.date().isNull());
    // Selected text has a colour of its own, and an inactive window its own palette group, so both
    // must turn red as well.
    QCOMPARE(edit.palette().color(QPalette::Inactive, QPalette::HighlightedText), QColor(Qt::red));
    edit.setText(QStringLiteral("30.5.2014"));
    // Readable text must bring back the application's colour, not some fixed one, or the field
    // would clash with a dark theme.
    QCOMPARE(edit.palette().color(QPalette::Active, QPalette::Text),
        QApplication::palette().color(QPalette::Active, QPalette::Text));
    // An empty field is invalid as well.
    edit.clear();
    QVERIFY(isRed(edit));
}

void tst_MDateTimeEdit::textOfSetValueReadsBackUnchanged()
{
    // Format 0 is included here, where only the way there and back counts. A year like 1950 would
    // become ambiguous if a format wrote just two digits of it.
    for (int format = 0; format <= 4; ++format) {
        useFormat(format);
        MDateTimeEdit edit;
        const QDateTime value(QDate(1950, 3, 4), QTime(0, 0));
        edit.setDateTime(value);
        QCOMPARE(edit.dateTime(), value);
    }
}

void tst_MDateTimeEdit::lastEditorBuiltDecidesFormat()
{
    useFormat(1);
    MDateTimeEdit first;
    MSettings::instance()->setValue(QStringLiteral("general/datetimeformat"), 3);
    // Building the second editor reads the setting again. The first one was made under format 1
    // but now writes in format 3, since the index belongs to the class and not to the object.
    MDateTimeEdit second;
    first.setDate(QDate(2014, 5, 29));
    QCOMPARE(first.text(), QStringLiteral("2014-05-29"));
    QCOMPARE(MDateTimeEdit::formatIndex(), 3);
}

void tst_MDateTimeEdit::quickChoices_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QDate>("expected");

    const QDate tuesday(2015, 2, 10);
    QTest::newRow("today") << tuesday << "Today" << tuesday;
    QTest::newRow("tomorrow") << tuesday << "Tomorrow" << QDate(2015, 2, 11);
    // "This friday" is the first Friday from today on, today included: from Tuesday the 10th it is
    // the 13th, from Saturday the 14th already the 20th.
    QTest::newRow("this friday from tuesday") << tuesday << "This friday" << QDate(2015, 2, 13);
    QTest::newRow("this friday on friday") << QDate(2015, 2, 13) << "This friday" << QDate(2015, 2, 13);
    QTest::newRow("this friday from saturday") << QDate(2015, 2, 14) << "This friday" << QDate(2015, 2, 20);
    QTest::newRow("this friday from sunday") << QDate(2015, 2, 15) << "This friday" << QDate(2015, 2, 20);
    // "Next friday" is the Friday of the following week, with weeks starting on Monday. Tuesday
    // the 10th and Saturday the 14th lie in the same week, so both give the 20th.
    QTest::newRow("next friday from tuesday") << tuesday << "Next friday" << QDate(2015, 2, 20);
    QTest::newRow("next friday from saturday") << QDate(2015, 2, 14) << "Next friday" << QDate(2015, 2, 20);
    QTest::newRow("plus week") << tuesday << "Plus week" << QDate(2015, 2, 17);
    QTest::newRow("plus 2 weeks") << tuesday << "Plus 2 weeks" << QDate(2015, 2, 24);
    QTest::newRow("plus 3 weeks") << tuesday << "Plus 3 weeks" << QDate(2015, 3, 3);
    QTest::newRow("end of month") << tuesday << "End of month" << QDate(2015, 2, 28);
    QTest::newRow("end of month on its last day")
        << QDate(2015, 1, 31) << "End of month" << QDate(2015, 1, 31);
    // Months here are blocks of 30 days and not calendar months: 10 February plus 30 days is 12
    // March, and plus 180 days is 9 August.
    QTest::newRow("plus month counts 30 days") << tuesday << "Plus month" << QDate(2015, 3, 12);
    QTest::newRow("plus 2 months") << tuesday << "Plus 2 months" << QDate(2015, 4, 11);
    QTest::newRow("plus 3 months") << tuesday << "Plus 3 months" << QDate(2015, 5, 11);
    QTest::newRow("plus 6 months") << tuesday << "Plus 6 months" << QDate(2015, 8, 9);
    QTest::newRow("end of year") << tuesday << "End of year" << QDate(2015, 12, 31);
    // 2016 has 366 days, so 365 days from 10 January end one day short of the same date.
    QTest::newRow("plus year counts 365 days") << QDate(2016, 1, 10) << "Plus year" << QDate(2017, 1, 9);
}

void tst_MDateTimeEdit::quickChoices()
{
    QFETCH(QDate, today);
    QFETCH(QString, choice);
    QFETCH(QDate, expected);

    useFormat(3);
    // A minute before midnight, to show that the time of day does not push the result into the
    // next day.
    Clock::setNow(QDateTime(today, QTime(23, 59)));
    MDateTimeEditBox box;
    QCOMPARE(box.count(), 14);
    const int index = box.findText(choice);
    QVERIFY(index >= 0);
    // A date far from all the expected ones, so that a choice without effect cannot pass.
    box.setDate(QDate(2000, 1, 1));
    // findText only looks the item up. Sending the signal by hand stands for the user's pick, and
    // it works again for an item that is already chosen.
    emit box.activated(index);
    QCOMPARE(box.date(), expected);
    QCOMPARE(box.currentText(), expected.toString(Qt::ISODate));

    // Choosing the same item again computes the date anew.
    Clock::setNow(QDateTime(today.addDays(1), QTime(8, 0)));
    emit box.activated(index);
    // The item's data is the code of the choice, from which quickDate works out the date for any
    // given day.
    QCOMPARE(box.date(), MDateTimeEditBox::quickDate(box.itemData(index).toInt(), today.addDays(1)));
}

void tst_MDateTimeEdit::boxConsumesReturnAndEscape()
{
    QDialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    auto *box = new MDateTimeEditBox(&dialog);
    auto *ok = new QPushButton(QStringLiteral("OK"), &dialog);
    // A default button would accept the dialog on Return, and Escape would reject it, if the box
    // let these keys through to the dialog.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    layout->addWidget(box);
    layout->addWidget(ok);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    box->setFocus();
    box->setEditText(QStringLiteral("29.5.2014"));

    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClick(box, Qt::Key_Enter);
    QTest::keyClick(box, Qt::Key_Escape);
    // A rejected dialog has the result 0 too, as has one still open, so only its visibility shows
    // that Escape was held back.
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), 0);
    // An editable combo box normally adds the typed text as a new item on Return; the list must
    // keep its 14 choices.
    QCOMPARE(box->count(), 14);
    QCOMPARE(box->currentText(), QStringLiteral("29.5.2014"));
}

void tst_MDateTimeEdit::calendarWritesIntoEditableCell()
{
    useFormat(3);
    QStandardItemModel model(1, 2);
    // Watches the model during the test and reports a breach of the item model rules as a test
    // failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setItem(0, 0, new QStandardItem(QStringLiteral("old")));
    auto *fixed = new QStandardItem(QStringLiteral("fixed"));
    fixed->setEditable(false);
    model.setItem(0, 1, fixed);

    MDateTimeEditWithCalendar editable(new MDateTimeEdit(nullptr));
    // With an index set, a chosen date goes into the field and also into the cell, as a QDate
    // under the edit role.
    editable.setModelIndex(model.index(0, 0));
    editable.slotDateChosen(QDate(2014, 5, 29));
    QCOMPARE(editable.date(), QDate(2014, 5, 29));
    QCOMPARE(model.data(model.index(0, 0), Qt::EditRole), QVariant(QDate(2014, 5, 29)));

    MDateTimeEditWithCalendarPlain readOnly;
    readOnly.setModelIndex(model.index(0, 1));
    readOnly.slotDateChosen(QDate(2014, 5, 30));
    // The field takes the date although the cell is not editable; only the write to the model is
    // left out.
    QCOMPARE(readOnly.dateTime(), QDateTime(QDate(2014, 5, 30), QTime(0, 0)));
    QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("fixed"));

    // Without an index only the field changes.
    MDateTimeEditWithCalendarBox box;
    box.slotDateChosen(QDate(2014, 6, 1));
    QCOMPARE(box.date(), QDate(2014, 6, 1));
}

void tst_MDateTimeEdit::calendarPopupPicksDate()
{
    MSettings::instance()->setValue(QStringLiteral("general/datetimeweekstartsunday"), false);
    useFormat(3);
    MDateTimeEditWithCalendarBox field;
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));

    // Starts with the wrong day on purpose, so that Monday can only have come from the calendar.
    Qt::DayOfWeek firstDay = Qt::Sunday;
    QString title;
    // click() below returns only after the calendar has closed, so the picking must be arranged
    // beforehand. The timer fires in the event loop that runs while the calendar is open.
    QTimer::singleShot(0, &field, [&]() {
        auto *calendar = field.findChild<QCalendarWidget *>();
        QVERIFY(calendar);
        firstDay = calendar->firstDayOfWeek();
        title = calendar->window()->windowTitle();
        calendar->setSelectedDate(QDate(2014, 5, 29));
        // Selecting a date is not enough; the activated signal, which a double click or Enter
        // would send, confirms it and closes the calendar.
        emit calendar->activated(QDate(2014, 5, 29));
    });
    field.findChild<QToolButton *>()->click();

    QCOMPARE(field.date(), QDate(2014, 5, 29));
    QCOMPARE(firstDay, Qt::Monday);
    QCOMPARE(title, QStringLiteral("Calendar: pick a date"));
    // The calendar is created for each opening and must be gone afterwards, or the field would
    // collect one with every click.
    QVERIFY(!field.findChild<QCalendarWidget *>());
}

QTEST_MAIN(tst_MDateTimeEdit)
#include "tst_mdatetimeedit.moc"
