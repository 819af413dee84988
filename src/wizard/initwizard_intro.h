#ifndef ORVI_WIZARD_INITWIZARD_INTRO_H
#define ORVI_WIZARD_INITWIZARD_INTRO_H

#include <QWizardPage>

namespace Ui {
class INITWIZARD_intro;
}

// Page 0 of the setup wizard: what the wizard does.
class INITWIZARD_intro : public QWizardPage
{
    Q_OBJECT
public:
    explicit INITWIZARD_intro(QWidget *parent);
    ~INITWIZARD_intro() override;

private:
    Ui::INITWIZARD_intro *ui;
};

#endif
