/*
 * Opens the preferences dialog on known settings, works its widgets by object name and checks what
 * OK or Cancel leaves in MSettings. State passes between test and dialog through the one MSettings
 * instance, so a test must seed its keys before it creates the dialog and read them back after the
 * button is pressed. The tests with a _data twin run once for each row, and init() resets the
 * state before each of those runs.
 */
#include "database/msettings.h"
#include "preferences/preferences.h"
#include "testsupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

namespace {

// Null comes back both when the name is unknown and when the widget has another type than T, so
// the warning covers either mistake.
template <typename T> T *child(QWidget *dialog, const char *name)
{
    T *found = dialog->findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning() << "no widget" << name;
    return found;
}

// Opens the dialog on the current settings and presses OK.
void openAndAccept(const std::function<void(PREFERENCES *)> &edit = nullptr)
{
    // The dialog has to be on the heap because OK makes it delete itself. QPointer turns null at
    // that moment, which is what the wait below looks for.
    QPointer<PREFERENCES> dialog = new PREFERENCES(nullptr);
    // The edit runs after the dialog is built and before OK, so it stands for what a user types.
    // An empty std::function tests as false and leaves the loaded values alone.
    if (edit)
        edit(dialog);
    child<QPushButton>(dialog, "f_ok")->click();
    // OK deletes the dialog once control is back in the event loop.
    QTRY_VERIFY(dialog.isNull());
}

} // namespace

// What the preferences dialog reads from the settings and writes back.
class tst_PreferenceSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void emptySettingsSaveTheDefaults_data();
    void emptySettingsSaveTheDefaults();
    void okWritesEverythingBeforeSignallingOnce();
    void cancelWritesNothing();
    void storedValuesOutsideTheRangesSaveAsTheBounds_data();
    void storedValuesOutsideTheRangesSaveAsTheBounds();
    void toolbarStyleOffersThreeStyles();
    void exportTextsAreTrimmedWhereAsked_data();
    void exportTextsAreTrimmedWhereAsked();
};

void tst_PreferenceSettings::initTestCase()
{
    TestSupport::initTestCase();
}

void tst_PreferenceSettings::init()
{
    TestSupport::resetState();
}

// Each row is a key and the value that OK must store for it when nothing was stored before. The
// key doubles as the row name, so a failure names the setting at once.
void tst_PreferenceSettings::emptySettingsSaveTheDefaults_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("expected");
    const QList<QPair<const char *, QVariant>> defaults = {
        { "general/iconsize", 32 },
        { "general/toolbarstyle", 3 },
        { "general/durationformat", 0 },
        { "general/durationdecimal", 2 },
        { "general/datetimeformat", 0 },
        { "general/datetimeweekstartsunday", false },
        { "general/showsplash", true },
        { "general/project-dblclk-edit", true },
        { "general/db-timeout", 15 },
        { "general/save-google-map", true },
        { "previews/events_max", 5 },
        { "previews/tasks_max", 5 },
        { "previews/tasks_view_stopped", false },
        { "previews/tasks_view_canceled", false },
        { "previews/tasks_view_finished", false },
        { "previews/tasks_view_time", false },
        { "previews/timesheets_max", 5 },
        { "previews/persons_max", 5 },
        { "Export/decimal", QStringLiteral(".") },
        { "Export/dateformat", QStringLiteral("yyyy-MM-dd HH:mm:ss") },
        { "Export/csvSeparator", QStringLiteral(";") },
        { "Export/codepage", QString() },
        { "Export/csvHeaders", true },
        { "general/dashboard-task-without-end", true },
        { "general/check-new-version", true },
        { "general/dashboard-show-foreign", true },
        { "general/timetracker-show-foreign", true },
        { "general/make-consistency-check", true },
        { "general/only-one-tab-with-list", true },
        { "general/check_user", true },
        { "phone/imei", QString() },
        { "phone/heartbeat", 5 },
        { "mail/limitkb", 20000 },
    };
    for (const auto &row : defaults)
        QTest::newRow(row.first) << QString::fromLatin1(row.first) << row.second;
}

void tst_PreferenceSettings::emptySettingsSaveTheDefaults()
{
    QFETCH(QString, key);
    QFETCH(QVariant, expected);
    openAndAccept();
    MSettings *settings = MSettings::instance();
    // A missing key would read as an empty text, the very value expected for "phone/imei" and
    // "Export/codepage". Only this check tells "saved as empty" from "not saved".
    QVERIFY2(settings->contains(key), qPrintable(key));
    // The settings file gives every value back as text.
    QCOMPARE(settings->value(key).toString(), expected.toString());
}

// Whoever listens to preferencesChanged may read any setting at once, so the values have to be
// stored before the signal goes out. One edited and one untouched key are sampled from inside the
// signal.
void tst_PreferenceSettings::okWritesEverythingBeforeSignallingOnce()
{
    // Stored 48 and typed 64 differ, so a handler that ran too early would see 48.
    MSettings::instance()->setValue(QStringLiteral("general/iconsize"), 48);
    QPointer<PREFERENCES> dialog = new PREFERENCES(nullptr);
    child<QSpinBox>(dialog, "f_iconsize")->setValue(64);
    QStringList seen;
    // Sender and receiver live in the same thread, so the lambda runs during the emission and
    // records the settings as they are at that instant.
    connect(dialog, &PREFERENCES::preferencesChanged, this, [&seen] {
        MSettings *settings = MSettings::instance();
        seen << settings->value(QStringLiteral("general/iconsize")).toString()
             << settings->value(QStringLiteral("mail/limitkb")).toString();
    });
    QSignalSpy changed(dialog, &PREFERENCES::preferencesChanged);
    child<QPushButton>(dialog, "f_ok")->click();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(seen, QStringList({ QStringLiteral("64"), QStringLiteral("20000") }));
    QTRY_VERIFY(dialog.isNull());
    // Counted again after the dialog is gone, so that a second signal sent on the way to its
    // deletion would be noticed too.
    QCOMPARE(changed.count(), 1);
}

