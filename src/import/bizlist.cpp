/*
 * Turns one page of the company directory into a stored company document. An address that is typed
 * or dropped goes through loadUrl, which refuses it unless it is of the directory, into a hidden
 * web view whose network manager applies the same test to its requests. When the load ends,
 * slotLoadFinished checks the outcome, the final address and the HTTP status, and only then does
 * slotParseData read the page, save the company and check its link to the project. The status
 * table is cleared before each load and filled by the network manager, while the set of imported
 * addresses lasts as long as the dialog.
 */
#include "import/bizlist.h"

#include "database/clock.h"
#include "database/globals.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/usercache.h"
#include "lists/choosertree.h"
#include "store/fields_company.h"
#include "store/fields_project.h"
#include "store/ioorvi.h"
#include "widgets/dialoganswerer.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

namespace {

// The answer to a request the directory's page may not make: an error, and
// no connection.
class BlockedReply : public QNetworkReply
{
public:
    // Sets the reply up as already failed and finished, without ever touching the network. The
    // signals wait for the next turn of the event loop, because whoever asked for the reply can
    // connect to it only after createRequest has returned it. With the reply as the timer's
    // context, a reply deleted before then emits nothing.
    BlockedReply(const QNetworkRequest &request, QNetworkAccessManager::Operation operation, QObject *parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        setOpenMode(QIODevice::ReadOnly);
        setError(QNetworkReply::ContentAccessDenied, QStringLiteral("Blocked"));
        setFinished(true);
        QTimer::singleShot(0, this, [this] {
            emit errorOccurred(QNetworkReply::ContentAccessDenied);
            emit finished();
        });
    }
    void abort() override { }
    qint64 bytesAvailable() const override { return 0; }

protected:
    // Returns -1, the sign that there is no more to read, which agrees with bytesAvailable giving
    // 0.
    qint64 readData(char *, qint64) override { return -1; }
};

// The page's network: GETs of the directory's own scheme, host and port.
class DirectoryNetwork : public QNetworkAccessManager
{
public:
    DirectoryNetwork(const BIZLIST *dialog, QObject *parent) : QNetworkAccessManager(parent), m_dialog(dialog)
    {
    }

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *data) override
    {
        // Both conditions must hold: a POST to the directory is refused just as a GET to another
        // host is. The blocked reply gets this manager as its parent.
        if (op != GetOperation || !m_dialog->isDirectoryUrl(request.url()))
            return new BlockedReply(request, op, this);
        return QNetworkAccessManager::createRequest(op, request, data);
    }

private:
    // Borrowed, not owned. The dialog is asked at each request, so the rule for what may be
    // fetched is kept in one place, isDirectoryUrl.
    const BIZLIST *m_dialog;
};

// Gives the port a URL really uses, so that an address with the default port written out equals
// one without it: for https, no port and :443 both give 443, and for http, no port and :80 both
// give 80.
int portOf(const QUrl &url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

bool isWebUrl(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// A page's address as its reply and its frame both give it.
QUrl pageKey(const QUrl &url)
{
    QUrl key = url.adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments);
    if (key.path().isEmpty())
        key.setPath(QStringLiteral("/"));
    return key;
}

} // namespace

