/*
 * Shows a document's attachments as rows and turns them back into a map for saving. StoredRole on
 * the name item splits the rows in two kinds: a stored one has its bytes in the database and is
 * saved as a stub, a new one carries its bytes in DataRole and is saved with them. Saving to disk
 * and opening go through rowBytes(), which hides that difference and fetches stored bytes with a
 * request. That request can let other events in, so names are copied out of the model before it
 * starts.
 */
#include "document/formlist_attachment.h"

#include "database/json.h"
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/wholefile.h"
#include "document/qfreedesktopmime.h"
#include "widgets/desktopopener.h"
#include "widgets/dialoganswerer.h"
#include "widgets/mtreeview.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QStandardItemModel>
#include <QToolButton>

namespace {

// Attaching and saving start in the same remembered folder; here only slotAdd() changes it.
const QString folderKey = QStringLiteral("general/filedialog-path");

// The name a file of this attachment gets on disk.
QString diskName(const QString &name)
{
    // A name of which nothing is left after cleaning still needs some file name, hence the fixed
    // one.
    const QString bare = REQUEST::safeFileName(name);
    return bare.isEmpty() ? QStringLiteral("attachment") : bare;
}

} // namespace

FORMLIST_ATTACHMENT::FORMLIST_ATTACHMENT(QWidget *parent) : FORMLIST(parent)
{
    MTreeView *list = view();
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A row dragged within the list would come back as a copy or as a child
    // row that value() never reads, and a moved one would lose its
    // attachment at the next save.
    list->setDragEnabled(false);
    list->setDragDropMode(QAbstractItemView::NoDragDrop);
    // slotOpen() exists in two forms; the double click needs the one that takes the clicked index,
    // the action below the one without arguments.
    connect(list, &QAbstractItemView::doubleClicked, this,
        qOverload<const QModelIndex &>(&FORMLIST_ATTACHMENT::slotOpen));

    m_actionSaveAs = new QAction(QIcon(QStringLiteral(":/save.svg")), tr("Save file as"), this);
    m_actionSaveAs->setObjectName(QStringLiteral("actionSaveAs"));
    connect(m_actionSaveAs, &QAction::triggered, this, &FORMLIST_ATTACHMENT::slotSaveAs);
    m_saveAsButton = new QToolButton(this);
    m_saveAsButton->setObjectName(QStringLiteral("f_saveas"));
    m_saveAsButton->setDefaultAction(m_actionSaveAs);
    addToolWidget(m_saveAsButton);
    list->addAction(m_actionSaveAs);

    m_actionOpen = new QAction(QIcon(QStringLiteral(":/file.svg")), tr("Open file"), this);
    m_actionOpen->setObjectName(QStringLiteral("actionOpen"));
    connect(m_actionOpen, &QAction::triggered, this, qOverload<>(&FORMLIST_ATTACHMENT::slotOpen));
    m_openButton = new QToolButton(this);
    m_openButton->setObjectName(QStringLiteral("f_open"));
    m_openButton->setDefaultAction(m_actionOpen);
    addToolWidget(m_openButton);
    list->addAction(m_actionOpen);
}

void FORMLIST_ATTACHMENT::createModel()
{
    // The three columns are visible texts; revpos, digest, the stored flag and held bytes travel
    // as extra roles on the name item, so they move and vanish with the row.
    model = new QStandardItemModel(0, 3, this);
    model->setHorizontalHeaderLabels({ tr("Name"), tr("Content-type"), tr("Size") });
}

QString FORMLIST_ATTACHMENT::listName()
{
    return QStringLiteral("formlist_attachment");
}

