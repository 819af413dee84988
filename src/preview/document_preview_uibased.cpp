/*
 * Turns the fields of the current document into labels and element rows for the derived previews.
 * A derived refresh() starts with beginRefresh(), which drops the click maps and caches, and then
 * calls one operation per widget. List fields run through fillList(), which sorts if asked and
 * hands each item to a row creator; creators for linked items fetch the document through the
 * cache. Every such read can wait while a newer refresh takes over, so the code asks isHalted()
 * after it and gives up rather than mix two fills. Each row's button is entered in a map that ties
 * it to its id, name, number or address.
 */
#include "preview/document_preview_uibased.h"

#include "database/request.h"
#include "database/textfunctions.h"
#include "document/document_services.h"
#include "preview/document_preview_elements.h"
#include "store/fields_contact.h"
#include "store/fields_document.h"
#include "store/fields_event.h"
#include "store/fields_person.h"
#include "store/fields_task.h"
#include "store/fields_timesheet.h"
#include "widgets/maddresswidget.h"
#include "widgets/mcomboboxstatus.h"
#include "widgets/mlabelbutton.h"
#include "widgets/mlistwidget.h"
#include "widgets/picturereader.h"
#include "widgets/safetextdocument.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QToolButton>

namespace {

// Values can be selected with the mouse but not edited, and their links work by mouse and
// keyboard.
const Qt::TextInteractionFlags kTextFlags
    = Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard;

// A stored date or date-time ("2014-05-29T07:11:20" or "2014-05-29").
QDateTime isoDateTime(const QString &text)
{
    // No text gives an invalid date-time, which the callers test with isValid() and show as an
    // empty label.
    if (text.isEmpty())
        return QDateTime();
    const QDateTime dateTime = QDateTime::fromString(text, Qt::ISODate);
    if (dateTime.isValid())
        return dateTime;
    // Midnight stands in for the missing time, so both forms compare on one scale: "2014-05-29"
    // sorts before "2014-05-29T07:11:20".
    const QDate date = QDate::fromString(text, Qt::ISODate);
    return date.isValid() ? QDateTime(date, QTime(0, 0)) : QDateTime();
}

// A value of a document as rich text for a label: always read as plain
// text (escaped, line breaks kept, addresses made links), within the bounds
// of shared text. Descriptions are written by the rich-text editor, so
// their HTML is read for its text.
QString valueHtml(const QString &key, const QString &text)
{
    QString plain;
    if (key == DocumentFields::description && Qt::mightBeRichText(text)) {
        // The description is another member's: what its HTML names is not read.
        plain = SafeTextDocument::plainText(text);
    } else {
        // Tags in any other field are shown as typed: a name "<b>x</b>" appears with its brackets,
        // not in bold.
        plain = SafeTextDocument::boundedPlainText(text);
    }
    // textToHtml() takes a text that begins with "<" for HTML; a leading
    // blank, which rich text drops, keeps every value plain.
    return textToHtml(QLatin1Char(' ') + plain);
}

} // namespace

DOCUMENT_PREVIEW_UIBASED::DOCUMENT_PREVIEW_UIBASED(QWidget *parent) : DOCUMENT_PREVIEW(parent) { }

void DOCUMENT_PREVIEW_UIBASED::init()
{
    // The derived previews set their forms up in their constructors.
}

void DOCUMENT_PREVIEW_UIBASED::refresh()
{
    // The maps are keyed by the buttons of the former rows, so they are emptied before a block is
    // filled again.
    elementIds.clear();
    attachmentNames.clear();
    phoneNumbers.clear();
    emailAddresses.clear();
    // Both caches go together, since m_endDates holds dates only for ids that linkedCache holds.
    // Emptying them makes the next fill read the linked documents afresh.
    linkedCache.clear();
    m_endDates.clear();
}

bool DOCUMENT_PREVIEW_UIBASED::beginRefresh()
{
    if (isHalted())
        return false;
    // The class name is needed here: a plain refresh() is virtual and would call the derived
    // refresh(), which calls this method again without end.
    DOCUMENT_PREVIEW_UIBASED::refresh();
    return !isHalted();
}

