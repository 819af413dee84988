#ifndef ORVI_WIZARD_INITWIZARD_DBCOMPLETE_H
#define ORVI_WIZARD_INITWIZARD_DBCOMPLETE_H

#include <QWizardPage>

namespace Ui {
class INITWIZARD_dbcomplete;
}

// Page 6 of the setup wizard: whether the connected database holds a person
// already. Without one the user goes on to a new person (page 7), else to
// the choice between a new and an existing one (page 8).
class INITWIZARD_dbcomplete : public QWizardPage
{
    Q_OBJECT
public:
    explicit INITWIZARD_dbcomplete(QWidget *parent);
    ~INITWIZARD_dbcomplete() override;

    void initializePage() override;
    int nextId() const override;

private:
    Ui::INITWIZARD_dbcomplete *ui;
    bool m_empty = true;
};

#endif
