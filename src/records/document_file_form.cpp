/*
 * Edits a file document whose content is kept as a series of versions in f_versions. slotUpload
 * and setFile add a version from disk or from memory, and toMap writes them out under
 * "_attachments". Opening and saving a copy both go through newestBytes, which takes the last
 * version from the form if it is not stored yet and otherwise reads it from the database by id. An
 * empty name marks a document that has no file so far and decides which upload button is enabled.
 */
#include "records/document_file_form.h"

#include "database/json.h"
#include "database/message.h"
#include "database/msettings.h"
#include "database/request.h"
#include "database/wholefile.h"
#include "document/formlist_attachment.h"
#include "document/qfreedesktopmime.h"
#include "records/logging.h"
#include "widgets/desktopopener.h"
#include "widgets/dialoganswerer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QStandardItemModel>

namespace {

// The settings key of the folder last used for an upload, which is also where slotSaveas proposes
// to put its copy.
const QString kFolderKey = QStringLiteral("general/filedialog-path");

} // namespace

DOCUMENT_FILE_form::DOCUMENT_FILE_form(DOCUMENT *owner) : DOCUMENT_FORM(owner)
{
    setupUi(this);
    f_projects->setDoctype(QByteArrayLiteral("project"));
    setAcceptedDoctypes({ QStringLiteral("project") });
    connectTabWidget(f_tab_file);
    // Both buttons share one slot, which tells a first upload from a further version by whether
    // the name is empty.
    connect(f_upload, &QPushButton::clicked, this, &DOCUMENT_FILE_form::slotUpload);
    connect(f_upload_version, &QPushButton::clicked, this, &DOCUMENT_FILE_form::slotUpload);
    connect(f_open, &QPushButton::clicked, this, &DOCUMENT_FILE_form::slotOpen);
    connect(f_saveas, &QPushButton::clicked, this, &DOCUMENT_FILE_form::slotSaveas);
}

QVariantMap DOCUMENT_FILE_form::toMap()
{
    QVariantMap map;
    map.insert(QStringLiteral("name"), f_name->text());
    map.insert(QStringLiteral("suffix"), f_suffix->text());
    map.insert(QStringLiteral("description"), f_description->toHtml());
    map.insert(QStringLiteral("color"), f_color->colorName());
    map.insert(QStringLiteral("zone"), f_zones->zones());
    map.insert(QStringLiteral("projects"), f_projects->filter());
    map.insert(QStringLiteral("_attachments"), f_versions->value());
    f_info->toMap(map);
    addParentToMap(map);
    return map;
}

void DOCUMENT_FILE_form::fromMap(const QVariantMap &map)
{
    // Ids and names only: the bytes of the versions stay out of the log.
    qCDebug(lcRecords) << "file document" << map.value(QStringLiteral("_id")).toString()
                       << map.value(QStringLiteral("name")).toString();
    // Kept for newestBytes, which needs the id to read a stored version.
    id = map.value(QStringLiteral("_id")).toByteArray();
    f_color->setColorName(map.value(QStringLiteral("color")).toString());
    f_zones->setZones(map.value(QStringLiteral("zone")), map.value(QStringLiteral("_id")));
    f_name->setText(map.value(QStringLiteral("name")).toString());
    f_suffix->setText(map.value(QStringLiteral("suffix")).toString());
    f_description->setText(map.value(QStringLiteral("description")).toString());
    // Comes after f_name is filled, because the name is read back from the widget.
    f_versions->setVersions(map, f_name->text());
    f_info->fromMap(map, QByteArrayLiteral("file"));
    f_projects->setFilter(map.value(QStringLiteral("projects")).toList());
    f_upload->setEnabled(f_name->text().isEmpty());
    f_upload_version->setEnabled(!f_name->text().isEmpty());
    const QVariantMap attachments = map.value(QStringLiteral("_attachments")).toMap();
    // first() must not be called on an empty map. A QVariantMap is ordered by key, so the type
    // shown is that of the attachment whose name sorts first.
    if (!attachments.isEmpty())
        f_content_type->setText(attachments.first().toMap().value(QStringLiteral("content_type")).toString());
}

QString DOCUMENT_FILE_form::title()
{
    return tr("File: %1").arg(f_name->text());
}

QWidget *DOCUMENT_FILE_form::initialFocusWidget()
{
    return f_upload;
}