QString DOCUMENT_PREVIEW_UIBASED::dateFormatText()
{
    return dateFormat(dateTimeFormat);
}

QString DOCUMENT_PREVIEW_UIBASED::dateTimeFormatText()
{
    // Nothing is put between the two parts, so any blank between date and time comes from the
    // formats themselves.
    return dateFormat(dateTimeFormat) + timeFormat(dateTimeFormat);
}

// --- Linked documents ---

QVariantMap DOCUMENT_PREVIEW_UIBASED::linkedDocument(const QByteArray &id)
{
    // An empty map means "not known" here. A read that yields nothing is therefore not stored, and
    // the next call for the same id asks again.
    QVariantMap doc = linkedCache.value(id);
    if (doc.isEmpty()) {
        REQUEST request;
        doc = request.get(id);
        if (!doc.isEmpty())
            linkedCache.insert(id, doc);
    }
    return doc;
}

// Writes *id and *doc in every case, even when it returns false, so callers must look at the
// result before using them. The halt is tested before the zones because a document that arrives
// too late is of no use, whatever its zones are.
bool DOCUMENT_PREVIEW_UIBASED::linkedRowDocument(const QVariant &item, QByteArray *id, QVariantMap *doc)
{
    *id = item.toByteArray();
    *doc = linkedDocument(*id);
    // Overtaken while it waited: the later refresh fills the block.
    if (isHalted())
        return false;
    // Linked ids come from a shared document: a row names only what the
    // user may see, as the lists do.
    return zoneGranted(*doc);
}

// Serves both timesheets and tasks, whose end dates are read under the same key. The sort compares
// each item many times, so the parsed date is kept beside the cached document.
QDateTime DOCUMENT_PREVIEW_UIBASED::endDate(const QByteArray &id)
{
    // The lookup goes by iterator because an invalid date is also a stored result: it marks a
    // document without an end date, which need not be parsed again.
    auto known = m_endDates.constFind(id);
    if (known != m_endDates.constEnd())
        return known.value();
    const QVariantMap doc = linkedDocument(id);
    const QDateTime end = isoDateTime(doc.value(TaskFields::enddate).toString());
    // Kept only for what the cache holds: a failed read is asked again.
    if (linkedCache.contains(id))
        m_endDates.insert(id, end);
    return end;
}

bool DOCUMENT_PREVIEW_UIBASED::endDateLess(const QVariant &a, const QVariant &b)
{
    const QDateTime endA = endDate(a.toByteArray());
    const QDateTime endB = endDate(b.toByteArray());
    // The second item is tested first, so any item, dated or not, goes before an undated one; an
    // undated item never goes before a dated one.
    if (!endB.isValid())
        return true;
    if (!endA.isValid())
        return false;
    return endA < endB;
}

// --- Blocks ---

bool DOCUMENT_PREVIEW_UIBASED::fillList(
    MListWidget *block, const QString &key, const QString &caption, RowCreator creator, Sorter sorter)
{
    // Works on a copy of the list, so a document that is replaced while a linked one is read does
    // not change the items being walked.
    const QVariant value = document.value(key);
    // A first guess from the list alone: an empty list hides the block at once. A missing field
    // passes this test and is hidden at the end, when no row has been made.
    block->setVisible(!(value.canConvert<QVariantList>() && value.toList().isEmpty()));
    block->clear();
    block->setTitle(caption);
    QVariantList items = value.toList();

    if (sorter) {
        // Selection sort, not std::sort: the sorter is no strict ordering.
        QVariantList sorted;
        // Each pass takes the best remaining item out. For A (3 May), B (no date), C (1 May) and D
        // (no date) the passes pick C, then A, then D, since D replaces B as the best, and B last.
        // Items with equal dates keep their list order. The inner loop starts at 0, which compares
        // the first item with itself; that leaves best at 0 either way.
        while (!items.isEmpty()) {
            int best = 0;
            for (int j = 0; j < items.size(); ++j) {
                // The sorter may read a document and wait, so the halt is tested before every
                // comparison.
                if (isHalted())
                    return false;
                if ((this->*sorter)(items.at(j), items.at(best)))
                    best = j;
            }
            sorted.append(items.takeAt(best));
        }
        items = sorted;
    }

    // Counts the rows made, not the items: of three ids of which two are refused, one row is left
    // and the block stays; with none left it is hidden.
    int shown = 0;
    for (const QVariant &item : qAsConst(items)) {
        if (isHalted())
            return false;
        if ((this->*creator)(block, item))
            ++shown;
    }
    if (shown == 0)
        block->hide();
    // The last creator may have been overtaken too, and no further pass of the loop would notice
    // it.
    return !isHalted();
}