void FORMLIST_ATTACHMENT::setValue(const QVariant &document)
{
    if (!model)
        slotCreateModel();
    const QVariantMap doc = document.toMap();
    documentId = doc.value(QStringLiteral("_id")).toByteArray();
    const QVariantMap attachments = doc.value(QStringLiteral("_attachments")).toMap();
    for (auto it = attachments.constBegin(); it != attachments.constEnd(); ++it) {
        const QVariantMap entry = it.value().toMap();
        auto *name = new QStandardItem(it.key());
        name->setData(entry.value(QStringLiteral("revpos")).toInt(), RevposRole);
        name->setData(entry.value(QStringLiteral("digest")).toString(), DigestRole);
        // This flag decides later whether the bytes are looked for in the row or in the database.
        // An entry without "stub" counts as not stored.
        name->setData(entry.value(QStringLiteral("stub")).toBool(), StoredRole);
        auto *type = new QStandardItem(entry.value(QStringLiteral("content_type")).toString());
        auto *size = new QStandardItem;
        size->setData(entry.value(QStringLiteral("length")).toLongLong(), Qt::DisplayRole);
        // An entry handed over in memory (a mail made into a note) holds its
        // bytes: the row keeps them, or value() would store an empty file.
        QByteArray bytes;
        if (heldBytes(entry, &bytes)) {
            name->setData(bytes, DataRole);
            // The count of the bytes really held replaces the entry's "length", which may be
            // missing or, for base64 data, may not describe the decoded bytes.
            size->setData(qint64(bytes.size()), Qt::DisplayRole);
        }
        // Each entry goes on top, so the sorted map's names a, b, c are listed as c, b, a.
        model->insertRow(0, { name, type, size });
    }
}

QVariant FORMLIST_ATTACHMENT::value()
{
    QVariantMap attachments;
    if (!model)
        return attachments;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QStandardItem *name = model->item(row, 0);
        QVariantMap entry;
        entry.insert(QStringLiteral("content_type"), model->index(row, 1).data().toString());
        // A stored row gives back the revpos, digest and length that setValue() took from the
        // loaded entry, and no bytes, so saving needs no download.
        if (name->data(StoredRole).toBool()) {
            entry.insert(QStringLiteral("revpos"), name->data(RevposRole));
            entry.insert(QStringLiteral("digest"), name->data(DigestRole));
            entry.insert(QStringLiteral("length"), model->index(row, 2).data());
            entry.insert(QStringLiteral("stub"), true);
        } else {
            // {"content_type", "follows": true, "data": the bytes as they
            // are}: REQUEST::put sends them after the document's JSON, not
            // base64 inside it; the server stores them as inline data.
            entry.insert(QStringLiteral("follows"), true);
            entry.insert(QStringLiteral("data"), name->data(DataRole).toByteArray());
        }
        // The name is the key, so two rows of one name would leave a single entry; insertNewRow()
        // prevents that by removing the older row.
        attachments.insert(name->text(), entry);
    }
    return attachments;
}

bool FORMLIST_ATTACHMENT::insertNewRow(
    const QString &name, const QString &contentType, const QByteArray &data, const QVariant &size)
{
    if (!model)
        slotCreateModel();
    bool replaced = false;
    // Going from the last row up, a removal does not shift the rows still to be looked at.
    for (int row = model->rowCount() - 1; row >= 0; --row) {
        if (model->item(row, 0)->text() == name) {
            model->removeRow(row);
            replaced = true;
        }
    }
    auto *nameItem = new QStandardItem(name);
    // The new row counts as not stored even if it replaces a stored one; otherwise value() would
    // send a stub and the new bytes would never reach the database.
    nameItem->setData(false, StoredRole);
    nameItem->setData(data, DataRole);
    auto *typeItem = new QStandardItem(contentType);
    auto *sizeItem = new QStandardItem;
    // An invalid size, as addAttachment() passes it, leaves the cell empty instead of showing 0.
    if (size.isValid())
        sizeItem->setData(size, Qt::DisplayRole);
    model->insertRow(0, { nameItem, typeItem, sizeItem });
    return replaced;
}

void FORMLIST_ATTACHMENT::makeCurrent(int row)
{
    const QModelIndex index = model->index(row, 0);
    view()->scrollTo(index);
    view()->setCurrentIndex(index);
}