BIZLIST::BIZLIST(QWidget *parent) : QDialog(parent)
{
    ui.setupUi(this);
    setAcceptDrops(true);
    ui.f_progressbar->hide();

    // A setting that is missing or is no http or https address leaves m_directory invalid.
    // isDirectoryUrl then refuses every address, so nothing can be loaded, and the input controls
    // are disabled further down.
    m_directory = QUrl(MSettings::instance()->value(QStringLiteral("import/directory-url")).toString());
    if (!isWebUrl(m_directory))
        m_directory = QUrl();

    m_view = new QWebView(this);
    m_view->hide();
    QWebPage *page = m_view->page();
    // Installed before anything can be loaded, so that no request of the page goes through a
    // default manager instead.
    auto *network = new DirectoryNetwork(this, page);
    page->setNetworkAccessManager(network);
    // The HTTP status of each address the page fetched: an error page of the
    // directory is no company's page.
    connect(network, &QNetworkAccessManager::finished, this, [this](QNetworkReply *reply) {
        // A reply without an HTTP status, such as a blocked one, is stored as 0, which
        // slotLoadFinished treats as a failure because it lies outside 200 to 299.
        m_statuses.insert(
            pageKey(reply->url()), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
    });
    QWebSettings *settings = page->settings();
    // With scripts off, slotParseData sees the markup as the directory sent it; content that a
    // script would add is not there to be found.
    settings->setAttribute(QWebSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebSettings::PluginsEnabled, false);
    settings->setAttribute(QWebSettings::JavaEnabled, false);
    settings->setAttribute(QWebSettings::AutoLoadImages, false);
    settings->setAttribute(QWebSettings::LocalStorageEnabled, false);
    settings->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebSettings::DnsPrefetchEnabled, false);
    settings->setAttribute(QWebSettings::JavascriptCanOpenWindows, false);
    connect(m_view, &QWebView::loadStarted, this, &BIZLIST::slotLoadStarted);
    connect(m_view, &QWebView::loadFinished, this, &BIZLIST::slotLoadFinished);
    connect(m_view, &QWebView::loadProgress, this, &BIZLIST::slotLoadProgress);
    connect(m_view, &QWebView::titleChanged, this, &BIZLIST::slotTitleChanged);

    connect(ui.f_select, &QToolButton::clicked, this, &BIZLIST::slotProject);
    connect(ui.f_go, &QToolButton::clicked, this, &BIZLIST::slotGoClicked);
    connect(ui.pushButton, &QPushButton::clicked, this, &BIZLIST::accept);

    ui.label->setText(tr("Drag the URL from") + QLatin1Char(' ') + host() + QLatin1Char(' ')
        + tr("with your mouse and drop the URL to this window"));
    ui.f_url->setPlaceholderText(
        tr("write an url from") + QLatin1Char(' ') + host() + QLatin1Char(' ') + tr("here"));
    if (!m_directory.isValid()) {
        ui.f_go->setEnabled(false);
        ui.f_url->setEnabled(false);
        ui.f_label->setText(tr("No company directory is set. Its address belongs in the setting "
                               "\"import/directory-url\"."));
    }

    // The target until setProject accepts another one.
    m_project = QByteArrayLiteral("root");
    m_owner = MSettings::instance()->value(QStringLiteral("db/owner")).toByteArray();
}

BIZLIST::~BIZLIST() = default;

QString BIZLIST::host() const
{
    return m_directory.isValid() ? m_directory.host() : tr("the company directory");
}

// Compares scheme, host and port but not the path, so any page of the directory passes. It decides
// three things: which address loadUrl takes, which requests the network lets out, and whether the
// page that ended up in the view may be read.
bool BIZLIST::isDirectoryUrl(const QUrl &url) const
{
    return m_directory.isValid() && isWebUrl(url) && url.scheme() == m_directory.scheme()
        && url.host().compare(m_directory.host(), Qt::CaseInsensitive) == 0
        && portOf(url) == portOf(m_directory);
}

void BIZLIST::showFailure(const QString &text)
{
    ui.f_label->setText(text);
    ui.f_label->setStyleSheet(QStringLiteral("color:red;"));
}

void BIZLIST::setProject(const QByteArray &id)
{
    REQUEST request;
    // An empty id is not looked up. It gives an empty document, which has no doctype and so fails
    // the same check as an id of something other than a project.
    const QVariantMap doc = id.isEmpty() ? QVariantMap() : request.get(id);
    if (doc.value(ProjectFields::doctype).toString() != QLatin1String("project")) {
        showFailure(tr("The chosen document is not a project that can be read; the company still goes "
                       "under the project chosen before."));
        return;
    }
    // Set only after the check, so a refused choice leaves both the target and the name shown as
    // they were.
    m_project = id;
    ui.f_project->setText(doc.value(ProjectFields::name).toString());
}

void BIZLIST::loadUrl(const QUrl &url)
{
    // Written back before the check so that a dropped address is shown too, even when it is
    // refused.
    ui.f_url->setText(url.toString());
    if (!isDirectoryUrl(url)) {
        showFailure(tr("Could not import the URL. Did you use URL from") + QLatin1Char(' ') + host()
            + QLatin1Char('?'));
        return;
    }
    // Leaves only the statuses of the coming load. An older entry for the same address could
    // otherwise stand in for a load that brought no status.
    m_statuses.clear();
    m_view->load(url);
}

void BIZLIST::slotGoClicked()
{
    loadUrl(QUrl(ui.f_url->text()));
}

