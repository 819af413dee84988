#ifndef ORVI_MAILCLIENT_MAILVIEWER_H
#define ORVI_MAILCLIENT_MAILVIEWER_H

#include "mail/mailmessage.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QUrl>
#include <QWebPage>
#include <QWebView>

// Loads only the "cid:" parts of the message shown; every other request
// fails at once, so a mail cannot call home.
class MailViewerAccess : public QNetworkAccessManager
{
    Q_OBJECT
public:
    using QNetworkAccessManager::QNetworkAccessManager;
    void setMessage(const MailMessage &message)
    {
        m_message = message;
        m_pictureBytes = 0;
    }
    // Requests refused since the last message, for whoever watches.
    int refused() const { return m_refused; }

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *data) override;

private:
    // A reply that serves the picture of bytes when it is within bounds
    // and within the message's share of decoded pictures; null otherwise.
    QNetworkReply *pictureReply(const QNetworkRequest &request, const QByteArray &bytes);

    MailMessage m_message;
    int m_refused = 0;
    // What the pictures served for the message take decoded: each address
    // is decoded of its own, the same bytes too.
    qint64 m_pictureBytes = 0;
};

// The page of the viewer: it shows what the viewer gives it and nothing
// else. Every navigation of the page's own (a refresh, a script, a form, a
// frame, a data: URL) is refused; a link the user clicks is only reported
// (linkClicked), wherever it would open.
class MailViewerPage : public QWebPage
{
    Q_OBJECT
public:
    using QWebPage::QWebPage;
    // Loads html as the page, and in its frames named in frames (by name)
    // the URL given for each, once: the only navigations let through.
    void show(const QString &html, const QUrl &base, const QHash<QString, QUrl> &frames = {});
    // Navigations refused since the page was made, for whoever watches.
    int refusedNavigations() const { return m_refused; }

protected:
    bool acceptNavigationRequest(
        QWebFrame *frame, const QNetworkRequest &request, NavigationType type) override;

private:
    bool m_showing = false;
    QHash<QString, QUrl> m_frames;
    int m_refused = 0;
};

// Shows one message: its header, its body texts (no script, no plug-in,
// no outside loads), and links for its attachments
// ("attachment;view;<location>", "attachment;retrieve;<location>") and for
// the rest of a partly downloaded message ("download;<bytes>"). Every link
// clicked is reported by anchorClicked. The page is the viewer's own; each
// HTML text of the mail is a document of its own in a frame of the page
// ("iframe.mail"), as high as its content, so that no style of the mail
// reaches the header or the links around it.
class MailViewer : public QWebView
{
    Q_OBJECT
public:
    explicit MailViewer(QWidget *parent = nullptr);

    void setMessage(const MailMessage &message);
    void clear();
    void scrollToAnchor(const QString &anchor);
    MailViewerAccess *access() const { return m_access; }
    MailViewerPage *viewerPage() const { return m_page; }
    // The page written for the last message.
    QString pageHtml() const { return m_html; }

protected:
    void resizeEvent(QResizeEvent *event) override;

signals:
    void anchorClicked(const QUrl &link);
    void messageChanged(const MailMessageId &id);
    void retrieveMessage();
    void retrieveMessagePortion(uint bytes);
    void retrieveMessagePart(const MailMessagePart &part);
    void retrieveMessagePartPortion(const MailMessagePart &part, uint bytes);

private:
    // Gives each frame of a mail's HTML the height of its content.
    void fitFrames();

    MailViewerAccess *m_access;
    MailViewerPage *m_page;
    QString m_html;
};

#endif
