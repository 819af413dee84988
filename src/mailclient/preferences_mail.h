#ifndef ORVI_MAILCLIENT_PREFERENCES_MAIL_H
#define ORVI_MAILCLIENT_PREFERENCES_MAIL_H

#include "mail/mailaccount.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLineEdit;
class QSpinBox;

namespace Ui {
class PREFERENCES_MAIL;
}

// "Mailbox preferences": one mail account with its incoming (IMAP or POP3)
// and outgoing (SMTP) server and its folders. OK stores the account; its
// passwords go to the credential store, never into the configuration. A new
// account starts with TLS on the standard ports (STARTTLS on 143, 110 and
// 587, SSL on 993, 995 and 465); while a port is a standard one it follows
// the chosen security and type, and a standard port chooses its security.
// Each server may add a file of certificate authorities to the system's and
// trust one certificate by its SHA-256 fingerprint.
class PREFERENCES_MAIL : public QDialog
{
    Q_OBJECT
public:
    explicit PREFERENCES_MAIL(QWidget *parent = nullptr);
    ~PREFERENCES_MAIL() override;

    void load(MailAccount *account, MailAccountConfiguration *configuration);
    // The account stored by the last OK (its id is valid then).
    MailAccountId accountId() const { return m_account ? m_account->id() : MailAccountId(); }
    Ui::PREFERENCES_MAIL *form() const { return ui; }

public slots:
    void accept() override;

private slots:
    void slotSentSel();
    void slotTrashSel();
    void slotJunkSel();
    void slotDraftsSel();
    void slotResumeSel();
    void slotSentClear();
    void slotTrashClear();
    void slotJunkClear();
    void slotDraftsClear();
    void slotResumeClear();

private:
    void chooseStandard(MailAccount::StandardFolder kind, QLineEdit *edit);
    void clearStandard(MailAccount::StandardFolder kind, QLineEdit *edit);
    void updateFolderButtons();
    // The account's own authorities and trusted certificate for a server.
    void storeCertificateTrust(
        MailAccountConfiguration::ServiceConfiguration &service, QLineEdit *caFile, QLineEdit *fingerprint);
    void chooseCaFile(QLineEdit *edit);
    void followPorts(QSpinBox *port, QComboBox *security, const std::function<QString()> &service);

    Ui::PREFERENCES_MAIL *ui;
    MailAccount *m_account = nullptr;
    MailAccountConfiguration *m_configuration = nullptr;
    MailAccount m_ownAccount;
    MailAccountConfiguration m_ownConfiguration;
    MailFolderId m_resume;
    bool m_new = true;
    bool m_loading = false;
};

#endif
