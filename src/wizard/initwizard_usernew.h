#ifndef ORVI_WIZARD_INITWIZARD_USERNEW_H
#define ORVI_WIZARD_INITWIZARD_USERNEW_H

#include <QWizardPage>

namespace Ui {
class INITWIZARD_usernew;
}

// Page 7 of the setup wizard: names, e-mail and phone of a new person who is
// to be the user, copied into the person fields as they are typed. First
// name and surname are required.
class INITWIZARD_usernew : public QWizardPage
{
    Q_OBJECT
public:
    explicit INITWIZARD_usernew(QWidget *parent);
    ~INITWIZARD_usernew() override;

    bool isComplete() const override;
    int nextId() const override;

private slots:
    void slotFormChanged();

private:
    Ui::INITWIZARD_usernew *ui;
};

#endif
