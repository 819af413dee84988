// Replies to a newsletter asking to be left out: the sender's persons and
// companies leave the project, each removal noted on the project.

#include "mailclient/mail_message.h"

#include "database/clock.h"
#include "database/globals.h"
#include "database/request.h"
#include "database/usercache.h"
#include "store/fields_note.h"
#include "store/fields_project.h"
#include "store/ioorvi.h"
#include "widgets/dialoganswerer.h"

namespace {

// One link document between a contact and the project, collected first and deleted later. The
// revision is kept beside the id because request.remove() takes both.
struct Link
{
    QByteArray linkId;
    QByteArray linkRev;
    QString contactName;
};

} // namespace

// Works in three phases: collect the links between the sender's contacts and the project, delete
// them after a question, then offer to delete the message. Without a link the first question is
// skipped and only the last one comes up; declining the first ends the slot with nothing changed.
void MAIL_message::slotUnsubscribe()
{
    // Copied up front so that the final signal names the message handled here, whatever m_message
    // holds once the questions are answered.
    const MailMessageId id = m_message.id();
    if (!id.isValid())
        return;
    // What remains of the subject is the project's document id: "unsubscribe abc123" gives
    // "abc123". The match is case-sensitive, and a subject without that text is looked up whole.
    const QByteArray project = QString(m_message.subject()).remove(QStringLiteral("unsubscribe ")).toUtf8();
    const QString sender = m_message.from().address().toLower();

    REQUEST request;
    QList<Link> links;
    QStringList names;
    QString projectName;
    // An empty id is not requested. The empty map then fails the doctype test below, so no links
    // are collected.
    const QVariantMap projectDoc = project.isEmpty() ? QVariantMap() : request.get(project);
    // Only what the user's zones grant is looked at.
    if (projectDoc.value(ProjectFields::doctype).toString() == QLatin1String("project")
        && orvi::zoneGranted(projectDoc)) {
        projectName = projectDoc.value(ProjectFields::name).toString();
        const QVariantMap contacts = request.get("_design/lists/_view/mail-contacts",
            { { QStringLiteral("key"), QString::fromUtf8(REQUEST::json(sender)) } });
        for (const QVariant &row : contacts.value(QStringLiteral("rows")).toList()) {
            const QByteArray contact = row.toMap().value(QStringLiteral("id")).toByteArray();
            const QVariantMap contactDoc = request.get(contact);
            // A contact outside the user's zones is passed over, so its links to the project stay.
            if (!orvi::zoneGranted(contactDoc))
                continue;
            const QString name
                = row.toMap().value(QStringLiteral("value")).toMap().value(QStringLiteral("name")).toString();
            // Links go either way between the project and the contact.
            QVariantList rows;
            for (const char *view :
                { "_design/lists/_view/links-to-me", "_design/lists/_view/links-from-me" })
                rows += request
                            .get(view,
                                { { QStringLiteral("key"),
                                    QString::fromUtf8(REQUEST::json(QString::fromUtf8(contact))) } })
                            .value(QStringLiteral("rows"))
                            .toList();
            for (const QVariant &l : rows) {
                const QVariantMap value = l.toMap().value(QStringLiteral("value")).toMap();
                // The views return the contact's links to other documents too; only those with
                // this project at the other end may go.
                if (value.value(QStringLiteral("docid")).toByteArray() != project)
                    continue;
                links.append({ value.value(QStringLiteral("linkid")).toByteArray(),
                    value.value(QStringLiteral("linkrev")).toByteArray(), name });
                // A contact linked twice gives two entries in links, as both must be deleted, but
                // one name in the question.
                if (!names.contains(name))
                    names.append(name);
            }
        }
    }

    bool removedAny = false;
    if (!links.isEmpty()) {
        // The user sees who leaves which project before anything is deleted.
        if (!DialogAnswerer::question(this, tr("Unsubscribe"),
                tr("Remove %1 from the newsletter of the project %2?")
                    .arg(names.join(QStringLiteral(", ")), projectName)))
            return;
        for (const Link &link : qAsConst(links)) {
            const QVariantMap answer = request.remove(link.linkId, link.linkRev);
            // A link that could not be deleted gets no note and does not count as removed; the
            // loop goes on with the next.
            if (!answer.value(QStringLiteral("ok")).toBool())
                continue;
            removedAny = true;
            // One note for each deleted link, naming the sender's address rather than the contact.
            // Without a user cache it is saved with an empty zone list.
            QVariantMap note;
            note.insert(NoteFields::doctype, QStringLiteral("note"));
            note.insert(NoteFields::datetime, Clock::now());
            note.insert(NoteFields::name, tr("Contact %1 unsubscribed from newsletter").arg(sender));
            note.insert(NoteFields::projects, QVariantList { QString::fromUtf8(project) });
            note.insert(NoteFields::zone, orvi::userCache ? orvi::userCache->zones() : QVariantList());
            IOORVI::save(note);
        }
    }
    const QString text = removedAny
        ? tr("Contact %1 unsubscribed from newsletter.\n\nDelete the message now?").arg(sender)
        : tr("Contact %1 not found in newsletter\n\nDelete the message now?").arg(sender);
    // The message is only offered for deletion; whoever is connected to deleteMessage carries it
    // out.
    if (DialogAnswerer::question(this, tr("Unsubscribed"), text))
        emit deleteMessage(id);
}
