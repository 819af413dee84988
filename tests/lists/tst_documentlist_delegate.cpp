/*
 * Checks how DOCUMENTLIST_DELEGATE turns model values into painted cells, size hints and editors,
 * according to the type set for a column. The painting tests fill a small model, paint a cell into
 * an image or a shown view, and then examine either the texts that a recording subclass caught or
 * the pixels themselves. Formats come from settings shared by the whole process, so they are
 * written before the cell under test is painted. Rich-text reads are counted through the log
 * messages of one category. Shared state such as the clock, the default locale and the zone cache
 * pointer has to be put back before the next case runs.
 */
#include "database/clock.h"
#include "database/globals.h"
#include "database/msettings.h"
#include "database/zonescache.h"
#include "lists/documentlist_delegate.h"
#include "storefixture.h"
#include "testsupport.h"
#include "widgets/mdatetimeedit.h"
#include "widgets/mdatetimeeditwithcalendar.h"
#include "widgets/mtreeview.h"
#include "widgets/zoneicon.h"

#include <QBuffer>
#include <QImage>
#include <QLocale>
#include <QLoggingCategory>
#include <QPainter>
#include <QStandardItemModel>
#include <QTest>

namespace {

// What the delegate hands to drawDisplay, per cell.
struct Drawn
{
    QString text;
    QColor color; // the option's text colour
};

// Paints exactly as the base class does but keeps a list of texts for each cell. A cell that is
// absent from the hash never reached drawDisplay, whereas an entry holding an empty text did;
// several tests depend on that difference.
class RecordingDelegate : public DOCUMENTLIST_DELEGATE
{
public:
    explicit RecordingDelegate(QObject *parent) : DOCUMENTLIST_DELEGATE(parent) { }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // drawDisplay receives no index, so the cell has to be remembered before the base class
        // paints and calls back into it.
        m_current = index;
        DOCUMENTLIST_DELEGATE::paint(painter, option, index);
    }

    // Mutable because the paint functions are const. The keys are persistent indexes, and entries
    // pile up over repaints until a test clears the hash.
    mutable QHash<QPersistentModelIndex, QList<Drawn>> drawn;

protected:
    void drawDisplay(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect,
        const QString &text) const override
    {
        // The colour is taken from the option as the delegate passes it on, so a change made for a
        // single cell, such as red for an unreadable date, shows up here.
        drawn[m_current].append({ text, option.palette.color(QPalette::Active, QPalette::Text) });
        DOCUMENTLIST_DELEGATE::drawDisplay(painter, option, rect, text);
    }

private:
    mutable QModelIndex m_current;
};

// Background of each test image. It differs from the colours the tests expect to be painted, so a
// pixel still holding it was not painted over.
const QRgb kUntouched = qRgb(1, 2, 3);

// Paints one cell into an image of the cell's size.
QImage paintCell(
    const DOCUMENTLIST_DELEGATE &delegate, const QModelIndex &index, const QSize &size = QSize(120, 20))
{
    // The option is built by hand with a default palette and font and only the enabled state, so
    // neither selection nor focus affects the result. The cell fills the image from its top left
    // corner, which makes image coordinates and cell coordinates the same.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(kUntouched);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(QPoint(0, 0), size);
    option.palette = QPalette();
    option.font = QFont();
    option.fontMetrics = QFontMetrics(option.font);
    option.state = QStyle::State_Enabled;
    delegate.paint(&painter, option, index);
    return image;
}

// The texts drawn for index, joined; "" when nothing or only empty text was drawn.
QString drawnText(RecordingDelegate &delegate, const QModelIndex &index)
{
    // A cell painted twice gives both texts, for example "a|b". A cell that was never drawn gives
    // an empty string as well, so tests that must tell the two apart look into the hash directly.
    QStringList texts;
    for (const Drawn &d : delegate.drawn.value(index))
        texts << d.text;
    return texts.join(QLatin1Char('|'));
}

// Only writes the value. Whether a delegate that already exists takes it up is a separate matter,
// which newFormatsReachDelegatesMadeEarlier covers by calling loadSettings.
void setSetting(const char *key, const QVariant &value)
{
    MSettings::instance()->setValue(QString::fromLatin1(key), value);
}

QString letters(int count)
{
    // Runs through a to z and starts again, so index 26 is "a" once more. The varied letters make
    // a cut at the wrong place visible in a comparison.
    QString text;
    for (int i = 0; i < count; ++i)
        text += QChar(QLatin1Char('a' + i % 26));
    return text;
}

