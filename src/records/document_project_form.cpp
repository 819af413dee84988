/*
 * Carries a project between the document map and the widgets, and keeps the status box, its
 * history checkbox and the status history together. A status change by the user ticks the checkbox
 * and sets an automatic history entry; clearing the checkbox removes it. Refilling the status box
 * blocks its signals, and the loading flag silences the checkbox, so filling the form does not
 * count as a user's change. The two lists on the Projects page are loaded when that page is
 * opened.
 */
#include "records/document_project_form.h"

#include "database/request.h"
#include "lists/documentlist.h"
#include "records/project_status.h"
#include "records/workrecord.h"
#include "ui_document_project_form.h"
#include "widgets/dialoganswerer.h"

#include <QSignalBlocker>

namespace {
// Each entry is a document key and also, after "f_", the object name of a list widget. A new key
// needs a DOCUMENTLIST_FORM_ADAPTER of that name, because toMap() uses the widget it finds at
// once.
const char *const relationKeys[] = { "persons", "events", "tasks", "files", "notes", "projects", "parents",
    "companies", "reports", "timesheets" };
}

DOCUMENT_PROJECT_form::DOCUMENT_PROJECT_form(DOCUMENT *owner)
    : DOCUMENT_FORM(owner), ui(new Ui::DOCUMENT_PROJECT_form)
{
    ui->setupUi(this);
    ui->f_persons->setDoctype("person");
    ui->f_events->setDoctype("event");
    ui->f_tasks->setDoctype("task");
    ui->f_files->setDoctype("file");
    ui->f_notes->setDoctype("note");
    ui->f_projects->setDoctype("project");
    ui->f_parents->setDoctype("project");
    // A dragged project becomes a sub-project; parents come only through
    // the list's own actions.
    ui->f_parents->setTakesDrops(false);
    ui->f_companies->setDoctype("company");
    ui->f_reports->setDoctype("report");
    ui->f_timesheets->setDoctype("timesheet");
    setAcceptedDoctypes(
        { QStringLiteral("person"), QStringLiteral("task"), QStringLiteral("file"), QStringLiteral("project"),
            QStringLiteral("company"), QStringLiteral("report"), QStringLiteral("event") });
    // The handler is virtual: the base's connection reaches this form's
    // override, which prepares both lists of the Projects page.
    connectTabWidget(ui->f_tab_project);
    connect(ui->f_project_status, &QToolButton::clicked, this, &DOCUMENT_PROJECT_form::slotProjectStatus);
    // The status can be picked or typed, and the box reports these by different signals. The slot
    // takes no arguments, so it can serve both, and it may run twice for one pick.
    connect(ui->f_status, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &DOCUMENT_PROJECT_form::slotStatusChanged);
    connect(ui->f_status, &QComboBox::editTextChanged, this, &DOCUMENT_PROJECT_form::slotStatusChanged);
    connect(ui->f_save_status, &QCheckBox::stateChanged, this,
        &DOCUMENT_PROJECT_form::slotHistoryCheckboxChanged);
    // The box is already connected here, but reloadStatuses() blocks its signals, so this first
    // fill adds nothing to the history.
    reloadStatuses();

    setFocusShortcut(QStringLiteral("CTRL+SHIFT+I"), ui->f_idnumber);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+N"), ui->f_name);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+B"), ui->f_begindate);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+E"), ui->f_enddate);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+P"), ui->f_price);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+D"), ui->f_description);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+S"), ui->f_status);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+C"), ui->f_color);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+U"), ui->f_custom);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+T"), ui->f_attachments);
    // The checkbox handler does nothing until fromMap() has run to its end.
    loading = true;
}

DOCUMENT_PROJECT_form::~DOCUMENT_PROJECT_form()
{
    delete ui;
}

