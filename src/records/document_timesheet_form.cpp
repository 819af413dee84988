/*
 * Shows and edits a timesheet and keeps its time fields in step. Begin and end, or the tracked
 * intervals, give the duration, and duration times hour price gives the total while f_calculate is
 * ticked. The steps are chained through valueChanged, so a slot that sets f_duration need not
 * touch the price. A one-second timer drives the same chain by moving the end. fromMap and toMap
 * carry the fields between widgets and map, and fromMap also decides whether the form's own clock
 * may be used.
 */
#include "records/document_timesheet_form.h"

#include "database/clock.h"
#include "database/textfunctions.h"
#include "lists/documentlist.h"
#include "records/formlist_timetrack.h"
#include "records/workrecord.h"
#include "ui_document_timesheet_form.h"

#include <QAction>
#include <QTimer>

#include <cmath>

namespace {
// Rounds to two decimals, halves away from zero. 100 minutes are 1.6667 hours: times 100 gives
// 166.67, rounded 167, and the result is 1.67.
double hundredths(double value)
{
    return std::round(value * 100.0) / 100.0;
}
} // namespace

DOCUMENT_TIMESHEET_form::DOCUMENT_TIMESHEET_form(DOCUMENT *owner)
    : DOCUMENT_FORM(owner), ui(new Ui::DOCUMENT_TIMESHEET_form)
{
    ui->setupUi(this);
    ui->f_persons->setDoctype("person");
    // Persons are not added by dropping.
    ui->f_persons->setTakesDrops(false);
    ui->f_projects->setDoctype("project");
    ui->f_tasks->setDoctype("task");
    connectTabWidget(ui->f_tab_timesheet);
    setAcceptedDoctypes({ QStringLiteral("project"), QStringLiteral("task") });

    // The lambda takes no arguments, so signals that carry a double, an int or nothing can all be
    // connected to it.
    auto priceChanged = [this] { slotCalculatePrice(); };
    connect(ui->f_hourprice, &QDoubleSpinBox::editingFinished, this, priceChanged);
    connect(ui->f_duration, &QDoubleSpinBox::editingFinished, this, priceChanged);
    // valueChanged also fires when code calls setValue with a new value. This is how a duration
    // set by a button or by the timer reaches the price.
    connect(ui->f_hourprice, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, priceChanged);
    connect(ui->f_duration, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, priceChanged);
    connect(ui->f_calculate, &QCheckBox::stateChanged, this, priceChanged);
    connect(ui->f_timetracks, &FORMLIST_TIMETRACK::durationChanged, this,
        &DOCUMENT_TIMESHEET_form::slotDurationChanged);

    clock = new QTimer(this);
    clock->setInterval(1000);
    connect(clock, &QTimer::timeout, this, &DOCUMENT_TIMESHEET_form::slotTimer);
    // Runs for the life of the form; slotTimer decides at each tick whether there is something to
    // do.
    clock->start();

    auto *toDuration = new QAction(
        QIcon(QStringLiteral(":/arrows-right.svg")), tr("Copy elapsed time to the duration field"), this);
    auto *toTracks = new QAction(
        QIcon(QStringLiteral(":/list.svg")), tr("Add elapsed time to the timetracker records"), this);
    auto *tracksToDuration = new QAction(QIcon(QStringLiteral(":/arrows-down.svg")),
        tr("Copy sum of timetracker records to the duration field"), this);
    connect(toDuration, &QAction::triggered, this, &DOCUMENT_TIMESHEET_form::slotCopyToDuration);
    connect(toTracks, &QAction::triggered, this, &DOCUMENT_TIMESHEET_form::slotCopyToTracks);
    connect(tracksToDuration, &QAction::triggered, this, &DOCUMENT_TIMESHEET_form::slotTracksToDuration);
    ui->f_button_to_duration->setDefaultAction(toDuration);
    ui->f_button_to_tracks->setDefaultAction(toTracks);
    ui->f_button_tracks_to_duration->setDefaultAction(tracksToDuration);
    ui->f_maintenance->setDefaultAction(ui->f_timetracks->maintenanceAction);
}

DOCUMENT_TIMESHEET_form::~DOCUMENT_TIMESHEET_form()
{
    delete ui;
}

void DOCUMENT_TIMESHEET_form::setTrackable(bool trackable)
{
    ui->f_trackable->setChecked(trackable);
}

void DOCUMENT_TIMESHEET_form::slotCalculatePrice()
{
    // With the box cleared the price is left alone, so a typed total stands. Ticked, 1.67 hours at
    // 45.25 make 75.5675, shown as 75.57.
    if (ui->f_calculate->isChecked())
        ui->f_price->setValue(hundredths(ui->f_duration->value() * ui->f_hourprice->value()));
}

void DOCUMENT_TIMESHEET_form::slotDurationChanged(double duration)
{
    // Updates the displayed sum only. It gets into f_duration when the user asks for it through
    // slotTracksToDuration.
    ui->f_tracking_sum->setText(decimalText(duration, 2));
}

void DOCUMENT_TIMESHEET_form::slotTracksToDuration()
{
    ui->f_duration->setValue(hundredths(ui->f_timetracks->duration()));
}

void DOCUMENT_TIMESHEET_form::slotCopyToDuration()
{
    const QDateTime begin = ui->f_begindate->dateTime();
    const QDateTime end = ui->f_enddate->dateTime();
    // Stays 0 when a date is invalid or the end is less than one second after the begin, so a
    // reversed span gives no negative hours. 90 minutes are 5400 seconds and give 1.5; 10 seconds
    // are 0.0028 hours and round to 0.
    double hours = 0;
    if (begin.isValid() && end.isValid()) {
        const qint64 seconds = begin.secsTo(end);
        if (seconds >= 1)
            hours = hundredths(seconds / 3600.0);
    }
    ui->f_duration->setValue(hours);
}

