#ifndef ORVI_MAILCLIENT_MAIL_MESSAGE_EDIT_H
#define ORVI_MAILCLIENT_MAIL_MESSAGE_EDIT_H

#include "mail/mailmessage.h"
#include "mail/mailserviceaction.h"

#include <QMainWindow>

class QAction;
class QLineEdit;

namespace Ui {
class MAIL_MESSAGE_EDIT;
}

// The composer: one e-mail with its account, recipients, subject, rich
// text body, attachments, receipt and priority. Openers create it, fill it
// (setTo, setSubject, setText, addAttachment, setResponse, open) and show
// it; it deletes itself once sent, saved as a draft, cancelled or closed.
// After a failed or cancelled send it stays with everything in it.
class MAIL_MESSAGE_EDIT : public QMainWindow
{
    Q_OBJECT
public:
    explicit MAIL_MESSAGE_EDIT(QWidget *parent = nullptr);
    ~MAIL_MESSAGE_EDIT() override;

    void setTo(const QStringList &addresses);
    void setTo(const QList<MailAddress> &addresses);
    void setCc(const QStringList &addresses);
    void setCc(const QList<MailAddress> &addresses);
    void setBcc(const QStringList &addresses);
    void setBcc(const QList<MailAddress> &addresses);
    void setSubject(const QString &subject, const QString &prefix = QString());
    void setText(const QString &text);
    void setAccount(const MailAccountId &id);
    // A new attachment row; a name already in the list becomes
    // "name (2).ext", "name (3).ext", ...
    void addAttachment(const QString &fileName, const QByteArray &data);
    void addAttachment(const QString &fileName, const QString &contentType, const QByteArray &data);
    void setResponse(const MailMessage &message, MailMessage::ResponseType type);
    void open(const MailMessageId &id);

    // The addresses of an address field as MailAddress::parseList() reads
    // them; none, with the entry that is no address in refused, when one
    // is not.
    static QList<MailAddress> parseAddresses(const QString &text, QString *refused = nullptr);
    // The text of a message for quoting: its plain text, or its HTML as
    // plain text.
    static QString messageText(const MailMessage &message);

    MailMessage message;
    MailMessageId draftId;
    MailMessageId inResponseToId;
    int responseType = 0;
    QString draftInReplyTo;

protected:
    void closeEvent(QCloseEvent *event) override;

public slots:
    void slotCancel();
    void slotSend();
    void slotSave();
    void slotAttachFile();
    void slotAttachDoc();
    void slotAttachDocFile();
    void slotAttachVCard();
    void slotSelectTo();
    void slotSelectCc();
    void slotSelectBcc();
    void slotSignature();
    void slotActivityChanged(MailServiceAction::Activity activity);

signals:
    // The message went out (the answered one is flagged by then).
    void sigSent();

private:
    // The documents chosen from the list of listKey, each with its id, read
    // once the chooser was accepted; the attachment page comes first.
    QList<QPair<QVariant, QVariantMap>> chooseDocuments(const QByteArray &listKey);
    void selectContacts(QLineEdit *field);
    // The attachments of a stored message as new rows (a draft reopened, a
    // message forwarded); those not downloaded are named to the user.
    void addAttachmentsOf(const MailMessage &source);
    bool buildMessage();
    bool hasLargeAttachments() const;
    void sendFinished(bool sent);
    void saveFailed();
    void nextSaveStep();

    Ui::MAIL_MESSAGE_EDIT *ui;
    QAction *actionCancel;
    QAction *actionSend;
    QAction *actionSave;
    QAction *actionAttachFile;
    QAction *actionAttachDoc;
    QAction *actionAttachDocFile;
    QAction *actionAttachVCard;
    QAction *actionSignature;
    bool m_busy = false;
    int m_saveStep = 0;
    MailFolderId m_draftsFolder;
};

#endif
