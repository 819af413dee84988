/*
 * Moves a task between a QVariantMap and the widgets of its form. fromMap fills the widgets and
 * toMap builds a new map from them under the same keys, so a field added to one side has to be
 * added to the other as well. The relation lists take part through setFilter and writeFilter,
 * using the doctypes the constructor gave them.
 */
#include "records/document_task_form.h"

#include "lists/documentlist.h"
#include "records/workrecord.h"
#include "ui_document_task_form.h"

DOCUMENT_TASK_form::DOCUMENT_TASK_form(DOCUMENT *owner) : DOCUMENT_FORM(owner), ui(new Ui::DOCUMENT_TASK_form)
{
    ui->setupUi(this);
    ui->f_persons->setDoctype("person");
    ui->f_events->setDoctype("event");
    ui->f_projects->setDoctype("project");
    ui->f_timesheets->setDoctype("timesheet");
    connectTabWidget(ui->f_tab_task);
    // Narrower than the lists above: "timesheet" has a list here but is not an accepted doctype.
    setAcceptedDoctypes({ QStringLiteral("person"), QStringLiteral("event"), QStringLiteral("project") });
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+N"), ui->f_name);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+B"), ui->f_begindate);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+E"), ui->f_enddate);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+D"), ui->f_description);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+S"), ui->f_status);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+U"), ui->f_custom);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+T"), ui->f_attachments);
}

DOCUMENT_TASK_form::~DOCUMENT_TASK_form()
{
    // The Ui object has no QObject parent, so the form frees it; the widgets it points to are
    // freed as children of the form.
    delete ui;
}

void DOCUMENT_TASK_form::fromMap(const QVariantMap &given)
{
    // A copy, because a new task gets the current user added to its persons. That has to happen
    // before f_persons reads the map.
    QVariantMap map = given;
    WorkRecord::preparePersons(map, this);
    ui->f_color->setColorName(map.value(QStringLiteral("color")).toString());
    ui->f_zones->setZones(map.value(QStringLiteral("zone")), map.value(QStringLiteral("_id")));
    ui->f_name->setText(map.value(QStringLiteral("name")).toString());
    ui->f_description->setText(map.value(QStringLiteral("description")).toString());
    ui->f_begindate->setDateTime(map.value(QStringLiteral("begindate")).toDateTime());
    ui->f_enddate->setDateTime(map.value(QStringLiteral("enddate")).toDateTime());
    ui->f_status->setStatus(map.value(QStringLiteral("status")).toString());
    ui->f_persons->setFilter(map, QStringLiteral("persons"));
    ui->f_events->setFilter(map, QStringLiteral("events"));
    ui->f_projects->setFilter(map, QStringLiteral("projects"));
    ui->f_timesheets->setFilter(map, QStringLiteral("timesheets"));
    ui->f_notes->setValue(map.value(QStringLiteral("note")).toList());
    ui->f_custom->setValue(map.value(QStringLiteral("custom")).toList());
    ui->f_info->fromMap(map, "task");
    ui->f_attachments->setValue(map);
}

QVariantMap DOCUMENT_TASK_form::toMap()
{
    // Starts empty, not from the loaded map: a key that neither a widget nor addParentToMap writes
    // is missing from the result.
    QVariantMap map;
    map.insert(QStringLiteral("name"), ui->f_name->text());
    map.insert(QStringLiteral("description"), ui->f_description->toHtml());
    map.insert(QStringLiteral("begindate"), ui->f_begindate->dateTime());
    map.insert(QStringLiteral("enddate"), ui->f_enddate->dateTime());
    map.insert(QStringLiteral("status"), ui->f_status->status());
    map.insert(QStringLiteral("note"), ui->f_notes->value());
    ui->f_events->writeFilter(map, QStringLiteral("events"));
    ui->f_persons->writeFilter(map, QStringLiteral("persons"));
    ui->f_projects->writeFilter(map, QStringLiteral("projects"));
    ui->f_timesheets->writeFilter(map, QStringLiteral("timesheets"));
    map.insert(QStringLiteral("custom"), ui->f_custom->value());
    map.insert(QStringLiteral("color"), ui->f_color->colorName());
    map.insert(QStringLiteral("zone"), ui->f_zones->zones());
    map.insert(QStringLiteral("_attachments"), ui->f_attachments->value());
    ui->f_info->toMap(map);
    addParentToMap(map);
    return map;
}

QString DOCUMENT_TASK_form::title()
{
    // Reads the field and not the loaded map, so a name still being edited already counts.
    return tr("Task: %1").arg(ui->f_name->text());
}

QWidget *DOCUMENT_TASK_form::initialFocusWidget()
{
    return ui->f_name;
}