void DOCUMENT_TIMESHEET_form::slotCopyToTracks()
{
    // Hands over the two dates, not the duration, so a duration typed by hand plays no part in the
    // new interval.
    ui->f_timetracks->addTrack(ui->f_begindate->dateTime(), ui->f_enddate->dateTime());
}

void DOCUMENT_TIMESHEET_form::slotTimer()
{
    if (!ui->f_running->isChecked())
        return;
    // The end has to be set first, because slotCopyToDuration reads it back from the widget.
    ui->f_enddate->setDateTime(Clock::now());
    slotCopyToDuration();
}

void DOCUMENT_TIMESHEET_form::fromMap(const QVariantMap &given)
{
    QVariantMap map = given;
    // A missing "_id" converts to an empty string and marks a new timesheet.
    const bool isNew = map.value(QStringLiteral("_id")).toString().isEmpty();
    WorkRecord::preparePersons(map, this);
    ui->f_color->setColorName(map.value(QStringLiteral("color")).toString());
    ui->f_zones->setZones(map.value(QStringLiteral("zone")), map.value(QStringLiteral("_id")));
    ui->f_name->setText(map.value(QStringLiteral("name")).toString());
    ui->f_description->setText(map.value(QStringLiteral("description")).toString());
    const QDateTime begin = map.value(QStringLiteral("begindate")).toDateTime();
    const QDateTime end = map.value(QStringLiteral("enddate")).toDateTime();
    ui->f_begindate->setDateTime(begin);
    ui->f_enddate->setDateTime(end);
    ui->f_duration->setValue(hundredths(map.value(QStringLiteral("duration")).toDouble()));
    ui->f_hourprice->setValue(hundredths(map.value(QStringLiteral("hourprice")).toDouble()));
    // Set after duration and hour price, because those two calls can trigger slotCalculatePrice.
    // The stored price then replaces the computed one: a saved 100 survives although 2 hours at 45
    // would give 90.
    ui->f_price->setValue(hundredths(map.value(QStringLiteral("price")).toDouble()));
    ui->f_persons->setFilter(map, QStringLiteral("persons"));
    ui->f_projects->setFilter(map, QStringLiteral("projects"));
    ui->f_tasks->setFilter(map, QStringLiteral("tasks"));
    ui->f_notes->setValue(map.value(QStringLiteral("note")).toList());
    const QVariantList tracks = map.value(QStringLiteral("timetrack")).toList();
    ui->f_timetracks->setValue(tracks);
    ui->f_custom->setValue(map.value(QStringLiteral("custom")).toList());
    ui->f_trackable->setChecked(map.value(QStringLiteral("trackable")).toBool());
    ui->f_info->fromMap(map, "timesheet");
    ui->f_attachments->setValue(map);
    if (isNew) {
        // A new timesheet gets the present time for a date the map does not bring. In a saved one
        // a missing date is not filled in.
        if (!begin.isValid())
            ui->f_begindate->setDateTime(Clock::now());
        if (!end.isValid())
            ui->f_enddate->setDateTime(Clock::now());
    }
    // The flag is set here and not cleared again: once intervals were shown, a later map without
    // them does not bring the clock back. Otherwise the timer could move end and duration
    // alongside the recorded intervals.
    if (tracks.isEmpty() && !m_trackedByTracker) {
        ui->f_running->setChecked(map.value(QStringLiteral("running")).toBool());
    } else {
        m_trackedByTracker = true;
        // Unticked as well as disabled, since slotTimer looks at the tick alone.
        ui->f_running->setChecked(false);
        ui->f_running->setEnabled(false);
    }
}

QVariantMap DOCUMENT_TIMESHEET_form::toMap()
{
    QVariantMap map;
    map.insert(QStringLiteral("name"), ui->f_name->text());
    map.insert(QStringLiteral("description"), ui->f_description->toHtml());
    map.insert(QStringLiteral("begindate"), ui->f_begindate->dateTime());
    map.insert(QStringLiteral("enddate"), ui->f_enddate->dateTime());
    map.insert(QStringLiteral("duration"), ui->f_duration->value());
    map.insert(QStringLiteral("hourprice"), ui->f_hourprice->value());
    // Taken from the field and not computed again, so a total typed by hand is what gets stored.
    map.insert(QStringLiteral("price"), ui->f_price->value());
    map.insert(QStringLiteral("note"), ui->f_notes->value());
    map.insert(QStringLiteral("timetrack"), ui->f_timetracks->value());
    ui->f_persons->writeFilter(map, QStringLiteral("persons"));
    ui->f_projects->writeFilter(map, QStringLiteral("projects"));
    ui->f_tasks->writeFilter(map, QStringLiteral("tasks"));
    map.insert(QStringLiteral("custom"), ui->f_custom->value());
    map.insert(QStringLiteral("color"), ui->f_color->colorName());
    map.insert(QStringLiteral("zone"), ui->f_zones->zones());
    map.insert(QStringLiteral("trackable"), ui->f_trackable->isChecked());
    map.insert(QStringLiteral("_attachments"), ui->f_attachments->value());
    ui->f_info->toMap(map);
    addParentToMap(map);
    return map;
}

QString DOCUMENT_TIMESHEET_form::title()
{
    return tr("Timesheet: %1").arg(ui->f_name->text());
}

QWidget *DOCUMENT_TIMESHEET_form::initialFocusWidget()
{
    return ui->f_name;
}
