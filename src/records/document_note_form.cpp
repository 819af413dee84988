/*
 * Carries a note between its document map and the widgets, and starts replies and follow-up
 * records from what the widgets hold at that moment. fromMap() keeps the id of the source mail in
 * messageId, and toMap() writes it back with the fields. A follow-up takes the toMap() result
 * without that id and leaves the rest to WorkRecord. A reply gathers addresses from the linked
 * persons and companies and passes them to the mail service, when there is one.
 */
#include "records/document_note_form.h"

#include "database/clock.h"
#include "database/globals.h"
#include "database/request.h"
#include "database/usercache.h"
#include "document/document.h"
#include "document/document_services.h"
#include "lists/documentlist.h"
#include "records/note_fields.h"
#include "records/workrecord.h"
#include "ui_document_note_form.h"
#include "widgets/actions.h"

#include <QAction>

DOCUMENT_NOTE_form::DOCUMENT_NOTE_form(DOCUMENT *owner) : DOCUMENT_FORM(owner), ui(new Ui::DOCUMENT_NOTE_form)
{
    ui->setupUi(this);
    ui->f_projects->setDoctype("project");
    ui->f_companies->setDoctype("company");
    ui->f_persons->setDoctype("person");
    ui->f_reports->setDoctype("report");
    connectTabWidget(ui->f_tab_note);
    setAcceptedDoctypes({ QStringLiteral("project"), QStringLiteral("person"), QStringLiteral("company"),
        QStringLiteral("report") });

    // The last argument is the value stored in the document, so translated labels never reach it.
    // The first entry also serves as the fallback in fromMap().
    ui->f_icon->addItem(QIcon(QStringLiteral(":/note.svg")), tr("Note"), QStringLiteral("note"));
    ui->f_icon->addItem(QIcon(QStringLiteral(":/phone.svg")), tr("Phone call"), QStringLiteral("phone"));
    ui->f_icon->addItem(QIcon(QStringLiteral(":/meeting.svg")), tr("Meeting"), QStringLiteral("meeting"));
    ui->f_icon->addItem(QIcon(QStringLiteral(":/email.svg")), tr("Mail"), QStringLiteral("email"));
    ui->f_icon->addItem(QIcon(QStringLiteral(":/message.svg")), tr("Message"), QStringLiteral("message"));

    actionReply
        = Actions::make(this, ":/mail-replyall.svg", tr("Reply all"), tr("Reply to this note by email"));
    actionTimesheet
        = Actions::make(this, ":/timesheet.svg", tr("Timesheet"), tr("Create timesheet from this note"));
    actionTask = Actions::make(this, ":/task.svg", tr("Task"), tr("Create task from this note"));
    actionEvent = Actions::make(this, ":/event.svg", tr("Event"), tr("Create event from this note"));
    for (QAction *action : { actionReply, actionTimesheet, actionTask, actionEvent }) {
        // A form without a window still makes and connects its actions; they are just not added
        // anywhere.
        if (window)
            window->addDocumentAction(action);
    }
    // The action stays hidden until fromMap() meets a note that came from a mail.
    actionReply->setVisible(false);
    // The service is looked up once here, so it has to be registered before the form is made for
    // the action to be enabled.
    actionReply->setEnabled(DOCUMENT_SERVICES::current().replyByMail);
    connect(actionReply, &QAction::triggered, this, &DOCUMENT_NOTE_form::slotReply);
    connect(actionTimesheet, &QAction::triggered, this, &DOCUMENT_NOTE_form::slotTimesheet);
    connect(actionTask, &QAction::triggered, this, &DOCUMENT_NOTE_form::slotTask);
    connect(actionEvent, &QAction::triggered, this, &DOCUMENT_NOTE_form::slotEvent);

    setFocusShortcut(QStringLiteral("CTRL+SHIFT+A"), ui->f_icon);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+N"), ui->f_name);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+E"), ui->f_datetime);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+D"), ui->f_description);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+U"), ui->f_custom);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+B"), ui->f_dashboard);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+T"), ui->f_attachments);
}

DOCUMENT_NOTE_form::~DOCUMENT_NOTE_form()
{
    delete ui;
}

