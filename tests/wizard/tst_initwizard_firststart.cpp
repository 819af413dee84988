/*
 * Opens the application's main window while DialogAnswerer answers its dialogs, and counts the
 * wizards among the recorded questions. The first test leaves the wizard by reject() and opens a
 * second window on the same settings, where the current-user check has to appear instead. The
 * other sets general/run-init-wizard to false beforehand, so that the one wizard counted is the
 * one its menu action opens.
 */
#include "app/orvi.h"
#include "apptestsupport.h"
#include "database/msettings.h"
#include "doctypes/doctypes.h"
#include "testsupport.h"
#include "widgets/dialoganswerer.h"
#include "wizard/initwizard.h"

#include <QAction>
#include <QDialog>
#include <QTest>

// A first start runs the setup wizard; once it has closed, starts run the
// current-user check instead. The main menu opens the wizard at any time.
class tst_InitWizardFirstStart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstStartRunsTheWizardOnce();
    void menuOpensTheWizard();

private:
    static int wizardsAsked();
};

void tst_InitWizardFirstStart::initTestCase()
{
    TestSupport::initTestCase();
    DOCTYPES::registerAll();
    AppTest::makeCaches();
}

void tst_InitWizardFirstStart::init()
{
    TestSupport::resetState();
    DialogAnswerer::startAnswering();
}

void tst_InitWizardFirstStart::cleanup()
{
    AppTest::deleteWindows();
    DialogAnswerer::stopAnswering();
}

int tst_InitWizardFirstStart::wizardsAsked()
{
    int count = 0;
    for (const DialogAnswerer::Question &question : DialogAnswerer::questions())
        count += question.kind == DialogAnswerer::Dialog && question.title == QLatin1String("Init wizard");
    return count;
}

void tst_InitWizardFirstStart::firstStartRunsTheWizardOnce()
{
    // QWizard reports -1 when no page is current, so -2 still tells that the callback never ran.
    int page = -2;
    DialogAnswerer::answerDialog([&page](QDialog *dialog) {
        auto *wizard = qobject_cast<INITWIZARD *>(dialog);
        QVERIFY(wizard);
        wizard->restart();
        page = wizard->currentId();
        wizard->reject();
    });
    // No pointer is kept; cleanup() removes the windows through AppTest::deleteWindows().
    new ORVI;
    QTRY_COMPARE(wizardsAsked(), 1);
    QCOMPARE(page, 0);

    MSettings *settings = MSettings::instance();
    QVERIFY(!settings->contains(QStringLiteral("db/databases")));
    QVERIFY(!settings->contains(QStringLiteral("db/hostname")));
    // A rejected wizard counts as run: the flag turns false although no database was stored.
    QCOMPARE(settings->value(QStringLiteral("general/run-init-wizard"), true).toBool(), false);

    new ORVI;
    // Waiting for the owner dialog first gives a second wizard time to show up before the count is
    // compared.
    QTRY_VERIFY(AppTest::ownerDialogAsked());
    QCOMPARE(wizardsAsked(), 1);
}

void tst_InitWizardFirstStart::menuOpensTheWizard()
{
    MSettings::instance()->setValue(QStringLiteral("general/run-init-wizard"), false);
    auto *window = new ORVI;
    QTRY_VERIFY(AppTest::ownerDialogAsked());
    QAction *action = AppTest::action(window, QStringLiteral("Initial setup wizard"));
    QVERIFY(action);
    QVERIFY(action->isEnabled());
    action->trigger();
    QCOMPARE(wizardsAsked(), 1);
}

QTEST_MAIN(tst_InitWizardFirstStart)
#include "tst_initwizard_firststart.moc"
