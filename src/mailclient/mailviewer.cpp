#include "mailclient/mailviewer.h"

#include "mailclient/mailmessagemodel.h"
#include "widgets/websocketblock.h"

#include <QBuffer>
#include <QLocale>
#include <QNetworkReply>
#include <QTimer>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>

namespace {

// A reply that serves bytes it holds, or fails, without touching a network.
class LocalReply : public QNetworkReply
{
public:
    LocalReply(QObject *parent, const QNetworkRequest &request, const QByteArray &content,
        const QByteArray &type, bool ok)
        : QNetworkReply(parent), m_content(content)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::GetOperation);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        if (ok) {
            setHeader(QNetworkRequest::ContentTypeHeader, type);
            setHeader(QNetworkRequest::ContentLengthHeader, m_content.size());
            setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
            QTimer::singleShot(0, this, [this] {
                emit metaDataChanged();
                emit readyRead();
                emit finished();
            });
        } else {
            setError(QNetworkReply::ContentAccessDenied, QStringLiteral("Blocked"));
            QTimer::singleShot(0, this, [this] {
                emit errorOccurred(QNetworkReply::ContentAccessDenied);
                emit finished();
            });
        }
    }
    void abort() override { }
    qint64 bytesAvailable() const override
    {
        return m_content.size() - m_offset + QIODevice::bytesAvailable();
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin(maxSize, qint64(m_content.size()) - m_offset);
        if (n <= 0)
            return -1;
        memcpy(data, m_content.constData() + m_offset, size_t(n));
        m_offset += n;
        return n;
    }

private:
    QByteArray m_content;
    qint64 m_offset = 0;
};

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

} // namespace

QNetworkReply *MailViewerAccess::createRequest(Operation op, const QNetworkRequest &request, QIODevice *)
{
    const QUrl url = request.url();
    if (op == GetOperation && url.scheme() == QLatin1String("cid")) {
        const QByteArray cid = QUrl::fromPercentEncoding(url.path().toUtf8()).toUtf8();
        for (const MailMessagePart &p : m_message.parts()) {
            if (!p.contentId().isEmpty() && p.contentId() == cid && p.partialContentAvailable())
                return new LocalReply(this, request, p.body(), p.contentType(), true);
        }
    }
    // The page itself comes as data; nothing else is fetched.
    if (op == GetOperation && url.scheme() == QLatin1String("data"))
        return QNetworkAccessManager::createRequest(op, request, nullptr);
    ++m_refused;
    return new LocalReply(this, request, QByteArray(), QByteArray(), false);
}

void MailViewerPage::show(const QString &html, const QUrl &base)
{
    // WebKit asks for the load while setHtml runs.
    m_showing = true;
    mainFrame()->setHtml(html, base);
    m_showing = false;
}

bool MailViewerPage::acceptNavigationRequest(QWebFrame *frame, const QNetworkRequest &request, NavigationType type)
{
    if (type == NavigationTypeLinkClicked) {
        emit linkClicked(request.url());
        return false;
    }
    if (m_showing && frame == mainFrame() && type == NavigationTypeOther) {
        m_showing = false;
        return true;
    }
    ++m_refused;
    return false;
}

MailViewer::MailViewer(QWidget *parent) : QWebView(parent)
{
    m_access = new MailViewerAccess(this);
    m_page = new MailViewerPage(this);
    setPage(m_page);
    page()->setNetworkAccessManager(m_access);
    QWebSettings *s = settings();
    s->setAttribute(QWebSettings::JavascriptEnabled, false);
    s->setAttribute(QWebSettings::PluginsEnabled, false);
    s->setAttribute(QWebSettings::JavaEnabled, false);
    s->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebSettings::DnsPrefetchEnabled, false);
    // WebSockets would pass by the access manager.
    WebSocketBlock::install();
    page()->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
    connect(this, &QWebView::linkClicked, this, &MailViewer::anchorClicked);
    setContextMenuPolicy(Qt::NoContextMenu);
}

void MailViewer::clear()
{
    m_access->setMessage(MailMessage());
    m_html.clear();
    m_page->show(QString(), QUrl(QStringLiteral("about:blank")));
}

void MailViewer::scrollToAnchor(const QString &anchor)
{
    page()->mainFrame()->scrollToAnchor(anchor);
}

void MailViewer::setMessage(const MailMessage &message)
{
    m_access->setMessage(message);
    QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>");
    html += QStringLiteral("<table class=\"header\">");
    const auto row = [&html](const QString &label, const QString &value) {
        if (!value.isEmpty())
            html += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
                        .arg(escaped(label), escaped(value));
    };
    row(tr("From"), message.from().toString());
    row(tr("To"), MailAddress::toStringList(message.to()));
    row(tr("Copy"), MailAddress::toStringList(message.cc()));
    row(tr("Date"), QLocale().toString(message.date().toLocalTime(), QLocale::LongFormat));
    row(tr("Subject"), message.subject());
    html += QStringLiteral("</table><hr/>");

    const QString body = message.htmlText();
    if (!body.isEmpty())
        html += body;
    else
        html += QStringLiteral("<pre style=\"white-space: pre-wrap\">%1</pre>")
                    .arg(escaped(message.plainText()));

    if (!message.isComplete() && message.hasStatus(MailMessage::Incoming)) {
        qint64 missing = 0;
        for (const MailMessagePart &p : message.parts()) {
            if (!p.partialContentAvailable() && !p.isAttachment())
                missing += p.size();
        }
        if (missing > 0)
            html += QStringLiteral("<p><a href=\"download;%1\">%2</a></p>")
                        .arg(missing)
                        .arg(escaped(tr("Retrieve the rest of the message (%1)")
                                         .arg(MailMessageModel::sizeText(missing))));
    }
    const QList<MailPartLocation> attachments = message.findAttachmentLocations();
    if (!attachments.isEmpty()) {
        html += QStringLiteral("<hr/><p>");
        for (const MailPartLocation &l : attachments) {
            const MailMessagePart p = message.partAt(l);
            const QString name = p.filename().isEmpty() ? tr("attachment") : p.filename();
            const QString command
                = p.partialContentAvailable() ? QStringLiteral("view") : QStringLiteral("retrieve");
            html += QStringLiteral("<a href=\"attachment;%1;%2\">%3</a> (%4)<br/>")
                        .arg(command, l.toString(), escaped(name), MailMessageModel::sizeText(p.size()));
        }
        html += QStringLiteral("</p>");
    }
    html += QStringLiteral("</body></html>");
    m_html = html;
    m_page->show(html, QUrl(QStringLiteral("about:blank")));
}