void tst_PreferenceSettings::cancelWritesNothing()
{
    MSettings::instance()->setValue(QStringLiteral("general/iconsize"), 48);
    // The list of keys is taken after the seed and before the dialog exists, so a key added by
    // opening, editing or cancelling shows up as a difference.
    const QStringList before = MSettings::instance()->allKeys();
    // Unlike OK, Cancel leaves the dialog alive here: the test still reads result() and then
    // deletes it.
    auto *dialog = new PREFERENCES(nullptr);
    QSignalSpy changed(dialog, &PREFERENCES::preferencesChanged);
    child<QSpinBox>(dialog, "f_iconsize")->setValue(64);
    child<QLineEdit>(dialog, "f_export_decimal")->setText(QStringLiteral(","));
    child<QPushButton>(dialog, "f_cancel")->click();
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    // Deleted before the keys are compared, so that anything written during destruction is counted
    // as well.
    delete dialog;
    QCOMPARE(changed.count(), 0);
    // Only the header states of the two remembered views are kept.
    QStringList keys = MSettings::instance()->allKeys();
    keys.removeAll(QStringLiteral("f_db_view/header"));
    keys.removeAll(QStringLiteral("f_mail_view/header"));
    QCOMPARE(keys, before);
    // Makes sure that the comparison above was not one of two empty lists.
    QVERIFY(before.contains(QStringLiteral("general/iconsize")));
    QCOMPARE(MSettings::instance()->value(QStringLiteral("general/iconsize")).toInt(), 48);
}

// Each row stores a value the dialog does not offer and names the value OK must write in its
// place.
void tst_PreferenceSettings::storedValuesOutsideTheRangesSaveAsTheBounds_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QVariant>("saved");
    // 200 is above the highest size and is saved as 128.
    QTest::newRow("icon size above") << "general/iconsize" << QVariant(200) << QVariant(128);
    QTest::newRow("time-out below") << "general/db-timeout" << QVariant(0) << QVariant(1);
    QTest::newRow("heartbeat below") << "phone/heartbeat" << QVariant(3) << QVariant(5);
    QTest::newRow("heartbeat above") << "phone/heartbeat" << QVariant(1000) << QVariant(999);
    QTest::newRow("preview count above") << "previews/persons_max" << QVariant(150) << QVariant(99);
    // Zero does not become a small number: it is saved as 20000, the same value that empty
    // settings give.
    QTest::newRow("mail limit below") << "mail/limitkb" << QVariant(0) << QVariant(20000);
    // Style 2 is not among the entries 0, 1 and 3, so there is no value to save and an invalid
    // QVariant is expected.
    QTest::newRow("style not offered") << "general/toolbarstyle" << QVariant(2) << QVariant();
}

void tst_PreferenceSettings::storedValuesOutsideTheRangesSaveAsTheBounds()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QVariant, saved);
    MSettings::instance()->setValue(key, stored);
    openAndAccept();
    QCOMPARE(MSettings::instance()->value(key).toString(), saved.toString());
    // An invalid value and an empty text both read as "" in the line above; the validity tells
    // them apart for the toolbar style row.
    QCOMPARE(MSettings::instance()->value(key).isValid(), saved.isValid());
}

// No button is pressed, so the dialog can live on the stack. The entry data is what gets stored,
// hence the check of the values 0, 1 and 3 and not of the entry positions.
void tst_PreferenceSettings::toolbarStyleOffersThreeStyles()
{
    PREFERENCES dialog(nullptr);
    QComboBox *combo = child<QComboBox>(&dialog, "f_toolbarstyle");
    QList<int> data;
    for (int i = 0; i < combo->count(); ++i)
        data << combo->itemData(i).toInt();
    QCOMPARE(data, QList<int>({ 0, 1, 3 }));
    // With nothing stored the third entry is current, in line with the default of 3 for
    // "general/toolbarstyle".
    QCOMPARE(combo->currentData().toInt(), 3);
}

void tst_PreferenceSettings::exportTextsAreTrimmedWhereAsked_data()
{
    // A bare literal streamed into a row is kept as a QString. The widget names therefore need an
    // explicit QByteArray to match this column's type.
    QTest::addColumn<QByteArray>("widget");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    QTest::newRow("decimal") << QByteArray("f_export_decimal") << "Export/decimal"
                             << " , "
                             << ",";
    QTest::newRow("date format") << QByteArray("f_export_dateformat") << "Export/dateformat"
                                 << " d.M.yyyy "
                                 << "d.M.yyyy";
    // A space or a tab is a separator in its own right. Trimming it like the two texts above would
    // leave an empty separator.
    QTest::newRow("space separator") << QByteArray("f_export_csv_field_separator") << "Export/csvSeparator"
                                     << " "
                                     << " ";
    QTest::newRow("tab separator") << QByteArray("f_export_csv_field_separator") << "Export/csvSeparator"
                                   << "\t"
                                   << "\t";
}

void tst_PreferenceSettings::exportTextsAreTrimmedWhereAsked()
{
    QFETCH(QByteArray, widget);
    QFETCH(QString, key);
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    // Capturing by reference is fine because openAndAccept() calls the lambda before it returns.
    openAndAccept([&](PREFERENCES *dialog) { child<QLineEdit>(dialog, widget.constData())->setText(typed); });
    QCOMPARE(MSettings::instance()->value(key).toString(), saved);
}

QTEST_MAIN(tst_PreferenceSettings)
#include "tst_preference_settings.moc"
