#include "preview/document_preview.h"

#include "database/globals.h"
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/usercache.h"
#include "database/wholefile.h"
#include "document/document_services.h"
#include "store/fields_document.h"
#include "store/ioorvi.h"
#include "widgets/desktopopener.h"
#include "widgets/dialoganswerer.h"

#include <QFile>
#include <QNetworkReply>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

int DOCUMENT_PREVIEW::dateTimeFormat = 0;
int DOCUMENT_PREVIEW::eventsMax = 5;
int DOCUMENT_PREVIEW::tasksMax = 5;
bool DOCUMENT_PREVIEW::tasksViewStopped = false;
bool DOCUMENT_PREVIEW::tasksViewCanceled = false;
bool DOCUMENT_PREVIEW::tasksViewFinished = false;
bool DOCUMENT_PREVIEW::tasksViewTime = false;
int DOCUMENT_PREVIEW::timesheetsMax = 5;
int DOCUMENT_PREVIEW::personsMax = 5;

DOCUMENT_PREVIEW::DOCUMENT_PREVIEW(QWidget *parent) : DOCUMENT_PREVIEW_abstract(parent)
{
    m_cover = new QWidget(this);
    m_cover->setObjectName(QStringLiteral("f_cover"));
    m_cover->setAutoFillBackground(true);
    readSettings();
    // Through the virtual call, so that a derived preview's init() applies.
    QTimer::singleShot(0, this, &DOCUMENT_PREVIEW::init);
}

DOCUMENT_PREVIEW::~DOCUMENT_PREVIEW() = default;

void DOCUMENT_PREVIEW::readSettings()
{
    MSettings *settings = MSettings::instance();
    dateTimeFormat = settings->value(QStringLiteral("general/datetimeformat"), 0).toInt();
    eventsMax = settings->value(QStringLiteral("previews/events_max"), 5).toInt();
    tasksMax = settings->value(QStringLiteral("previews/tasks_max"), 5).toInt();
    tasksViewStopped = settings->value(QStringLiteral("previews/tasks_view_stopped"), false).toBool();
    tasksViewCanceled = settings->value(QStringLiteral("previews/tasks_view_canceled"), false).toBool();
    tasksViewFinished = settings->value(QStringLiteral("previews/tasks_view_finished"), false).toBool();
    tasksViewTime = settings->value(QStringLiteral("previews/tasks_view_time"), false).toBool();
    timesheetsMax = settings->value(QStringLiteral("previews/timesheets_max"), 5).toInt();
    personsMax = settings->value(QStringLiteral("previews/persons_max"), 5).toInt();
}

bool DOCUMENT_PREVIEW::zoneGranted(const QVariantMap &doc)
{
    const QVariantList zones = doc.value(DocumentFields::zone).toList();
    return orvi::userCache ? orvi::userCache->hasZoneAccess(zones) : zones.isEmpty();
}

void DOCUMENT_PREVIEW::slotLoad(QByteArray id, QByteArray rev)
{
    Busy busy(this);
    if (!id.isEmpty() && !stopped) {
        const int serial = ++m_loadSerial;
        QVariantMap loaded = IOORVI::load(id, rev);
        // A later load has shown its document while this one waited.
        if (serial != m_loadSerial)
            return;
        if (!zoneGranted(loaded))
            loaded.clear();
        document = loaded;
    }
    runRefresh();
}

void DOCUMENT_PREVIEW::setDocument(const QVariantMap &map)
{
    Busy busy(this);
    ++m_loadSerial;
    document = map;
    runRefresh();
}

void DOCUMENT_PREVIEW::runRefresh()
{
    // Every refresh still running below this one is overtaken by it.
    m_overtakenDepth = m_refreshDepth;
    ++m_refreshDepth;
    // A refresh that ends without waiting is never seen half done; one that
    // waits shows the blank cover meanwhile. Only the refresh that runs to
    // its end uncovers the values: an overtaken one leaves the cover to the
    // later refresh.
    setCovered(true);
    refresh();
    const bool complete = !isHalted();
    --m_refreshDepth;
    if (m_refreshDepth == 0)
        m_overtakenDepth = 0;
    if (complete)
        setCovered(false);
}

void DOCUMENT_PREVIEW::setCovered(bool covered)
{
    if (covered)
        m_cover->raise();
    m_cover->setVisible(covered);
}

void DOCUMENT_PREVIEW::resizeEvent(QResizeEvent *event)
{
    DOCUMENT_PREVIEW_abstract::resizeEvent(event);
    m_cover->setGeometry(rect());
}

void DOCUMENT_PREVIEW::showEvent(QShowEvent *event)
{
    // The forms of the derived previews are made after the cover and lie
    // above it until it is raised.
    if (m_cover->isVisibleTo(this))
        m_cover->raise();
    DOCUMENT_PREVIEW_abstract::showEvent(event);
}

