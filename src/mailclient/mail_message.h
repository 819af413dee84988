#ifndef ORVI_MAILCLIENT_MAIL_MESSAGE_H
#define ORVI_MAILCLIENT_MAIL_MESSAGE_H

#include "mail/mailmessage.h"

#include <QFrame>
#include <QUrl>

class QAction;
class QMenu;
class QStackedWidget;
class MailViewer;

// The message pane of the mail tab: shows one message of the store, marks
// it read, passes the viewer's retrieval wishes on as signals, follows its
// links, and offers the "Message" menu with the attachments' operations and
// the newsletter's unsubscribe.
class MAIL_message : public QFrame
{
    Q_OBJECT
public:
    explicit MAIL_message(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~MAIL_message() override;

    MailMessageId messageId() const { return m_message.id(); }
    void showMessage(const MailMessageId &id);
    MailViewer *viewer() const { return m_viewer; }
    QMenu *menu() const { return m_menu; }
    QAction *getMessageAction() const { return m_get; }
    QAction *unsubscribeAction() const { return m_unsubscribe; }

    // The "Attachments" submenu (for one showing) and the menu of an
    // attachment link; the caller owns them.
    QMenu *attachmentsMenu();
    QMenu *attachmentMenu(const QString &link);
    // Content and type of the attachment at a location; empty for none.
    QByteArray attachmentData(const MailPartLocation &location) const;
    QByteArray attachmentContentType(const MailPartLocation &location) const;

signals:
    void retrieveMessage(const MailMessageId &id);
    void retrieveMessagePortion(const MailMessageId &id, uint bytes);
    void retrieveMessagePart(const MailPartLocation &location);
    void retrieveMessagePartPortion(const MailPartLocation &location, uint bytes);
    void flagMessage(const MailMessageId &id, quint64 setMask, quint64 unsetMask);
    void deleteMessage(const MailMessageId &id);

public slots:
    void updateView();
    void slotMessageContentsModified(const MailMessageIdList &ids);
    void slotMessagesRemoved(const MailMessageIdList &ids);
    void slotGetThisMail();
    void slotRetrieveMessagePortion(uint bytes);
    void slotRetrieveMessagePart(const MailMessagePart &part);
    void slotRetrieveMessagePartPortion(const MailMessagePart &part, uint bytes);
    void slotLinkClicked(const QUrl &link);
    void setRetrievalInProgress(bool on);
    void setSendingInProgress(bool on);

private slots:
    void slotReply();
    void slotReplyAll();
    void slotForward();
    void slotOpen();
    void slotNote();
    void slotSource();
    void slotPrint();
    void slotContextMenu(const QPoint &point);
    void slotUnsubscribe();
    void slotAttachmentSave();
    void slotAttachmentAttach();
    void slotAttachmentCreateFile();
    void slotAttachmentFile();
    void slotAttachmentOpen();
    void slotAttachmentRetrieve();
    void slotAllAttachmentsSave();
    void slotAllAttachmentsAttach();

private:
    void respond(MailMessage::ResponseType type);
    void loadMessage(const MailMessageId &id);
    void markRead();
    void updateActions();
    MailPartLocation senderLocation() const;
    void addAttachmentActions(QMenu *menu, const MailPartLocation &location, bool downloaded, qint64 size);
    // Adds attachments to chosen documents, one PUT per document; versions
    // add them under the time's name.
    void attachTo(const QVariantList &ids, const QList<MailPartLocation> &locations, bool asVersion);

    MailMessage m_message;
    bool m_retrieving = false;
    bool m_sending = false;
    QStackedWidget *m_pages;
    MailViewer *m_viewer;
    QMenu *m_menu;
    QAction *m_get;
    QAction *m_reply;
    QAction *m_replyAll;
    QAction *m_forward;
    QAction *m_source;
    QAction *m_unsubscribe;
    QAction *m_note;
    QAction *m_open;
    QAction *m_print;
};

#endif
