#ifndef ORVI_WIZARD_INITWIZARD_USEREXISTS_H
#define ORVI_WIZARD_INITWIZARD_USEREXISTS_H

#include <QModelIndex>
#include <QWizardPage>

class QStandardItemModel;

namespace Ui {
class INITWIZARD_userexists;
}

// Page 9 of the setup wizard: every person of the working database, read
// afresh on each entry; the chosen row becomes the user (its id and names go
// into the person fields, e-mail and phone are emptied).
class INITWIZARD_userexists : public QWizardPage
{
    Q_OBJECT
public:
    explicit INITWIZARD_userexists(QWidget *parent);
    ~INITWIZARD_userexists() override;

    void initializePage() override;
    bool isComplete() const override;
    int nextId() const override;

private slots:
    void slotCurrentSelectionChanged(const QModelIndex &current, const QModelIndex &previous);

private:
    Ui::INITWIZARD_userexists *ui;
    QStandardItemModel *m_model;
};

#endif
