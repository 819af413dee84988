#ifndef ORVI_WIZARD_INITWIZARD_REMOTEDB_H
#define ORVI_WIZARD_INITWIZARD_REMOTEDB_H

#include <QWizardPage>

namespace Ui {
class INITWIZARD_remotedb;
}

// Page 3 of the setup wizard, its commit page: the partner ("remote")
// database. Required for a replicated installation, optional otherwise;
// when given, Commit checks that it answers.
class INITWIZARD_remotedb : public QWizardPage
{
    Q_OBJECT
public:
    explicit INITWIZARD_remotedb(QWidget *parent);
    ~INITWIZARD_remotedb() override;

    void initializePage() override;
    // Going back keeps what was typed.
    void cleanupPage() override;
    bool validatePage() override;
    bool isComplete() const override;
    int nextId() const override;

private slots:
    void slotFormChanged();

private:
    Ui::INITWIZARD_remotedb *ui;
};

#endif