void BIZLIST::dragEnterEvent(QDragEnterEvent *event)
{
    // Qt delivers the drop only if the drag was accepted here. Any URL is accepted at this point;
    // whether it belongs to the directory is decided in loadUrl.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void BIZLIST::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // Of several dropped URLs only the first is loaded.
    if (!urls.isEmpty())
        loadUrl(urls.first());
}

void BIZLIST::slotLoadStarted()
{
    ui.f_progressbar->show();
    ui.f_progressbar->setRange(0, 100);
}

void BIZLIST::slotLoadProgress(int progress)
{
    ui.f_progressbar->setValue(progress);
}

void BIZLIST::slotLoadFinished(bool ok)
{
    ui.f_progressbar->hide();
    // Only a page the directory itself served, and served as a page: what
    // the view shows after a failed load, a redirect elsewhere or an error
    // answer is no company.
    const QUrl url = m_view->page()->mainFrame()->url();
    // An address with no recorded answer gives 0 and so ends in the status branch below. The
    // frame's address is used rather than the one asked for, since a redirect may have changed it.
    const int status = m_statuses.value(pageKey(url));
    if (!ok) {
        showFailure(tr("The page could not be loaded from %1; nothing was imported.").arg(host()));
    } else if (!isDirectoryUrl(url)) {
        showFailure(tr("Could not import the URL. Did you use URL from") + QLatin1Char(' ') + host()
            + QLatin1Char('?'));
    } else if (status < 200 || status > 299) {
        showFailure(
            tr("%1 answered this page with the status %2; nothing was imported.").arg(host()).arg(status));
    } else {
        // Each finished load is read once.
        slotParseData();
        // slotParseData emits pageRead itself; falling through would emit it twice for one load.
        return;
    }
    emit pageRead();
}

void BIZLIST::slotTitleChanged(const QString &title)
{
    ui.f_label->setText(title);
    // Takes away the red that showFailure may have left from an earlier page.
    ui.f_label->setStyleSheet(QString());
}

void BIZLIST::slotProject()
{
    const QByteArray id = CHOOSERTREE::chooseProject(this);
    if (!id.isEmpty())
        setProject(id);
}

void BIZLIST::reject()
{
    QDialog::reject();
    // The dialog frees itself once closed, so it must be created with new, and a caller must not
    // keep using its pointer. deleteLater rather than delete lets the handler that led here finish
    // first.
    deleteLater();
}

void BIZLIST::accept()
{
    QDialog::accept();
    deleteLater();
}