void DOCUMENT_FILE_form::slotUpload()
{
    MSettings *settings = MSettings::instance();
    const QString path = DialogAnswerer::getOpenFileName(
        this, tr("Select file"), settings->value(kFolderKey).toString(), tr("All (*)"));
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    // The folder is remembered as soon as a file is chosen, even if reading it fails below.
    settings->setValue(kFolderKey, info.absolutePath());

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        MESSAGE::show(MESSAGE::plain(tr("File not read"),
            tr("The file \"%1\" could not be read.\n\n%2")
                .arg(QDir::toNativeSeparators(path), file.errorString())));
        return;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before a failure, so only the error state shows that the
    // bytes are incomplete; without this check a truncated file would become a version.
    if (file.error() != QFileDevice::NoError) {
        MESSAGE::show(MESSAGE::plain(tr("File not read"),
            tr("The file \"%1\" could not be read.\n\n%2")
                .arg(QDir::toNativeSeparators(path), file.errorString())));
        return;
    }
    // The name is lower-cased for the look-up, so "SCAN.PDF" is treated like "scan.pdf".
    const QString contentType = QFreeDesktopMime::mimeTypeOfName(info.fileName().toLower());
    // Only the first upload names the document. A later version keeps the name, suffix and type
    // shown, whatever its own file is called.
    if (f_name->text().isEmpty()) {
        // The name runs to the last dot: "report.final.pdf" is the pdf file
        // "report.final".
        f_name->setText(info.completeBaseName());
        f_suffix->setText(info.suffix());
        f_content_type->setText(contentType);
    }
    f_versions->addVersion(bytes, contentType);
    f_upload->setEnabled(false);
    f_upload_version->setEnabled(true);
}

// Joins what slotUpload split: "report" and "pdf" give "report.pdf". Without a suffix no dot is
// added.
QString DOCUMENT_FILE_form::fullName() const
{
    return f_suffix->text().isEmpty() ? f_name->text() : f_name->text() + QLatin1Char('.') + f_suffix->text();
}

// Fills bytes, which must not be null, with the last version and returns whether it could. With no
// version it returns false silently; a failed read is reported here, so callers just stop.
bool DOCUMENT_FILE_form::newestBytes(QByteArray *bytes)
{
    const QString version = f_versions->lastVersionName();
    if (version.isEmpty())
        return false;
    QStandardItemModel *model = f_versions->model;
    for (int row = 0; model && row < model->rowCount(); ++row) {
        const QStandardItem *item = model->item(row, 0);
        // A row not marked as stored still carries its bytes in DataRole. A stored one is passed
        // over and read from the database after the loop.
        if (item->text() == version && !item->data(FORMLIST_ATTACHMENT::StoredRole).toBool()) {
            *bytes = item->data(FORMLIST_ATTACHMENT::DataRole).toByteArray();
            return true;
        }
    }
    QString cause;
    if (FORMLIST_ATTACHMENT::readStored(id, version, bytes, &cause))
        return true;
    MESSAGE::show(MESSAGE::plain(tr("File not read"),
        tr("The version %1 could not be read from the database.\n\n%2").arg(version, cause)));
    return false;
}

void DOCUMENT_FILE_form::slotOpen()
{
    QByteArray bytes;
    if (newestBytes(&bytes))
        DesktopOpener::open(fullName(), bytes, this);
}

void DOCUMENT_FILE_form::slotSaveas()
{
    QByteArray bytes;
    // The bytes are fetched before the dialog, so nobody is asked for a target when there is
    // nothing to write.
    if (!newestBytes(&bytes))
        return;
    // The name comes from the document's fields, so it goes through safeFileName before it becomes
    // part of a path.
    const QString proposed = MSettings::instance()->value(kFolderKey).toString() + QLatin1Char('/')
        + REQUEST::safeFileName(fullName());
    const QString target = DialogAnswerer::getSaveCopyName(nullptr, tr("Save document as"), proposed);
    if (target.isEmpty())
        return;
    WholeFile::writeOrTell(target, bytes);
}

// The content is already in memory, so no dialog or file is involved. The type is worked out from
// the lower-cased name as in slotUpload.
void DOCUMENT_FILE_form::setFile(const QString &fileName, const QByteArray &content)
{
    const QString contentType = QFreeDesktopMime::mimeTypeOfName(fileName.toLower());
    f_name->setText(fileName);
    f_versions->addVersion(content, contentType);
}
