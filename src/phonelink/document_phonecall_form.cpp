/*
 * Runs one phone call from its form: it finds out who is calling, steers the call through
 * MOBILECOMM and turns the entries into a note. Loading goes through fromMap to identifyCaller,
 * which either locks the form onto a stored person or company or leaves the caller unknown. For a
 * known caller the projects are read in a worker thread and come back through slotProjects. The
 * shared state is callerId: empty means unknown, and callMap may fill it by storing a new contact.
 * The opener therefore has to set the number, and the id if there is one, before fromMap runs.
 */
#include "phonelink/document_phonecall_form.h"

#include "database/busy.h"
#include "database/clock.h"
#include "database/msettings.h"
#include "database/request.h"
#include "lists/choosertree.h"
#include "lists/documentlist.h"
#include "phonelink/document_phonecall.h"
#include "phonelink/document_phonecall_worker.h"
#include "phonelink/mobilecomm.h"
#include "projecttree/projecttree.h"
#include "records/note_fields.h"
#include "records/workrecord.h"
#include "store/fields_company.h"
#include "store/fields_contact.h"
#include "store/fields_document.h"
#include "store/fields_person.h"
#include "store/ioorvi.h"
#include "ui_document_phonecall_form.h"
#include "widgets/actions.h"
#include "widgets/dialoganswerer.h"

#include <QAction>
#include <QAtomicInt>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QToolBar>

namespace {

// Counts the worker threads that have been started and not yet cleaned up. A thread can outlive
// its form, so the count is kept outside the class.
QAtomicInt workers;

} // namespace

int DOCUMENT_PHONECALL_form::workersRunning()
{
    return workers.loadAcquire();
}

DOCUMENT_PHONECALL_form::DOCUMENT_PHONECALL_form(DOCUMENT_PHONECALL *window)
    : DOCUMENT_FORM(window), ui(new Ui::DOCUMENT_PHONECALL_form), m_window(window)
{
    ui->setupUi(this);
    connectTabWidget(ui->f_tab_phonecall);

    ui->f_contact_type->addItem(
        QIcon(QStringLiteral(":/person.svg")), tr("Person"), QByteArrayLiteral("person"));
    ui->f_contact_type->addItem(
        QIcon(QStringLiteral(":/company.svg")), tr("Company"), QByteArrayLiteral("company"));
    // The root entry takes index 0; slotProjects relies on this when it selects index 1.
    ui->f_project->addItem(tr("Root project"), QByteArrayLiteral("root"));

    connect(ui->f_project_sel, &QToolButton::clicked, this, &DOCUMENT_PHONECALL_form::slotProject);
    // Connected after the root entry is added, because the first item of a combo box becomes
    // current by itself and would already trigger a reload of the project tree here.
    connect(ui->f_project, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &DOCUMENT_PHONECALL_form::slotProjectChanged);

    MSettings *settings = MSettings::instance();
    auto *toolbar = new QToolBar(window);
    toolbar->setObjectName(QStringLiteral("toolbarPhonecall"));
    // Without a stored setting the value is 3, which as a Qt::ToolButtonStyle puts the text under
    // the icon.
    toolbar->setToolButtonStyle(
        Qt::ToolButtonStyle(settings->value(QStringLiteral("general/toolbarstyle"), 3).toInt()));
    const int iconSize = settings->value(QStringLiteral("general/iconsize"), 32).toInt();
    toolbar->setIconSize(QSize(iconSize, iconSize));
    if (window)
        window->addToolBar(toolbar);
    callAction = Actions::make(this, ":/phone.svg", tr("Call"), QString(), &DOCUMENT_PHONECALL_form::call);
    acceptAction = Actions::make(
        this, ":/phone-ok.svg", tr("Accept"), QString(), &DOCUMENT_PHONECALL_form::slotAccept);
    rejectAction = Actions::make(
        this, ":/phone-del.svg", tr("Reject"), QString(), &DOCUMENT_PHONECALL_form::slotReject);
    hangupAction = Actions::make(
        this, ":/phone-del.svg", tr("Hangup"), QString(), &DOCUMENT_PHONECALL_form::slotHangup);
    toolbar->addActions({ callAction, acceptAction, rejectAction, hangupAction });

    // Without a MOBILECOMM instance the form still works as a note: the buttons exist, but their
    // slots test the instance and send nothing.
    if (MOBILECOMM::instance()) {
        connect(
            MOBILECOMM::instance(), &MOBILECOMM::sigIdle, this, &DOCUMENT_PHONECALL_form::slotMobilecommIdle);
        connect(MOBILECOMM::instance(), &MOBILECOMM::sigTalking, this, &DOCUMENT_PHONECALL_form::slotTalking);
    }
    connect(
        ui->f_project_save, &QCheckBox::stateChanged, this, &DOCUMENT_PHONECALL_form::slotProjectSaveChanged);

    timesheetAction = Actions::make(this, ":/timesheet.svg", tr("Timesheet"),
        tr("Create timesheet from this phonecall"), &DOCUMENT_PHONECALL_form::slotTimesheet);
    taskAction = Actions::make(this, ":/task.svg", tr("Task"), tr("Create task from this phonecall"),
        &DOCUMENT_PHONECALL_form::slotTask);
    eventAction = Actions::make(this, ":/event.svg", tr("Event"), tr("Create event from this phonecall"),
        &DOCUMENT_PHONECALL_form::slotEvent);
    for (QAction *action : { timesheetAction, taskAction, eventAction }) {
        if (m_window)
            m_window->addDocumentAction(action);
    }

    // The thread gets no parent, since it may have to outlive the form. Once the worker has moved,
    // signals between it and the form are queued: readProjects runs in the worker's thread,
    // slotProjects in the form's.
    workerThread = new QThread;
    worker = new DOCUMENT_PHONECALL_worker;
    worker->moveToThread(workerThread);
    connect(worker, &DOCUMENT_PHONECALL_worker::projects, this, &DOCUMENT_PHONECALL_form::slotProjects);
    connect(
        this, &DOCUMENT_PHONECALL_form::sigReadProjects, worker, &DOCUMENT_PHONECALL_worker::readProjects);
    workers.ref();
    workerThread->start();
}