bool DOCUMENT_PREVIEW_UIBASED::fillEmails(MListWidget *block, const QString &key, const QString &caption)
{
    return fillList(block, key, caption, &DOCUMENT_PREVIEW_UIBASED::addEmailRow);
}

bool DOCUMENT_PREVIEW_UIBASED::fillPhones(MListWidget *block, const QString &key, const QString &caption)
{
    return fillList(block, key, caption, &DOCUMENT_PREVIEW_UIBASED::addPhoneRow);
}

bool DOCUMENT_PREVIEW_UIBASED::fillEvents(MListWidget *block, const QString &key, const QString &caption)
{
    return fillList(block, key, caption, &DOCUMENT_PREVIEW_UIBASED::addEventRow);
}

bool DOCUMENT_PREVIEW_UIBASED::fillPersons(MListWidget *block, const QString &key, const QString &caption)
{
    return fillList(block, key, caption, &DOCUMENT_PREVIEW_UIBASED::addPersonRow);
}

bool DOCUMENT_PREVIEW_UIBASED::fillTimesheets(MListWidget *block, const QString &key, const QString &caption)
{
    // Sorting needs the end date of every item, so all linked documents are read before the first
    // row is made, however small the row limit is. The rows then take their documents from the
    // cache. fillTasks() works the same way, while events and persons stop reading once their
    // limit is reached.
    return fillList(block, key, caption, &DOCUMENT_PREVIEW_UIBASED::addTimesheetRow,
        &DOCUMENT_PREVIEW_UIBASED::endDateLess);
}

bool DOCUMENT_PREVIEW_UIBASED::fillTasks(MListWidget *block, const QString &key, const QString &caption)
{
    return fillList(
        block, key, caption, &DOCUMENT_PREVIEW_UIBASED::addTaskRow, &DOCUMENT_PREVIEW_UIBASED::endDateLess);
}

bool DOCUMENT_PREVIEW_UIBASED::showContacts(MAddressWidget *address, QLabel *www, QLabel *facebook,
    MListWidget *emails, MListWidget *phones, MListWidget *events)
{
    showAddress(address);
    showText(www, QStringLiteral("www"), tr("WWW"));
    showText(facebook, QStringLiteral("facebook"), tr("Facebook"));
    // The chain stops at the first block that reports a halt, so the later ones are not touched.
    return fillEmails(emails, QStringLiteral("email"), tr("Email"))
        && fillPhones(phones, QStringLiteral("phone"), tr("Phone"))
        && fillEvents(events, QStringLiteral("events"), tr("Events"));
}

// --- Element rows ---

namespace {

// The dates of a timesheet or task row; all three labels go when neither
// date is there.
void setRowDates(QLabel *begin, QLabel *arrow, QLabel *end, const QVariantMap &doc, const QString &format)
{
    // The field keys are those of a task, and timesheet rows use them as well.
    const QDateTime beginDate = isoDateTime(doc.value(TaskFields::begindate).toString());
    const QDateTime endDate = isoDateTime(doc.value(TaskFields::enddate).toString());
    begin->setText(beginDate.isValid() ? beginDate.toString(format) : QString());
    end->setText(endDate.isValid() ? endDate.toString(format) : QString());
    // One date is enough to show all three labels: with a begin date alone, the end label is empty
    // and the arrow stays.
    const bool any = beginDate.isValid() || endDate.isValid();
    begin->setVisible(any);
    arrow->setVisible(any);
    end->setVisible(any);
}

} // namespace