// A description with an inline picture of noise, about bytes large.
QString describedPicture(int bytes, const QString &caption)
{
    // The picture itself is a plain red square of 8 by 8 pixels; nearly all of the size comes from
    // the padding. Base64 then turns 3 bytes into 4 characters, so 1 << 20 bytes become about 1.4
    // million characters of HTML.
    const int side = 8;
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Padding after the picture keeps the data URL well formed and large.
    png.append(QByteArray(bytes, 'x'));
    // The caption is inserted as it is, so it must not contain characters that HTML treats as
    // markup. Both placeholders are filled in one call, which keeps a percent sequence in the
    // caption from being replaced in turn.
    return QStringLiteral("<p>%1</p><img src=\"data:image/png;base64,%2\">")
        .arg(caption, QString::fromLatin1(png.toBase64()));
}

// Counts the delegate's reports of reading a rich-text cell.
class ParseCounter
{
public:
    // Install it before the first paint that should count. A Qt message handler is a plain
    // function without an object, so the state is static and only one counter may exist at a time.
    // The filter rule switches on the debug messages of the category, without which there might be
    // nothing to count.
    ParseCounter()
    {
        s_count = 0;
        QLoggingCategory::setFilterRules(QStringLiteral("orvi.lists.debug=true"));
        s_previous = qInstallMessageHandler(&ParseCounter::handler);
    }
    // Also runs when a failed comparison leaves the test early, so later tests do not log through
    // this handler.
    ~ParseCounter()
    {
        qInstallMessageHandler(s_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    int count() const { return s_count; }

private:
    // Every message of the category adds one, whatever its text, so the tests depend on the
    // delegate logging there once per read and on nothing else logging there meanwhile. Other
    // messages go on to the earlier handler and stay in the test output.
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (qstrcmp(context.category, "orvi.lists") == 0)
            ++s_count;
        else
            s_previous(type, context, message);
    }
    static int s_count;
    static QtMessageHandler s_previous;
};
int ParseCounter::s_count = 0;
QtMessageHandler ParseCounter::s_previous = nullptr;

} // namespace

// Qt Test runs the private slots as tests and pairs each one with the slot of the same name ending
// in _data, whose rows it runs one by one. init and cleanup surround each row, so settings written
// for one row are not meant to reach the next.
class tst_DocumentListDelegate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }
    void init()
    {
        TestSupport::resetState();
        // Fixes today at 10 February 2015, so the row about tomorrow's date in drawsDates_data
        // does not depend on the day the test runs.
        Clock::setNow(QDateTime(QDate(2015, 2, 10), QTime(9, 30)));
    }
    void cleanup() { Clock::reset(); }

    void drawsDurations_data();
    void drawsDurations();
    void drawsDurationsInTheLocale_data();
    void drawsDurationsInTheLocale();
    void drawsDates_data();
    void drawsDates();
    void newFormatsReachDelegatesMadeEarlier();
    void drawsTextCells_data();
    void drawsTextCells();
    void fillsColourCells_data();
    void fillsColourCells();
    void drawsZoneIconsSideBySide_data();
    void drawsZoneIconsSideBySide();
    void richTextIsReadOncePerCellUntilItChanges();
    void sizesLongRichTextLikeItsShortPlainText();
    void editsDatesWithCalendarEditor_data();
    void editsDatesWithCalendarEditor();
};

