/*
 * Carries a person between the document map and the widgets and manages the photo. The photo is
 * kept as a name, photoName, that points to one of the attachments; its bytes come from the
 * database on loading and from the attachment list after a new choice, and showPhoto() draws both.
 * DOCUMENT_CONTACT_FIELDS takes part in the setup and in toMap(). birthdayReadable() must be asked
 * before toMap(), which keeps no trace of unreadable text.
 */
#include "records/document_person_form.h"

#include "database/request.h"
#include "records/document_contact_fields.h"
#include "widgets/picturereader.h"

#include <QLineEdit>
#include <QPixmap>

namespace {

// The size asked of the picture reader for display; the attachment keeps its own.
const QSize kPhotoSize(480, 360);

} // namespace

DOCUMENT_PERSON_form::DOCUMENT_PERSON_form(DOCUMENT *owner) : DOCUMENT_FORM(owner)
{
    setupUi(this);
    f_tasks->setDoctype(QByteArrayLiteral("task"));
    f_timesheets->setDoctype(QByteArrayLiteral("timesheet"));
    // The helper is given this form, whose widgets exist only once setupUi() has run.
    DOCUMENT_CONTACT_FIELDS(this).setUp();
    connectTabWidget(f_tab_person);
    setAcceptedDoctypes({ QStringLiteral("event"), QStringLiteral("project"), QStringLiteral("note") });
    connect(f_photo_del, &QPushButton::clicked, this, &DOCUMENT_PERSON_form::slotPhotoDel);
    connect(f_photo_set, &QPushButton::clicked, this, &DOCUMENT_PERSON_form::slotPhotoSet);

    setFocusShortcut(QStringLiteral("CTRL+SHIFT+N"), f_firstname);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+S"), f_surname);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+I"), f_displayname);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+B"), f_birthday);
}

QVariantMap DOCUMENT_PERSON_form::toMap()
{
    QVariantMap map;
    map.insert(QStringLiteral("doctype"), QStringLiteral("person"));
    map.insert(QStringLiteral("firstname"), f_firstname->text());
    map.insert(QStringLiteral("surname"), f_surname->text());
    map.insert(QStringLiteral("displayname"), f_displayname->text());
    const QDate birthday = f_birthday->date();
    // An invalid date is stored as empty text, so a cleared birthday also replaces the old one.
    map.insert(QStringLiteral("birthday"), birthday.isValid() ? QVariant(birthday) : QVariant(QString()));
    map.insert(QStringLiteral("tasks"), f_tasks->filter());
    map.insert(QStringLiteral("timesheets"), f_timesheets->filter());
    // This is the text "null", not a JSON null. Read back, it becomes photoName, matches no
    // attachment of that name, and so loads no picture.
    map.insert(QStringLiteral("photo"), photoName.isEmpty() ? QStringLiteral("null") : photoName);
    DOCUMENT_CONTACT_FIELDS(this).toMap(map);
    addParentToMap(map);
    return map;
}

void DOCUMENT_PERSON_form::fromMap(const QVariantMap &map)
{
    f_color->setColorName(map.value(QStringLiteral("color")).toString());
    f_zones->setZones(map.value(QStringLiteral("zone")), map.value(QStringLiteral("_id")));
    f_firstname->setText(map.value(QStringLiteral("firstname")).toString());
    f_surname->setText(map.value(QStringLiteral("surname")).toString());
    f_displayname->setText(map.value(QStringLiteral("displayname")).toString());
    // Only ISO text such as "1980-05-17" is read; "17.5.1980" gives an invalid date.
    f_birthday->setDate(QDate::fromString(map.value(QStringLiteral("birthday")).toString(), Qt::ISODate));
    f_www->setText(map.value(QStringLiteral("www")).toString());
    f_facebook->setText(map.value(QStringLiteral("facebook")).toString());
    f_description->setText(map.value(QStringLiteral("description")).toString());
    f_phones->setValue(map.value(QStringLiteral("phone")));
    f_emails->setValue(map.value(QStringLiteral("email")));
    f_events->setFilter(map.value(QStringLiteral("events")).toList());
    f_tasks->setFilter(map.value(QStringLiteral("tasks")).toList());
    f_timesheets->setFilter(map.value(QStringLiteral("timesheets")).toList());
    f_projects->setFilter(map.value(QStringLiteral("projects")).toList());
    f_notes->setFilter(map.value(QStringLiteral("notes")).toList());
    f_attachments->setValue(map);
    f_custom->setValue(map.value(QStringLiteral("custom")));
    f_info->fromMap(map, QByteArrayLiteral("person"));
    f_map->fromMap(map, this);

    // Deleting stays off through both early returns below; showPhoto() turns it on.
    f_photo_del->setEnabled(false);
    if (!map.contains(QStringLiteral("_attachments")) || !map.contains(QStringLiteral("photo")))
        return;
    photoName = map.value(QStringLiteral("photo")).toString();
    // The name alone is not enough: the attachment must still be in the document before its bytes
    // are requested.
    if (!map.value(QStringLiteral("_attachments")).toMap().contains(photoName))
        return;
    REQUEST request;
    // The request needs the id held by f_info, so f_info has to be filled first.
    showPhoto(request.getRaw(f_info->id, photoName));
}

QString DOCUMENT_PERSON_form::title()
{
    return tr("Person: %1 %2").arg(f_firstname->text(), f_surname->text());
}

QWidget *DOCUMENT_PERSON_form::initialFocusWidget()
{
    return f_firstname;
}

bool DOCUMENT_PERSON_form::birthdayReadable() const
{
    if (f_birthday->date().isValid())
        return true;
    // The typed text is looked up in the line edit inside the date widget. Letters that form no
    // date give false, while an empty or blank field gives true, since having no birthday is
    // allowed.
    const QLineEdit *edit = f_birthday->findChild<QLineEdit *>();
    return !edit || edit->text().trimmed().isEmpty();
}

QWidget *DOCUMENT_PERSON_form::birthdayField() const
{
    return f_birthday;
}

void DOCUMENT_PERSON_form::showPhoto(const QByteArray &bytes)
{
    PictureReader reader(bytes);
    f_photo->setPixmap(QPixmap::fromImage(reader.read(kPhotoSize)));
    // Setting text on a label replaces its pixmap, so the refusal has to follow setPixmap().
    if (reader.status() == PictureReader::TooLarge)
        f_photo->setText(reader.refusal());
    // Enabled even when the picture cannot be shown, so that its name can still be cleared.
    f_photo_del->setEnabled(true);
}

void DOCUMENT_PERSON_form::showPlaceholder()
{
    f_photo->setPixmap(QPixmap(QStringLiteral(":/smile.svg")));
}

void DOCUMENT_PERSON_form::slotPhotoSet()
{
    const QString name = f_attachments->addFromFile();
    // An empty name means that no file was added, and the present photo stays.
    if (name.isEmpty())
        return;
    photoName = name;
    // The new file may not be in the database yet, so its bytes come from the attachment list.
    showPhoto(f_attachments->attachmentData(name));
}

void DOCUMENT_PERSON_form::slotPhotoDel()
{
    // Only the reference is cleared; the file remains in the attachment list.
    photoName.clear();
    showPlaceholder();
    f_photo_del->setEnabled(false);
}
