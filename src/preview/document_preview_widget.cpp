/*
 * Loads a document by id and shows it in the preview that fits its "doctype". The previews share
 * one layout, all hidden but the current one; they are made in the constructor or, when revisions
 * are shown, at first need. slotLoad() can be entered again while an earlier call still waits for
 * its document, so a serial number lets only the latest load reach the screen. Edit requests of
 * the previews are passed on as the pane's own signal.
 */
#include "preview/document_preview_widget.h"

#include "preview/document_preview.h"
#include "preview/document_preview_column.h"
#include "preview/document_preview_company.h"
#include "preview/document_preview_event.h"
#include "preview/document_preview_file.h"
#include "preview/document_preview_note.h"
#include "preview/document_preview_person.h"
#include "preview/document_preview_project.h"
#include "preview/document_preview_report.h"
#include "preview/document_preview_task.h"
#include "preview/document_preview_timesheet.h"
#include "preview/document_preview_user.h"
#include "store/document_plugins.h"
#include "store/ioorvi.h"

#include <QPointer>
#include <QVBoxLayout>

DOCUMENT_PREVIEW *DOCUMENT_PREVIEW_WIDGET::createPreview(const QString &doctype, QWidget *parent)
{
    if (doctype == QLatin1String("person"))
        return new DOCUMENT_PREVIEW_PERSON(parent);
    if (doctype == QLatin1String("company"))
        return new DOCUMENT_PREVIEW_COMPANY(parent);
    if (doctype == QLatin1String("event"))
        return new DOCUMENT_PREVIEW_EVENT(parent);
    if (doctype == QLatin1String("file"))
        return new DOCUMENT_PREVIEW_FILE(parent);
    if (doctype == QLatin1String("note"))
        return new DOCUMENT_PREVIEW_NOTE(parent);
    if (doctype == QLatin1String("project"))
        return new DOCUMENT_PREVIEW_PROJECT(parent);
    if (doctype == QLatin1String("task"))
        return new DOCUMENT_PREVIEW_TASK(parent);
    if (doctype == QLatin1String("timesheet"))
        return new DOCUMENT_PREVIEW_TIMESHEET(parent);
    if (doctype == QLatin1String("report"))
        return new DOCUMENT_PREVIEW_REPORT(parent);
    if (doctype == QLatin1String("user"))
        return new DOCUMENT_PREVIEW_USER(parent);
    if (doctype == QLatin1String("column"))
        return new DOCUMENT_PREVIEW_COLUMN(parent);
    // A null result is a normal answer that callers must test. The comparison is exact, so case
    // matters.
    return nullptr;
}

DOCUMENT_PREVIEW_WIDGET::DOCUMENT_PREVIEW_WIDGET(QWidget *parent) : DOCUMENT_PREVIEW_abstract(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The types of the project tree; user and custom column documents have
    // previews of their own lists only. A tree type without a preview shows
    // nothing.
    for (const QByteArray &key : DOCUMENT_PLUGINS::projectTreeDoctypes()) {
        const QString doctype = QString::fromUtf8(key);
        if (DOCUMENT_PREVIEW *preview = createPreview(doctype, this))
            addPreview(doctype, preview);
    }
}

void DOCUMENT_PREVIEW_WIDGET::addPreview(const QString &doctype, DOCUMENT_PREVIEW *preview)
{
    // The map finds the preview again by its type, so each type is built once and then reused.
    previews.insert(doctype, preview);
    layout()->addWidget(preview);
    connect(preview, &DOCUMENT_PREVIEW::editDoc, this, &DOCUMENT_PREVIEW_WIDGET::slotEditDoc);
    preview->hide();
}

DOCUMENT_PREVIEW *DOCUMENT_PREVIEW_WIDGET::previewFor(const QString &doctype)
{
    DOCUMENT_PREVIEW *preview = previews.value(doctype);
    // Three cases end here: the preview exists, the pane does not show revisions, or the document
    // has no type. Only a pane with revisions goes on to build a missing one.
    if (preview || !m_showsRevisions || doctype.isEmpty())
        return preview;
    preview = createPreview(doctype, this);
    // A type without a form of its own gets the plain base preview, stored under that type like
    // the others.
    if (!preview)
        preview = new DOCUMENT_PREVIEW(this);
    addPreview(doctype, preview);
    return preview;
}

DOCUMENT_PREVIEW_WIDGET::~DOCUMENT_PREVIEW_WIDGET()
{
    // A preview still waiting for the server further up the stack must not
    // go with the pane: stopped, it leaves and goes once the wait is over.
    for (DOCUMENT_PREVIEW *preview : qAsConst(previews)) {
        // This must happen here, before the QWidget destructor deletes the child previews.
        if (preview->isBusy())
            preview->stop();
    }
}

void DOCUMENT_PREVIEW_WIDGET::slotLoad(QByteArray id, QByteArray rev)
{
    if (id.isEmpty())
        return;
    // If load 1 waits while load 2 starts, the member becomes 2; load 1 then returns, finds 1
    // instead of 2 and leaves the pane alone. The guard pointer is tested first, because reading
    // the member of a deleted pane would be invalid.
    const int serial = ++m_loadSerial;
    QPointer<DOCUMENT_PREVIEW_WIDGET> self(this);
    const QVariantMap loaded = IOORVI::load(id, m_showsRevisions ? rev : QByteArray());
    // Gone with its owner, or overtaken by a later load while it waited.
    if (!self || serial != m_loadSerial)
        return;
    document = loaded;
    if (!DOCUMENT_PREVIEW::zoneGranted(document)) {
        // The old preview is hidden so that it is not taken for the refused document. It stays the
        // current one, and a later load can show it again.
        if (currentPreview)
            currentPreview->hide();
        return;
    }
    DOCUMENT_PREVIEW *preview = previewFor(document.value(QStringLiteral("doctype")).toString());
    if (!preview) {
        if (m_showsRevisions && currentPreview)
            currentPreview->hide();
        return;
    }
    if (currentPreview)
        currentPreview->hide();
    // The current preview is settled before setDocument() is called, since filling a preview can
    // wait and another load may run meanwhile. Nothing of the pane is used after that call.
    currentPreview = preview;
    preview->show();
    preview->setDocument(document);
}

void DOCUMENT_PREVIEW_WIDGET::slotEditDoc(QByteArray id)
{
    emit editDoc(id);
}
