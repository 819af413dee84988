// Loading the preferences into the dialog and saving them back.

#include "preferences/preferences.h"

#include "database/msettings.h"
#include "lists/documentlist_delegate.h"
#include "ui_preferences.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

namespace {

// A spin box limits what it is given to its range: a stored value beyond the maximum shows as the
// maximum, and the next save() writes that back.
void loadSpin(QSpinBox *spin, const char *key, int absent)
{
    spin->setValue(MSettings::instance()->value(QLatin1String(key), absent).toInt());
}

// The default is a QVariant, so callers may pass 0 or false alike; both leave the box unchecked.
void loadCheck(QCheckBox *check, const char *key, const QVariant &absent)
{
    check->setChecked(MSettings::instance()->value(QLatin1String(key), absent).toBool());
}

// The setting holds the data of an item, not its position, so items can be reordered without
// changing what is stored. The items must be there before this runs. For a value that no item
// carries, findData gives -1 and the box shows no selection.
void loadCombo(QComboBox *combo, const char *key, int absent)
{
    const int value = MSettings::instance()->value(QLatin1String(key), absent).toInt();
    combo->setCurrentIndex(combo->findData(value, Qt::UserRole, Qt::MatchExactly));
}

void loadText(QLineEdit *edit, const char *key, const QString &absent)
{
    edit->setText(MSettings::instance()->value(QLatin1String(key), absent).toString());
}

// Keys are plain strings without a check: each one in save() must be spelled as in load(), or the
// field falls back to its default next time.
void store(const char *key, const QVariant &value)
{
    MSettings::instance()->setValue(QLatin1String(key), value);
}

} // namespace

