/*
 * Edits an event and its repetition, which is either a special rule, an interval rule or none. The
 * two group boxes exclude each other through their toggled slots, and updateEnding ties the ending
 * date to them. fromMap spreads the stored "repeating" map over these widgets and keeps it in
 * m_loadedRule; toMap builds it anew from the box that is on, or gives the kept one back. In both
 * combo boxes index -1 means that no known key is chosen, and this reading decides which of the
 * two happens.
 */
#include "records/document_event_form.h"

#include "lists/documentlist.h"
#include "records/workrecord.h"
#include "ui_document_event_form.h"

#include <QSignalBlocker>

DOCUMENT_EVENT_form::DOCUMENT_EVENT_form(DOCUMENT *owner)
    : DOCUMENT_FORM(owner), ui(new Ui::DOCUMENT_EVENT_form)
{
    ui->setupUi(this);
    ui->f_projects->setDoctype("project");
    ui->f_persons->setDoctype("person");
    connectTabWidget(ui->f_tab_event);
    setAcceptedDoctypes({ QStringLiteral("project"), QStringLiteral("person") });

    ui->f_interval_type->addItem(tr("Daily"), QStringLiteral("daily"));
    ui->f_interval_type->addItem(tr("Weekly"), QStringLiteral("weekly"));
    ui->f_interval_type->addItem(tr("Monthly"), QStringLiteral("monthly"));
    ui->f_interval_type->addItem(tr("Yearly"), QStringLiteral("yearly"));
    ui->f_special->addItem(tr("Every Monday"), QStringLiteral("mon"));
    ui->f_special->addItem(tr("Every Tuesday"), QStringLiteral("tue"));
    ui->f_special->addItem(tr("Every Wednesday"), QStringLiteral("wed"));
    ui->f_special->addItem(tr("Every Thursday"), QStringLiteral("thu"));
    ui->f_special->addItem(tr("Every Friday"), QStringLiteral("fri"));
    ui->f_special->addItem(tr("Every Saturday"), QStringLiteral("sat"));
    ui->f_special->addItem(tr("Every Sunday"), QStringLiteral("sun"));
    ui->f_special->addItem(tr("Every Last day in the month"), QStringLiteral("last-month-day"));
    // Adding the first item to an empty combo box selects it, so both are set back to no choice.
    // The slots choose item 0 when the user switches a box on.
    ui->f_interval_type->setCurrentIndex(-1);
    ui->f_special->setCurrentIndex(-1);
    connect(
        ui->f_groupbox_special, &QGroupBox::toggled, this, &DOCUMENT_EVENT_form::slotGroupboxSpecialToggled);
    connect(ui->f_groupbox_repeating, &QGroupBox::toggled, this,
        &DOCUMENT_EVENT_form::slotGroupboxRepeatingToggled);
    updateEnding();

    setFocusShortcut(QStringLiteral("CTRL+SHIFT+A"), ui->f_alarm);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+N"), ui->f_name);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+E"), ui->f_datetime);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+D"), ui->f_description);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+U"), ui->f_custom);
    setFocusShortcut(QStringLiteral("CTRL+SHIFT+T"), ui->f_attachments);
}

// Frees only the structure of widget pointers; the widgets are children of the form and are
// deleted with it.
DOCUMENT_EVENT_form::~DOCUMENT_EVENT_form()
{
    delete ui;
}

// An ending date has meaning only for an event that repeats, so the box is enabled when either
// kind of rule is on.
void DOCUMENT_EVENT_form::updateEnding()
{
    ui->f_groupbox_ending->setEnabled(
        ui->f_groupbox_special->isChecked() || ui->f_groupbox_repeating->isChecked());
}

// Switching this box on switches the other off and makes sure a rule is chosen. Switching it off
// only updates the ending box, so both may be off, which means no repetition.
void DOCUMENT_EVENT_form::slotGroupboxSpecialToggled(bool on)
{
    updateEnding();
    if (!on)
        return;
    {
        // The blocker keeps the other box's slot from running inside this one; the update it would
        // have made follows below.
        const QSignalBlocker blocker(ui->f_groupbox_repeating);
        ui->f_groupbox_repeating->setChecked(false);
    }
    updateEnding();
    if (ui->f_special->currentIndex() < 0)
        ui->f_special->setCurrentIndex(0);
}

// The counterpart of slotGroupboxSpecialToggled for interval rules: switched on with no type
// chosen, it picks item 0, "daily".
void DOCUMENT_EVENT_form::slotGroupboxRepeatingToggled(bool on)
{
    updateEnding();
    if (!on)
        return;
    {
        const QSignalBlocker blocker(ui->f_groupbox_special);
        ui->f_groupbox_special->setChecked(false);
    }
    updateEnding();
    if (ui->f_interval_type->currentIndex() < 0)
        ui->f_interval_type->setCurrentIndex(0);
}

