#ifndef ORVI_WIZARD_INITWIZARD_H
#define ORVI_WIZARD_INITWIZARD_H

#include "widgets/mwizard.h"

class REQUEST;
class QUrl;
class QWizardPage;

// The setup wizard of a first start (and of "Initial setup wizard"): it
// connects to, creates or replicates the working database, settles the
// person who is the user and, on its last page, stores the database entries
// and the connection every later start uses.
//
// The pages talk only through wizard fields (registered on their widgets);
// each page's nextId() chooses the road. Closing the wizard in any way clears
// "general/run-init-wizard"; closed on a road that did not reach the final
// page, it tells the user that no database was set up.
class INITWIZARD : public MWizard
{
    Q_OBJECT
public:
    enum PageId {
        PageIntro = 0,
        PageType,
        PageLocalDb,
        PageRemoteDb,
        PageReplicate,
        PageCreate,
        PageDbComplete,
        PageUserNew,
        PageUserSelect,
        PageUserExists,
        PageUserComplete,
        PageThanks
    };

    explicit INITWIZARD(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~INITWIZARD() override;

    // Points request at the database named by the f_<side>db fields (side
    // "local" or "remote"): host trimmed, port, user and password as typed,
    // https when the SSL field is set; the database itself only with
    // withDatabase, else the server root. The request is made silent, asks
    // for no credentials and keeps out of the document cache.
    static void connectTo(REQUEST *request, const QWizard *wizard, const QString &side, bool withDatabase);
    // The widgets of a database page (side "local" or "remote") that hold
    // its six f_<side>db fields, each named after its field, in the order
    // the page registers them: database, hostname, port, ssl, user,
    // password.
    static QList<QWidget *> connectionFields(const QWizardPage *page, const QString &side);

    // The URL of a request's last call as messages show it: no trailing
    // slash, never credentials.
    static QString shownUrl(const REQUEST &request);
    // When the last answer of request refused the login it was sent with
    // (CouchDB refuses a wrong password at every address, the server root
    // too), or asked for one that was not given: the text that says so,
    // naming the URL (and the server's reason for a missing login); else
    // empty.
    static QString loginRefusal(const REQUEST &request, const QVariantMap &answer);

    // A page behind the commit page that failed has changed nothing the
    // pages before it rely on: the user may go back to them. The commit
    // page is one again once it is shown.
    static void allowBackPastCommit(QWizard *wizard);

signals:
    void configurationChanged();

private slots:
    void slotFinished();
    void slotCurrentIdChanged(int id);

private:
    // The user went on past the installation type, and the final page
    // wrote the configuration.
    bool m_roadTaken = false;
    bool m_configured = false;
};

#endif
