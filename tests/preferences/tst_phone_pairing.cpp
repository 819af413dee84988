/*
 * Checks how the preferences dialog lists discovered phones and stores the chosen one under
 * phone/imei, and how two actions of the main window open that dialog. No phone takes part:
 * discovered() calls the dialog's slot directly and phoneRows() reads the list back. The window
 * tests queue a handler before they trigger the action, because it has to act while the dialog is
 * open.
 */
#include "app/orvi.h"
#include "apptestsupport.h"
#include "database/msettings.h"
#include "doctypes/doctypes.h"
#include "preferences/preferences.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"

#include <QAbstractItemView>
#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>

namespace {

// Calls the slot by name through the meta-object system. The name and the two QString parameters
// must match the slot, or invokeMethod returns false and the check fails at run time, not at
// compile time.
void discovered(PREFERENCES *dialog, const QString &imei, const QString &name)
{
    QVERIFY(QMetaObject::invokeMethod(dialog, "slotDiscovered", Q_ARG(QString, imei), Q_ARG(QString, name)));
}

QStringList phoneRows(PREFERENCES *dialog)
{
    QAbstractItemModel *model
        = dialog->findChild<QAbstractItemView *>(QStringLiteral("f_phone_view"))->model();
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row)
        rows << model->index(row, 0).data().toString() + QLatin1Char('|')
                + model->index(row, 1).data().toString();
    return rows;
}

} // namespace

// Pairing a phone in the preferences, and the main window's two ways into
// the dialog.
class tst_PhonePairing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void everyPhoneIsListedOnceNewestOnTop();
    void setActiveRecordsTheImeiOfTheCurrentRow();
    void phoneActionWithoutPairedPhoneOpensThePhoneTab();
    void preferencesActionAppliesTheNewToolbarLook();
};

void tst_PhonePairing::initTestCase()
{
    TestSupport::initTestCase();
    AppTest::makeCaches();
}

void tst_PhonePairing::init()
{
    TestSupport::resetState();
    DOCTYPES::registerAll();
    // Written after the reset, so it cannot take them away, and before a test creates its window.
    MSettings::instance()->setValue(QStringLiteral("general/check_user"), false);
    MSettings::instance()->setValue(QStringLiteral("general/run-init-wizard"), false);
    MSettings::instance()->setValue(
        QStringLiteral("general/main-window-tabs"), QVariantList { QByteArray("none") });
    DialogAnswerer::startAnswering();
}

void tst_PhonePairing::cleanup()
{
    AppTest::deleteWindows();
    DialogAnswerer::stopAnswering();
}

void tst_PhonePairing::everyPhoneIsListedOnceNewestOnTop()
{
    // Can live on the stack because OK is never pressed here; the tests that press it create the
    // dialog with new, as it is destroyed afterwards.
    PREFERENCES dialog(nullptr);
    for (int i = 0; i < 3; ++i)
        discovered(&dialog, QStringLiteral("35-ABC"), QStringLiteral("First phone"));
    QCOMPARE(phoneRows(&dialog), QStringList({ "35-ABC|First phone" }));
    discovered(&dialog, QStringLiteral("35-XYZ"), QStringLiteral("Second phone"));
    // IMEIs are compared with their case: 35-abc becomes a row of its own beside 35-ABC, whereas
    // the three equal finds above gave one row.
    discovered(&dialog, QStringLiteral("35-abc"), QStringLiteral("Same, in other case"));
    QCOMPARE(phoneRows(&dialog),
        QStringList({ "35-abc|Same, in other case", "35-XYZ|Second phone", "35-ABC|First phone" }));
    // Discovery itself waits for the phone link.
    QVERIFY(!dialog.findChild<QPushButton *>(QStringLiteral("f_phone_discover"))->isEnabled());
}