bool DOCUMENT_PREVIEW_UIBASED::addEmailRow(MListWidget *block, const QVariant &item)
{
    const QVariantMap map = item.toMap();
    // Items here are maps that hold the address and its note themselves, so no document is read.
    // An item that is no map, or has no address, makes no row.
    if (map.isEmpty())
        return false;
    const QString address = map.value(ContactFields::email).toString();
    if (address.isEmpty())
        return false;
    auto *row = new DOCUMENT_PREVIEW_ELEM_EMAIL;
    // Plain text is set before the value, so that markup in an address or a note is not
    // interpreted.
    row->f_button->setTextFormat(Qt::PlainText);
    row->f_button->setText(address);
    row->f_note->setTextFormat(Qt::PlainText);
    row->f_note->setText(map.value(ContactFields::note).toString());
    emailAddresses.insert(row->f_button, address);
    // Without a mail service the address can still be read in the row; only its button is
    // disabled.
    row->f_button->setEnabled(DOCUMENT_SERVICES::current().writeMail);
    // The button is new in each fill, so an ordinary connection cannot double up as it would on
    // the lasting labels of the form.
    connect(row->f_button, &MLabelButton::clicked, this, &DOCUMENT_PREVIEW_UIBASED::slotSendEmail);
    block->addWidget(row);
    return true;
}

bool DOCUMENT_PREVIEW_UIBASED::addPhoneRow(MListWidget *block, const QVariant &item)
{
    const QVariantMap map = item.toMap();
    if (map.isEmpty())
        return false;
    // Same shape as a mail row: an item without a number is passed over, and a missing note only
    // leaves its label empty.
    const QString number = map.value(ContactFields::phone).toString();
    if (number.isEmpty())
        return false;
    auto *row = new DOCUMENT_PREVIEW_ELEM_PHONE;
    row->f_button->setTextFormat(Qt::PlainText);
    row->f_button->setText(number);
    row->f_note->setTextFormat(Qt::PlainText);
    row->f_note->setText(map.value(ContactFields::note).toString());
    phoneNumbers.insert(row->f_button, number);
    // The state of the call service is taken when the row is made; a later change shows at the
    // next refresh.
    row->f_button->setEnabled(DOCUMENT_SERVICES::current().call);
    connect(row->f_button, &MLabelButton::clicked, this, &DOCUMENT_PREVIEW_UIBASED::slotPhonecall);
    block->addWidget(row);
    return true;
}

bool DOCUMENT_PREVIEW_UIBASED::addEventRow(MListWidget *block, const QVariant &item)
{
    // The limit is tested before the read, so items beyond it cost no request. It counts rows in
    // the block, so refused items do not use it up.
    if (block->count() >= eventsMax)
        return false;
    QByteArray id;
    QVariantMap doc;
    if (!linkedRowDocument(item, &id, &doc))
        return false;
    auto *row = new DOCUMENT_PREVIEW_ELEM_EVENT;
    row->f_button->setTextFormat(Qt::PlainText);
    row->f_button->setText(doc.value(EventFields::name).toString());
    elementIds.insert(row->f_button, id);
    connect(row->f_button, &MLabelButton::clicked, this, &DOCUMENT_PREVIEW_UIBASED::slotEditDoc);
    const QDateTime when = isoDateTime(doc.value(EventFields::datetime).toString());
    row->f_datetime->setText(when.isValid() ? when.toString(dateTimeFormatText()) : QString());
    // An event without a readable date keeps its row and loses only the date label.
    row->f_datetime->setVisible(when.isValid());
    block->addWidget(row);
    return true;
}