DOCUMENT_PHONECALL_form::~DOCUMENT_PHONECALL_form()
{
    // A read may still run in the worker's thread: nothing of it reaches
    // the form any more, and both go once the thread has ended.
    worker->disconnect(this);
    disconnect(this, nullptr, worker, nullptr);
    QThread *thread = workerThread;
    DOCUMENT_PHONECALL_worker *reader = worker;
    // The thread object is the context, so the lambda runs in the thread that owns that object and
    // not in the one that is ending. The lambda captures the two pointers and not the form, which
    // is gone by then.
    connect(thread, &QThread::finished, thread, [thread, reader] {
        delete reader;
        thread->deleteLater();
        workers.deref();
    });
    // Only asks the event loop to end and does not wait, so closing the window is not held up by a
    // read in progress.
    thread->quit();
    delete ui;
    Busy::set(false);
}

void DOCUMENT_PHONECALL_form::setCaller(const QString &number, const QString &name)
{
    ui->f_phone->setText(number);
    ui->f_contact->setText(name);
}

QString DOCUMENT_PHONECALL_form::title()
{
    return tr("Phonecall: %1 (%2)").arg(ui->f_contact->text(), ui->f_phone->text());
}

QWidget *DOCUMENT_PHONECALL_form::initialFocusWidget()
{
    return ui->f_name;
}

void DOCUMENT_PHONECALL_form::showActions(bool call, bool accept, bool reject, bool hangup)
{
    callAction->setVisible(call);
    acceptAction->setVisible(accept);
    rejectAction->setVisible(reject);
    hangupAction->setVisible(hangup);
}

// Call and Hangup are both visible while dialling; slotTalking then leaves Hangup alone, and
// slotMobilecommIdle brings back Call alone.
void DOCUMENT_PHONECALL_form::call()
{
    showActions(true, false, false, true);
    if (MOBILECOMM::instance())
        MOBILECOMM::instance()->call(ui->f_phone->text());
}

void DOCUMENT_PHONECALL_form::slotAccept()
{
    if (MOBILECOMM::instance())
        MOBILECOMM::instance()->accept();
}

void DOCUMENT_PHONECALL_form::slotReject()
{
    if (MOBILECOMM::instance())
        MOBILECOMM::instance()->reject();
}

void DOCUMENT_PHONECALL_form::slotHangup()
{
    showActions(true, false, false, true);
    if (MOBILECOMM::instance())
        MOBILECOMM::instance()->hangup();
}

void DOCUMENT_PHONECALL_form::slotTalking(const QString &, const QString &)
{
    showActions(false, false, false, true);
}

void DOCUMENT_PHONECALL_form::slotMobilecommIdle(const QString &number, const QString &)
{
    // The number must equal the text of the phone field exactly; the end of a call with another
    // number leaves the buttons as they are.
    if (number != ui->f_phone->text())
        return;
    showActions(true, false, false, false);
    callAction->setEnabled(true);
}

// The date is the moment of loading and is not taken from the map. Identifying the caller needs
// the phone field or callerId, neither of which is filled here.
void DOCUMENT_PHONECALL_form::fromMap(const QVariantMap &map)
{
    ui->f_zones->setZones(map.value(QStringLiteral("zone")), map.value(QStringLiteral("_id")));
    ui->f_info->fromMap(map, "note");
    ui->f_custom->setValue(map.value(QStringLiteral("custom")).toList());
    ui->f_datetime->setDateTime(Clock::now());
    identifyCaller();
}

