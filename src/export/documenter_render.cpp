// The rendering of one document map by doctype.

#include "export/documenter.h"

#include "database/msettings.h"
#include "database/request.h"
#include "store/fields_company.h"
#include "store/fields_person.h"
#include "store/fields_project.h"
#include "store/fields_task.h"
#include "store/fields_timesheet.h"
#include "widgets/maps_google.h"
#include "widgets/picturereader.h"

#include <QImage>
#include <QTextCursor>
#include <QTextTable>
#include <QUrl>

namespace {

QString numberText(const QVariantMap &doc, const QString &key)
{
    return doc.value(key).toString();
}

QString dateOf(const QVariant &value)
{
    return DOCUMENTER::dateText(value.toDateTime());
}

// A coordinate that is missing, not a number or exactly 0 counts as not set, and one such
// coordinate is enough to have no position.
bool hasPosition(const QVariantMap &doc)
{
    bool latOk = false;
    bool lonOk = false;
    const double lat = doc.value(ContactFields::latitude).toDouble(&latOk);
    const double lon = doc.value(ContactFields::longitude).toDouble(&lonOk);
    return latOk && lonOk && lat != 0.0 && lon != 0.0;
}

} // namespace

// Registers the picture as a resource of the text and returns the name that insertImage() needs to
// find it. The counter is raised first, so names begin at orvi-image-1 and two pictures in one
// text cannot replace each other.
QString DOCUMENTER::addImage(const QImage &image)
{
    const QString name = QStringLiteral("orvi-image-%1").arg(++images);
    document.addResource(QTextDocument::ImageResource, QUrl(name), image);
    return name;
}

// Writes the parts in a fixed order through one cursor, which the helpers below share and move on.
// The doctype chooses the middle parts; emails, phones, notes and the time table depend on the
// data alone.
void DOCUMENTER::addData(const QVariantMap &doc)
{
    const QString doctype = doc.value(DocumentFields::doctype).toString();
    const QByteArray id = doc.value(DocumentFields::id).toByteArray();
    if (rendered.contains(id))
        return;
    rendered.insert(id);

    QTextCursor cursor(&document);
    // A new cursor stands at the start of the text, where it would put this document before the
    // earlier ones.
    cursor.movePosition(QTextCursor::End);
    // Both helpers name their format on each insertion, so text does not take over the look of a
    // title or of inserted HTML before it.
    const auto label = [&cursor, this](const QString &text) { cursor.insertText(text, labelFormat); };
    const auto value = [&cursor, this](const QString &text) { cursor.insertText(text, valueFormat); };

    // No paragraph is opened before the title. The first document's title thus lands in the first
    // block, where saveAs() looks for a file name, and a later one fills the last empty block its
    // predecessor left.
    cursor.insertText(titleText(doc), titleFormat);

    if (doctype == QLatin1String("project")) {
        cursor.insertBlock();
        label(tr("ID#: "));
        cursor.insertText(doc.value(ProjectFields::idnumber).toString(), boldValueFormat);
    }
    if (doctype == QLatin1String("person"))
        addPhoto(cursor, doc);

    // Companies and persons are not in this list, so their descriptions are not printed.
    static const QStringList described { QStringLiteral("project"), QStringLiteral("event"),
        QStringLiteral("file"), QStringLiteral("task"), QStringLiteral("note"), QStringLiteral("timesheet") };
    if (described.contains(doctype)) {
        cursor.insertBlock();
        cursor.setCharFormat(valueFormat);
        cursor.insertHtml(descriptionHtml(doc));
    }

    // Tasks and timesheets share the keys of the two dates; after them a task shows its status and
    // a timesheet its duration and prices.
    if (doctype == QLatin1String("task") || doctype == QLatin1String("timesheet")) {
        cursor.insertBlock();
        label(tr("Begin date: "));
        value(dateOf(doc.value(TaskFields::begindate)));
        label(tr(" End date: "));
        value(dateOf(doc.value(TaskFields::enddate)));
        if (doctype == QLatin1String("task")) {
            label(tr(" Status: "));
            value(statusText(doc.value(TaskFields::status).toString()));
        } else {
            label(tr(" Duration: "));
            value(numberText(doc, TimesheetFields::duration));
            label(tr(" Hour price: "));
            value(numberText(doc, TimesheetFields::hourprice));
            label(tr(" Price: "));
            value(numberText(doc, TimesheetFields::price));
        }
    }

    const bool contact = doctype == QLatin1String("company") || doctype == QLatin1String("person");
    if (contact) {
        cursor.insertBlock();
        label(tr("Address: "));
        value(addressText(doc));
        // The map goes into the address paragraph, so leaving it out leaves no empty line.
        addMap(cursor, doc);
        cursor.insertBlock();
        label(tr("Latitude: "));
        value(numberText(doc, ContactFields::latitude));
        value(QStringLiteral(" "));
        label(tr("Longitude: "));
        value(numberText(doc, ContactFields::longitude));

        cursor.insertBlock();
        label(tr("WWW: "));
        value(doc.value(ContactFields::www).toString());
        label(tr(" Facebook: "));
        value(doc.value(ContactFields::facebook).toString());
        const QVariant birthday = doc.value(PersonFields::birthday);
        // The label is written together with a value, so a contact without a birthday, such as a
        // company, shows nothing here.
        if (!birthday.toString().isEmpty()) {
            label(tr(" Birthday: "));
            value(dateOf(birthday));
        }
    }
    if (doctype == QLatin1String("company")) {
        cursor.insertBlock();
        label(tr("ID Number: "));
        value(doc.value(CompanyFields::idnumber).toString());
        label(tr(" VAT number: "));
        value(doc.value(CompanyFields::vatnumber).toString());
    }

    // Called for every doctype, since addEntries() writes nothing, not even the label, when the
    // list is missing or empty.
    addEntries(cursor, doc, ContactFields::email, tr("Emails: "));
    addEntries(cursor, doc, ContactFields::phone, tr("Phones: "));

    const QVariant notes = doc.value(TaskFields::note);
    // The same key names the list and the text inside each entry. A value that is not a list is
    // passed over.
    if (notes.type() == QVariant::List) {
        for (const QVariant &entry : notes.toList()) {
            cursor.insertBlock();
            value(entry.toMap().value(TaskFields::note).toString());
        }
    }

    const QVariant timetrack = doc.value(TimesheetFields::timetrack);
    if (timetrack.type() == QVariant::List && !timetrack.toList().isEmpty())
        addTimetrack(cursor, timetrack.toList());

    // insertTable() leaves the cursor in the first cell of the time table; without this move the
    // closing paragraphs would be added inside that cell.
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    cursor.insertBlock();
}