void tst_DocumentListDelegate::drawsDurations_data()
{
    QTest::addColumn<int>("format"); // -1: the setting's default
    QTest::addColumn<int>("decimals"); // -1: the setting's default
    QTest::addColumn<QVariant>("hours");
    QTest::addColumn<QString>("text");

    // Zero, negative and non-numeric values all have to leave the cell without text, whichever
    // format is set.
    QTest::newRow("zero") << 3 << 2 << QVariant(0.0) << QString();
    QTest::newRow("negative") << 3 << 2 << QVariant(-1.0) << QString();
    QTest::newRow("not a number") << 1 << 2 << QVariant(QStringLiteral("soon")) << QString();
    QTest::newRow("quarter hour as clock") << 3 << 2 << QVariant(0.25) << QStringLiteral("0:15");
    QTest::newRow("minutes") << 0 << 2 << QVariant(1.5) << QStringLiteral("90.00");
    QTest::newRow("defaults are minutes, two decimals")
        << -1 << -1 << QVariant(1.5) << QStringLiteral("90.00");
    QTest::newRow("hours, one decimal") << 1 << 1 << QVariant(26.5) << QStringLiteral("26.5");
    // 26.5 hours are 26.5 / 24 = 1.104 days, shown with two decimals as 1.10.
    QTest::newRow("days") << 2 << 2 << QVariant(26.5) << QStringLiteral("1.10");
    QTest::newRow("clock past a day") << 3 << 2 << QVariant(26.5) << QStringLiteral("26:30");
    // 25.125 hours are one day, one hour and 7.5 minutes. The half minute is dropped, and the 7 is
    // not padded to 07, unlike in the clock format, where a padded "0:05" style would be a
    // different matter.
    QTest::newRow("days and H:m") << 4 << 2 << QVariant(25.125) << QStringLiteral("1d 1:7");
    QTest::newRow("days and H:m:s") << 5 << 2 << QVariant(26.5) << QStringLiteral("1d 2:30:0");
    // A number stored as text counts as a number: "0.25" is a quarter of an hour, or 15 minutes.
    QTest::newRow("number as text") << 3 << 2 << QVariant(QStringLiteral("0.25")) << QStringLiteral("0:15");
    QTest::newRow("unknown format") << 9 << 2 << QVariant(1.5) << QString();
}

void tst_DocumentListDelegate::drawsDurations()
{
    QFETCH(int, format);
    QFETCH(int, decimals);
    QFETCH(QVariant, hours);
    QFETCH(QString, text);

    if (format >= 0)
        setSetting("general/durationformat", format);
    if (decimals >= 0)
        setSetting("general/durationdecimal", decimals);
    // The duration sits in the last of three columns, so a delegate that ignored the column number
    // when looking up its type would fail here.
    QStandardItemModel model(1, 3);
    model.setData(model.index(0, 2), hours);
    RecordingDelegate delegate(nullptr);
    delegate.setColumnType(2, DOCUMENTLIST_DELEGATE::ColumnDuration);
    paintCell(delegate, model.index(0, 2));
    QCOMPARE(drawnText(delegate, model.index(0, 2)), text);
}

void tst_DocumentListDelegate::drawsDurationsInTheLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("text");
    QTest::newRow("Czech hours") << "cs_CZ" << 1 << QStringLiteral("0,70");
    // 25.7 hours times 60 are 1542 minutes. Four digits before the comma are enough to show
    // whether a group separator slips in.
    QTest::newRow("Czech minutes, no group separator") << "cs_CZ" << 0 << QStringLiteral("1542,00");
    QTest::newRow("C hours") << "C" << 1 << QStringLiteral("0.70");
}

// As the timesheet editor writes its duration.
void tst_DocumentListDelegate::drawsDurationsInTheLocale()
{
    QFETCH(QString, locale);
    QFETCH(int, format);
    QFETCH(QString, text);
    setSetting("general/durationformat", format);
    setSetting("general/durationdecimal", 2);
    // A default-constructed QLocale takes on the current default, so this keeps the value to be
    // put back.
    const QLocale before;
    QLocale::setDefault(QLocale(locale));
    QStandardItemModel model(1, 1);
    // Format 1 shows hours and gets 0.7; the other format used by the rows, 0, shows minutes and
    // gets 25.7.
    model.setData(model.index(0, 0), format == 1 ? 0.7 : 25.7);
    RecordingDelegate delegate(nullptr);
    delegate.setColumnType(0, DOCUMENTLIST_DELEGATE::ColumnDuration);
    paintCell(delegate, model.index(0, 0));
    // Comes before the comparison because a failing QCOMPARE returns from the function at once and
    // would leave the changed locale to the tests that follow.
    QLocale::setDefault(before);
    QCOMPARE(drawnText(delegate, model.index(0, 0)), text);
}

