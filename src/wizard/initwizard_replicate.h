#ifndef ORVI_WIZARD_INITWIZARD_REPLICATE_H
#define ORVI_WIZARD_INITWIZARD_REPLICATE_H

#include <QUrl>
#include <QVariantMap>
#include <QWizardPage>

class QLabel;
class REQUEST;

namespace Ui {
class INITWIZARD_replicate;
}

// Page 4 of the setup wizard: fills the working database by replication
// from the partner. On entry it makes the local database when the server
// lacks it, checks that the partner exists and asks the local server to
// replicate; the answer comes back asynchronously. Only after a replication
// the server reports as done is the database set up for the program.
class INITWIZARD_replicate : public QWizardPage
{
    Q_OBJECT
public:
    explicit INITWIZARD_replicate(QWidget *parent);
    ~INITWIZARD_replicate() override;

    void initializePage() override;
    void cleanupPage() override;
    bool isComplete() const override;
    int nextId() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void slotReplicated(const QVariantMap &data);

private:
    // The database of the f_<side>db fields, with its login when a user is
    // given.
    QUrl databaseUrl(const QString &side) const;
    // Stops the page with message and the server's answer, when it gave one.
    void fail(const QString &message, const QVariantMap &answer);
    // Shows an address in label: whole in its tooltip, in its text shortened
    // in the middle where the page is narrower than it.
    void showAddress(QLabel *label, const QString &address);
    void fitAddress(QLabel *label);

    Ui::INITWIZARD_replicate *ui;
    REQUEST *m_request;
    // The replication in URL form, sent when the server does not take
    // endpoint objects; empty once answered.
    QVariantMap m_fallback;
    bool m_replicated = false;
};

#endif
