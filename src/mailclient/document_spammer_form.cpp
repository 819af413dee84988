/*
 * Edits a newsletter stored as a note and mails it to the contacts of the project picked in the
 * combo box. Picking a project fills the recipients table, and sendNewsletter saves the note,
 * refills that table and starts the timer. From there the run is a chain of events: the timer
 * calls slotSendSpam for row m_row, a transmission reports back to slotActivityChanged, and that
 * advances m_row and starts the timer again or calls finishRun. The mail store's record for
 * newsletter and address decides what a row still needs, so m_newsletterId must be set before the
 * first row is handled.
 */
#include "mailclient/document_spammer_form.h"

#include "database/clock.h"
#include "database/globals.h"
#include "database/message.h"
#include "database/request.h"
#include "database/usercache.h"
#include "document/document.h"
#include "lists/choosertree.h"
#include "lists/documentlist.h"
#include "mail/mailaddress.h"
#include "mail/mailmime.h"
#include "mail/mailstore.h"
#include "mailclient/document_spammer_form_mail.h"
#include "mailclient/mail_sending_accounts.h"
#include "reports/report_generator.h"
#include "store/fields_contact.h"
#include "store/fields_document.h"
#include "store/fields_note.h"
#include "store/fields_person.h"
#include "store/fields_project.h"
#include "store/ioorvi.h"
#include "ui_document_spammer_form.h"
#include "widgets/dialoganswerer.h"
#include "widgets/safetextdocument.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QTimer>
#include <QUrl>

namespace {

// Looks up one key in a view of the "lists" design document and returns the value part of the
// matching rows. The key is sent JSON-encoded. An answer without rows gives an empty list.
QVariantList viewValues(REQUEST &request, const char *view, const QByteArray &key)
{
    QVariantList values;
    const QVariantList rows = request
                                  .get(QByteArray("_design/lists/_view/") + view,
                                      { { QStringLiteral("key"), QString::fromUtf8(REQUEST::json(key)) } })
                                  .value(QStringLiteral("rows"))
                                  .toList();
    for (const QVariant &row : rows)
        values.append(row.toMap().value(QStringLiteral("value")));
    return values;
}

} // namespace

DOCUMENT_SPAMMER_form::DOCUMENT_SPAMMER_form(DOCUMENT *owner)
    : DOCUMENT_FORM(owner), ui(new Ui::DOCUMENT_SPAMMER_form)
{
    ui->setupUi(this);
    MailSendingAccounts::fill(ui->f_account);
    ui->f_reports->setDoctype("report");
    // A dragged report is accepted and changes nothing: reports are
    // chosen through the list itself.
    ui->f_reports->setTakesDrops(false);
    setAcceptedDoctypes({ QStringLiteral("report") });
    connectTabWidget(ui->f_tab_spammer);
    // Single shot, because a row takes an unknown time: the timer is started again once a row is
    // settled, so a new row does not begin while another is still being transmitted.
    m_sendTimer = new QTimer(this);
    m_sendTimer->setSingleShot(true);
    connect(m_sendTimer, &QTimer::timeout, this, &DOCUMENT_SPAMMER_form::slotSendSpam);
    ui->f_project_sel->setIcon(QIcon(QStringLiteral(":/projecttree.svg")));
    connect(ui->f_project_sel, &QToolButton::clicked, this, &DOCUMENT_SPAMMER_form::slotProject);
    connect(ui->f_project, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &DOCUMENT_SPAMMER_form::slotProjectChanged);
    // slotProjectChanged writes into this model, so it has to exist before the first project
    // enters the combo box.
    recipients = new QStandardItemModel(0, 2, this);
    recipients->setHorizontalHeaderLabels({ tr("Address"), tr("Name") });
    ui->f_view_contacts->setModel(recipients);
    ui->f_view_contacts->restoreHeaderState();
}

DOCUMENT_SPAMMER_form::~DOCUMENT_SPAMMER_form()
{
    // The view is reached through ui, so its header state has to be saved before ui is deleted.
    ui->f_view_contacts->saveHeaderState();
    delete ui;
}