void tst_DocumentListDelegate::drawsDates_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("format");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("red");

    const int date = DOCUMENTLIST_DELEGATE::ColumnDate;
    const int dateTime = DOCUMENTLIST_DELEGATE::ColumnDateTime;
    const QVariant stored(QStringLiteral("2014-05-29T07:11:20"));
    const QDate day(2014, 5, 29);
    // The locale's own time pattern is looked up rather than written out, so the expected text
    // fits whatever locale the machine uses.
    const QString shortTime = QLocale().timeFormat(QLocale::ShortFormat);

    QTest::newRow("date of a date-time text") << date << 1 << stored << QStringLiteral("29.5.2014") << false;
    QTest::newRow("date value, slashes")
        << date << 2 << QVariant(day) << QStringLiteral("5/29/2014") << false;
    QTest::newRow("date, locale") << date << 0 << QVariant(day)
                                  << day.toString(QLocale().dateFormat(QLocale::ShortFormat)) << false;
    QTest::newRow("date-time, T") << dateTime << 3 << stored << QStringLiteral("2014-05-29T07:11:20")
                                  << false;
    QTest::newRow("date-time, blank")
        << dateTime << 4 << stored << QStringLiteral("2014-05-29 07:11:20") << false;
    QTest::newRow("date-time, dots and locale time")
        << dateTime << 1 << stored << QStringLiteral("29.5.2014 ") + QTime(7, 11, 20).toString(shortTime)
        << false;
    QTest::newRow("midnight keeps its time") << dateTime << 3 << QVariant(QDateTime(day, QTime(0, 0)))
                                             << QStringLiteral("2014-05-29T00:00:00") << false;
    QTest::newRow("date text of a date-time cell") << dateTime << 3 << QVariant(QStringLiteral("2014-05-29"))
                                                   << QStringLiteral("2014-05-29T00:00:00") << false;
    // An empty value is still drawn, as an empty text in red. It counts as unreadable just like
    // the word in the next row, which is shown unchanged.
    QTest::newRow("empty date") << date << 1 << QVariant(QString()) << QString() << true;
    QTest::newRow("the word tomorrow")
        << date << 1 << QVariant(QStringLiteral("tomorrow")) << QStringLiteral("tomorrow") << true;
    // The day after the clock's today (init): no date is marked for being ahead.
    QTest::newRow("tomorrow's date is not marked")
        << date << 3 << QVariant(QDate(2015, 2, 11)) << QStringLiteral("2015-02-11") << false;
    // Has the shape of an ISO date, but February has no 31st day, so the stored text is shown as
    // it stands and marked red.
    QTest::newRow("impossible day") << date << 3 << QVariant(QStringLiteral("2014-02-31"))
                                    << QStringLiteral("2014-02-31") << true;
    QTest::newRow("unreadable date-time")
        << dateTime << 3 << QVariant(QStringLiteral("later")) << QStringLiteral("later") << true;
    // The value can be read here and only the format is unknown, so nothing turns red. A date cell
    // is left with an empty text and a date-time cell with a single blank.
    QTest::newRow("unknown format, date") << date << 9 << stored << QString() << false;
    QTest::newRow("unknown format, date-time") << dateTime << 9 << stored << QStringLiteral(" ") << false;
}

void tst_DocumentListDelegate::drawsDates()
{
    QFETCH(int, type);
    QFETCH(int, format);
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QFETCH(bool, red);

    setSetting("general/datetimeformat", format);
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), value);
    RecordingDelegate delegate(nullptr);
    delegate.setColumnType(0, type);
    paintCell(delegate, model.index(0, 0));

    const QList<Drawn> drawn = delegate.drawn.value(model.index(0, 0));
    // Exactly one text must be drawn even when it is empty. Checking the size first also keeps
    // first() from being called on an empty list, since a failure returns here.
    QCOMPARE(drawn.size(), 1);
    QCOMPARE(drawn.first().text, text);
    // Compares two truth values, so rows that expect no mark accept any colour other than pure
    // red.
    QCOMPARE(drawn.first().color == QColor(Qt::red), red);
}

void tst_DocumentListDelegate::newFormatsReachDelegatesMadeEarlier()
{
    setSetting("general/datetimeformat", 1);
    setSetting("general/durationformat", 1);
    QStandardItemModel model(1, 2);
    model.setData(model.index(0, 0), QDate(2014, 5, 29));
    model.setData(model.index(0, 1), 0.25);
    RecordingDelegate earlier(nullptr);
    earlier.setColumnType(0, DOCUMENTLIST_DELEGATE::ColumnDate);
    earlier.setColumnType(1, DOCUMENTLIST_DELEGATE::ColumnDuration);
    paintCell(earlier, model.index(0, 0));
    paintCell(earlier, model.index(0, 1));
    // The first round proves that the old formats were really in use by this delegate, so the
    // second round shows a change and not just the initial state.
    QCOMPARE(drawnText(earlier, model.index(0, 0)), QStringLiteral("29.5.2014"));
    QCOMPARE(drawnText(earlier, model.index(0, 1)), QStringLiteral("0.25"));

    // The preferences write the settings, then reload them once.
    setSetting("general/datetimeformat", 3);
    setSetting("general/durationformat", 3);
    // Called on the class, not on the delegate, yet the delegate made above must follow.
    DOCUMENTLIST_DELEGATE::loadSettings();
    // Without this, drawnText would join both rounds to "29.5.2014|2014-05-29".
    earlier.drawn.clear();
    paintCell(earlier, model.index(0, 0));
    paintCell(earlier, model.index(0, 1));
    QCOMPARE(drawnText(earlier, model.index(0, 0)), QStringLiteral("2014-05-29"));
    QCOMPARE(drawnText(earlier, model.index(0, 1)), QStringLiteral("0:15"));
}

