#ifndef ORVI_MAILCLIENT_DOCUMENT_MAIL_SENDER_H
#define ORVI_MAILCLIENT_DOCUMENT_MAIL_SENDER_H

#include <QDialog>
#include <QVariantMap>

class QAction;
class QStandardItemModel;

namespace Ui {
class DOCUMENT_MAIL_SENDER;
}

// "Send document as a mail": gathers recipients (the contacts of the
// document's projects, its own linked contacts, or picked by hand) and
// opens the composer with them, the document's name, its description and
// its attachments. Contacts and documents the user's zones refuse are left
// out. The dialog deletes itself 10 s after it closes.
class DOCUMENT_MAIL_SENDER : public QDialog
{
    Q_OBJECT
public:
    explicit DOCUMENT_MAIL_SENDER(QWidget *parent = nullptr);
    ~DOCUMENT_MAIL_SENDER() override;

    void setDocument(const QVariantMap &document);
    void setDocumentId(const QByteArray &id);
    void addAttachment(const QString &fileName, const QByteArray &data);

    QVariantMap document;

public slots:
    void accept() override;
    void reject() override;

private slots:
    void slotSend();
    void slotAdd();
    void slotDel();
    void slotSourceChanged();
    void reloadContacts();

private:
    void addContact(const QVariantMap &contact, bool person);

    Ui::DOCUMENT_MAIL_SENDER *ui;
    QStandardItemModel *model;
    QVariantMap extraAttachments;
    QAction *actionSend;
    QAction *actionAdd;
    QAction *actionDel;
};

#endif
