#ifndef ORVI_WIZARD_INITWIZARD_CREATE_H
#define ORVI_WIZARD_INITWIZARD_CREATE_H

#include <QString>
#include <QWizardPage>

namespace Ui {
class INITWIZARD_create;
}

// Page 5 of the setup wizard: creates the working database with the initial
// data, or brings an existing one up to date, each time it is entered. For
// the default installation it first points the local database fields at the
// default server. The owner becomes "user-number-one" of the initial data.
// The creation begins once the page shows; while the database is made the
// page's bar counts the initial data and the line below it names the step,
// the subtitle tells the outcome at the end.
class INITWIZARD_create : public QWizardPage
{
    Q_OBJECT
public:
    // The server of the default installation.
    struct DefaultServer
    {
        QString hostname;
        int port;
        QString database;
    };
    static DefaultServer defaultServer;

    explicit INITWIZARD_create(QWidget *parent);
    ~INITWIZARD_create() override;

    void initializePage() override;
    bool isComplete() const override;
    int nextId() const override;

private:
    // The creation itself, once the page is on the screen.
    void runCreation();

    Ui::INITWIZARD_create *ui;
    bool m_created = false;
    // Counts the entries onto the page: a creation asked for by an earlier
    // entry that the user already left is not run.
    int m_run = 0;
};

#endif
