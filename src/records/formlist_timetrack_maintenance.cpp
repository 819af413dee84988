/*
 * Tidies a list of intervals in place, in up to six steps whose checkboxes and lengths are
 * remembered in the settings. accept() stores the choices, runs clean() and closes the dialog.
 * clean() sorts the rows, drops those without two valid ends and notes the length of each
 * remaining one under a data role of its own. The steps then move To cells or remove rows, each
 * working on what the one before it left.
 */
#include "records/formlist_timetrack_maintenance.h"

#include "database/msettings.h"
#include "records/formlist_timetrack.h"
#include "ui_formlist_timetrack_maintenance.h"

namespace {
using Model = FORMLIST_TIMETRACK_MODEL;
}

FORMLIST_TIMETRACK_maintenance::FORMLIST_TIMETRACK_maintenance(QWidget *parent)
    : QDialog(parent), ui(new Ui::FORMLIST_TIMETRACK_maintenance)
{
    ui->setupUi(this);
    readSettings();
}

FORMLIST_TIMETRACK_maintenance::~FORMLIST_TIMETRACK_maintenance()
{
    delete ui;
}

void FORMLIST_TIMETRACK_maintenance::readSettings()
{
    MSettings *settings = MSettings::instance();
    // A step that was never stored counts as checked.
    auto flag = [settings](const char *key) {
        return settings->value(QStringLiteral("timetracker/") + QLatin1String(key), true).toBool();
    };
    auto number = [settings](const char *key, int fallback) {
        return settings->value(QStringLiteral("timetracker/") + QLatin1String(key), fallback).toInt();
    };
    ui->f_step1->setChecked(flag("maintenance-step1"));
    ui->f_step2->setChecked(flag("maintenance-step2"));
    ui->f_step3->setChecked(flag("maintenance-step3"));
    ui->f_step4->setChecked(flag("maintenance-step4"));
    ui->f_step5->setChecked(flag("maintenance-step5"));
    ui->f_step6->setChecked(flag("maintenance-step6"));
    ui->f_remove_secs->setValue(number("maintenance-remove-secs", 10));
    ui->f_round2_mins->setValue(number("maintenance-round2-mins", 15));
    ui->f_join_mins->setValue(number("maintenance-join-mins", 5));
    ui->f_remove_singles_mins->setValue(number("maintenance-remove-singles-mins", 1));
    ui->f_round5_mins->setValue(number("maintenance-round5-mins", 15));
}

void FORMLIST_TIMETRACK_maintenance::writeSettings()
{
    MSettings *settings = MSettings::instance();
    auto put = [settings](const char *key, const QVariant &value) {
        settings->setValue(QStringLiteral("timetracker/") + QLatin1String(key), value);
    };
    put("maintenance-step1", ui->f_step1->isChecked());
    put("maintenance-step2", ui->f_step2->isChecked());
    put("maintenance-step3", ui->f_step3->isChecked());
    put("maintenance-step4", ui->f_step4->isChecked());
    put("maintenance-step5", ui->f_step5->isChecked());
    put("maintenance-step6", ui->f_step6->isChecked());
    put("maintenance-remove-secs", ui->f_remove_secs->value());
    put("maintenance-round2-mins", ui->f_round2_mins->value());
    put("maintenance-join-mins", ui->f_join_mins->value());
    put("maintenance-remove-singles-mins", ui->f_remove_singles_mins->value());
    put("maintenance-round5-mins", ui->f_round5_mins->value());
    settings->sync();
}

void FORMLIST_TIMETRACK_maintenance::setTo(int row, const QDateTime &to)
{
    // Writing To also makes the model recompute the hours of the row and report a new total.
    model->setData(model->index(row, Model::ColumnTo), to, Qt::EditRole);
}