bool DOCUMENT_PREVIEW_UIBASED::addPersonRow(MListWidget *block, const QVariant &item)
{
    if (block->count() >= personsMax)
        return false;
    QByteArray id;
    QVariantMap doc;
    if (!linkedRowDocument(item, &id, &doc))
        return false;
    QString name = doc.value(PersonFields::displayname).toString();
    // A person without a display name is shown as first name, blank, surname.
    if (name.isEmpty()) {
        name = doc.value(PersonFields::firstname).toString() + QLatin1Char(' ')
            + doc.value(PersonFields::surname).toString();
    }
    auto *row = new DOCUMENT_PREVIEW_ELEM_PERSON;
    row->f_button->setTextFormat(Qt::PlainText);
    row->f_button->setText(name);
    // The id is kept under the button because the button's text, a name, does not identify the
    // document.
    elementIds.insert(row->f_button, id);
    connect(row->f_button, &MLabelButton::clicked, this, &DOCUMENT_PREVIEW_UIBASED::slotEditDoc);
    block->addWidget(row);
    return true;
}

bool DOCUMENT_PREVIEW_UIBASED::addTimesheetRow(MListWidget *block, const QVariant &item)
{
    if (block->count() >= timesheetsMax)
        return false;
    QByteArray id;
    QVariantMap doc;
    if (!linkedRowDocument(item, &id, &doc))
        return false;
    auto *row = new DOCUMENT_PREVIEW_ELEM_TIMESHEET;
    row->f_button->setTextFormat(Qt::PlainText);
    row->f_button->setText(doc.value(TimesheetFields::name).toString());
    elementIds.insert(row->f_button, id);
    connect(row->f_button, &MLabelButton::clicked, this, &DOCUMENT_PREVIEW_UIBASED::slotEditDoc);
    // Timesheet rows show dates without times; for tasks the tasksViewTime setting decides.
    setRowDates(row->f_begindate, row->f_arrow, row->f_enddate, doc, dateFormatText());
    block->addWidget(row);
    return true;
}

bool DOCUMENT_PREVIEW_UIBASED::addTaskRow(MListWidget *block, const QVariant &item)
{
    if (block->count() >= tasksMax)
        return false;
    QByteArray id;
    QVariantMap doc;
    if (!linkedRowDocument(item, &id, &doc))
        return false;
    const QString status = doc.value(TaskFields::status).toString();
    // The status is known only after the read, but is tested before a row exists, so a hidden task
    // takes no place. With a limit of 2 and finished tasks switched off, one finished task
    // followed by two of another status still gives two rows. A status not named here always
    // passes.
    if ((status == QLatin1String("stopped") && !tasksViewStopped)
        || (status == QLatin1String("canceled") && !tasksViewCanceled)
        || (status == QLatin1String("finished") && !tasksViewFinished))
        return false;
    auto *row = new DOCUMENT_PREVIEW_ELEM_TASK;
    row->f_button->setTextFormat(Qt::PlainText);
    row->f_button->setText(doc.value(TaskFields::name).toString());
    elementIds.insert(row->f_button, id);
    connect(row->f_button, &MLabelButton::clicked, this, &DOCUMENT_PREVIEW_UIBASED::slotEditDoc);
    setRowDates(row->f_begindate, row->f_arrow, row->f_enddate, doc,
        tasksViewTime ? dateTimeFormatText() : dateFormatText());
    row->f_status->setText(MComboBoxStatus::statusText(status));
    block->addWidget(row);
    return true;
}

// --- Value rows ---

QVariant DOCUMENT_PREVIEW_UIBASED::fieldValue(QWidget *widget, const QString &key)
{
    // An absent field is no text: its label stays, empty.
    const QVariant value = document.value(key);
    // Only an empty text hides the label; a number 0 converts to "0" and stays visible.
    widget->setVisible(!(value.canConvert<QString>() && value.toString().isEmpty()));
    return value;
}

void DOCUMENT_PREVIEW_UIBASED::showText(
    QLabel *label, const QString &key, const QString &tooltip, const QString &format)
{
    const QVariant value = fieldValue(label, key);
    label->setWordWrap(true);
    label->setTextFormat(Qt::RichText);
    // Links are others': a file link asks as an attachment does.
    label->setOpenExternalLinks(false);
    // The label outlives the refresh and is set up again each time. Without the unique connection,
    // every refresh would add one more call of the slot per click.
    connect(
        label, &QLabel::linkActivated, this, &DOCUMENT_PREVIEW_UIBASED::slotOpenLink, Qt::UniqueConnection);
    label->setTextInteractionFlags(kTextFlags);
    label->setToolTip(tooltip);
    // The value is put into the format first and the result is escaped as a whole, so markup in a
    // format would be shown as text too.
    label->setText(valueHtml(key, format.arg(value.toString())));
}

