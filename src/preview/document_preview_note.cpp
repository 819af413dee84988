/*
 * Fills the note form from the loaded document and picks the note's picture from the application's
 * resources by the stored icon name.
 */
#include "preview/document_preview_note.h"

#include "store/fields_note.h"
#include "ui_document_preview_note.h"

#include <QPixmap>

DOCUMENT_PREVIEW_NOTE::DOCUMENT_PREVIEW_NOTE(QWidget *parent)
    : DOCUMENT_PREVIEW_UIBASED(parent), ui(new Ui::DOCUMENT_PREVIEW_NOTE)
{
    ui->setupUi(this);
}

DOCUMENT_PREVIEW_NOTE::~DOCUMENT_PREVIEW_NOTE()
{
    delete ui;
}

void DOCUMENT_PREVIEW_NOTE::refresh()
{
    if (!beginRefresh())
        return;
    showNameAndDescription(ui->f_name, ui->f_description);
    showDateTime(ui->f_date, NoteFields::datetime, tr("Date"));
    showAttachments(ui->f_attachments);
    // The picture of the note's kind; only a plain name can be one.
    const QString icon = document.value(NoteFields::icon).toString();
    const bool plain = !icon.isEmpty() && !icon.contains(QLatin1Char('/'));
    // The icon name "star" loads ":/star.svg". An empty or refused name sets a null pixmap, which
    // clears the picture left by the note shown before.
    ui->f_icon->setPixmap(plain ? QPixmap(QStringLiteral(":/%1.svg").arg(icon)) : QPixmap());
}