// Fills the fields from the settings, with the defaults given here for absent keys. Call it once,
// after the combo boxes have their items, because loadDatabases adds its rows to those already in
// the list.
void PREFERENCES::load()
{
    loadSpin(ui->f_iconsize, "general/iconsize", 32);
    // The 3 is looked up among the data of the items; it is not the fourth position.
    loadCombo(ui->f_toolbarstyle, "general/toolbarstyle", 3);
    loadCombo(ui->f_durationformat, "general/durationformat", 0);
    loadSpin(ui->f_durationdecimal, "general/durationdecimal", 2);
    loadCombo(ui->f_datetimeformat, "general/datetimeformat", 0);
    loadCheck(ui->f_datetimeweekstartsunday, "general/datetimeweekstartsunday", false);
    loadCheck(ui->f_showsplash, "general/showsplash", true);
    loadCheck(ui->f_project_dblclk_edit, "general/project-dblclk-edit", true);
    loadSpin(ui->f_db_timeout, "general/db-timeout", 15);
    loadCheck(ui->f_save_google_map, "general/save-google-map", true);
    loadSpin(ui->f_previews_events_max, "previews/events_max", 5);
    loadSpin(ui->f_previews_tasks_max, "previews/tasks_max", 5);
    loadCheck(ui->f_previews_tasks_view_stopped, "previews/tasks_view_stopped", 0);
    loadCheck(ui->f_previews_tasks_view_canceled, "previews/tasks_view_canceled", 0);
    loadCheck(ui->f_previews_tasks_view_finished, "previews/tasks_view_finished", 0);
    loadCheck(ui->f_previews_tasks_view_time, "previews/tasks_view_time", 0);
    loadSpin(ui->f_previews_timesheets_max, "previews/timesheets_max", 5);
    loadSpin(ui->f_previews_persons_max, "previews/persons_max", 5);
    loadText(ui->f_export_decimal, "Export/decimal", QStringLiteral("."));
    loadText(ui->f_export_dateformat, "Export/dateformat", QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    loadText(ui->f_export_csv_field_separator, "Export/csvSeparator", QStringLiteral(";"));
    // A translation may name the code page its users expect.
    loadText(ui->f_export_codepage, "Export/codepage", tr("", "Codepage"));
    loadCheck(ui->f_export_csv_headers, "Export/csvHeaders", true);
    loadCheck(ui->f_dashboard_task_without_end, "general/dashboard-task-without-end", true);
    loadCheck(ui->f_check_new_version, "general/check-new-version", true);
    loadCheck(ui->f_dashboard_show_foreign, "general/dashboard-show-foreign", true);
    loadCheck(ui->f_timetracker_show_foreign, "general/timetracker-show-foreign", true);
    loadCheck(ui->f_make_consistency_check, "general/make-consistency-check", true);
    loadCheck(ui->f_only_one_tab_with_list, "general/only-one-tab-with-list", true);
    loadCheck(ui->f_check_user, "general/check_user", true);
    // Has no default, so the field stays empty until something was saved.
    ui->f_phone_imei->setText(MSettings::instance()->value(QStringLiteral("phone/imei")).toString());
    loadSpin(ui->f_phone_heartbeat, "phone/heartbeat", 0);
    loadSpin(ui->f_mail_limitkb, "mail/limitkb", 20000);

    loadDatabases();
}

// Writes every field, changed or not, so defaults shown by load() become stored values with the
// first save. The databases come after the plain fields, since their creation may talk to a server
// and ask the user for a login.
void PREFERENCES::save()
{
    store("general/iconsize", ui->f_iconsize->value());
    // The counterpart of loadCombo: the data of the chosen item is stored, not its index.
    store("general/toolbarstyle", ui->f_toolbarstyle->currentData());
    store("general/durationformat", ui->f_durationformat->currentData());
    store("general/durationdecimal", ui->f_durationdecimal->value());
    store("general/datetimeformat", ui->f_datetimeformat->currentData());
    store("general/datetimeweekstartsunday", ui->f_datetimeweekstartsunday->isChecked());
    store("general/showsplash", ui->f_showsplash->isChecked());
    store("general/project-dblclk-edit", ui->f_project_dblclk_edit->isChecked());
    store("general/db-timeout", ui->f_db_timeout->value());
    store("general/save-google-map", ui->f_save_google_map->isChecked());
    store("previews/events_max", ui->f_previews_events_max->value());
    store("previews/tasks_max", ui->f_previews_tasks_max->value());
    store("previews/tasks_view_stopped", ui->f_previews_tasks_view_stopped->isChecked());
    store("previews/tasks_view_canceled", ui->f_previews_tasks_view_canceled->isChecked());
    store("previews/tasks_view_finished", ui->f_previews_tasks_view_finished->isChecked());
    store("previews/tasks_view_time", ui->f_previews_tasks_view_time->isChecked());
    store("previews/timesheets_max", ui->f_previews_timesheets_max->value());
    store("previews/persons_max", ui->f_previews_persons_max->value());
    store("Export/decimal", ui->f_export_decimal->text().trimmed());
    store("Export/dateformat", ui->f_export_dateformat->text().trimmed());
    // Not trimmed, unlike the two texts above: a tab or a blank can be a separator, and trimming
    // would leave nothing of it.
    store("Export/csvSeparator", ui->f_export_csv_field_separator->text());
    store("Export/codepage", ui->f_export_codepage->text());
    store("Export/csvHeaders", ui->f_export_csv_headers->isChecked());
    store("general/dashboard-task-without-end", ui->f_dashboard_task_without_end->isChecked());
    store("general/check-new-version", ui->f_check_new_version->isChecked());
    store("general/dashboard-show-foreign", ui->f_dashboard_show_foreign->isChecked());
    store("general/timetracker-show-foreign", ui->f_timetracker_show_foreign->isChecked());
    store("general/make-consistency-check", ui->f_make_consistency_check->isChecked());
    store("general/only-one-tab-with-list", ui->f_only_one_tab_with_list->isChecked());
    store("general/check_user", ui->f_check_user->isChecked());
    store("phone/imei", ui->f_phone_imei->text());
    store("phone/heartbeat", ui->f_phone_heartbeat->value());
    store("mail/limitkb", ui->f_mail_limitkb->value());

    // Runs after the values above are stored, so that it finds the new ones in the settings.
    DOCUMENTLIST_DELEGATE::loadSettings();

    // Runs on every save, not only after a change to the list, because it also moves plain
    // passwords out of the settings.
    const QVariantMap local = saveDatabases();
    // Without a change to the list no server is contacted, so saving another tab does not wait for
    // one. The map is empty when no entry is flagged as the working database, and there is nothing
    // to create then.
    if (dbChanged && !local.isEmpty())
        createLocalDatabase(local);

    // Comes last so that it covers the database keys as well as the plain fields.
    MSettings::instance()->sync();
}