void DOCUMENT_SPAMMER_form::fromMap(const QVariantMap &map)
{
    ui->f_color->setColorName(map.value(NoteFields::color).toString());
    ui->f_zones->setZones(map.value(NoteFields::zone), map.value(NoteFields::id));
    ui->f_name->setText(map.value(NoteFields::name).toString());
    ui->f_description->setText(map.value(NoteFields::description).toString());
    ui->f_info->fromMap(map, "note");
    ui->f_attachments->setValue(map);
    ui->f_custom->setValue(map.value(NoteFields::custom).toList());
    ui->f_reports->setFilter(map, NoteFields::reports);
    // This and the other m_ members filled here have no widget in the form. They are kept so that
    // toMap can write them back; without that, saving would drop them from the note.
    m_messageId = map.value(NoteFields::messageid).toString();
    m_datetime = map.value(NoteFields::datetime).toDateTime();
    m_projects = map.value(NoteFields::projects).toList();
    ui->f_dashboard->setChecked(map.value(NoteFields::dashboard).toBool());
    m_persons = map.value(NoteFields::persons).toList();
    m_companies = map.value(NoteFields::companies).toList();
    const QByteArray id = map.value(NoteFields::id).toByteArray();
    // A note without an id has not been stored yet, so there is nothing to look up in the view;
    // its project comes through setParentId or slotProject.
    if (id.isEmpty())
        return;
    // Adding the first item to an empty combo box selects it and emits currentIndexChanged. With
    // the signals blocked, a note with three projects fills the recipients table once, through the
    // explicit call below, and not already while the projects are still being added.
    ui->f_project->blockSignals(true);
    REQUEST request;
    for (const QVariant &project : viewValues(request, "note-project", id))
        addProject(project.toByteArray());
    ui->f_project->blockSignals(false);
    slotProjectChanged();
}

// Builds the map that sendNewsletter saves, from the widgets and from the members fromMap kept
// aside. The doctype is "note", so a newsletter is stored as a note; the view queried in fromMap
// finds its projects under the note's id.
QVariantMap DOCUMENT_SPAMMER_form::toMap()
{
    QVariantMap map;
    map.insert(NoteFields::name, ui->f_name->text());
    map.insert(NoteFields::description, ui->f_description->toHtml());
    map.insert(NoteFields::color, ui->f_color->colorName());
    map.insert(NoteFields::zone, ui->f_zones->zones());
    map.insert(NoteFields::attachments, ui->f_attachments->value());
    map.insert(NoteFields::custom, ui->f_custom->value());
    ui->f_reports->writeFilter(map, NoteFields::reports);
    map.insert(NoteFields::icon, QStringLiteral("email"));
    map.insert(NoteFields::messageid, m_messageId);
    map.insert(NoteFields::dashboard, ui->f_dashboard->isChecked());
    map.insert(NoteFields::projects, m_projects);
    map.insert(NoteFields::persons, m_persons);
    map.insert(NoteFields::companies, m_companies);
    map.insert(NoteFields::datetime, m_datetime);
    ui->f_info->toMap(map);
    map.insert(NoteFields::doctype, QStringLiteral("note"));
    addParentToMap(map);
    return map;
}

QString DOCUMENT_SPAMMER_form::title()
{
    return tr("Newsletter: %1").arg(ui->f_name->text());
}

QWidget *DOCUMENT_SPAMMER_form::initialFocusWidget()
{
    return ui->f_name;
}

// Loads the project to show its name, and keeps its id as the item's user data. That id is what
// slotProjectChanged reads back and what findData searches for.
void DOCUMENT_SPAMMER_form::addProject(const QByteArray &id)
{
    REQUEST request;
    const QVariantMap project = request.get(id);
    ui->f_project->addItem(
        project.value(ProjectFields::name).toString(), project.value(ProjectFields::id).toByteArray());
}