// A row that lies wholly inside its predecessor must not shorten it: the
// joined interval ends at the later of the two ends.
void FORMLIST_TIMETRACK_maintenance::joinRows(int gapSeconds)
{
    if (model->rowCount() < 2)
        return;
    // Needs rows sorted by From, as only neighbours are compared. Going upwards, the removal of
    // row c leaves the rows still to visit in place, and a joined row can in turn join the one
    // above.
    for (int c = model->rowCount() - 1; c >= 1; --c) {
        const int p = c - 1;
        const QDateTime previousTo = model->to(p);
        // With a gap of 300 s, 09:00-10:00 and 10:04-11:00 become 09:00-11:00, because 10:04 is
        // not after 10:05. A gap of 0 still joins rows that touch.
        if (model->from(c) > previousTo.addSecs(gapSeconds))
            continue;
        const QDateTime end = qMax(previousTo, model->to(c));
        setTo(p, end);
        // Marks the row as joined, which exempts it from the last step.
        model->setData(model->index(p, Model::ColumnFrom), -1, Model::RecordLengthRole);
        model->removeRow(c);
    }
}

void FORMLIST_TIMETRACK_maintenance::clean()
{
    if (!model)
        return;
    model->sort(Model::ColumnFrom, Qt::AscendingOrder);
    // Runs backwards so that a removal does not shift the rows still to come; the loops below do
    // the same.
    for (int row = model->rowCount() - 1; row >= 0; --row) {
        const QDateTime from = model->from(row);
        const QDateTime to = model->to(row);
        // The length is noted before any step changes it, because the last step judges by the
        // original length.
        if (!from.isValid() || !to.isValid())
            model->removeRow(row);
        else
            model->setData(model->index(row, Model::ColumnFrom), from.secsTo(to), Model::RecordLengthRole);
    }
    // Reads the ends afresh on each call, so a step sees what earlier steps wrote.
    auto length = [this](int row) { return model->from(row).secsTo(model->to(row)); };
    if (ui->f_step1->isChecked()) {
        for (int row = model->rowCount() - 1; row >= 0; --row) {
            // At 10 seconds a row of 9 s goes and one of 10 s stays; an end before its start gives
            // a negative length and goes too.
            if (length(row) < ui->f_remove_secs->value())
                model->removeRow(row);
        }
    }
    if (ui->f_step2->isChecked()) {
        const qint64 block = 60 * ui->f_round2_mins->value();
        for (int row = model->rowCount() - 1; row >= 0; --row) {
            const qint64 l = length(row);
            // Rounds up to whole blocks: with 15 minutes, 1000 s gives 1 + 1 = 2 blocks or 1800 s,
            // while exactly 900 s stays 1 block.
            const qint64 q = l / block + (l % block != 0 ? 1 : 0);
            setTo(row, model->from(row).addSecs(q * block));
        }
    }
    // Runs after the rounding, which can push an end past the start of the next row.
    if (ui->f_step3->isChecked())
        joinRows(0);
    model->sort(Model::ColumnFrom, Qt::AscendingOrder);
    if (ui->f_step4->isChecked())
        joinRows(60 * ui->f_join_mins->value());
    if (ui->f_step5->isChecked()) {
        const qint64 n = ui->f_round5_mins->value();
        const qint64 block = 60 * n;
        for (int row = model->rowCount() - 1; row >= 0; --row) {
            const qint64 l = length(row);
            // Rounds to the nearest block, an exact half downwards. With n = 15, 1350 s gives 1799
            // / 900 = 1 block and 1351 s gives 1800 / 900 = 2. A row of 450 s or less shrinks to
            // zero length but stays listed.
            setTo(row, model->from(row).addSecs(block * ((l + 30 * n - 1) / block)));
        }
    }
    if (ui->f_step6->isChecked()) {
        const int limit = 60 * ui->f_remove_singles_mins->value();
        for (int row = model->rowCount() - 1; row >= 0; --row) {
            // With a limit of 1 minute, a single record of 45 s goes even if it has been rounded
            // up to 15 minutes since. Joined rows hold -1 and fail the first test.
            const int recorded = model->index(row, Model::ColumnFrom).data(Model::RecordLengthRole).toInt();
            if (recorded > 0 && recorded < limit)
                model->removeRow(row);
        }
    }
}

void FORMLIST_TIMETRACK_maintenance::accept()
{
    writeSettings();
    clean();
    QDialog::accept();
    // Deferred, because the code that runs the dialog is still using it.
    deleteLater();
}

void FORMLIST_TIMETRACK_maintenance::reject()
{
    // Cancelling leaves both the settings and the rows as they were.
    QDialog::reject();
    deleteLater();
}
