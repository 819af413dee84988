/*
 * Renders one mail in a WebKit page that the viewer writes itself, with each HTML text in a frame
 * of its own. setMessage hands the message to the access manager, builds the header, texts and
 * links as one HTML string and passes it to MailViewerPage::show. While WebKit loads it,
 * acceptNavigationRequest lets through the page and the first load of each frame, and
 * createRequest answers from the message's parts, from data: URLs or with a failure. After the
 * load and on every resize, fitFrames sets the frames to the height of their content.
 */
#include "mailclient/mailviewer.h"

#include "database/msettings.h"
#include "database/textfunctions.h"
#include "mailclient/mailmessagemodel.h"
#include "widgets/picturereader.h"
#include "widgets/safetextdocument.h"
#include "widgets/websocketblock.h"

#include <QBuffer>
#include <QNetworkReply>
#include <QTimer>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>

namespace {

// A reply that serves bytes it holds, or fails, without touching a network.
class LocalReply : public QNetworkReply
{
public:
    // The caller can connect to the reply only after it is returned, so both outcomes are
    // signalled from a zero timer, when the event loop runs again. The reply is the timer's
    // context: deleted before that, it sends nothing.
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
    // Pure virtual in QNetworkReply; the bytes are in memory, so there is no transfer to stop.
    void abort() override { }
    qint64 bytesAvailable() const override
    {
        // With 100 bytes held and 40 read, 60 are left, plus what the base class has buffered.
        return m_content.size() - m_offset + QIODevice::bytesAvailable();
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin(maxSize, qint64(m_content.size()) - m_offset);
        // For a sequential device -1 means the end of the data, where 0 would mean that more may
        // come.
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

QNetworkReply *MailViewerAccess::pictureReply(const QNetworkRequest &request, const QByteArray &bytes)
{
    // WebKit decodes what it gets at the size it declares, SVG too (whose
    // pictures name other files): it gets raster pictures of bounded size.
    PictureReader reader(bytes);
    const QByteArray format = reader.check();
    // Only pictures that are served count against the limit. One that would pass it is refused
    // without using any of the share, so a smaller one after it may still fit.
    if (format.isEmpty() || m_pictureBytes + reader.decodedBytes() > PictureReader::kTextPictureBytes)
        return nullptr;
    m_pictureBytes += reader.decodedBytes();
    // The type comes from the format that check found in the bytes, not from what the mail
    // declares.
    return new LocalReply(this, request, bytes, "image/" + format.toLower(), true);
}

QNetworkReply *MailViewerAccess::createRequest(Operation op, const QNetworkRequest &request, QIODevice *)
{
    const QUrl url = request.url();
    if (op == GetOperation && url.scheme() == QLatin1String("cid")) {
        // The id is percent-encoded in the address: cid:a%40b finds the part whose content id is
        // a@b.
        const QByteArray cid = QUrl::fromPercentEncoding(url.path().toUtf8()).toUtf8();
        for (const MailMessagePart &p : m_message.parts()) {
            if (p.contentId().isEmpty() || p.contentId() != cid || !p.partialContentAvailable())
                continue;
            if (!p.contentType().toLower().startsWith("image/"))
                return new LocalReply(this, request, p.body(), p.contentType(), true);
            if (QNetworkReply *picture = pictureReply(request, p.body()))
                return picture;
            // A refused picture ends the search, so no other part with the same id is tried, and
            // the request fails below.
            break;
        }
    }
    // The page itself comes as data; nothing else is fetched.
    if (op == GetOperation && url.scheme() == QLatin1String("data")) {
        // Data other than pictures, the frames' own HTML among it, is decoded by Qt from the URL
        // itself.
        if (!url.path().startsWith(QLatin1String("image/"), Qt::CaseInsensitive))
            return QNetworkAccessManager::createRequest(op, request, nullptr);
        if (QNetworkReply *picture = pictureReply(request, PictureReader::dataUrlBytes(url)))
            return picture;
    }
    ++m_refused;
    return new LocalReply(this, request, QByteArray(), QByteArray(), false);
}

void MailViewerPage::show(const QString &html, const QUrl &base, const QHash<QString, QUrl> &frames)
{
    // Set before setHtml, whose load leads to the requests of the frames. This also drops entries
    // of the former page that were never used.
    m_frames = frames;
    // WebKit asks for the load while setHtml runs.
    m_showing = true;
    mainFrame()->setHtml(html, base);
    // Ends the leave even if WebKit did not ask for a load, so a later navigation cannot use it.
    m_showing = false;
}

bool MailViewerPage::acceptNavigationRequest(
    QWebFrame *frame, const QNetworkRequest &request, NavigationType type)
{
    // A click is passed on and not counted as refused.
    if (type == NavigationTypeLinkClicked) {
        emit linkClicked(request.url());
        return false;
    }
    if (m_showing && frame == mainFrame() && type == NavigationTypeOther) {
        // The leave is used up by the first request; a second navigation of the main frame is
        // refused even while setHtml runs.
        m_showing = false;
        return true;
    }
    // The frames of the viewer's page get their content once; the mail's
    // own frames are inside them, never children of the page.
    if (frame && frame->parentFrame() == mainFrame() && type == NavigationTypeOther
        && m_frames.contains(frame->frameName()) && m_frames.value(frame->frameName()) == request.url()) {
        // Name and URL must both match, and the entry goes with its first use, so a frame that
        // loads its own URL again is refused.
        m_frames.remove(frame->frameName());
        return true;
    }
    ++m_refused;
    return false;
}

MailViewer::MailViewer(QWidget *parent) : QWebView(parent)
{
    m_access = new MailViewerAccess(this);
    m_page = new MailViewerPage(this);
    // page() and settings() below act on the current page, so the viewer's own must be in place
    // first.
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
    // QWebView passes on the linkClicked of its page, so the clicks caught in
    // acceptNavigationRequest arrive here as well.
    connect(this, &QWebView::linkClicked, this, &MailViewer::anchorClicked);
    setContextMenuPolicy(Qt::NoContextMenu);
    connect(m_page->mainFrame(), &QWebFrame::loadFinished, this, &MailViewer::fitFrames);
}

void MailViewer::resizeEvent(QResizeEvent *event)
{
    // The base class gives the page its new size first; the frames can be measured only after
    // that.
    QWebView::resizeEvent(event);
    fitFrames();
}

void MailViewer::fitFrames()
{
    const QList<QWebFrame *> frames = m_page->mainFrame()->childFrames();
    if (frames.isEmpty())
        return;
    // A frame is as high as it is set, so each is measured at no height;
    // once more when the heights bring or take away the page's scroll bar.
    QList<int> widths;
    for (int pass = 0; pass < 2; ++pass) {
        for (QWebFrame *f : frames)
            f->ownerElement().setStyleProperty(QStringLiteral("height"), QStringLiteral("0px"));
        // Reading an element's text lays the page out anew.
        frames.first()->ownerElement().toPlainText();
        QList<int> heights;
        QList<int> measured;
        // All frames are measured before any gets its height, so that each is measured in the same
        // layout.
        for (QWebFrame *f : frames) {
            heights.append(f->contentsSize().height());
            measured.append(f->contentsSize().width());
        }
        for (int i = 0; i < frames.size(); ++i)
            frames.at(i)->ownerElement().setStyleProperty(
                QStringLiteral("height"), QStringLiteral("%1px").arg(heights.at(i)));
        frames.first()->ownerElement().toPlainText();
        widths.clear();
        for (QWebFrame *f : frames)
            widths.append(f->contentsSize().width());
        // Say a frame was measured 600 wide and the heights bring a scroll bar of 16: it is now
        // 584 wide, its text may wrap into more lines, and a second pass measures it again. Equal
        // widths end the loop at once. Two passes are the limit, since a bar that comes and goes
        // could keep it running.
        if (widths == measured)
            break;
    }
}

void MailViewer::clear()
{
    // With an empty message no cid: address finds a part, and show without frames withdraws the
    // leave of the old ones.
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
    // Must come before show, as the cid: requests of the new page are answered from this message.
    // It also starts the count of decoded picture bytes at zero.
    m_access->setMessage(message);
    QString html
        = QStringLiteral("<html><head><meta charset=\"utf-8\"><style>"
                         "iframe.mail { display: block; width: 100%; height: 0; border: 0; margin: 0 }"
                         "</style></head><body>");
    html += QStringLiteral("<table class=\"header\">");
    // An empty value gets no line. The arg call with two strings fills both places in one pass, so
    // a %1 in a subject stays as it is.
    const auto row = [&html](const QString &label, const QString &value) {
        if (!value.isEmpty())
            html += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
                        .arg(escaped(label), escaped(value));
    };
    row(tr("From"), message.from().toString());
    row(tr("To"), MailAddress::toStringList(message.to()));
    row(tr("Copy"), MailAddress::toStringList(message.cc()));
    const int format = MSettings::instance()->value(QStringLiteral("general/datetimeformat"), 0).toInt();
    const QDateTime date = message.date().toLocalTime();
    row(tr("Date"), date.isValid() ? date.toString(dateFormat(format) + timeFormat(format)) : QString());
    row(tr("Subject"), message.subject());
    html += QStringLiteral("</table><hr/>");

    // The texts one after the other, with a line between them.
    QHash<QString, QUrl> frames;
    bool first = true;
    for (const MailMessagePart &p : message.bodyTexts()) {
        // Texts not downloaded yet are left out here; their sizes go into the download link
        // further down.
        if (!p.partialContentAvailable())
            continue;
        if (!first)
            html += QStringLiteral("<hr/>");
        first = false;
        if (p.subType() == "html") {
            // The first HTML text becomes mail-1 and the second mail-2, however many plain texts
            // lie between them. The same name and URL go into frames and into the iframe tag,
            // because acceptNavigationRequest compares the two. As base64 the text cannot end the
            // src attribute.
            const QString name = QStringLiteral("mail-%1").arg(frames.size() + 1);
            const QUrl url(QStringLiteral("data:text/html;charset=utf-8;base64,")
                + QString::fromLatin1(SafeTextDocument::boundedHtml(p.text()).toUtf8().toBase64()));
            frames.insert(name, url);
            html += QStringLiteral("<iframe class=\"mail\" name=\"%1\" scrolling=\"no\" frameborder=\"0\" "
                                   "src=\"%2\"></iframe>")
                        .arg(name, url.toString(QUrl::FullyEncoded));
        } else {
            html += QStringLiteral("<pre style=\"white-space: pre-wrap\">%1</pre>")
                        .arg(escaped(SafeTextDocument::boundedPlainText(p.text())));
        }
    }

    if (!message.isComplete() && message.hasStatus(MailMessage::Incoming)) {
        // Attachments are not counted, as each has a link of its own. Missing parts of 3000 and
        // 1100 bytes give the link download;4100, shown as 4 KB.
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
            // An attachment not downloaded yet is listed too; the command in its link tells the
            // receiver of anchorClicked that it must be fetched first.
            const QString command
                = p.partialContentAvailable() ? QStringLiteral("view") : QStringLiteral("retrieve");
            html += QStringLiteral("<a href=\"attachment;%1;%2\">%3</a> (%4)<br/>")
                        .arg(command, l.toString(), escaped(name), MailMessageModel::sizeText(p.size()));
        }
        html += QStringLiteral("</p>");
    }
    html += QStringLiteral("</body></html>");
    m_html = html;
    m_page->show(html, QUrl(QStringLiteral("about:blank")), frames);
}
