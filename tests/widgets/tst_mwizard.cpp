/*
 * Checks the wizard widget from outside. A data table pairs six QWizard button ids with the exact
 * texts expected on them, a three-page wizard is walked with next() to see when Back shows, and
 * the logo pixmap must not be null. Each test builds its own MWizard on the stack, so no wizard
 * state passes from one to another.
 */
#include "testsupport.h"
#include "widgets/mwizard.h"

#include <QAbstractButton>
#include <QTest>
#include <QWizardPage>

class tst_MWizard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::initTestCase(); }

    void buttonsCarryProgramTexts_data();
    void buttonsCarryProgramTexts();
    void noBackButtonOnFirstAndLastPage();
    void showsTheProgramLogo();
};

void tst_MWizard::buttonsCarryProgramTexts_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("text");

    QTest::newRow("back") << int(QWizard::BackButton) << "< &Back";
    QTest::newRow("next") << int(QWizard::NextButton) << "&Next >";
    QTest::newRow("commit") << int(QWizard::CommitButton) << "&Commit >";
    QTest::newRow("finish") << int(QWizard::FinishButton) << "&Finish";
    QTest::newRow("cancel") << int(QWizard::CancelButton) << "Cancel";
    QTest::newRow("help") << int(QWizard::HelpButton) << "&Help";
}

void tst_MWizard::buttonsCarryProgramTexts()
{
    QFETCH(int, button);
    QFETCH(QString, text);
    MWizard wizard;
    QCOMPARE(wizard.buttonText(QWizard::WizardButton(button)), text);
    // The wizard's text setting and the label on the button itself are read separately, so both
    // must carry the text.
    QCOMPARE(wizard.button(QWizard::WizardButton(button))->text(), text);
    QCOMPARE(wizard.wizardStyle(), QWizard::ClassicStyle);
}

void tst_MWizard::noBackButtonOnFirstAndLastPage()
{
    MWizard wizard;
    // Three pages are the fewest that include a middle one, where Back is expected to show.
    for (int i = 0; i < 3; ++i)
        wizard.addPage(new QWizardPage);
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));

    QAbstractButton *back = wizard.button(QWizard::BackButton);
    QVERIFY(!back->isVisible());
    wizard.next();
    QVERIFY(back->isVisible());
    QVERIFY(back->isEnabled());
    wizard.next();
    QVERIFY(!back->isVisible());
    QVERIFY(wizard.button(QWizard::FinishButton)->isVisible());
}

void tst_MWizard::showsTheProgramLogo()
{
    MWizard wizard;
    QVERIFY(!wizard.pixmap(QWizard::LogoPixmap).isNull());
}

QTEST_MAIN(tst_MWizard)
#include "tst_mwizard.moc"