void DOCUMENT_PROJECT_form::reloadStatuses()
{
    // Clearing and refilling would otherwise signal status changes the user never made. The
    // blocker lasts until the method returns, on each path.
    const QSignalBlocker blocker(ui->f_status);
    // clear() empties the text too, so the status has to be remembered before it.
    const QString remembered = ui->f_status->currentText();
    ui->f_status->clear();
    REQUEST request;
    // A failed read gives no rows; the remembered status is then the only entry put back.
    const QVariantList rows
        = request.get("_design/lists/_view/project-status").value(QStringLiteral("rows")).toList();
    for (const QVariant &row : rows)
        ui->f_status->addItem(row.toMap()
                                  .value(QStringLiteral("value"))
                                  .toMap()
                                  .value(QStringLiteral("description"))
                                  .toString());
    const int found = ui->f_status->findText(remembered, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found >= 0) {
        ui->f_status->setCurrentIndex(found);
    } else if (!remembered.isEmpty()) {
        // A status no longer offered stays with the project. With "Open" and "Done" read and
        // "Paused" remembered, findText() gives -1, "Paused" is added at index 2 and selected.
        ui->f_status->addItem(remembered);
        ui->f_status->setCurrentIndex(ui->f_status->count() - 1);
    } else {
        // A project without status keeps its empty field: the refill must
        // not hand it the first status unasked.
        ui->f_status->setCurrentIndex(-1);
        ui->f_status->setEditText(QString());
    }
}

void DOCUMENT_PROJECT_form::fromMap(const QVariantMap &map)
{
    loading = true;
    {
        // The inner braces end the blocker before loading is cleared, so both guards cover the
        // whole fill and the box signals again afterwards.
        const QSignalBlocker blocker(ui->f_status);
        ui->f_color->setColorName(map.value(QStringLiteral("color")).toString());
        ui->f_zones->setZones(map.value(QStringLiteral("zone")), map.value(QStringLiteral("_id")));
        ui->f_idnumber->setText(map.value(QStringLiteral("idnumber")).toString());
        ui->f_name->setText(map.value(QStringLiteral("name")).toString());
        ui->f_description->setText(map.value(QStringLiteral("description")).toString());
        ui->f_begindate->setDate(map.value(QStringLiteral("begindate")).toDate());
        ui->f_enddate->setDate(map.value(QStringLiteral("enddate")).toDate());
        ui->f_price->setValue(map.value(QStringLiteral("price")).toDouble());
        ui->f_persons->setFilter(map, QStringLiteral("persons"));
        ui->f_events->setFilter(map, QStringLiteral("events"));
        ui->f_tasks->setFilter(map, QStringLiteral("tasks"));
        ui->f_files->setFilter(map, QStringLiteral("files"));
        ui->f_notes->setFilter(map, QStringLiteral("notes"));
        ui->f_projects->setFilter(map, QStringLiteral("projects"));
        ui->f_parents->setFilter(map, QStringLiteral("parents"));
        ui->f_companies->setFilter(map, QStringLiteral("companies"));
        ui->f_reports->setFilter(map, QStringLiteral("reports"));
        ui->f_timesheets->setFilter(map, QStringLiteral("timesheets"));
        ui->f_custom->setValue(map.value(QStringLiteral("custom")).toList());
        ui->f_status_history->setValue(map.value(QStringLiteral("status_history")).toList());
        ui->f_info->fromMap(map, "project");
        ui->f_attachments->setValue(map);

        const QString status = map.value(QStringLiteral("status")).toString();
        // The comparison is exact and case-sensitive, so a stored status that differs only in case
        // counts as unknown and gets an entry of its own.
        const int found = ui->f_status->findText(status, Qt::MatchExactly | Qt::MatchCaseSensitive);
        ui->f_status->setCurrentIndex(found);
        // Index -1 leaves nothing selected, and the edit text is cleared so that the previous
        // project's status does not linger. A status missing from the list is then appended and
        // selected, or the next save would lose it.
        if (found < 0) {
            ui->f_status->setEditText(QString());
            if (!status.isEmpty()) {
                ui->f_status->addItem(status);
                ui->f_status->setCurrentIndex(ui->f_status->count() - 1);
            }
        }
        // With no change of status there is nothing to record, so the checkbox waits for
        // slotStatusChanged() to enable it.
        ui->f_save_status->setEnabled(false);
    }
    loading = false;
}