void tst_DocumentListDelegate::drawsTextCells_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");

    const int html = DOCUMENTLIST_DELEGATE::ColumnHtml;
    const int yesNo = DOCUMENTLIST_DELEGATE::ColumnBool;
    const QString long250 = letters(250);
    QTest::newRow("yes") << yesNo << QVariant(true) << QStringLiteral("Yes");
    QTest::newRow("no") << yesNo << QVariant(false) << QStringLiteral("No");
    QTest::newRow("no value is no") << yesNo << QVariant() << QStringLiteral("No");
    // Text longer than 100 characters is cut to the first 100 and given three dots, so 103
    // characters are drawn. The next row has exactly 100 and must stay whole, which fixes the
    // limit from both sides.
    QTest::newRow("250 characters of rich text") << html << QVariant(long250) << long250.left(100) + "...";
    QTest::newRow("exactly 100 characters") << html << QVariant(letters(100)) << letters(100);
    QTest::newRow("markup and entities go")
        << html << QVariant(QStringLiteral("<p><b>Bold</b> &amp; <i>plain</i></p>"))
        << QStringLiteral("Bold & plain");
    // The limit applies to the text left after the markup is removed; the stored string is longer
    // than 100 characters, but its text is not.
    QTest::newRow("markup does not count")
        << html << QVariant(QStringLiteral("<p><b>") + letters(100) + QStringLiteral("</b></p>"))
        << letters(100);
    // The character after the 99 letters takes two UTF-16 units, at positions 99 and 100. A cut
    // after 100 units would keep only its first half, so the whole character is dropped and 99
    // letters remain.
    QTest::newRow("cut keeps surrogate pairs whole")
        << html << QVariant(letters(99) + QString::fromUtf8("\xF0\x9F\x98\x80") + letters(10))
        << letters(99) + QStringLiteral("...");
    QTest::newRow("type 0 is ordinary")
        << 0 << QVariant(QStringLiteral("<b>x</b>")) << QStringLiteral("<b>x</b>");
    QTest::newRow("type out of range is ordinary")
        << 9 << QVariant(QStringLiteral("<b>x</b>")) << QStringLiteral("<b>x</b>");
}

void tst_DocumentListDelegate::drawsTextCells()
{
    QFETCH(int, type);
    QFETCH(QVariant, value);
    QFETCH(QString, text);

    QStandardItemModel model(1, 2);
    model.setData(model.index(0, 1), value);
    RecordingDelegate delegate(nullptr);
    // The last registration of a column counts.
    delegate.setColumnType(1, DOCUMENTLIST_DELEGATE::ColumnColor);
    delegate.setColumnType(1, type);
    QCOMPARE(delegate.columnType(model.index(0, 1)), type);
    // A column without a registered type reports 0, the same number as the ordinary type.
    QCOMPARE(delegate.columnType(model.index(0, 0)), 0);
    paintCell(delegate, model.index(0, 1), QSize(2000, 20));
    QCOMPARE(drawnText(delegate, model.index(0, 1)), text);
}

void tst_DocumentListDelegate::fillsColourCells_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QColor>("fill"); // invalid: the ordinary cell

    QTest::newRow("hexadecimal") << QStringLiteral("#00ff00") << QColor(0, 255, 0);
    QTest::newRow("keyword") << QStringLiteral("yellow") << QColor(255, 255, 0);
    // A text that names no colour still fills the cell, with black. Black is a valid QColor,
    // unlike the invalid one in the next row, which stands for a cell that is not filled.
    QTest::newRow("names no colour") << QStringLiteral("notacolour") << QColor(0, 0, 0);
    QTest::newRow("empty") << QString() << QColor();
}