bool DOCUMENT_PREVIEW::isHalted() const
{
    return stopped || (m_refreshDepth > 0 && m_refreshDepth <= m_overtakenDepth);
}

void DOCUMENT_PREVIEW::stop()
{
    stopped = true;
    // The owner is going and would take the preview with it while a request
    // of the preview still waits further up the stack: the preview leaves
    // the owner then and goes itself once that request has returned.
    if (m_busy > 0 && parent()) {
        hide();
        setParent(nullptr);
        m_orphaned = true;
    }
}

DOCUMENT_PREVIEW::Busy::Busy(DOCUMENT_PREVIEW *preview) : m_preview(preview)
{
    ++m_preview->m_busy;
}

DOCUMENT_PREVIEW::Busy::~Busy()
{
    if (--m_preview->m_busy == 0 && m_preview->m_orphaned)
        m_preview->deleteLater();
}

void DOCUMENT_PREVIEW::init()
{
    auto *layout = new QVBoxLayout(this);
    tree = new QTreeWidget(this);
    tree->setHeaderHidden(true);
    tree->setSortingEnabled(false);
    tree->setWordWrap(true);
    tree->setAlternatingRowColors(true);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setSelectionBehavior(QAbstractItemView::SelectItems);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(tree);
}

void DOCUMENT_PREVIEW::refresh()
{
    elementIds.clear();
    if (!tree)
        return;
    tree->clear();
    for (auto it = document.constBegin(); it != document.constEnd() && !isHalted(); ++it) {
        auto *item = new QTreeWidgetItem(tree, QStringList(it.key()));
        const QVariant &value = it.value();
        const int type = value.userType();
        const bool container = type == QMetaType::QVariantList || type == QMetaType::QVariantMap
            || type == QMetaType::QStringList;
        new QTreeWidgetItem(item, QStringList(container ? QString() : value.toString()));
        item->setExpanded(true);
    }
}

void DOCUMENT_PREVIEW::slotEditDoc()
{
    const QByteArray id = elementIds.value(sender());
    if (!id.isEmpty())
        emit editDoc(id);
}

void DOCUMENT_PREVIEW::slotSendEmail()
{
    const QString address = emailAddresses.value(sender());
    if (address.isEmpty() || !DOCUMENT_SERVICES::current().writeMail)
        return;
    DOCUMENT_SERVICES::current().writeMail(QStringList { address });
}

void DOCUMENT_PREVIEW::slotPhonecall()
{
    const QString number = phoneNumbers.value(sender());
    if (number.isEmpty() || !DOCUMENT_SERVICES::current().call)
        return;
    DOCUMENT_SERVICES::current().call(number, document.value(DocumentFields::id).toByteArray());
}

void DOCUMENT_PREVIEW::slotOpenUrl()
{
    // Every attachment opens from a private file, as the editor's
    // attachment list opens it, asking first where the desktop would run
    // it: never by its address on the database server, where a browser
    // that is logged in there would run a page's script with that login.
    const QString name = attachmentNames.value(sender());
    if (name.isEmpty())
        return;
    Busy busy(this);
    REQUEST().openAttachment(document.value(DocumentFields::id).toByteArray(), name);
}

void DOCUMENT_PREVIEW::slotOpenLink(const QString &link)
{
    DesktopOpener::openLink(QUrl(link), this);
}

void DOCUMENT_PREVIEW::slotSaveUrl()
{
    const QString name = attachmentNames.value(sender());
    if (!name.isEmpty())
        saveAttachment(name, name);
}

void DOCUMENT_PREVIEW::saveAttachment(const QString &attachment, const QString &fileName)
{
    Busy busy(this);
    const QByteArray id = document.value(DocumentFields::id).toByteArray();
    QByteArray bytes;
    {
        REQUEST request;
        bytes = request.getRaw(id, attachment);
        // A missing attachment or a refused read has been told by the
        // request; its error text is not offered for saving.
        if (!request.reply || request.reply->error() != QNetworkReply::NoError)
            return;
    }
    if (m_orphaned)
        return;

    const QString folder = MSettings::instance()->value(QStringLiteral("general/filedialog-path")).toString();
    // Only the bare name: a name from the document must not choose the folder.
    const QString proposed = folder + QLatin1Char('/') + REQUEST::safeFileName(fileName);
    const QString path = DialogAnswerer::getSaveCopyName(nullptr, tr("Save document as"), proposed);
    if (path.isEmpty())
        return;
    if (!WholeFile::write(path, bytes))
        MESSAGE::show(MESSAGE::plain(
            tr("Could not open file"), tr("File\n\n%1\n\ncould not be opened for writing").arg(path)));
}
