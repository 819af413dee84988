#ifndef ORVI_WIZARD_INITWIZARD_USERSELECT_H
#define ORVI_WIZARD_INITWIZARD_USERSELECT_H

#include <QWizardPage>

namespace Ui {
class INITWIZARD_userselect;
}

// Page 8 of the setup wizard: a new person (page 7) or an existing one
// (page 9) for the user; field f_user_new.
class INITWIZARD_userselect : public QWizardPage
{
    Q_OBJECT
public:
    explicit INITWIZARD_userselect(QWidget *parent);
    ~INITWIZARD_userselect() override;

    void initializePage() override;
    int nextId() const override;

private:
    Ui::INITWIZARD_userselect *ui;
};

#endif
