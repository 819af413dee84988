#ifndef ORVI_MAILCLIENT_MAIL_WIDGET_H
#define ORVI_MAILCLIENT_MAIL_WIDGET_H

#include "mail/mailids.h"
#include "mail/mailmessage.h"
#include "mail/mailserviceaction.h"

#include <QWidget>

#include <functional>

class QAction;
class QTimer;
class MAIL_statusbar;
class MAIL_messages_view;
class MAIL_folders_view;
class MAIL_message;
class MailMessageSet;

namespace Ui {
class MAIL_widget;
}

// The "Emails" tab: folders, the message list, the viewer, the status line
// and the commands on messages. Every local change is pushed to the
// servers at once.
class MAIL_widget : public QWidget
{
    Q_OBJECT
public:
    explicit MAIL_widget(QWidget *parent);
    ~MAIL_widget() override;

    void exportPendingChanged();
    MailStorageAction *newStorageAction(const QString &description);
    void respond(MailMessage::ResponseType type);

    MAIL_statusbar *statusBar() const { return m_status; }
    MAIL_messages_view *messagesView() const;
    MAIL_folders_view *foldersView() const;
    MAIL_message *messageWidget() const;
    MailRetrievalAction *retrievalAction() const { return m_retrieval; }
    bool isBusy() const { return m_busy; }
    // The actions in the order of the table: Refresh, Get more messages,
    // New mail, Reply, Reply All, Forward, Junk, Resumed, Delete, Mark,
    // Unmark, Source, Move..., Copy...
    QList<QAction *> actions() const { return m_actions; }
    QAction *action(const QString &text) const;

private slots:
    void slotFlagMessage(
        const MailMessageId &id, quint64 setMask, quint64 unsetMask, const QString &description = QString());
    void slotFolderSelected(MailMessageSet *item);
    void slotMessageActivated();
    void slotFind(const QString &text);
    void slotFind();
    void slotNew();
    void slotRefresh();
    void slotReply();
    void slotReplyAll();
    void slotForward();
    void slotDelete();
    void slotMove();
    void slotCopy();
    void slotJunk();
    void slotResume();
    void slotMark();
    void slotUnMark();
    void slotSource();
    void slotSetMoreEnabled(bool enabled);
    void slotMessageSelected(bool selected);
    void slotActivityChanged(MailServiceAction::Activity a);
    void slotRetrievalActivityChanged(MailServiceAction::Activity a);
    void slotRetrieveMoreMessages();
    void slotRetrieveMessage(const MailMessageId &id);
    void slotRetrieveMessagePortion(const MailMessageId &id, uint bytes);
    void slotRetrieveMessagePart(const MailPartLocation &location);
    void slotRetrieveMessagePartPortion(const MailPartLocation &location, uint bytes);
    void slotDeleteMessage(const MailMessageId &id);
    void slotLoadSplitterPos();
    void slotSplitterSave();

private:
    void moveOrCopy(bool move);
    void moveSelectedTo(const MailFolderId &folder);
    // resume: the request made again once a refused certificate is trusted.
    void startRetrieval(const QString &text, const std::function<void()> &resume = {});

    Ui::MAIL_widget *ui;
    QTimer *m_findTimer;
    QList<QAction *> m_actions;
    QAction *m_clearFind;
    MailAccountIdList m_pending;
    MAIL_statusbar *m_status;
    MailRetrievalAction *m_retrieval;
    bool m_busy = false;
    // A certificate was trusted while retrieving: the next one follows.
    bool m_refreshWhenDone = false;
};

#endif