QVariantMap DOCUMENT_PROJECT_form::toMap()
{
    QVariantMap map;
    map.insert(QStringLiteral("name"), ui->f_name->text());
    map.insert(QStringLiteral("description"), ui->f_description->toHtml());
    map.insert(QStringLiteral("color"), ui->f_color->colorName());
    map.insert(QStringLiteral("zone"), ui->f_zones->zones());
    map.insert(QStringLiteral("custom"), ui->f_custom->value());
    map.insert(QStringLiteral("_attachments"), ui->f_attachments->value());
    map.insert(QStringLiteral("idnumber"), ui->f_idnumber->text());
    map.insert(QStringLiteral("begindate"), WorkRecord::dateValue(ui->f_begindate->date()));
    map.insert(QStringLiteral("enddate"), WorkRecord::dateValue(ui->f_enddate->date()));
    map.insert(QStringLiteral("price"), ui->f_price->value());
    map.insert(QStringLiteral("status_history"), ui->f_status_history->value());
    // The text is taken rather than the index, so a typed status is saved even when the list does
    // not have it.
    map.insert(QStringLiteral("status"), ui->f_status->currentText());
    for (const char *key : relationKeys) {
        const QString name = QString::fromLatin1(key);
        // For "persons" this finds the widget "f_persons" and lets it write under the key
        // "persons".
        findChild<DOCUMENTLIST_FORM_ADAPTER *>(QStringLiteral("f_") + name)->writeFilter(map, name);
    }
    ui->f_info->toMap(map);
    addParentToMap(map);
    return map;
}

QString DOCUMENT_PROJECT_form::title()
{
    return tr("Project: %1").arg(ui->f_name->text());
}

QWidget *DOCUMENT_PROJECT_form::initialFocusWidget()
{
    return ui->f_name;
}

void DOCUMENT_PROJECT_form::slotStatusChanged()
{
    // Recording in the history is the default for a changed status; enabling the checkbox lets the
    // user decline it.
    ui->f_save_status->setEnabled(true);
    ui->f_save_status->setChecked(true);
    // setChecked() signals only when the box was clear. If it was already ticked, as on a second
    // change, this call is what brings the new status into the history.
    ui->f_status_history->setAutoStatus(ui->f_status->currentText());
}

void DOCUMENT_PROJECT_form::slotHistoryCheckboxChanged()
{
    // The flag is needed because blocking the status box does not block signals of the checkbox.
    if (loading)
        return;
    // Ticking again uses the status shown now, so an entry that was removed comes back with the
    // current text.
    if (ui->f_save_status->isChecked())
        ui->f_status_history->setAutoStatus(ui->f_status->currentText());
    else
        ui->f_status_history->removeAutoStatus();
}

void DOCUMENT_PROJECT_form::slotProjectStatus()
{
    PROJECT_STATUS dialog(this);
    // The statuses are read again only after acceptance; a cancelled dialog leaves the box as it
    // was.
    if (DialogAnswerer::exec(&dialog) == QDialog::Accepted)
        reloadStatuses();
}

void DOCUMENT_PROJECT_form::slotCurrentTabChanged(int index)
{
    // The base handler runs first for every page; the rest adds only what the Projects page needs.
    DOCUMENT_FORM::slotCurrentTabChanged(index);
    // sender() is null when the method is called directly, so only a signal from a tab widget goes
    // further, and only for the page that holds both lists.
    if (!qobject_cast<QTabWidget *>(sender())
        || ui->f_tab_project->widget(index) != ui->f_tab_project_projects)
        return;
    // Each list is tested on its own, so one the base handler or an earlier visit has loaded is
    // not read again.
    if (!ui->f_projects->isLoaded())
        ui->f_projects->reload();
    if (!ui->f_parents->isLoaded())
        ui->f_parents->reload();
}
