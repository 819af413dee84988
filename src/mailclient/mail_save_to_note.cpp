/*
 * Opens a note window for a stored mail and fills its form from the map that noteMap() builds. The
 * map draws on the message itself and on database views: the sender's address leads to persons and
 * companies, and these lead to projects. The two contact lists must therefore be complete before
 * the projects are looked up.
 */
#include "mailclient/mail_save_to_note.h"

#include "database/globals.h"
#include "database/request.h"
#include "database/usercache.h"
#include "document/document.h"
#include "document/document_form.h"
#include "mail/mailmessage.h"
#include "store/fields_document.h"
#include "store/fields_note.h"
#include "widgets/safetextdocument.h"

#include <QPointer>

MAIL_save_to_note::MAIL_save_to_note(QObject *parent) : QObject(parent) { }

QVariantMap MAIL_save_to_note::noteMap(const MailMessage &message)
{
    QVariantMap note;
    // The first text part that is not an attachment; HTML as its text.
    QString description;
    // The first match wins, so in a message with plain text before its HTML the plain text is
    // taken. With no match the description is inserted empty.
    for (const MailMessagePart &part : message.parts()) {
        if (part.isAttachment() || part.type() != "text")
            continue;
        description = part.subType() == "html" ? SafeTextDocument::plainText(part.text()) : part.text();
        break;
    }
    note.insert(NoteFields::description, description);
    note.insert(NoteFields::name, message.subject().simplified());
    note.insert(NoteFields::datetime, message.date().toLocalTime());
    // An id a@b becomes <a@b>; a missing header gives an empty string instead of a bare pair of
    // brackets.
    const QByteArray mid = message.messageIdHeader();
    note.insert(NoteFields::messageid,
        mid.isEmpty() ? QString() : QStringLiteral("<%1>").arg(QString::fromLatin1(mid)));

    REQUEST request;
    QVariantList persons;
    QVariantList companies;
    const QString sender = message.from().address().toLower();
    const QVariantList rows = request
                                  .get("_design/lists/_view/mail-contacts",
                                      { { QStringLiteral("key"), QString::fromUtf8(REQUEST::json(sender)) } })
                                  .value(QStringLiteral("rows"))
                                  .toList();
    for (const QVariant &row : rows) {
        const QVariantMap value = row.toMap().value(QStringLiteral("value")).toMap();
        // A refused row is dropped before its id is collected, so the projects of that contact are
        // not looked up either.
        if (orvi::userCache && !orvi::userCache->hasZoneAccess(value.value(DocumentFields::zone).toList()))
            continue;
        const QByteArray id = value.value(QStringLiteral("id")).toByteArray();
        const QString doctype = value.value(QStringLiteral("doctype")).toString();
        // Rows of another doctype get no list and are passed over.
        QVariantList *list = doctype == QLatin1String("person") ? &persons
            : doctype == QLatin1String("company")               ? &companies
                                                                : nullptr;
        // An id returned by several rows is kept once, which also saves repeating its project
        // query.
        if (list && !list->contains(id))
            list->append(id);
    }
    note.insert(NoteFields::persons, persons);
    note.insert(NoteFields::companies, companies);
    note.insert(NoteFields::icon, QStringLiteral("email"));

    QVariantList projects;
    // Runs one query per id. Both calls add to the same list, so a project found through a person
    // is not added again through a company.
    const auto collect = [&](const QVariantList &ids, const char *view) {
        for (const QVariant &id : ids) {
            const QVariantList found
                = request
                      .get(QByteArray("_design/lists/_view/") + view,
                          { { QStringLiteral("key"), QString::fromUtf8(REQUEST::json(id)) } })
                      .value(QStringLiteral("rows"))
                      .toList();
            for (const QVariant &row : found) {
                const QByteArray project = row.toMap().value(QStringLiteral("value")).toByteArray();
                if (!project.isEmpty() && !projects.contains(project))
                    projects.append(project);
            }
        }
    };
    collect(persons, "person-project");
    collect(companies, "company-project");
    note.insert(NoteFields::projects, projects);

    QVariantMap attachments;
    for (const MailPartLocation &location : message.findAttachmentLocations()) {
        const MailMessagePart part = message.partAt(location);
        const QByteArray data = part.body();
        // The length counts the bytes before Base64 encoding: 3 bytes become 4 characters of data
        // but give length 3.
        attachments.insert(part.filename(),
            QVariantMap { { QStringLiteral("content_type"), part.contentType() },
                { QStringLiteral("data"), data.toBase64() }, { QStringLiteral("length"), data.size() } });
    }
    if (!attachments.isEmpty())
        note.insert(NoteFields::attachments, attachments);
    return note;
}

void MAIL_save_to_note::save()
{
    QPointer<DOCUMENT> window = DOCUMENT::create(nullptr, "note");
    // Without a window the work ends here, before the message is read or a view is queried.
    if (!window)
        return;
    window->show();
    window->slotLoad(QByteArray(), QByteArray());
    const QVariantMap note = noteMap(MailMessage(messageId));
    if (window->form)
        window->form->fromMap(note);
}