void DOCUMENT_PREVIEW_UIBASED::showDate(QLabel *label, const QString &key, const QString &tooltip)
{
    const QVariant value = fieldValue(label, key);
    label->setToolTip(tooltip);
    // Text that is no date leaves the label empty but visible, since fieldValue() judged the raw
    // text.
    const QDateTime date = isoDateTime(value.toString());
    label->setText(date.isValid() ? date.date().toString(dateFormatText()) : QString());
}

void DOCUMENT_PREVIEW_UIBASED::showDateTime(QLabel *label, const QString &key, const QString &tooltip)
{
    const QVariant value = fieldValue(label, key);
    label->setToolTip(tooltip);
    // Unlike showDate(), this keeps the time of day; a date stored without a time is shown at
    // midnight.
    const QDateTime dateTime = isoDateTime(value.toString());
    label->setText(dateTime.isValid() ? dateTime.toString(dateTimeFormatText()) : QString());
}

void DOCUMENT_PREVIEW_UIBASED::showHours(QLabel *label, const QString &key, const QString &tooltip)
{
    const QVariant value = fieldValue(label, key);
    label->setToolTip(tooltip);
    // An absent value or one that is no number converts to 0, so the label still shows an amount
    // of hours.
    label->setText(QStringLiteral("%1 hrs").arg(decimalText(value.toDouble(), 2)));
}

void DOCUMENT_PREVIEW_UIBASED::showNumber(QLabel *label, const QString &key, const QString &tooltip)
{
    // showText() does the visibility, the tooltip and the link handling; the raw value it writes
    // is then replaced by the formatted number.
    showText(label, key, tooltip);
    label->setText(valueHtml(key, decimalText(document.value(key))));
}

void DOCUMENT_PREVIEW_UIBASED::showStatus(QLabel *label, const QString &key)
{
    const QVariant value = fieldValue(label, key);
    label->setToolTip(tr("Status"));
    // The stored status word is turned into the text for the user here; the label's visibility
    // still follows the stored word.
    label->setText(MComboBoxStatus::statusText(value.toString()));
}

void DOCUMENT_PREVIEW_UIBASED::showYesNo(QLabel *label, const QString &key, const QString &caption)
{
    showText(label, key, caption);
    const bool yes = document.value(key).toBool();
    // showText() has switched the label to rich text, so the caption must be escaped here. An
    // absent field reads as false and shows the "No" text.
    label->setText(QStringLiteral("%1: %2").arg(caption.toHtmlEscaped(), yes ? tr("Yes") : tr("No")));
}

void DOCUMENT_PREVIEW_UIBASED::showName(QLabel *label, const QString &tooltip)
{
    const QString displayname = document.value(PersonFields::displayname).toString();
    const QString firstname = document.value(PersonFields::firstname).toString();
    const QString surname = document.value(PersonFields::surname).toString();
    QString name;
    // The display name wins over the parts. Without it, the surname is shown, with the first name
    // before it if there is one.
    if (!displayname.isEmpty())
        name = displayname;
    else if (!surname.isEmpty())
        name = firstname.isEmpty() ? surname : firstname + QLatin1Char(' ') + surname;
    label->setWordWrap(true);
    label->setToolTip(tooltip);
    label->setTextFormat(Qt::PlainText);
    label->setText(name);
    // This row hides itself by the composed name, as it draws on three fields and fieldValue()
    // looks at one.
    label->setVisible(!name.isEmpty());
}

