#ifndef ORVI_WIZARD_INITWIZARD_TYPE_H
#define ORVI_WIZARD_INITWIZARD_TYPE_H

#include <QWizardPage>

namespace Ui {
class INITWIZARD_type;
}

// Page 1 of the setup wizard: the installation type, which chooses the road
// (fields f_type_default, f_type_new, f_type_remote, f_type_existing).
class INITWIZARD_type : public QWizardPage
{
    Q_OBJECT
public:
    explicit INITWIZARD_type(QWidget *parent);
    ~INITWIZARD_type() override;

    void initializePage() override;
    // Going back keeps the chosen type.
    void cleanupPage() override;
    bool isComplete() const override;
    int nextId() const override;

private:
    Ui::INITWIZARD_type *ui;
};

#endif