// Collects the fields from the page first and writes only at the end, so a page without a name or
// an address already imported leaves the database untouched. Fields the page lacks are mostly left
// out of the document, while the phone and e-mail lists are stored even when empty.
void BIZLIST::slotParseData()
{
    QWebFrame *frame = m_view->page()->mainFrame();
    const QUrl pageUrl = frame->url();
    QVariantMap doc;
    QVariantList phones;
    QVariantList emails;

    // The value must begin with +42 exactly: "+420 123" is taken as a phone, "420 123" and "tel.
    // +420 123" are not. The phone and e-mail tests are independent of each other, and the row's
    // label is kept as the note of whichever entry is made.
    static const QRegularExpression phonePattern(QStringLiteral("^\\+42"));
    for (const QWebElement &row : frame->findAllElements(QStringLiteral("div.row"))) {
        const QWebElementCollection cells = row.findAll(QStringLiteral(".cell"));
        if (cells.count() < 2)
            continue;
        const QString label = cells.at(0).toPlainText();
        const QString value = cells.at(1).toPlainText();
        if (label.isEmpty() || value.isEmpty())
            continue;
        if (phonePattern.match(value).hasMatch())
            phones.append(QVariantMap { { CompanyFields::phone, value }, { CompanyFields::note, label } });
        if (value.contains(QLatin1Char('@')))
            emails.append(QVariantMap { { CompanyFields::email, value }, { CompanyFields::note, label } });
    }

    const QList<QPair<QString, QString>> address = {
        { CompanyFields::street, QStringLiteral("span[itemprop=\"streetAddress\"]") },
        { CompanyFields::zip, QStringLiteral("span[itemprop=\"postalCode\"]") },
        { CompanyFields::city, QStringLiteral("span[itemprop=\"addressLocality\"]") },
    };
    for (const auto &field : address) {
        const QWebElement element = frame->findFirstElement(field.second);
        // An element that is missing leaves its key out; one that is present but empty stores an
        // empty string.
        if (!element.isNull())
            doc.insert(field.first, element.toPlainText());
    }

    const QWebElement map = frame->findFirstElement(QStringLiteral(".addressList * a"));
    const QString mapHref = map.isNull() ? QString() : map.attribute(QStringLiteral("href"));
    if (!mapHref.isEmpty()) {
        // Both numbers need an "&" before their name, and y needs one after its digits as well.
        // From "?id=1&x=14.42&y=50.08&z=11" x gives the longitude 14.42 and y the latitude 50.08;
        // if y came last in the link, or before x, neither would be stored. The values stay text.
        static const QRegularExpression coordinates(QStringLiteral("&x=([0-9\\.]+).*&y=([0-9\\.]+)&"));
        const QRegularExpressionMatch match = coordinates.match(mapHref);
        if (match.hasMatch()) {
            doc.insert(CompanyFields::longitude, match.captured(1));
            doc.insert(CompanyFields::latitude, match.captured(2));
        }
    }

    const QWebElement www = frame->findFirstElement(QStringLiteral("a.companyUrl"));
    const QString wwwHref = www.isNull() ? QString() : www.attribute(QStringLiteral("href"));
    // Only a web address: a page must not hand the program a file or a
    // script address to open later.
    if (!wwwHref.isEmpty() && isWebUrl(QUrl(wwwHref)))
        doc.insert(CompanyFields::www, wwwHref);

    // A page without an h1 gives a null element, whose text is empty, so it ends in the name check
    // below.
    const QString name = frame->findFirstElement(QStringLiteral("h1")).toPlainText();
    const QWebElement description = frame->findFirstElement(QStringLiteral("p.description"));
    const QString descriptionText = description.isNull() ? QString() : description.toPlainText();

    // Sent before the name check and the save, so it says only that the page was read. Whether a
    // company was written is told by documentSaved.
    emit pageRead();
    if (name.isEmpty()) {
        showFailure(tr("Could not import the URL. Did you use URL from") + QLatin1Char(' ') + host()
            + QLatin1Char('?'));
        return;
    }
    const QString source = pageUrl.toString();
    if (m_imported.contains(source)) {
        showFailure(tr("This company was imported already."));
        return;
    }

    // Escaped because the address is placed in an HTML attribute and in text: a "&" between query
    // parameters becomes "&amp;".
    const QString link = source.toHtmlEscaped();
    doc.insert(CompanyFields::name, name);
    doc.insert(CompanyFields::phone, phones);
    doc.insert(CompanyFields::email, emails);
    doc.insert(QStringLiteral("state"), tr("Czech republic"));
    // arg applies to the last literal alone, not to the joined text, so a "%1" inside the
    // company's description is left as it is.
    doc.insert(CompanyFields::description,
        QStringLiteral("<p>") + descriptionText.toHtmlEscaped()
            + QStringLiteral("</p><p><a href=\"%1\">%1</a></p>").arg(link));
    doc.insert(CompanyFields::doctype, QStringLiteral("company"));
    doc.insert(CompanyFields::ctime, Clock::now());
    doc.insert(CompanyFields::mtime, Clock::now());
    // Stays an empty list when there is no user cache.
    QVariantList zones;
    if (orvi::userCache) {
        for (const QVariant &zone : orvi::userCache->zones())
            zones.append(zone.toString());
    }
    doc.insert(CompanyFields::zone, zones);
    doc.insert(CompanyFields::creator, QString::fromUtf8(m_owner));
    doc.insert(CompanyFields::parentid, QString::fromUtf8(m_project));
    doc.insert(CompanyFields::parentdoctype, QStringLiteral("project"));

    const QVariantMap answer = IOORVI::save(doc);
    if (!answer.value(QStringLiteral("ok")).toBool()) {
        showFailure(tr("The company could not be saved: %1 %2")
                        .arg(answer.value(QStringLiteral("error")).toString(),
                            answer.value(QStringLiteral("reason")).toString()));
        return;
    }
    const QByteArray id = answer.value(QStringLiteral("id")).toByteArray();
    // Recorded only after a successful save, so an address whose save failed can be loaded again.
    m_imported.insert(source);
    // The link is confirmed by reading the view back for the new id. The company exists even if
    // the project is not among the results, so this only shows a message and documentSaved still
    // goes out.
    if (!IOORVI::view(QByteArrayLiteral("company-project"), id).contains(QVariant(m_project)))
        showFailure(tr("The company was saved but could not be linked under the project."));
    emit documentSaved(id, answer.value(QStringLiteral("rev")).toByteArray());
}
