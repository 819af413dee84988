/*
 * Shows due events in a single window that is created when the first one arrives. remind() appends
 * to the list and setIndex() moves the display to the new entry, with fill() writing the labels.
 * s_dialog points to the window in use; closing by the button clears it, so the next event starts
 * a new window with an empty list.
 */
#include "dashboard/reminder_dialog.h"

#include "dashboard/daytime.h"
#include "document/document.h"
#include "store/fields_event.h"
#include "ui_reminder_dialog.h"
#include "widgets/safetextdocument.h"

namespace {
REMINDER_dialog *s_dialog = nullptr;
}

REMINDER_dialog::REMINDER_dialog() : QDialog(nullptr), ui(new Ui::REMINDER_dialog)
{
    ui->setupUi(this);
    connect(ui->f_previous, &QPushButton::clicked, this, &REMINDER_dialog::slotPrevious);
    connect(ui->f_next, &QPushButton::clicked, this, &REMINDER_dialog::slotNext);
    connect(ui->f_cancel, &QPushButton::clicked, this, &REMINDER_dialog::slotClose);
    connect(ui->f_open, &QPushButton::clicked, this, &REMINDER_dialog::slotOpen);
}

REMINDER_dialog::~REMINDER_dialog()
{
    // Only the window in use clears the pointer; one that was closed earlier may be destroyed
    // after a new one has taken its place.
    if (s_dialog == this)
        s_dialog = nullptr;
    delete ui;
}

REMINDER_dialog *REMINDER_dialog::instance()
{
    return s_dialog;
}

void REMINDER_dialog::remind(const QVariantMap &event)
{
    if (!s_dialog)
        s_dialog = new REMINDER_dialog;
    s_dialog->append(event);
}

void REMINDER_dialog::append(const QVariantMap &event)
{
    events.append(event);
    // The newest event comes to the front, even while the user is looking at an earlier one.
    setIndex(events.size() - 1);
    show();
    raise();
    activateWindow();
}

void REMINDER_dialog::setIndex(int i)
{
    index = i;
    if (i < 0 || i >= events.size())
        return;
    // Disabling the buttons at the ends keeps paging inside the list: with three events and index
    // 2, Next is off and the position reads 3/3.
    ui->f_previous->setEnabled(index > 0);
    ui->f_next->setEnabled(index < events.size() - 1);
    fill(events.at(index));
}

void REMINDER_dialog::fill(const QVariantMap &event)
{
    // Uses index, so setIndex() stores the new value before it calls this.
    ui->f_number->setText(QStringLiteral("%1/%2").arg(index + 1).arg(events.size()));
    // The name is text: escaped inside its bold.
    ui->f_title->setText(
        QStringLiteral("<b>%1</b>").arg(event.value(EventFields::name).toString().toHtmlEscaped()));
    // Another member's text: shown as text, never as HTML that names files.
    ui->f_description->setTextFormat(Qt::PlainText);
    ui->f_description->setText(
        SafeTextDocument::storedText(event.value(EventFields::description).toString()));
    const QDateTime when = DayTime::parse(event.value(EventFields::datetime));
    ui->f_date->setText(QStringLiteral("<b>%1</b>").arg(when.toString(tr("yyyy-MM-dd hh:mm"))));
}

void REMINDER_dialog::slotPrevious()
{
    setIndex(index - 1);
}

void REMINDER_dialog::slotNext()
{
    setIndex(index + 1);
}

void REMINDER_dialog::slotOpen()
{
    if (index < 0 || index >= events.size())
        return;
    DOCUMENT *window = DOCUMENT::create(nullptr, QByteArrayLiteral("event"));
    if (!window)
        return;
    window->show();
    // The document is loaded by its id, not filled from the copy held in the list, which may have
    // aged since the reminder.
    window->slotLoad(events.at(index).value(EventFields::id).toString().toUtf8(), QByteArray());
}

void REMINDER_dialog::slotClose()
{
    // Cleared now and not left to the destructor, which runs later: an event that arrives in
    // between must not be added to a window about to go.
    if (s_dialog == this)
        s_dialog = nullptr;
    deleteLater();
}