void DOCUMENT_NOTE_form::fromMap(const QVariantMap &map)
{
    messageId = map.value(QStringLiteral("messageid")).toByteArray();
    ui->f_color->setColorName(map.value(QStringLiteral("color")).toString());
    ui->f_zones->setZones(map.value(QStringLiteral("zone")), map.value(QStringLiteral("_id")));
    ui->f_name->setText(map.value(QStringLiteral("name")).toString());
    ui->f_description->setText(map.value(QStringLiteral("description")).toString());
    ui->f_datetime->setDateTime(map.value(QStringLiteral("datetime")).toDateTime());
    ui->f_info->fromMap(map, "note");
    ui->f_attachments->setValue(map);
    ui->f_reports->setFilter(map, QStringLiteral("reports"));
    ui->f_projects->setFilter(map, QStringLiteral("projects"));
    ui->f_persons->setFilter(map, QStringLiteral("persons"));
    ui->f_companies->setFilter(map, QStringLiteral("companies"));
    ui->f_custom->setValue(map.value(QStringLiteral("custom")).toList());
    const QString icon = map.value(QStringLiteral("icon")).toString();
    // The match is exact and case-sensitive: "email" is found, "Email" is not.
    ui->f_icon->setCurrentIndex(
        ui->f_icon->findData(icon, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
    ui->f_dashboard->setChecked(map.value(QStringLiteral("dashboard")).toBool());
    // An unknown or missing kind gives index -1, which would leave the box empty. Such a note is
    // shown as "note", and toMap() will then store that kind.
    if (ui->f_icon->currentIndex() < 0)
        ui->f_icon->setCurrentIndex(0);
    // Both the mail id and the stored kind are needed. The kind is taken from the document, so
    // choosing another one in the box later does not hide the action.
    if (!messageId.isEmpty() && icon == QLatin1String("email"))
        actionReply->setVisible(true);
}

QVariantMap DOCUMENT_NOTE_form::toMap()
{
    QVariantMap map;
    NOTE_FIELDS::of(ui).toMap(map);
    ui->f_reports->writeFilter(map, QStringLiteral("reports"));
    ui->f_projects->writeFilter(map, QStringLiteral("projects"));
    ui->f_persons->writeFilter(map, QStringLiteral("persons"));
    ui->f_companies->writeFilter(map, QStringLiteral("companies"));
    // The item's data is written, not its label, so the stored kind does not depend on the user's
    // language.
    map.insert(QStringLiteral("icon"), ui->f_icon->currentData().toString());
    // No widget shows this id; without writing it back, a save would lose the link to the mail.
    map.insert(QStringLiteral("messageid"), QString::fromUtf8(messageId));
    ui->f_info->toMap(map);
    addParentToMap(map);
    return map;
}

QString DOCUMENT_NOTE_form::title()
{
    return tr("Note: %1").arg(ui->f_name->text());
}

QWidget *DOCUMENT_NOTE_form::initialFocusWidget()
{
    return ui->f_name;
}

QStringList DOCUMENT_NOTE_form::replyRecipients() const
{
    QStringList addresses;
    // Both tabs go through the same steps and share one list, which is what removes duplicates
    // between persons and companies.
    auto collect = [&addresses](const QVariantList &ids, const QString &doctype) {
        for (const QVariant &id : ids) {
            const QByteArray docId = id.toByteArray();
            if (docId.isEmpty())
                continue;
            REQUEST request;
            const QVariantMap doc = request.get(docId);
            // A failed read yields a map without "_id" and is passed over, so one unreadable
            // contact does not stop the others.
            if (!doc.contains(QStringLiteral("_id"))
                || doc.value(QStringLiteral("doctype")).toString() != doctype)
                continue;
            if (orvi::userCache
                && !orvi::userCache->hasZoneAccess(doc.value(QStringLiteral("zone")).toList()))
                continue;
            // The document's "email" is a list of rows, and each row holds its address under a key
            // of the same name.
            const QVariantList rows = doc.value(QStringLiteral("email")).toList();
            for (const QVariant &row : rows) {
                // Trimming comes before the comparison, so an address with stray blanks counts as
                // the same one.
                const QString address = row.toMap().value(QStringLiteral("email")).toString().trimmed();
                if (!address.isEmpty() && !addresses.contains(address))
                    addresses.append(address);
            }
        }
    };
    // Persons are read first, so an address shared with a company keeps the person's place in the
    // order.
    collect(ui->f_persons->filter(), QStringLiteral("person"));
    collect(ui->f_companies->filter(), QStringLiteral("company"));
    return addresses;
}

void DOCUMENT_NOTE_form::slotReply()
{
    const auto reply = DOCUMENT_SERVICES::current().replyByMail;
    if (!reply)
        return;
    // The mail the note came from.
    QByteArray id = messageId.trimmed();
    // Removes the angle brackets only when both are there: "<abc>" has 5 characters, so 3 are
    // taken from position 1, giving "abc", while "<abc" stays as it is.
    if (id.startsWith('<') && id.endsWith('>'))
        id = id.mid(1, id.size() - 2);
    reply(replyRecipients(), ui->f_name->text(), ui->f_description->toHtml(), QString::fromUtf8(id));
}

QVariantMap DOCUMENT_NOTE_form::followUpMap(const QByteArray &doctype)
{
    // Starting from toMap() brings edits not yet saved into the follow-up. The mail id is then
    // dropped, so that the new record is not marked as coming from that mail.
    QVariantMap map = toMap();
    map.remove(QStringLiteral("messageid"));
    return WorkRecord::followUpMap(map, doctype);
}

DOCUMENT *DOCUMENT_NOTE_form::openFollowUp(const QByteArray &doctype)
{
    // The returned window is for callers that go on working with it; the slots below ignore it.
    return WorkRecord::openFollowUp(doctype, followUpMap(doctype));
}

void DOCUMENT_NOTE_form::slotTimesheet()
{
    openFollowUp("timesheet");
}

void DOCUMENT_NOTE_form::slotTask()
{
    openFollowUp("task");
}

void DOCUMENT_NOTE_form::slotEvent()
{
    openFollowUp("event");
}