// The key is used twice: for the list in the document and for the value inside each entry. A note
// follows its value in brackets, so the phones 123 with the note "office" and 456 without one read
// "123 (office), 456".
void DOCUMENTER::addEntries(
    QTextCursor &cursor, const QVariantMap &doc, const QString &key, const QString &label)
{
    const QVariant list = doc.value(key);
    if (list.type() != QVariant::List || list.toList().isEmpty())
        return;
    cursor.insertBlock();
    cursor.insertText(label, labelFormat);
    cursor.setCharFormat(valueFormat);
    QStringList parts;
    for (const QVariant &entry : list.toList()) {
        const QVariantMap map = entry.toMap();
        QString part = map.value(key).toString();
        const QString note = map.value(ContactFields::note).toString();
        if (!note.isEmpty())
            part += QStringLiteral(" (") + note + QLatin1Char(')');
        parts.append(part);
    }
    cursor.insertText(parts.join(QLatin1String(", ")), valueFormat);
}

// The photo field holds the name of an attachment. A name that the attachments map does not list
// ends the method before a request is made.
void DOCUMENTER::addPhoto(QTextCursor &cursor, const QVariantMap &doc)
{
    const QString photo = doc.value(PersonFields::photo).toString();
    if (photo.isEmpty() || !doc.contains(PersonFields::attachments)
        || !doc.value(PersonFields::attachments).toMap().contains(photo))
        return;
    QByteArray bytes;
    {
        REQUEST request;
        bytes = request.getRaw(doc.value(PersonFields::id).toByteArray(), photo);
    }
    PictureReader reader(bytes);
    const QImage image = reader.read(QSize(PictureReader::kMaxSide, 200));
    // The paragraph is opened before the outcome is known. A picture that is too large is replaced
    // by the reader's refusal text; other failures leave the paragraph empty.
    cursor.insertBlock();
    if (!image.isNull())
        cursor.insertImage(addImage(image));
    else if (reader.status() == PictureReader::TooLarge)
        cursor.insertText(reader.refusal(), valueFormat);
}

// The setting counts as switched on when it was not stored. It and the position are checked before
// the map object is made, and a map that could not be drawn is left out without a message.
void DOCUMENTER::addMap(QTextCursor &cursor, const QVariantMap &doc)
{
    // A map of nowhere says nothing; it would only cost the wait.
    if (!MSettings::instance()->value(QStringLiteral("general/save-google-map"), true).toBool()
        || !hasPosition(doc))
        return;
    QImage image;
    {
        MAPS_GOOGLE map;
        image = map.renderToImage(doc, 600, 480);
    }
    if (!image.isNull())
        cursor.insertImage(addImage(image));
}

// Makes one row per entry with start, end and hours. The cells are filled through cursors of their
// own, so the caller's cursor stays in the first cell and has to be moved out afterwards.
void DOCUMENTER::addTimetrack(QTextCursor &cursor, const QVariantList &entries)
{
    QTextTableFormat format;
    format.setCellPadding(5);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_None);
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    QTextTable *table = cursor.insertTable(entries.size(), 3, format);
    for (int row = 0; row < entries.size(); ++row) {
        const QVariantMap entry = entries.at(row).toMap();
        const QDateTime from = entry.value(TimesheetFields::from).toDateTime();
        const QDateTime to = entry.value(TimesheetFields::to).toDateTime();
        // An entry without an end still gets its row, with an empty second cell and "0.00" hours.
        const QStringList texts { dateText(from), dateText(to), hoursText(from, to) };
        for (int column = 0; column < 3; ++column)
            table->cellAt(row, column).firstCursorPosition().insertText(texts.at(column), valueFormat);
    }
}
