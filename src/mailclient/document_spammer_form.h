#ifndef ORVI_MAILCLIENT_DOCUMENT_SPAMMER_FORM_H
#define ORVI_MAILCLIENT_DOCUMENT_SPAMMER_FORM_H

#include "document/document_form.h"
#include "mail/mailids.h"
#include "mail/mailserviceaction.h"

#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantList>

class MailMessage;
class QStandardItemModel;
class QTimer;
class DOCUMENT_SPAMMER_form_mail;

namespace Ui {
class DOCUMENT_SPAMMER_form;
}

// The newsletter form: subject, HTML body, attachments and the project
// whose granted persons and companies receive one message per address.
//
// A run mails the rows one after the other. The mail store records each
// message of the newsletter by address, so a run that did not reach
// everyone (a failure, Cancel, a closed window, the program's end) is
// continued by the next: addresses already sent are skipped, a message
// still queued goes with the outbox. Each contact's link to the project is
// checked again just before its message.
class DOCUMENT_SPAMMER_form : public DOCUMENT_FORM
{
    Q_OBJECT
public:
    explicit DOCUMENT_SPAMMER_form(DOCUMENT *window);
    ~DOCUMENT_SPAMMER_form() override;

    QVariantMap toMap() override;
    void fromMap(const QVariantMap &map) override;
    QString title() override;
    void setParentId(const QByteArray &projectid, const QByteArray &doctype) override;
    QWidget *initialFocusWidget() override;

    void sendNewsletter();
    bool isSending() const { return m_running; }
    // The pause before each row, in ms (100).
    int sendPause = 100;

    QByteArray projectId;
    // Column 0 the address (Qt::UserRole the contact's id, Qt::UserRole + 1
    // true for a person), column 1 the contact's name.
    QStandardItemModel *recipients = nullptr;

signals:
    // A run ended; notSent lists the recipients not reached with the reason.
    void sigRunFinished(const QStringList &notSent);

private slots:
    void slotProject();
    void slotProjectChanged();
    void slotSendSpam();
    void slotActivityChanged(MailServiceAction::Activity activity);
    void slotCancelSending();

private:
    void addProject(const QByteArray &id);
    // Whether the contact (a person or a company) is still linked to the
    // project.
    bool isLinked(const QByteArray &contact, bool person) const;
    // False when a linked report could not be rendered (problem says which)
    // or the form went while one was rendered.
    bool buildMessage(MailMessage &message, const QByteArray &contact, const QString &name,
        const QString &address, QString *problem);
    void rowDone();
    void finishRun();

    Ui::DOCUMENT_SPAMMER_form *ui;
    QString m_messageId;
    QDateTime m_datetime;
    QVariantList m_projects;
    QVariantList m_persons;
    QVariantList m_companies;
    QTimer *m_sendTimer;

    // The run.
    bool m_running = false;
    QString m_stopReason;
    bool m_cancel = false;
    int m_row = 0;
    QByteArray m_newsletterId;
    MailAccountId m_account;
    QVariantMap m_attachments;
    MailMessageId m_current;
    QString m_currentAddress;
    QStringList m_notSent;
    int m_sentNow = 0; // taken by the server in this run
    int m_reachedBefore = 0; // sent by an earlier run, skipped
    QPointer<MailTransmitAction> m_transmit;
    QPointer<DOCUMENT_SPAMMER_form_mail> m_progress;
};

#endif