void tst_DocumentListDelegate::fillsColourCells()
{
    QFETCH(QString, value);
    QFETCH(QColor, fill);

    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), value);
    RecordingDelegate delegate(nullptr);
    delegate.setColumnType(0, DOCUMENTLIST_DELEGATE::ColumnColor);
    const QImage image = paintCell(delegate, model.index(0, 0));

    if (fill.isValid()) {
        // A filled cell draws no text at all, so it must not even have an entry in the hash.
        QVERIFY(!delegate.drawn.contains(model.index(0, 0)));
        QImage expected(image.size(), image.format());
        expected.fill(fill);
        // Compares whole images, so the fill has to reach the edges and nothing may be painted on
        // top of it.
        QCOMPARE(image, expected);
    } else {
        QCOMPARE(drawnText(delegate, model.index(0, 0)), QString());
        // One sample point inside the cell shows that no fill was painted behind the empty text.
        QCOMPARE(image.pixel(5, 10), kUntouched);
    }
}

void tst_DocumentListDelegate::drawsZoneIconsSideBySide_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("width");
    // An empty string marks a place where nothing may be painted.
    QTest::addColumn<QStringList>("shown"); // the zones expected at each icon place

    const QVariantList unsorted { QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b") };
    const QStringList sorted { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") };
    QTest::newRow("three zones in id order") << QVariant(unsorted) << 120 << sorted;
    QTest::newRow("string list") << QVariant(QStringList { QStringLiteral("b"), QStringLiteral("a") }) << 120
                                 << QStringList { QStringLiteral("a"), QStringLiteral("b"), QString() };
    // Places are 24 pixels apart, as high as the cell, so a 30 pixel wide cell has room for the
    // first icon only. The loop in the test stops at the second place, because its sample point at
    // x = 32 lies outside the image.
    QTest::newRow("narrow cell drops what does not fit")
        << QVariant(unsorted) << 30 << QStringList { QStringLiteral("a"), QString(), QString() };
    QTest::newRow("unknown zone still gets its icon")
        << QVariant(QVariantList { QStringLiteral("gone") }) << 120
        << QStringList { QStringLiteral("gone"), QString() };
    QTest::newRow("a text is no list") << QVariant(QStringLiteral("a")) << 120 << QStringList { QString() };
    QTest::newRow("empty list") << QVariant(QVariantList()) << 120 << QStringList { QString() };
}

void tst_DocumentListDelegate::drawsZoneIconsSideBySide()
{
    QFETCH(QVariant, value);
    QFETCH(int, width);
    QFETCH(QStringList, shown);

    StoreDb db;
    db.create(QStringLiteral("delegatezones"));
    const QHash<QString, QColor> colours { { QStringLiteral("a"), QColor(255, 0, 0) },
        { QStringLiteral("b"), QColor(0, 255, 0) }, { QStringLiteral("c"), QColor(0, 0, 255) } };
    for (auto it = colours.cbegin(); it != colours.cend(); ++it)
        db.put(it.key().toUtf8(), "zone",
            { { QStringLiteral("name"), it.key() }, { QStringLiteral("color"), it.value().name() } });
    ZONES_CACHE cache;
    cache.reload();
    // The cache is reached through this global pointer, so it has to be filled and set before the
    // cell is painted.
    orvi::zonesCache = &cache;

    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), value);
    RecordingDelegate delegate(nullptr);
    delegate.setColumnType(0, DOCUMENTLIST_DELEGATE::ColumnZones);
    const int height = 24;
    const QImage image = paintCell(delegate, model.index(0, 0), QSize(width, height));
    // The pointer refers to a local object and is cleared before the first comparison, since a
    // failing one would return and leave it dangling. The database is dropped at this point for
    // the same reason.
    orvi::zonesCache = nullptr;
    db.drop();

    // The colour of an icon made without a colour name, used below as the expected colour for a
    // zone that the database does not have.
    const QColor none = zoneIconForColor(QString()).pixmap(16, 16).toImage().pixelColor(8, 14);
    for (int i = 0; i < shown.size(); ++i) {
        // A point on the disc of the icon at place i, left edges a cell height apart.
        const QPoint disc(i * height + 8, 14);
        // With a height of 24 the sample points lie at x = 8, 32 and 56. Those beyond the right
        // edge have no pixel to read.
        if (disc.x() >= width)
            break;
        // Three cases: background for an empty place, the zone's own colour if it is one of the
        // three stored, and otherwise the colour of the icon without one.
        const QColor expected = shown.at(i).isEmpty() ? QColor(kUntouched) : colours.value(shown.at(i), none);
        QCOMPARE(image.pixelColor(disc), expected);
    }
    QVERIFY(!delegate.drawn.contains(model.index(0, 0)));
}