void FORMLIST_ATTACHMENT::slotAdd()
{
    // Cleared before the dialog, so that addFromFile() returns an empty name after a cancel and
    // not the one from an earlier call.
    lastAddedName.clear();
    MSettings *settings = MSettings::instance();
    const QString folder = settings->value(folderKey).toString();
    const QStringList files = DialogAnswerer::getOpenFileNames(
        this, tr("Select one or more file to attach"), folder, tr("All (*)"));
    if (files.isEmpty())
        return;
    settings->setValue(folderKey, QFileInfo(files.first()).path());

    for (const QString &path : files) {
        QFile file(path);
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        // An open that failed leaves the file closed; a read that broke off leaves it open with an
        // error set. Both are caught, because half a file must not be attached. The other chosen
        // files are still tried.
        if (!file.isOpen() || file.error() != QFileDevice::NoError) {
            MESSAGE::show(MESSAGE::plain(tr("File not attached"),
                tr("The file \"%1\" could not be read, so it was not attached.\n\n%2")
                    .arg(QDir::toNativeSeparators(path), file.errorString())));
            continue;
        }
        const QFileInfo info(path);
        const QString name = info.fileName();
        if (insertNewRow(name, QFreeDesktopMime::mimeTypeOfName(name), bytes, info.size())) {
            MESSAGE::show(MESSAGE::plain(tr("Attachment replaced"),
                tr("The list already held an attachment named \"%1\". "
                   "The new file replaces it.")
                    .arg(name)));
        }
        // insertNewRow() puts the row on top, so row 0 is the file just added. The name is noted
        // only here, so a file that could not be read never becomes lastAddedName.
        makeCurrent(0);
        lastAddedName = name;
    }
}

QString FORMLIST_ATTACHMENT::addFromFile()
{
    slotAdd();
    return lastAddedName;
}

void FORMLIST_ATTACHMENT::addAttachment(
    const QString &name, const QString &contentType, const QByteArray &data)
{
    insertNewRow(name, contentType, data, QVariant());
}

QByteArray FORMLIST_ATTACHMENT::attachmentData(const QString &name) const
{
    if (!model)
        return QByteArray();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QStandardItem *item = model->item(row, 0);
        // A stored row answers with empty bytes, as does an unknown name: this method looks only
        // at what the row holds and starts no request.
        if (item->text() == name)
            return item->data(StoredRole).toBool() ? QByteArray() : item->data(DataRole).toByteArray();
    }
    return QByteArray();
}

void FORMLIST_ATTACHMENT::removePhoto(const QString &name)
{
    Q_UNUSED(name)
}

void FORMLIST_ATTACHMENT::setFileActionsVisible(bool visible)
{
    // Hiding alone would not be enough: slotOpen() asks whether the open action is enabled before
    // it follows a double click.
    for (QAction *action : { m_actionSaveAs, m_actionOpen }) {
        action->setVisible(visible);
        action->setEnabled(visible);
    }
    m_saveAsButton->setVisible(visible);
    m_openButton->setVisible(visible);
}