void DOCUMENT_SPAMMER_form::setParentId(const QByteArray &projectid, const QByteArray &doctype)
{
    // The form keeps the parent as well, so that a new newsletter is saved
    // under its project.
    DOCUMENT_FORM::setParentId(projectid, doctype);
    addProject(projectid);
    // Selecting the item is what brings its contacts into the table, through slotProjectChanged.
    // The match is exact and case-sensitive, so an id that differs only in case is not taken for
    // this one.
    ui->f_project->setCurrentIndex(
        ui->f_project->findData(projectid, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void DOCUMENT_SPAMMER_form::slotProject()
{
    CHOOSERTREE chooser(this, true);
    // A dismissed chooser or an empty choice leaves the project and the table as they were. If
    // several ids come back, the first is used.
    if (DialogAnswerer::exec(&chooser) != QDialog::Accepted || chooser.choosedIds().isEmpty())
        return;
    const QByteArray id = chooser.choosedIds().first().toByteArray();
    addProject(id);
    // m_projects is what toMap saves as the note's projects, so the new id has to be added here to
    // survive a save. An id already in the list is not added twice.
    if (!m_projects.contains(id))
        m_projects.append(id);
    ui->f_project->setCurrentIndex(
        ui->f_project->findData(id, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

// Makes the selected project current and rebuilds the recipients table from its persons, then its
// companies. It runs when the combo box changes, and again at the start of a run so that the table
// shows the links of that moment.
void DOCUMENT_SPAMMER_form::slotProjectChanged()
{
    projectId = ui->f_project->currentData(Qt::UserRole).toByteArray();
    recipients->removeRows(0, recipients->rowCount());
    REQUEST request;
    // Holds the lower-cased addresses already in the table. An address shared by two contacts gets
    // one row, which belongs to the contact found first; as persons are read before companies, a
    // person wins over a company with the same address.
    QSet<QString> seen;
    const QList<QPair<const char *, bool>> kinds
        = { { "project-person", true }, { "project-company", false } };
    for (const auto &kind : kinds) {
        for (const QVariant &id : viewValues(request, kind.first, projectId)) {
            const QVariantMap contact = request.get(id.toByteArray());
            // A contact that could not be loaded has no id and is passed over, as is one whose
            // zones the user is not granted.
            if (!contact.contains(DocumentFields::id) || !orvi::zoneGranted(contact))
                continue;
            const QString name = kind.second ? contact.value(PersonFields::firstname).toString()
                    + QLatin1Char(' ') + contact.value(PersonFields::surname).toString()
                                             : contact.value(DocumentFields::name).toString();
            // A contact can have several addresses, and each new one gets its own row: two
            // addresses on one person mean two messages, both carrying that person's name and id.
            for (const QVariant &entry : contact.value(ContactFields::email).toList()) {
                const QString address = entry.toMap().value(ContactFields::email).toString().trimmed();
                if (address.isEmpty() || seen.contains(address.toLower()))
                    continue;
                seen.insert(address.toLower());
                auto *item = new QStandardItem(address);
                item->setData(contact.value(DocumentFields::id).toByteArray(), Qt::UserRole);
                item->setData(kind.second, Qt::UserRole + 1);
                // Rows go in at the top, so the table is in reverse order of finding: persons A
                // and B followed by company C give the rows C, B, A. A run starts at row 0, here
                // with C.
                recipients->insertRow(0, { item, new QStandardItem(name) });
            }
        }
    }
}

// Asks the database afresh on each call, from the contact's side: the view lists the projects of
// that person or company, and the answer is whether projectId is among them. The table is not
// consulted, as it may be older than the link.
bool DOCUMENT_SPAMMER_form::isLinked(const QByteArray &contact, bool person) const
{
    REQUEST request;
    return viewValues(request, person ? "person-project" : "company-project", contact).contains(projectId);
}

// Starts a run in a fixed order: check the account, save the note, derive the newsletter id from
// the saved id, refill the table, reset the counters and start the timer. It returns before
// anything is mailed; the rows are handled later from the event loop. If a check or the save
// fails, no run state has been changed yet apart from m_account.
void DOCUMENT_SPAMMER_form::sendNewsletter()
{
    if (m_running) {
        MESSAGE::show(MESSAGE::plain(tr("Sending newsletter"), tr("This newsletter is being sent already.")));
        return;
    }
    m_account = ui->f_account->currentData().value<MailAccountId>();
    if (!m_account.isValid()) {
        MESSAGE::show(MESSAGE::plain(
            tr("Sending newsletter"), tr("No mail account is chosen to send from; nothing was sent.")));
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QVariantMap doc = toMap();
    if (window)
        window->keepUnshownMembers(doc);
    // The note is saved first because the saved id becomes part of the key under which the mail
    // store remembers who was reached. Without an id a later run could not find those records
    // again.
    const QVariantMap answer = IOORVI::save(doc);
    QApplication::restoreOverrideCursor();
    const QByteArray savedId = answer.value(QStringLiteral("id")).toByteArray();
    if (answer.contains(QStringLiteral("error")) || savedId.isEmpty()) {
        MESSAGE::show(MESSAGE::plain(tr("Sending newsletter"),
            tr("The newsletter could not be saved, so it is not sent:\n\n%1")
                .arg(answer.value(QStringLiteral("reason"), answer.value(QStringLiteral("error")))
                         .toString())));
        return;
    }
    // The mail store keeps the messages of every database's newsletters.
    {
        REQUEST request;
        // Host, port and database name come before the note's id, so equal ids in two databases do
        // not share records. For example, host "db", port 5984, database "crm" and note "n1" give
        // "db:5984/crm/n1".
        m_newsletterId
            = QStringLiteral("%1:%2/%3").arg(request.hostname).arg(request.port).arg(request.dbname).toUtf8()
            + '/' + savedId;
    }
    // The next save (or run) writes on top of this revision.
    ui->f_info->fromMap(IOORVI::load(savedId), "note");
    if (window) {
        // The window takes over the id and revision of the save just made, so that saving from it
        // afterwards updates this note and does not start from an outdated revision.
        window->id = savedId;
        window->rev = answer.value(QStringLiteral("rev")).toByteArray();
    }
    // The contacts as linked now; the attachments are read once per run.
    slotProjectChanged();
    m_attachments = ui->f_attachments->attachmentsWithData().toMap();

    m_progress = new DOCUMENT_SPAMMER_form_mail(this);
    m_progress->setWindowTitle(tr("Sending newsletter"));
    m_progress->setRowProgress(0, recipients->rowCount());
    connect(
        m_progress, &DOCUMENT_SPAMMER_form_mail::canceled, this, &DOCUMENT_SPAMMER_form::slotCancelSending);
    m_progress->show();
    m_running = true;
    // The state of the previous run is cleared here, before the first timer shot. m_row goes back
    // to 0 even when continuing an earlier run: recipients already reached are recognised by their
    // record in the mail store, not by their row number.
    m_cancel = false;
    m_stopReason.clear();
    m_row = 0;
    m_notSent.clear();
    m_sentNow = 0;
    m_reachedBefore = 0;
    m_sendTimer->start(sendPause);
}

// Composes the message for one recipient without storing or sending it. A false result has two
// meanings: with the form still alive, problem holds the reason; with the form destroyed, problem
// is left untouched and the caller must return without using its members.
bool DOCUMENT_SPAMMER_form::buildMessage(
    MailMessage &m, const QByteArray &contact, const QString &name, const QString &address, QString *problem)
{
    MailStore *store = MailStore::instance();
    const MailAccount account = store->account(m_account);
    const auto smtp = store->accountConfiguration(m_account).serviceConfiguration(QStringLiteral("smtp"));
    const MailAddress from(
        MailMime::headerSafe(smtp.value(QStringLiteral("username"), account.fromAddress().name())),
        smtp.value(QStringLiteral("address"), account.fromAddress().address()));
    m.setParentAccountId(m_account);
    m.setDate(Clock::now());
    // The Outbox flag without Sending is what slotSendSpam later takes as a message still waiting,
    // so a message stored with this status can be picked up again by another run.
    m.setStatus(MailMessage::Outgoing | MailMessage::ContentAvailable | MailMessage::PartialContentAvailable
        | MailMessage::Read | MailMessage::Outbox);
    m.setFrom(from);
    // The subject is typed by the user, and so are other values that go through headerSafe here.
    // In a mail header a line break would end the field and begin another.
    m.setSubject(MailMime::headerSafe(ui->f_name->text()));
    m.setTo({ MailAddress(MailMime::headerSafe(name).trimmed(), address) });
    m.setHeaderField("X-Mailer", QStringLiteral("Orvi the CRM"));
    m.setHeaderField("X-Project-Id", MailMime::headerSafe(QString::fromUtf8(projectId)));
    const QString html = ui->f_description->toHtml();
    m.setHtmlBody(html, SafeTextDocument::plainText(html));
    if (ui->f_unsubscribe->isChecked()) {
        // The link opens a mail to the sender's own address with the project id in the subject.
        // Percent-encoding keeps spaces and reserved characters from breaking the URL: project
        // "p1" gives the subject "unsubscribe%20p1". The "@" is exempt so that the address stays
        // readable.
        const QString link = QStringLiteral("mailto:%1?subject=%2")
                                 .arg(QString::fromLatin1(QUrl::toPercentEncoding(from.address(), "@")),
                                     QString::fromLatin1(QUrl::toPercentEncoding(
                                         QStringLiteral("unsubscribe ") + QString::fromUtf8(projectId))));
        const QString footer = tr("If you do not want to receive this newsletter, please click the link "
                                  "bellow and send the email.<br>")
            + QLatin1Char('\n') + tr("Please, do not change the Subject<br>") + QLatin1Char('\n')
            + QStringLiteral("<a href=\"%1\">%2</a>")
                  .arg(link.toHtmlEscaped(), tr("Unsubscribe from the newsletter"));
        // The plain text version has no clickable anchor, so the bare link is appended to it on a
        // line of its own.
        m.addHtmlSection(footer, SafeTextDocument::plainText(footer) + QLatin1Char('\n') + link);
    }
    for (auto it = m_attachments.constBegin(); it != m_attachments.constEnd(); ++it) {
        const QVariantMap entry = it.value().toMap();
        m.addAttachment(it.key(), entry.value(QStringLiteral("content_type")).toString().toLatin1(),
            entry.value(QStringLiteral("data")).toByteArray());
    }
    // Every linked report, rendered for this recipient. Rendering waits in
    // a local event loop, so the window may go meanwhile: the generator
    // belongs to this call, and nothing of the form is touched once the
    // form has gone.
    const QPointer<DOCUMENT_SPAMMER_form> self(this);
    for (const QVariant &reportId : ui->f_reports->filter()) {
        REPORT_generator generator;
        generator.setReportId(reportId.toByteArray());
        generator.setContactId(contact);
        const QByteArray pdf = generator.pdf();
        // Tested before anything else, since the local event loop inside pdf() may have destroyed
        // the form, and ui and the other members with it.
        if (self.isNull())
            return false;
        // An empty or broken PDF is not sent to anyone: this recipient is
        // listed, and a later run tries again.
        if (pdf.isEmpty()) {
            *problem = tr("the report \"%1\" could not be made").arg(generator.name());
            return false;
        }
        m.addAttachment(generator.name() + QStringLiteral(".pdf"), "application/pdf", pdf);
    }
    return true;
}

// Handles exactly one row per call. Each way out has to keep the run moving: a settled row
// advances m_row and restarts the timer, a transmission leaves both to slotActivityChanged, and an
// end goes through finishRun. A path that did none of these would leave m_running set and block
// further runs.
void DOCUMENT_SPAMMER_form::slotSendSpam()
{
    if (m_cancel || m_row >= recipients->rowCount()) {
        finishRun();
        return;
    }
    const QByteArray contact = recipients->item(m_row, 0)->data(Qt::UserRole).toByteArray();
    const QString address = recipients->item(m_row, 0)->text();
    const QString name = recipients->item(m_row, 1)->text();
    if (m_progress) {
        m_progress->setAddress(QStringLiteral("%1 <%2>").arg(name, address));
        m_progress->setRowProgress(m_row, recipients->rowCount());
    }
    // A contact's entry that is not one mail address is not sent to: what
    // went would be another address than the one the table shows.
    if (!MailAddress::isBareAddress(address)) {
        m_notSent.append(tr("%1, \"%2\": not a mail address, not sent")
                             .arg(name.trimmed(), MailMime::headerSafe(address)));
        ++m_row;
        m_sendTimer->start(sendPause);
        return;
    }
    // The account is read again for each row, so another choice made during the run applies from
    // the next row on. If the box has no valid account at that moment, the last valid one stays in
    // use.
    const MailAccountId chosen = ui->f_account->currentData().value<MailAccountId>();
    if (chosen.isValid())
        m_account = chosen;
    MailStore *store = MailStore::instance();
    MailMessageId queued;
    const QString state = store->newsletterState(m_newsletterId, address, &queued);
    const MailMessage earlier = queued.isValid() ? store->messageMetaData(queued) : MailMessage();
    // Three conditions make a message reusable: it is recorded as queued, it still exists in the
    // store, and it lies in the outbox without having been handed over. If it is recorded as
    // queued but no longer exists, none of the queued cases below apply and a new message is
    // built.
    const bool waiting = state == QLatin1String("queued") && earlier.id().isValid()
        && earlier.hasStatus(MailMessage::Outbox) && !earlier.hasStatus(MailMessage::Sending);
    // Handed to the mail server by an earlier run, but not recorded as sent:
    // it may have arrived, and does not go twice.
    if (state == QLatin1String("queued") && earlier.id().isValid()
        && earlier.hasStatus(MailMessage::Sending)) {
        m_notSent.append(tr("%1: sent, but not recorded").arg(address));
        ++m_row;
        m_sendTimer->start(sendPause);
        return;
    }

    // Unlinked since the table was filled: nothing goes, not even a message
    // left in the outbox by an earlier run.
    if (!isLinked(contact, recipients->item(m_row, 0)->data(Qt::UserRole + 1).toBool())) {
        if (waiting) {
            // The message is removed and its record set to "failed" with no message id. Should the
            // contact be linked again, a later run finds neither a sent nor a queued message and
            // builds a new one.
            store->removeMessages(MailMessageKey::id(queued), MailStore::NoRemovalRecord);
            store->recordNewsletterMessage(
                m_newsletterId, address, MailMessageId(), QStringLiteral("failed"));
        }
        ++m_row;
        m_sendTimer->start(sendPause);
        return;
    }
    if (state == QLatin1String("sent")
        || (state == QLatin1String("queued") && earlier.id().isValid()
            && earlier.hasStatus(MailMessage::Sent))) {
        // For a message marked Sent but still recorded as queued, this brings the record up to
        // date, so the next run recognises the address by the record alone.
        store->recordNewsletterMessage(m_newsletterId, address, queued, QStringLiteral("sent"));
        ++m_reachedBefore;
        ++m_row;
        m_sendTimer->start(sendPause);
        return;
    }
    m_currentAddress = address;
    if (waiting) {
        // A waiting message is sent as it was stored; buildMessage is skipped, so its text,
        // attachments and reports are those of the run that created it.
        m_current = queued;
    } else {
        MailMessage m;
        QString problem;
        const QPointer<DOCUMENT_SPAMMER_form> self(this);
        if (!buildMessage(m, contact, name, address, &problem)) {
            if (self.isNull())
                return;
            // A report that fails would fail again for the next recipient,
            // each time after its full wait: the run stops here.
            m_notSent.append(QStringLiteral("%1: %2").arg(address, problem));
            store->recordNewsletterMessage(
                m_newsletterId, address, MailMessageId(), QStringLiteral("failed"));
            // This row already has its line in m_notSent, so it is stepped over before finishRun
            // lists the rest. With five rows and a failure at row 2, rows 3 and 4 are then listed
            // with m_stopReason.
            ++m_row;
            m_stopReason = tr("not sent, the sending stopped at a report that could not be made");
            finishRun();
            return;
        }
        if (!store->addMessage(&m)) {
            m_notSent.append(tr("%1: the message could not be stored").arg(address));
            store->recordNewsletterMessage(
                m_newsletterId, address, MailMessageId(), QStringLiteral("failed"));
            ++m_row;
            m_sendTimer->start(sendPause);
            return;
        }
        m_current = m.id();
        // Recorded before the transmission starts. If the program ends in between, the next run
        // finds the message waiting and sends it, where otherwise it would build a second one.
        store->recordNewsletterMessage(m_newsletterId, address, m_current, QStringLiteral("queued"));
    }
    // A new action is made for each row and serves that row alone; slotActivityChanged disposes of
    // it when it ends. The function returns after starting it, and m_row still points at this row.
    m_transmit = new MailTransmitAction(this);
    connect(
        m_transmit, &MailServiceAction::activityChanged, this, &DOCUMENT_SPAMMER_form::slotActivityChanged);
    if (m_progress) {
        connect(m_transmit, &MailServiceAction::statusChanged, m_progress,
            &DOCUMENT_SPAMMER_form_mail::slotStatusChanged);
        connect(m_transmit, &MailServiceAction::progressChanged, m_progress,
            &DOCUMENT_SPAMMER_form_mail::slotProgressChanged);
    }
    m_transmit->transmitMessages(m_account);
}

void DOCUMENT_SPAMMER_form::slotActivityChanged(MailServiceAction::Activity activity)
{
    // Other activities are intermediate steps. Only success or failure settles the row, and going
    // further on any other would advance m_row too early.
    if (activity != MailServiceAction::Successful && activity != MailServiceAction::Failed)
        return;
    MailStore *store = MailStore::instance();
    // The status text has to be read before m_transmit is cleared. The action is emitting this
    // very signal, so it is released with deleteLater and not deleted at once. Clearing the
    // pointer tells slotCancelSending that no transmission is under way.
    const QString reason = m_transmit ? m_transmit->status().text : QString();
    if (m_transmit)
        m_transmit->deleteLater();
    m_transmit = nullptr;
    // The message's flags in the store decide the outcome, not the activity. If the action ends as
    // Failed after the message was marked Sent, the recipient still counts as reached and gets no
    // second copy.
    const MailMessage m = store->messageMetaData(m_current);
    if (m.id().isValid() && m.hasStatus(MailMessage::Sent)) {
        store->recordNewsletterMessage(m_newsletterId, m_currentAddress, m_current, QStringLiteral("sent"));
        ++m_sentNow;
    } else if (m.id().isValid() && m.hasStatus(MailMessage::Sending)) {
        // It stays queued as it is: a later run does not send it again.
        m_notSent.append(tr("%1: sent, but not recorded").arg(m_currentAddress));
    } else {
        // Not taken by the server: it leaves the outbox, so that it neither
        // blocks the next messages nor goes twice.
        store->removeMessages(MailMessageKey::id(m_current), MailStore::NoRemovalRecord);
        store->recordNewsletterMessage(
            m_newsletterId, m_currentAddress, MailMessageId(), QStringLiteral("failed"));
        m_notSent.append(QStringLiteral("%1: %2").arg(
            m_currentAddress, reason.isEmpty() ? tr("Transmission failed") : reason.simplified()));
        if (m_progress)
            m_progress->setStatus(tr("Transmission failed"));
    }
    ++m_row;
    if (m_cancel || m_row >= recipients->rowCount())
        finishRun();
    else
        m_sendTimer->start(sendPause);
}

// Between two rows the timer is stopped and the run ends at once. During a transmission the action
// is asked to stop, and slotActivityChanged then settles the current row by its flags and ends the
// run because m_cancel is set.
void DOCUMENT_SPAMMER_form::slotCancelSending()
{
    m_cancel = true;
    m_sendTimer->stop();
    if (m_transmit && m_transmit->isRunning())
        m_transmit->cancelOperation();
    else if (!m_transmit)
        finishRun();
}

void DOCUMENT_SPAMMER_form::finishRun()
{
    // Several paths lead here, for instance Cancel and the last row. The flag lets the first call
    // through and turns later ones into no-ops, so a run is reported once.
    if (!m_running)
        return;
    m_running = false;
    m_sendTimer->stop();
    // Rows from m_row on were never settled, so they are listed here. After a complete run m_row
    // equals the row count and nothing is added; cancelled at row 4 of 10, rows 4 to 9 are listed.
    for (int row = m_row; row < recipients->rowCount(); ++row)
        m_notSent.append(QStringLiteral("%1: %2").arg(recipients->item(row, 0)->text(),
            m_stopReason.isEmpty() ? tr("not sent, the sending was cancelled") : m_stopReason));
    // The copy keeps this run's result for the code below, even if a receiver of the signal starts
    // another run, which clears m_notSent.
    const QStringList notSent = m_notSent;
    emit sigRunFinished(notSent);
    if (notSent.isEmpty()) {
        if (m_progress)
            m_progress->deleteLater();
        if (m_sentNow == 0 && m_reachedBefore == 0) {
            // Nobody to send to: the window stays for the project to be
            // changed.
            MESSAGE::show(MESSAGE::plain(tr("Sending newsletter"),
                tr("The project has no contact with an e-mail address; nothing was sent.")));
            return;
        }
        if (m_sentNow == 0) {
            MESSAGE::show(MESSAGE::plain(tr("Sending newsletter"),
                tr("This newsletter had already reached all %n recipient(s); nothing was sent.", nullptr,
                    m_reachedBefore)));
        } else {
            QString text = tr("The newsletter was sent to %n recipient(s).", nullptr, m_sentNow);
            // The two counters are reported apart: with 3 sent now and 2 skipped as already
            // reached, the text names 3 recipients and then 2 more.
            if (m_reachedBefore > 0)
                text += QLatin1Char(' ')
                    + tr("%n more had it from an earlier sending.", nullptr, m_reachedBefore);
            MESSAGE::show(MESSAGE::plain(tr("Sending newsletter"), text));
        }
        // Reached only when no failure was listed and at least one recipient has the newsletter,
        // now or from before. In the other cases the window stays for another attempt.
        closeWindow();
        return;
    }
    // The window stays open; the next run goes on where this one stopped.
    if (m_progress) {
        m_progress->setRowProgress(m_row, recipients->rowCount());
        m_progress->showFailures(notSent);
    }
}