void tst_DocumentListDelegate::richTextIsReadOncePerCellUntilItChanges()
{
    QStandardItemModel model(3, 1);
    model.setData(model.index(0, 0), describedPicture(1 << 20, QStringLiteral("first")));
    model.setData(model.index(1, 0), describedPicture(1 << 20, QStringLiteral("second")));
    model.setData(model.index(2, 0), QStringLiteral("<b>third</b>"));
    MTreeView view;
    view.setObjectName(QStringLiteral("delegateview"));
    // The view is the parent and deletes the delegate; setItemDelegate alone would not take
    // ownership.
    auto *delegate = new RecordingDelegate(&view);
    delegate->setColumnType(0, DOCUMENTLIST_DELEGATE::ColumnHtml);
    view.setItemDelegate(delegate);
    view.setModel(&model);
    view.resize(400, 300);

    // Takes the last text because the view may paint a cell more than once before the test looks.
    const auto lastDrawn = [&](int row) {
        const QList<Drawn> drawn = delegate->drawn.value(model.index(row, 0));
        return drawn.isEmpty() ? QString() : drawn.last().text;
    };
    const auto repaint = [&] {
        delegate->drawn.clear();
        // repaint() paints at once instead of queueing an update, so the new texts can be read as
        // soon as the lambda returns.
        view.viewport()->repaint();
    };

    // Created before the view is shown, so that the very first read of each cell is counted.
    ParseCounter parses;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The first paint arrives through the event loop, so this waits for the third row instead of
    // checking once.
    QTRY_COMPARE(lastDrawn(2), QStringLiteral("third"));
    // In plain text the picture becomes a single object replacement character behind the caption.
    QCOMPARE(lastDrawn(0), QStringLiteral("first") + QChar(QChar::ObjectReplacementCharacter));
    // Three cells, three reads, however often the view asked for sizes and painted while it was
    // being shown.
    QCOMPARE(parses.count(), 3);

    // Repaints and size hints read what was kept.
    for (int i = 0; i < 5; ++i) {
        repaint();
        QCOMPARE(lastDrawn(1), QStringLiteral("second") + QChar(QChar::ObjectReplacementCharacter));
        view.itemDelegate()->sizeHint(QStyleOptionViewItem(), model.index(0, 0));
    }
    QCOMPARE(parses.count(), 3);

    // A changed cell is read again, and only that one.
    model.setData(model.index(1, 0), QStringLiteral("<i>changed</i>"));
    repaint();
    QCOMPARE(lastDrawn(1), QStringLiteral("changed"));
    QCOMPARE(lastDrawn(2), QStringLiteral("third"));
    // Three reads from the start plus one for the changed cell.
    QCOMPARE(parses.count(), 4);

    // Rows that move show their own text, not the one kept for their place.
    model.removeRow(0);
    repaint();
    // "changed" moves from row 1 to row 0 and "third" from row 2 to row 1. Only the texts are
    // checked here, so the cells may be read again after a move.
    QCOMPARE(lastDrawn(0), QStringLiteral("changed"));
    QCOMPARE(lastDrawn(1), QStringLiteral("third"));

    // Another model in the same view has its own cells.
    QStandardItemModel other(1, 1);
    // Row 0, column 0 exists in both models, so text kept by position alone would show up here as
    // "changed".
    other.setData(other.index(0, 0), QStringLiteral("<p>other</p>"));
    view.setModel(&other);
    repaint();
    // value(0) yields an empty entry if nothing was drawn, so the test then fails with a message
    // instead of reading past the end of the list.
    QCOMPARE(delegate->drawn.value(other.index(0, 0)).value(0).text, QStringLiteral("other"));
}

