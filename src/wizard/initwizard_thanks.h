#ifndef ORVI_WIZARD_INITWIZARD_THANKS_H
#define ORVI_WIZARD_INITWIZARD_THANKS_H

#include <QVariantMap>
#include <QWizardPage>

namespace Ui {
class INITWIZARD_thanks;
}

// Page 11, the last page of the setup wizard. Shown, it stores the outcome:
// the list "db/databases" gets the new working entry (flag "local") and,
// when a partner was given, the partner entry (flag "remote") after the older
// entries, which lose their flags; the single "db/..." keys name the new
// working connection and its owner. Every password goes to the credential
// store, the plain passwords of older entries included.
class INITWIZARD_thanks : public QWizardPage
{
    Q_OBJECT
public:
    explicit INITWIZARD_thanks(QWidget *parent);
    ~INITWIZARD_thanks() override;

    void initializePage() override;

private:
    QVariantMap newEntry(const QString &side) const;

    Ui::INITWIZARD_thanks *ui;
};

#endif