bool FORMLIST_ATTACHMENT::heldBytes(const QVariantMap &entry, QByteArray *bytes)
{
    if (entry.value(QStringLiteral("stub")).toBool() || !entry.contains(QStringLiteral("data")))
        return false;
    const QByteArray data = entry.value(QStringLiteral("data")).toByteArray();
    // "follows" marks raw bytes. For example, "data" of "aGk=" with it stays those four
    // characters, while without it the text is decoded to the two bytes "hi".
    if (entry.value(QStringLiteral("follows")).toBool()) {
        *bytes = data;
        return true;
    }
    // The strict option makes a foreign character a failure; by default Qt skips such characters
    // and would return wrong bytes as if they were good.
    const QByteArray::FromBase64Result decoded
        = QByteArray::fromBase64Encoding(data, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    *bytes = *decoded;
    return true;
}

bool FORMLIST_ATTACHMENT::readStored(
    const QByteArray &documentId, const QString &name, QByteArray *bytes, QString *cause)
{
    REQUEST request;
    // The failure is handed back in cause, so the caller can word a single message.
    request.silent = true;
    *bytes = request.getRaw(documentId, name);
    // A missing reply counts as a failure too and is named below as an unknown network error.
    if (request.reply && request.reply->error() == QNetworkReply::NoError)
        return true;

    // After a failure the body is the server's error text, if anything.
    *cause = REQUEST::errorName(request.reply ? request.reply->error() : QNetworkReply::UnknownNetworkError);
    // The body has to be parsed before it is cleared. A body of {"reason":"missing"} adds
    // "missing" as a second line under the network error; one that yields no reason adds nothing.
    const QString reason = Json::parse(*bytes).toMap().value(QStringLiteral("reason")).toString();
    if (!reason.isEmpty())
        *cause += QLatin1Char('\n') + reason;
    // Without this the caller could take the server's error text for the attachment's content.
    bytes->clear();
    return false;
}

bool FORMLIST_ATTACHMENT::rowBytes(int row, QByteArray *bytes)
{
    const QStandardItem *item = model->item(row, 0);
    if (!item->data(StoredRole).toBool()) {
        *bytes = item->data(DataRole).toByteArray();
        return true;
    }
    // Copied because the row, and item with it, may be gone when readStored() returns; the message
    // below still needs the name.
    const QString name = item->text();
    // The one message below names the attachment and the cause.
    QString cause;
    if (readStored(documentId, name, bytes, &cause))
        return true;
    MESSAGE::show(MESSAGE::plain(tr("Attachment not read"),
        tr("The attachment \"%1\" could not be read from the database.\n\n%2").arg(name, cause)));
    return false;
}

void FORMLIST_ATTACHMENT::saveRowAs(int row, const QString &name)
{
    QByteArray bytes;
    // Fetched before the dialog, so an attachment that cannot be read ends here and the user is
    // not asked for a target in vain. From here on only name is used, not the row.
    if (!rowBytes(row, &bytes))
        return;
    const QString folder = MSettings::instance()->value(folderKey).toString();
    // With the folder /tmp and the name a.pdf the proposal is /tmp/a.pdf; with no folder
    // remembered it is just a.pdf.
    const QString proposed = folder.isEmpty() ? diskName(name) : folder + QLatin1Char('/') + diskName(name);
    const QString target = DialogAnswerer::getSaveCopyName(nullptr, tr("Save document as"), proposed);
    if (target.isEmpty())
        return;
    WholeFile::writeOrTell(target, bytes);
}

void FORMLIST_ATTACHMENT::openRow(int row, const QString &name)
{
    QByteArray bytes;
    if (rowBytes(row, &bytes))
        DesktopOpener::open(name, bytes, this);
}

void FORMLIST_ATTACHMENT::slotSaveAs()
{
    const QModelIndex index = view()->currentIndex();
    if (!index.isValid())
        return;
    // A valid current index means the view has a model, so no null test is needed.
    saveRowAs(index.row(), model->item(index.row(), 0)->text());
}

void FORMLIST_ATTACHMENT::slotOpen()
{
    slotOpen(view()->currentIndex());
}

void FORMLIST_ATTACHMENT::slotOpen(const QModelIndex &idx)
{
    // A double click comes here without passing through the action, so a disabled action has to be
    // respected by this test.
    if (!idx.isValid() || !m_actionOpen->isEnabled())
        return;
    openRow(idx.row(), model->item(idx.row(), 0)->text());
}

QVariant FORMLIST_ATTACHMENT::attachmentsWithData()
{
    QVariantMap attachments;
    if (!model)
        return attachments;
    for (int row = 0; row < model->rowCount(); ++row) {
        // Name and type are read before rowBytes(), because its wait may see rows deleted. For the
        // same reason the loop asks for rowCount() again on each pass.
        const QString name = model->item(row, 0)->text();
        QVariantMap entry;
        entry.insert(QStringLiteral("content_type"), model->index(row, 1).data().toString());
        QByteArray bytes;
        if (!rowBytes(row, &bytes))
            continue;
        entry.insert(QStringLiteral("data"), bytes);
        attachments.insert(name, entry);
    }
    return attachments;
}