void tst_DocumentListDelegate::sizesLongRichTextLikeItsShortPlainText()
{
    const QString caption = letters(150);
    QStandardItemModel model(2, 1);
    model.setData(model.index(0, 0), describedPicture(1 << 20, caption));
    // This column is rich text too. The 103 characters exceed the limit, but cutting them to 100
    // and adding the dots gives the same text again, so both rows should show the same thing and
    // need the same size.
    model.setData(model.index(1, 0), caption.left(100) + QStringLiteral("..."));
    DOCUMENTLIST_DELEGATE delegate(nullptr);
    delegate.setColumnType(0, DOCUMENTLIST_DELEGATE::ColumnHtml);

    QStyleOptionViewItem option;
    // A width of -1 stands for no given column width, and the text is then measured on one line.
    option.rect = QRect(0, 0, -1, 0);
    const QSize unwrapped = delegate.sizeHint(option, model.index(1, 0));
    QCOMPARE(delegate.sizeHint(option, model.index(0, 0)), unwrapped);
    QVERIFY(unwrapped.width() > 100);

    // A narrow column wraps the text onto more lines.
    option.rect = QRect(0, 0, 60, 0);
    const QSize wrapped = delegate.sizeHint(option, model.index(0, 0));
    // The rows must agree when wrapped as well, so neither the large picture nor the 50 letters
    // that were cut off may add to the height.
    QCOMPARE(delegate.sizeHint(option, model.index(1, 0)), wrapped);
    QVERIFY(wrapped.height() > unwrapped.height());
}

void tst_DocumentListDelegate::editsDatesWithCalendarEditor_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QVariant>("edited");

    // The stored text carries a time, but the edited value of a date column is a plain QDate. The
    // date-time row changes both the day and the time.
    QTest::newRow("date") << int(DOCUMENTLIST_DELEGATE::ColumnDate)
                          << QVariant(QStringLiteral("2014-05-29T07:11:20")) << QVariant(QDate(2014, 6, 2));
    QTest::newRow("date-time") << int(DOCUMENTLIST_DELEGATE::ColumnDateTime)
                               << QVariant(QStringLiteral("2014-05-29T07:11:20"))
                               << QVariant(QDateTime(QDate(2014, 6, 2), QTime(8, 45)));
}

void tst_DocumentListDelegate::editsDatesWithCalendarEditor()
{
    QFETCH(int, type);
    QFETCH(QVariant, stored);
    QFETCH(QVariant, edited);

    setSetting("general/datetimeformat", 3);
    QStandardItemModel model(1, 2);
    model.setData(model.index(0, 0), stored);
    model.setData(model.index(0, 1), QStringLiteral("text"));
    DOCUMENTLIST_DELEGATE delegate(nullptr);
    delegate.setColumnType(0, type);
    QWidget parent;
    const QModelIndex cell = model.index(0, 0);

    // Declared after the parent widget and so destroyed before it. The editor then leaves its
    // parent's list of children and is not deleted twice.
    QScopedPointer<QWidget> editor(delegate.createEditor(&parent, QStyleOptionViewItem(), cell));
    auto *calendar = qobject_cast<MDateTimeEditWithCalendar *>(editor.data());
    QVERIFY(calendar);
    QCOMPARE(calendar->parentWidget(), &parent);
    QVERIFY(dynamic_cast<MDateTimeEdit *>(calendar->inner()));

    delegate.setEditorData(calendar, cell);
    // Reads the stored text independently of the delegate, to have something to compare the
    // editor's content with.
    const QDateTime read = QDateTime::fromString(stored.toString(), Qt::ISODate);
    if (type == DOCUMENTLIST_DELEGATE::ColumnDate)
        QCOMPARE(calendar->date(), read.date());
    else
        QCOMPARE(calendar->dateTime(), read);

    if (type == DOCUMENTLIST_DELEGATE::ColumnDate)
        calendar->setDate(edited.toDate());
    else
        calendar->setDateTime(edited.toDateTime());
    // Editing the widget is not enough for this check; the value is handed over to the model by
    // this call, as a view would do when it commits an editor.
    delegate.setModelData(calendar, &model, cell);
    QCOMPARE(model.data(cell, Qt::EditRole), edited);

    // A day picked in the calendar goes straight into the cell.
    calendar->slotDateChosen(QDate(2014, 7, 1));
    // No setModelData call comes in between, so the editor must already be tied to its cell by the
    // earlier delegate calls. The expected value is a plain date for both column types.
    QCOMPARE(model.data(cell, Qt::EditRole), QVariant(QDate(2014, 7, 1)));

    // Other columns keep the ordinary editor.
    QScopedPointer<QWidget> plain(delegate.createEditor(&parent, QStyleOptionViewItem(), model.index(0, 1)));
    // Column 1 has no registered type. The cast yields null for any other kind of editor, and for
    // none at all.
    QVERIFY(!qobject_cast<MDateTimeEditWithCalendar *>(plain.data()));
}

// Supplies main() together with the application object that widgets and pixmaps need. The include
// after it is required because the Q_OBJECT class is declared in a source file and not in a
// header.
QTEST_MAIN(tst_DocumentListDelegate)
#include "tst_documentlist_delegate.moc"