void DOCUMENT_PREVIEW_UIBASED::showPhoto(QLabel *label, const QString &tooltip)
{
    bool shown = false;
    const QString name = document.value(PersonFields::photo).toString();
    // The photo field only names an attachment. Both fields must be there and the name must be
    // among the attachments before a request is spent on it.
    if (document.contains(PersonFields::attachments) && document.contains(PersonFields::photo)
        && document.value(PersonFields::attachments).toMap().contains(name)) {
        QByteArray bytes;
        {
            // The inner braces end the request before the halt is tested and the picture is
            // decoded.
            REQUEST request;
            bytes = request.getRaw(document.value(PersonFields::id).toByteArray(), name);
        }
        if (isHalted())
            return;
        PictureReader reader(bytes);
        label->setPixmap(QPixmap::fromImage(reader.read(QSize(120, 90))));
        label->setScaledContents(false);
        // Setting a text on a QLabel replaces its pixmap, so a picture that is too large leaves
        // the reason in its place.
        if (reader.status() == PictureReader::TooLarge)
            label->setText(reader.refusal());
        shown = true;
    }
    // The picture of an earlier document may still be in the label, so it is hidden when this one
    // has no photo.
    label->setVisible(shown);
    label->setToolTip(tooltip);
}

void DOCUMENT_PREVIEW_UIBASED::showAddress(MAddressWidget *widget)
{
    // The whole document is passed on, and the widget picks out the address itself.
    widget->setAddress(document);
}

void DOCUMENT_PREVIEW_UIBASED::showAttachments(MListWidget *block)
{
    const QVariantMap attachments = document.value(DocumentFields::attachments).toMap();
    if (attachments.isEmpty()) {
        block->hide();
        return;
    }
    block->show();
    block->clear();
    block->setTitle(tr("Attachments"));

    // A QVariantMap is ordered by key, so the rows come sorted by attachment name. Only the names
    // are used here; no content is loaded.
    for (auto it = attachments.constBegin(); it != attachments.constEnd(); ++it) {
        const QString &name = it.key();

        auto *save = new QToolButton(this);
        save->setIcon(QIcon(QStringLiteral(":/save.svg")));
        save->setText(tr("Save"));
        save->setAutoRaise(true);
        save->setMaximumSize(16, 16);
        // Both the save button and the name label are entered with the same name, as either can be
        // the one clicked.
        attachmentNames.insert(save, name);
        connect(save, &QToolButton::clicked, this, &DOCUMENT_PREVIEW_UIBASED::slotSaveUrl);

        auto *icon = new QLabel;
        icon->setPixmap(QPixmap(QStringLiteral(":/file.svg")));
        icon->setMaximumSize(16, 16);
        icon->setScaledContents(true);

        auto *label = new MLabelButton;
        label->setTextFormat(Qt::PlainText);
        label->setText(name);
        attachmentNames.insert(label, name);
        connect(label, &MLabelButton::clicked, this, &DOCUMENT_PREVIEW_UIBASED::slotOpenUrl);

        QWidget *row = hBoxWidget();
        // Adding a widget to the row's layout makes it a child of the row, which deletes it with
        // itself. That also moves the save button, first made as a child of the preview.
        row->layout()->addWidget(icon);
        row->layout()->addWidget(save);
        row->layout()->addWidget(label);
        // The cast holds because hBoxWidget() always installs a QHBoxLayout. The stretch takes up
        // the spare width and keeps the three widgets together at the start of the row.
        static_cast<QHBoxLayout *>(row->layout())->addStretch();
        block->addWidget(row);
    }
}

// --- Small widgets ---

void DOCUMENT_PREVIEW_UIBASED::showNameAndDescription(QLabel *name, QLabel *description)
{
    showText(name, QStringLiteral("name"), tr("Name"));
    showText(description, QStringLiteral("description"), tr("Description"));
}

void DOCUMENT_PREVIEW_UIBASED::showPeriod(QLabel *begin, QLabel *end)
{
    showDate(begin, QStringLiteral("begindate"), tr("Begin date"));
    showDate(end, QStringLiteral("enddate"), tr("End date"));
}

QWidget *DOCUMENT_PREVIEW_UIBASED::hBoxWidget()
{
    // Made without a parent: the caller has to put it into a block or layout, or it is never
    // deleted.
    auto *widget = new QWidget;
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    return widget;
}
