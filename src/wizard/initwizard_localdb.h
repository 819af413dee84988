#ifndef ORVI_WIZARD_INITWIZARD_LOCALDB_H
#define ORVI_WIZARD_INITWIZARD_LOCALDB_H

#include <QWizardPage>

namespace Ui {
class INITWIZARD_localdb;
}

// Page 2 of the setup wizard: the working ("local") database. Next probes
// the server and checks the database against the installation type: for a
// new or replicated database it must be missing or empty, for an existing
// one it must hold documents.
class INITWIZARD_localdb : public QWizardPage
{
    Q_OBJECT
public:
    explicit INITWIZARD_localdb(QWidget *parent);
    ~INITWIZARD_localdb() override;

    void initializePage() override;
    // Going back keeps what was typed.
    void cleanupPage() override;
    bool validatePage() override;
    bool isComplete() const override;
    int nextId() const override;

private slots:
    void slotFormChanged();

private:
    Ui::INITWIZARD_localdb *ui;
};

#endif