void tst_PhonePairing::setActiveRecordsTheImeiOfTheCurrentRow()
{
    MSettings::instance()->setValue(QStringLiteral("phone/imei"), QStringLiteral("old"));
    {
        // The pointer turns null once the dialog is destroyed after OK, which the test waits for
        // before it reads the settings.
        QPointer<PREFERENCES> dialog = new PREFERENCES(nullptr);
        auto *imei = dialog->findChild<QLabel *>(QStringLiteral("f_phone_imei"));
        QCOMPARE(imei->text(), QStringLiteral("old"));
        discovered(dialog, QStringLiteral("111"), QStringLiteral("One"));
        discovered(dialog, QStringLiteral("222"), QStringLiteral("Two"));
        auto *view = dialog->findChild<QAbstractItemView *>(QStringLiteral("f_phone_view"));
        // The newest phone is on top, so 222 is row 0 and 111 is row 1. The index points at the
        // name in column 1 on purpose of the row alone: the IMEI taken is still that of column 0.
        view->setCurrentIndex(view->model()->index(1, 1));
        dialog->findChild<QPushButton *>(QStringLiteral("f_phone_active"))->click();
        QCOMPARE(imei->text(), QStringLiteral("111"));
        // Only OK stores the choice.
        QCOMPARE(
            MSettings::instance()->value(QStringLiteral("phone/imei")).toString(), QStringLiteral("old"));
        dialog->findChild<QPushButton *>(QStringLiteral("f_ok"))->click();
        QTRY_VERIFY(dialog.isNull());
    }
    QCOMPARE(MSettings::instance()->value(QStringLiteral("phone/imei")).toString(), QStringLiteral("111"));

    // A new opening lists no phone; "Set active" without a row unpairs.
    QPointer<PREFERENCES> dialog = new PREFERENCES(nullptr);
    QVERIFY(phoneRows(dialog).isEmpty());
    dialog->findChild<QPushButton *>(QStringLiteral("f_phone_active"))->click();
    QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("f_phone_imei"))->text().isEmpty());
    dialog->findChild<QPushButton *>(QStringLiteral("f_ok"))->click();
    QTRY_VERIFY(dialog.isNull());
    QVERIFY(MSettings::instance()->value(QStringLiteral("phone/imei")).toString().isEmpty());
}

// While phone/imei is empty, the action leads to the phone tab of the preferences. The tab's name
// is collected in the handler and compared after trigger(), so it would still be empty, and the
// check fail, if no dialog had opened.
void tst_PhonePairing::phoneActionWithoutPairedPhoneOpensThePhoneTab()
{
    ORVI window;
    QString shownTab;
    DialogAnswerer::answerDialog([&shownTab](QDialog *dialog) {
        QVERIFY(qobject_cast<PREFERENCES *>(dialog));
        shownTab
            = dialog->findChild<QTabWidget *>(QStringLiteral("f_tabwidget"))->currentWidget()->objectName();
        dialog->reject();
    });
    AppTest::action(&window, QStringLiteral("Connect phone"))->trigger();
    QCOMPARE(shownTab, QStringLiteral("f_tab_phone"));

    // With a paired phone the action opens nothing.
    MSettings::instance()->setValue(QStringLiteral("phone/imei"), QStringLiteral("111"));
    // Starts a new record of questions; the old one still holds the dialog opened above, so an
    // empty list would prove nothing.
    DialogAnswerer::startAnswering();
    AppTest::action(&window, QStringLiteral("Connect phone"))->trigger();
    QVERIFY(DialogAnswerer::questions().isEmpty());
}

// The Preferences action opens the dialog at the database tab. An icon size accepted there must
// reach the toolbars of the window that is already open, without creating it anew.
void tst_PhonePairing::preferencesActionAppliesTheNewToolbarLook()
{
    ORVI window;
    QString shownTab;
    DialogAnswerer::answerDialog([&shownTab](QDialog *dialog) {
        shownTab
            = dialog->findChild<QTabWidget *>(QStringLiteral("f_tabwidget"))->currentWidget()->objectName();
        dialog->findChild<QSpinBox *>(QStringLiteral("f_iconsize"))->setValue(48);
        dialog->findChild<QPushButton *>(QStringLiteral("f_ok"))->click();
    });
    AppTest::action(&window, QStringLiteral("Preferences"))->trigger();
    QCOMPARE(shownTab, QStringLiteral("f_tab_db"));
    for (QToolBar *bar : window.findChildren<QToolBar *>())
        QCOMPARE(bar->iconSize(), QSize(48, 48));
}

QTEST_MAIN(tst_PhonePairing)
#include "tst_phone_pairing.moc"