void DOCUMENT_EVENT_form::fromMap(const QVariantMap &given)
{
    QVariantMap map = given;
    // Works on the copy because it may change the map, and runs before f_persons reads "persons"
    // below.
    WorkRecord::preparePersons(map, this);
    ui->f_color->setColorName(map.value(QStringLiteral("color")).toString());
    ui->f_zones->setZones(map.value(QStringLiteral("zone")), map.value(QStringLiteral("_id")));
    ui->f_name->setText(map.value(QStringLiteral("name")).toString());
    ui->f_datetime->setDateTime(map.value(QStringLiteral("datetime")).toDateTime());
    ui->f_description->setText(map.value(QStringLiteral("description")).toString());
    ui->f_alarm->setChecked(map.value(QStringLiteral("alarm")).toBool());
    ui->f_custom->setValue(map.value(QStringLiteral("custom")).toList());
    ui->f_info->fromMap(map, "event");
    ui->f_attachments->setValue(map);
    ui->f_projects->setFilter(map, QStringLiteral("projects"));
    ui->f_persons->setFilter(map, QStringLiteral("persons"));

    const QVariantMap rule = map.value(QStringLiteral("repeating")).toMap();
    m_loadedRule = rule;
    const QString special = rule.value(QStringLiteral("special")).toString();
    const QString type = rule.value(QStringLiteral("type")).toString();
    // Checking a box can run its slot, which picks item 0 if nothing is chosen. The indexes are
    // therefore set afterwards: for "fri" the slot may first pick "mon", then findData gives index
    // 4. For an unknown key findData gives -1, which must stay; in the reverse order the slot
    // would turn it into "mon" and toMap would write that. If a rule has both keys, the interval
    // box is checked last and wins.
    ui->f_groupbox_special->setChecked(!special.isEmpty());
    ui->f_groupbox_repeating->setChecked(!type.isEmpty());
    ui->f_interval_value->setValue(rule.value(QStringLiteral("interval")).toInt());
    const Qt::MatchFlags exact = Qt::MatchExactly | Qt::MatchCaseSensitive;
    ui->f_interval_type->setCurrentIndex(ui->f_interval_type->findData(type, Qt::UserRole, exact));
    ui->f_special->setCurrentIndex(ui->f_special->findData(special, Qt::UserRole, exact));
    ui->f_ending_date->setDate(rule.value(QStringLiteral("enddate")).toDate());
    // A box whose state did not change sends no signal, so the ending box is brought up to date
    // here in any case.
    updateEnding();
}

QVariantMap DOCUMENT_EVENT_form::toMap()
{
    QVariantMap map;
    map.insert(QStringLiteral("doctype"), QStringLiteral("event"));
    map.insert(QStringLiteral("name"), ui->f_name->text());
    map.insert(QStringLiteral("datetime"), ui->f_datetime->dateTime());
    map.insert(QStringLiteral("description"), ui->f_description->toHtml());
    map.insert(QStringLiteral("alarm"), ui->f_alarm->isChecked());
    map.insert(QStringLiteral("color"), ui->f_color->colorName());
    map.insert(QStringLiteral("zone"), ui->f_zones->zones());
    map.insert(QStringLiteral("_attachments"), ui->f_attachments->value());
    ui->f_projects->writeFilter(map, QStringLiteral("projects"));
    ui->f_persons->writeFilter(map, QStringLiteral("persons"));
    map.insert(QStringLiteral("custom"), ui->f_custom->value());

    // A box that shows no choice can only hold a loaded key this program
    // does not know (switching a box on picks its first item): such a rule
    // goes back as it came rather than with an empty key.
    const QString ending = WorkRecord::dateValue(ui->f_ending_date->date()).toString();
    // With Friday chosen the rule becomes special "fri" plus the ending date. When neither box is
    // on, no "repeating" key is written at all.
    if (ui->f_groupbox_special->isChecked()) {
        if (ui->f_special->currentIndex() < 0 && !m_loadedRule.isEmpty())
            map.insert(QStringLiteral("repeating"), m_loadedRule);
        else
            map.insert(QStringLiteral("repeating"),
                QVariantMap { { QStringLiteral("special"), ui->f_special->currentData().toString() },
                    { QStringLiteral("enddate"), ending } });
    } else if (ui->f_groupbox_repeating->isChecked()) {
        // An interval of 2 with Weekly chosen gives interval 2, type "weekly" and the ending date.
        if (ui->f_interval_type->currentIndex() < 0 && !m_loadedRule.isEmpty())
            map.insert(QStringLiteral("repeating"), m_loadedRule);
        else
            map.insert(QStringLiteral("repeating"),
                QVariantMap { { QStringLiteral("interval"), ui->f_interval_value->value() },
                    { QStringLiteral("type"), ui->f_interval_type->currentData().toString() },
                    { QStringLiteral("enddate"), ending } });
    }
    ui->f_info->toMap(map);
    addParentToMap(map);
    return map;
}

QString DOCUMENT_EVENT_form::title()
{
    return tr("Event: %1").arg(ui->f_name->text());
}

QWidget *DOCUMENT_EVENT_form::initialFocusWidget()
{
    return ui->f_name;
}
