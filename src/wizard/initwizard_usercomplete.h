#ifndef ORVI_WIZARD_INITWIZARD_USERCOMPLETE_H
#define ORVI_WIZARD_INITWIZARD_USERCOMPLETE_H

#include <QWizardPage>

class QLineEdit;

namespace Ui {
class INITWIZARD_usercomplete;
}

// Page 10 of the setup wizard: owns the person fields (f_user_firstname,
// f_user_surname, f_user_displayname, f_user_email, f_user_phone, f_user_id)
// and shows the names for a last check. For a new person (not on the road
// of a replicated database) Next stores the person in the working database
// and puts its new id into f_user_id; a person that could not be stored
// keeps the user here.
class INITWIZARD_usercomplete : public QWizardPage
{
    Q_OBJECT
public:
    explicit INITWIZARD_usercomplete(QWidget *parent);
    ~INITWIZARD_usercomplete() override;

    // Going back keeps the person fields: the pages before set them only
    // when their input changes.
    void cleanupPage() override;
    bool validatePage() override;
    int nextId() const override;

private:
    Ui::INITWIZARD_usercomplete *ui;
    QLineEdit *m_email;
    QLineEdit *m_phone;
    QLineEdit *m_id;
};

#endif