// Reached only without a caller id, so the call is treated as incoming and offers Accept and
// Reject, even if the number turns out to be empty. If several contacts share the number, the
// first row wins; without a row callerId stays empty.
void DOCUMENT_PHONECALL_form::findCallerByNumber()
{
    showActions(false, true, true, false);
    // The number as the "phone-id" view keys it: no white space, no
    // leading "+".
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // White space goes first, so that a plus sign behind a leading blank is found too: " +49 30
    // 1234" becomes "49301234".
    QString number = ui->f_phone->text();
    number.remove(blanks);
    if (number.startsWith(QLatin1Char('+')))
        number.remove(0, 1);
    if (number.isEmpty())
        return;
    REQUEST request;
    const QVariantList rows = request
                                  .get(QByteArrayLiteral("_design/lists/_view/phone-id"),
                                      { { QStringLiteral("key"), QString::fromUtf8(REQUEST::json(number)) } })
                                  .value(QStringLiteral("rows"))
                                  .toList();
    if (!rows.isEmpty())
        callerId = rows.first().toMap().value(QStringLiteral("value")).toByteArray();
}

// Settles who the caller is. The document's doctype decides: anything but person or company,
// including an empty answer, counts as unknown. For a known caller the type and name are locked,
// so that they keep matching callerId.
void DOCUMENT_PHONECALL_form::identifyCaller()
{
    if (callerId.isEmpty())
        findCallerByNumber();
    QVariantMap caller;
    if (!callerId.isEmpty()) {
        REQUEST request;
        caller = request.get(callerId);
    }
    const QString doctype = caller.value(DocumentFields::doctype).toString();
    if (doctype != QLatin1String("person") && doctype != QLatin1String("company")) {
        // Unknown: a caller id without its document is no caller, and the
        // call is always filed under a project.
        callerId.clear();
        // With the box ticked and locked, callMap always writes a project for an unknown caller,
        // the root entry if nothing else is chosen.
        ui->f_project_save->setChecked(true);
        ui->f_project_save->setEnabled(false);
        return;
    }
    QString display;
    // First name "Jane", surname "Doe" and display name "JD" give "Jane Doe, JD"; the separators
    // stay even when a part is empty.
    if (doctype == QLatin1String("person")) {
        display = caller.value(PersonFields::firstname).toString() + QLatin1Char(' ')
            + caller.value(PersonFields::surname).toString() + QStringLiteral(", ")
            + caller.value(PersonFields::displayname).toString();
    } else {
        display = caller.value(CompanyFields::name).toString();
    }
    // The selection matters beyond display: callMap reads the kind from it to choose between
    // "persons" and "companies". The entries hold byte arrays, hence the conversion before the
    // exact match.
    ui->f_contact_type->setCurrentIndex(ui->f_contact_type->findData(
        doctype.toUtf8(), Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
    ui->f_contact_type->setEnabled(false);
    ui->f_contact->setText(display);
    ui->f_contact->setEnabled(false);
    // Stays disabled until slotProjects has filled in the worker's answer.
    ui->f_project->setEnabled(false);
    emit sigReadProjects(callerId, doctype.toUtf8());
    ui->f_recent->setEnabled(false);
    // A zero timer puts the recent list off until control is back in the event loop, so its
    // loading does not prolong this method.
    QTimer::singleShot(0, this, &DOCUMENT_PHONECALL_form::slotLoadRecent);
}

void DOCUMENT_PHONECALL_form::slotLoadRecent()
{
    ui->f_recent->setId(callerId);
    ui->f_recent->setEnabled(true);
}

// Appends the caller's projects behind the root entry and preselects the first of them, index 1.
// An empty list leaves the selection alone. Signals are blocked meanwhile, so neither filling nor
// selecting reloads the project tree.
void DOCUMENT_PHONECALL_form::slotProjects(const QVariantList &projects)
{
    ui->f_project->setEnabled(false);
    ui->f_project->blockSignals(true);
    for (const QVariant &entry : projects) {
        const QVariantMap project = entry.toMap();
        ui->f_project->addItem(project.value(QStringLiteral("name")).toString(),
            project.value(QStringLiteral("id")).toByteArray());
    }
    if (!projects.isEmpty())
        ui->f_project->setCurrentIndex(1);
    ui->f_project->setEnabled(true);
    ui->f_project->blockSignals(false);
}

// Only the first chosen id counts. Cancelling, choosing nothing or choosing a document that is not
// a project changes nothing. Changing the selection at the end makes slotProjectChanged reload the
// tree.
void DOCUMENT_PHONECALL_form::slotProject()
{
    CHOOSERTREE chooser(this, true);
    if (DialogAnswerer::exec(&chooser) != QDialog::Accepted)
        return;
    const QVariantList ids = chooser.choosedIds();
    const QByteArray id = ids.value(0).toByteArray();
    if (id.isEmpty())
        return;
    REQUEST request;
    const QVariantMap doc = request.get(id);
    if (doc.value(QStringLiteral("doctype")).toString() != QLatin1String("project"))
        return;
    ui->f_project->addItem(doc.value(QStringLiteral("name")).toString(), id);
    ui->f_project->setCurrentIndex(
        ui->f_project->findData(id, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void DOCUMENT_PHONECALL_form::slotProjectChanged()
{
    ui->f_projecttree->reload(ui->f_project->currentData().toByteArray());
}

void DOCUMENT_PHONECALL_form::slotCurrentTabChanged(int index)
{
    if (ui->f_tab_phonecall->widget(index) && !ui->f_projecttree->isLoaded()) {
        ui->f_projecttree->reload(ui->f_project->currentData().toByteArray());
        return;
    }
    DOCUMENT_FORM::slotCurrentTabChanged(index);
}

void DOCUMENT_PHONECALL_form::slotProjectSaveChanged(int)
{
    const bool on = ui->f_project_save->isChecked();
    ui->f_project->setEnabled(on);
    ui->f_project_sel->setEnabled(on);
}

// Creates a contact from the form and keeps its id in callerId. If saving fails, callerId stays
// empty, so the note gets no contact link and the next toMap tries again.
void DOCUMENT_PHONECALL_form::storeNewCaller(const QString &kind)
{
    QVariantMap caller;
    const QString text = ui->f_contact->text();
    if (kind == QLatin1String("person")) {
        // A person's name is split at the first blank: "Jane van Doe" gives first name "Jane" and
        // surname "van Doe", while "Doe" alone becomes the surname.
        const int blank = text.indexOf(QLatin1Char(' '));
        if (blank >= 0) {
            caller.insert(PersonFields::firstname, text.left(blank));
            caller.insert(PersonFields::surname, text.mid(blank + 1));
        } else {
            caller.insert(PersonFields::surname, text);
        }
    } else {
        caller.insert(CompanyFields::name, text);
    }
    caller.insert(DocumentFields::doctype, kind);
    caller.insert(ContactFields::phone,
        QVariantList { QVariantMap { { ContactFields::phone, ui->f_phone->text() },
            { ContactFields::note, tr("Created from incoming phone call") } } });
    caller.insert(DocumentFields::projects, QVariantList { ui->f_project->currentData().toByteArray() });
    const QVariantMap answer = IOORVI::save(caller);
    if (answer.value(QStringLiteral("ok")).toBool())
        callerId = answer.value(QStringLiteral("id")).toByteArray();
}

// Not a mere read: for an unknown caller this stores a new contact. editedMap gives the map
// without that side effect.
QVariantMap DOCUMENT_PHONECALL_form::toMap()
{
    return callMap(true);
}

QVariantMap DOCUMENT_PHONECALL_form::editedMap()
{
    return callMap(false);
}

QVariantMap DOCUMENT_PHONECALL_form::callMap(bool storeCaller)
{
    QVariantMap map;
    NOTE_FIELDS::of(ui).toMap(map);
    map.insert(QStringLiteral("icon"), QStringLiteral("phone"));
    if (ui->f_project_save->isChecked())
        map.insert(QStringLiteral("projects"), QVariantList { ui->f_project->currentData().toByteArray() });
    const QString kind = QString::fromUtf8(ui->f_contact_type->currentData().toByteArray());
    // Has to come before the link is written, because storeNewCaller fills callerId. Once that has
    // worked, later calls find the id and create no second contact.
    if (callerId.isEmpty() && storeCaller)
        storeNewCaller(kind);
    if (!callerId.isEmpty()) {
        if (kind == QLatin1String("person"))
            map.insert(QStringLiteral("persons"), QVariantList { callerId });
        else if (kind == QLatin1String("company"))
            map.insert(QStringLiteral("companies"), QVariantList { callerId });
    }
    ui->f_info->toMap(map);
    addParentToMap(map);
    return map;
}

// Builds on toMap, so turning a call into a follow-up also stores an unknown caller first and can
// carry the link to the new contact. Only a timesheet is marked as running.
void DOCUMENT_PHONECALL_form::convert(const QByteArray &doctype)
{
    QVariantMap map = WorkRecord::followUpMap(toMap(), doctype);
    if (doctype == "timesheet")
        map.insert(QStringLiteral("running"), true);
    WorkRecord::openFollowUp(doctype, map);
}

void DOCUMENT_PHONECALL_form::slotTimesheet()
{
    convert("timesheet");
}

void DOCUMENT_PHONECALL_form::slotTask()
{
    convert("task");
}

void DOCUMENT_PHONECALL_form::slotEvent()
{
    convert("event");
}
